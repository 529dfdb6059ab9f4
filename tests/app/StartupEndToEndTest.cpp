// Runs the real program: a first instance, and second starts that hand
// their files over to it through the instance channel.
#include "app/DdeCommands.h"
#include "app/InstanceChannel.h"
#include "app/InstanceReuse.h"
#include "app/SettingsStore.h"
#include "utils/StrUtil.h"

#include "PdfFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = FOLVANE_BINARY_DIR "/folvanepdf";

// A PDF with `pages` pages of 200 x 200.
std::string MakePdf(int pages) {
    return ::MakePdf(std::vector<TestPage>(pages, TestPage{"[0 0 200 200]", "", ""}));
}

// Exit code, or none when still running at the deadline.
std::optional<int> WaitExit(pid_t pid, std::chrono::seconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Each test has its own runtime, home and data folders, so it never meets
// a real instance or the user's settings.
class StartupEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        root = testsupport::MakeTempDir();
        runtimeDir = root + "/run";
        dataDir = root + "/data";
        mkdir(runtimeDir.c_str(), 0700);
        mkdir(dataDir.c_str(), 0700);
        fileA = root + "/a.pdf";
        fileB = root + "/b.pdf";
        testsupport::WriteFile(fileA, MakePdf(5));
        testsupport::WriteFile(fileB, MakePdf(5));
        char real[PATH_MAX];
        ASSERT_TRUE(realpath(kProgram.c_str(), real)) << kProgram;
        socketPath = runtimeDir + "/" + InstanceNameForExe(real);
        for (char** e = environ; *e; e++) {
            std::string v = *e;
            for (const char* name : {"XDG_RUNTIME_DIR=", "HOME=", "XDG_DATA_HOME=", "QT_QPA_PLATFORM="}) {
                if (v.starts_with(name)) v.clear();
            }
            if (!v.empty()) env.push_back(v);
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
        env.push_back("HOME=" + root);
        env.push_back("XDG_DATA_HOME=" + root + "/share");
        env.push_back("QT_QPA_PLATFORM=offscreen");
    }

    void TearDown() override {
        for (pid_t pid : started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    // `stderrPath` non-empty: the program's diagnostics go to that file;
    // `stdinPath` non-empty: its input comes from there.
    pid_t Start(std::vector<std::string> args, const std::string& stderrPath = "",
                const std::string& stdinPath = "") {
        args.insert(args.begin(), {kProgram, "-appdata", dataDir});
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!stdinPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDWR | O_NOCTTY, 0);
        }
        if (!stderrPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        pid_t pid = 0;
        int rc = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        started.push_back(pid);
        return pid;
    }

    // Waits until the program's timeline (FOLVANE_TIMELINE) reaches `step`,
    // or, with `text`, until its diagnostics hold that text.
    bool WaitForStep(pid_t pid, const std::string& stderrPath, const std::string& step,
                     const std::string& text = "") {
        std::string wanted = text.empty() ? " ms " + step + "\n" : text;
        auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            std::ifstream in(stderrPath);
            std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (output.find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the instance greets, which it does once it has a window.
    std::unique_ptr<InstanceConnection> WaitReady(pid_t pid) {
        auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            if (auto conn = InstanceConnection::Connect(socketPath, 2000)) return conn;
            std::this_thread::sleep_for(20ms);
        }
        return nullptr;
    }

    // Ends the instance the way a session ends and reads what it saved.
    std::unique_ptr<SettingsStore> QuitAndLoadSettings(pid_t pid) {
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 60s), 0);
        auto store = std::make_unique<SettingsStore>(dataDir + "/" + kSettingsFileName);
        store->Load();
        return store;
    }

    std::optional<uint32_t> SendText(const std::string& text) {
        auto conn = InstanceConnection::Connect(socketPath);
        return conn ? conn->Send(kChannelTagCommand, CommandPayload(str::ToUtf16(text))) : std::nullopt;
    }

    std::string root, runtimeDir, dataDir, fileA, fileB, socketPath;
    std::vector<std::string> env;
    std::vector<pid_t> started;
};

TEST_F(StartupEndToEnd, SecondStartHandsItsFileToTheFirst) {
    pid_t first = Start({fileA});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitReady(first)) << "the first instance never answered";

    pid_t second = Start({fileB, "-page", "3"});
    EXPECT_EQ(WaitExit(second, 60s), 1);

    // Both files are open in the first instance, and b.pdf has 5 pages.
    // Each command selects its file's tab; b.pdf's is left selected.
    EXPECT_EQ(SendText("[SetView(\"" + fileA + "\",\"automatic\",-99)]"), kDdeAck);
    EXPECT_EQ(SendText("[GotoPage(\"" + fileB + "\",99)]"), 0u);
    EXPECT_EQ(SendText("[SetView(\"" + fileB + "\",\"automatic\",-99)]"), kDdeAck);

    // Quitting records the session: one window, the new file as the second
    // tab, selected, on page 3.
    auto store = QuitAndLoadSettings(first);
    const AppSettings& s = store->Settings();
    ASSERT_EQ(s.SessionData.size(), 1u);
    const SessionWindow& w = *s.SessionData[0];
    ASSERT_EQ(w.TabStates.size(), 2u);
    EXPECT_EQ(w.TabStates[0]->FilePath, fileA);
    EXPECT_EQ(w.TabStates[1]->FilePath, fileB);
    EXPECT_EQ(w.TabStates[1]->PageNo, 3);
    EXPECT_EQ(w.TabIndex, 2);
    struct stat st;
    EXPECT_NE(lstat(socketPath.c_str(), &st), 0) << "the socket outlived its instance";
}

TEST_F(StartupEndToEnd, MalformedTextsDoNotHurtTheRunningInstance) {
    pid_t first = Start({fileA});
    ASSERT_GT(first, 0);
    auto conn = WaitReady(first);
    ASSERT_TRUE(conn);
    std::u16string badUnits = u"[Open(\"";
    badUnits += char16_t(0xDFFF);
    badUnits += char16_t(0xD800);
    badUnits += u"\")][GotoPage(\"\0\",1)]";
    const std::vector<std::string> payloads = {
        CommandPayload(std::u16string(kChannelMaxPayload / 2 - 1, u'[')),  // as large as allowed
        CommandPayload(u"[Open(\"" + str::ToUtf16(fileA)),                // unterminated command
        std::string(1000, '\0'),                                          // zeros only
        std::string("[\0O\0p\0e\0n\0", 10),                               // no terminating zero
        std::string("\x01", 1),                                           // half a unit
        CommandPayload(badUnits),                                          // invalid UTF-16
        CommandPayload(u"[Open(\"" + std::u16string(100000, u'x') + u"\")]"),
    };
    for (const std::string& p : payloads) {
        EXPECT_EQ(conn->Send(kChannelTagCommand, p, 60000), 0u);
    }
    EXPECT_EQ(conn->Send(kChannelTagUrl, "http://example.com"), 0u);
    // Another client is served while the first connection stays open.
    auto t0 = Clock::now();
    EXPECT_EQ(SendText("[GotoPage(\"" + fileA + "\",2)]"), kDdeAck);
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the instance died";
    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 60s), 0);
}

TEST_F(StartupEndToEnd, FirstFileGetsTheNavigation) {
    pid_t first = Start({fileA, "-page", "4", "-view", "single page", fileB});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitReady(first));
    auto store = QuitAndLoadSettings(first);
    const AppSettings& s = store->Settings();
    ASSERT_EQ(s.SessionData.size(), 1u);
    const SessionWindow& w = *s.SessionData[0];
    ASSERT_EQ(w.TabStates.size(), 2u);
    EXPECT_EQ(w.TabStates[0]->PageNo, 4);
    EXPECT_EQ(w.TabStates[0]->DisplayMode, "single page");
    EXPECT_EQ(w.TabStates[1]->PageNo, 1);
}

TEST_F(StartupEndToEnd, NamedDestinationOfTheCommandLine) {
    std::string named = root + "/named.pdf";
    testsupport::WriteFile(named, MakeNavigationPdf(5, {{"chap3", 3}}));
    pid_t first = Start({"-named-dest", "chap3", "-view", "single page", named});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitReady(first));
    auto store = QuitAndLoadSettings(first);
    const AppSettings& s = store->Settings();
    ASSERT_EQ(s.SessionData.size(), 1u);
    ASSERT_EQ(s.SessionData[0]->TabStates.size(), 1u);
    EXPECT_EQ(s.SessionData[0]->TabStates[0]->PageNo, 3);
}

TEST_F(StartupEndToEnd, LastSessionIsRestoredWithItsTabs) {
    auto runUntilQuit = [&](std::vector<std::string> args) {
        pid_t pid = Start(std::move(args));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitReady(pid));
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 60s), 0);
    };
    runUntilQuit({fileA, "-page", "2", fileB});
    // No files: the session comes back, b.pdf's tab selected as it was.
    runUntilQuit({});
    SettingsStore store(dataDir + "/" + kSettingsFileName);
    store.Load();
    const AppSettings& s = store.Settings();
    ASSERT_EQ(s.SessionData.size(), 1u);
    const SessionWindow& w = *s.SessionData[0];
    ASSERT_EQ(w.TabStates.size(), 2u);
    EXPECT_EQ(w.TabStates[0]->FilePath, fileA);
    EXPECT_EQ(w.TabStates[0]->PageNo, 2);
    EXPECT_EQ(w.TabStates[1]->FilePath, fileB);
    EXPECT_EQ(w.TabIndex, 2);
}

TEST_F(StartupEndToEnd, RestrictWritesNoSettings) {
    pid_t first = Start({"-restrict", fileA});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitReady(first));
    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 60s), 0);
    struct stat st;
    EXPECT_NE(stat((dataDir + "/" + kSettingsFileName).c_str(), &st), 0);
}

// The system asks the program to end while it waits for a password: the
// prompt goes, the program exits normally and its settings are written.
TEST_F(StartupEndToEnd, EndingDuringThePasswordPromptExitsCleanly) {
    std::string locked = root + "/locked.pdf";
    ASSERT_TRUE(WriteEncryptedPdf(MakePdf(2), locked, "pw"));
    std::string log = root + "/stderr.txt";
    env.push_back("FOLVANE_TIMELINE=1");
    pid_t pid = Start({locked}, log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForStep(pid, log, "password prompt")) << "the prompt never showed";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 60s), 0);
    struct stat st;
    EXPECT_EQ(stat((dataDir + "/" + kSettingsFileName).c_str(), &st), 0) << "no settings were saved";
}

// "-console" after "-bench" waits for a key only when someone can press one.
TEST_F(StartupEndToEnd, ConsoleWaitsForAKeyOnlyAtATerminal) {
    std::string log = root + "/bench.txt";
    EXPECT_EQ(WaitExit(Start({"-console", "-bench", fileA}, log, "/dev/null"), 60s), 1);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    pid_t pid = Start({"-console", "-bench", fileA}, log, ptsname(master));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForStep(pid, log, "", "Press any key")) << "no pause at a terminal";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "it did not wait for the key";
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(WaitExit(pid, 60s), 1);
    close(master);
}

TEST_F(StartupEndToEnd, ExitCodes) {
    // A plugin host window does not exist here.
    EXPECT_EQ(WaitExit(Start({"-plugin", "12345", fileA}), 60s), 1);
    // "-register-for-pdf" ends start-up at once.
    EXPECT_EQ(WaitExit(Start({"-register-for-pdf"}), 60s), 1);
    // Every file failed to open: the failure count, starting from 1.
    EXPECT_EQ(WaitExit(Start({root + "/missing1.pdf", root + "/missing2.pdf"}), 60s), 3);
}

}  // namespace
