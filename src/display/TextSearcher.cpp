/*
 * Finds a text pattern page by page and turns each hit into this searcher's own selection. SetText
 * parses the pattern: whole-word flags, the pattern proper, and an anchor (its leading word
 * characters) that the scans look for first. FindFrom walks pages, and FindOnPage loops
 * NextCandidate for a cheap anchor hit, then MatchLen for the full comparison, then
 * StartAt/SelectUpTo. findPage_ and findIndex_ carry the position between calls, so FindNext
 * resumes there. noMatch_ remembers pages with no hit and is cleared whenever the pattern or case
 * mode changes. RunFindJob ties these together, deciding between continuing, starting fresh and
 * wrapping around.
 */
#include "display/TextSearcher.h"

#include <algorithm>
#include <cstring>

namespace {

bool CharsMatch(char16_t p, char16_t t, bool caseSensitive) {
    if (p == t || (!caseSensitive && FoldCase(p) == FoldCase(t))) {
        return true;
    }
    // Typed ASCII stands for its typographic forms in the text.
    switch (p) {
        // These are the Unicode hyphen and dash range, the single quotation marks, and the double
        // quotation marks respectively.
        case u'-': return t >= 0x2010 && t <= 0x2014;
        case u'\'': return t >= 0x2018 && t <= 0x201B;
        case u'"': return t >= 0x201C && t <= 0x201F;
        default: break;
    }
    return IsTextSpace(p) && IsTextSpace(t);
}

// The anchor's first unit, as the scans look for it.
int FindForward(std::u16string_view text, int from, std::u16string_view anchor, std::u16string_view folded,
                bool caseSensitive) {
    int n = (int)text.size(), m = (int)anchor.size();
    if (caseSensitive) {
        size_t pos = text.find(anchor, (size_t)std::max(from, 0));
        return pos == std::u16string_view::npos ? -1 : (int)pos;
    }
    // Needs a non-empty anchor; NextCandidate only calls this when anchor_ has characters.
    // Candidates stop where the anchor would run past the text's end.
    char16_t first = folded[0];
    for (int i = std::max(from, 0); i + m <= n; i++) {
        if (FoldCase(text[i]) != first) {
            continue;
        }
        int k = 1;
        while (k < m && FoldCase(text[i + k]) == folded[k]) {
            k++;
        }
        if (k == m) {
            return i;
        }
    }
    return -1;
}

int FindBackward(std::u16string_view text, int before, std::u16string_view folded) {
    int n = (int)text.size(), m = (int)folded.size();
    // Starts at the last position that is both before `before` and leaves room for the whole
    // anchor, then walks back. The hit returned therefore starts strictly before `before`.
    for (int i = std::min(before - 1, n - m); i >= 0; i--) {
        int k = 0;
        while (k < m && FoldCase(text[i + k]) == folded[k]) {
            k++;
        }
        if (k == m) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Sized one larger than the page count so it can be indexed by the 1-based page number. Entry 0 is
// unused, and the size is fixed at construction.
TextSearcher::TextSearcher(DocEngine* engine, PageTextStore* store)
    : TextSelector(engine, store), noMatch_((size_t)store->PageCount() + 1, 0) {}

void TextSearcher::ClearNoMatch() {
    std::fill(noMatch_.begin(), noMatch_.end(), 0);
}

bool TextSearcher::IsNoMatch(int pageNo) const {
    return pageNo >= 1 && pageNo < (int)noMatch_.size() && noMatch_[(size_t)pageNo];
}

void TextSearcher::SetText(std::u16string_view raw) {
    std::u16string_view text = raw;
    // A single space counts, not two: " cat" asks for word starts, while "  cat" keeps both spaces
    // as pattern text.
    bool oneLeading = !text.empty() && text[0] == u' ' && (text.size() < 2 || text[1] != u' ');
    size_t n = text.size();
    bool oneTrailing = n > 0 && text[n - 1] == u' ' && (n < 2 || text[n - 2] != u' ');
    wholeWordStart_ = oneLeading;
    wholeWordEnd_ = oneTrailing;
    if (oneLeading) {
        text.remove_prefix(1);
    }
    // The flags above are set before this early return. The comparison is on the raw text, though,
    // so " cat" and "cat" are different searches.
    if (hasText_ && raw == lastText_) {
        return;
    }
    Reset();
    hasText_ = true;
    lastText_ = std::u16string(raw);
    findText_ = std::u16string(text);
    // "cat " becomes "cat" here. The trailing space survives only in lastText_, which is what
    // later SetText calls compare.
    if (oneTrailing && !findText_.empty() && findText_.back() == u' ') {
        findText_.pop_back();
    }
    anchor_.clear();
    size_t k = 0;
    // The anchor is the run of leading word characters: "don't" gives "don". A pattern starting
    // with a non-word character such as ", x" gives ",". Quotes, hyphens and spaces leave the
    // anchor empty, and then every position is a candidate.
    while (k < findText_.size() && IsWordChar(findText_[k])) {
        k++;
    }
    if (k > 0) {
        anchor_ = findText_.substr(0, k);
    } else if (!findText_.empty()) {
        char16_t c = findText_[0];
        // These have typographic variants (and any white space matches any
        // other): a scan for the typed character would miss them.
        if (c != u'"' && c != u'\'' && c != u'-' && !IsTextSpace(c)) {
            anchor_ = findText_.substr(0, 1);
        }
    }
    anchorFolded_ = anchor_;
    for (char16_t& c : anchorFolded_) {
        c = FoldCase(c);
    }
    findPage_ = 0;
    findIndex_ = 0;
    ClearNoMatch();
}

// Cached no-match pages hold only for the case mode they were searched in.
void TextSearcher::SetCaseSensitive(bool on) {
    if (on != caseSensitive_) {
        ClearNoMatch();
    }
    caseSensitive_ = on;
}

void TextSearcher::SetDirection(bool forward) {
    forward_ = forward;
}

// Example: after a match of length 3 at index 7, a forward search sits at 10. Reversing brings it
// back to 7, so the next backward scan starts before the shown match. Going backwards the index is
// clamped at 0.
void TextSearcher::StepOverPattern() {
    int len = (int)findText_.size();
    findIndex_ = forward_ ? findIndex_ + len : std::max(0, findIndex_ - len);
}

int TextSearcher::MatchLen(std::u16string_view text, int pos) const {
    int n = (int)text.size();
    // Rejected when the match would start inside a word, that is, with a word character on each
    // side of pos.
    if (wholeWordStart_ && pos > 0 && pos < n && IsWordChar(text[pos - 1]) && IsWordChar(text[pos])) {
        return -1;
    }
    const std::u16string& pat = findText_;
    size_t p = 0;
    int t = pos;
    while (p < pat.size()) {
        if (t >= n) {
            return -1;
        }
        char16_t pc = pat[p], tc = text[t];
        if (!CharsMatch(pc, tc, caseSensitive_)) {
            return -1;
        }
        p++;
        t++;
        bool bothSpace = IsTextSpace(pc) && IsTextSpace(tc);
        bool firstOfTwoQuestionMarks = pc == u'?' && p < pat.size() && pat[p] == u'?';
        if (bothSpace || (!IsWordChar(pc) && !firstOfTwoQuestionMarks)) {
            // "a, b" also finds "a,b", and a space finds a line break.
            while (p < pat.size() && IsTextSpace(pat[p])) {
                p++;
            }
            while (t < n && IsTextSpace(text[t])) {
                t++;
            }
        }
    }
    if (wholeWordEnd_ && t > 0 && t < n && IsWordChar(text[t - 1]) && IsWordChar(text[t])) {
        return -1;
    }
    // The count is in text units, skipped spaces included, so it can differ from the pattern's
    // length.
    return t - pos;
}

// With no anchor, each position is tried in turn. Forwards that is findIndex_ itself; backwards it
// is the unit just before findIndex_.
int TextSearcher::NextCandidate(std::u16string_view text) {
    int n = (int)text.size();
    if (!anchor_.empty()) {
        if (forward_) {
            return FindForward(text, findIndex_, anchor_, anchorFolded_, caseSensitive_);
        }
        // Backwards the anchor is always compared ignoring case; the full
        // comparison decides.
        return FindBackward(text, findIndex_, anchorFolded_);
    }
    if (forward_) {
        return findIndex_ < n ? std::max(findIndex_, 0) : -1;
    }
    return findIndex_ > 0 ? std::min(findIndex_, n) - 1 : -1;
}

bool TextSearcher::FindOnPage() {
    PageTextRef t = TextOf(findPage_);
    std::u16string_view text = t.View();
    // Clamped because the position may come from another page or from a selection outside this
    // page's text.
    findIndex_ = std::clamp(findIndex_, 0, t.len);
    if (findText_.empty()) {
        return false;
    }
    for (;;) {
        int cand = NextCandidate(text);
        if (cand < 0) {
            return false;
        }
        // Moved past the candidate before the full test so that a failing candidate is not offered
        // again. Backwards, cand itself is the exclusive bound.
        findIndex_ = forward_ ? cand + 1 : cand;
        int len = MatchLen(text, cand);
        if (len < 1) {
            continue;
        }
        StartAt(findPage_, cand);
        SelectUpTo(findPage_, cand + len);
        // Resumes after the match forwards, or at its start backwards. A match whose characters
        // produce no rectangles is skipped and the loop goes on.
        findIndex_ = forward_ ? cand + len : cand;
        if (HasResult()) {
            return true;
        }
    }
}

bool TextSearcher::FindFrom(int pageNo, FindProgress* progress) {
    int count = PageCount();
    int step = forward_ ? 1 : -1;
    for (int p = pageNo; p >= 1 && p <= count; p += step) {
        if (progress && progress->ShouldStop()) {
            return false;
        }
        if (progress) {
            progress->SearchingPage(p, count);
        }
        // The no-match mark is set only after a scan that began at the page's start (or end), so a
        // marked page was searched in full.
        if (noMatch_[(size_t)p]) {
            continue;
        }
        findPage_ = p;
        findIndex_ = forward_ ? 0 : TextOf(p).len;
        if (FindOnPage()) {
            return true;
        }
        noMatch_[(size_t)p] = 1;
    }
    // Past the last page (or before the first), so a following FindNext fails at once instead of
    // rescanning.
    findPage_ = forward_ ? count + 1 : 0;
    return false;
}

bool TextSearcher::FindNext(FindProgress* progress) {
    if (progress && progress->ShouldStop()) {
        return false;
    }
    int count = PageCount();
    // Continues on the current page from the stored index first, and only then moves on to the
    // next page.
    if (findPage_ >= 1 && findPage_ <= count && FindOnPage()) {
        return true;
    }
    int next = findPage_ + (forward_ ? 1 : -1);
    if (next < 1 || next > count) {
        findPage_ = forward_ ? count + 1 : 0;
        return false;
    }
    return FindFrom(next, progress);
}

void TextSearcher::SearchFromSelection(TextSelector& selection) {
    // The separator and the normalising make a multi-line selection a single-spaced pattern. If
    // the text equals the last pattern, SetText keeps the current state.
    std::u16string text = NormalizeSpaces(selection.ExtractText(u" "));
    SetText(text);
    if (!selection.IsStarted() || selection.endPage() < 1) {
        return;
    }
    CopyFrom(selection);
    Range r = NormalizedRange();
    // Starting at the selection's end (or start backwards) means the selected text itself is not
    // found again.
    findPage_ = forward_ ? r.lastPage : r.firstPage;
    findIndex_ = forward_ ? r.lastGlyph : r.firstGlyph;
}

FindOutcome RunFindJob(TextSearcher& s, const FindJob& job, FindProgress* progress) {
    FindOutcome out;
    if (job.text.empty()) {
        return out;
    }
    if (s.forward() != job.forward) {
        s.SetDirection(job.forward);
        s.StepOverPattern();
    }
    s.SetCaseSensitive(job.matchCase);
    // Continuing makes sense only for the same unedited pattern whose last match is still visible.
    // Otherwise the search starts afresh on the current page.
    bool cont = !job.textEdited && job.lastMatchVisible && s.lastText() == job.text;
    if (cont) {
        out.found = s.FindNext(progress);
    } else {
        s.SetText(job.text);
        out.found = s.FindFrom(job.currentPage, progress);
    }
    out.cancelled = progress && progress->ShouldStop();
    if (out.found || out.cancelled) {
        // A hit found while a stop was requested is reported as cancelled, not found.
        out.found = out.found && !out.cancelled;
        return out;
    }
    // Start over from the other end; after an edit that end was searched
    // already when the search began there.
    int wrapPage = job.forward ? 1 : s.PageCount();
    // Example: an edited forward search from page 1 has already scanned every page, so the wrap is
    // skipped. Pages marked as having no match are skipped during the wrap pass.
    if (!job.textEdited || wrapPage != job.currentPage) {
        out.found = s.FindFrom(wrapPage, progress);
        out.cancelled = progress && progress->ShouldStop();
        out.found = out.found && !out.cancelled;
        out.wrapped = out.found;
    }
    return out;
}
