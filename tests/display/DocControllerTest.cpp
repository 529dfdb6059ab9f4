// The behaviour DocController gives controllers that do not bring their own.
#include <gtest/gtest.h>

#include "display/DocController.h"

namespace {

// Pages shown one at a time; remembers every ShowPage call.
class PagerController : public DocController {
  public:
    // A fresh controller stands on page 1, because current_ starts there; only the page count is
    // configurable.
    explicit PagerController(int pages) : pages_(pages) {}
    // Each entry is (page, addToHistory) as ShowPage received it, in call order. DefaultNavigation
    // compares the list with the expected sequence.
    std::vector<std::pair<int, bool>> shown;

    const std::string& DocumentPath() const override { return path_; }
    std::string DefaultExtension() const override { return ".chm"; }
    int PageCount() const override { return pages_; }
    std::string DocumentProperty(::DocumentProperty) override { return {}; }
    int CurrentPage() const override { return current_; }
    // Updating current_ here lets the inherited navigation read the new position through
    // CurrentPage. The recorded pair exposes the history flag those methods pass.
    void ShowPage(int pageNo, bool addToHistory) override {
        current_ = pageNo;
        shown.push_back({pageNo, addToHistory});
    }
    bool CanMoveInHistory(int) const override { return false; }
    void MoveInHistory(int) override {}
    void ChangeDisplayMode(DisplayMode, bool) override {}
    DisplayMode CurrentDisplayMode() const override { return DisplayMode::SinglePage; }
    void SetPresentation(bool) override {}
    void SetZoom(float, std::optional<IPoint>) override {}
    float ZoomSetting(bool) const override { return 100; }
    float NextZoomStep(float towards) override { return towards; }
    void ResizeViewport(int, int) override {}
    bool HasOutline() override { return false; }
    TocItem* OutlineRoot() override { return nullptr; }
    void ScrollToDestination(PageDestination*) override {}
    std::unique_ptr<PageDestination> FindNamedDestination(const std::string&) override { return nullptr; }
    void SaveStateTo(ControllerState&) override {}
    void RequestThumbnail(int, int, ThumbnailCallback) override {}

  private:
    std::string path_ = "help.chm";
    int pages_;
    int current_ = 1;
};

}  // namespace

// There are 3 pages and the controller starts on page 1. A step past either end returns false and
// makes no ShowPage call. So does asking for the first or last page while already on it.
TEST(DocController, DefaultNavigation) {
    PagerController c(3);
    EXPECT_FALSE(c.PreviousPage());
    EXPECT_FALSE(c.FirstPage());
    EXPECT_TRUE(c.NextPage());
    EXPECT_TRUE(c.NextPage());
    EXPECT_FALSE(c.NextPage());
    EXPECT_FALSE(c.LastPage());
    // The argument does not make this step a history point: the recorded call is (2, false).
    EXPECT_TRUE(c.PreviousPage(true));
    EXPECT_TRUE(c.FirstPage());
    EXPECT_TRUE(c.LastPage());
    // Only the jumps to the first and last page are history points.
    std::vector<std::pair<int, bool>> expected = {{2, false}, {3, false}, {2, false}, {1, true}, {3, true}};
    EXPECT_EQ(c.shown, expected);
}

TEST(DocController, DefaultLabelsAndPages) {
    PagerController c(12);
    EXPECT_FALSE(c.HasPageLabels());
    EXPECT_EQ(c.LabelForPage(7), "7");
    struct Case {
        const char* label;
        int page;
    } cases[] = {{"7", 7}, {"  12", 12}, {"-3", -3}, {"+4", 4}, {"5b", 5}, {"iv", 0}, {"", 0}};
    // PageForLabel is expected to read a leading integer. Leading spaces and a sign are accepted,
    // text after the digits is ignored, and a label with no leading digits gives 0.
    for (const Case& k : cases) {
        EXPECT_EQ(c.PageForLabel(k.label), k.page) << k.label;
    }
    // Valid pages run from 1 to PageCount, here 12.
    EXPECT_TRUE(c.IsValidPage(12));
    EXPECT_FALSE(c.IsValidPage(13));
    EXPECT_FALSE(c.IsValidPage(0));
    EXPECT_EQ(c.AsFixedPage(), nullptr);
    EXPECT_EQ(c.AsChm(), nullptr);
    EXPECT_EQ(c.AsReflow(), nullptr);
}
