/*
 * Turns an inverse-search pattern into an argument vector and starts it without a shell, and finds
 * installed editors on PATH. SplitCommandWords cuts the pattern into words first;
 * ExpandInverseSearchCommand then replaces the % codes inside each word through ExpandWord, so
 * substituted text can never split a word or add quoting. StartDetached spawns the result in its
 * own session and reaps it on a detached thread. DetectInverseSearchCommands walks a table of
 * editors in order of preference through FindProgramOnPath.
 */
#include "app/InverseSearch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/Synchronizer.h"

// Declared for posix_spawnp, which hands this process's environment on to the editor.
extern char** environ;

std::optional<std::vector<std::string>> SplitCommandWords(std::string_view pattern) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    size_t i = 0;
    // Only these four characters separate words; any other character, whitespace or not, belongs
    // to a word.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < pattern.size()) {
        char c = pattern[i];
        if (isBlank(c)) {
            // A started word is pushed even when empty, so "a '' b" gives the three words a, an
            // empty one and b.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            i++;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            // Single quotes copy everything up to the next quote, backslashes included, and the
            // word goes on after it: a'b c'd gives the one word "ab cd".
            size_t end = pattern.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            for (i++;; i++) {
                if (i >= pattern.size()) return std::nullopt;
                if (pattern[i] == '"') break;
                // Inside double quotes a backslash escapes only a quote, backslash, dollar,
                // backtick or newline; an escaped newline is dropped as a line continuation, and
                // before any other character the backslash itself is kept.
                if (pattern[i] == '\\' && i + 1 < pattern.size() &&
                    std::string_view("\"\\$`\n").find(pattern[i + 1]) != std::string_view::npos) {
                    if (pattern[++i] != '\n') word += pattern[i];
                    continue;
                }
                word += pattern[i];
            }
            // Steps over the closing quote.
            i++;
        } else if (c == '\\') {
            // A trailing backslash stands for itself.
            if (i + 1 < pattern.size()) {
                // Outside quotes a backslash-newline joins lines and adds nothing to the word.
                if (pattern[i + 1] != '\n') word += pattern[i + 1];
                i += 2;
            } else {
                word += c;
                i++;
            }
        } else {
            word += c;
            i++;
        }
    }
    if (inWord) words.push_back(std::move(word));
    // A pattern of blanks only gives none rather than an empty list.
    if (words.empty()) return std::nullopt;
    return words;
}

namespace {

std::string ExpandWord(std::string_view w, const std::string& path, int line, int column) {
    std::string out;
    for (size_t i = 0; i < w.size(); i++) {
        // A lone '%' at the end of a word is copied as is.
        if (w[i] != '%' || i + 1 == w.size()) {
            out += w[i];
            continue;
        }
        switch (char next = w[++i]) {
            case 'f': out += path; break;
            // A negative line or column becomes 0.
            case 'l': out += std::to_string(std::max(line, 0)); break;
            case 'c': out += std::to_string(std::max(column, 0)); break;
            case '%': out += '%'; break;
            // Unknown codes are kept whole, so "%d" stays "%d".
            default:
                out += '%';
                out += next;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> ExpandInverseSearchCommand(std::string_view pattern, const std::string& source,
                                                    int line, int column) {
    std::optional<std::vector<std::string>> words = SplitCommandWords(pattern);
    if (!words) return {};
    std::error_code ec;
    // When the working directory cannot be read, "/" is passed in its place.
    std::string cwd = std::filesystem::current_path(ec).string();
    std::string path = NormalizedPath(source, ec ? std::string("/") : cwd);
    for (std::string& w : *words) w = ExpandWord(w, path, line, column);
    return *words;
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir) {
    // An empty program name cannot be started, so it fails before any spawn setup.
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    // posix_spawnp wants non-const pointers; these point into `argv`, which outlives the call, and
    // the list ends with the null pointer the call requires.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Standard input comes from /dev/null, so the editor never reads from the viewer's own input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without a work directory the child starts in this process's current one.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // Its own session: closing the viewer or its terminal leaves the editor.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    // Both objects are destroyed before the result is checked, so the failure path releases them
    // too.
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    // Editors that hand the file to a running copy end at once; others run
    // as long as the user edits. Either way, collect the exit status.
    std::thread([pid] {
        int status = 0;
        // waitpid is retried only when a signal interrupts it; the thread ends once the child has
        // been collected.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string FindProgramOnPath(const std::string& name) {
    auto executable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    // A name with a slash is not searched; it is checked as given, relative to the working
    // directory when not absolute.
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char* env = getenv("PATH");
    // Without PATH this fixed list is searched.
    std::string_view paths = env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = paths.find(':');
        std::string dir(paths.substr(0, colon));
        // An empty entry stands for the current directory: PATH "/usr/bin::/bin" tries /usr/bin/x,
        // ./x and /bin/x in turn.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (executable(candidate)) return candidate;
        // The last entry has been tried without a match, so the result is empty.
        if (colon == std::string_view::npos) return {};
        paths.remove_prefix(colon + 1);
    }
}

namespace {

// One candidate editor: the row counts only when `program` and, when set, `also` are found on
// PATH; `command` is the pattern later split and expanded.
struct EditorRow {
    const char* program;   // must be on PATH
    const char* also;      // a second program it needs, or null
    const char* command;
};

// Editors with a TeX mode first, then general editors, then terminal ones.
constexpr EditorRow kEditors[] = {
    {"texstudio", nullptr, "texstudio %f --line %l"},
    {"texmaker", nullptr, "texmaker %f -line %l"},
    {"texworks", nullptr, "texworks --position=%l %f"},
    {"kile", nullptr, "kile %f --line %l"},
    {"code", nullptr, "code --reuse-window --goto %f:%l"},
    {"emacsclient", nullptr, "emacsclient --no-wait +%l %f"},
    {"gvim", nullptr, "gvim --remote-silent +%l %f"},
    {"kate", nullptr, "kate --line %l %f"},
    {"gedit", nullptr, "gedit +%l %f"},
    {"geany", nullptr, "geany --line=%l %f"},
    {"nvim", "x-terminal-emulator", "x-terminal-emulator -e nvim +%l %f"},
    {"vim", "x-terminal-emulator", "x-terminal-emulator -e vim +%l %f"},
};

}  // namespace

// Every row whose programs are found is added in table order and the first such row is returned;
// only when none is found does xdg-open become both the result and the single added entry.
std::string DetectInverseSearchCommands(std::vector<std::string>* list) {
    std::string first;
    for (const EditorRow& row : kEditors) {
        if (FindProgramOnPath(row.program).empty()) continue;
        if (row.also && FindProgramOnPath(row.also).empty()) continue;
        if (first.empty()) first = row.command;
        if (list) list->push_back(row.command);
    }
    if (first.empty()) {
        first = "xdg-open %f";
        if (list) list->push_back(first);
    }
    return first;
}
