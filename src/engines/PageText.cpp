/*
 * Turns library characters into UTF-16 page text, with rectangles when wanted, under the rules
 * listed in the header. AddChar first settles a span break left pending by EndSpan; EndLine
 * cancels that break and appends the separator. Push keeps text_ and rects_ the same length
 * whenever rectangles are kept.
 */
#include "engines/PageText.h"

#include "utils/StrUtil.h"

namespace {

bool IsAsciiWhiteSpace(char32_t c) {
    // '\t'..'\r' is 0x09..0x0D: tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool IsReplacedTextChar(char32_t c) {
    if (c <= 0x20) {
        return !IsAsciiWhiteSpace(c);
    }
    return c == 0xDFFE || c == 0xDFFF || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF;
}

PageTextBuilder::PageTextBuilder(std::u16string_view lineSep, bool wantRects)
    : lineSep_(lineSep), wantRects_(wantRects) {}

void PageTextBuilder::Push(char16_t c, const IRect& r) {
    text_.push_back(c);
    if (wantRects_) {
        rects_.push_back(r);
    }
}

bool PageTextBuilder::EndsInWhiteSpace() const {
    return !text_.empty() && str::IsWhiteSpace(text_.back());
}

void PageTextBuilder::AddChar(char32_t c, const DRect& box) {
    if (spanPending_) {
        spanPending_ = false;
        if (!text_.empty() && text_.back() != u' ') {
            // text_ is non-empty here, so rects_ has a last entry whenever wantRects_ is set.
            IRect prev = wantRects_ ? rects_.back() : IRect();
            Push(u' ', IRect(prev.Right(), prev.y, prev.dx / 2, prev.dy));
        }
        spanStart_ = text_.size();
    }
    IRect r = wantRects_ ? box.Round() : IRect();
    if (IsAsciiWhiteSpace(c)) {
        // Runs of white space collapse to one space; none leads the text.
        if (!text_.empty() && !EndsInWhiteSpace()) {
            Push(u' ', r);
        }
        return;
    }
    if (IsReplacedTextChar(c) || c > 0x10FFFF) {
        Push(u'?', r);
        return;
    }
    if (c > 0xFFFF) {
        // U+1F600 gives c = 0xF600, so the pair is 0xD83D (0xD800 + 0x3D), then 0xDE00 (0xDC00 +
        // 0x200).
        c -= 0x10000;
        Push((char16_t)(0xD800 + (c >> 10)), r);
        Push((char16_t)(0xDC00 + (c & 0x3FF)), r);
        return;
    }
    Push((char16_t)c, r);
}

void PageTextBuilder::EndSpan() {
    if (text_.size() > spanStart_) {
        spanPending_ = true;
    }
}

void PageTextBuilder::EndLine() {
    spanPending_ = false;
    if (!lineSep_.empty() && !text_.empty()) {
        if (EndsInWhiteSpace()) {
            text_.pop_back();
            if (wantRects_) {
                rects_.pop_back();
            }
        }
        for (char16_t c : lineSep_) {
            Push(c, IRect());
        }
    }
    // Spans are measured from here, so a line that adds nothing leaves no pending space.
    spanStart_ = text_.size();
}
