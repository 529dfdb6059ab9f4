// The administrator's restrictions: one process-wide set of permissions read
// from "folvanepdfrestrict.ini" beside the program, and the two lists that
// guard handing links and files to other programs.
//
// Threading: written on the UI thread during start-up (before any other
// thread exists) and afterwards only made narrower on the UI thread; read
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace policy {

constexpr uint32_t kInternetAccess = 0x1;
constexpr uint32_t kDiskAccess = 0x2;
constexpr uint32_t kSavePreferences = 0x4;
constexpr uint32_t kRegistryAccess = 0x8;
constexpr uint32_t kPrinterAccess = 0x10;
constexpr uint32_t kCopySelection = 0x20;
constexpr uint32_t kFullscreenAccess = 0x40;
// Not a permission: set while restrictions are in force.
constexpr uint32_t kRestrictedMarker = 0x1000000;
// Everything granted; what a missing restrictions file gives.
constexpr uint32_t kAllPermissions = 0xffffff;

constexpr const char* kRestrictionsFileName = "folvanepdfrestrict.ini";

struct Policies {
    uint32_t flags = kRestrictedMarker;  // nothing granted before anything is read
    std::vector<std::string> linkProtocols;  // lower case
    std::vector<std::string> safeFileTypes;  // lower case
};

// The policies a restrictions file at `iniPath` gives; `skip` (the
// "-restrict" switch) grants nothing and reads nothing. A missing file (or a
// folder) grants everything with the default lists.
Policies ReadRestrictionsFile(const std::string& iniPath, bool skip);
// The same from the text of a file.
Policies PoliciesFromText(std::string_view text);

// Fills the process-wide policies from the file beside the executable.
void ReadRestrictions(bool skip);

const Policies& CurrentPolicies();
void SetCurrentPolicies(Policies p);
// True when every bit of `perm` is granted.
bool HasPermission(uint32_t perm);
// Takes permissions away and marks the process restricted (plugin mode, the
// stress test); permissions are never added after start-up.
void RestrictPermissions(uint32_t removed);

}  // namespace policy
