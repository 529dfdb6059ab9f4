// The parts of the DjVu engine that read data without the library's decoder:
// page sizes from the file's IFF chunk headers, and the walks over the
// library's s-expressions (hidden text, hyperlink map areas, bookmarks).
// Everything here is plain data in, plain data out, so it can be tested and
// fuzzed without a document.
//
// Coordinates named "pixel" are the library's: pixels of the page at its own
// resolution, origin bottom-left, y upwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/DocEngine.h"

typedef struct miniexp_s* miniexp_t;

namespace djvu {

// One page's INFO chunk.
struct PageInfo {
    int width = 0, height = 0;  // pixels, as stored (before the orientation flag)
    int dpi = 300;              // resolutions outside 25..6000 count as 300
    int rotation = 0;           // counter-clockwise quarter turns the page is shown at
};

constexpr int kPageUnitsPerInch = 300;

// Clamps a stored resolution to the range that makes sense.
int SaneDpi(int dpi);
// Decodes the 10 bytes of an INFO chunk.
PageInfo ParseInfoChunk(const uint8_t info[10]);
// The page box in page units (1/300 inch), width and height swapped when the
// page is shown turned by a quarter.
DRect PageBoxFromInfo(const PageInfo& info);

// Reads `len` bytes at `offset`; false when that is past the end.
using ReadAt = std::function<bool(uint64_t offset, void* buf, size_t len)>;

// Walks the chunk headers of a bundled or single-page file and returns the
// INFO of every page in order. Fails (returns false) unless exactly
// `pageCount` pages were found; indirect documents always fail, their pages
// live in other files.
bool ReadPageInfos(const ReadAt& read, int pageCount, std::vector<PageInfo>& out);
bool ReadPageInfosFromFile(const std::string& path, int pageCount, std::vector<PageInfo>& out);

// Maps a rectangle in the library's pixel coordinates (bottom-up) of a page
// to page coordinates (top-down, page units). `pixelSize` is the page's size
// in pixels as shown; `rotation` turns coordinates that the file gives for
// the page as stored (hidden text) into the page as shown; map areas are
// already given for the page as shown (rotation 0).
struct PixelMapper {
    int widthPx = 0, heightPx = 0;  // as shown
    int dpi = 300;
    int rotation = 0;  // counter-clockwise quarter turns from stored to shown
    IRect ToPage(int x, int y, int w, int h) const;
};

// Hidden text: the page's text with one rectangle per UTF-16 unit (pixel
// coordinates are converted through `mapper`); separators get all-zero
// rectangles.
std::u16string ExtractText(miniexp_t pageText, std::u16string_view lineSep,
                           const PixelMapper& mapper, std::vector<IRect>* coords);

// A hyperlink map area of a page.
struct MapArea {
    std::string url;
    std::string comment;
    IRect rect;  // page coordinates
};
// The hyperlink areas of a page's annotations: shapes "rect", "oval" and
// "text" only.
std::vector<MapArea> ParseHyperlinks(miniexp_t annotations, const PixelMapper& mapper);

// A bookmark as stored: title, URL and children.
struct Bookmark {
    std::string title;
    std::string url;
    std::vector<Bookmark> children;
};
// The entries of a "(bookmarks ...)" outline; empty for anything else.
// Nesting deeper than a few hundred levels is cut off.
std::vector<Bookmark> ParseOutline(miniexp_t outline);

// What a link URL asks for. Page numbers are 1-based.
struct LinkTarget {
    PageDestType type = PageDestType::None;
    int pageNo = 0;
    std::string value;  // the URL of a LaunchURL
};
LinkTarget ClassifyUrl(const std::string& url);

// A page file of the document: its 1-based page number, id and title.
struct PageFile {
    int pageNo = 0;
    std::string id;
    std::string title;
};
// "#name" becomes "#N" when the name is the id of page N's file (compared
// without regard to case); anything else comes back unchanged. `resolved`
// tells which.
std::string ResolveNameLink(const std::string& url, const std::vector<PageFile>& files,
                            bool* resolved = nullptr);

// The destination a URL leads to once resolved.
std::unique_ptr<PageDestination> MakeDestination(const LinkTarget& target);

// The table of contents from bookmarks. An entry whose URL names a page file
// and whose title is empty or just that file's id carries no title of its own:
// it is left out together with its children.
std::unique_ptr<TocItem> BuildToc(const std::vector<Bookmark>& bookmarks,
                                  const std::vector<PageFile>& files);

}  // namespace djvu
