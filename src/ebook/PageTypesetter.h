// Lays a book's UTF-8 HTML out into pages of DrawOps.
//
// One forward pass over HtmlTokenizer tokens with a stack of text styles, a
// stack of open tags, the current line and the current page. It honours a
// small part of HTML: paragraphs and headings, bold, italic, underline,
// strike-out, monospace, font size and face, alignment (attribute or CSS
// text-align), first-line indent (CSS text-indent), lists as indentation,
// preformatted text, line breaks, rules, images, links, anchors, page breaks
// and right-to-left text. No tables, floats or hyphenation: soft hyphens are
// removed and never break a word.
//
// A typesetting run may start at any byte offset of the HTML (a page's
// reparseIdx): it then behaves as if the book began there, which is how a
// book is laid out again around the reader's position after the page size
// or font changes.
//
// Book formats add their conventions by overriding the five virtual
// handlers (see TypesetterVariants.h).
//
// Use: an ebook engine makes one typesetter per load, calls FormatAllPages
// and keeps the pages, the HTML and the text allocator together; a reflowing
// reader calls NextPage on its layout thread and hands pages over as they
// come.
//
// Threading: a typesetter belongs to one thread at a time. Its pages, once
// handed out, are immutable. Fonts come from the process-wide cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ebook/DrawOps.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/StyleRules.h"
#include "ebook/TextMeasure.h"

class Allocator;
class PoolAllocator;

struct TypesetterArgs {
    // Size of a page's text area, in 96-dpi pixels.
    float pageDx = 0;
    float pageDy = 0;
    // Default font, size in points.
    float fontSize = 12.5f;
    std::string fontName = "Georgia";
    // Receives decoded text runs and generated anchor names; must outlive
    // the pages. When null the typesetter keeps its own, and its pages must
    // not outlive it.
    Allocator* textAllocator = nullptr;
    MeasureMethod measureMethod = MeasureMethod::GlyphAdvances;
    // The book's HTML, not copied: must outlive the pages.
    const char* htmlText = nullptr;
    size_t htmlLength = 0;
    // Byte offset where typesetting starts.
    int reparseIdx = 0;
    // The book's language as a BCP 47 tag ("ar", "zh-CN"), or empty: it
    // ranks the fonts that stand in for characters the book's font lacks,
    // and the line-breaking rules of Thai, Lao, Khmer and Burmese.
    std::string lang;
};

struct TextStyle {
    const CachedFont* font = nullptr;
    AlignAttr align = AlignAttr::Justify;
    bool rtl = false;
    // A dir attribute set rtl on this element or an ancestor; without one a
    // paragraph's first strong character decides its direction.
    bool dirSet = false;
};

class PageTypesetter {
  public:
    explicit PageTypesetter(const TypesetterArgs& args);
    virtual ~PageTypesetter();
    PageTypesetter(const PageTypesetter&) = delete;
    PageTypesetter& operator=(const PageTypesetter&) = delete;

    // The next finished page, or nullptr at the end of the book. With
    // skipEmptyPages, pages without text or image are dropped; a last page
    // without them is never returned.
    std::unique_ptr<TypesetPage> NextPage(bool skipEmptyPages);
    std::vector<std::unique_ptr<TypesetPage>> FormatAllPages(bool skipEmptyPages);

    float LineSpacing() const { return lineSpacing_; }
    float SpaceDx() const { return spaceDx_; }

  protected:
    // The override points, with the plain HTML behaviour by default.
    virtual void HandleHtmlTag(HtmlToken& t);
    virtual void HandleTagImg(HtmlToken& t) {}
    virtual void HandleTagPagebreak(HtmlToken& t) {}
    virtual void HandleTagLink(HtmlToken& t) {}
    // True while head, script, style or title is open.
    virtual bool IgnoreText();

    // Operations for the format variants.
    // Ends the current line; answers whether that started a new page.
    bool FlushCurrLine(bool isParagraphEnd);
    void ForceNewPage();
    void EmitParagraph(float indent);
    void EmitEmptyLine(float dy);
    void EmitHr();
    // False when the image's size cannot be read from its header.
    bool EmitImage(const uint8_t* data, size_t len);
    void HandleText(const char* s, size_t len);
    void HandleText(std::string_view s) { HandleText(s.data(), s.size()); }
    // Link start or end from attribute `attrName` (matched after any
    // namespace prefix when `anyPrefix`).
    void HandleTagA(HtmlToken& t, std::string_view attrName = "href", bool anyPrefix = false);
    void HandleTagHeading(HtmlToken& t);
    // Anchor from `id`, or from `name` when allowed.
    void HandleAnchorAttr(HtmlToken& t, bool allowName);
    void AppendAnchor(std::string_view name);
    void AddStyleSheet(const char* css, size_t len) { styleRules_.AddStyleSheet(css, len); }
    void UpdateTagNesting(HtmlToken& t);
    // Copies text into the text allocator; the copy lives as long as it.
    std::string_view CopyText(std::string_view s);

    // Reads the CSS of a style element up to its end tag named `endName`
    // and adds it; the tokenizer continues after that end tag.
    void ReadStyleElement(HtmlToken& start, std::string_view endName);
    bool IsTagOpen(HtmlTag tag) const;
    // Height of the last Image op of the current line, 0 without one.
    float LastImageHeight() const;

    const TextStyle& TopStyle() const { return styles_.back(); }
    size_t TagDepth() const { return tagNesting_.size(); }
    HtmlTag InnermostTag() const { return tagNesting_.empty() ? Tag_NotFound : tagNesting_.back(); }
    bool LineHasVisibleOps() const;
    // Whether the current line holds an Image op.
    bool LineHasImage() const;
    float MobiLength(std::string_view value) const;

    // The process-wide font of that face, style and size in the book's
    // language.
    const CachedFont* Font(std::string_view face, int style, float size) const;

    float pageDx_;
    float pageDy_;
    float lineSpacing_ = 0;
    float spaceDx_ = 0;
    float currY_ = 0;
    float currLineTopSpace_ = 0;
    int startReparseIdx_ = 0;
    StyleRuleTable styleRules_;
    Allocator* textAllocator_ = nullptr;

  private:
    void StartPage(int reparseIdx);
    void QueueCurrPage();
    float NewLineX() const;
    void AppendLineOp(DrawOp op);
    void PushStyle(const TextStyle& style);
    void PopStyle();
    void ChangeFontStyle(int bit, bool isStart);
    void PushFontFace(std::string_view face);
    void HandleTagFont(HtmlToken& t);
    void HandleTagParagraph(HtmlToken& t, bool isDiv);
    void HandleTagList(HtmlToken& t);
    void HandleTagPre(HtmlToken& t);
    void HandleDirAttr(HtmlToken& t);
    void AutoCloseTags(size_t n);
    void EmitElasticSpace();
    void EmitTextRun(const char* begin, const char* end);
    size_t ConvertChunk(const char* s, const char* end);
    // Splits the line's text ops where their bidi level changes, gives each
    // its kind (String at even levels, RtlString at odd ones) and fills
    // lineOrder_ with the ops that take an x, from the line's start side.
    void OrderLine(bool rtl);
    void AlignLine(AlignAttr align, bool rtl);
    void LayoutInOrder(float offset);
    void JustifyLine();
    void PlaceLineVertically(float lineAscent);
    void NoteTextDirection(const char32_t* text, size_t n);
    // Places the start of a run that may break between its characters
    // (Chinese, Japanese, Korean, Thai...) on the current line, up to its
    // last break opportunity that fits; answers the characters placed.
    size_t PlaceBreakableRun(const char* begin, size_t count);
    // How many characters of the chunk surely overflow `dx` in the top
    // style's font (the whole chunk when that many are not there).
    size_t ProbeLength(float dx) const;
    // Fills breaks_ with the break opportunities inside chunk_[0, n).
    void FindBreaks(size_t n);
    void EmitTab(const char* tab);
    void AppendTextOp(const char* p, size_t len, const TextSize& size);
    void RemoveSpacesFromLine();
    bool IndentFits(float indent);
    bool LastVisibleIsLoneImage() const;
    int OffsetOf(const char* p) const;
    static void FinishLinkBoxes(TypesetPage& page);

    std::string defaultFontName_;
    float defaultFontSize_;
    TextMeasure measure_;
    std::unique_ptr<PoolAllocator> ownAllocator_;
    const char* html_;
    size_t htmlLen_;
    HtmlTokenizer tokenizer_;

    std::vector<TextStyle> styles_;  // styles_[0] is the base style, never removed
    TextStyle currStyle_;
    float currX_ = 0;
    int listDepth_ = 0;
    bool preformatted_ = false;
    bool rtl_ = false;
    bool dirSet_ = false;
    // The direction of the paragraph being set when no dir attribute gives
    // it: -1 until its first strong character, then 0 or 1.
    int paraRtl_ = -1;
    std::string lang_;
    std::vector<HtmlTag> tagNesting_;
    int ignoredTagsOpen_ = 0;  // open head, script, style and title elements
    bool autoClosing_ = false;

    std::vector<DrawOp> line_;
    // Until the line is flushed, a text op's box.y holds its ascent: lines
    // share one baseline, whatever fonts their ops use.
    int lineReparseIdx_ = -1;
    bool lineMayNeedBidi_ = false;  // a right-to-left or bidi control character is on the line
    std::vector<int> lineOrder_;
    bool lineInLogicalOrder_ = true;  // then lineOrder_ is not filled: ops go in list order
    // Calls fn(op) for the line's ops in the order they are laid out, while
    // it answers true.
    template <typename Fn>
    void ForEachOrdered(Fn&& fn);
    struct BidiState;
    std::unique_ptr<BidiState> bidi_;  // ICU objects and buffers, made on first need
    std::unique_ptr<TypesetPage> currPage_;
    bool linkOpen_ = false;
    std::string_view linkTarget_;
    int currReparseIdx_ = 0;
    std::deque<std::unique_ptr<TypesetPage>> finished_;
    bool endReached_ = false;
    bool skipEmptyRest_ = false;
    int pagesHandedOut_ = 0;

    // Measuring converts at most this many characters at a time.
    static constexpr size_t kChunkChars = 511;
    char32_t chunk_[kChunkChars + 1];
    uint32_t chunkOffsets_[kChunkChars + 2];  // byte offset where each character starts
    size_t chunkLen_ = 0;
    bool chunkBreakable_ = false;  // holds a character of the line-break classes ID, CJ, H2, H3, JL, JV, JT or SA
    bool chunkMayNeedBidi_ = false;
    std::vector<size_t> breaks_;
};
