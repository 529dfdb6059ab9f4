/*
 * Checks the bracketed command language run by RunDdeCommands against a DdeHost. FakeHost holds
 * the open frames and writes each host call as one short line into log, so a test compares the
 * returned status and the joined log with what it expects. The kCases table runs each text on a
 * fresh host where only "/a.pdf" with 10 pages is open. The other tests check ParseDdeCommand's
 * parsed structures, forward search by source file, reloading a frame without a controller, a
 * failed open, the end of text at a zero unit, and broken UTF-16 input.
 */
#include "app/DdeCommands.h"

#include "utils/StrUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

// The frames of the fake host; the real one lives in the user interface.
class FrameWindow {
  public:
    // FakeHost reads these fields: the path, whether a controller exists, the page count that
    // bounds GotoPage, and whether forward search can succeed.
    std::string path;
    bool hasController = true;
    int pageCount = 10;
    bool hasSynchronizer = false;
};

namespace {

// Records what the commands asked for, one short line per call.
class FakeHost : public DdeHost {
  public:
    // frames owns every window; the raw pointers handed out stay valid as the vector grows because
    // unique_ptr keeps each object in place.
    std::vector<std::unique_ptr<FrameWindow>> frames;
    std::vector<std::string> log;
    // failOpen makes OpenDocument log the attempt and return null; reloadFixes makes
    // ReloadDocument restore the controller.
    bool failOpen = false;
    bool reloadFixes = false;

    // Both the tests and OpenDocument use this, so an opened file is found by a later
    // FindFrameForFile in the same text, as in OpenThenGotoPage.
    FrameWindow* Add(const std::string& path, int pages = 10) {
        frames.push_back(std::make_unique<FrameWindow>());
        frames.back()->path = path;
        frames.back()->pageCount = pages;
        return frames.back().get();
    }

    // Only an exact path match counts; selectTab is ignored here.
    FrameWindow* FindFrameForFile(const std::string& path, bool selectTab) override {
        for (auto& f : frames) {
            if (f->path == path) return f.get();
        }
        return nullptr;
    }
    // A frame matches a source only when it has a synchronizer and its path is the source plus
    // ".pdf", e.g. "/thesis" finds "/thesis.pdf".
    FrameWindow* FindFrameForSource(const std::string& source) override {
        for (auto& f : frames) {
            if (f->hasSynchronizer && f->path == source + ".pdf") return f.get();
        }
        return nullptr;
    }
    // The attempt is logged before failOpen is checked, so a failed open still shows "open path".
    FrameWindow* OpenDocument(const std::string& path, bool newWindow) override {
        log.push_back("open " + path + (newWindow ? " new" : ""));
        return failOpen ? nullptr : Add(path);
    }
    std::string CurrentFilePath(FrameWindow* f) override { return f->path; }
    bool HasController(FrameWindow* f) override { return f->hasController; }
    void ReloadDocument(FrameWindow* f, bool automatic) override {
        log.push_back(automatic ? "refresh" : "reload");
        if (reloadFixes) f->hasController = true;
    }
    void BringToForeground(FrameWindow*) override { log.push_back("front"); }
    int PageCount(FrameWindow* f) override { return f->pageCount; }
    void GoToPage(FrameWindow*, int page) override { log.push_back("page " + std::to_string(page)); }
    void GoToNamedDest(FrameWindow*, const std::string& name) override { log.push_back("dest " + name); }
    void SetDisplayMode(FrameWindow*, int mode) override { log.push_back("mode " + std::to_string(mode)); }
    // The zoom is cut to an int for the log: 125.5 logs "zoom 125" and -2 logs "zoom -2".
    void SetZoom(FrameWindow*, float zoom) override { log.push_back("zoom " + std::to_string((int)zoom)); }
    bool IsFixedPage(FrameWindow*) override { return true; }
    void ScrollTo(FrameWindow*, int x, int y) override {
        log.push_back("scroll " + std::to_string(x) + "," + std::to_string(y));
    }
    // The call is logged before its result, so a failed search still leaves a "fwd" line.
    bool ForwardSearch(FrameWindow* f, const std::string& source, int line, int column) override {
        log.push_back("fwd " + source + ":" + std::to_string(line) + ":" + std::to_string(column));
        return f->hasSynchronizer;
    }
};

// Joins with "|" between entries and gives "" for an empty log, which is what the rows with no
// host calls expect.
std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
    return out;
}

// One table row: name becomes the test's name, text is run, status and the joined log are
// compared.
struct Case {
    const char* name;
    const char* text;
    uint16_t status;
    const char* log;  // the host calls, joined by "|"
};

// "/a.pdf" is open with 10 pages; every other file is opened on demand.
const Case kCases[] = {
    {"OpenKnownFile", R"([Open("/a.pdf")])", kDdeAck, ""},
    {"OpenNewFile", R"([Open("/b.pdf")])", kDdeAck, "open /b.pdf"},
    {"OpenWithFlags", R"([Open("/a.pdf",0,1,1)])", kDdeAck, "refresh|front"},
    {"OpenFlagsWithSpacesAfterCommas", R"([Open("/b.pdf", 0, 1, 0)])", kDdeAck, "open /b.pdf|front"},
    {"OpenNewWindow", R"([Open("/a.pdf",1,0,0)])", kDdeAck, "open /a.pdf new"},
    {"SpaceBeforeCommaFails", R"([Open("/b.pdf" ,0,1,0)])", 0, ""},
    {"OpenEmptyPath", R"([Open("")])", 0, ""},
    {"OpenThenGotoPage", R"([Open("/b.pdf")][GotoPage("/b.pdf",3)])", kDdeAck,
     "open /b.pdf|page 3|front"},
    {"SpaceBetweenCommandsSkipsTheNext", R"([Open("/b.pdf")] [GotoPage("/b.pdf",3)])", kDdeAck,
     "open /b.pdf"},
    {"SpaceThenTwoCommands", R"( [Open("/b.pdf")][GotoPage("/a.pdf",2)])", kDdeAck, "page 2|front"},
    {"GotoPageBeyondCount", R"([GotoPage("/a.pdf",11)])", 0, ""},
    {"GotoPageZero", R"([GotoPage("/a.pdf",0)])", 0, ""},
    {"GotoPageLast", R"([GotoPage("/a.pdf", 10)])", kDdeAck, "page 10|front"},
    {"GotoPageNegative", R"([GotoPage("/a.pdf",-1)])", 0, ""},
    {"GotoPageHugeNumber", R"([GotoPage("/a.pdf",99999999999999999999)])", 0, ""},
    {"GotoPageUnknownFile", R"([GotoPage("/zzz.pdf",1)])", 0, ""},
    {"GotoNamedDest", R"([GotoNamedDest("/a.pdf","chap2")])", kDdeAck, "dest chap2|front"},
    {"GotoNamedDestOptionalSpace", R"([GotoNamedDest("/a.pdf", "chap2")])", kDdeAck, "dest chap2|front"},
    {"GotoNamedDestTwoSpacesFail", R"([GotoNamedDest("/a.pdf",  "chap2")])", 0, ""},
    {"SetViewShort", R"([SetView("/a.pdf","facing",-2)])", kDdeAck, "mode 2|zoom -2"},
    {"SetViewScroll", R"([SetView("/a.pdf", "continuous", 125.5, 10, -20)])", kDdeAck,
     "mode 4|zoom 125|scroll 10,-20"},
    {"SetViewAutomaticAndNoZoom", R"([SetView("/a.pdf","automatic",-99)])", kDdeAck, ""},
    {"SetViewUnknownModeKeepsMode", R"([SetView("/a.pdf","sideways",-1,-1,-1)])", kDdeAck, "zoom -1"},
    {"SetViewBadZoomFails", R"([SetView("/a.pdf","facing",abc)])", 0, ""},
    {"SetViewInfiniteZoomFails", R"([SetView("/a.pdf","facing",inf)])", 0, ""},
    {"ForwardSearchNoSynchronizer", R"([ForwardSearch("/a.pdf","/a.tex",12,3)])", 0, "fwd /a.tex:12:3"},
    {"UnknownCommandSkipped", R"([Print("/a.pdf")][GotoPage("/a.pdf",2)])", kDdeAck, "page 2|front"},
    {"LowerCaseCommandUnknown", R"([gotopage("/a.pdf",2)])", 0, ""},
    {"MissingBracketEndsExecution", R"([GotoPage("/a.pdf",2)[GotoPage("/a.pdf",3)])", 0, ""},
    {"NoCloseBracketAtAll", R"([GotoPage("/a.pdf",2)", 0, ""},
    {"TextAfterLastCommand", R"([GotoPage("/a.pdf",2)]garbage)", kDdeAck, "page 2|front"},
    {"StatusOnceAnyCommandReached", R"([GotoPage("/zzz.pdf",1)][GotoPage("/a.pdf",4)])", kDdeAck,
     "page 4|front"},
    {"Empty", "", 0, ""},
};

class DdeTable : public testing::TestWithParam<Case> {};

// The table fixes the syntax: one optional space after a comma, none before it; a space before a
// command skips that command, a missing "]" ends the run with status 0, and kDdeAck comes back
// once any command succeeds even if an earlier one failed.
TEST_P(DdeTable, RunsAsExpected) {
    const Case& c = GetParam();
    FakeHost host;
    host.Add("/a.pdf");
    // The text goes in as UTF-16, the form RunDdeCommands takes.
    uint16_t status = RunDdeCommands(str::ToUtf16(c.text), host);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(Join(host.log), c.log) << c.text;
}

// Test names come from Case::name, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Commands, DdeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(DdeCommandsTest, ParsesEachForm) {
    // ParseDdeCommand parses one command from the given offset and writes where the next one
    // starts; this helper always starts at 0 and drops that position.
    auto parse = [](const char16_t* text) {
        size_t next = 0;
        return ParseDdeCommand(text, 0, &next);
    };
    auto fs = parse(u"[ForwardSearch(\"/d.pdf\", \"/s.tex\",7,2,1,1)]");
    ASSERT_TRUE(fs);
    auto& f = std::get<DdeForwardSearchCmd>(*fs);
    EXPECT_EQ(f.path, "/d.pdf");
    EXPECT_EQ(f.source, "/s.tex");
    EXPECT_EQ(f.line, 7u);
    EXPECT_EQ(f.column, 2u);
    EXPECT_TRUE(f.newWindow && f.setFocus);

    // With three arguments the first string is the source and no path is set.
    auto noPath = parse(u"[ForwardSearch(\"/s.tex\",7,2)]");
    ASSERT_TRUE(noPath);
    EXPECT_FALSE(std::get<DdeForwardSearchCmd>(*noPath).path);
    // Five arguments without a path still parse, and the last one sets setFocus.
    auto noPath4 = parse(u"[ForwardSearch(\"/s.tex\",7,2,0,1)]");
    ASSERT_TRUE(noPath4);
    EXPECT_TRUE(std::get<DdeForwardSearchCmd>(*noPath4).setFocus);

    // A tab and a space before the zoom are accepted, and the mode string keeps its inner space.
    auto sv = parse(u"[SetView(\"/d.pdf\",\"book view\",\t 50.25,-3,4)]");
    ASSERT_TRUE(sv);
    auto& v = std::get<DdeSetViewCmd>(*sv);
    EXPECT_EQ(v.displayMode, "book view");
    EXPECT_FLOAT_EQ(v.zoom, 50.25f);
    EXPECT_EQ(v.scrollX, -3);
    EXPECT_EQ(v.scrollY, 4);

    // The path comes out as UTF-8: é, U+00E9, becomes the bytes C3 A9.
    auto open = parse(u"[Open(\"/\u00e9t\u00e9.pdf\",0,0,1)]");
    ASSERT_TRUE(open);
    EXPECT_EQ(std::get<DdeOpenCmd>(*open).path, "/\xc3\xa9t\xc3\xa9.pdf");
    EXPECT_TRUE(std::get<DdeOpenCmd>(*open).forceRefresh);

    // Open takes the path alone or with three flags, so two flags fail to parse; an empty or blank
    // page number fails too.
    EXPECT_FALSE(parse(u"[Open(\"/d.pdf\",0,0)]"));
    EXPECT_FALSE(parse(u"[GotoPage(\"/d.pdf\",)]"));
    EXPECT_FALSE(parse(u"[GotoPage(\"/d.pdf\", )]"));  // white space alone is no number
}

// An existing synchronized frame searches and comes to the front. With newWindow set,
// "/thesis.pdf" is opened in a new frame that has no synchronizer, so the search fails with 0. An
// unknown source without that flag opens nothing and logs nothing.
TEST(DdeCommandsTest, ForwardSearchFindsDocumentBySource) {
    FakeHost host;
    host.Add("/a.pdf");
    host.Add("/thesis.pdf")->hasSynchronizer = true;
    EXPECT_EQ(RunDdeCommands(u"[ForwardSearch(\"/thesis\",40,0,0,1)]", host), kDdeAck);
    EXPECT_EQ(Join(host.log), "fwd /thesis:40:0|front");

    host.log.clear();
    EXPECT_EQ(RunDdeCommands(u"[ForwardSearch(\"/thesis\",40,0,1,0)]", host), 0);
    EXPECT_EQ(Join(host.log), "open /thesis.pdf new|fwd /thesis:40:0");  // new frame: no synchronizer yet

    host.log.clear();
    EXPECT_EQ(RunDdeCommands(u"[ForwardSearch(\"/unknown\",40,0)]", host), 0);
    EXPECT_EQ(Join(host.log), "");
}

// A frame without a controller gets a plain "reload", not the automatic "refresh"; if it still has
// none, the command stops before paging and returns 0.
TEST(DdeCommandsTest, FrameWithoutControllerIsReloaded) {
    FakeHost host;
    host.Add("/a.pdf")->hasController = false;
    // Still broken after the reload: the command stops.
    EXPECT_EQ(RunDdeCommands(u"[GotoPage(\"/a.pdf\",2)]", host), 0);
    EXPECT_EQ(Join(host.log), "reload");

    host.log.clear();
    host.reloadFixes = true;
    EXPECT_EQ(RunDdeCommands(u"[GotoPage(\"/a.pdf\",2)]", host), kDdeAck);
    EXPECT_EQ(Join(host.log), "reload|page 2|front");

    // Open reloads it and then ignores force refresh.
    host.log.clear();
    // Open reloads the broken frame and does not also refresh, though forceRefresh is set;
    // setFocus is 0, so there is no "front".
    host.frames[0]->hasController = false;
    EXPECT_EQ(RunDdeCommands(u"[Open(\"/a.pdf\",0,0,1)]", host), kDdeAck);
    EXPECT_EQ(Join(host.log), "reload");
}

// A failed open stops the command before it brings anything forward, despite setFocus 1, and
// returns 0.
TEST(DdeCommandsTest, FailedOpenGivesNoAcknowledgement) {
    FakeHost host;
    host.failOpen = true;
    EXPECT_EQ(RunDdeCommands(u"[Open(\"/missing.pdf\",0,1,0)]", host), 0);
    EXPECT_EQ(Join(host.log), "open /missing.pdf");
}

// Everything after the first zero unit is ignored, so page 3 never appears.
TEST(DdeCommandsTest, TextEndsAtFirstZero) {
    FakeHost host;
    host.Add("/a.pdf");
    std::u16string text = u"[GotoPage(\"/a.pdf\",2)]";
    text += u'\0';
    text += u"[GotoPage(\"/a.pdf\",3)]";
    EXPECT_EQ(RunDdeCommands(text, host), kDdeAck);
    EXPECT_EQ(Join(host.log), "page 2|front");
}

// The lone high surrogate reaches the host as U+FFFD (EF BF BD in UTF-8) followed by "x"; the
// three log entries show the megabyte of brackets is passed over and the GotoPage after it still
// runs.
TEST(DdeCommandsTest, LoneSurrogatesAndHugeTextsDoNotBreakParsing) {
    FakeHost host;
    host.Add("/a.pdf");
    std::u16string text = u"[Open(\"";
    text += char16_t(0xD800);
    text += u"x\")]";
    text += std::u16string(1 << 20, u'[');
    text += u"][GotoPage(\"/a.pdf\",5)]";
    EXPECT_EQ(RunDdeCommands(text, host), kDdeAck);
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_EQ(host.log[0], "open \xef\xbf\xbdx");
}

}  // namespace
