// A MuPDF device that records a page into a display list and draws it on a
// second device in the same pass, so the first render of a page interprets
// its content once instead of recording it and then replaying the list.
//
// Calls arrive in page space; the list device gets them unchanged, the
// target device gets them transformed by `toView`. Where images are drawn is
// noted (page space) on the way.
#pragma once

#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

// Where images were drawn, in page space. `complete` turns false when the
// list could not grow: no C++ exception may cross MuPDF's C frames.
struct RecordedImages {
    std::vector<fz_rect> rects;
    bool complete = true;
};

// Borrows `list`, `target` and `images`; the caller closes and drops the
// returned device before any of them.
fz_device* NewRecordingDevice(fz_context* ctx, fz_device* list, fz_device* target, fz_matrix toView,
                              RecordedImages* images);
