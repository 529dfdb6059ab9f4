#include "ebook/TextMeasure.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "engines/SystemFonts.h"
#include "utils/FileUtil.h"

namespace {

// Guards the two maps below. Entries are never removed, so pointers handed
// out stay valid for the life of the process.
std::mutex gFontCacheMutex;

struct FileKey {
    std::string path;
    int index;
    bool operator<(const FileKey& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
};

std::map<FileKey, std::unique_ptr<FontFile>>& FileCache() {
    static auto* cache = new std::map<FileKey, std::unique_ptr<FontFile>>();
    return *cache;
}

struct FontKey {
    std::string face;
    int style;
    float size;
    bool operator<(const FontKey& o) const {
        return std::tie(face, style, size) < std::tie(o.face, o.style, o.size);
    }
};

std::map<FontKey, std::unique_ptr<CachedFont>>& FontCache() {
    static auto* cache = new std::map<FontKey, std::unique_ptr<CachedFont>>();
    return *cache;
}

// Reads the file and its metrics; nullptr when FreeType cannot read it.
std::unique_ptr<FontFile> LoadFontFile(const SystemFontFile& found) {
    auto file = std::make_unique<FontFile>();
    file->path = found.path;
    file->index = found.index;
    std::optional<std::vector<uint8_t>> data = file::ReadAll(found.path);
    if (!data || data->empty()) {
        return nullptr;
    }
    file->bytes = std::move(*data);

    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        return nullptr;
    }
    FT_Face face = nullptr;
    bool ok = FT_New_Memory_Face(lib, file->bytes.data(), (FT_Long)file->bytes.size(), found.index,
                                 &face) == 0 &&
              FT_IS_SCALABLE(face) && face->units_per_EM > 0;
    if (ok) {
        file->familyName = face->family_name ? face->family_name : "";
        file->unitsPerEm = face->units_per_EM;
        file->ascender = face->ascender;
        file->descender = face->descender;
        file->lineHeight = face->height > 0 ? face->height : face->ascender - face->descender;
        file->underlinePosition = face->underline_position;
        file->underlineThickness = face->underline_thickness > 0 ? face->underline_thickness
                                                                 : face->units_per_EM / 20;
        file->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        file->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) {
        return nullptr;
    }
    hb_blob_t* blob = hb_blob_create((const char*)file->bytes.data(), (unsigned)file->bytes.size(),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    file->hbFace = hb_face_create(blob, (unsigned)found.index);
    hb_blob_destroy(blob);
    file->hbFont = hb_font_create(file->hbFace);
    hb_font_set_scale(file->hbFont, file->unitsPerEm, file->unitsPerEm);
    hb_font_make_immutable(file->hbFont);
    return file;
}

// Caller holds gFontCacheMutex.
const FontFile* FileFor(const std::optional<SystemFontFile>& found) {
    if (!found) {
        return nullptr;
    }
    FileKey key{found->path, found->index};
    auto& cache = FileCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        // A file FreeType cannot read is remembered as nullptr, so it is
        // not read again.
        it = cache.emplace(key, LoadFontFile(*found)).first;
    }
    return it->second.get();
}

const FontFile* ResolveFile(const std::string& face, bool bold, bool italic) {
    if (const FontFile* f = FileFor(FindFontForFamily(face, bold, italic))) return f;
    if (const FontFile* f = FileFor(FindFontForFamily("Times New Roman", bold, italic))) return f;
    if (const FontFile* f = FileFor(FindFontForFamily("serif", bold, italic, true))) return f;
    return FileFor(FindFontForFamily("sans-serif", false, false, true));
}

}  // namespace

const CachedFont* GetCachedFont(std::string_view face, int style, float size) {
    if (!(size > 0) || !std::isfinite(size)) {
        size = 12.5f;
    }
    std::lock_guard lock(gFontCacheMutex);
    FontKey key{std::string(face), style, size};
    auto& cache = FontCache();
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second.get();
    }
    const FontFile* file = ResolveFile(key.face, style & FontStyleBold, style & FontStyleItalic);
    auto font = std::make_unique<CachedFont>(key.face, style, size, file);
    return cache.emplace(std::move(key), std::move(font)).first->second.get();
}

// Per-measurer state of one font file: its own FreeType face (FreeType
// faces are not thread-safe) and the table of the cached method.
struct TextMeasure::FaceState {
    const FontFile* file = nullptr;
    FT_Face face = nullptr;
    // Advances in font units by code point, in blocks of 256; -1: not yet
    // looked up.
    std::unordered_map<uint32_t, std::unique_ptr<float[]>> blocks;
};

TextMeasure::TextMeasure(MeasureMethod method) : method_(method) {}

TextMeasure::~TextMeasure() {
    for (auto& st : faces_) {
        if (st->face) FT_Done_Face(st->face);
    }
    if (ftLibrary_) FT_Done_FreeType((FT_Library)ftLibrary_);
    if (hbBuffer_) hb_buffer_destroy(hbBuffer_);
}

TextMeasure::FaceState* TextMeasure::StateFor(const FontFile* file) {
    if (lastFace_ && lastFace_->file == file) {
        return lastFace_;
    }
    for (auto& st : faces_) {
        if (st->file == file) return lastFace_ = st.get();
    }
    if (!ftLibrary_) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            return nullptr;
        }
        ftLibrary_ = lib;
    }
    auto st = std::make_unique<FaceState>();
    st->file = file;
    if (FT_New_Memory_Face((FT_Library)ftLibrary_, file->bytes.data(), (FT_Long)file->bytes.size(),
                           file->index, &st->face) != 0) {
        st->face = nullptr;
    }
    faces_.push_back(std::move(st));
    return lastFace_ = faces_.back().get();
}

float TextMeasure::ShapedWidth(const FontFile* file, const char32_t* text, size_t n) {
    if (!hbBuffer_) hbBuffer_ = hb_buffer_create();
    hb_buffer_clear_contents(hbBuffer_);
    hb_buffer_add_utf32(hbBuffer_, (const uint32_t*)text, (int)n, 0, (int)n);
    hb_buffer_guess_segment_properties(hbBuffer_);
    hb_shape(file->hbFont, hbBuffer_, nullptr, 0);
    unsigned count = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hbBuffer_, &count);
    int64_t sum = 0;
    for (unsigned i = 0; i < count; i++) sum += pos[i].x_advance;
    return (float)sum;
}

float TextMeasure::GlyphAdvanceWidth(FaceState* st, const char32_t* text, size_t n) {
    int64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        FT_UInt gid = FT_Get_Char_Index(st->face, text[i]);
        FT_Fixed adv = 0;
        if (FT_Get_Advance(st->face, gid, FT_LOAD_NO_SCALE, &adv) == 0) sum += adv;
    }
    return (float)sum;
}

float TextMeasure::CachedAdvanceWidth(FaceState* st, const char32_t* text, size_t n) {
    float sum = 0;
    uint32_t lastBlockNo = UINT32_MAX;
    float* block = nullptr;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = text[i];
        uint32_t blockNo = cp >> 8;
        if (blockNo != lastBlockNo) {
            auto& b = st->blocks[blockNo];
            if (!b) {
                b.reset(new float[256]);
                std::fill(b.get(), b.get() + 256, -1.0f);
            }
            block = b.get();
            lastBlockNo = blockNo;
        }
        float& adv = block[cp & 255];
        if (adv < 0) {
            FT_Fixed a = 0;
            FT_Get_Advance(st->face, FT_Get_Char_Index(st->face, cp), FT_LOAD_NO_SCALE, &a);
            adv = (float)a;
        }
        sum += adv;
    }
    return sum;
}

TextSize TextMeasure::Measure(const char32_t* text, size_t n) {
    TextSize size;
    if (!font_) {
        return size;
    }
    size.dy = GetFontHeight();
    const FontFile* file = font_->File();
    float px = font_->PixelSize();
    if (!file) {
        size.dx = (float)n * px / 2;
        return size;
    }
    float units = 0;
    if (method_ == MeasureMethod::Shaped) {
        units = ShapedWidth(file, text, n);
    } else {
        FaceState* st = StateFor(file);
        if (!st || !st->face) {
            units = ShapedWidth(file, text, n);
        } else if (method_ == MeasureMethod::GlyphAdvances) {
            units = GlyphAdvanceWidth(st, text, n);
        } else {
            units = CachedAdvanceWidth(st, text, n);
        }
    }
    size.dx = units * px / (float)file->unitsPerEm;
    return size;
}

float TextMeasure::GetFontHeight() const {
    if (!font_) {
        return 0;
    }
    const FontFile* file = font_->File();
    float px = font_->PixelSize();
    return file ? (float)file->lineHeight * px / (float)file->unitsPerEm : px * 1.2f;
}

void TextMeasure::LayoutGlyphs(const char32_t* text, size_t n, bool rtl, std::vector<PlacedGlyph>& out) {
    out.clear();
    if (!font_ || !font_->File()) {
        return;
    }
    const FontFile* file = font_->File();
    if (!hbBuffer_) hbBuffer_ = hb_buffer_create();
    hb_buffer_clear_contents(hbBuffer_);
    hb_buffer_add_utf32(hbBuffer_, (const uint32_t*)text, (int)n, 0, (int)n);
    hb_buffer_guess_segment_properties(hbBuffer_);
    if (rtl) hb_buffer_set_direction(hbBuffer_, HB_DIRECTION_RTL);
    hb_shape(file->hbFont, hbBuffer_, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hbBuffer_, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hbBuffer_, &count);
    float scale = font_->PixelSize() / (float)file->unitsPerEm;
    int64_t x = 0;
    out.reserve(count);
    for (unsigned i = 0; i < count; i++) {
        char32_t cp = info[i].cluster < n ? text[info[i].cluster] : 0;
        out.push_back({info[i].codepoint, cp, (float)(x + pos[i].x_offset) * scale});
        x += pos[i].x_advance;
    }
}

size_t FitChars(TextMeasure& measure, const char32_t* text, size_t n, float maxDx) {
    if (n == 0) {
        return 0;
    }
    float width = measure.Measure(text, n).dx;
    if (width <= maxDx) {
        return n;
    }
    auto fits = [&](size_t k) { return measure.Measure(text, k).dx <= maxDx; };
    // Start at the proportional guess, then step towards the answer.
    size_t k = width > 0 && maxDx > 0 ? (size_t)((double)n * maxDx / width) : 0;
    if (k > n) k = n;
    if (k > 0 && !fits(k)) {
        while (k > 0 && !(measure.Measure(text, k).dx < maxDx)) k--;
        return k;
    }
    while (k < n && fits(k + 1)) k++;
    return k;
}

namespace {

char32_t DecodeUtf8(const char* s, const char* end, size_t& len) {
    auto* p = (const unsigned char*)s;
    size_t avail = (size_t)(end - s);
    unsigned char c = p[0];
    len = 1;
    if (c < 0x80) return c;
    int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c <= 0xEF ? 2 : 0) : c >= 0xC2 ? 1 : 0;
    if (n == 0 || (size_t)n >= avail) return 0xFFFD;
    char32_t cp = c & (0x3F >> n);
    for (int i = 1; i <= n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    len = (size_t)n + 1;
    return cp;
}

}  // namespace

size_t DecodeTextChunk(const char* s, const char* end, char32_t* out, size_t max, size_t& count,
                       uint32_t* offsets) {
    size_t n = 0;
    const char* p = s;
    while (p < end && n < max) {
        size_t len;
        char32_t c = DecodeUtf8(p, end, len);
        if (c != 0xAD) {
            out[n] = c;
            if (offsets) offsets[n] = (uint32_t)(p - s);
            n++;
        }
        p += len;
    }
    if (offsets) offsets[n] = (uint32_t)(p - s);
    count = n;
    return (size_t)(p - s);
}
