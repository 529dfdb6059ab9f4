// Page text with one rectangle per UTF-16 unit, as DocEngine::ExtractPageText
// returns it. Engines that read text through a library (MuPDF for PDF and XPS)
// feed the library's characters, span by span and line by line, into a
// PageTextBuilder; the builder applies the rules every engine shares:
//
//  - a character above U+FFFF becomes a surrogate pair, both halves with the
//    character's rectangle;
//  - white space in U+0000..U+0020 becomes one " ", dropped at the start of
//    the text and right after other white space; other control characters,
//    U+DFFE, U+DFFF, U+FDD0..U+FDEF, U+FFFE and U+FFFF become "?";
//  - every emitted character gets the enclosing integer rectangle of its box;
//  - between two spans of a line a " " is added unless the text already ends
//    in one (its rectangle continues the previous character's, half as wide);
//  - each line ends with the separator (one trailing white space removed
//    first), whose units get all-zero rectangles.
//
// Not thread-safe; one builder per extraction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/Geometry.h"

class PageTextBuilder {
  public:
    // `wantRects` false skips the rectangle bookkeeping (plain text only).
    explicit PageTextBuilder(std::u16string_view lineSep, bool wantRects = true);

    // `box` is the character's box in page coordinates.
    void AddChar(char32_t c, const DRect& box);
    // Ends the current span; the next character of the same line starts a new
    // one (and gets a separating space).
    void EndSpan();
    void EndLine();

    const std::u16string& Text() const { return text_; }
    // One rectangle per unit of Text(); empty when rectangles were not wanted.
    const std::vector<IRect>& Rects() const { return rects_; }
    std::u16string TakeText() { return std::move(text_); }
    std::vector<IRect> TakeRects() { return std::move(rects_); }

  private:
    void Push(char16_t c, const IRect& r);
    bool EndsInWhiteSpace() const;

    std::u16string lineSep_;
    bool wantRects_;
    std::u16string text_;
    std::vector<IRect> rects_;
    size_t spanStart_ = 0;      // text length when the current span began
    bool spanPending_ = false;  // a finished non-empty span waits for its successor
};

// True for the characters ExtractPageText shows as "?" (controls other than
// white space and the non-characters listed above).
bool IsReplacedTextChar(char32_t c);
