// Forward and inverse search in the frames: attaching a synchronizer to a
// shown PDF, showing a source line's place with a fading (or permanent) mark,
// and starting the editor on a double click.
//
// Threading: UI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "app/Synchronizer.h"
#include "utils/Geometry.h"

class FrameWindow;
class FixedPageModel;
class QPainter;

// The mark of the last forward search, one per frame (a child object of it,
// made on first use).
class ForwardSearchMark : public QObject {
    Q_OBJECT
  public:
    explicit ForwardSearchMark(FrameWindow* frame);

    std::string path;  // the document it was made for
    int page = 0;
    std::vector<IRect> rects;  // page units
    bool shown = false;
    int fadeStep = 0;  // 0 .. 4 while shown
    // Fades the mark: 400 ms, then 100 ms per step.
    QTimer fadeTimer;

    // What a timer tick does: the next step, repainting; gone after step 4.
    void FadeTick();
    void Clear();

  private:
    FrameWindow* frame_;
};

// The frame's mark; with `create`, made when it has none yet.
ForwardSearchMark* FrameForwardSearchMark(FrameWindow* frame, bool create = true);

// For a PDF shown with disk access: a synchronizer for its .pdfsync or
// .synctex(.gz) file, which starts reading on a worker at once; turns on the
// TeX enhancements when there is one.
void AttachSynchronizer(FixedPageModel* model);

// Maps (source, line) with the frame's document and shows the result; false
// when the current document is no fixed-page PDF with a synchronizer.
bool ForwardSearchInFrame(FrameWindow* frame, const std::string& source, int line, int column);
void ShowForwardSearchResult(FrameWindow* frame, const std::string& source, int line, SyncError err,
                             const DocPos& result);

// The first frame whose current document knows `source`; else another tab
// of a frame that does, which is then selected.
FrameWindow* FindFrameForSource(const std::string& source);

// The double click at a canvas point: starts the editor at the source line.
// False when the click should do its usual work (no synchronization file).
bool InverseSearchAt(FrameWindow* frame, IPoint pt);

// Removes a permanent mark (a click on the canvas); false when none shows.
bool RemovePermanentForwardSearchMark(FrameWindow* frame);
void PaintForwardSearchMark(QPainter& p, FrameWindow* frame, FixedPageModel* model);
