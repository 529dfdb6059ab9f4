// Inverse-search commands: splitting and expanding the pattern, starting the
// editor without a shell, and finding the editors on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "app/InverseSearch.h"

using namespace testsupport;

namespace {

using Words = std::vector<std::string>;

// PATH set for the scope of a test.
class ScopedPath {
  public:
    // Saves the old PATH, or an empty string when it is unset, and the destructor writes it back.
    // This lets a test make only its temporary directory visible to lookups by name.
    explicit ScopedPath(const std::string& path) : old_(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

void WriteProgram(const std::string& path, const std::string& script) {
    ASSERT_TRUE(WriteFile(path, script));
    // Mode 0755 is what makes the script runnable through PATH. A file written without it is not
    // offered as an editor.
    chmod(path.c_str(), 0755);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Children of this process that ended and were not reaped.
int ZombieChildren() {
    int count = 0;
    DIR* d = opendir("/proc");
    // The loop ends when readdir runs out or when /proc could not be opened, in which case the
    // count stays 0.
    while (dirent* e = d ? readdir(d) : nullptr) {
        // Only names starting with 1 to 9 are process ids, so entries such as self are skipped.
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;  // processes only
        std::string stat = ReadFileText(std::string("/proc/") + e->d_name + "/stat");
        // The command name sits in parentheses and may itself hold spaces or ')', so the search is
        // for the last ')'. In "7 (a b) Z 42", the state Z sits at paren + 2 and the parent pid 42
        // starts at paren + 4.
        size_t paren = stat.rfind(')');
        // Skips a stat that could not be read or is too short to hold both fields.
        if (paren == std::string::npos || paren + 4 > stat.size()) continue;
        char state = stat[paren + 2];
        int ppid = atoi(stat.c_str() + paren + 4);
        if (state == 'Z' && ppid == getpid()) count++;
    }
    if (d) closedir(d);
    return count;
}

}  // namespace

TEST(InverseSearchTest, PatternsSplitIntoWordsByShellQuoting) {
    // nullopt marks a refused pattern: an unclosed quote, or nothing but blanks. By contrast, ''
    // is one empty word, and a trailing backslash is kept as it stands.
    struct Case {
        const char* pattern;
        std::optional<Words> words;
    } cases[] = {
        {"ed %f", Words{"ed", "%f"}},
        {"  ed\t -n  +%l  ", Words{"ed", "-n", "+%l"}},
        {"'my editor' \"%f\"", Words{"my editor", "%f"}},
        {"a'b c'd", Words{"ab cd"}},
        {R"(say "a \"q\" \$x \n")", Words{"say", "a \"q\" $x \\n"}},
        {R"(one\ word two\\ '\x')", Words{"one word", "two\\", "\\x"}},
        {"pipe | grep > out; echo $(id) `id` &", Words{"pipe", "|", "grep", ">", "out;", "echo", "$(id)", "`id`", "&"}},
        {"''", Words{""}},
        {"tail\\", Words{"tail\\"}},
        {"open 'unterminated", std::nullopt},
        {"open \"unterminated", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    // Shell operators, $(...) and backquotes come out as plain words. Inside double quotes a
    // backslash removes itself only before a quote, a dollar sign or a backslash, so \n keeps it.
    for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.pattern), c.words) << c.pattern;
}

TEST(InverseSearchTest, ExpansionReplacesInsideEachWord) {
    // Placeholders are replaced after the split, so spaces, quotes or shell syntax in the source
    // stay inside one argument. The rows show further rules: %% gives %, an unknown or trailing %
    // is kept, a column of -1 becomes 0, the source is normalised, and an unsplittable pattern
    // gives an empty list.
    struct Case {
        const char* pattern;
        std::string source;
        int line, column;
        Words argv;
    } cases[] = {
        {"ed %f:%l:%c", "/d/a.tex", 12, 3, {"ed", "/d/a.tex:12:3"}},
        {"ed 100%% %x %", "/d/a.tex", 1, 0, {"ed", "100%", "%x", "%"}},
        {"ed +%l \"%f\"", "/d/my file.tex", 7, 0, {"ed", "+7", "/d/my file.tex"}},
        {"ed '%f'", "/d/it's \"q\".tex", 7, 0, {"ed", "/d/it's \"q\".tex"}},
        {"ed %f", "/d/$(touch x);rm -rf ~.tex", 7, 0, {"ed", "/d/$(touch x);rm -rf ~.tex"}},
        {"ed --col=%c", "/d/a.tex", 7, -1, {"ed", "--col=0"}},
        {"ed %f", "/d/./sub/../a.tex", 7, 0, {"ed", "/d/a.tex"}},
        {"nvim --server S --remote-send ':e %f<CR>:%l<CR>'", "/d/a b.tex", 9, 0,
         {"nvim", "--server", "S", "--remote-send", ":e /d/a b.tex<CR>:9<CR>"}},
        {"'unterminated %f", "/d/a.tex", 1, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandInverseSearchCommand(c.pattern, c.source, c.line, c.column), c.argv) << c.pattern;
    }
    // A relative name becomes absolute, so "-x.tex" cannot pass for an option.
    Words rel = ExpandInverseSearchCommand("ed %f", "-x.tex", 1, 0);
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_EQ(rel[1][0], '/');
    EXPECT_TRUE(rel[1].ends_with("/-x.tex"));
}

TEST(InverseSearchTest, TheEditorGetsOneArgumentPerWordAndNoShell) {
    std::string bin = MakeTempDir();
    std::string work = MakeTempDir();
    std::string log = bin + "/argv.log";
    // The script logs its working directory and one bracketed line per argument. It writes a
    // temporary file and then renames it, so the polling below never reads a half-written log.
    WriteProgram(bin + "/fake-editor",
                 "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + log + ".tmp'\n"
                 "mv '" + log + ".tmp' '" + log + "'\n");
    // The temporary directory comes first so that fake-editor is found there, and the system
    // directories stay available for sh and mv.
    ScopedPath path(bin + ":/usr/bin:/bin");
    // Had a shell read this name, files named pwned would appear in work, and the checks below
    // look for them.
    std::string source = work + "/a;touch pwned;$(touch pwned2) `touch pwned3`.tex";
    Words argv = ExpandInverseSearchCommand("fake-editor --line=%l \"%f\" %c", source, 42, -1);
    ASSERT_TRUE(StartDetached(argv, work));
    std::string text;
    // Waits up to 500 x 10 ms, about 5 s, for the detached editor to write its log.
    for (int i = 0; i < 500 && text.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = ReadFileText(log);
    }
    // The first line shows that the editor ran in work, and the column of -1 arrives as [0].
    EXPECT_EQ(text, work + "\n[--line=42]\n[" + source + "]\n[0]\n");
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(access((work + "/" + name).c_str(), F_OK) == 0) << name;
    }
    // The ended editor does not linger as a zombie.
    int zombies = 1;
    // Polls for up to about 3 s, because the ended child may not be reaped at the moment its log
    // appears.
    for (int i = 0; i < 300 && (zombies = ZombieChildren()) > 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(zombies, 0);
    EXPECT_FALSE(StartDetached({"no-such-editor-here"}, work));
    EXPECT_FALSE(StartDetached({}, work));
}

TEST(InverseSearchTest, EditorsOnPathAreOfferedInOrder) {
    std::string bin = MakeTempDir();
    ScopedPath path(bin);
    std::vector<std::string> list;
    // With no known editor on PATH, the file is handed to the desktop opener, and that is the only
    // choice offered.
    EXPECT_EQ(DetectInverseSearchCommands(&list), "xdg-open %f");
    EXPECT_EQ(list, Words{"xdg-open %f"});

    for (const char* name : {"gedit", "kate", "nvim", "emacsclient"}) WriteProgram(bin + "/" + name, "#!/bin/sh\n");
    ASSERT_TRUE(WriteFile(bin + "/texstudio", ""));  // not executable: not offered
    list.clear();
    // The returned command is the list's first entry, and the list order does not follow the order
    // in which the scripts were written.
    EXPECT_EQ(DetectInverseSearchCommands(&list), "emacsclient --no-wait +%l %f");
    // nvim needs a terminal to run in.
    EXPECT_EQ(list, (Words{"emacsclient --no-wait +%l %f", "kate --line %l %f", "gedit +%l %f"}));
    // Once a terminal program exists, the editor that needs one is offered last and is run through
    // it.
    WriteProgram(bin + "/x-terminal-emulator", "#!/bin/sh\n");
    WriteProgram(bin + "/texstudio", "#!/bin/sh\n");
    list.clear();
    EXPECT_EQ(DetectInverseSearchCommands(&list), "texstudio %f --line %l");
    EXPECT_EQ(list, (Words{"texstudio %f --line %l", "emacsclient --no-wait +%l %f", "kate --line %l %f",
                           "gedit +%l %f", "x-terminal-emulator -e nvim +%l %f"}));
    // A null list is accepted, and the chosen command is still returned.
    EXPECT_EQ(DetectInverseSearchCommands(nullptr), "texstudio %f --line %l");
}
