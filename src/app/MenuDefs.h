// The menus as tables: the menu bar's menus, the canvas and start-page
// context menus, which rows a situation shows, and the File menu's rows that
// come from the settings (recent files, external viewers). The UI turns the
// resulting rows into widgets and asks app/Commands.h what is enabled.
//
// Threading: UI thread (texts are translated into the current language).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/DocEngine.h"

struct AppSettings;

// Row flags. Bits 5 and up hold the permissions (policy bits) the row needs.
constexpr uint32_t kMenuLiteral = 0x1;       // the text is shown untranslated
constexpr uint32_t kMenuPluginOnly = 0x2;    // only inside another program's window
constexpr uint32_t kMenuNotForChm = 0x4;     // hidden for CHM files in their own reader
constexpr uint32_t kMenuNotForEbook = 0x8;   // hidden for reflowed ebooks
constexpr uint32_t kMenuComicOnly = 0x10;    // hidden unless a comic book is shown
constexpr uint32_t MenuNeeds(uint32_t permissions) {
    return permissions << 5;
}

// What is shown, as the row flags test it.
constexpr uint32_t kModeChm = 0x4;
constexpr uint32_t kModeEbook = 0x8;
constexpr uint32_t kModeNotComic = 0x10;

// The text of a separator row.
constexpr const char* kMenuSeparator = "-----";

struct MenuItemDef {
    const char* text;  // English; a tab separates the shortcut shown at the right
    int id;
    uint32_t flags;
};

// A row as shown: its text is translated already. Separators have id 0.
struct MenuRow {
    std::string text;
    int id = 0;
    bool IsSeparator() const { return id == 0; }
};

// The mode bits for the document shown (none: no document).
uint32_t MenuModeBits(bool isChm, bool isReflow, EngineKind kind);

// The visible rows of a table, in order. A row shows when none of its mode
// flags is set in `modeBits` (plugin-only rows count as a mode outside
// plugin mode) and every permission it needs is granted. A separator is kept
// only after a row and not after another separator.
std::vector<MenuRow> BuildMenu(std::span<const MenuItemDef> table, uint32_t modeBits, bool pluginMode,
                               uint32_t policy);

// The menu tables, in the order of the menu bar.
enum class MenuKind { File, View, GoTo, Zoom, Favorites, Settings, Help };
std::span<const MenuItemDef> MenuTable(MenuKind kind);
const char* MenuTitle(MenuKind kind);  // English, with its mnemonic
// The first id of a menu identifies it when it opens (File: 400,
// Favorites: 560).
int FirstIdOfMenu(MenuKind kind);

// The menus of the bar, in order: the Zoom menu is left out for reflowed
// ebooks, and the Favorites menu too, or when preferences cannot be saved.
std::vector<MenuKind> MenuBarMenus(bool isReflow, uint32_t policy);

// What the File menu's settings-dependent rows depend on.
struct FileMenuInput {
    const AppSettings* settings = nullptr;
    uint32_t policy = 0;
    bool hasDocument = false;
    std::string documentPath;
    bool pathIsFile = false;
    bool isFixedPage = false;
    bool isChm = false;
    EngineKind engineKind = EngineKind::None;
    // Whether the reader of an "Open in" row (470-474) is installed.
    std::function<bool(int id)> programInstalled;
    // Whether files can be handed to a mail program.
    bool mailAvailable = false;
};

// Adds the recent files and external viewers to the File menu's rows and
// removes the "Open in" and e-mail rows that cannot work.
void CompleteFileMenu(std::vector<MenuRow>& rows, const FileMenuInput& in);

// The recent files: the paths at the start of the history, up to the first
// one marked missing, at most ten.
std::vector<std::string> RecentFilesForMenu(const AppSettings& s);
// "&1) name.pdf" ... "&0) tenth.pdf": the file name alone, "&" doubled.
std::string RecentFileRowText(int index, std::string_view path);

// External viewers: "Open in %s" rows for the document (or for any file
// when there is none), ids from 500, at most ten. The index of each row's
// viewer in the settings goes to `viewerIndex` when given.
std::vector<MenuRow> ExternalViewerRows(const AppSettings& s, bool hasDocument, std::string_view documentPath,
                                        std::vector<int>* viewerIndex = nullptr);
// A viewer's Filter: patterns separated by ";", "*" any run of characters,
// "?" any one character, others compared without regard to ASCII case.
bool ViewerFilterMatches(std::string_view filter, std::string_view fileName);
// The program of a command line: its first word, quoted or not; "" when
// there is none.
std::string FirstWordOfCommandLine(std::string_view cmdLine);

// The canvas's context menu over a fixed-page document: the rows the element
// under the pointer allows.
struct CanvasMenuInput {
    uint32_t modeBits = kModeNotComic;
    bool pluginMode = false;
    uint32_t policy = 0;
    bool overLinkWithValue = false;
    bool overCommentWithText = false;
    bool overImage = false;
};
std::vector<MenuRow> CanvasContextMenu(const CanvasMenuInput& in);

// The start page's context menu over a file entry: empty when it does not
// open (it needs disk access, saved preferences, RememberOpenedFiles and
// ShowStartPage).
std::vector<MenuRow> StartPageContextMenu(const AppSettings& s, uint32_t policy);
// Carries out a start-page command on the history entry of `path`: pin or
// unpin it, or forget it (an entry with favorites is kept, marked missing,
// at the end). False when there is no such entry.
bool ApplyStartPageCommand(AppSettings& s, int id, std::string_view path);

// Every English text the menus can show, for checking the catalogue.
std::vector<const char*> AllMenuTexts();
