/*
 * Reads a restrictions file kept beside the executable into `Policies`: one bit per permission
 * named in its "Policies" section, plus lists of link protocols and safe file types. With no such
 * file every permission and the built-in lists apply; an unreadable file, or `skip`, grants
 * nothing. `SetCurrentPolicies` keeps the result in `gPolicies` and copies the flags into the
 * atomic `gFlags`, which `HasPermission` reads. `RestrictPermissions` can only take bits away.
 */
#include "app/Policy.h"

#include "app/BracketTree.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

#include <atomic>

namespace policy {

namespace {

struct NamedFlag {
    const char* name;
    uint32_t flag;
};
constexpr NamedFlag kFlagNames[] = {
    {"InternetAccess", kInternetAccess}, {"DiskAccess", kDiskAccess},
    {"SavePreferences", kSavePreferences}, {"RegistryAccess", kRegistryAccess},
    {"PrinterAccess", kPrinterAccess}, {"CopySelection", kCopySelection},
    {"FullscreenAccess", kFullscreenAccess},
};

// Lower case; ":", ";" and spaces separate like ","; empty pieces dropped.
std::vector<std::string> SplitPolicyList(std::string_view value) {
    // Example: "HTTP; https,,ftp" gives {"http", "https", "ftp"}.
    std::vector<std::string> out;
    std::string cur;
    for (char c : str::ToLowerAscii(value)) {
        if (c == ',' || c == ':' || c == ';' || c == ' ') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Used only when the restrictions file does not exist.
Policies DefaultPolicies() {
    Policies p;
    p.flags = kAllPermissions;
    p.linkProtocols = {"http", "https", "mailto"};
    p.safeFileTypes = {"audio", "video", "webpage"};
    return p;
}

// The flags are read far more often than written; the lists are only read
// on the UI thread after start-up.
Policies gPolicies;
// Until `SetCurrentPolicies` runs, `HasPermission` sees only `kRestrictedMarker`.
std::atomic<uint32_t> gFlags{kRestrictedMarker};

}  // namespace

// Starts from an empty `Policies`, and a missing "Policies" section leaves it empty. A permission
// is granted when its value's leading integer is not 0. The two lists are read only when
// `DiskAccess` is granted.
Policies PoliciesFromText(std::string_view text) {
    Policies p;
    auto tree = ParseBracketText(text);
    const BracketNode* root = tree ? tree->Root() : nullptr;
    const BracketEntry* section = root ? root->FindChild("Policies") : nullptr;
    if (!section) return p;
    const BracketNode& node = *section->child;
    for (const NamedFlag& f : kFlagNames) {
        const BracketEntry* e = node.FindValue(f.name);
        if (e && str::ParseLeadingInt(e->value) != 0) p.flags |= f.flag;
    }
    if (p.flags & kDiskAccess) {
        if (const BracketEntry* e = node.FindValue("LinkProtocols")) {
            p.linkProtocols = SplitPolicyList(e->value);
        }
        if (const BracketEntry* e = node.FindValue("SafeFileTypes")) {
            p.safeFileTypes = SplitPolicyList(e->value);
        }
    }
    return p;
}

Policies ReadRestrictionsFile(const std::string& iniPath, bool skip) {
    if (skip) return Policies{};
    if (!file::Exists(iniPath)) return DefaultPolicies();
    auto data = file::ReadAll(iniPath);
    if (!data) return Policies{};  // there but unreadable: grant nothing
    return PoliciesFromText(std::string_view((const char*)data->data(), data->size()));
}

void ReadRestrictions(bool skip) {
    std::string exe = file::ExecutablePath();
    // The directory is everything up to the last '/', or "" when there is none.
    std::string dir = exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
    SetCurrentPolicies(ReadRestrictionsFile(file::JoinPath(dir, kRestrictionsFileName), skip));
}

const Policies& CurrentPolicies() {
    return gPolicies;
}

void SetCurrentPolicies(Policies p) {
    gFlags.store(p.flags);
    gPolicies = std::move(p);
}

// Every bit of `perm` must be granted: asking for kDiskAccess | kSavePreferences needs both.
bool HasPermission(uint32_t perm) {
    return (gFlags.load() & perm) == perm;
}

void RestrictPermissions(uint32_t removed) {
    // The removed bits are cleared and the restricted marker is set, then the atomic copy is
    // refreshed.
    gPolicies.flags = (gPolicies.flags & ~removed) | kRestrictedMarker;
    gFlags.store(gPolicies.flags);
}

}  // namespace policy
