// The settings file: where it lives, loading it with defaults, saving it only
// when its text changes, and reloading it after another program edited it.
//
// Threading: UI thread only. The file watcher's thread merely asks the UI
// thread to call ReloadIfChanged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Settings.h"

constexpr const char* kSettingsFileName = "FolvanePDF-settings.txt";
constexpr const char* kThumbnailFolderName = "folvanepdfcache";

// What a reload changed, for the windows to follow.
struct SettingsReloadChanges {
    bool uiLanguageChanged = false;
    bool showToolbarChanged = false;
};

class SettingsStore {
  public:
    // An empty path means there is no data folder: defaults, never saved.
    explicit SettingsStore(std::string filePath);
    ~SettingsStore();

    const std::string& FilePath() const { return path_; }
    AppSettings& Settings() { return *settings_; }

    // Always succeeds: an unreadable or malformed file gives defaults plus
    // whatever could be read. Creates the file when there is none.
    void Load();
    // True when the file already held this text or was replaced with it.
    bool Save();
    // After an outside change of the file. False when the file is missing or
    // cannot be opened.
    bool ReloadIfChanged(SettingsReloadChanges* changes = nullptr);

    // Hooks for the rest of the program; all optional.
    // The administrator's policy: false forbids writing the file.
    std::function<bool()> savingAllowed;
    // Before each save: windows record their state, the history is trimmed.
    std::function<void(AppSettings&)> beforeSave;
    // The current system time as a file time (100 ns units since 1601).
    std::function<uint64_t()> now;
    // After every load, e.g. to hand the ebook font to the ebook engines.
    std::function<void(const AppSettings&)> afterLoad;
    // The language detected from the user's environment; "en" without one.
    std::function<std::string()> detectUiLanguage;
    // Called with the new text written to the temporary file, before it
    // replaces the settings file; returning false stops there, as a crash
    // would (for tests).
    std::function<bool(const std::string& tempPath)> beforeReplace;

  private:
    void FinishLoad(bool fileExists);
    void DecayOpenCounts();

    std::string path_;
    std::unique_ptr<AppSettings> settings_;
};

// The settings file's folder: the command line's data folder when it exists,
// else the program's folder when portable, else $XDG_DATA_HOME/FolvanePDF
// (created when missing). None when there is no usable folder.
std::optional<std::string> DataFolderPath(std::string_view fileName);
// The "-appdata" folder of the command line, made absolute at start-up.
void SetCommandLineDataFolder(std::optional<std::string> dir);
// Not installed: see IsInstalledExecutable.
bool IsPortable();
// The install layout: the executable in a "bin" folder with
// "../share/folvanepdf" beside that folder.
bool IsInstalledExecutable(std::string_view exePath);
// The folder DataFolderPath uses, from its inputs.
std::optional<std::string> ResolveDataFolder(const std::optional<std::string>& commandLineDir,
                                             bool portable, const std::string& exeDir);

// Writes `data` to a new file beside `path` (mode 0600, flushed) and renames
// it over `path`, so that a crash leaves either the old or the new file whole.
// A symbolic link at `path` is followed. `beforeReplace` as in SettingsStore.
bool ReplaceFileAtomically(const std::string& path, std::string_view data,
                           const std::function<bool(const std::string&)>& beforeReplace = {});

// Last-write time in ns since 1970, 0 when the file does not exist.
int64_t FileWriteTime(const std::string& path);

// The week number used to decay open counts: whole 1408-unit steps (about
// seven days) of the file time's high word since 1 January 2011.
int OpenCountWeekOf(uint64_t fileTime);
uint64_t CurrentFileTime();

// The process-wide store, at DataFolderPath(kSettingsFileName).
SettingsStore& GlobalSettingsStore();
// Shorthands on the global store.
void LoadSettings();
bool SaveSettings();
bool ReloadSettingsIfChanged();
AppSettings& CurrentSettings();
