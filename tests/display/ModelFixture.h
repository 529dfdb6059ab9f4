// Building a model over a FakeEngine and checking what must hold after
// every operation.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FakeEngine.h"
#include "display/FixedPageModel.h"

struct ModelSetup {
    std::vector<DSize> sizes = SamePages(5, {100, 200});
    DisplayMode mode = DisplayMode::SinglePage;
    int startPage = 1;
    ISize viewport{600, 1200};
    float zoom = 100;
    float fileDpi = 72;
    float screenDpi = 72;  // dpiFactor 1 unless a test says otherwise
    LayoutSettings settings;
    std::vector<DRect> contentBoxes;
    int preferredLayout = 0;
    bool imageCollection = false;
};

// The host is declared first so that it outlives the model.
struct TestModel {
    RecordingHost host;
    FakeEngine* engine = nullptr;
    std::unique_ptr<FixedPageModel> model;

    FixedPageModel* operator->() { return model.get(); }
    FixedPageModel& operator*() { return *model; }
};

inline std::unique_ptr<TestModel> OpenModel(const ModelSetup& s) {
    auto t = std::make_unique<TestModel>();
    auto engine = std::make_unique<FakeEngine>(s.sizes, s.fileDpi);
    engine->contentBoxes = s.contentBoxes;
    engine->preferredLayout = s.preferredLayout;
    engine->imageCollection = s.imageCollection;
    t->engine = engine.get();
    t->model = std::make_unique<FixedPageModel>(std::move(engine), EngineKind::PDF, &t->host, s.settings);
    t->model->InitLayout(s.mode, s.startPage, s.viewport.dx, s.viewport.dy, s.screenDpi);
    t->model->SetZoom(s.zoom);
    t->model->ShowPage(s.startPage, false);
    return t;
}

// Scroll offsets stay inside the canvas, the canvas covers the viewport,
// and single-row modes show exactly the current row.
inline void ExpectInvariants(const FixedPageModel& m) {
    const IRect& v = m.viewport();
    ISize c = m.canvasSize();
    EXPECT_GE(v.x, 0);
    EXPECT_LE(v.x, c.dx - v.dx);
    EXPECT_GE(v.y, 0);
    EXPECT_LE(v.y, c.dy - v.dy);
    EXPECT_GE(c.dx, v.dx);
    EXPECT_GE(c.dy, v.dy);
    bool continuous = IsContinuous(m.CurrentDisplayMode());
    int first = m.RowStart(m.startPage()), last = m.RowEnd(m.startPage());
    for (int p = 1; p <= m.PageCount(); p++) {
        bool expectShown = continuous || (first <= p && p <= last);
        EXPECT_EQ(m.IsPageShown(p), expectShown) << "page " << p;
    }
}
