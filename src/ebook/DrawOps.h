// The drawing operations of a typeset ebook page.
//
// A page is a flat list of DrawOps in page coordinates (pixels of a 96-dpi
// device, origin at the top-left corner of the text area). Ops do not own
// what they point to: text points into the book's HTML or into the
// typesetter's text allocator, images into the book reader's image data,
// fonts into the process-wide font cache. Whoever keeps pages keeps those
// alive (an ebook engine owns its reader and allocator).
//
// Threading: a finished page is immutable and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CachedFont;

enum class DrawOpKind : int {
    String = 0,        // text run, box = measured size placed on its line
    ElasticSpace = 1,  // a space that justification stretches; no box
    FixedSpace = 2,    // box.dx = its width
    Line = 3,          // a horizontal rule across the text width
    SetFont = 4,       // the font of the text ops that follow
    Image = 5,         // image bytes, box = scaled size placed on its line
    LinkStart = 6,     // link target (raw attribute bytes); box = union of the linked ops
    LinkEnd = 7,
    Anchor = 8,        // a name; box = (0, top of its line, page width, 0)
    RtlString = 9,     // text run drawn right to left
};

struct RectF {
    float x = 0, y = 0, dx = 0, dy = 0;
};

struct DrawOp {
    DrawOpKind kind = DrawOpKind::String;
    uint32_t len = 0;           // bytes at ptr (text, target, name, image)
    const void* ptr = nullptr;  // text bytes, image bytes or a CachedFont
    RectF box;

    // String, RtlString, LinkStart and Anchor.
    std::string_view Text() const { return {(const char*)ptr, len}; }
    // SetFont.
    const CachedFont* Font() const { return (const CachedFont*)ptr; }
    // Image.
    const uint8_t* ImageData() const { return (const uint8_t*)ptr; }

    bool IsText() const { return kind == DrawOpKind::String || kind == DrawOpKind::RtlString; }
    // Ops that leave marks on the page: a line holding none "is empty".
    bool IsVisible() const { return IsText() || kind == DrawOpKind::Line || kind == DrawOpKind::Image; }
};

struct TypesetPage {
    std::vector<DrawOp> ops;
    // Byte offset in the book's HTML where the page's first line starts:
    // typesetting again from here reproduces the page at its top.
    int reparseIdx = 0;

    // Whether the page shows any text or image (rules alone do not count).
    bool HasContent() const;
};
