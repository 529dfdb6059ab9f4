// Fonts and text measuring for typeset ebook pages.
//
// Fonts are files that fontconfig finds for a face name. Each file is read
// once per process and never freed: FreeType reads its metrics, HarfBuzz
// shapes with it, and the page drawing loads the same bytes as a MuPDF font,
// so what is measured is what is drawn.
//
// Sizes are in points; measuring answers pixels of a 96-dpi device (the
// page units of ebooks), so a 12 point font is 16 pixels high per em.
//
// Threading: GetCachedFont and the fonts it returns may be used from any
// thread (the font cache has one process-wide lock; fonts are immutable).
// A TextMeasure belongs to one thread at a time: it keeps its own FreeType
// library, faces and caches, so measurers on different threads never wait
// for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
class CachedFont {
  public:
    const std::string& FaceName() const { return face_; }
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

    CachedFont(std::string face, int style, float size, const FontFile* file)
        : face_(std::move(face)), style_(style), size_(size), file_(file) {}

  private:
    std::string face_;
    int style_;
    float size_;
    const FontFile* file_;
};

// The process-wide font for (face, style bits, size), created on first use
// and never freed. A face that no installed font stands for falls back to
// "Times New Roman" (a metric-compatible serif on this system), then to any
// serif font. Never nullptr.
const CachedFont* GetCachedFont(std::string_view face, int style, float size);

// How a TextMeasure gets advance widths. The three differ in cost and
// exactness, as the benchmark's three text back ends do.
enum class MeasureMethod : int {
    Shaped = 0,          // HarfBuzz shaping: kerning and ligatures, the slowest
    GlyphAdvances = 1,   // FreeType character map and advance per character
    CachedAdvances = 2,  // advances per character looked up once, then from a table
};

struct TextSize {
    float dx = 0;  // advance width
    float dy = 0;  // line height of the font
};

// A glyph of laid-out text: glyph id in the font file, the character it
// stands for, and x of its origin from the start of the text, in pixels.
struct PlacedGlyph {
    uint32_t gid = 0;
    char32_t cp = 0;
    float x = 0;
};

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

    // Width and height of `n` characters in the current font.
    TextSize Measure(const char32_t* text, size_t n);
    TextSize Measure(std::u32string_view text) { return Measure(text.data(), text.size()); }
    // Line height of the current font in pixels.
    float GetFontHeight() const;
    // Shapes the text as drawing shows it (always exact, whatever the
    // method); right-to-left text comes out in visual order.
    void LayoutGlyphs(const char32_t* text, size_t n, bool rtl, std::vector<PlacedGlyph>& out);

  private:
    struct FaceState;
    FaceState* StateFor(const FontFile* file);
    float ShapedWidth(const FontFile* file, const char32_t* text, size_t n);
    float GlyphAdvanceWidth(FaceState* st, const char32_t* text, size_t n);
    float CachedAdvanceWidth(FaceState* st, const char32_t* text, size_t n);

    MeasureMethod method_;
    const CachedFont* font_ = nullptr;
    void* ftLibrary_ = nullptr;  // FT_Library, made on first use
    std::vector<std::unique_ptr<FaceState>> faces_;
    FaceState* lastFace_ = nullptr;
    struct hb_buffer_t* hbBuffer_ = nullptr;
};

// The number of leading characters of `text` whose width in the current
// font is at most maxDx (all of them when they fit).
size_t FitChars(TextMeasure& measure, const char32_t* text, size_t n, float maxDx);
