// The user's preferences and remembered per-document state, as records that
// the settings file maps one to one. Member names are the keys of the file.
// Schemas (the tables in Settings.cpp) give each field's kind and default.
//
// Threading: the UI thread owns the current AppSettings; nothing here locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/RecordSchema.h"
#include "display/DisplayMode.h"

class RenderedBitmap;

struct Margins {
    int Top = 0, Right = 0, Bottom = 0, Left = 0;
};
struct Spacing {
    int Dx = 0, Dy = 0;
};
struct ScrollPoint {
    int X = 0, Y = 0;
};
struct WindowRect {
    int X = 0, Y = 0, Dx = 0, Dy = 0;
};
// A system file time; the file lists the high word first.
struct FileTimeValue {
    int DwLowDateTime = 0;
    int DwHighDateTime = 0;
};

struct FixedPageUI {
    ColorValue TextColor = 0;
    ColorValue BackgroundColor = 0;
    ColorValue SelectionColor = 0;
    Margins WindowMargin;
    Spacing PageSpacing;
    std::vector<ColorValue> GradientColors;
    // Not in the file: set from the command line, kept across reloads.
    bool ColorsInverted = false;
};

struct EbookUI {
    OptText FontName;
    float FontSize = 0;
    ColorValue TextColor = 0;
    ColorValue BackgroundColor = 0;
    bool UseFixedPageUI = false;
};

struct ComicBookUI {
    Margins WindowMargin;
    Spacing PageSpacing;
    bool CbxMangaMode = false;
};

struct ChmUI {
    bool UseFixedPageUI = false;
};

struct ExternalViewer {
    OptText CommandLine;
    OptText Name;
    OptText Filter;
};

struct PrereleaseSettings {
    int TabWidth = 0;
};

struct PrinterDefaults {
    OptText PrintScale;
};

struct ForwardSearch {
    int HighlightOffset = 0;
    int HighlightWidth = 0;
    ColorValue HighlightColor = 0;
    bool HighlightPermanent = false;
};

struct AnnotationDefaults {
    ColorValue HighlightColor = 0;
    bool SaveIntoDocument = false;
};

struct Favorite {
    OptText Name;
    int PageNo = 0;
    OptText PageLabel;
    // Not in the file: the command id of its menu entry.
    int MenuId = 0;
};

struct DocState {
    DocState();
    ~DocState();

    OptText FilePath;
    std::vector<std::unique_ptr<Favorite>> Favorites;
    bool IsPinned = false;
    bool IsMissing = false;
    int OpenCount = 0;
    OptText DecryptionKey;
    bool UseDefaultState = false;
    OptText DisplayMode;
    ScrollPoint ScrollPos;
    int PageNo = 0;
    OptText Zoom;
    int Rotation = 0;
    int WindowState = 0;
    WindowRect WindowPos;
    bool ShowToc = false;
    int SidebarDx = 0;
    bool DisplayR2L = false;
    int ReparseIdx = 0;
    std::vector<int> TocState;
    // Not in the file.
    std::unique_ptr<RenderedBitmap> Thumbnail;
    int ListIndex = 0;
};

struct TabState {
    OptText FilePath;
    OptText DisplayMode;
    int PageNo = 0;
    OptText Zoom;
    int Rotation = 0;
    ScrollPoint ScrollPos;
    bool ShowToc = false;
    std::vector<int> TocState;
};

struct SessionWindow {
    std::vector<std::unique_ptr<TabState>> TabStates;
    int TabIndex = 0;
    int WindowState = 0;
    WindowRect WindowPos;
    int SidebarDx = 0;
};

// Members of record type are declared with `::` so that the member may carry
// the record's name, which is also its key.
struct AppSettings {
    ColorValue MainWindowBackground = 0;
    bool EscToExit = false;
    bool ReuseInstance = false;
    bool UseSysColors = false;
    bool RestoreSession = false;
    ::FixedPageUI FixedPageUI;
    ::EbookUI EbookUI;
    ::ComicBookUI ComicBookUI;
    ::ChmUI ChmUI;
    std::vector<std::unique_ptr<ExternalViewer>> ExternalViewers;
    ::PrereleaseSettings PrereleaseSettings;
    bool ShowMenubar = false;
    bool ReloadModifiedDocuments = false;
    bool FullPathInTitle = false;
    std::vector<float> ZoomLevels;
    float ZoomIncrement = 0;
    ::PrinterDefaults PrinterDefaults;
    ::ForwardSearch ForwardSearch;
    ::AnnotationDefaults AnnotationDefaults;
    std::vector<std::string> DefaultPasswords;
    int CustomScreenDPI = 0;
    bool RememberStatePerDocument = false;
    OptText UiLanguage;
    bool ShowToolbar = false;
    bool ShowFavorites = false;
    OptText AssociatedExtensions;
    bool AssociateSilently = false;
    bool CheckForUpdates = false;
    OptText VersionToSkip;
    bool RememberOpenedFiles = false;
    OptText InverseSearchCmdLine;
    bool EnableTeXEnhancements = false;
    OptText DefaultDisplayMode;
    OptText DefaultZoom;
    int WindowState = 0;
    WindowRect WindowPos;
    bool ShowToc = false;
    int SidebarDx = 0;
    int TocDy = 0;
    bool ShowStartPage = false;
    bool UseTabs = false;
    std::vector<std::unique_ptr<DocState>> FileStates;
    std::vector<std::unique_ptr<SessionWindow>> SessionData;
    std::vector<std::string> ReopenOnce;
    FileTimeValue TimeOfLastUpdateCheck;
    int OpenCountWeek = 0;

    // Not in the file.
    int64_t SettingsFileTime = 0;  // last-write time of the file, ns since 1970
    int DefaultDisplayModeValue = 0;
    float DefaultZoomValue = 0;
};

extern const RecordSchema kAppSettingsSchema;
extern const RecordSchema kDocStateSchema;
extern const RecordSchema kFavoriteSchema;
extern const RecordSchema kSessionWindowSchema;
extern const RecordSchema kTabStateSchema;
extern const RecordSchema kExternalViewerSchema;
// DocState cut to its first seven fields (FilePath to UseDefaultState), and
// AppSettings with FileStates written that way: used when the user asked not
// to remember per-document state.
extern const RecordSchema kDocStateShortSchema;
extern const RecordSchema kAppSettingsShortStatesSchema;

// All fields at their defaults.
std::unique_ptr<AppSettings> NewAppSettings();
std::unique_ptr<DocState> NewDocState(std::string_view filePath);
std::unique_ptr<Favorite> NewFavorite(std::string_view name, int pageNo,
                                      std::optional<std::string> pageLabel);
std::unique_ptr<SessionWindow> NewSessionWindow();
std::unique_ptr<TabState> TabStateFromDocState(const DocState& ds);
// The view a session tab remembers, as a document state to show it in.
std::unique_ptr<DocState> DocStateFromTabState(const TabState& ts);

namespace settings {

// "automatic", "single page", ... as stored in the file; case and all
// white space ignored, as everywhere a mode is named; "continuous single page" reads as 4;
// anything else gives 0.
int DisplayModeFromName(std::string_view name);
// "unknown display mode!?" outside 0-6.
const char* DisplayModeName(int mode);

// The zoom values are the display's own.
using ::kZoomFitPage;
using ::kZoomFitWidth;
using ::kZoomFitContent;
using ::kZoomInvalid;
using ::kZoomMin;
using ::kZoomMax;

// "fit page", "fit width", "fit content" or a percentage in 8.32..6400.01;
// anything else gives `fallback`.
float ParseZoomText(std::string_view text, float fallback);
std::string ZoomToText(float zoom);

// The 56 user-interface language codes, in the order of the translations.
bool IsKnownUiLanguage(std::string_view code);

}  // namespace settings
