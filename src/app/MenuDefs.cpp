/*
 * Defines the application's menus as constant tables and turns them into rows for the current
 * document, mode and policy. BuildMenu filters a table by mode and policy bits, translates its
 * texts and skips separators that would lead or repeat. CompleteFileMenu and CanvasContextMenu
 * then insert rows built from settings, such as recent files and external viewers, or drop rows
 * that do not fit, and CollapseSeparators tidies what removals left. ApplyStartPageCommand changes
 * the settings' file history in an order RecentFilesForMenu relies on, and AllMenuTexts gathers
 * every translatable text from the same tables.
 */
#include "app/MenuDefs.h"

#include <algorithm>

#include "app/Commands.h"
#include "app/Policy.h"
#include "app/Settings.h"
#include "app/Translations.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

namespace {

using namespace policy;

// Short names for the flag bits in the tables; BuildMenu reads the policy bits a row needs back as
// its flags shifted right by five, so a row marked kDisk | kSavePrefs shows only when the policy
// grants both.
constexpr uint32_t kDisk = MenuNeeds(kDiskAccess);
constexpr uint32_t kPrinter = MenuNeeds(kPrinterAccess);
constexpr uint32_t kFullscreen = MenuNeeds(kFullscreenAccess);
constexpr uint32_t kCopy = MenuNeeds(kCopySelection);
constexpr uint32_t kSavePrefs = MenuNeeds(kSavePreferences);
constexpr uint32_t kChm = kMenuNotForChm;
constexpr uint32_t kEbook = kMenuNotForEbook;
constexpr const char* kSep = kMenuSeparator;

// CompleteFileMenu finds rows here by id: recent files go before CmdExit, external viewers before
// CmdSendByEmail, and the Open-in rows are dropped per document. Separators carry flags too, so
// one between disk-only rows goes with them when disk access is denied.
constexpr MenuItemDef kFileMenu[] = {
    {"&Open...\tCtrl+O", CmdOpen, kDisk},
    {"&Close\tCtrl+W", CmdClose, kDisk},
    {"&Save As...\tCtrl+S", CmdSaveAs, kDisk},
    {"Re&name...\tF2", CmdRename, kDisk},
    {"&Print...\tCtrl+P", CmdPrint, kEbook | kPrinter},
    {kSep, 0, kDisk},
    {"Open in &Adobe Reader", CmdOpenWithAcrobat, kEbook | kDisk},
    {"Open in &Foxit Reader", CmdOpenWithFoxit, kEbook | kDisk},
    {"Open &in PDF-XChange", CmdOpenWithPdfXchange, kEbook | kDisk},
    {"Open in &Microsoft XPS-Viewer", CmdOpenWithXpsViewer, kEbook | kDisk},
    {"Open in &Microsoft HTML Help", CmdOpenWithHtmlHelp, kEbook | kDisk},
    {"Send by &E-mail...", CmdSendByEmail, kDisk},
    {kSep, 0, kDisk},
    {"P&roperties\tCtrl+D", CmdProperties, 0},
    {kSep, 0, 0},
    {"E&xit\tCtrl+Q", CmdExit, 0},
};

constexpr MenuItemDef kViewMenu[] = {
    {"&Single Page\tCtrl+6", CmdViewSinglePage, kChm},
    {"&Facing\tCtrl+7", CmdViewFacing, kChm},
    {"&Book View\tCtrl+8", CmdViewBook, kChm | kEbook},
    {"Show &Pages Continuously", CmdViewContinuous, kChm | kEbook},
    {"Man&ga Mode", CmdViewMangaMode, kMenuComicOnly},
    {kSep, 0, kChm},
    {"Rotate &Left\tCtrl+Shift+-", CmdRotateLeft, kChm | kEbook},
    {"Rotate &Right\tCtrl+Shift++", CmdRotateRight, kChm | kEbook},
    {kSep, 0, kChm | kEbook},
    {"Pr&esentation\tF5", CmdPresentation, kChm | kEbook | kFullscreen},
    {"F&ullscreen\tF11", CmdFullScreen, kFullscreen},
    {kSep, 0, kFullscreen},
    {"Book&marks\tF12", CmdViewBookmarks, 0},
    {"Show &Toolbar", CmdShowToolbar, kEbook},
    {kSep, 0, kEbook | kCopy},
    {"Select &All\tCtrl+A", CmdSelectAll, kEbook | kCopy},
    {"&Copy Selection\tCtrl+C", CmdCopySelection, kEbook | kCopy},
};

constexpr MenuItemDef kGoToMenu[] = {
    {"&Next Page\tRight Arrow", CmdGoToNextPage, 0},
    {"&Previous Page\tLeft Arrow", CmdGoToPrevPage, 0},
    {"&First Page\tHome", CmdGoToFirstPage, 0},
    {"&Last Page\tEnd", CmdGoToLastPage, 0},
    {"Pa&ge...\tCtrl+G", CmdGoToPage, 0},
    {kSep, 0, 0},
    {"&Back\tAlt+Left Arrow", CmdGoBack, 0},
    {"F&orward\tAlt+Right Arrow", CmdGoForward, 0},
    {kSep, 0, kEbook},
    {"Fin&d...\tCtrl+F", CmdFindFirst, kEbook},
};

// kMenuLiteral rows keep their table text untranslated, and AllMenuTexts leaves them out.
constexpr MenuItemDef kZoomMenu[] = {
    {"Fit &Page\tCtrl+0", CmdZoomFitPage, kChm},
    {"&Actual Size\tCtrl+1", CmdZoomActualSize, kChm},
    {"Fit &Width\tCtrl+2", CmdZoomFitWidth, kChm},
    {"Fit &Content\tCtrl+3", CmdZoomFitContent, kChm},
    {"Custom &Zoom...\tCtrl+Y", CmdZoomCustom, 0},
    {kSep, 0, 0},
    {"6400%", CmdZoom6400, kMenuLiteral | kChm},
    {"3200%", CmdZoom3200, kMenuLiteral | kChm},
    {"1600%", CmdZoom1600, kMenuLiteral | kChm},
    {"800%", CmdZoom800, kMenuLiteral | kChm},
    {"400%", CmdZoom400, kMenuLiteral},
    {"200%", CmdZoom200, kMenuLiteral},
    {"150%", CmdZoom150, kMenuLiteral},
    {"125%", CmdZoom125, kMenuLiteral},
    {"100%", CmdZoom100, kMenuLiteral},
    {"50%", CmdZoom50, kMenuLiteral},
    {"25%", CmdZoom25, kMenuLiteral},
    {"12.5%", CmdZoom12_5, kMenuLiteral | kChm},
    {"8.33%", CmdZoom8_33, kMenuLiteral | kChm},
};

constexpr MenuItemDef kFavoritesMenu[] = {
    {"Add to favorites", CmdFavoriteAdd, 0},
    {"Remove from favorites", CmdFavoriteDel, 0},
    {"Show Favorites", CmdFavoriteToggle, kDisk},
};

constexpr MenuItemDef kSettingsMenu[] = {
    {"Change Language", CmdChangeLanguage, 0},
    {"&Options...", CmdOptions, kSavePrefs},
    {"&Advanced Options...", CmdAdvancedOptions, kDisk | kSavePrefs},
};

constexpr MenuItemDef kHelpMenu[] = {
    {"Visit &Website", CmdVisitWebsite, kDisk},
    {kSep, 0, kDisk},
    {"&About", CmdAbout, 0},
};

// kMenuPluginOnly rows show only in plugin mode; the Copy rows for link, comment and image are
// further removed by CanvasContextMenu when nothing of that kind is under the pointer.
constexpr MenuItemDef kCanvasMenu[] = {
    {"&Copy Selection", CmdCopySelection, kCopy},
    {"Copy &Link Address", CmdCopyLinkTarget, kCopy},
    {"Copy Co&mment", CmdCopyComment, kCopy},
    {"Copy &Image", CmdCopyImage, kCopy},
    {kSep, 0, kCopy},
    {"Select &All", CmdSelectAll, kCopy},
    {kSep, 0, kMenuPluginOnly},
    {"&Save As...", CmdSaveAs, kMenuPluginOnly | kDisk},
    {"&Print...", CmdPrint, kMenuPluginOnly | kPrinter},
    {"Show &Bookmarks", CmdViewBookmarks, kMenuPluginOnly},
    {"P&roperties", CmdProperties, kMenuPluginOnly},
};

constexpr MenuItemDef kStartPageMenu[] = {
    {"&Open Document", CmdStartPageOpen, kDisk},
    {"&Pin Document", CmdStartPagePin, kDisk | kSavePrefs},
    {kSep, 0, kDisk | kSavePrefs},
    {"&Remove Document", CmdStartPageRemove, kDisk | kSavePrefs},
};

struct MenuBarEntry {
    MenuKind kind;
    const char* title;
    std::span<const MenuItemDef> table;
};

// EntryOf indexes this array by the MenuKind value, so the rows must stay in the enum's order with
// one row per kind.
const MenuBarEntry kMenuBar[] = {
    {MenuKind::File, "&File", kFileMenu},
    {MenuKind::View, "&View", kViewMenu},
    {MenuKind::GoTo, "&Go To", kGoToMenu},
    {MenuKind::Zoom, "&Zoom", kZoomMenu},
    {MenuKind::Favorites, "F&avorites", kFavoritesMenu},
    {MenuKind::Settings, "&Settings", kSettingsMenu},
    {MenuKind::Help, "&Help", kHelpMenu},
};

const MenuBarEntry& EntryOf(MenuKind kind) {
    return kMenuBar[(int)kind];
}

// Returns rows.size() when the id is absent, so inserting at that index appends at the end.
size_t IndexOfId(const std::vector<MenuRow>& rows, int id) {
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].id == id) {
            return i;
        }
    }
    return rows.size();
}

// Removes every row with this id, and nothing when there is none.
void RemoveId(std::vector<MenuRow>& rows, int id) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [id](const MenuRow& r) { return r.id == id; }),
               rows.end());
}

// Rows taken out after building may leave a separator first or two in a
// row; those go, as building would have left them out.
void CollapseSeparators(std::vector<MenuRow>& rows) {
    // Only leading and repeated separators are dropped; a trailing one is kept.
    std::vector<MenuRow> kept;
    for (MenuRow& row : rows) {
        if (row.IsSeparator() && (kept.empty() || kept.back().IsSeparator())) {
            continue;
        }
        kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

std::string FileNameOf(std::string_view path) {
    return std::string(file::BaseName(path));
}

// The length of the UTF-8 sequence starting with `lead`.
size_t Utf8Length(unsigned char lead) {
    // Continuation bytes (0x80 to 0xBF) count as 1, so a stray one is still stepped over one byte
    // at a time.
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

bool GlobMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    // Where the last "*" was, to try it with one more character.
    size_t starP = std::string_view::npos, starN = 0;
    // Example: "*.pdf" against "a.PDF": '.' fails on 'a', so the star takes one more character,
    // and ".pdf" then matches ".PDF" without regard to ASCII case.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            p++;
            // '?' takes a whole UTF-8 character, clipped to the bytes left so a cut-off sequence
            // cannot step past the end.
            n += std::min(Utf8Length((unsigned char)name[n]), name.size() - n);
        } else if (p < pattern.size() &&
                   str::ToLowerAscii((unsigned char)pattern[p]) == str::ToLowerAscii((unsigned char)name[n])) {
            p++;
            n++;
        } else if (starP != std::string_view::npos) {
            // Lets the last star take one more byte and retries the pattern right after it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*') {
        p++;
    }
    return p == pattern.size();
}

bool ViewerApplies(const ExternalViewer& v, bool hasDocument, std::string_view fileName) {
    // No filter or "*" applies even without a document; any other filter needs a document whose
    // name matches it.
    if (!v.Filter || *v.Filter == "*") {
        return true;
    }
    return hasDocument && ViewerFilterMatches(*v.Filter, fileName);
}

std::string ViewerName(const ExternalViewer& v) {
    if (v.Name && !v.Name->empty()) {
        return *v.Name;
    }
    // Without a name, the program's file name is used with its last extension cut, so "viewer.exe"
    // gives "viewer"; a name whose only dot comes first is kept whole.
    std::string program = FirstWordOfCommandLine(v.CommandLine.value_or(""));
    if (program.empty()) {
        return "";
    }
    std::string name = FileNameOf(program);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool EndsWithAnyI(std::string_view path, std::initializer_list<const char*> exts) {
    for (const char* ext : exts) {
        if (str::EndsWithI(path, ext)) {
            return true;
        }
    }
    return false;
}

// The "Open in" rows that can work for this document.
bool OpenInRowApplies(int id, const FileMenuInput& in) {
    // An empty programInstalled callback counts as not installed.
    bool installed = in.programInstalled && in.programInstalled(id);
    switch (id) {
        case CmdOpenWithAcrobat:
        case CmdOpenWithFoxit:
        case CmdOpenWithPdfXchange: return installed && in.isFixedPage && in.engineKind == EngineKind::PDF;
        case CmdOpenWithXpsViewer:
            // Without a loaded document, the path's extension decides for XPS.
            return installed && (in.engineKind == EngineKind::XPS ||
                                 (!in.hasDocument && EndsWithAnyI(in.documentPath, {".xps", ".oxps"})));
        case CmdOpenWithHtmlHelp:
            return installed && (in.engineKind == EngineKind::CHM || in.isChm ||
                                 EndsWithAnyI(in.documentPath, {".chm"}));
        // Ids other than the Open-in ones always pass.
        default: return true;
    }
}

}  // namespace

// The bits BuildMenu hides rows against: CHM, reflow, and every engine other than comic books.
uint32_t MenuModeBits(bool isChm, bool isReflow, EngineKind kind) {
    uint32_t bits = 0;
    if (isChm) bits |= kModeChm;
    if (isReflow) bits |= kModeEbook;
    if (kind != EngineKind::ComicBook) bits |= kModeNotComic;
    return bits;
}

std::vector<MenuRow> BuildMenu(std::span<const MenuItemDef> table, uint32_t modeBits, bool pluginMode,
                               uint32_t policy) {
    // A row is dropped when its flags share any of these hidden bits, which include
    // kMenuPluginOnly outside plugin mode, or when the policy lacks any bit it needs.
    uint32_t hidden = modeBits | (pluginMode ? 0 : kMenuPluginOnly);
    std::vector<MenuRow> rows;
    for (const MenuItemDef& def : table) {
        uint32_t needs = def.flags >> 5;
        if ((def.flags & hidden) != 0 || (policy & needs) != needs) {
            continue;
        }
        // A separator is added only after a non-separator row, so none leads or repeats; a
        // trailing one can remain.
        bool separator = def.id == 0 && std::string_view(def.text) == kMenuSeparator;
        if (separator) {
            if (!rows.empty() && !rows.back().IsSeparator()) {
                rows.push_back(MenuRow{});
            }
            continue;
        }
        MenuRow row;
        row.id = def.id;
        // Translated text passes through KeepMnemonicClustersWhole with the source text alongside;
        // literal rows keep the table text as it is.
        row.text = (def.flags & kMenuLiteral) ? def.text : KeepMnemonicClustersWhole(Translate(def.text), def.text);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::span<const MenuItemDef> MenuTable(MenuKind kind) {
    return EntryOf(kind).table;
}

const char* MenuTitle(MenuKind kind) {
    return EntryOf(kind).title;
}

int FirstIdOfMenu(MenuKind kind) {
    // front() needs a non-empty table, which each table in kMenuBar is.
    return EntryOf(kind).table.front().id;
}

std::vector<MenuKind> MenuBarMenus(bool isReflow, uint32_t policy) {
    std::vector<MenuKind> kinds;
    for (const MenuBarEntry& e : kMenuBar) {
        // Reflow documents get neither Zoom nor Favorites; Favorites also needs kSavePreferences.
        if (e.kind == MenuKind::Zoom && isReflow) continue;
        if (e.kind == MenuKind::Favorites && (isReflow || (policy & kSavePreferences) == 0)) continue;
        kinds.push_back(e.kind);
    }
    return kinds;
}

std::vector<std::string> RecentFilesForMenu(const AppSettings& s) {
    std::vector<std::string> paths;
    for (const auto& ds : s.FileStates) {
        // At most 10 paths, and entries without a path are skipped uncounted. The loop stops at
        // the first missing entry instead of skipping it, which works with ApplyStartPageCommand
        // putting entries kept only for their favorites at the end of the list.
        if (paths.size() >= 10 || ds->IsMissing) {
            break;
        }
        if (ds->FilePath) {
            paths.push_back(*ds->FilePath);
        }
    }
    return paths;
}

std::string RecentFileRowText(int index, std::string_view path) {
    std::string name = FileNameOf(path);
    std::string escaped;
    // '&' is doubled so the menu shows it instead of taking it as a mnemonic marker.
    for (char c : name) {
        escaped += c;
        if (c == '&') escaped += '&';
    }
    // Index 0 becomes "&1) " and index 9 wraps to "&0) "; "a&b.pdf" at index 0 gives "&1)
    // a&&b.pdf".
    return "&" + std::to_string((index + 1) % 10) + ") " + escaped;
}

bool ViewerFilterMatches(std::string_view filter, std::string_view fileName) {
    size_t start = 0;
    // "*.pdf;*.xps" is tried as "*.pdf" then "*.xps"; the `<=` also tries the empty piece after a
    // trailing ';', which matches only an empty name.
    while (start <= filter.size()) {
        size_t end = filter.find(';', start);
        if (end == std::string_view::npos) end = filter.size();
        if (GlobMatches(filter.substr(start, end - start), fileName)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string FirstWordOfCommandLine(std::string_view cmdLine) {
    size_t i = 0;
    while (i < cmdLine.size() && (cmdLine[i] == ' ' || cmdLine[i] == '\t')) i++;
    // A quoted first word ends at the next quote, or at the end when none closes it: "\"my
    // viewer\" %1" gives "my viewer".
    if (i < cmdLine.size() && cmdLine[i] == '"') {
        size_t close = cmdLine.find('"', i + 1);
        return std::string(cmdLine.substr(i + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                  : close - i - 1));
    }
    size_t end = i;
    while (end < cmdLine.size() && cmdLine[end] != ' ' && cmdLine[end] != '\t') end++;
    return std::string(cmdLine.substr(i, end - i));
}

std::vector<MenuRow> ExternalViewerRows(const AppSettings& s, bool hasDocument, std::string_view documentPath,
                                        std::vector<int>* viewerIndex) {
    std::vector<MenuRow> rows;
    std::string fileName = FileNameOf(documentPath);
    // At most 10 rows; ids count rows, not settings entries, so viewerIndex maps each row back to
    // its position in ExternalViewers.
    for (size_t i = 0; i < s.ExternalViewers.size() && rows.size() < 10; i++) {
        const ExternalViewer& v = *s.ExternalViewers[i];
        if (!v.CommandLine || !ViewerApplies(v, hasDocument, fileName)) {
            continue;
        }
        std::string name = ViewerName(v);
        // A viewer with neither a name nor a program word gets no row.
        if (name.empty() && FirstWordOfCommandLine(*v.CommandLine).empty()) {
            continue;
        }
        MenuRow row;
        row.id = CmdOpenWithExternalFirst + (int)rows.size();
        // The viewer's name fills the translated "Open in %s".
        row.text = FillPlaceholders(Translate("Open in %s"), {name});
        rows.push_back(std::move(row));
        if (viewerIndex) viewerIndex->push_back((int)i);
    }
    return rows;
}

void CompleteFileMenu(std::vector<MenuRow>& rows, const FileMenuInput& in) {
    bool disk = (in.policy & kDiskAccess) != 0;
    if (disk && in.settings) {
        std::vector<std::string> recent = RecentFilesForMenu(*in.settings);
        // Recent files go just before Exit in order, followed by one separator when there is any;
        // with no Exit row they land at the end.
        size_t at = IndexOfId(rows, CmdExit);
        for (size_t i = 0; i < recent.size(); i++) {
            MenuRow row{RecentFileRowText((int)i, recent[i]), CmdFileHistoryFirst + (int)i};
            rows.insert(rows.begin() + (ptrdiff_t)(at + i), row);
        }
        if (!recent.empty()) {
            rows.insert(rows.begin() + (ptrdiff_t)(at + recent.size()), MenuRow{});
        }
    }
    // Without a document viewers are still listed; with one, only when its path is a file.
    bool docIsFile = in.hasDocument ? in.pathIsFile : true;
    if (disk && in.settings && !in.settings->ExternalViewers.empty() && docIsFile) {
        std::vector<MenuRow> viewers = ExternalViewerRows(*in.settings, in.hasDocument, in.documentPath);
        // Viewer rows go right before Send by E-mail, so this runs before that row may be removed
        // below; were it gone already, IndexOfId would put them at the end.
        size_t at = IndexOfId(rows, CmdSendByEmail);
        rows.insert(rows.begin() + (ptrdiff_t)at, viewers.begin(), viewers.end());
    }
    if (!(disk && in.pathIsFile && in.mailAvailable)) {
        RemoveId(rows, CmdSendByEmail);
    }
    // Every id from CmdOpenWithAcrobat through CmdOpenWithHtmlHelp is checked, and without disk
    // access each is removed.
    for (int id = CmdOpenWithAcrobat; id <= CmdOpenWithHtmlHelp; id++) {
        if (!disk || !OpenInRowApplies(id, in)) {
            RemoveId(rows, id);
        }
    }
    // Removed rows can leave a leading or doubled separator behind.
    CollapseSeparators(rows);
}

std::vector<MenuRow> CanvasContextMenu(const CanvasMenuInput& in) {
    std::vector<MenuRow> rows = BuildMenu(kCanvasMenu, in.modeBits, in.pluginMode, in.policy);
    if (!in.overLinkWithValue) RemoveId(rows, CmdCopyLinkTarget);
    if (!in.overCommentWithText) RemoveId(rows, CmdCopyComment);
    if (!in.overImage) RemoveId(rows, CmdCopyImage);
    CollapseSeparators(rows);
    return rows;
}

std::vector<MenuRow> StartPageContextMenu(const AppSettings& s, uint32_t policy) {
    // The start page menu needs both disk access and saving of preferences, plus remembered files
    // and a shown start page; otherwise it is empty.
    uint32_t needs = kDiskAccess | kSavePreferences;
    if ((policy & needs) != needs || !s.RememberOpenedFiles || !s.ShowStartPage) {
        return {};
    }
    // No mode bits and no plugin mode, so only the policy filters these rows.
    return BuildMenu(kStartPageMenu, 0, false, policy);
}

bool ApplyStartPageCommand(AppSettings& s, int id, std::string_view path) {
    // Matches the first history entry with exactly this path; an unknown path changes nothing and
    // gives false.
    auto it = std::find_if(s.FileStates.begin(), s.FileStates.end(),
                           [&](const auto& ds) { return ds->FilePath && *ds->FilePath == path; });
    if (it == s.FileStates.end()) {
        return false;
    }
    if (id == CmdStartPagePin) {
        (*it)->IsPinned = !(*it)->IsPinned;
        return true;
    }
    if (id != CmdStartPageRemove) {
        return false;
    }
    // The entry leaves the list; one that still has favorites goes back at the end marked missing,
    // where RecentFilesForMenu stops before it.
    std::unique_ptr<DocState> entry = std::move(*it);
    s.FileStates.erase(it);
    // Favorites outlive the history entry: it stays, out of sight.
    if (!entry->Favorites.empty()) {
        entry->IsMissing = true;
        s.FileStates.push_back(std::move(entry));
    }
    return true;
}

std::vector<const char*> AllMenuTexts() {
    std::vector<const char*> texts;
    auto add = [&](std::span<const MenuItemDef> table) {
        for (const MenuItemDef& def : table) {
            // Separators (id 0) and literal rows are not collected for translation.
            if (def.id != 0 && !(def.flags & kMenuLiteral)) texts.push_back(def.text);
        }
    };
    for (const MenuBarEntry& e : kMenuBar) {
        texts.push_back(e.title);
        add(e.table);
    }
    add(kCanvasMenu);
    add(kStartPageMenu);
    // ExternalViewerRows translates this pattern, which is in no table, so it is added by hand.
    texts.push_back("Open in %s");
    return texts;
}
