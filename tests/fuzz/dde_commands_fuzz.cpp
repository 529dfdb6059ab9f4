// libFuzzer target: channel payloads through the command parser and runner.
// The input is a raw payload as a second start would send it.
#include "app/DdeCommands.h"

#include <cstdlib>

class FrameWindow {};

namespace {

// Answers every lookup with one frame of 10 pages, so each command's whole
// path runs.
class FuzzHost : public DdeHost {
  public:
    FrameWindow frame;
    bool controller = true;
    FrameWindow* FindFrameForFile(const std::string& path, bool) override {
        controller = path.size() % 3 != 0;
        return path.size() % 2 ? &frame : nullptr;
    }
    FrameWindow* FindFrameForSource(const std::string& s) override { return s.empty() ? nullptr : &frame; }
    FrameWindow* OpenDocument(const std::string& path, bool) override { return path.size() % 5 ? &frame : nullptr; }
    std::string CurrentFilePath(FrameWindow*) override { return "x"; }
    bool HasController(FrameWindow*) override { return controller; }
    void ReloadDocument(FrameWindow*, bool) override { controller = true; }
    void BringToForeground(FrameWindow*) override {}
    int PageCount(FrameWindow*) override { return 10; }
    void GoToPage(FrameWindow*, int page) override {
        if (page < 1 || page > 10) abort();
    }
    void SetDisplayMode(FrameWindow*, int mode) override {
        if (mode < 1 || mode > 6) abort();
    }
    void SetZoom(FrameWindow*, float zoom) override {
        if (zoom != zoom) abort();
    }
    bool IsFixedPage(FrameWindow*) override { return true; }
    void ScrollTo(FrameWindow*, int, int) override {}
    bool ForwardSearch(FrameWindow*, const std::string&, int line, int column) override {
        if (line < 0 || column < 0) abort();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view payload((const char*)data, size);
    FuzzHost host;
    std::u16string text;
    if (auto t = CommandTextFromPayload(payload)) {
        text = *t;
    } else {
        // Unterminated payloads are refused by the channel; run them anyway.
        for (size_t i = 0; i + 1 < size; i += 2) text += (char16_t)(data[i] | (data[i + 1] << 8));
    }
    uint16_t status = RunDdeCommands(text, host);
    if (status != 0 && status != kDdeAck) abort();
    return 0;
}
