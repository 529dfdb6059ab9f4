// Lays out a 2,000-page document (no real engine: fixed page sizes, every
// fifth page landscape) in each display mode and scrolls through it,
// printing the time per relayout and per scroll step.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "display/FixedPageModel.h"

namespace {

constexpr int kPages = 2000;

class SizesEngine : public DocEngine {
  public:
    explicit SizesEngine(std::vector<DSize> sizes) : sizes_(std::move(sizes)) {}
    std::unique_ptr<DocEngine> Clone() override { return std::make_unique<SizesEngine>(sizes_); }
    int PageCount() const override { return (int)sizes_.size(); }
    DRect PageMediabox(int pageNo) override { return {0, 0, sizes_[pageNo - 1].dx, sizes_[pageNo - 1].dy}; }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int, float, int, const DRect*, RenderTarget,
                                                 AbortCookie*) override {
        return nullptr;
    }
    std::vector<uint8_t> GetFileData() override { return {}; }
    bool SaveFileAs(const std::string&, bool) override { return false; }
    float GetFileDPI() const override { return 72; }
    const char* GetDefaultFileExt() const override { return ".pdf"; }
    bool LoadPageForBench(int) override { return true; }

  private:
    std::vector<DSize> sizes_;
};

double Now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<FixedPageModel> Open(DisplayMode mode, float zoom) {
    std::vector<DSize> sizes;
    for (int i = 0; i < kPages; i++) {
        sizes.push_back(i % 5 == 4 ? DSize{792, 612} : DSize{612, 792});
    }
    auto model = std::make_unique<FixedPageModel>(std::make_unique<SizesEngine>(sizes), EngineKind::PDF,
                                                  nullptr);
    model->InitLayout(mode, 1, 1200, 900, 96);
    model->SetZoom(zoom);
    return model;
}

// Relayout of the whole document (all pages placed in continuous modes, one
// row otherwise, but every page record is visited either way), alternating
// two zooms so nothing is a no-op.
double TimeRelayout(FixedPageModel& m, int rounds) {
    double start = Now();
    for (int i = 0; i < rounds; i++) {
        m.LayoutPages(i % 2 ? 100.0f : kZoomFitWidth, m.rotation());
    }
    return (Now() - start) / rounds;
}

// Scrolls from the top to the end a screen at a time (continuous) or a row
// at a time; returns ms per step and the number of steps.
double TimeScrollThrough(FixedPageModel& m, int* steps) {
    m.ShowPage(1, false);
    double start = Now();
    int n = 0;
    if (IsContinuous(m.CurrentDisplayMode())) {
        int lastY = -1;
        while (m.viewport().y != lastY) {
            lastY = m.viewport().y;
            m.ScrollYBy(m.viewport().dy, true);
            n++;
        }
    } else {
        while (m.NextPage()) n++;
    }
    *steps = n;
    return n ? (Now() - start) / n : 0;
}

}  // namespace

int main() {
    const DisplayMode modes[] = {DisplayMode::SinglePage, DisplayMode::Facing,
                                 DisplayMode::BookView,   DisplayMode::Continuous,
                                 DisplayMode::ContinuousFacing, DisplayMode::ContinuousBookView};
    printf("%d pages, 1200 x 900 viewport, 96 dpi\n", kPages);
    printf("%-22s %14s %18s %14s %8s\n", "mode", "relayout ms", "ms / 100 pages", "scroll ms", "steps");
    for (DisplayMode mode : modes) {
        auto m = Open(mode, kZoomFitWidth);
        int rounds = IsContinuous(mode) ? 200 : 20000;
        double relayout = TimeRelayout(*m, rounds);
        int steps = 0;
        double scroll = TimeScrollThrough(*m, &steps);
        printf("%-22s %14.4f %18.4f %14.4f %8d\n", DisplayModeName(mode), relayout,
               relayout * 100.0 / kPages, scroll, steps);
    }
    return 0;
}
