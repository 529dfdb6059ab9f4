// Helpers shared by the test binaries.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder for this test; removed at exit.
std::string MakeTempDir();
// A path below the shared corpus, or "" when the corpus is not present.
std::string CorpusPath(const std::string& relative);
std::string FixturePath(const std::string& relative);
bool WriteFile(const std::string& path, const std::string& data);
// Runs a program found on PATH with these arguments (no shell), its output
// discarded or written to `stdoutPath` and `stderrPath`; the exit status, or
// -1 when it could not run or was ended by a signal.
int RunTool(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
            const std::string& stderrPath = "");
// True when `name` is a program on PATH.
bool HaveTool(const std::string& name);
// What a program found on PATH prints on its standard output (empty when it
// could not run).
std::string ToolOutput(const std::vector<std::string>& argv);

}  // namespace testsupport
