/*
 * Hands URLs and files to xdg-open after the policy checks: a URL's scheme must be among the link
 * protocols, a file's perceived type among the safe file types. A file's type comes from its
 * extension, or from a MIME type given by the replaceable query or found in the system's globs2
 * file. Launching goes through the replaceable launcher, whose default spawns the program and
 * reaps it on a detached thread.
 */
#include "app/ExternalOpen.h"

#include "app/InstanceReuse.h"
#include "app/Policy.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

#include <algorithm>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

bool SpawnDetached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reap it when it ends so it does not linger as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// Empty by default; an empty launcher or query means the built-in one is used.
ExternalLauncher gLauncher;
MimeTypeQuery gMimeQuery;

bool Launch(const std::vector<std::string>& argv) {
    return gLauncher ? gLauncher(argv) : SpawnDetached(argv);
}

bool Contains(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string MimeTypeFromSystemGlobs(const std::string& path) {
    // Read once, on first use, as a function-local static; the first file that can be read is
    // used, and with neither nothing matches.
    static const std::string globs = [] {
        for (const char* f : {"/usr/share/mime/globs2", "/usr/local/share/mime/globs2"}) {
            if (auto data = file::ReadAll(f)) return std::string(data->begin(), data->end());
        }
        return std::string();
    }();
    return MimeTypeFromGlobs(globs, std::string(file::BaseName(path)));
}

}  // namespace

void SetExternalLauncher(ExternalLauncher launcher) {
    gLauncher = std::move(launcher);
}

bool LaunchProgram(const std::vector<std::string>& argv) {
    return Launch(argv);
}

void SetMimeTypeQuery(MimeTypeQuery query) {
    gMimeQuery = std::move(query);
}

std::string MimeTypeFromGlobs(const std::string& globs2Text, const std::string& fileName) {
    std::string name = str::ToLowerAscii(fileName);
    size_t pos = 0;
    while (pos < globs2Text.size()) {
        size_t end = globs2Text.find('\n', pos);
        if (end == std::string::npos) end = globs2Text.size();
        std::string_view line(globs2Text.data() + pos, end - pos);
        pos = end + 1;
        size_t c1 = line.find(':');
        size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        // Lines are "weight:type:glob", optionally followed by ":flags"; comments and lines with
        // fewer than two colons are skipped.
        if (line.starts_with('#') || c2 == std::string_view::npos) continue;
        std::string_view glob = line.substr(c2 + 1);
        // Drops any ":flags" after the glob.
        glob = glob.substr(0, glob.find(':'));
        // Only the common "*.ext" globs: the extension decides.
        if (!glob.starts_with("*.") || glob.find_first_of("*?[", 1) != std::string_view::npos) continue;
        std::string suffix = str::ToLowerAscii(glob.substr(1));
        // The name must be longer than the suffix, so a file called just ".pdf" does not match
        // "*.pdf". Example: in "50:application/pdf:*.pdf" c1 is 2 and c2 is 18, and "Report.PDF"
        // gets "application/pdf". The first matching line wins.
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return std::string(line.substr(c1 + 1, c2 - c1 - 1));
        }
    }
    return {};
}

std::string PerceivedTypeFromMime(const std::string& mime) {
    std::string m = str::ToLowerAscii(mime);
    if (m.starts_with("audio/")) return "audio";
    if (m.starts_with("video/")) return "video";
    if (m == "text/html" || m == "application/xhtml+xml") return "webpage";
    return {};
}

std::string PerceivedType(const std::string& path) {
    // Case-insensitive, and decided before any MIME lookup.
    for (const char* ext : {".htm", ".html", ".xhtml"}) {
        if (str::EndsWithI(path, ext)) return "webpage";
    }
    return PerceivedTypeFromMime(gMimeQuery ? gMimeQuery(path) : MimeTypeFromSystemGlobs(path));
}

bool OpenUrlExternally(const std::string& url) {
    if (!policy::HasPermission(policy::kDiskAccess)) return false;
    size_t colon = url.find(':');
    // Without a colon there is no scheme, and the URL is refused.
    if (colon == std::string::npos) return false;
    std::string scheme = str::ToLowerAscii(url.substr(0, colon));
    if (!Contains(policy::CurrentPolicies().linkProtocols, scheme)) return false;
    return Launch({"xdg-open", url});
}

bool OpenFileExternally(const std::string& path) {
    if (!policy::HasPermission(policy::kDiskAccess)) return false;
    const auto& safe = policy::CurrentPolicies().safeFileTypes;
    std::string type = PerceivedType(path);
    // "*" lets any file through, even one of unknown type; otherwise an unknown type is refused.
    if (!Contains(safe, "*") && (type.empty() || !Contains(safe, type))) return false;
    // Absolute, so a name starting with "-" cannot pass for an option.
    return Launch({"xdg-open", FullPathOf(path)});
}
