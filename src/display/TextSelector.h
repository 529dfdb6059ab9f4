// A text selection between two character positions of the page text,
// possibly across pages, turned into one rectangle per run of characters
// (a line, or the part of a line in the range). Also the character rules
// the selection and the search share.
//
// Threading: one selector is used by one thread at a time (the canvas's by
// the UI thread, a searcher's by the find thread); the page text store
// underneath is shared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/PageTextStore.h"
#include "utils/Geometry.h"

class DocEngine;

// Word characters: letters, digits, combining marks and "_". Characters
// from U+2E80 on (CJK and beyond) do not count, so every one of them is a
// word of its own for whole-word matching and selection.
bool IsWordChar(char16_t c);
bool IsTextSpace(char16_t c);
// Simple lower-case mapping of one UTF-16 unit (surrogates unchanged).
char16_t FoldCase(char16_t c);

class TextSelector {
  public:
    // Neither is owned; both must outlive the selector.
    TextSelector(DocEngine* engine, PageTextStore* store);
    virtual ~TextSelector() = default;

    // glyph < 0 counts from the end of the page's text: -1 is its end.
    void StartAt(int pageNo, int glyph);
    void SelectUpTo(int pageNo, int glyph);
    // The word (run of word characters) around the character nearest to
    // the page point.
    void SelectWordAt(int pageNo, double x, double y);
    // The character position nearest to a page point: the position after
    // the nearest character when the point is right of its middle. Uses
    // (and when needed extracts) the page's text.
    int ClosestGlyph(int pageNo, double x, double y);
    // The point lies on a character of the already extracted text; never
    // extracts.
    bool IsOverGlyph(int pageNo, double x, double y) const;
    void CopyFrom(const TextSelector& other);
    // The selected characters, runs joined by `separator`.
    std::u16string ExtractText(std::u16string_view separator);
    void Reset();

    int PageCount() const { return store_->PageCount(); }
    bool IsStarted() const { return startPage_ > 0; }
    // Result: parallel lists of page numbers and rectangles (page units).
    const std::vector<int>& ResultPages() const { return pages_; }
    const std::vector<IRect>& ResultRects() const { return rects_; }
    bool HasResult() const { return !rects_.empty(); }
    int startPage() const { return startPage_; }
    int startGlyph() const { return startGlyph_; }
    int endPage() const { return endPage_; }
    int endGlyph() const { return endGlyph_; }

  protected:
    PageTextRef TextOf(int pageNo) { return store_->PageText(pageNo); }
    // The range in reading order: (page, glyph) pairs, glyphs resolved.
    struct Range {
        int firstPage, firstGlyph, lastPage, lastGlyph;
    };
    Range NormalizedRange();

    DocEngine* engine_;
    PageTextStore* store_;
    int startPage_ = -1, startGlyph_ = -1, endPage_ = -1, endGlyph_ = -1;
    std::vector<int> pages_;
    std::vector<IRect> rects_;

  private:
    int ResolveGlyph(int pageNo, int glyph);
};

// The characters of a page whose rectangles lie at least 30% inside
// `rect` (page units), lines joined by "\r\n".
std::u16string TextInRect(PageTextStore& store, int pageNo, const DRect& rect);
// Runs of white space become one space; none at either end.
std::u16string NormalizeSpaces(std::u16string_view text);
