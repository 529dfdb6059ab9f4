// The frames as the target of commands from other programs and from second
// starts: the command language's host, and the handler of the instance
// channel's messages.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/DdeCommands.h"

struct ChannelMessage;

class FrameDdeHost : public DdeHost {
  public:
    FrameWindow* FindFrameForFile(const std::string& path, bool selectTab) override;
    FrameWindow* FindFrameForSource(const std::string& source) override;
    FrameWindow* OpenDocument(const std::string& path, bool newWindow) override;
    std::string CurrentFilePath(FrameWindow* frame) override;
    bool HasController(FrameWindow* frame) override;
    void ReloadDocument(FrameWindow* frame, bool automatic) override;
    void BringToForeground(FrameWindow* frame) override;
    int PageCount(FrameWindow* frame) override;
    void GoToPage(FrameWindow* frame, int page) override;
    void GoToNamedDest(FrameWindow* frame, const std::string& name) override;
    void SetDisplayMode(FrameWindow* frame, int displayMode) override;
    void SetZoom(FrameWindow* frame, float zoom) override;
    bool IsFixedPage(FrameWindow* frame) override;
    void ScrollTo(FrameWindow* frame, int x, int y) override;
    bool ForwardSearch(FrameWindow* frame, const std::string& source, int line, int column) override;
};

// The frame whose current document is `path` (the same file, however it is
// spelled); with `selectTab`, other tabs too, selecting the one found.
FrameWindow* FindFrameForFile(const std::string& path, bool selectTab);
void BringFrameToForeground(FrameWindow* frame);
// Shows the document's destination of that name, as following a link to it
// would; false when the document has none.
bool GoToNamedDestination(FrameWindow* frame, const std::string& name);

// Runs a message of the instance channel: a command text gives its status
// word; an empty one (a second start without files) brings the newest frame
// forward. Other tags give 0.
uint32_t HandleInstanceMessage(const ChannelMessage& msg);
