// Fonts and text measuring for typeset ebook pages.
//
// Fonts are files that fontconfig finds for a face name. Each file is read
// once per process and never freed: FreeType reads its metrics, HarfBuzz
// shapes with it, and the page drawing loads the same bytes as a MuPDF font,
// so what is measured is what is drawn.
//
// Text of any script: a character the font's own file lacks is taken from
// the first font of fontconfig's ranking for the face, style and the book's
// language that holds it (asked once per character, then cached); a
// character no installed font has shows as a box. Measuring and drawing cut
// text into the same segments (one font file, one script each) and shape
// each with HarfBuzz, so joined and reordered forms are what is measured.
//
// Sizes are in points; measuring answers pixels of a 96-dpi device (the
// page units of ebooks), so a 12 point font is 16 pixels high per em.
//
// Threading: GetCachedFont, FallbackFileFor and the fonts they return may be
// used from any thread (the font cache, fallback lists and choices have one
// process-wide lock; fonts and font files are immutable).
// A TextMeasure belongs to one thread at a time: it keeps its own FreeType
// library, faces and caches, so measurers on different threads never wait
// for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct hb_face_t;
struct hb_font_t;

// Style bits of a font.
enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

// One font file of the process. Immutable once made.
struct FontFile {
    std::string path;
    int index = 0;  // face inside the file
    std::string familyName;
    std::vector<uint8_t> bytes;
    // Metrics in font units.
    int unitsPerEm = 1000;
    int ascender = 800;
    int descender = -200;  // negative: below the baseline
    int lineHeight = 1200;
    int underlinePosition = -100;
    int underlineThickness = 50;
    bool bold = false;  // the file's own style
    bool italic = false;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;  // scale = unitsPerEm, shared: HarfBuzz fonts are thread-safe
};

// A face, style and size, shared by the whole process. Compare by pointer.
struct FontFallback;

class CachedFont {
  public:
    const std::string& FaceName() const { return face_; }
    // The book's language (a BCP 47 tag or empty): it ranks fallback fonts
    // and picks language-specific glyph forms when shaping.
    const std::string& Lang() const { return lang_; }
    int Style() const { return style_; }
    float Size() const { return size_; }
    // Pixels per em at 96 dpi.
    float PixelSize() const { return size_ * 96.0f / 72.0f; }
    // nullptr when no font at all is installed: text then measures as
    // half an em per character and draws nothing.
    const FontFile* File() const { return file_; }
    // The file lacks the requested weight or slant; drawing makes it up.
    bool SyntheticBold() const { return (style_ & FontStyleBold) && file_ && !file_->bold; }
    bool SyntheticItalic() const { return (style_ & FontStyleItalic) && file_ && !file_->italic; }

    CachedFont(std::string face, int style, float size, std::string lang, const FontFile* file)
        : face_(std::move(face)), lang_(std::move(lang)), style_(style), size_(size), file_(file) {}

  private:
    friend const FontFile* FallbackFileFor(const CachedFont* font, char32_t cp);
// How many characters have been looked up in fallback lists so far, process-wide.
size_t FallbackLookupCount();
    std::string face_;
    std::string lang_;
    int style_;
    float size_;
    const FontFile* file_;
    FontFallback* fallback_ = nullptr;  // made on first need, under the font cache lock
};

// The file that draws `cp` for `font` when the font's own file lacks it:
// the first font of fontconfig's ranking for the face, style and language
// whose character set holds it; nullptr when no installed font has it.
// Each character is looked up once per face, style and language.
const FontFile* FallbackFileFor(const CachedFont* font, char32_t cp);
// How many characters have been looked up in fallback lists so far, process-wide.
size_t FallbackLookupCount();

// The process-wide font for (face, style bits, size), created on first use
// and never freed. A face that no installed font stands for falls back to
// "Times New Roman" (a metric-compatible serif on this system), then to any
// serif font. Never nullptr.
const CachedFont* GetCachedFont(std::string_view face, int style, float size, std::string_view lang = {});

// How a TextMeasure gets advance widths. The three differ in cost and
// exactness, as the benchmark's three text back ends do.
enum class MeasureMethod : int {
    Shaped = 0,          // HarfBuzz shaping: kerning and ligatures, the slowest
    GlyphAdvances = 1,   // FreeType character map and advance per character
    CachedAdvances = 2,  // advances per character looked up once, then from a table
};

struct TextSize {
    float dx = 0;  // advance width
    float dy = 0;  // height: the tallest of the fonts the text uses
    float ascent = 0;  // from the top of that height to the baseline
};

// A glyph of laid-out text: glyph id in its font file, the character it
// stands for, and its origin from the start of the text on the baseline, in
// pixels (y upwards). A glyph without file is a box standing for a
// character no installed font has, boxDx wide.
struct PlacedGlyph {
    uint32_t gid = 0;
    char32_t cp = 0;
    float x = 0;
    float y = 0;
    const FontFile* file = nullptr;
    float boxDx = 0;
};

// Characters that are never drawn and never ask for a font of their own:
// controls (a tab's width is the typesetter's business), joiners, variation
// selectors, bidi controls and the other default-ignorable code points.
bool IsInvisibleChar(char32_t c);
// Characters whose widths only shaping gets right (joining, reordering,
// conjuncts): everything from Hebrew on except the CJK, Hangul syllable and
// symbol blocks, which per-character advances measure exactly.
bool IsComplexChar(char32_t c);

// Decodes at most `max` characters of the UTF-8 in [s, end) into `out`,
// leaving soft hyphens out (they are never shown and never break a word);
// invalid bytes read as U+FFFD, one each. `count` receives the number of
// characters, `offsets` (max + 1 entries) the byte offset where each one
// starts plus the end. Answers the bytes consumed.
size_t DecodeTextChunk(const char* s, const char* end, char32_t* out, size_t max, size_t& count,
                       uint32_t* offsets = nullptr);

class TextMeasure {
  public:
    explicit TextMeasure(MeasureMethod method);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    MeasureMethod Method() const { return method_; }
    void SetFont(const CachedFont* font) { font_ = font; }
    const CachedFont* GetFont() const { return font_; }

    // Width and height of `n` characters in the current font and its
    // fallback fonts. Text holding complex scripts or characters the font
    // lacks is measured segment by segment, complex segments by shaping
    // whatever the method.
    TextSize Measure(const char32_t* text, size_t n);
    TextSize Measure(std::u32string_view text) { return Measure(text.data(), text.size()); }
    // Line height of the current font in pixels.
    float GetFontHeight() const;
    // Pixels from the top of a line of the current font to its baseline.
    float GetFontAscent() const;
    // Shapes the text as drawing shows it (always exact, whatever the
    // method), each segment in its own font and script, in the direction
    // given (the text is one bidi level); right-to-left text comes out in
    // visual order. Answers the size Measure gives for exact shaping.
    TextSize LayoutGlyphs(const char32_t* text, size_t n, bool rtl, std::vector<PlacedGlyph>& out);

    // One font file (nullptr: boxes) and one script over [start, end).
    struct TextSegment {
        uint32_t start = 0, end = 0;
        const FontFile* file = nullptr;
        uint32_t script = 0;  // hb_script_t
    };
    // Cuts text into segments: characters the current font lacks go to their
    // fallback font; marks, joiners and neutral characters stay with the
    // segment before them when its font has them.
    void SplitSegments(const char32_t* text, size_t n, std::vector<TextSegment>& out);

  private:
    struct FaceState;
    FaceState* StateFor(const FontFile* file);
    // The fast paths answer false when the text needs segments.
    bool SimpleShapedWidth(const FontFile* file, const char32_t* text, size_t n, float& units);
    bool GlyphAdvanceWidth(FaceState* st, const char32_t* text, size_t n, float& units);
    bool CachedAdvanceWidth(FaceState* st, const char32_t* text, size_t n, float& units);
    TextSize SegmentedMeasure(const char32_t* text, size_t n);
    // Shapes one segment with the whole text as context; advances in font units.
    void ShapeSegment(const char32_t* text, size_t n, const TextSegment& seg, bool rtl);
    const FontFile* FallbackFor(char32_t cp);
    void AddFontMetrics(const FontFile* file, float& ascent, float& descent, float& height) const;

    MeasureMethod method_;
    const CachedFont* font_ = nullptr;
    void* ftLibrary_ = nullptr;  // FT_Library, made on first use
    std::vector<std::unique_ptr<FaceState>> faces_;
    FaceState* lastFace_ = nullptr;
    struct hb_buffer_t* hbBuffer_ = nullptr;
    std::vector<TextSegment> segments_;
    // This measurer's copy of the fallback choices, so that the common case
    // takes no lock: per font, character -> file.
    using ChoiceMap = std::unordered_map<char32_t, const FontFile*>;
    std::vector<std::pair<const CachedFont*, ChoiceMap>> fallbackChoices_;
    size_t lastChoices_ = 0;
};

// The number of leading characters of `text` whose width in the current
// font is at most maxDx (all of them when they fit).
size_t FitChars(TextMeasure& measure, const char32_t* text, size_t n, float maxDx);
