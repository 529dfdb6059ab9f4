// Incremental search over the page text: a pattern (with whole-word rules
// taken from a leading or trailing space, typographic variants of the
// apostrophe, hyphen and double quote, and free white space), a direction,
// a case mode, and the position of the last match. A match becomes the
// searcher's own selection.
//
// Threading: used by one thread at a time - the find thread while a search
// runs, the UI thread otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/TextSelector.h"

// Asked before each page: whether to stop, and told where the search is.
class FindProgress {
  public:
    virtual ~FindProgress() = default;
    virtual bool ShouldStop() = 0;
    virtual void SearchingPage(int pageNo, int pageCount) {}
};

class TextSearcher : public TextSelector {
  public:
    TextSearcher(DocEngine* engine, PageTextStore* store);

    // A single leading space asks for matches at word starts only, a single
    // trailing space for matches at word ends. The same text again keeps
    // the search position.
    void SetText(std::u16string_view text);
    void SetCaseSensitive(bool on);
    void SetDirection(bool forward);
    // Searches pages from pageNo on, in the direction; false when nothing
    // was found or the progress asked to stop.
    bool FindFrom(int pageNo, FindProgress* progress);
    // Continues after the last match (or before it, backwards).
    bool FindNext(FindProgress* progress);
    // Searches for the selection's text (white space normalised), from its
    // end forwards or from its start backwards.
    void SearchFromSelection(TextSelector& selection);
    // Moves the search position by the pattern's length in the current
    // direction (after a change of direction, so the match just shown is
    // not found again).
    void StepOverPattern();

    const std::u16string& findText() const { return findText_; }
    const std::u16string& lastText() const { return lastText_; }
    const std::u16string& anchor() const { return anchor_; }
    bool forward() const { return forward_; }
    bool caseSensitive() const { return caseSensitive_; }
    bool wholeWordStart() const { return wholeWordStart_; }
    bool wholeWordEnd() const { return wholeWordEnd_; }
    int findPage() const { return findPage_; }
    int findIndex() const { return findIndex_; }
    // The page is known to hold no match for the current pattern and case.
    bool IsNoMatch(int pageNo) const;
    // The matched length at `pos` of `text`, or -1.
    int MatchLen(std::u16string_view text, int pos) const;

  private:
    bool FindOnPage();
    int NextCandidate(std::u16string_view text);
    void ClearNoMatch();

    std::u16string findText_;
    std::u16string anchor_;
    std::u16string anchorFolded_;
    std::u16string lastText_;
    int findPage_ = 0;
    int findIndex_ = 0;
    bool forward_ = true;
    bool caseSensitive_ = false;
    bool wholeWordStart_ = false;
    bool wholeWordEnd_ = false;
    bool hasText_ = false;
    std::vector<uint8_t> noMatch_;
};

// One search of the find thread: the request as the UI saw it when the
// search began.
struct FindJob {
    std::u16string text;
    bool forward = true;
    bool matchCase = false;
    // The text changed since the last search: start afresh on currentPage
    // rather than continuing after the last match.
    bool textEdited = true;
    int currentPage = 1;
    // The page of the last match is still on screen (continuing from it
    // makes sense).
    bool lastMatchVisible = false;
};

struct FindOutcome {
    bool found = false;
    // Found only after starting over from the first (last) page.
    bool wrapped = false;
    bool cancelled = false;
};

// Runs the search on the searcher; its selection holds the match.
FindOutcome RunFindJob(TextSearcher& searcher, const FindJob& job, FindProgress* progress);
