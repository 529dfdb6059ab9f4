// The canvas's text selection in viewport terms: mouse points become
// character positions of the page under (or nearest to) them, and the
// selection comes back as rectangles on screen for painting.
//
// Threading: UI thread only, like the model.
#pragma once

#include <string>
#include <vector>

#include "utils/Geometry.h"

class FixedPageModel;

void StartTextSelectionAt(FixedPageModel& model, IPoint pt);
void ExtendTextSelectionTo(FixedPageModel& model, IPoint pt);
// Selects the word under the point; false when nothing got selected.
bool SelectWordAtPoint(FixedPageModel& model, IPoint pt);
// Selects the characters whose centres lie inside `rect` (page units), as
// for a followed link.
bool SelectTextInPageRect(FixedPageModel& model, int pageNo, const DRect& rect);
void SelectAllPagesText(FixedPageModel& model);
// The selection's rectangles in viewport pixels (only those of shown pages).
std::vector<IRect> TextSelectionOnScreen(const FixedPageModel& model);
// A page's part of a rectangle selection, in page units.
struct PagePart {
    int pageNo = 0;
    DRect rect;
};
// The parts of a rectangle selection (viewport pixels) on every shown page
// it touches, in page order.
std::vector<PagePart> PagePartsOf(const FixedPageModel& model, const IRect& screen);
// The text of a rectangle selection (viewport pixels) over every page it
// touches, in page order.
std::u16string TextInScreenRect(FixedPageModel& model, const IRect& screen);
// The first page a rectangle selection touches and the part on it (page
// units); false when it touches none.
bool FirstPagePartOf(const FixedPageModel& model, const IRect& screen, int* pageNo, DRect* part);
