/*
 * Turns viewport points and rectangles into character selections on the model's text selector, and
 * turns the selection back into screen rectangles. A point is mapped to the page under it (or the
 * nearest shown page), then converted to page units, then to the closest glyph, which either
 * starts or extends the selector's range. Starting must come first: extending does nothing until
 * the selector reports it has started. Rectangle selections are split into per-page parts by
 * intersecting them with each shown page's on-screen rectangle.
 */
#include "display/CanvasTextSelection.h"

#include "display/FixedPageModel.h"

namespace {

// The page a point belongs to for selecting: under it, else the nearest.
int PageFor(const FixedPageModel& model, IPoint pt) {
    int page = model.PageAtPoint(pt);
    return model.IsValidPage(page) ? page : model.NearestPage(pt);
}

}  // namespace

void StartTextSelectionAt(FixedPageModel& model, IPoint pt) {
    int page = PageFor(model, pt);
    if (!model.IsValidPage(page)) {
        return;
    }
    DPoint pp = model.ScreenToPage(pt, page);
    TextSelector& sel = model.textSelection();
    sel.Reset();
    sel.StartAt(page, sel.ClosestGlyph(page, pp.x, pp.y));
}

void ExtendTextSelectionTo(FixedPageModel& model, IPoint pt) {
    TextSelector& sel = model.textSelection();
    int page = PageFor(model, pt);
    if (!sel.IsStarted() || !model.IsValidPage(page)) {
        return;
    }
    DPoint pp = model.ScreenToPage(pt, page);
    sel.SelectUpTo(page, sel.ClosestGlyph(page, pp.x, pp.y));
}

bool SelectWordAtPoint(FixedPageModel& model, IPoint pt) {
    int page = PageFor(model, pt);
    if (!model.IsValidPage(page)) {
        return false;
    }
    DPoint pp = model.ScreenToPage(pt, page);
    model.textSelection().SelectWordAt(page, pp.x, pp.y);
    return model.textSelection().HasResult();
}

bool SelectTextInPageRect(FixedPageModel& model, int pageNo, const DRect& rect) {
    if (!model.IsValidPage(pageNo)) {
        return false;
    }
    PageTextRef t = model.textStore().PageText(pageNo);
    int first = -1, last = -1;
    // A character counts when the centre of its non-empty rectangle lies in `rect`; e.g. a
    // character at x=10, y=10, dx=4, dy=6 is tested at (12, 13).
    for (int i = 0; i < t.len; i++) {
        const IRect& r = t.rects[i];
        if (!IsEmptyTextRect(r) && rect.Contains(DPoint{r.x + r.dx / 2.0, r.y + r.dy / 2.0})) {
            if (first < 0) first = i;
            last = i;
        }
    }
    TextSelector& sel = model.textSelection();
    // The old selection is cleared even when nothing matches, so a miss leaves no selection.
    sel.Reset();
    if (first < 0) {
        return false;
    }
    sel.StartAt(pageNo, first);
    // The range runs from the first match to one past the last match, so non-matching characters
    // between them are selected too.
    sel.SelectUpTo(pageNo, last + 1);
    return sel.HasResult();
}

void SelectAllPagesText(FixedPageModel& model) {
    TextSelector& sel = model.textSelection();
    sel.Reset();
    sel.StartAt(1, 0);
    sel.SelectUpTo(model.PageCount(), -1);
}

std::vector<IRect> TextSelectionOnScreen(const FixedPageModel& model) {
    std::vector<IRect> out;
    const TextSelector& sel = model.textSelection();
    const std::vector<int>& pages = sel.ResultPages();
    const std::vector<IRect>& rects = sel.ResultRects();
    // ResultPages and ResultRects are read as parallel arrays, with one page number for each
    // rectangle.
    for (size_t i = 0; i < rects.size(); i++) {
        if (!model.IsPageShown(pages[i])) {
            continue;
        }
        IRect r = model.PageToScreen(pages[i], DRect(rects[i]));
        // Rectangles that collapse to zero width or height after conversion are dropped.
        if (r.dx > 0 && r.dy > 0) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<PagePart> PagePartsOf(const FixedPageModel& model, const IRect& screen) {
    std::vector<PagePart> parts;
    // Pages are walked from 1 upwards, which puts the parts, and the joined text built from them,
    // in page order.
    for (int page = 1; page <= model.PageCount(); page++) {
        const PageLayoutInfo* info = model.PageInfo(page);
        if (!info || !info->shown) {
            continue;
        }
        IRect on = screen.Intersect(info->pageOnScreen);
        if (on.dx > 0 && on.dy > 0) {
            parts.push_back({page, model.ScreenToPage(on, page)});
        }
    }
    return parts;
}

std::u16string TextInScreenRect(FixedPageModel& model, const IRect& screen) {
    std::u16string out;
    for (const PagePart& part : PagePartsOf(model, screen)) {
        // Each page's text is appended with no separator between pages.
        out += model.TextInRect(part.pageNo, part.rect);
    }
    return out;
}

bool FirstPagePartOf(const FixedPageModel& model, const IRect& screen, int* pageNo, DRect* part) {
    std::vector<PagePart> parts = PagePartsOf(model, screen);
    if (parts.empty()) {
        return false;
    }
    *pageNo = parts[0].pageNo;
    *part = parts[0].rect;
    return true;
}
