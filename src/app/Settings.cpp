/*
 * Defines the tables that map each settings record's members to file keys, field kinds and
 * defaults, plus helpers built on them. A table must be defined before any table that nests it, so
 * definitions run from small records such as margins and points, through the UI records,
 * favorites, document and tab state and session windows, to AppSettings last. The New* functions
 * read a record with no source to get every field at its table default, then set the few values
 * they are given. The settings namespace converts display modes, zoom texts and language codes
 * between their file form and values.
 */
#include "app/Settings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "utils/RenderedBitmap.h"
#include "utils/StrUtil.h"

// Defined here, where RenderedBitmap.h makes the type complete, because destroying the unique_ptr
// Thumbnail member needs it; the header only declares the class.
DocState::DocState() = default;
DocState::~DocState() = default;

// The tables below are the file format: the order of each table is the order
// of the lines in the file, and the names are its keys.
#define FIELD(Kind, Rec, Member, ...) schema::Kind<&Rec::Member>(#Member, __VA_ARGS__)

namespace {

// FIELD stringizes the member name as its key, so renaming a member changes the key read and
// written. The trailing argument is the default: Top 2, Right 4, Bottom 2, Left 4 for fixed pages,
// against all zeros for comic books below.
constexpr FieldSpec kWindowMarginFixedFields[] = {
    FIELD(Int, Margins, Top, 2),
    FIELD(Int, Margins, Right, 4),
    FIELD(Int, Margins, Bottom, 2),
    FIELD(Int, Margins, Left, 4),
};
constexpr RecordSchema kWindowMarginFixed = schema::Record<Margins>(kWindowMarginFixedFields);

constexpr FieldSpec kWindowMarginComicFields[] = {
    FIELD(Int, Margins, Top, 0),
    FIELD(Int, Margins, Right, 0),
    FIELD(Int, Margins, Bottom, 0),
    FIELD(Int, Margins, Left, 0),
};
constexpr RecordSchema kWindowMarginComic = schema::Record<Margins>(kWindowMarginComicFields);

// Shared by the fixed-page and comic book records, so one change sets the default spacing of both.
constexpr FieldSpec kPageSpacingFields[] = {
    FIELD(Int, Spacing, Dx, 4),
    FIELD(Int, Spacing, Dy, 4),
};
constexpr RecordSchema kPageSpacing = schema::Record<Spacing>(kPageSpacingFields);

constexpr FieldSpec kScrollPosFields[] = {
    FIELD(Int, ScrollPoint, X, 0),
    FIELD(Int, ScrollPoint, Y, 0),
};
constexpr RecordSchema kScrollPos = schema::Record<ScrollPoint>(kScrollPosFields);

constexpr FieldSpec kWindowPosFields[] = {
    FIELD(Int, WindowRect, X, 0),
    FIELD(Int, WindowRect, Y, 0),
    FIELD(Int, WindowRect, Dx, 0),
    FIELD(Int, WindowRect, Dy, 0),
};
constexpr RecordSchema kWindowPos = schema::Record<WindowRect>(kWindowPosFields);

// The high word is listed before the low one, the reverse of the struct's declaration; the table,
// not the struct, sets the order in the file.
constexpr FieldSpec kFileTimeFields[] = {
    FIELD(Int, FileTimeValue, DwHighDateTime, 0),
    FIELD(Int, FileTimeValue, DwLowDateTime, 0),
};
constexpr RecordSchema kFileTime = schema::Record<FileTimeValue>(kFileTimeFields);

// Colors take text defaults; GradientColors has no default (nullptr).
constexpr FieldSpec kFixedPageUIFields[] = {
    FIELD(Color, FixedPageUI, TextColor, "#000000"),
    FIELD(Color, FixedPageUI, BackgroundColor, "#ffffff"),
    FIELD(Color, FixedPageUI, SelectionColor, "#f5fc0c"),
    FIELD(Inline, FixedPageUI, WindowMargin, kWindowMarginFixed),
    FIELD(Inline, FixedPageUI, PageSpacing, kPageSpacing),
    FIELD(ColorList, FixedPageUI, GradientColors, nullptr),
};
constexpr RecordSchema kFixedPageUISchema = schema::Record<FixedPageUI>(kFixedPageUIFields);

// Float defaults are given as text, here "12.5".
constexpr FieldSpec kEbookUIFields[] = {
    FIELD(WideText, EbookUI, FontName, "Georgia"),
    FIELD(Float, EbookUI, FontSize, "12.5"),
    FIELD(Color, EbookUI, TextColor, "#5f4b32"),
    FIELD(Color, EbookUI, BackgroundColor, "#fbf0d9"),
    FIELD(Bool, EbookUI, UseFixedPageUI, false),
};
constexpr RecordSchema kEbookUISchema = schema::Record<EbookUI>(kEbookUIFields);

constexpr FieldSpec kComicBookUIFields[] = {
    FIELD(Inline, ComicBookUI, WindowMargin, kWindowMarginComic),
    FIELD(Inline, ComicBookUI, PageSpacing, kPageSpacing),
    FIELD(Bool, ComicBookUI, CbxMangaMode, false),
};
constexpr RecordSchema kComicBookUISchema = schema::Record<ComicBookUI>(kComicBookUIFields);

constexpr FieldSpec kChmUIFields[] = {
    FIELD(Bool, ChmUI, UseFixedPageUI, false),
};
constexpr RecordSchema kChmUISchema = schema::Record<ChmUI>(kChmUIFields);

constexpr FieldSpec kExternalViewerFields[] = {
    FIELD(WideText, ExternalViewer, CommandLine, nullptr),
    FIELD(WideText, ExternalViewer, Name, nullptr),
    FIELD(WideText, ExternalViewer, Filter, nullptr),
};

constexpr FieldSpec kPrereleaseFields[] = {
    FIELD(Int, PrereleaseSettings, TabWidth, 300),
};
// TabWidth defaults to 300; AppSettings holds this record with the Unsaved kind.
constexpr RecordSchema kPrereleaseSchema = schema::Record<PrereleaseSettings>(kPrereleaseFields);

constexpr FieldSpec kPrinterDefaultsFields[] = {
    FIELD(Utf8Text, PrinterDefaults, PrintScale, "shrink"),
};
constexpr RecordSchema kPrinterDefaultsSchema =
    schema::Record<PrinterDefaults>(kPrinterDefaultsFields);

constexpr FieldSpec kForwardSearchFields[] = {
    FIELD(Int, ForwardSearch, HighlightOffset, 0),
    FIELD(Int, ForwardSearch, HighlightWidth, 15),
    FIELD(Color, ForwardSearch, HighlightColor, "#6581ff"),
    FIELD(Bool, ForwardSearch, HighlightPermanent, false),
};
constexpr RecordSchema kForwardSearchSchema = schema::Record<ForwardSearch>(kForwardSearchFields);

// SaveIntoDocument defaults to true.
constexpr FieldSpec kAnnotationDefaultsFields[] = {
    FIELD(Color, AnnotationDefaults, HighlightColor, "#ffff60"),
    FIELD(Bool, AnnotationDefaults, SaveIntoDocument, true),
};
constexpr RecordSchema kAnnotationDefaultsSchema =
    schema::Record<AnnotationDefaults>(kAnnotationDefaultsFields);

constexpr FieldSpec kFavoriteFields[] = {
    FIELD(WideText, Favorite, Name, nullptr),
    FIELD(Int, Favorite, PageNo, 0),
    FIELD(WideText, Favorite, PageLabel, nullptr),
};

}  // namespace

// Outside the anonymous namespace because the header declares them extern, and placed before
// kDocStateFields, which refers to kFavoriteSchema.
const RecordSchema kExternalViewerSchema = schema::Record<ExternalViewer>(kExternalViewerFields);
const RecordSchema kFavoriteSchema = schema::Record<Favorite>(kFavoriteFields);

namespace {

// The first seven are also the whole record when per-document state is not
// remembered (kDocStateShortSchema).
constexpr FieldSpec kDocStateFields[] = {
    FIELD(WideText, DocState, FilePath, nullptr),
    FIELD(NestedList, DocState, Favorites, kFavoriteSchema),
    FIELD(Bool, DocState, IsPinned, false),
    FIELD(Bool, DocState, IsMissing, false),
    FIELD(Int, DocState, OpenCount, 0),
    FIELD(Utf8Text, DocState, DecryptionKey, nullptr),
    FIELD(Bool, DocState, UseDefaultState, false),
    FIELD(WideText, DocState, DisplayMode, "automatic"),
    FIELD(Inline, DocState, ScrollPos, kScrollPos),
    FIELD(Int, DocState, PageNo, 1),
    FIELD(Utf8Text, DocState, Zoom, "fit page"),
    FIELD(Int, DocState, Rotation, 0),
    FIELD(Int, DocState, WindowState, 0),
    FIELD(Inline, DocState, WindowPos, kWindowPos),
    FIELD(Bool, DocState, ShowToc, true),
    FIELD(Int, DocState, SidebarDx, 0),
    FIELD(Bool, DocState, DisplayR2L, false),
    FIELD(Int, DocState, ReparseIdx, 0),
    FIELD(IntList, DocState, TocState, nullptr),
};

// The eight fields a session tab keeps, with the same names as in DocState so the conversions
// below copy member to member.
constexpr FieldSpec kTabStateFields[] = {
    FIELD(WideText, TabState, FilePath, nullptr),
    FIELD(WideText, TabState, DisplayMode, "automatic"),
    FIELD(Int, TabState, PageNo, 1),
    FIELD(Utf8Text, TabState, Zoom, "fit page"),
    FIELD(Int, TabState, Rotation, 0),
    FIELD(Inline, TabState, ScrollPos, kScrollPos),
    FIELD(Bool, TabState, ShowToc, true),
    FIELD(IntList, TabState, TocState, nullptr),
};

}  // namespace

const RecordSchema kDocStateSchema = schema::Record<DocState>(kDocStateFields);
// The span takes the first seven entries, FilePath through UseDefaultState; inserting or moving a
// field above UseDefaultState changes what the short form keeps.
const RecordSchema kDocStateShortSchema =
    schema::Record<DocState>(std::span<const FieldSpec>(kDocStateFields, 7));
const RecordSchema kTabStateSchema = schema::Record<TabState>(kTabStateFields);

namespace {

// Refers to kTabStateSchema, which is therefore defined above; TabIndex defaults to 1.
constexpr FieldSpec kSessionWindowFields[] = {
    FIELD(NestedList, SessionWindow, TabStates, kTabStateSchema),
    FIELD(Int, SessionWindow, TabIndex, 1),
    FIELD(Int, SessionWindow, WindowState, 0),
    FIELD(Inline, SessionWindow, WindowPos, kWindowPos),
    FIELD(Int, SessionWindow, SidebarDx, 0),
};

}  // namespace

const RecordSchema kSessionWindowSchema = schema::Record<SessionWindow>(kSessionWindowFields);

namespace {

constexpr const char* kDocumentationComment =
    "For documentation, see https://folvanepdf.org/settings/";
constexpr const char* kUnrecognizedComment =
    "Settings after this line have not been recognized by the current version";

// `fileStates` is the DocState schema to write FileStates with.
#define APP_SETTINGS_FIELDS(fileStates)                                                        \
    schema::Comment(kDocumentationComment), schema::Comment(),                                 \
        FIELD(Color, AppSettings, MainWindowBackground, "#80fff200"),                          \
        FIELD(Bool, AppSettings, EscToExit, false), FIELD(Bool, AppSettings, ReuseInstance, false), \
        FIELD(Bool, AppSettings, UseSysColors, false),                                         \
        FIELD(Bool, AppSettings, RestoreSession, true), schema::Comment(),                     \
        FIELD(Nested, AppSettings, FixedPageUI, kFixedPageUISchema),                           \
        FIELD(Nested, AppSettings, EbookUI, kEbookUISchema),                                   \
        FIELD(Nested, AppSettings, ComicBookUI, kComicBookUISchema),                           \
        FIELD(Nested, AppSettings, ChmUI, kChmUISchema),                                       \
        FIELD(NestedList, AppSettings, ExternalViewers, kExternalViewerSchema),                \
        FIELD(Unsaved, AppSettings, PrereleaseSettings, kPrereleaseSchema),                    \
        FIELD(Bool, AppSettings, ShowMenubar, true),                                           \
        FIELD(Bool, AppSettings, ReloadModifiedDocuments, true),                               \
        FIELD(Bool, AppSettings, FullPathInTitle, false),                                      \
        FIELD(FloatList, AppSettings, ZoomLevels,                                               \
              "8.33 12.5 18 25 33.33 50 66.67 75 100 125 150 200 300 400 600 800 1000 1200 "   \
              "1600 2000 2400 3200 4800 6400"),                                                \
        FIELD(Float, AppSettings, ZoomIncrement, "0"), schema::Comment(),                      \
        FIELD(Nested, AppSettings, PrinterDefaults, kPrinterDefaultsSchema),                   \
        FIELD(Nested, AppSettings, ForwardSearch, kForwardSearchSchema),                       \
        FIELD(Unsaved, AppSettings, AnnotationDefaults, kAnnotationDefaultsSchema),            \
        FIELD(TextList, AppSettings, DefaultPasswords, nullptr),                               \
        FIELD(Int, AppSettings, CustomScreenDPI, 0), schema::Comment(),                        \
        FIELD(Bool, AppSettings, RememberStatePerDocument, true),                              \
        FIELD(Utf8Text, AppSettings, UiLanguage, nullptr),                                     \
        FIELD(Bool, AppSettings, ShowToolbar, true),                                           \
        FIELD(Bool, AppSettings, ShowFavorites, false),                                        \
        FIELD(WideText, AppSettings, AssociatedExtensions, nullptr),                           \
        FIELD(Bool, AppSettings, AssociateSilently, false),                                    \
        FIELD(Bool, AppSettings, CheckForUpdates, true),                                       \
        FIELD(WideText, AppSettings, VersionToSkip, nullptr),                                  \
        FIELD(Bool, AppSettings, RememberOpenedFiles, true),                                   \
        FIELD(WideText, AppSettings, InverseSearchCmdLine, nullptr),                           \
        FIELD(Bool, AppSettings, EnableTeXEnhancements, false),                                \
        FIELD(WideText, AppSettings, DefaultDisplayMode, "automatic"),                         \
        FIELD(Utf8Text, AppSettings, DefaultZoom, "fit page"),                                 \
        FIELD(Int, AppSettings, WindowState, 1),                                               \
        FIELD(Inline, AppSettings, WindowPos, kWindowPos),                                     \
        FIELD(Bool, AppSettings, ShowToc, true), FIELD(Int, AppSettings, SidebarDx, 0),        \
        FIELD(Int, AppSettings, TocDy, 0), FIELD(Bool, AppSettings, ShowStartPage, true),      \
        FIELD(Bool, AppSettings, UseTabs, true), schema::Comment(),                            \
        FIELD(NestedList, AppSettings, FileStates, fileStates),                                \
        FIELD(NestedList, AppSettings, SessionData, kSessionWindowSchema),                     \
        FIELD(TextList, AppSettings, ReopenOnce, nullptr),                                     \
        FIELD(Inline, AppSettings, TimeOfLastUpdateCheck, kFileTime),                          \
        FIELD(Int, AppSettings, OpenCountWeek, 0), schema::Comment(),                          \
        schema::Comment(kUnrecognizedComment)

// The macro is expanded twice so both tables agree entry for entry except for the schema
// FileStates use; a field added to the macro reaches both. Its ZoomLevels default lists 24
// percentages from 8.33 to 6400.
const FieldSpec kAppSettingsFields[] = {APP_SETTINGS_FIELDS(kDocStateSchema)};
const FieldSpec kAppSettingsShortStatesFields[] = {APP_SETTINGS_FIELDS(kDocStateShortSchema)};

}  // namespace

const RecordSchema kAppSettingsSchema = schema::Record<AppSettings>(kAppSettingsFields);
const RecordSchema kAppSettingsShortStatesSchema =
    schema::Record<AppSettings>(kAppSettingsShortStatesFields);

// Reading with no source leaves every field at its table default.
std::unique_ptr<AppSettings> NewAppSettings() {
    return ReadRecord<AppSettings>(kAppSettingsSchema, nullptr);
}

std::unique_ptr<DocState> NewDocState(std::string_view filePath) {
    auto ds = ReadRecord<DocState>(kDocStateSchema, nullptr);
    // Only FilePath differs from the defaults; PageNo stays 1 and Zoom "fit page".
    ds->FilePath = std::string(filePath);
    return ds;
}

std::unique_ptr<Favorite> NewFavorite(std::string_view name, int pageNo,
                                      std::optional<std::string> pageLabel) {
    auto fav = ReadRecord<Favorite>(kFavoriteSchema, nullptr);
    fav->Name = std::string(name);
    fav->PageNo = pageNo;
    // A missing label stays missing rather than becoming an empty string.
    fav->PageLabel = std::move(pageLabel);
    return fav;
}

std::unique_ptr<SessionWindow> NewSessionWindow() {
    return ReadRecord<SessionWindow>(kSessionWindowSchema, nullptr);
}

// Copies the eight members both records share; window, sidebar, favorites and counts stay in the
// DocState.
std::unique_ptr<TabState> TabStateFromDocState(const DocState& ds) {
    auto ts = ReadRecord<TabState>(kTabStateSchema, nullptr);
    ts->FilePath = ds.FilePath;
    ts->DisplayMode = ds.DisplayMode;
    ts->PageNo = ds.PageNo;
    ts->Zoom = ds.Zoom;
    ts->Rotation = ds.Rotation;
    ts->ScrollPos = ds.ScrollPos;
    ts->ShowToc = ds.ShowToc;
    ts->TocState = ds.TocState;
    return ts;
}

std::unique_ptr<DocState> DocStateFromTabState(const TabState& ts) {
    // A tab without a path yields an empty FilePath; fields TabState lacks keep the DocState
    // defaults, such as OpenCount 0 and the default window position.
    auto ds = NewDocState(ts.FilePath.value_or(""));
    ds->DisplayMode = ts.DisplayMode;
    ds->PageNo = ts.PageNo;
    ds->Zoom = ts.Zoom;
    ds->Rotation = ts.Rotation;
    ds->ScrollPos = ts.ScrollPos;
    ds->ShowToc = ts.ShowToc;
    ds->TocState = ts.TocState;
    ds->UseDefaultState = false;
    return ds;
}

namespace settings {

namespace {

// Indexed by mode, 0 "automatic" through 6 "continuous book view"; the bound of 7 in
// DisplayModeName depends on this count.
constexpr const char* kDisplayModeNames[] = {
    "automatic",  "single page",       "facing",
    "book view",  "continuous",        "continuous facing",
    "continuous book view",
};

// Strips spaces and the characters 0x09 to 0x0d (tab through carriage return) from both ends; an
// all-blank string becomes empty.
std::string_view Trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Exactly 56 codes fill the array; adding one means raising the size too.
constexpr std::array<const char*, 56> kUiLanguages = {
    "en", "sq", "ar", "am", "az", "eu", "bs", "bg", "ca", "ca-xv", "cn", "tw", "hr", "cz",
    "dk", "nl", "et", "fi", "fr", "gl", "ka", "de", "el", "he", "hi", "hu", "id", "ga",
    "it", "ja", "kr", "ku", "lv", "lt", "mk", "my", "ne", "no", "fa", "pl", "br", "pt",
    "ro", "ru", "sr-rs", "sp-rs", "sk", "sl", "es", "sv", "ta", "tr", "uk", "uz", "vn", "cy",
};

}  // namespace

// Forwards to the display module's parser and returns its enum value as an int.
int DisplayModeFromName(std::string_view name) {
    return (int)::DisplayModeFromName(name);
}

const char* DisplayModeName(int mode) {
    // 3 gives "book view"; -1 or 7 give the fixed text.
    return mode >= 0 && mode < 7 ? kDisplayModeNames[mode] : "unknown display mode!?";
}

float ParseZoomText(std::string_view text, float fallback) {
    // Named zooms are tried first, on the untrimmed text; only then is the text trimmed and read
    // as a number.
    if (float virtualZoom = ::VirtualZoomFromName(text); virtualZoom != ::kZoomInvalid) {
        return virtualZoom;
    }
    std::string_view t = Trim(text);
    float z = ParseBracketFloat(t);
    // The bounds sit just outside the 8.33 to 6400 of the ZoomLevels default, so both ends pass; "
    // 150 " gives 150 and "5" gives fallback.
    return z >= 8.32f && z <= 6400.01f ? z : fallback;
}

std::string ZoomToText(float zoom) {
    // Exact comparisons, so only the constants themselves get names; every other value is written
    // as a number.
    if (zoom == kZoomFitPage) return "fit page";
    if (zoom == kZoomFitWidth) return "fit width";
    if (zoom == kZoomFitContent) return "fit content";
    return FormatBracketFloat(zoom);
}

bool IsKnownUiLanguage(std::string_view code) {
    // A linear search comparing as string_view, so matching is exact and case-sensitive: "EN" is
    // not known.
    return std::find(kUiLanguages.begin(), kUiLanguages.end(), code) != kUiLanguages.end();
}

}  // namespace settings
