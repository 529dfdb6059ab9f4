/*
 * Tests for SettingsStore, which loads a settings file into AppSettings, repairs bad values, and
 * saves by writing the new text to a temporary file and renaming it over the old one, only when
 * the text has changed. The fixture gives each test a fresh temporary folder with the settings
 * path inside it. LoadFrom writes given text there, and Loaded builds a new store and calls Load.
 * Tests steer the store through its hooks now, beforeReplace, savingAllowed and detectUiLanguage,
 * then check the file left on disk. The last tests cover how the data folder is chosen and when
 * the executable counts as installed.
 */
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "utils/FileUtil.h"

namespace {

// Prefixes the byte order mark that saved files start with.
std::string Bom(std::string_view text) {
    return "\xEF\xBB\xBF" + std::string(text);
}

// A missing file gives an empty string.
std::string ReadText(const std::string& path) {
    auto data = file::ReadAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

// Names in `dir` other than the settings file itself.
std::vector<std::string> OtherFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // Skips the folder's own entries and the settings file, so anything left is a leftover
            // such as a temporary save file.
            if (n != "." && n != ".." && n != kSettingsFileName) names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// Moves the file's last-write time so that a reload sees a change even
// within the file system's timestamp granularity.
void Touch(const std::string& path, int64_t seconds) {
    // Sets both access and modification time to the given seconds; a fixed time in the past
    // differs from the time a fresh write leaves.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Runs in a child process: files cannot grow past 4 KB, as on a full disk.
// Exits with 0 when the save reported the failure.
void SaveWithFullDisk(SettingsStore& store) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process, so Save sees the failure.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors and atexit handlers, so the child leaves shared state alone, and its
    // exit code carries the result.
    _exit(store.Save() ? 1 : 0);
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    // A new temporary folder per test keeps one test's files out of the next.
    void SetUp() override {
        dir_ = testsupport::MakeTempDir();
        path_ = file::JoinPath(dir_, kSettingsFileName);
    }
    // Writes the text as the settings file, then loads it with a new store.
    std::unique_ptr<SettingsStore> LoadFrom(std::string_view text) {
        testsupport::WriteFile(path_, std::string(text));
        return Loaded();
    }
    std::unique_ptr<SettingsStore> Loaded() {
        // Load on a missing file writes the defaults, so Loaded also creates the file when none
        // exists.
        auto store = std::make_unique<SettingsStore>(path_);
        store->Load();
        return store;
    }
    std::string dir_, path_;
};

TEST_F(SettingsStoreTest, FirstStartWritesTheDefaults) {
    // No file exists yet, so Load must create one.
    auto store = Loaded();
    std::string text = ReadText(path_);
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF# For documentation, see "));
    EXPECT_TRUE(text.ends_with(
        "\r\n# Settings after this line have not been recognized by the current version\r\n"));
    EXPECT_EQ(store->Settings().UiLanguage, "en");
    EXPECT_EQ(store->Settings().DefaultZoomValue, -1.0f);
    // A non-zero file time shows the store recorded the time of the file it just wrote.
    EXPECT_NE(store->Settings().SettingsFileTime, 0);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold passwords
    // Writing the defaults leaves no temporary files behind.
    EXPECT_TRUE(OtherFiles(dir_).empty());
}

TEST_F(SettingsStoreTest, ZoomLevelsAreSortedAndClamped) {
    // 5 and 7000 fall outside the allowed range and are dropped; the rest are sorted into 50 and
    // 100.
    auto store = LoadFrom(Bom("ZoomLevels = 5 100 7000 50"));
    EXPECT_EQ(store->Settings().ZoomLevels, (std::vector<float>{50, 100}));
    // The repaired list was saved, so a fresh load sees two levels.
    EXPECT_EQ(Loaded()->Settings().ZoomLevels.size(), 2u);
    std::remove(path_.c_str());
    // With the file gone, the default levels come back.
    EXPECT_EQ(Loaded()->Settings().ZoomLevels.size(), 24u);  // 8.33 stays
}

TEST_F(SettingsStoreTest, ZoomAndDisplayModeSpellings) {
    struct Case {
        const char* line;
        const char* saved;
    } cases[] = {
        {"DefaultZoom = Fit Width", "DefaultZoom = Fit Width\r\n"},
        {"DefaultZoom = 3", "DefaultZoom = 100\r\n"},
        {"DefaultZoom = 125", "DefaultZoom = 125\r\n"},
        {"DefaultDisplayMode = continuous single page", "DefaultDisplayMode = continuous\r\n"},
        {"DefaultDisplayMode =  Facing ", "DefaultDisplayMode = facing\r\n"},
        {"DefaultDisplayMode = sideways", "DefaultDisplayMode = automatic\r\n"},
    };
    for (const Case& c : cases) {
        // Each spelling is loaded and saved, and the saved line shows how it was normalised: "3"
        // becomes 100, " Facing " becomes "facing", and an unknown mode becomes "automatic".
        auto store = LoadFrom(Bom(c.line));
        ASSERT_TRUE(store->Save());
        EXPECT_NE(ReadText(path_).find(c.saved), std::string::npos) << c.line;
    }
}

TEST_F(SettingsStoreTest, ForgetfulSavesWriteShortFileStates) {
    // With per-document state turned off, each file state keeps only its path and a fixed set of
    // fields, while PageNo and the unknown key are dropped.
    auto store = LoadFrom(Bom(
        "RememberStatePerDocument = false\n"
        "FileStates [\n[\nFilePath = a.pdf\nPageNo = 7\nUnknown = 1\n]\n]\n"));
    ASSERT_TRUE(store->Save());
    std::string text = ReadText(path_);
    size_t start = text.find("FileStates [\r\n");
    size_t end = text.find("SessionData [");
    ASSERT_NE(start, std::string::npos);
    // The whole slice from FileStates up to SessionData is compared, so any extra field fails the
    // test.
    EXPECT_EQ(text.substr(start, end - start),
              "FileStates [\r\n\t[\r\n\t\tFilePath = a.pdf\r\n\t\tFavorites [\r\n\t\t]\r\n"
              "\t\tIsPinned = false\r\n\t\tIsMissing = false\r\n\t\tOpenCount = 0\r\n"
              "\t\tUseDefaultState = true\r\n\t]\r\n]\r\n");
}

TEST_F(SettingsStoreTest, OpenCountsDecayWeekly) {
    // weekStart(w) adds w times 1408 to the high 32 bits of this fixed time; OpenCountWeekOf maps
    // that back to week w, as checked below.
    const uint64_t jan2011 = 129383136000000000ull;
    auto weekStart = [&](int w) { return jan2011 + ((uint64_t)w * 1408 << 32); };
    // The present time must fall in a later week than 800.
    EXPECT_EQ(OpenCountWeekOf(weekStart(700)), 700);
    EXPECT_GT(OpenCountWeekOf(CurrentFileTime()), 800);

    const char* text = "OpenCountWeek = 700\nFileStates [\n[\nOpenCount = 12\n]\n[\nOpenCount = -8\n]\n]";
    struct Case {
        int week;
        int count0, count1;
    } cases[] = {{700, 12, -8}, {702, 3, -2}, {699, 12, -8}, {740, 0, 0}};
    // The file's week is 700. At week 702, counts 12 and -8 become 3 and -2, an earlier week
    // leaves them alone, and week 740 brings them to 0; the stored week never goes back.
    for (const Case& c : cases) {
        testsupport::WriteFile(path_, Bom(text));
        SettingsStore store(path_);
        // The clock hook is set before Load, which applies the decay.
        store.now = [&] { return weekStart(c.week); };
        store.Load();
        EXPECT_EQ(store.Settings().FileStates[0]->OpenCount, c.count0) << c.week;
        EXPECT_EQ(store.Settings().FileStates[1]->OpenCount, c.count1) << c.week;
        EXPECT_EQ(store.Settings().OpenCountWeek, std::max(700, c.week));
    }
    // A week number from a broken file does not overflow.
    testsupport::WriteFile(path_, Bom("OpenCountWeek = -2147483648\nFileStates [\n[\nOpenCount = 5\n]\n]"));
    // Even this extreme stored week leads to a count of 0 instead of an overflowed result.
    EXPECT_EQ(Loaded()->Settings().FileStates[0]->OpenCount, 0);
}

TEST_F(SettingsStoreTest, SavesOnlyWhenTheTextChanges) {
    int writes = 0;
    SettingsStore store(path_);
    // beforeReplace runs once for each file replacement, so counting its calls counts real writes;
    // returning true lets each one go ahead.
    store.beforeReplace = [&](const std::string&) {
        writes++;
        return true;
    };
    store.Load();  // creates the file
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(store.Save());
    // Two saves with nothing changed write nothing, yet still report success.
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(writes, 1);
    store.Settings().EscToExit = true;
    // A real change leads to exactly one more write.
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(writes, 2);
}

TEST_F(SettingsStoreTest, PolicyForbiddingSavesLeavesNoFile) {
    SettingsStore store(path_);
    // With saving forbidden, Load creates nothing and Save reports failure.
    store.savingAllowed = [] { return false; };
    store.Load();
    EXPECT_FALSE(store.Save());
    EXPECT_FALSE(file::Exists(path_));
    EXPECT_TRUE(OtherFiles(dir_).empty());
}

TEST_F(SettingsStoreTest, ReloadTakesOutsideEditsAndKeepsRuntimeState) {
    auto store = LoadFrom(Bom("UiLanguage = de\nFoo = 1\n"));
    // Runtime-only changes: a flag as set from the command line, and a file state that exists only
    // in memory.
    store->Settings().FixedPageUI.ColorsInverted = true;  // from the command line
    store->Settings().FileStates.push_back(NewDocState("/memory-only.pdf"));
    // Unchanged last-write time: nothing is reloaded.
    EXPECT_TRUE(store->ReloadIfChanged());
    EXPECT_EQ(store->Settings().FileStates.size(), 1u);

    std::string edited = Bom("UiLanguage = fr\nShowToolbar = false\nEscToExit = true\nBar = 2\n");
    testsupport::WriteFile(path_, edited);
    // The fixed past time makes the file time differ from the one recorded at load.
    Touch(path_, 1100000000);
    SettingsReloadChanges changes;
    ASSERT_TRUE(store->ReloadIfChanged(&changes));
    const AppSettings& s = store->Settings();
    EXPECT_TRUE(s.EscToExit);
    EXPECT_EQ(s.UiLanguage, "fr");
    // The file's list replaces the memory-only state, while ColorsInverted, absent from the file,
    // keeps its runtime value.
    EXPECT_TRUE(s.FileStates.empty());
    EXPECT_TRUE(s.FixedPageUI.ColorsInverted);
    // changes reports which settings differ, for the caller to act on.
    EXPECT_TRUE(changes.uiLanguageChanged);
    EXPECT_TRUE(changes.showToolbarChanged);
    // The language change was saved; the outside key survives, Foo is gone.
    std::string text = ReadText(path_);
    // The language change caused a save: Bar from the edited file is kept as unknown, and Foo from
    // the first text is gone.
    EXPECT_NE(text.find("\r\nBar = 2\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Foo"), std::string::npos);

    // Without a change the reload keeps what is in memory.
    store->Settings().EscToExit = false;
    EXPECT_TRUE(store->ReloadIfChanged());
    // No new file time, so the change in memory stays.
    EXPECT_FALSE(store->Settings().EscToExit);
    // Saving writes memory over the file's known keys.
    ASSERT_TRUE(store->Save());
    EXPECT_NE(ReadText(path_).find("\r\nEscToExit = false\r\n"), std::string::npos);

    std::remove(path_.c_str());
    // Once the file is removed, the reload fails.
    EXPECT_FALSE(store->ReloadIfChanged());
}

// Malformed files give the defaults plus whatever could be read.
TEST_F(SettingsStoreTest, MalformedFilesLoadWhatIsReadable) {
    // The fixed seed makes the garbage bytes the same on every run.
    std::mt19937 rng(6);
    std::string garbage(200000, '\0');
    for (char& c : garbage) c = (char)(rng() & 0xff);
    // One line of 8 MiB of 'x'.
    std::string hugeLine(8 << 20, 'x');

    struct Case {
        const char* name;
        std::string text;
        std::function<void(const AppSettings&)> check;
    };
    // Checks for a load that read nothing: three fields keep their defaults.
    auto defaultsOnly = [](const AppSettings& s) {
        EXPECT_FALSE(s.EscToExit);
        EXPECT_EQ(s.ZoomLevels.size(), 24u);
        EXPECT_EQ(s.ForwardSearch.HighlightWidth, 15);
    };
    std::vector<Case> cases = {
        {"unclosed blocks", Bom("EscToExit = true\nFixedPageUI [\nTextColor = #ff0000\nEbookUI [\n"),
         [](const AppSettings& s) {
             // A block left open still yields the entries before its end, and fields not given
             // keep their defaults.
             EXPECT_TRUE(s.EscToExit);
             EXPECT_EQ(s.FixedPageUI.TextColor, 0x0000ffu);
             EXPECT_EQ(s.FixedPageUI.BackgroundColor, 0xffffffu);
             EXPECT_EQ(s.EbookUI.FontName, "Georgia");
         }},
        {"stray closers", Bom("]\n]]\nEscToExit = true\n]\nUseTabs = false"),
         [](const AppSettings& s) {
             // Closers without an opener are skipped, and later lines still count.
             EXPECT_TRUE(s.EscToExit);
             EXPECT_FALSE(s.UseTabs);
         }},
        {"bad numbers", Bom("CustomScreenDPI = 99999999999\nSidebarDx = 12px\nZoomIncrement = abc\n"
                            "ZoomLevels = x 100 nan 1e999\nWindowPos = a b 3"),
         [](const AppSettings& s) {
             // Overflow gives 0 and "12px" gives its leading 12. ZoomLevels keeps only 100, and
             // WindowPos "a b 3" sets Dx to 3 from the third token.
             EXPECT_EQ(s.CustomScreenDPI, 0);
             EXPECT_EQ(s.SidebarDx, 12);
             EXPECT_EQ(s.ZoomIncrement, 0.f);
             EXPECT_EQ(s.ZoomLevels, (std::vector<float>{100}));
             EXPECT_EQ(s.WindowPos.Dx, 3);
         }},
        {"bad colours", Bom("MainWindowBackground = #fff\nFixedPageUI [\nTextColor = red\n"
                            "GradientColors = #12 #123456\n]"),
         [](const AppSettings& s) {
             // A short colour reads as 0. In the list, "#12" becomes 0 while "#123456" becomes
             // 0x563412, with red in the low byte.
             EXPECT_EQ(s.MainWindowBackground, 0u);
             EXPECT_EQ(s.FixedPageUI.TextColor, 0u);
             EXPECT_EQ(s.FixedPageUI.GradientColors, (std::vector<ColorValue>{0, 0x563412}));
         }},
        {"huge lines", Bom(hugeLine + "\nEscToExit = true\nInverseSearchCmdLine = " + hugeLine),
         [&](const AppSettings& s) {
             // A huge junk line does not stop the lines after it, and a huge value survives whole.
             EXPECT_TRUE(s.EscToExit);
             EXPECT_EQ(s.InverseSearchCmdLine, hugeLine);
         }},
        {"deep nesting", Bom(std::string(300000, '[') + "\n" + [] {
             // 300000 openers on one line, then 50000 lines of "[": nothing but nesting, so only
             // defaults are expected.
             std::string t;
             for (int i = 0; i < 50000; i++) t += "[\n";
             return t;
         }()),
         defaultsOnly},
        {"binary garbage", garbage, defaultsOnly},
        {"garbage after a mark", Bom(garbage), defaultsOnly},
        {"utf-16 garbage", "\xFF\xFE" + garbage, defaultsOnly},
        {"zero byte ends the text", Bom("EscToExit = true\n") + std::string(1, '\0') + "UseTabs = false",
         [](const AppSettings& s) {
             // The zero byte ends the text, so UseTabs keeps its default of true.
             EXPECT_TRUE(s.EscToExit);
             EXPECT_TRUE(s.UseTabs);
         }},
    };
    for (const Case& c : cases) {
        // Names the case in failure output.
        SCOPED_TRACE(c.name);
        auto store = LoadFrom(c.text);
        c.check(store->Settings());
        // Saving and loading again keeps what was read.
        ASSERT_TRUE(store->Save());
        // A fresh store reading the saved file must see the same values.
        c.check(Loaded()->Settings());
    }
}

TEST_F(SettingsStoreTest, UnknownLanguageIsReplaced) {
    SettingsStore store(path_);
    testsupport::WriteFile(path_, Bom("UiLanguage = xx"));
    // The detector hook supplies the replacement for an unknown code.
    store.detectUiLanguage = [] { return std::string("fr"); };
    store.Load();
    EXPECT_EQ(store.Settings().UiLanguage, "fr");
}

TEST_F(SettingsStoreTest, InterruptedSaveLeavesTheOldFile) {
    auto store = LoadFrom(Bom("EscToExit = true\n"));
    ASSERT_TRUE(store->Save());
    const std::string before = ReadText(path_);
    store->Settings().EscToExit = false;
    // The process dies after the new text is on disk, before the rename.
    store->beforeReplace = [](const std::string&) -> bool { _exit(3); };
    EXPECT_EXIT(store->Save(), ::testing::ExitedWithCode(3), "");

    // The rename never happened, so the file still holds the old text.
    EXPECT_EQ(ReadText(path_), before);
    std::vector<std::string> left = OtherFiles(dir_);
    ASSERT_EQ(left.size(), 1u);
    // The new text is left in one temporary file whose name is a dot, the settings file name and a
    // dot, then more.
    EXPECT_TRUE(left[0].starts_with(std::string(".") + kSettingsFileName + "."));
    EXPECT_NE(ReadText(file::JoinPath(dir_, left[0])).find("EscToExit = false"),
              std::string::npos);
    // A fresh load ignores the temporary file.
    EXPECT_TRUE(Loaded()->Settings().EscToExit);
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFile) {
    auto store = LoadFrom(Bom("EscToExit = true\n"));
    ASSERT_TRUE(store->Save());
    const std::string before = ReadText(path_);
    // 2000 file states make the text larger than the 4 KB limit.
    for (int i = 0; i < 2000; i++) {
        store->Settings().FileStates.push_back(NewDocState("/a/long/enough/path/to/fill/the/file.pdf"));
    }
    // The disk fills up halfway through the new text.
    EXPECT_EXIT(SaveWithFullDisk(*store), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadText(path_), before);
    // The failed save removes its temporary file.
    EXPECT_TRUE(OtherFiles(dir_).empty());

    // A folder where the file should be cannot be replaced either.
    std::string folderPath = file::JoinPath(dir_, "sub");
    mkdir(folderPath.c_str(), 0700);
    // A folder sits at the settings path, and Load and Save must not remove or replace it.
    SettingsStore onFolder(folderPath);
    onFolder.Load();
    EXPECT_FALSE(onFolder.Save());
    EXPECT_TRUE(file::DirExists(folderPath));
}

TEST_F(SettingsStoreTest, SaveWritesThroughASymbolicLink) {
    std::string real = file::JoinPath(dir_, "real-settings.txt");
    testsupport::WriteFile(real, Bom("EscToExit = true\n"));
    // The settings path becomes a link to another file.
    ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
    auto store = Loaded();
    EXPECT_TRUE(store->Settings().EscToExit);
    ASSERT_TRUE(store->Save());
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    // The link stays a link, and the file it points to gets the new text.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadText(real).find("# Settings after this line"), std::string::npos);
}

class ScopedEnv {
  public:
    // Keeps the current value if there is one; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts the old value back, or unsets the variable if there was none; objects are destroyed in
    // reverse order, so nested overrides restore correctly.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // A bare pointer; the tests pass string literals, which outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataFolderTest, ChoosesTheFolderInOrder) {
    std::string tmp = testsupport::MakeTempDir();
    std::string cmdDir = file::JoinPath(tmp, "cmd");
    mkdir(cmdDir.c_str(), 0700);
    std::string xdg = file::JoinPath(tmp, "xdg");
    std::string home = file::JoinPath(tmp, "home");
    ScopedEnv xdgEnv("XDG_DATA_HOME", xdg.c_str());
    ScopedEnv homeEnv("HOME", home.c_str());

    // An existing command-line folder wins when the second argument is true.
    EXPECT_EQ(ResolveDataFolder(cmdDir, true, "/exe"), cmdDir);
    // A missing command-line folder falls back to the executable's folder.
    EXPECT_EQ(ResolveDataFolder(tmp + "/missing", true, "/exe"), "/exe");
    // Otherwise the application's folder under XDG_DATA_HOME is used, and created.
    EXPECT_EQ(ResolveDataFolder(std::nullopt, false, "/exe"), xdg + "/FolvanePDF");
    EXPECT_TRUE(file::DirExists(xdg + "/FolvanePDF"));
    {
        // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share.
        ScopedEnv relative("XDG_DATA_HOME", "relative/path");
        EXPECT_EQ(ResolveDataFolder(std::nullopt, false, "/exe"), home + "/.local/share/FolvanePDF");
        EXPECT_TRUE(file::DirExists(home + "/.local/share/FolvanePDF"));
    }
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    // With neither variable set, there is no folder.
    EXPECT_EQ(ResolveDataFolder(std::nullopt, false, "/exe"), std::nullopt);

    // SetCommandLineDataFolder sets global state that DataFolderPath reads, so it is reset
    // afterwards to keep other tests unaffected.
    SetCommandLineDataFolder(cmdDir);
    EXPECT_EQ(DataFolderPath(kSettingsFileName), cmdDir + "/" + kSettingsFileName);
    SetCommandLineDataFolder(std::nullopt);
}

// Installed means the install layout, under any prefix: PREFIX/bin with
// PREFIX/share/folvanepdf beside it. Where the prefix is says nothing.
TEST(DataFolderTest, InstalledByLayoutNotByPrefix) {
    std::string tmp = testsupport::MakeTempDir();
    // Creates each component of a relative path under tmp in turn; mkdir on an existing folder
    // just fails, so shared prefixes cause no trouble.
    auto mk = [&](const std::string& rel) {
        std::string path = tmp;
        size_t start = 0;
        while (start < rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            path += "/" + rel.substr(start, end - start);
            mkdir(path.c_str(), 0700);
            start = end + 1;
        }
    };
    mk("prefix/bin");
    mk("prefix/share/folvanepdf");
    mk("nodata/bin");
    mk("nodata/share/other");
    mk("notbin/tools");
    mk("notbin/share/folvanepdf");
    mk("build");
    mk("build/share/folvanepdf");
    struct Case {
        std::string exe;
        bool installed;
    } cases[] = {
        {tmp + "/prefix/bin/folvanepdf", true},
        {tmp + "/nodata/bin/folvanepdf", false},   // bin, but no data folder
        {tmp + "/notbin/tools/folvanepdf", false}, // data folder, but not from bin
        {tmp + "/build/folvanepdf", false},        // build tree
        {"/opt/nowhere-folvane/bin/folvanepdf", false},
        {"folvanepdf", false},
    };
    // Only an executable in a bin folder whose sibling share holds the data folder counts; paths
    // outside the created tree and a bare name do not.
    for (const Case& c : cases) {
        EXPECT_EQ(IsInstalledExecutable(c.exe), c.installed) << c.exe;
    }
}

}  // namespace
