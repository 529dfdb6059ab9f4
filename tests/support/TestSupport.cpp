#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

namespace {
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

}  // namespace testsupport
