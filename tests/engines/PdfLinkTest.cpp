/*
 * Checks how PdfLink turns a PdfLinkTarget and a host into a destination type, page number,
 * rectangle and value. FakeHost stands for a 3-page document. It supplies a y-flipping page
 * transform, a base URI, a document path, and an embedded-stream saver that records which object
 * was asked for. Each test builds targets with Target or GoTo, wraps them in a PdfLink and
 * compares the getters against a table. U (kDestUnset) marks rectangle coordinates that the link
 * leaves unspecified.
 */
#include <gtest/gtest.h>

#include "engines/PdfLink.h"

namespace {

// A document of 3 pages, 612 x 792, whose PDF space has y upwards.
class FakeHost : public PdfElementHost {
  public:
    // Only page indices 0 to 2 get a transform. The "page out of range" and "unknown page" cases
    // rely on the false return to yield an all-unset rectangle.
    bool PageTransform(int pageIndex, Matrix* out) override {
        // The matrix maps a PDF y to 792 - y, so a PDF top of 700 shows up as 92 in the expected
        // rectangles.
        if (pageIndex < 0 || pageIndex >= 3) return false;
        *out = {1, 0, 0, -1, 0, 792};
        return true;
    }
    std::string BaseUri() override { return base; }
    const std::string& DocumentPath() const override { return path; }
    // The saver always receives the bytes {1, 2, 3}, and its result is passed straight back.
    // savedNum lets a test check that the link forwarded its object number; gen is not looked at.
    bool SaveEmbeddedStream(int num, int gen,
                            const std::function<bool(const std::vector<uint8_t>&)>& saver) override {
        savedNum = num;
        return saver({1, 2, 3});
    }

    std::string base;
    std::string path = "/docs/a.pdf";
    int savedNum = 0;
};

PdfLinkTarget Target(PdfLinkTarget::Kind kind) {
    PdfLinkTarget t;
    t.kind = kind;
    return t;
}

// The four flags say which of left, bottom, right and top the destination actually carries. They
// default to all present, as FitR needs.
PdfLinkTarget GoTo(int pageIndex, PdfExplicitDest::Fit fit, double l, double b, double r, double t,
                   bool lv = true, bool bv = true, bool rv = true, bool tv = true) {
    PdfLinkTarget target = Target(PdfLinkTarget::Kind::GoTo);
    target.dest = {pageIndex, fit, l, b, r, t, lv, bv, rv, tv};
    return target;
}

// A tolerance is used because the values come out of matrix arithmetic. The case name is attached
// so a failing row can be found in the table.
void ExpectRect(const DRect& got, const DRect& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
    EXPECT_NEAR(got.dx, want.dx, 1e-6) << what;
    EXPECT_NEAR(got.dy, want.dy, 1e-6) << what;
}

constexpr double U = kDestUnset;

}  // namespace

// A Launch target is split three ways. A nonzero embeddedNum gives LaunchEmbedded, otherwise isUri
// gives LaunchURL, otherwise LaunchFile. Named actions must match a known name exactly; any other
// name, such as "Quit", maps to None.
TEST(PdfLink, DestinationTypes) {
    using K = PdfLinkTarget::Kind;
    auto launch = [](int embedded, bool isUri) {
        PdfLinkTarget t = Target(K::Launch);
        t.embeddedNum = embedded;
        t.isUri = isUri;
        return t;
    };
    auto named = [](const char* name) {
        PdfLinkTarget t = Target(K::Named);
        t.name = name;
        return t;
    };
    struct Case {
        const char* name;
        PdfLinkTarget target;
        PageDestType type;
    } cases[] = {
        {"go to", Target(K::GoTo), PageDestType::ScrollTo},
        {"uri", Target(K::URI), PageDestType::LaunchURL},
        {"embedded file", launch(12, false), PageDestType::LaunchEmbedded},
        {"launch a url", launch(0, true), PageDestType::LaunchURL},
        {"launch a file", launch(0, false), PageDestType::LaunchFile},
        {"remote", Target(K::GoToR), PageDestType::LaunchFile},
        {"none", Target(K::None), PageDestType::None},
        {"NextPage", named("NextPage"), PageDestType::NextPage},
        {"PrevPage", named("PrevPage"), PageDestType::PrevPage},
        {"FirstPage", named("FirstPage"), PageDestType::FirstPage},
        {"LastPage", named("LastPage"), PageDestType::LastPage},
        {"Find", named("Find"), PageDestType::FindDialog},
        {"FullScreen", named("FullScreen"), PageDestType::FullScreen},
        {"GoBack", named("GoBack"), PageDestType::GoBack},
        {"GoForward", named("GoForward"), PageDestType::GoForward},
        {"GoToPage", named("GoToPage"), PageDestType::GoToPageDialog},
        {"Print", named("Print"), PageDestType::PrintDialog},
        {"SaveAs", named("SaveAs"), PageDestType::SaveAsDialog},
        {"ZoomTo", named("ZoomTo"), PageDestType::ZoomToDialog},
        {"unknown name", named("Quit"), PageDestType::None},
    };
    FakeHost host;
    for (const Case& c : cases) {
        EXPECT_EQ(PdfLink(&host, c.target).GetDestType(), c.type) << c.name;
    }
}

// Worked cases on the 792-high page. FitR with l=100 b=200 r=300 t=500 gives x 100, y 792-500=292,
// dx 200, dy 300. The empty FitR still gets a 0.1 x 0.1 box. FitBH with top 692 gives y 100. FitV
// ignores its left value. Fit and FitH leave x, dx and dy unset.
TEST(PdfLink, DestinationRectangles) {
    using F = PdfExplicitDest::Fit;
    struct Case {
        const char* name;
        PdfLinkTarget target;
        DRect rect;
    } cases[] = {
        {"XYZ left and top", GoTo(1, F::XYZ, 72, 0, 0, 700, true, false, false, true), {72, 92, 0, 0}},
        {"XYZ top only", GoTo(1, F::XYZ, 0, 0, 0, 700, false, false, false, true), {U, 92, 0, 0}},
        {"XYZ left only", GoTo(1, F::XYZ, 72, 0, 0, 0, true, false, false, false), {72, U, 0, 0}},
        {"FitR", GoTo(0, F::FitR, 100, 200, 300, 500), {100, 292, 200, 300}},
        {"empty FitR", GoTo(0, F::FitR, 100, 200, 100, 200), {100, 592, 0.1, 0.1}},
        {"FitH", GoTo(0, F::FitH, 0, 0, 0, 700, false, false, false, true), {U, 92, U, U}},
        {"FitH without top", GoTo(0, F::FitH, 0, 0, 0, 0, false, false, false, false), {U, U, U, U}},
        {"FitBH", GoTo(0, F::FitBH, 0, 0, 0, 692, false, false, false, true), {U, 100, U, U}},
        {"Fit", GoTo(0, F::Fit, 0, 0, 0, 0), {U, U, U, U}},
        {"FitV", GoTo(0, F::FitV, 50, 0, 0, 0), {U, U, U, U}},
        {"page out of range", GoTo(7, F::XYZ, 1, 1, 1, 1), {U, U, U, U}},
        {"unknown page", GoTo(-1, F::XYZ, 1, 1, 1, 1), {U, U, U, U}},
    };
    FakeHost host;
    for (const Case& c : cases) {
        PdfLink link(&host, c.target);
        ExpectRect(link.GetDestRect(), c.rect, c.name);
    }
    // The rectangle uses the 0-based page index from the target, while GetDestPageNo reports it
    // 1-based: index 1 becomes page 2. A URI target has no page and returns 0.
    EXPECT_EQ(PdfLink(&host, GoTo(1, F::Fit, 0, 0, 0, 0)).GetDestPageNo(), 2);
    EXPECT_EQ(PdfLink(&host, Target(PdfLinkTarget::Kind::URI)).GetDestPageNo(), 0);
    ExpectRect(PdfLink(&host, Target(PdfLinkTarget::Kind::URI)).GetDestRect(), {U, U, U, U}, "uri");
}

// Absolute URIs, including mailto, pass through unchanged. Relative ones are resolved against the
// host's BaseUri; with an empty base, the relative text is kept as it is. GetValue and
// GetDestValue must agree.
TEST(PdfLink, WebLinkValues) {
    struct Case {
        const char* uri;
        const char* base;
        const char* value;
    } cases[] = {
        {"http://a.org/x", "http://base.org/", "http://a.org/x"},
        {"mailto:me@a.org", "http://base.org/", "mailto:me@a.org"},
        {"page.html", "http://base.org/", "http://base.org/page.html"},
        {"/abs/page.html", "http://base.org", "http://base.org/abs/page.html"},
        {"?q=1", "http://base.org/s", "http://base.org/s?q=1"},
        {"page.html", "", "page.html"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.base = c.base;
        PdfLinkTarget t = Target(PdfLinkTarget::Kind::URI);
        t.uri = c.uri;
        PdfLink link(&host, t, 1, DRect(10, 20, 100, 10));
        EXPECT_EQ(link.GetDestValue(), c.value) << c.uri;
        EXPECT_EQ(link.GetValue(), c.value) << c.uri;
    }
}

// For an image map, the click is made relative to the link rectangle's origin and rounded. (15.4,
// 27.6) minus (10, 20) gives (5.4, 7.6), which becomes "?5,8". A click at x 500 lies past the
// 100-wide rectangle and yields "?0,0".
TEST(PdfLink, ImageMapsGetTheClickPosition) {
    FakeHost host;
    PdfLinkTarget t = Target(PdfLinkTarget::Kind::URI);
    t.uri = "http://map.org/m";
    t.isMap = true;
    PdfLink link(&host, t, 1, DRect(10, 20, 100, 10));
    EXPECT_EQ(link.GetDestValue(), "http://map.org/m");
    // Until a click position is set, the map URI is returned without a query.
    link.SetClickPos({15.4, 27.6});
    EXPECT_EQ(link.GetDestValue(), "http://map.org/m?5,8");
    link.SetClickPos({500, 27});
    EXPECT_EQ(link.GetDestValue(), "http://map.org/m?0,0");
}

// With embeddedNum set and the name Inner.PDF, the value is the document path, the object number
// and generation 0 joined by colons. With notes.txt, it is only the file name.
TEST(PdfLink, EmbeddedFiles) {
    FakeHost host;
    PdfLinkTarget t = Target(PdfLinkTarget::Kind::Launch);
    t.file = "Inner.PDF";
    t.embeddedNum = 12;
    PdfLink pdf(&host, t);
    EXPECT_EQ(pdf.GetDestType(), PageDestType::LaunchEmbedded);
    EXPECT_EQ(pdf.GetDestValue(), "/docs/a.pdf:12:0");
    std::vector<uint8_t> got;
    // SaveEmbedded reaches the host's SaveEmbeddedStream with object 12, and the saver's bytes
    // arrive unchanged.
    EXPECT_TRUE(pdf.SaveEmbedded([&](const std::vector<uint8_t>& b) { got = b; return true; }));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(host.savedNum, 12);

    t.file = "notes.txt";
    EXPECT_EQ(PdfLink(&host, t).GetDestValue(), "notes.txt");

    // A GoToR link reports its file as the value and its name as the destination name. It has no
    // embedded stream, so SaveEmbedded fails without calling the saver.
    PdfLinkTarget remote = Target(PdfLinkTarget::Kind::GoToR);
    remote.file = "other.pdf";
    remote.name = "chapter2";
    PdfLink r(&host, remote);
    EXPECT_EQ(r.GetDestValue(), "other.pdf");
    EXPECT_EQ(r.GetDestName(), "chapter2");
    EXPECT_FALSE(r.SaveEmbedded([](const std::vector<uint8_t>&) { return true; }));
}
