// What the XPS engine reads from a package itself, beside the library's
// document: part lookup (also of parts stored as interleaved pieces), the
// package relationships, the FixedPage parts in document order, a page's
// size without loading the page, and the core properties.
//
// Threading: a Package is used under its engine's ctxAccess_ lock, with the
// calling thread's context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

#include "utils/Geometry.h"

namespace xps {

// Text of a part as UTF-8: a UTF-16 byte-order mark (big- or little-endian)
// converts the text, a UTF-8 one is dropped.
std::string PartTextAsUtf8(const uint8_t* data, size_t len);

// The size in points (72 per inch) that a FixedPage part's root element
// gives in its Width and Height attributes (1/96 inch); none when the first
// element is not FixedPage or a side is not above 0.
std::optional<DSize> FixedPageSize(std::string_view utf8);

// A part name from a reference in part `from`: absolute ("/x") as given,
// relative against `from`'s folder, with "." and ".." steps applied. Names
// come back without the leading "/".
std::string ResolvePartName(std::string_view from, std::string_view target);

// The local name of an XML tag or attribute: without its namespace prefix.
std::string_view LocalName(std::string_view name);

// A named element that links may jump to: "<fixed document part>#<Name>"
// (as a document's links name it) and the 0-based page it is on.
struct LinkTarget {
    std::string name;
    int pageIndex = 0;
};

// The page position (points, top-left origin) of the element named `name`
// in a parsed FixedPage: a Glyphs run's top-left (its origin raised by the
// font size), a Path's start point, or a Canvas's first such descendant,
// with every RenderTransform on the way applied. None when no element has
// that name or it gives no position.
std::optional<DPoint> NamedElementPosition(fz_xml* fixedPage, std::string_view name);

// An obfuscated font part (".odttf") made readable in place: its first 32
// bytes are XORed with the GUID that names the part. False when the name
// holds no GUID or the data is too short.
bool DeobfuscateFont(std::string_view partName, std::vector<uint8_t>& data);

struct CoreProperties {
    std::optional<std::string> title, creator, subject, created, modified;
};

class Package {
  public:
    // Borrows `archive` (a ZIP over the package bytes, or a folder).
    explicit Package(fz_archive* archive) : archive_(archive) {}

    // The bytes of a part; none when it is missing or cannot be read.
    std::optional<std::vector<uint8_t>> ReadPart(fz_context* ctx, std::string_view name) const;

    // The FixedPage parts of every document of the sequence, in order;
    // empty when the package's structure cannot be followed. With
    // `targets`, also the link targets the documents list for their pages.
    std::vector<std::string> FixedPageNames(fz_context* ctx, std::vector<LinkTarget>* targets = nullptr) const;

    // Where the element named `name` is on the FixedPage part `pagePart`.
    std::optional<DPoint> ElementPosition(fz_context* ctx, std::string_view pagePart, std::string_view name) const;

    // The font parts (with a "#N" face index when given) that the Glyphs of
    // a FixedPage part use, each once, in order of first use.
    std::vector<std::string> FontParts(fz_context* ctx, std::string_view pagePart) const;

    // From the part the package relationships name as core properties.
    // False when that part (or the relationships) cannot be parsed.
    bool ReadCoreProperties(fz_context* ctx, CoreProperties* out) const;

  private:
    // Targets of the root relationships whose type ends with `typeSuffix`.
    std::vector<std::string> RootTargets(fz_context* ctx, std::string_view typeSuffix) const;
    fz_archive* archive_;
};

}  // namespace xps
