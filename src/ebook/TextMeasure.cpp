/*
 * Measures and lays out UTF-32 text with system fonts, using FreeType for per-glyph advances and
 * HarfBuzz for shaping. Font files and sized fonts are loaded once into process-wide maps guarded
 * by one mutex and never removed, so the pointers that GetCachedFont and FallbackFileFor return
 * stay valid. A TextMeasure first tries a fast width on the primary font by its chosen method. If
 * the text has complex-script characters or characters the primary font lacks, it splits the text
 * into runs of one font and script and measures or shapes each run. DecodeTextChunk turns UTF-8
 * into the code points these calls take, and FitChars finds how many of them fit a width.
 */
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

// One face of a font file: a collection file holds several faces told apart by index, and ordering
// by path then index makes this a std::map key.
struct FileKey {
    std::string path;
    int index;
    bool operator<(const FileKey& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
};

// Allocated with new and never deleted, so the map outlives static destructors and cached pointers
// stay valid up to process exit.
std::map<FileKey, std::unique_ptr<FontFile>>& FileCache() {
    static auto* cache = new std::map<FileKey, std::unique_ptr<FontFile>>();
    return *cache;
}

// The size is compared exactly as a float, so 12.5 and 12.50001 make two entries; lang is part of
// the key because CachedFont carries it into shaping and fallback.
struct FontKey {
    std::string face;
    int style;
    float size;
    std::string lang;
    bool operator<(const FontKey& o) const {
        return std::tie(face, style, size, lang) < std::tie(o.face, o.style, o.size, o.lang);
    }
};

std::map<FontKey, std::unique_ptr<CachedFont>>& FontCache() {
    static auto* cache = new std::map<FontKey, std::unique_ptr<CachedFont>>();
    return *cache;
}

// Reads the file and its metrics; nullptr when FreeType cannot read it.
std::unique_ptr<FontFile> LoadFontFile(const SystemFontFile& found) {
    // FreeType and HarfBuzz both read the face from file->bytes, so the buffer must live as long
    // as the FontFile.
    auto file = std::make_unique<FontFile>();
    file->path = found.path;
    file->index = found.index;
    std::optional<std::vector<uint8_t>> data = file::ReadAll(found.path);
    if (!data || data->empty()) {
        return nullptr;
    }
    file->bytes = std::move(*data);

    // This library is opened only to read metrics and is closed again below; each TextMeasure
    // opens its own faces in StateFor.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        return nullptr;
    }
    FT_Face face = nullptr;
    // Only scalable faces with a positive units per em are kept, because every width in this file
    // is divided by unitsPerEm.
    bool ok = FT_New_Memory_Face(lib, file->bytes.data(), (FT_Long)file->bytes.size(), found.index,
                                 &face) == 0 &&
              FT_IS_SCALABLE(face) && face->units_per_EM > 0;
    if (ok) {
        file->familyName = face->family_name ? face->family_name : "";
        file->unitsPerEm = face->units_per_EM;
        file->ascender = face->ascender;
        file->descender = face->descender;
        // Without a line height from the font, ascender minus a negative descender is used: 800
        // and -200 give 1000.
        file->lineHeight = face->height > 0 ? face->height : face->ascender - face->descender;
        file->underlinePosition = face->underline_position;
        // Without a thickness from the font, one twentieth of an em is used: 2048 units per em
        // give 102.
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
    // hb_face_create takes its own reference to the blob, so destroying the blob here leaves the
    // face usable.
    hb_blob_t* blob = hb_blob_create((const char*)file->bytes.data(), (unsigned)file->bytes.size(),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    file->hbFace = hb_face_create(blob, (unsigned)found.index);
    hb_blob_destroy(blob);
    file->hbFont = hb_font_create(file->hbFace);
    // With the scale equal to units per em, HarfBuzz reports advances in font units, which callers
    // turn into pixels with px / unitsPerEm.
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

// Tries the requested family, then "Times New Roman", then a serif font, then a plain sans-serif
// that ignores bold and italic; nullptr only when all four fail.
const FontFile* ResolveFile(const std::string& face, bool bold, bool italic) {
    if (const FontFile* f = FileFor(FindFontForFamily(face, bold, italic))) return f;
    if (const FontFile* f = FileFor(FindFontForFamily("Times New Roman", bold, italic))) return f;
    if (const FontFile* f = FileFor(FindFontForFamily("serif", bold, italic, true))) return f;
    return FileFor(FindFontForFamily("sans-serif", false, false, true));
}

}  // namespace

// Sizes that are zero, negative, NaN or infinite become 12.5 before the key is built, so all of
// them share one entry. The lock covers ResolveFile too, since FileFor needs it held. A CachedFont
// is stored even when no file was found; measuring then falls back to estimates based on the pixel
// size.
const CachedFont* GetCachedFont(std::string_view face, int style, float size, std::string_view lang) {
    if (!(size > 0) || !std::isfinite(size)) {
        size = 12.5f;
    }
    std::lock_guard lock(gFontCacheMutex);
    FontKey key{std::string(face), style, size, std::string(lang)};
    auto& cache = FontCache();
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second.get();
    }
    const FontFile* file = ResolveFile(key.face, style & FontStyleBold, style & FontStyleItalic);
    auto font = std::make_unique<CachedFont>(key.face, style, size, key.lang, file);
    return cache.emplace(std::move(key), std::move(font)).first->second.get();
}

// The fallback fonts of a face, style and language (sizes share them) and
// the choices made so far.
struct FontFallback {
    std::unique_ptr<FontFallbackList> list;
    // Per code point the chosen file, with nullptr stored when no fallback has the character, so a
    // failed search is not repeated.
    std::unordered_map<char32_t, const FontFile*> choice;
};

namespace {

struct FallbackKey {
    std::string face;
    bool bold, italic;
    std::string lang;
    bool operator<(const FallbackKey& o) const {
        return std::tie(face, bold, italic, lang) < std::tie(o.face, o.bold, o.italic, o.lang);
    }
};

// Counts lookups that missed the choice cache and searched the fallback list.
size_t gFallbackLookups = 0;  // guarded by gFontCacheMutex

std::map<FallbackKey, std::unique_ptr<FontFallback>>& FallbackCache() {
    static auto* cache = new std::map<FallbackKey, std::unique_ptr<FontFallback>>();
    return *cache;
}

}  // namespace

size_t FallbackLookupCount() {
    std::lock_guard lock(gFontCacheMutex);
    return gFallbackLookups;
}

// The first call for a CachedFont attaches the FontFallback shared by every size with the same
// face, bold, italic and lang, writing fallback_ through const_cast while the mutex is held. Each
// code point's answer is then cached, and a file is kept only if HarfBuzz finds a glyph for the
// character.
const FontFile* FallbackFileFor(const CachedFont* font, char32_t cp) {
    std::lock_guard lock(gFontCacheMutex);
    if (!font->fallback_) {
        bool bold = font->style_ & FontStyleBold, italic = font->style_ & FontStyleItalic;
        auto& slot = FallbackCache()[FallbackKey{font->face_, bold, italic, font->lang_}];
        if (!slot) {
            slot = std::make_unique<FontFallback>();
            slot->list = FontFallbackList::Create(font->face_, bold, italic, font->lang_);
        }
        const_cast<CachedFont*>(font)->fallback_ = slot.get();
    }
    FontFallback* fb = font->fallback_;
    auto it = fb->choice.find(cp);
    if (it != fb->choice.end()) return it->second;
    gFallbackLookups++;
    const FontFile* file = FileFor(fb->list->FirstHolding(cp));
    // fontconfig's character set and the file's own table may disagree.
    hb_codepoint_t gid = 0;
    if (file && !hb_font_get_nominal_glyph(file->hbFont, cp, &gid)) file = nullptr;
    fb->choice.emplace(cp, file);
    return file;
}

// Code points that draw nothing: C0 and C1 controls and a listed set of format, joiner, filler,
// selector and tag characters. The return at 0xAD skips the list for most Latin text.
bool IsInvisibleChar(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c < 0xAD) return false;
    return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// Complex characters force shaping. Everything below U+0590 is simple; the ranges skipped below
// are measured character by character; anything else is complex unless invisible. For example,
// U+0041 is simple by the first test, and U+0900 is complex, since it lies in no skipped range.
bool IsComplexChar(char32_t c) {
    if (c < 0x590) return false;
    if (c >= 0x1E00 && c <= 0x2BFF) return false;  // Latin and Greek extended, punctuation, symbols
    if (c >= 0x2E00 && c <= 0x2E7F) return false;
    if (c >= 0x2E80 && c <= 0xA4CF) return false;  // CJK, kana, bopomofo, Yi
    if (c >= 0xAC00 && c <= 0xD7AF) return false;  // Hangul syllables
    if (c >= 0xF900 && c <= 0xFAFF) return false;
    if (c >= 0xFE10 && c <= 0xFE1F) return false;
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    if (c >= 0xFF00 && c <= 0xFFEF) return false;  // full and half width forms
    if (c >= 0x20000 && c <= 0x3FFFF) return false;
    return !IsInvisibleChar(c);
}

// Per-measurer state of one font file: its own FreeType face (FreeType
// faces are not thread-safe) and the table of the cached method.
struct TextMeasure::FaceState {
    // Opened in StateFor and closed in the destructor; nullptr when FreeType could not open the
    // file.
    const FontFile* file = nullptr;
    FT_Face face = nullptr;
    // Advances in font units by code point, in blocks of 256; -1: not yet
    // looked up, -2: the font lacks the character.
    std::unordered_map<uint32_t, std::unique_ptr<float[]>> blocks;
};

namespace {

// Distinct from -1 (not looked up) and from any real advance, which is never negative.
constexpr float kMissing = -2.0f;
// A box for a character no font has: this many ems wide.
constexpr float kBoxEm = 0.6f;

hb_unicode_funcs_t* Unicode() {
    static hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    return funcs;
}

// Characters of these scripts (spaces, digits, punctuation, combining marks) can join a
// neighbour's segment instead of starting their own.
bool IsNeutralScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

bool IsMark(char32_t c) {
    switch (hb_unicode_general_category(Unicode(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
        default: return false;
    }
}

// Glyph 0 is .notdef, so a real glyph is required; a null file holds nothing.
bool Holds(const FontFile* file, char32_t c) {
    hb_codepoint_t gid = 0;
    return file && hb_font_get_nominal_glyph(file->hbFont, c, &gid) && gid != 0;
}

}  // namespace

TextMeasure::TextMeasure(MeasureMethod method) : method_(method) {}

// Faces are closed before the library they were opened from.
TextMeasure::~TextMeasure() {
    for (auto& st : faces_) {
        if (st->face) FT_Done_Face(st->face);
    }
    if (ftLibrary_) FT_Done_FreeType((FT_Library)ftLibrary_);
    if (hbBuffer_) hb_buffer_destroy(hbBuffer_);
}

// A one-entry memo, then a linear search. The library is created on first use; a file FreeType
// cannot open is stored with a null face, so it is not retried and Measure uses HarfBuzz for it.
// Returns nullptr only when the library cannot be created.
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

// A per-measurer cache in front of FallbackFileFor, keyed by the current font_, so repeated
// characters skip the global mutex. lastChoices_ remembers the entry of the last font used; a font
// not yet seen gets a new entry.
const FontFile* TextMeasure::FallbackFor(char32_t cp) {
    if (lastChoices_ >= fallbackChoices_.size() || fallbackChoices_[lastChoices_].first != font_) {
        lastChoices_ = 0;
        while (lastChoices_ < fallbackChoices_.size() && fallbackChoices_[lastChoices_].first != font_) lastChoices_++;
        if (lastChoices_ == fallbackChoices_.size()) fallbackChoices_.emplace_back(font_, ChoiceMap());
    }
    ChoiceMap& choices = fallbackChoices_[lastChoices_].second;
    auto it = choices.find(cp);
    if (it != choices.end()) return it->second;
    const FontFile* file = FallbackFileFor(font_, cp);
    choices.emplace(cp, file);
    return file;
}

// Builds runs [start, end) that share one file and one script. An invisible character always joins
// the previous run, and a neutral or mark character joins it when that run's font holds it. For
// "a-б": 'a' starts a Latin run on the primary font; '-' is neutral and held, so it joins; 'б' is
// Cyrillic, so although the file is the same, the scripts differ and a new run starts.
void TextMeasure::SplitSegments(const char32_t* text, size_t n, std::vector<TextSegment>& out) {
    out.clear();
    const FontFile* primary = font_ ? font_->File() : nullptr;
    for (size_t i = 0; i < n; i++) {
        char32_t c = text[i];
        hb_script_t script = hb_unicode_script(Unicode(), c);
        bool neutral = IsNeutralScript(script);
        TextSegment* last = out.empty() ? nullptr : &out.back();
        if (last && (IsInvisibleChar(c) || ((neutral || IsMark(c)) && Holds(last->file, c)))) {
            last->end = (uint32_t)i + 1;
            continue;
        }
        const FontFile* file = primary;
        // Invisible characters stay on the primary font without a fallback search.
        if (!IsInvisibleChar(c) && !Holds(primary, c)) file = FallbackFor(c);
        if (last && last->file == file &&
            (!file || neutral || IsNeutralScript((hb_script_t)last->script) || (hb_script_t)last->script == script)) {
            last->end = (uint32_t)i + 1;
            // A run that began with neutral characters takes the script of its first real letter,
            // so "(x" becomes a Latin run.
            if (!neutral && IsNeutralScript((hb_script_t)last->script)) last->script = script;
            continue;
        }
        out.push_back({(uint32_t)i, (uint32_t)i + 1, file, (uint32_t)script});
    }
}

// seg.file must be non-null. The glyphs are left in hbBuffer_ for the caller to read.
void TextMeasure::ShapeSegment(const char32_t* text, size_t n, const TextSegment& seg, bool rtl) {
    if (!hbBuffer_) hbBuffer_ = hb_buffer_create();
    hb_buffer_clear_contents(hbBuffer_);
    // The text around the segment is context: Arabic letters join across a
    // change of font or script only when the shaper sees their neighbours.
    hb_buffer_add_utf32(hbBuffer_, (const uint32_t*)text, (int)n, seg.start, (int)(seg.end - seg.start));
    // Inherited and unknown scripts are shaped as Common.
    hb_script_t script = IsNeutralScript((hb_script_t)seg.script) ? HB_SCRIPT_COMMON : (hb_script_t)seg.script;
    hb_buffer_set_script(hbBuffer_, script);
    hb_buffer_set_direction(hbBuffer_, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (font_ && !font_->Lang().empty()) {
        hb_buffer_set_language(hbBuffer_, hb_language_from_string(font_->Lang().c_str(), (int)font_->Lang().size()));
    }
    hb_shape(seg.file->hbFont, hbBuffer_, nullptr, 0);
}

// Returns false on any complex character, or on a .notdef glyph for a visible character, meaning
// the primary font lacks it; Measure then measures by segments. Script and language are guessed,
// then the direction is forced to left to right.
bool TextMeasure::SimpleShapedWidth(const FontFile* file, const char32_t* text, size_t n, float& units) {
    for (size_t i = 0; i < n; i++) {
        if (IsComplexChar(text[i])) return false;
    }
    if (!hbBuffer_) hbBuffer_ = hb_buffer_create();
    hb_buffer_clear_contents(hbBuffer_);
    hb_buffer_add_utf32(hbBuffer_, (const uint32_t*)text, (int)n, 0, (int)n);
    hb_buffer_guess_segment_properties(hbBuffer_);
    hb_buffer_set_direction(hbBuffer_, HB_DIRECTION_LTR);
    hb_shape(file->hbFont, hbBuffer_, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hbBuffer_, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hbBuffer_, &count);
    int64_t sum = 0;
    for (unsigned i = 0; i < count; i++) {
        // The cluster is checked against n before it indexes text.
        if (info[i].codepoint == 0 && info[i].cluster < n && !IsInvisibleChar(text[info[i].cluster])) return false;
        sum += pos[i].x_advance;
    }
    units = (float)sum;
    return true;
}

// Sums unscaled FreeType advances without kerning or ligatures. A missing visible glyph gives
// false; an advance FreeType cannot read adds 0.
bool TextMeasure::GlyphAdvanceWidth(FaceState* st, const char32_t* text, size_t n, float& units) {
    int64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        if (IsComplexChar(text[i])) return false;
        FT_UInt gid = FT_Get_Char_Index(st->face, text[i]);
        if (gid == 0) {
            if (IsInvisibleChar(text[i])) continue;
            return false;
        }
        FT_Fixed adv = 0;
        if (FT_Get_Advance(st->face, gid, FT_LOAD_NO_SCALE, &adv) == 0) sum += adv;
    }
    units = (float)sum;
    return true;
}

// Advances are filled in lazily in tables of 256 code points: U+4E2D uses block 0x4E, slot 0x2D.
// The current block pointer is kept, so a run within one block does one hash lookup. Invisibility
// is tested before the glyph, so an invisible character measures 0 even when the font draws it.
bool TextMeasure::CachedAdvanceWidth(FaceState* st, const char32_t* text, size_t n, float& units) {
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
        if (adv == -1.0f) {
            FT_UInt gid = FT_Get_Char_Index(st->face, cp);
            FT_Fixed a = 0;
            if (IsInvisibleChar(cp)) {
                adv = 0;
            } else if (gid == 0 || IsComplexChar(cp)) {
                adv = kMissing;
            } else {
                FT_Get_Advance(st->face, gid, FT_LOAD_NO_SCALE, &a);
                adv = (float)a;
            }
        }
        if (adv == kMissing) return false;
        sum += adv;
    }
    units = sum;
    return true;
}

// Keeps running maxima in pixels, with the descent stored as a positive number: a descender of
// -250 at 1000 units per em and 16 px gives 4.
void TextMeasure::AddFontMetrics(const FontFile* file, float& ascent, float& descent, float& height) const {
    float px = font_->PixelSize();
    if (!file) return;
    float scale = px / (float)file->unitsPerEm;
    ascent = std::max(ascent, (float)file->ascender * scale);
    descent = std::max(descent, -(float)file->descender * scale);
    height = std::max(height, (float)file->lineHeight * scale);
}

// Measures each run in its own font. A run with no font counts kBoxEm em per code point: 3
// characters at 20 px give 36. A run is shaped when the method is Shaped or the run has a complex
// character, with the direction taken from its script; otherwise nominal HarfBuzz advances are
// summed, skipping invisible and missing characters. The height is the larger of the tallest line
// height and the largest ascent plus the largest descent.
TextSize TextMeasure::SegmentedMeasure(const char32_t* text, size_t n) {
    SplitSegments(text, n, segments_);
    const FontFile* primary = font_->File();
    float px = font_->PixelSize();
    float ascent = 0, descent = 0, height = 0;
    AddFontMetrics(primary, ascent, descent, height);
    float dx = 0;
    for (const TextSegment& seg : segments_) {
        if (!seg.file) {
            dx += (float)(seg.end - seg.start) * kBoxEm * px;
            continue;
        }
        AddFontMetrics(seg.file, ascent, descent, height);
        bool complex = method_ == MeasureMethod::Shaped;
        for (uint32_t i = seg.start; i < seg.end && !complex; i++) complex = IsComplexChar(text[i]);
        int64_t units = 0;
        if (complex) {
            hb_direction_t dir = hb_script_get_horizontal_direction((hb_script_t)seg.script);
            ShapeSegment(text, n, seg, dir == HB_DIRECTION_RTL);
            unsigned count = 0;
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hbBuffer_, &count);
            for (unsigned i = 0; i < count; i++) units += pos[i].x_advance;
        } else {
            for (uint32_t i = seg.start; i < seg.end; i++) {
                hb_codepoint_t gid = 0;
                if (IsInvisibleChar(text[i]) || !hb_font_get_nominal_glyph(seg.file->hbFont, text[i], &gid)) continue;
                units += hb_font_get_glyph_h_advance(seg.file->hbFont, gid);
            }
        }
        dx += (float)units * px / (float)seg.file->unitsPerEm;
    }
    return {dx, std::max(height, ascent + descent), ascent};
}

// With no font the size is all zero. The fast paths take the height and ascent from the primary
// font alone; when one of them fails, SegmentedMeasure recomputes everything.
TextSize TextMeasure::Measure(const char32_t* text, size_t n) {
    TextSize size;
    if (!font_) {
        return size;
    }
    const FontFile* file = font_->File();
    float px = font_->PixelSize();
    size.dy = GetFontHeight();
    size.ascent = GetFontAscent();
    if (!file) {
        // No font file: half the pixel size per code point, so 10 characters at 16 px give 80.
        size.dx = (float)n * px / 2;
        return size;
    }
    float units = 0;
    bool simple;
    if (method_ == MeasureMethod::Shaped) {
        simple = SimpleShapedWidth(file, text, n, units);
    } else {
        FaceState* st = StateFor(file);
        if (!st || !st->face) {
            simple = SimpleShapedWidth(file, text, n, units);
        } else if (method_ == MeasureMethod::GlyphAdvances) {
            simple = GlyphAdvanceWidth(st, text, n, units);
        } else {
            simple = CachedAdvanceWidth(st, text, n, units);
        }
    }
    if (!simple) {
        return SegmentedMeasure(text, n);
    }
    // Font units to pixels: 5000 units at 1000 units per em and 16 px give 80.
    size.dx = units * px / (float)file->unitsPerEm;
    return size;
}

float TextMeasure::GetFontHeight() const {
    if (!font_) {
        return 0;
    }
    const FontFile* file = font_->File();
    float px = font_->PixelSize();
    // Without a file, a line is 1.2 em tall and the ascent is 1 em.
    return file ? (float)file->lineHeight * px / (float)file->unitsPerEm : px * 1.2f;
}

float TextMeasure::GetFontAscent() const {
    if (!font_) {
        return 0;
    }
    const FontFile* file = font_->File();
    float px = font_->PixelSize();
    return file ? (float)file->ascender * px / (float)file->unitsPerEm : px;
}

// Places glyphs with x measured from the start of the line. A run without a font gets one box per
// code point, with glyph 0, a null file and a width of kBoxEm em. Other runs are shaped in the
// given direction, and each glyph sits at the pen position plus its offset. Returns nothing when
// the primary font has no file.
TextSize TextMeasure::LayoutGlyphs(const char32_t* text, size_t n, bool rtl, std::vector<PlacedGlyph>& out) {
    out.clear();
    TextSize size;
    if (!font_ || !font_->File()) {
        return size;
    }
    SplitSegments(text, n, segments_);
    float px = font_->PixelSize();
    float ascent = 0, descent = 0, height = 0;
    AddFontMetrics(font_->File(), ascent, descent, height);
    float x = 0;
    // One bidi level: a right-to-left run shows its segments last first.
    for (size_t k = 0; k < segments_.size(); k++) {
        const TextSegment& seg = segments_[rtl ? segments_.size() - 1 - k : k];
        if (!seg.file) {
            for (uint32_t i = seg.start; i < seg.end; i++) {
                out.push_back({0, text[i], x, 0, nullptr, kBoxEm * px});
                x += kBoxEm * px;
            }
            continue;
        }
        AddFontMetrics(seg.file, ascent, descent, height);
        ShapeSegment(text, n, seg, rtl);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hbBuffer_, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hbBuffer_, &count);
        float scale = px / (float)seg.file->unitsPerEm;
        int64_t ux = 0;
        for (unsigned i = 0; i < count; i++) {
            char32_t cp = info[i].cluster < n ? text[info[i].cluster] : 0;
            // Controls and other invisible characters leave no mark.
            if (!(info[i].codepoint == 0 && IsInvisibleChar(cp))) {
                out.push_back({info[i].codepoint, cp, x + (float)(ux + pos[i].x_offset) * scale,
                               (float)pos[i].y_offset * scale, seg.file, 0});
            }
            ux += pos[i].x_advance;
        }
        x += (float)ux * scale;
    }
    return {x, std::max(height, ascent + descent), ascent};
}

// The largest k whose first k code points measure no wider than maxDx; n when all fit, 0 for empty
// text. For example, n = 10, width 200 and maxDx 120 give a first guess of 6, which then moves up
// while k + 1 fits, or down when 6 does not fit. Each step measures from the start of the text
// again.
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

// Decodes one code point from s, which must be before end, and sets len to the bytes used. An
// invalid lead byte, a cut-off sequence, a bad continuation byte, an overlong form, a surrogate or
// a value past U+10FFFF gives U+FFFD with len 1, so decoding resumes at the next byte. For E2 82
// AC: n = 2, and 0x2, 0x82, 0x20AC build up to len 3.
char32_t DecodeUtf8(const char* s, const char* end, size_t& len) {
    auto* p = (const unsigned char*)s;
    size_t avail = (size_t)(end - s);
    unsigned char c = p[0];
    len = 1;
    if (c < 0x80) return c;
    // n counts continuation bytes; lead bytes C0, C1, F5 to FF and stray continuation bytes give
    // 0.
    int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c <= 0xEF ? 2 : 0) : c >= 0xC2 ? 1 : 0;
    // A sequence needs n + 1 bytes, so n equal to avail is already too short.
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

// Decodes until the input ends or max code points are written, dropping soft hyphens (U+00AD).
// offsets[i] is the byte offset of out[i] from s and offsets[count] is the end, so offsets needs
// max + 1 slots. Returns the bytes consumed, which is less than the input when out fills up; the
// caller continues from s plus that value.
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
