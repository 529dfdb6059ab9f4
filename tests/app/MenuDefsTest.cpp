// The menu tables with plain values: which rows a situation shows (document
// kind, plugin mode, permissions), the File menu's recent files and external
// viewers, the context menus, and the texts' place in the catalogue.
#include <gtest/gtest.h>

#include <cstring>

#include "app/Commands.h"
#include "app/MenuDefs.h"
#include "app/Policy.h"
#include "app/Settings.h"
#include "app/TranslationCatalogue.h"

namespace {

using namespace policy;

// kPdf is the mode of an ordinary document: only the not-comic bit, with neither the ebook nor the
// chm bit.
constexpr uint32_t kAll = kAllPermissions;
constexpr uint32_t kPdf = kModeNotComic;

// The rows as their ids, 0 for separators.
std::vector<int> Ids(const std::vector<MenuRow>& rows) {
    // Separators carry id 0, so comparing these lists checks where separators fall as well as
    // which commands appear.
    std::vector<int> ids;
    for (const MenuRow& r : rows) ids.push_back(r.id);
    return ids;
}

std::vector<int> Rows(MenuKind kind, uint32_t mode, uint32_t policy, bool plugin = false) {
    // Rows takes the policy before the plugin flag, while BuildMenu takes the plugin flag first.
    return Ids(BuildMenu(MenuTable(kind), mode, plugin, policy));
}

void AddHistory(AppSettings& s, const std::string& path, bool missing = false) {
    auto ds = NewDocState(path);
    // IsMissing is set directly, which lets a test mark an entry as gone without touching any
    // file.
    ds->IsMissing = missing;
    s.FileStates.push_back(std::move(ds));
}

void AddViewer(AppSettings& s, const char* cmd, const char* name, const char* filter) {
    auto v = std::make_unique<ExternalViewer>();
    // A null argument leaves that field untouched, so a viewer can lack a command, a name or a
    // filter.
    if (cmd) v->CommandLine = cmd;
    if (name) v->Name = name;
    if (filter) v->Filter = filter;
    s.ExternalViewers.push_back(std::move(v));
}

}  // namespace

TEST(MenuDefsTest, WhichRowsEachSituationShows) {
    const uint32_t restricted = kRestrictedMarker;
    // mode holds document-kind bits, and policy holds permission bits, possibly with
    // kRestrictedMarker. ids lists what BuildMenu keeps from that table.
    struct Case {
        const char* name;
        MenuKind kind;
        uint32_t mode;
        uint32_t policy;
        bool plugin;
        std::vector<int> ids;
    } const cases[] = {
        {"FileEverything", MenuKind::File, kPdf, kAll, false,
         {CmdOpen, CmdClose, CmdSaveAs, CmdRename, CmdPrint, 0, CmdOpenWithAcrobat, CmdOpenWithFoxit,
          CmdOpenWithPdfXchange, CmdOpenWithXpsViewer, CmdOpenWithHtmlHelp, CmdSendByEmail, 0, CmdProperties, 0,
          CmdExit}},
        // No leading separator when the rows before it are all left out.
        {"FilePrinterOnly", MenuKind::File, kPdf, restricted | kPrinterAccess, false,
         {CmdPrint, CmdProperties, 0, CmdExit}},
        {"FileRestricted", MenuKind::File, kPdf, restricted, false, {CmdProperties, 0, CmdExit}},
        {"FileReflowedEbook", MenuKind::File, kModeEbook | kModeNotComic, kAll, false,
         {CmdOpen, CmdClose, CmdSaveAs, CmdRename, 0, CmdSendByEmail, 0, CmdProperties, 0, CmdExit}},
        {"ViewPdf", MenuKind::View, kPdf, kAll, false,
         {CmdViewSinglePage, CmdViewFacing, CmdViewBook, CmdViewContinuous, 0, CmdRotateLeft, CmdRotateRight, 0,
          CmdPresentation, CmdFullScreen, 0, CmdViewBookmarks, CmdShowToolbar, 0, CmdSelectAll, CmdCopySelection}},
        {"ViewComic", MenuKind::View, 0, kAll, false,
         {CmdViewSinglePage, CmdViewFacing, CmdViewBook, CmdViewContinuous, CmdViewMangaMode, 0, CmdRotateLeft,
          CmdRotateRight, 0, CmdPresentation, CmdFullScreen, 0, CmdViewBookmarks, CmdShowToolbar, 0, CmdSelectAll,
          CmdCopySelection}},
        {"ViewReflowedEbook", MenuKind::View, kModeEbook | kModeNotComic, kAll, false,
         {CmdViewSinglePage, CmdViewFacing, 0, CmdFullScreen, 0, CmdViewBookmarks}},
        {"ViewChm", MenuKind::View, kModeChm | kModeNotComic, kAll, false,
         {CmdFullScreen, 0, CmdViewBookmarks, CmdShowToolbar, 0, CmdSelectAll, CmdCopySelection}},
        {"ViewRestricted", MenuKind::View, kPdf, restricted, false,
         {CmdViewSinglePage, CmdViewFacing, CmdViewBook, CmdViewContinuous, 0, CmdRotateLeft, CmdRotateRight, 0,
          CmdViewBookmarks, CmdShowToolbar}},
        {"GoToEbook", MenuKind::GoTo, kModeEbook, kAll, false,
         {CmdGoToNextPage, CmdGoToPrevPage, CmdGoToFirstPage, CmdGoToLastPage, CmdGoToPage, 0, CmdGoBack,
          CmdGoForward}},
        {"ZoomChm", MenuKind::Zoom, kModeChm, kAll, false,
         {CmdZoomCustom, 0, CmdZoom400, CmdZoom200, CmdZoom150, CmdZoom125, CmdZoom100, CmdZoom50, CmdZoom25}},
        {"FavoritesRestricted", MenuKind::Favorites, kPdf, restricted, false, {CmdFavoriteAdd, CmdFavoriteDel}},
        {"SettingsRestricted", MenuKind::Settings, kPdf, restricted, false, {CmdChangeLanguage}},
        {"SettingsSavingOnly", MenuKind::Settings, kPdf, restricted | kSavePreferences, false,
         {CmdChangeLanguage, CmdOptions}},
        {"HelpRestricted", MenuKind::Help, kPdf, restricted, false, {CmdAbout}},
        {"HelpEverything", MenuKind::Help, kPdf, kAll, false, {CmdVisitWebsite, 0, CmdAbout}},
    };
    // FilePrinterOnly shows that when every row between two separators is left out, neither
    // separator stays, so Print is followed directly by Properties. FileRestricted shows that a
    // menu never starts with a separator.
    for (const Case& c : cases) {
        EXPECT_EQ(Rows(c.kind, c.mode, c.policy, c.plugin), c.ids) << c.name;
    }
}

TEST(MenuDefsTest, MenuBarLeavesOutZoomAndFavoritesWhereTheyCannotWork) {
    using K = MenuKind;
    // Plugin mode leaves out both Zoom and Favorites, while a policy with only the restricted
    // marker leaves out Favorites alone.
    EXPECT_EQ(MenuBarMenus(false, kAll),
              (std::vector<K>{K::File, K::View, K::GoTo, K::Zoom, K::Favorites, K::Settings, K::Help}));
    EXPECT_EQ(MenuBarMenus(true, kAll), (std::vector<K>{K::File, K::View, K::GoTo, K::Settings, K::Help}));
    EXPECT_EQ(MenuBarMenus(false, kRestrictedMarker),
              (std::vector<K>{K::File, K::View, K::GoTo, K::Zoom, K::Settings, K::Help}));
    EXPECT_EQ(FirstIdOfMenu(K::File), CmdOpen);
    EXPECT_EQ(FirstIdOfMenu(K::Favorites), CmdFavoriteAdd);
}

TEST(MenuDefsTest, TextsAreTranslatedUnlessLiteral) {
    std::vector<MenuRow> zoom = BuildMenu(MenuTable(MenuKind::Zoom), kPdf, false, kAll);
    ASSERT_GE(zoom.size(), 7u);
    // Row 0 is a catalogue text with its shortcut after a tab, while row 6 is a bare percentage
    // shown exactly as written.
    EXPECT_EQ(zoom[0].text, "Fit &Page\tCtrl+0");
    EXPECT_EQ(zoom[6].text, "6400%");
}

TEST(MenuDefsTest, EveryMenuTextIsInTheCatalogue) {
    const char* const* catalogue = EnglishCatalogue();
    for (const char* text : AllMenuTexts()) {
        bool found = false;
        // A linear scan with exact strcmp, so a menu text must match a catalogue entry byte for
        // byte, including its & and tab.
        for (size_t i = 0; i < kCatalogueSize && !found; i++) found = strcmp(catalogue[i], text) == 0;
        EXPECT_TRUE(found) << text;
    }
}

TEST(MenuDefsTest, RecentFilesComeBeforeExit) {
    auto s = NewAppSettings();
    for (int i = 1; i <= 11; i++) AddHistory(*s, "/docs/f" + std::to_string(i) + ".pdf");
    FileMenuInput in;
    in.settings = s.get();
    in.policy = kAll;
    std::vector<MenuRow> rows = BuildMenu(MenuTable(MenuKind::File), kPdf, false, kAll);
    CompleteFileMenu(rows, in);
    std::vector<int> ids = Ids(rows);
    // Open .. Properties, separator, ten recent files, separator, Exit; the
    // "Open in" and e-mail rows need programs this system does not have.
    std::vector<int> expected = {CmdOpen, CmdClose, CmdSaveAs, CmdRename, CmdPrint, 0, CmdProperties, 0};
    // Eleven entries go in but only ten rows come out, with ids counting up from
    // CmdFileHistoryFirst. They start at index 8, after the eight rows before them. The tenth is
    // labelled &0, so row 17 shows f10.
    for (int i = 0; i < 10; i++) expected.push_back(CmdFileHistoryFirst + i);
    expected.push_back(0);
    expected.push_back(CmdExit);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(rows[8].text, "&1) f1.pdf");
    EXPECT_EQ(rows[17].text, "&0) f10.pdf");

    // A missing third entry ends the list; without disk access there is none.
    auto t = NewAppSettings();
    AddHistory(*t, "/a/one.pdf");
    AddHistory(*t, "/a/Tom & Jerry.pdf");
    AddHistory(*t, "/a/gone.pdf", true);
    AddHistory(*t, "/a/four.pdf");
    // Only the two entries before the missing third one are listed, so four.pdf never appears.
    ASSERT_EQ(RecentFilesForMenu(*t).size(), 2u);
    // Index 1 is labelled 2, and the ampersand in the name is doubled so that it shows as a
    // character instead of marking a mnemonic.
    EXPECT_EQ(RecentFileRowText(1, "/a/Tom & Jerry.pdf"), "&2) Tom && Jerry.pdf");
    in.settings = t.get();
    // With only the restricted marker, the File menu keeps neither the recent files nor any row
    // that needs a permission.
    in.policy = kRestrictedMarker;
    std::vector<MenuRow> restricted = BuildMenu(MenuTable(MenuKind::File), kPdf, false, in.policy);
    CompleteFileMenu(restricted, in);
    EXPECT_EQ(Ids(restricted), (std::vector<int>{CmdProperties, 0, CmdExit}));
}

TEST(MenuDefsTest, OpenInRowsNeedTheirProgramAndDocumentKind) {
    // Without an engine the path's extension decides, as the .oxps and .chm rows show, and a DjVu
    // document gets no such row at all.
    struct Case {
        const char* name;
        EngineKind kind;
        bool fixedPage;
        const char* path;
        bool hasDocument;
        std::vector<int> shown;
    } const cases[] = {
        {"Pdf", EngineKind::PDF, true, "/d/a.pdf", true, {CmdOpenWithAcrobat, CmdOpenWithFoxit, CmdOpenWithPdfXchange}},
        {"Xps", EngineKind::XPS, true, "/d/a.xps", true, {CmdOpenWithXpsViewer}},
        {"XpsPathWithoutDocument", EngineKind::None, false, "/d/a.oxps", false, {CmdOpenWithXpsViewer}},
        {"ChmPath", EngineKind::None, false, "/d/help.chm", true, {CmdOpenWithHtmlHelp}},
        {"Djvu", EngineKind::DjVu, true, "/d/a.djvu", true, {}},
    };
    for (const Case& c : cases) {
        FileMenuInput in;
        in.policy = kAll;
        in.engineKind = c.kind;
        in.isFixedPage = c.fixedPage;
        in.documentPath = c.path;
        in.hasDocument = c.hasDocument;
        // Every program counts as installed, so only the engine kind, the page model and the path
        // decide which rows stay.
        in.programInstalled = [](int) { return true; };
        std::vector<MenuRow> rows = BuildMenu(MenuTable(MenuKind::File), kPdf, false, kAll);
        CompleteFileMenu(rows, in);
        std::vector<int> shown;
        for (int id : Ids(rows)) {
            // Keeps only ids from the first through the last open-with command, leaving out the
            // other File rows.
            if (id >= CmdOpenWithAcrobat && id <= CmdOpenWithHtmlHelp) shown.push_back(id);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(MenuDefsTest, ViewerFilters) {
    // Matching ignores case and ';' separates alternatives, while a trailing ';' adds nothing. '?'
    // takes one whole UTF-8 character. '*' must sometimes let a later b take the match, as in
    // a*b*c against aXbYbZc. An empty filter matches nothing.
    struct Case {
        const char* filter;
        const char* name;
        bool matches;
    } const cases[] = {
        {"*.pdf", "Report.PDF", true},     {"*.pdf", "report.pdf.txt", false},
        {"*.djvu;*.pdf", "a.pdf", true},   {"a?c.txt", "abc.txt", true},
        {"a?c.txt", "ac.txt", false},      {"a?c.txt", "a\xC3\xA9" "c.txt", true},
        {"*", "anything", true},           {"*x", "ab", false},
        {"a*;b", "abc", true},             {"a*b*c", "aXbYbZc", true},
        {"", "a", false},                  {"*.pdf;", "a.pdf", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewerFilterMatches(c.filter, c.name), c.matches) << c.filter << " / " << c.name;
    }
}

TEST(MenuDefsTest, ExternalViewerRows) {
    auto s = NewAppSettings();
    AddViewer(*s, "\"/opt/My Viewer/view.bin\" %1", nullptr, "*.pdf");  // name from the program
    AddViewer(*s, "okular %1", "Other", "*.djvu");                       // filter does not match
    AddViewer(*s, nullptr, "No command", nullptr);                      // skipped
    AddViewer(*s, "   ", nullptr, nullptr);                             // no first word
    AddViewer(*s, "xdg-open", "Any", "*");
    std::vector<int> index;
    // index maps each row back to its place in ExternalViewers, here entries 0 and 4.
    std::vector<MenuRow> rows = ExternalViewerRows(*s, true, "/d/book.pdf", &index);
    ASSERT_EQ(rows.size(), 2u);
    // Without a name, the row uses the program's file name minus its directory and extension, so
    // view.bin gives view.
    EXPECT_EQ(rows[0].text, "Open in view");
    EXPECT_EQ(rows[0].id, CmdOpenWithExternalFirst);
    EXPECT_EQ(rows[1].text, "Open in Any");
    EXPECT_EQ(rows[1].id, CmdOpenWithExternalFirst + 1);
    EXPECT_EQ(index, (std::vector<int>{0, 4}));
    // Without a document only the viewers for every file.
    rows = ExternalViewerRows(*s, false, "", nullptr);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "Open in Any");
    // At most ten.
    for (int i = 0; i < 12; i++) AddViewer(*s, "v", nullptr, nullptr);
    // The twelve added viewers have no filter, and with Any that makes 13 that qualify without a
    // document. So a missing filter counts as matching every file, and 10 is the cap.
    EXPECT_EQ(ExternalViewerRows(*s, false, "", nullptr).size(), 10u);
    // Leading blanks are skipped, a quoted first word keeps its spaces and loses its quotes, and a
    // tab ends an unquoted word.
    EXPECT_EQ(FirstWordOfCommandLine("  \"C:\\a b\\x.exe\" -p"), "C:\\a b\\x.exe");
    EXPECT_EQ(FirstWordOfCommandLine("evince\t%1"), "evince");
}

TEST(MenuDefsTest, CanvasContextMenuFollowsTheElement) {
    struct Case {
        const char* name;
        bool link, comment, image, plugin;
        uint32_t policy;
        std::vector<int> ids;
    } const cases[] = {
        {"Nothing", false, false, false, false, kAll, {CmdCopySelection, 0, CmdSelectAll}},
        {"Link", true, false, false, false, kAll, {CmdCopySelection, CmdCopyLinkTarget, 0, CmdSelectAll}},
        {"Comment", false, true, false, false, kAll, {CmdCopySelection, CmdCopyComment, 0, CmdSelectAll}},
        {"Image", false, false, true, false, kAll, {CmdCopySelection, CmdCopyImage, 0, CmdSelectAll}},
        {"Plugin", false, false, false, true, kAll,
         {CmdCopySelection, 0, CmdSelectAll, 0, CmdSaveAs, CmdPrint, CmdViewBookmarks, CmdProperties}},
        {"NoCopying", true, false, false, false, kAll & ~kCopySelection, {}},
        {"PluginNoCopying", true, false, false, true, kPrinterAccess,
         {CmdPrint, CmdViewBookmarks, CmdProperties}},
    };
    // The copy rows need kCopySelection, and without it the non-plugin menu is empty. The plugin
    // menu keeps only what the policy allows, which is Print, bookmarks and properties when
    // printer access is the only permission.
    for (const Case& c : cases) {
        CanvasMenuInput in;
        in.policy = c.policy;
        in.pluginMode = c.plugin;
        in.overLinkWithValue = c.link;
        in.overCommentWithText = c.comment;
        in.overImage = c.image;
        EXPECT_EQ(Ids(CanvasContextMenu(in)), c.ids) << c.name;
    }
}

TEST(MenuDefsTest, StartPageContextMenu) {
    auto s = NewAppSettings();
    s->RememberOpenedFiles = true;
    s->ShowStartPage = true;
    // The menu needs ShowStartPage, and the restricted marker plus disk access is not enough to
    // get it.
    EXPECT_EQ(Ids(StartPageContextMenu(*s, kAll)),
              (std::vector<int>{CmdStartPageOpen, CmdStartPagePin, 0, CmdStartPageRemove}));
    EXPECT_TRUE(StartPageContextMenu(*s, kRestrictedMarker | kDiskAccess).empty());
    s->ShowStartPage = false;
    EXPECT_TRUE(StartPageContextMenu(*s, kAll).empty());

    AddHistory(*s, "/d/plain.pdf");
    AddHistory(*s, "/d/fav.pdf");
    AddHistory(*s, "/d/last.pdf");
    // Only fav.pdf gets a favorite, and that is what keeps its entry when it is removed.
    s->FileStates[1]->Favorites.push_back(NewFavorite("p2", 2, std::nullopt));
    EXPECT_TRUE(ApplyStartPageCommand(*s, CmdStartPagePin, "/d/plain.pdf"));
    EXPECT_TRUE(s->FileStates[0]->IsPinned);
    // Pin toggles, so a second pin leaves the entry unpinned again.
    EXPECT_TRUE(ApplyStartPageCommand(*s, CmdStartPagePin, "/d/plain.pdf"));
    EXPECT_FALSE(s->FileStates[0]->IsPinned);
    // An entry with favorites stays, hidden at the end; another one goes.
    EXPECT_TRUE(ApplyStartPageCommand(*s, CmdStartPageRemove, "/d/fav.pdf"));
    EXPECT_TRUE(ApplyStartPageCommand(*s, CmdStartPageRemove, "/d/plain.pdf"));
    ASSERT_EQ(s->FileStates.size(), 2u);
    EXPECT_EQ(*s->FileStates[0]->FilePath, "/d/last.pdf");
    EXPECT_EQ(*s->FileStates[1]->FilePath, "/d/fav.pdf");
    EXPECT_TRUE(s->FileStates[1]->IsMissing);
    // A path that is not in the history is reported as not applied.
    EXPECT_FALSE(ApplyStartPageCommand(*s, CmdStartPageRemove, "/d/unknown.pdf"));
}
