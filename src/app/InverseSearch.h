// Starting the user's editor at a source line (inverse search), and finding
// the TeX editors installed on this system.
//
// The command pattern is never given to a shell: a source name comes from
// the synchronization file beside a PDF, which may have been downloaded, and
// a name such as "a;rm -rf ~.tex" must stay a name. The pattern is split into
// words first, with the quoting rules of the POSIX shell but nothing else of
// it (no expansions, pipes or redirections), and only then are %f, %l, %c and
// %% replaced inside each word, so a path with spaces, quotes or "$" stays one
// argument.
//
// Threading: no shared state; StartDetached may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of `pattern` by POSIX quoting: 'single' quotes keep everything,
// "double" quotes keep everything but \" \\ \$ \` and a backslash-newline,
// a backslash outside quotes keeps the next character. None for an
// unterminated quote or a pattern without words.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view pattern);

// The argument vector for `pattern`: "%f" the source's absolute path without
// "." and ".." parts (so it never reads as an option), "%l" the line, "%c"
// the column (0 when unknown, i.e. negative), "%%" one "%"; any other "%x" is
// kept. Empty when the pattern has no words.
std::vector<std::string> ExpandInverseSearchCommand(std::string_view pattern, const std::string& source,
                                                    int line, int column);

// Starts argv[0] (looked up on PATH) with `argv` in `workDir`, in a session of
// its own, with standard input from /dev/null; the child is reaped when it
// ends so that none is left behind as a zombie. False when it could not start.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir);

// The commands of the TeX editors found on PATH, in order of preference, added
// to `list` when given; returns the first, or "xdg-open %f" (also added) when
// none is installed.
std::string DetectInverseSearchCommands(std::vector<std::string>* list);

// The full path of a program found on PATH (names with "/" are taken as
// they are); empty when there is none.
std::string FindProgramOnPath(const std::string& name);
