/*
 * Gives test binaries temporary folders, corpus and fixture paths, file writing, and a way to run
 * or find programs on PATH without a shell. Every folder MakeTempDir makes is recorded in a
 * file-scope list whose destructor deletes them at exit. ToolOutput runs a program through RunTool
 * into a fresh file in one such folder and reads that file back.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {

namespace {
// The error_code overload of remove_all cannot throw during static destruction.
struct TempDirs {
    std::vector<std::string> dirs;
    ~TempDirs() {
        std::error_code ec;
        for (const auto& d : dirs) fs::remove_all(d, ec);
    }
};
TempDirs gTempDirs;
}  // namespace

std::string MakeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "folvane-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the template is a writable string.
    char* made = mkdtemp(tmpl.data());
    if (!made) {
        return {};
    }
    gTempDirs.dirs.push_back(made);
    return made;
}

std::string CorpusPath(const std::string& relative) {
    std::string p = std::string(FOLVANE_CORPUS_DIR) + "/" + relative;
    return fs::exists(p) ? p : std::string();
}

std::string FixturePath(const std::string& relative) {
    return std::string(FOLVANE_FIXTURES_DIR) + "/" + relative;
}

bool WriteFile(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return (fclose(f) == 0) && ok;
}

int RunTool(const std::vector<std::string>& argv, const std::string& stdoutPath,
            const std::string& stderrPath) {
    std::vector<char*> args;
    // The pointers borrow argv's strings, so argv must outlive the spawn; exec needs the closing
    // null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* err = stderrPath.empty() ? "/dev/null" : stderrPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A failed spawn, a failed wait and death by a signal all give -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool HaveTool(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string p = dirs.substr(start, end - start) + "/" + name;
        // Empty entries, as in "a::b" or a trailing colon, give end == start and are skipped.
        if (end > start && access(p.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string ToolOutput(const std::vector<std::string>& argv) {
    static const std::string dir = MakeTempDir();
    static int count = 0;
    // The folder is made once per process, and the counter names each capture out1, out2 and so
    // on. A non-zero exit still returns what was printed.
    std::string path = dir + "/out" + std::to_string(++count);
    if (RunTool(argv, path) < 0) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
