// A page that never ends in the library: every long engine call on it stops
// when its cookie is aborted, a page load cut short is never kept half done,
// and what the UI thread reads (boxes, transforms) never waits for it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "engines/PdfEngine.h"
#include "engines/PdfLink.h"
#include "utils/FileUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far above any real stop (a few ms), far below "never".
constexpr auto kStopLimit = std::chrono::seconds(20);

std::string BombPath() {
    static std::string path = [] {
        std::string p = testsupport::MakeTempDir() + "/bomb.pdf";
        testsupport::WriteFile(p, MakeFormBombPdf(10, 10, "0 0 1 rg 10 10 50 50 re f"));
        return p;
    }();
    return path;
}

// Runs `work` on a thread, aborts `cookie` after `after`, and returns how
// long the work went on after the abort.
Clock::duration RunThenAbort(AbortCookie& cookie, const std::function<void()>& work,
                             std::chrono::milliseconds after = std::chrono::milliseconds(150)) {
    std::thread t(work);
    std::this_thread::sleep_for(after);
    Clock::time_point aborted = Clock::now();
    cookie.Abort();
    t.join();
    return Clock::now() - aborted;
}

}  // namespace

TEST(PdfAbort, EveryLongCallOnAHostilePageStopsWhenAborted) {
    struct Case {
        const char* what;
        std::function<bool(DocEngine&, AbortCookie&)> run;  // true when it gave the aborted result
    } cases[] = {
        {"render with its own cookie",
         [](DocEngine& e, AbortCookie& c) { return e.RenderBitmap(1, 1.0f, 0, nullptr, RenderTarget::View, &c) == nullptr; }},
        {"render under a scope",
         [](DocEngine& e, AbortCookie& c) {
             AbortScope scope(&c);
             return e.RenderBitmap(1, 1.0f, 0) == nullptr;
         }},
        {"page load (links read from the page text)",
         [](DocEngine& e, AbortCookie& c) {
             AbortScope scope(&c);
             return !e.LoadPageForBench(1);
         }},
        {"text extraction",
         [](DocEngine& e, AbortCookie& c) {
             AbortScope scope(&c);
             return e.ExtractPageText(1).empty();
         }},
        {"print render",
         [](DocEngine& e, AbortCookie& c) { return e.RenderBitmap(1, 1.0f, 0, nullptr, RenderTarget::Print, &c) == nullptr; }},
        {"content box",
         [](DocEngine& e, AbortCookie& c) {
             AbortScope scope(&c);
             DRect box = e.PageContentBox(1);
             return box.dx == 200 && box.dy == 200;  // the whole page when unknown
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = PdfEngine::CreateFromFile(BombPath(), nullptr);
        ASSERT_TRUE(engine);
        AbortCookie cookie;
        bool abortedResult = false;
        Clock::duration after = RunThenAbort(cookie, [&] { abortedResult = c.run(*engine, cookie); });
        EXPECT_LT(after, kStopLimit);
        EXPECT_TRUE(abortedResult);
        // The plain second page is not held up by what happened to the first.
        auto bmp = engine->RenderBitmap(2, 1.0f, 0);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->Size(), ISize(200, 200));
    }
}

// A cookie aborted before the call stops it at once, and the page is not
// kept: a later load without an abort reads it whole, links and all.
TEST(PdfAbort, AnAbortedPageLoadIsRedoneWholeLater) {
    std::string path = testsupport::MakeTempDir() + "/slow.pdf";
    testsupport::WriteFile(path, MakeFormBombPdf(4, 10));
    auto engine = PdfEngine::CreateFromFile(path, nullptr);
    ASSERT_TRUE(engine);
    {
        AbortCookie cookie;
        cookie.Abort();
        AbortScope scope(&cookie);
        EXPECT_FALSE(engine->LoadPageForBench(1));
        EXPECT_TRUE(engine->GetElements(1).empty());
    }
    ASSERT_TRUE(engine->LoadPageForBench(1));
    bool foundLink = false;
    for (auto& el : engine->GetElements(1)) {
        if (PageDestination* dest = el->AsLink()) {
            foundLink |= dest->GetDestValue() == "http://example.com/bomb";
        }
    }
    EXPECT_TRUE(foundLink);
}

// While another thread is stuck loading the hostile page (both engine locks
// held), the geometry the UI thread needs comes at once, and so do named
// destinations, the font list and saving with annotations (from a copy of
// the document).
TEST(PdfAbort, GeometryDoesNotWaitForAStuckPageLoad) {
    auto engine = PdfEngine::CreateFromFile(BombPath(), nullptr);
    ASSERT_TRUE(engine);
    std::vector<UserAnnotation> annots{{UserAnnotationType::Highlight, 2, DRect(10, 10, 50, 20)}};
    engine->UpdateUserAnnotations(&annots);
    std::string saved = testsupport::MakeTempDir() + "/saved.pdf";
    AbortCookie cookie;
    std::thread loader([&] {
        AbortScope scope(&cookie);
        engine->LoadPageForBench(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Clock::time_point start = Clock::now();
    bool savedOk = engine->SaveFileAs(saved, true);
    DRect box = engine->PageMediabox(1);
    PdfElementHost::Matrix m{};
    auto* host = dynamic_cast<PdfElementHost*>(engine.get());
    ASSERT_TRUE(host);
    bool haveTransform = host->PageTransform(0, &m);
    std::vector<uint8_t> data = engine->GetFileData();
    int layout = engine->PreferredLayout();
    std::unique_ptr<PageDestination> dest = engine->GetNamedDest("second");
    std::string fonts = engine->GetProperty(DocumentProperty::FontList);
    auto took = Clock::now() - start;
    cookie.Abort();
    loader.join();
    EXPECT_TRUE(savedOk);
    std::vector<uint8_t> bytes = file::ReadAll(saved).value_or(std::vector<uint8_t>());
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("/Highlight"), std::string::npos);
    EXPECT_EQ(layout, 0);
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->GetDestPageNo(), 2);
    EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
    // Asked again when the engine is free: the same answers from the document itself.
    std::unique_ptr<PageDestination> again = engine->GetNamedDest("second");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetDestPageNo(), 2);
    EXPECT_EQ(engine->GetProperty(DocumentProperty::FontList), fonts);
    EXPECT_EQ(box, DRect(0, 0, 200, 200));
    EXPECT_TRUE(haveTransform);
    EXPECT_EQ(m.d, -1.0);  // PDF's y goes up, the page's down
    EXPECT_FALSE(data.empty());
    EXPECT_LT(took, std::chrono::seconds(2)) << "waited for the page load";
}

// Work that can be abandoned does not wait for another thread's page load
// beyond its own abort: the UI thread measures page 2 under a deadline while
// page 1 is stuck loading, and a render of page 2 gives up when aborted.
TEST(PdfAbort, AbandonableWorkStopsWaitingForAnotherPageLoad) {
    auto engine = PdfEngine::CreateFromFile(BombPath(), nullptr);
    ASSERT_TRUE(engine);
    AbortCookie loaderCookie;
    std::thread loader([&] {
        AbortScope scope(&loaderCookie);
        engine->LoadPageForBench(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Clock::time_point start = Clock::now();
    DRect box;
    {
        DeadlineCookie deadline(300);
        AbortScope scope(&deadline);
        box = engine->PageContentBox(2);
    }
    auto measured = Clock::now() - start;
    AbortCookie renderCookie;
    Clock::duration rendering = RunThenAbort(renderCookie, [&] {
        EXPECT_EQ(engine->RenderBitmap(2, 1.0f, 0, nullptr, RenderTarget::View, &renderCookie), nullptr);
    });
    loaderCookie.Abort();
    loader.join();
    EXPECT_EQ(box, DRect(0, 0, 200, 200)) << "gave up measuring: the whole page";
    EXPECT_LT(measured, kStopLimit);
    EXPECT_LT(rendering, kStopLimit);
    // Once the engine is free, page 2 measures and renders.
    EXPECT_NE(engine->PageContentBox(2), DRect(0, 0, 200, 200));
    EXPECT_NE(engine->RenderBitmap(2, 1.0f, 0), nullptr);
}
