// Helpers shared by the test binaries.
#pragma once

#include <string>

namespace testsupport {

// A fresh, empty folder for this test; removed at exit.
std::string MakeTempDir();
// A path below the shared corpus, or "" when the corpus is not present.
std::string CorpusPath(const std::string& relative);
std::string FixturePath(const std::string& relative);
bool WriteFile(const std::string& path, const std::string& data);

}  // namespace testsupport
