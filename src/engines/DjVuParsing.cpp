/*
 * Reads DjVu data without the library's decoder: page INFO records come from walking the file's
 * IFF chunk headers through a ReadAt callback, and the library's s-expressions for hidden text,
 * map areas and bookmarks are walked into plain structs. PixelMapper converts every pixel
 * rectangle found in them to top-down page units. Bookmarks go through ResolveNameLink, which
 * turns "#fileid" into "#N", then through ClassifyUrl, which yields a LinkTarget. BuildToc chains
 * the resulting DjVuTocItem objects into sibling lists, with children attached per entry.
 */
#include "engines/DjVuParsing.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <libdjvu/miniexp.h>

#include "utils/StrUtil.h"

namespace djvu {

namespace {

// Big-endian 32-bit read, as IFF chunk sizes are stored.
uint32_t BE32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

bool IsSymbol(miniexp_t e, const char* name) {
    return miniexp_symbolp(e) && strcmp(miniexp_to_name(e), name) == 0;
}

// Yields an empty string when the library hands back no characters, so callers need not check the
// type first.
std::string StringOf(miniexp_t e) {
    const char* s = nullptr;
    size_t len = miniexp_to_lstr(e, &s);
    return s ? std::string(s, len) : std::string();
}

// miniexp_nth gives a non-number when the list is too short, so a missing element fails the same
// way as a wrong type.
bool IntAt(miniexp_t list, int n, int& out) {
    miniexp_t v = miniexp_nth(n, list);
    if (!miniexp_numberp(v)) {
        return false;
    }
    out = miniexp_to_int(v);
    return true;
}

}  // namespace

// The fallback equals kPageUnitsPerInch, so an insane resolution gives a scale of exactly 1; for
// example, 600 dpi gives a scale of 0.5.
int SaneDpi(int dpi) {
    return dpi < 25 || dpi > 6000 ? 300 : dpi;
}

PageInfo ParseInfoChunk(const uint8_t info[10]) {
    PageInfo pi;
    // Width and height are big-endian, unlike the resolution below.
    pi.width = info[0] << 8 | info[1];
    pi.height = info[2] << 8 | info[3];
    pi.dpi = SaneDpi(info[6] | info[7] << 8);  // the one little-endian field
    // The low three bits of the flags give the orientation.
    switch (info[9] & 7) {
        // Flag values 6, 2 and 5 give one, two and three quarter turns; every other value gives
        // none.
        case 6: pi.rotation = 1; break;
        case 2: pi.rotation = 2; break;
        case 5: pi.rotation = 3; break;
        default: pi.rotation = 0; break;
    }
    return pi;
}

DRect PageBoxFromInfo(const PageInfo& info) {
    // Example: 2550x3300 pixels at 300 dpi gives a 2550x3300 box, which becomes 3300x2550 at
    // rotation 1 or 3.
    double scale = (double)kPageUnitsPerInch / SaneDpi(info.dpi);
    double w = info.width * scale, h = info.height * scale;
    if (info.rotation % 2) {
        std::swap(w, h);
    }
    return {0, 0, w, h};
}

bool ReadPageInfos(const ReadAt& read, int pageCount, std::vector<PageInfo>& out) {
    out.clear();
    uint8_t head[16];
    // The check needs all 16 header bytes: magic and FORM at 0..7, the form's size at 8..11 and
    // its type at 12..15.
    if (pageCount < 1 || !read(0, head, 16) || memcmp(head, "AT&TFORM", 8) != 0) {
        return false;
    }
    // A bundled document's pages are chunks of its FORM:DJVM; a single page
    // is itself the one FORM:DJVU after the "AT&T" magic.
    uint64_t offset = memcmp(head + 12, "DJVM", 4) == 0 ? 16 : 4;
    for (;;) {
        uint8_t chunk[12];
        // A short read is the normal end of the walk; the final count check then decides success.
        if (!read(offset, chunk, 8)) {
            break;  // end of file
        }
        uint32_t size = BE32(chunk + 4);
        // A size with the top bit set ends the walk as if the file ended there.
        if (size >= 0x80000000u) {
            break;
        }
        // Room for the form type (4), the INFO header (8) and the 10 INFO bytes read below.
        if (memcmp(chunk, "FORM", 4) == 0 && size >= 4 + 8 + 10) {
            uint8_t sub[12];
            if (!read(offset + 8, sub, 12)) {
                return false;
            }
            // Only a page form whose first child is a large enough INFO counts; any other form is
            // stepped over whole.
            if (memcmp(sub, "DJVU", 4) == 0 && memcmp(sub + 4, "INFO", 4) == 0 &&
                BE32(sub + 8) >= 10) {
                uint8_t info[10];
                if (!read(offset + 20, info, 10)) {
                    return false;
                }
                if ((int)out.size() == pageCount) {
                    return false;  // more pages than the library counts
                }
                out.push_back(ParseInfoChunk(info));
            }
        }
        offset += 8 + (uint64_t)size;
        // IFF pads chunks to even offsets. Example: a chunk at 16 with size 1001 ends at 1025, so
        // the next starts at 1026.
        offset += offset & 1;
    }
    return (int)out.size() == pageCount;
}

bool ReadPageInfosFromFile(const std::string& path, int pageCount, std::vector<PageInfo>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    ReadAt read = [f](uint64_t offset, void* buf, size_t len) {
        // A short read counts as failure, which ReadPageInfos treats as end of file.
        return fseeko(f, (off_t)offset, SEEK_SET) == 0 && fread(buf, 1, len, f) == len;
    };
    bool ok = ReadPageInfos(read, pageCount, out);
    fclose(f);
    return ok;
}

IRect PixelMapper::ToPage(int x, int y, int w, int h) const {
    // To top-down coordinates of the page as the file stores it...
    int storedW = rotation % 2 ? heightPx : widthPx;
    int storedH = rotation % 2 ? widthPx : heightPx;
    // Flips y from bottom-up to top-down within the stored height.
    double x0 = x, y0 = (double)storedH - y - h, x1 = x + (double)w, y1 = (double)storedH - y;
    // ...then turned counter-clockwise to the page as shown.
    auto turn = [&](double& px, double& py) {
        double ox = px, oy = py;
        switch (rotation) {
            // Example, rotation 1 with shown 100x200 (stored 200x100) and rect x=10 y=20 w=30
            // h=40: corners (10,40) and (40,80) become (40,190) and (80,160), giving
            // {40,160,40,30} at 300 dpi.
            case 1: px = oy; py = storedW - ox; break;
            case 2: px = storedW - ox; py = storedH - oy; break;
            case 3: px = storedH - oy; py = ox; break;
            default: break;
        }
    };
    turn(x0, y0);
    turn(x1, y1);
    double scale = (double)kPageUnitsPerInch / SaneDpi(dpi);
    // Both corners are turned, so min/max reorder them into a normal rectangle.
    int left = (int)std::lround(std::min(x0, x1) * scale);
    int top = (int)std::lround(std::min(y0, y1) * scale);
    int right = (int)std::lround(std::max(x0, x1) * scale);
    int bottom = (int)std::lround(std::max(y0, y1) * scale);
    return {left, top, right - left, bottom - top};
}

// ---- hidden text ----

namespace {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;  // bottom-left corner, pixels
};

// The text and the optional coords grow together, with exactly one rectangle per UTF-16 unit;
// every edit keeps them the same length.
struct TextBuilder {
    std::u16string_view lineSep;
    const PixelMapper& mapper;
    std::vector<IRect>* coords;
    std::u16string text;
    bool havePrev = false;
    PixelRect prev;

    void Append(std::u16string_view s, IRect r) {
        text.append(s);
        if (coords) {
            coords->insert(coords->end(), s.size(), r);
        }
    }
    void LineBreak() {
        // Drops the trailing space of the last word, and its rectangle, before the separator.
        if (!text.empty() && text.back() == u' ') {
            text.pop_back();
            if (coords) coords->pop_back();
        }
        // Separators get an all-zero rectangle, one per unit of lineSep.
        Append(lineSep, IRect());
    }
    void Zone(miniexp_t zone);
};

// (kind xmin ymin xmax ymax "text") or (kind xmin ymin xmax ymax zone...)
void TextBuilder::Zone(miniexp_t zone) {
    // Zones nest a handful of levels (page, column, region, paragraph, line,
    // word, character); an explicit stack keeps hostile nesting off the
    // call stack.
    std::vector<miniexp_t> pending{zone};
    while (!pending.empty()) {
        miniexp_t z = pending.back();
        pending.pop_back();
        miniexp_t kind = miniexp_car(z);
        int x0, y0, x1, y1;
        // A malformed zone is skipped together with all of its children.
        if (!miniexp_symbolp(kind) || !IntAt(z, 1, x0) || !IntAt(z, 2, y0) || !IntAt(z, 3, x1) ||
            !IntAt(z, 4, y1)) {
            continue;
        }
        miniexp_t content = miniexp_cddr(miniexp_cdddr(z));
        // A string directly after the coordinates makes this a leaf; otherwise the rest holds
        // child zones.
        if (miniexp_stringp(miniexp_car(content))) {
            PixelRect r{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
            bool isWord = IsSymbol(kind, "word");
            if (isWord || IsSymbol(kind, "char")) {
                // A zone starting below most of the previous one begins a new line.
                if (!text.empty() && havePrev && r.y + r.h < prev.y + prev.h - 0.8 * prev.h) {
                    LineBreak();
                }
            } else if (!text.empty()) {
                // A leaf that is neither a word nor a char, such as a line holding its whole text,
                // always starts on a new line.
                LineBreak();
            }
            IRect rect = mapper.ToPage(r.x, r.y, r.w, r.h);
            Append(str::ToUtf16(StringOf(miniexp_car(content))), rect);
            if (isWord) {
                // A 2-pixel-wide rectangle just right of the word backs the space appended after
                // it.
                Append(u" ", mapper.ToPage(r.x + r.w, r.y, 2, r.h));
            }
            prev = r;
            havePrev = true;
            continue;
        }
        // Children in reverse so that they come off the stack in order.
        std::vector<miniexp_t> children;
        for (miniexp_t c = content; miniexp_consp(c); c = miniexp_cdr(c)) {
            // Non-list elements among the children are ignored.
            if (miniexp_consp(miniexp_car(c))) {
                children.push_back(miniexp_car(c));
            }
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

}  // namespace

std::u16string ExtractText(miniexp_t pageText, std::u16string_view lineSep,
                           const PixelMapper& mapper, std::vector<IRect>* coords) {
    if (coords) {
        coords->clear();
    }
    // Empty results clear coords too, so callers never see stale rectangles.
    if (!miniexp_consp(pageText)) {
        return {};
    }
    TextBuilder b{lineSep, mapper, coords};
    b.Zone(pageText);
    // Text always ends with exactly one separator unless it is empty.
    if (!b.text.empty() && !std::u16string_view(b.text).ends_with(lineSep)) {
        b.LineBreak();
    }
    return std::move(b.text);
}

// ---- hyperlinks ----

std::vector<MapArea> ParseHyperlinks(miniexp_t annotations, const PixelMapper& mapper) {
    std::vector<MapArea> areas;
    for (miniexp_t l = annotations; miniexp_consp(l); l = miniexp_cdr(l)) {
        // (maparea url comment (shape x y w h) effect...); the url may be
        // (url "href" "target") and the comment may be left out.
        miniexp_t item = miniexp_car(l);
        if (!miniexp_consp(item) || !IsSymbol(miniexp_car(item), "maparea")) {
            continue;
        }
        miniexp_t rest = miniexp_cdr(item);
        MapArea area;
        miniexp_t url = miniexp_car(rest);
        if (miniexp_stringp(url)) {
            area.url = StringOf(url);
        } else if (miniexp_consp(url) && IsSymbol(miniexp_car(url), "url") &&
                   miniexp_stringp(miniexp_cadr(url))) {
            area.url = StringOf(miniexp_cadr(url));
        } else {
            // Items whose URL is neither a string nor a (url "href" ...) form are dropped.
            continue;
        }
        rest = miniexp_cdr(rest);
        // The comment is optional, so the shape is found at whichever position follows it.
        if (miniexp_stringp(miniexp_car(rest))) {
            area.comment = StringOf(miniexp_car(rest));
            rest = miniexp_cdr(rest);
        }
        miniexp_t shape = miniexp_car(rest);
        if (!miniexp_consp(shape)) {
            continue;
        }
        miniexp_t kind = miniexp_car(shape);
        if (!IsSymbol(kind, "rect") && !IsSymbol(kind, "oval") && !IsSymbol(kind, "text")) {
            continue;
        }
        int x, y, w, h;
        if (!IntAt(shape, 1, x) || !IntAt(shape, 2, y) || !IntAt(shape, 3, w) || !IntAt(shape, 4, h)) {
            continue;
        }
        area.rect = mapper.ToPage(x, y, w, h);
        areas.push_back(std::move(area));
    }
    return areas;
}

// ---- outline ----

namespace {

constexpr int kMaxOutlineDepth = 256;

void ParseEntries(miniexp_t list, std::vector<Bookmark>& out, int depth) {
    // The depth cap bounds recursion on deeply nested outlines; deeper entries are dropped
    // silently.
    if (depth > kMaxOutlineDepth) {
        return;
    }
    for (miniexp_t l = list; miniexp_consp(l); l = miniexp_cdr(l)) {
        miniexp_t entry = miniexp_car(l);
        miniexp_t title = miniexp_car(entry), url = miniexp_cadr(entry);
        // An entry without a string title and URL is dropped with its children.
        if (!miniexp_stringp(title) || !miniexp_stringp(url)) {
            continue;
        }
        Bookmark b{StringOf(title), StringOf(url), {}};
        ParseEntries(miniexp_cddr(entry), b.children, depth + 1);
        out.push_back(std::move(b));
    }
}

}  // namespace

std::vector<Bookmark> ParseOutline(miniexp_t outline) {
    std::vector<Bookmark> out;
    if (miniexp_consp(outline) && IsSymbol(miniexp_car(outline), "bookmarks")) {
        ParseEntries(miniexp_cdr(outline), out, 0);
    }
    return out;
}

// ---- link targets ----

LinkTarget ClassifyUrl(const std::string& url) {
    LinkTarget t;
    if (url.size() >= 2 && url[0] == '#') {
        // Accepts both "#12" and "# 12"; "#0" gives None because only positive pages scroll.
        size_t digit = url[1] == ' ' ? 2 : 1;
        if (digit < url.size() && isdigit((unsigned char)url[digit])) {
            t.pageNo = str::ParseLeadingInt(std::string_view(url).substr(digit));
            t.type = t.pageNo > 0 ? PageDestType::ScrollTo : PageDestType::None;
        } else if (url == "#+1") {
            t.type = PageDestType::NextPage;
        } else if (url == "#-1") {
            t.type = PageDestType::PrevPage;
        }
        // Any other "#" link yields a None target.
        return t;
    }
    // Only web and mail addresses leave the document; file and program
    // schemes do nothing.
    if (str::StartsWithI(url, "http:") || str::StartsWithI(url, "https:") ||
        str::StartsWithI(url, "mailto:")) {
        t.type = PageDestType::LaunchURL;
        t.value = url;
    }
    return t;
}

std::string ResolveNameLink(const std::string& url, const std::vector<PageFile>& files,
                            bool* resolved) {
    if (resolved) {
        *resolved = false;
    }
    if (url.size() < 2 || url[0] != '#') {
        return url;
    }
    std::string_view name = std::string_view(url).substr(1);
    // With duplicate ids, the first file in the list wins. Example: "#Intro" with file id "intro"
    // on page 3 gives "#3".
    for (const PageFile& f : files) {
        if (str::EqualsI(f.id, name)) {
            if (resolved) {
                *resolved = true;
            }
            return "#" + std::to_string(f.pageNo);
        }
    }
    return url;
}

namespace {

// Only ScrollTo reports a page; every other type reports 0.
class DjVuDestination : public PageDestination {
  public:
    explicit DjVuDestination(LinkTarget t) : t_(std::move(t)) {}
    PageDestType GetDestType() const override { return t_.type; }
    int GetDestPageNo() const override { return t_.type == PageDestType::ScrollTo ? t_.pageNo : 0; }
    std::string GetDestValue() const override { return t_.value; }

  private:
    LinkTarget t_;
};

class DjVuTocItem : public TocItem {
  public:
    DjVuTocItem(std::u16string title, LinkTarget t)
        : TocItem(std::move(title), t.type == PageDestType::ScrollTo ? t.pageNo : 0),
          dest_(std::move(t)) {}
    PageDestination* GetLink() override { return &dest_; }

  private:
    DjVuDestination dest_;
};

struct TocBuilder {
    const std::vector<PageFile>& files;
    // Ids are given in pre-order from 1; skipped entries take none.
    int nextId = 1;

    // The items of one level, chained as siblings.
    std::unique_ptr<TocItem> Level(const std::vector<Bookmark>& entries) {
        std::unique_ptr<TocItem> first;
        for (const Bookmark& b : entries) {
            bool resolved = false;
            std::string url = ResolveNameLink(b.url, files, &resolved);
            // Entries that only repeat their page file's name carry no title.
            if (resolved && (b.title.empty() || b.title == b.url.substr(1))) {
                continue;
            }
            auto item = std::make_unique<DjVuTocItem>(str::ToUtf16(b.title), ClassifyUrl(url));
            item->id = nextId++;
            // Children are built before the item is chained, so the numbering is depth-first.
            item->child = Level(b.children);
            if (first) {
                first->AddSibling(std::move(item));
            } else {
                first = std::move(item);
            }
        }
        return first;
    }
};

}  // namespace

std::unique_ptr<PageDestination> MakeDestination(const LinkTarget& target) {
    return std::make_unique<DjVuDestination>(target);
}

std::unique_ptr<TocItem> BuildToc(const std::vector<Bookmark>& bookmarks,
                                  const std::vector<PageFile>& files) {
    TocBuilder builder{files};
    std::unique_ptr<TocItem> root = builder.Level(bookmarks);
    int topLevel = 0;
    for (TocItem* t = root.get(); t; t = t->next.get()) topLevel++;
    // Lists with one or two top-level entries start expanded; larger ones start collapsed.
    if (topLevel <= 2) {
        for (TocItem* t = root.get(); t; t = t->next.get()) t->open = true;
    }
    return root;
}

}  // namespace djvu
