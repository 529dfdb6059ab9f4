/*
 * Keeps the program's settings file: finds its folder, loads it into an AppSettings record with
 * defaults filled in, writes it back only when its text changes, and reloads it when its
 * modification time moves. Load reads the text, parses it and hands the record to FinishLoad,
 * which normalises derived values and creates a missing file through Save. Save records a write
 * time that ReloadIfChanged compares against to spot outside edits. Writes go through
 * ReplaceFileAtomically. The process-wide store is built on first use at the path DataFolderPath
 * resolves from the command line, the portable check and XDG/HOME.
 */
#include "app/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "utils/FileUtil.h"

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file, or none when it is missing, a folder, unreadable or too
// large for the format.
std::optional<std::string> ReadSettingsText(const std::string& path) {
    if (!IsRegularFile(path)) {
        return std::nullopt;
    }
    int64_t size = file::GetSize(path);
    if (size < 0 || size > (int64_t)UINT32_MAX - 3) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> data = file::ReadAll(path);
    if (!data) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

// Cuts at the last slash: "a/b/c" gives "a/b", "/x" gives "/", and a name with no slash gives ".".
std::string ParentDir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Loops because write may take only part of the buffer; an interrupted call is retried, and a zero
// or failed write ends with false.
bool WriteFully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix((size_t)n);
    }
    return true;
}

// Sorting first lets one cut at the front drop levels below kZoomMin and pops at the back drop
// those above kZoomMax.
void SortAndClampZoomLevels(std::vector<float>& levels) {
    std::sort(levels.begin(), levels.end());
    auto first = std::find_if(levels.begin(), levels.end(),
                              [](float z) { return z >= settings::kZoomMin; });
    levels.erase(levels.begin(), first);
    while (!levels.empty() && levels.back() > settings::kZoomMax) levels.pop_back();
}

// Creates missing parents first, deepest last. The parent != dir test stops the recursion where
// ParentDir returns its input, as for ".". A failed mkdir still counts when the folder now exists,
// for example when another process created it meanwhile.
bool MakeDirs(const std::string& dir) {
    if (file::DirExists(dir)) return true;
    std::string parent = ParentDir(dir);
    if (parent != dir && !MakeDirs(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || file::DirExists(dir);
}

std::optional<std::string> gCommandLineDataFolder;

}  // namespace

SettingsStore::SettingsStore(std::string filePath)
    : path_(std::move(filePath)), settings_(NewAppSettings()) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::Load() {
    std::optional<std::string> text = ReadSettingsText(path_);
    std::unique_ptr<BracketTree> tree =
        ParseBracketText(text ? std::optional<std::string_view>(*text) : std::nullopt);
    settings_ = ReadRecord<AppSettings>(kAppSettingsSchema, tree->Root());
    tree.reset();
    // A file that exists but could not be read, or is too large, counts as existing, so FinishLoad
    // does not overwrite it with defaults.
    FinishLoad(text.has_value() || IsRegularFile(path_));
}

void SettingsStore::FinishLoad(bool fileExists) {
    AppSettings& s = *settings_;
    if (!s.UiLanguage || !settings::IsKnownUiLanguage(*s.UiLanguage)) {
        std::string detected = detectUiLanguage ? detectUiLanguage() : "en";
        // An unknown detected language falls back to "en" as well.
        s.UiLanguage = settings::IsKnownUiLanguage(detected) ? detected : "en";
    }
    s.SettingsFileTime = FileWriteTime(path_);
    s.DefaultDisplayModeValue = settings::DisplayModeFromName(s.DefaultDisplayMode.value_or(""));
    // 100 is the value used when DefaultZoom is missing or cannot be parsed.
    s.DefaultZoomValue = settings::ParseZoomText(s.DefaultZoom.value_or(""), 100);
    DecayOpenCounts();
    SortAndClampZoomLevels(s.ZoomLevels);
    if (afterLoad) {
        afterLoad(s);
    }
    // Runs last so the created file holds the normalised values and the afterLoad hook's changes.
    if (!fileExists) {
        Save();
    }
}

// Open counts halve every week so that the start page favours what is read
// now over what was read often long ago.
void SettingsStore::DecayOpenCounts() {
    AppSettings& s = *settings_;
    // The now hook, when set, replaces the clock.
    int week = OpenCountWeekOf(now ? now() : CurrentFileTime());
    int64_t weeks = (int64_t)week - s.OpenCountWeek;
    // Same week, or a clock that moved back: nothing decays and OpenCountWeek stays.
    if (weeks <= 0) {
        return;
    }
    for (auto& ds : s.FileStates) {
        // Each elapsed week halves once: a count of 40 after 3 weeks becomes 40 >> 3 = 5. From 32
        // weeks on the count is set to 0 rather than shifted that far.
        ds->OpenCount = weeks >= 32 ? 0 : ds->OpenCount >> weeks;
    }
    s.OpenCountWeek = week;
}

bool SettingsStore::Save() {
    if (path_.empty() || (savingAllowed && !savingAllowed())) {
        return false;
    }
    AppSettings& s = *settings_;
    if (beforeSave) {
        beforeSave(s);
    }
    s.DefaultDisplayMode = settings::DisplayModeName(s.DefaultDisplayModeValue);
    // Keep the user's spelling ("Fit Width") while it still means the same.
    if (settings::ParseZoomText(s.DefaultZoom.value_or(""), settings::kZoomInvalid) !=
        s.DefaultZoomValue) {
        s.DefaultZoom = settings::ZoomToText(s.DefaultZoomValue);
    }
    const RecordSchema* schema = &kAppSettingsSchema;
    // Without per-document or opened-file memory, every entry is marked to use the default state
    // and written with the shorter schema.
    if (!s.RememberStatePerDocument || !s.RememberOpenedFiles) {
        for (auto& ds : s.FileStates) ds->UseDefaultState = true;
        schema = &kAppSettingsShortStatesSchema;
    }
    std::optional<std::string> current = ReadSettingsText(path_);
    std::string text = WriteRecord(*schema, s,
                                   current ? std::optional<std::string_view>(*current)
                                           : std::nullopt);
    if (text.empty()) {
        return false;
    }
    // Identical text is not rewritten, so the file and SettingsFileTime keep their time.
    if (current && *current == text) {
        return true;
    }
    if (!ReplaceFileAtomically(path_, text, beforeReplace)) {
        return false;
    }
    // Taking our own write time here keeps ReloadIfChanged from treating this save as an outside
    // change.
    s.SettingsFileTime = FileWriteTime(path_);
    return true;
}

bool SettingsStore::ReloadIfChanged(SettingsReloadChanges* changes) {
    if (!IsRegularFile(path_)) {
        return false;
    }
    // Another program may still be writing it.
    bool opened = false;
    // Six tries with 200 ms pauses between them: up to 1 s of waiting before giving up.
    for (int attempt = 0; attempt < 6 && !opened; attempt++) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            opened = true;
        }
    }
    if (!opened) {
        return false;
    }
    // Unchanged time still returns true: the file is present and readable.
    if (FileWriteTime(path_) == settings_->SettingsFileTime) {
        return true;
    }
    OptText oldLanguage = settings_->UiLanguage;
    bool oldShowToolbar = settings_->ShowToolbar;
    bool colorsInverted = settings_->FixedPageUI.ColorsInverted;
    Load();
    // ColorsInverted comes from the command line (ApplySettingsOverrides), not the file, so the
    // value from before the reload is put back.
    settings_->FixedPageUI.ColorsInverted = colorsInverted;

    SettingsReloadChanges ch;
    ch.uiLanguageChanged = settings_->UiLanguage != oldLanguage;
    ch.showToolbarChanged = settings_->ShowToolbar != oldShowToolbar;
    if (ch.uiLanguageChanged) {
        // Writes the language FinishLoad settled on back to the file.
        Save();
    }
    if (changes) {
        *changes = ch;
    }
    return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data,
                           const std::function<bool(const std::string&)>& beforeReplace) {
    std::string target = path;
    struct stat st;
    // A link is resolved so the file it points to is replaced and the link stays; renaming over
    // the link itself would replace the link with a plain file.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) {
            target = resolved;
        }
    }
    std::string dir = ParentDir(target);
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system.
    std::string temp = dir + "/." + std::string(file::BaseName(target)) + ".XXXXXX";
    int fd = mkstemp(temp.data());  // mode 0600: the file may hold passwords
    if (fd < 0) {
        return false;
    }
    // fsync before the rename puts the new data on disk before the name points to it.
    bool ok = WriteFully(fd, data) && fsync(fd) == 0;
    // close is evaluated first so the descriptor is closed even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    if (beforeReplace && !beforeReplace(temp)) {
        return false;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable; a failure here no longer matters to the
    // result.
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

int64_t FileWriteTime(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        return 0;
    }
    // Seconds and nanoseconds of the modification time combined into one nanosecond count.
    return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

int OpenCountWeekOf(uint64_t fileTime) {
    constexpr uint64_t kJan2011 = 129383136000000000ull;  // 2011-01-01 00:00 UTC
    // Only the high 32 bits are used: one step there is 2^32 × 100 ns ≈ 429.5 s, so 1408 steps ≈
    // 604,729 s, about seven days.
    uint32_t high = (uint32_t)(fileTime >> 32) - (uint32_t)(kJan2011 >> 32);
    return (int)(high / 1408);
}

uint64_t CurrentFileTime() {
    using namespace std::chrono;
    int64_t unix100ns =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // Adds the span from 1601 to 1970 in 100 ns units, turning the Unix count into the file time
    // the header describes.
    return (uint64_t)(unix100ns + 116444736000000000ll);
}

void SetCommandLineDataFolder(std::optional<std::string> dir) {
    gCommandLineDataFolder = std::move(dir);
}

// The install rules put the program in PREFIX/bin and its data in
// PREFIX/share/folvanepdf, whatever PREFIX is (/usr, /usr/local, /opt/x or a
// home folder). A build tree or an unpacked copy has no such neighbour, so
// it stays portable and keeps its settings beside the program.
bool IsInstalledExecutable(std::string_view exePath) {
    std::string exe(exePath);
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return false;
    std::string binDir = exe.substr(0, slash);
    // "/usr/bin/folvanepdf" gives binDir "/usr/bin", whose base name is "bin", so the check is for
    // "/usr/share/folvanepdf".
    if (binDir.empty() || file::BaseName(binDir) != "bin") return false;
    return file::DirExists(ParentDir(binDir) + "/share/folvanepdf");
}

bool IsPortable() {
    // Computed once per process. An unknown executable path counts as installed, so settings never
    // land in an unknown folder.
    static const bool portable = [] {
        std::string exe = file::ExecutablePath();
        return !exe.empty() && !IsInstalledExecutable(exe);
    }();
    return portable;
}

std::optional<std::string> ResolveDataFolder(const std::optional<std::string>& commandLineDir,
                                             bool portable, const std::string& exeDir) {
    // A command-line folder that does not exist is ignored, and the lookup goes on.
    if (commandLineDir && file::DirExists(*commandLineDir)) {
        return *commandLineDir;
    }
    if (portable && !exeDir.empty()) {
        return exeDir;
    }
    std::string base;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // Only absolute values count: with XDG_DATA_HOME unset or relative and HOME=/home/u, the
    // folder is /home/u/.local/share/FolvanePDF.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    std::string dir = base + "/FolvanePDF";
    // Created with mode 0700, parents included.
    if (!MakeDirs(dir)) {
        return std::nullopt;
    }
    return dir;
}

std::optional<std::string> DataFolderPath(std::string_view fileName) {
    std::string exe = file::ExecutablePath();
    std::optional<std::string> dir =
        ResolveDataFolder(gCommandLineDataFolder, IsPortable(), exe.empty() ? "" : ParentDir(exe));
    if (!dir) {
        return std::nullopt;
    }
    return file::JoinPath(*dir, fileName);
}

SettingsStore& GlobalSettingsStore() {
    // The path is resolved on the first call only, so SetCommandLineDataFolder has to run before
    // anything reaches the store. No folder gives an empty path, which Save refuses.
    static SettingsStore store(DataFolderPath(kSettingsFileName).value_or(""));
    return store;
}

void LoadSettings() {
    GlobalSettingsStore().Load();
}

bool SaveSettings() {
    return GlobalSettingsStore().Save();
}

bool ReloadSettingsIfChanged() {
    return GlobalSettingsStore().ReloadIfChanged();
}

AppSettings& CurrentSettings() {
    return GlobalSettingsStore().Settings();
}
