// The command language that other programs (editors, scripts, a second start
// of this program) use to drive a running instance: bracketed commands such
// as [Open("file.pdf")][GotoPage("file.pdf",3)] written one after another.
//
// Threading: parsing has no shared state. RunDdeCommands runs on the UI
// thread, because its host touches windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class FrameWindow;

// Set in the status word when at least one command reached its target.
constexpr uint16_t kDdeAck = 0x8000;

// Strings are UTF-8 (converted from the UTF-16 text; bad units become
// U+FFFD). Flags count as set when not 0.
struct DdeOpenCmd {
    std::string path;
    bool newWindow = false, setFocus = false, forceRefresh = false;
};
struct DdeGotoPageCmd {
    std::string path;
    unsigned page = 0;
};
struct DdeGotoNamedDestCmd {
    std::string path, name;
};
struct DdeSetViewCmd {
    std::string path, displayMode;
    float zoom = -99.0f;
    int scrollX = -1, scrollY = -1;
};
struct DdeForwardSearchCmd {
    std::optional<std::string> path;  // none: find the document by its source
    std::string source;
    unsigned line = 0, column = 0;
    bool newWindow = false, setFocus = false;
};
using DdeCommand = std::variant<DdeOpenCmd, DdeGotoPageCmd, DdeGotoNamedDestCmd,
                                DdeSetViewCmd, DdeForwardSearchCmd>;

// Matches the command forms, in their fixed order, at `pos`. On success
// `next` is the position after the command's "]". None when no form matches.
std::optional<DdeCommand> ParseDdeCommand(std::u16string_view text, size_t pos, size_t* next);

// What the commands act on: the frames and their documents. The frame window
// implements it; tests use a fake. Frames are borrowed and may be null.
class DdeHost {
  public:
    virtual ~DdeHost() = default;

    // The frame whose current document is `path` (same file, not same
    // spelling); with `selectTab`, other tabs are searched too and the
    // matching one is selected.
    virtual FrameWindow* FindFrameForFile(const std::string& path, bool selectTab) = 0;
    // The frame with a document built from `source` (forward search).
    virtual FrameWindow* FindFrameForSource(const std::string& source) { return nullptr; }
    // Opens `path` through the document loader, shown and placed: into a new
    // window when `newWindow`, else where the loader puts it. The frame that
    // shows it, or null.
    virtual FrameWindow* OpenDocument(const std::string& path, bool newWindow) = 0;
    // The path of the frame's current document.
    virtual std::string CurrentFilePath(FrameWindow* frame) = 0;
    // False when an earlier load failed and the frame shows no document.
    virtual bool HasController(FrameWindow* frame) = 0;
    // `automatic`: as after an outside change of the file.
    virtual void ReloadDocument(FrameWindow* frame, bool automatic) = 0;
    // Restored first when minimized.
    virtual void BringToForeground(FrameWindow* frame) = 0;

    virtual int PageCount(FrameWindow* frame) = 0;
    // Records a history point first.
    virtual void GoToPage(FrameWindow* frame, int page) = 0;
    virtual void GoToNamedDest(FrameWindow* frame, const std::string& name) {}
    virtual void SetDisplayMode(FrameWindow* frame, int displayMode) = 0;
    virtual void SetZoom(FrameWindow* frame, float zoom) = 0;
    virtual bool IsFixedPage(FrameWindow* frame) = 0;
    // Keeps the current page; (x, y) in page units.
    virtual void ScrollTo(FrameWindow* frame, int x, int y) = 0;
    // Shows the place of (source, line, column) when the current document is
    // a PDF on fixed pages with a synchronizer; false otherwise.
    virtual bool ForwardSearch(FrameWindow* frame, const std::string& source, int line, int column) {
        return false;
    }
};

// Runs every command of `text` in order and returns the status word: 0, or
// kDdeAck when a command reached its target. A command that no form matches
// is skipped through its "]"; without one, execution ends.
uint16_t RunDdeCommands(std::u16string_view text, DdeHost& host);
// The command itself, for callers that parsed already.
bool RunDdeCommand(const DdeCommand& cmd, DdeHost& host);

// A command text as it travels between instances: UTF-16LE with a
// terminating zero.
std::string CommandPayload(std::u16string_view text);
// The text of a payload, when its last UTF-16 unit (at the size rounded down
// to even, minus 2) is the terminating zero; none otherwise.
std::optional<std::u16string> CommandTextFromPayload(std::string_view payload);
// Runs a payload's commands; 0 for a payload without its terminating zero.
uint16_t RunCommandPayload(std::string_view payload, DdeHost& host);
