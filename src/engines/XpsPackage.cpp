/*
 * Reads what the XPS engine needs straight from the package archive, alongside MuPDF's own XPS
 * document. Every part read goes through ReadPart, which also joins parts stored as interleaved
 * pieces. ParsePart turns those bytes into a MuPDF XML tree after PartTextAsUtf8 has normalized
 * the encoding. FixedPageNames follows the root relationships to the first FixedDocumentSequence
 * and then to each FixedDocument, gathering page parts and link targets. ElementPosition and
 * FontParts each parse one page part, and ReadCoreProperties reads the metadata part;
 * ResolvePartName keeps all part names without a leading slash.
 */
#include "engines/XpsPackage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "utils/StrUtil.h"

namespace xps {

namespace {

// Parts stored as pieces stop somewhere; this bounds a hostile package.
constexpr int kMaxPieces = 1 << 16;

// RootTargets matches relationship types by suffix, so only the tail of each type URI is kept
// here.
const char kCorePropertiesType[] = "/metadata/core-properties";
const char kFixedRepresentationType[] = "/fixedrepresentation";

// Holds the context the tree was parsed with, so the unique_ptr frees the tree through fz_drop_xml
// with that same context.
struct XmlDeleter {
    fz_context* ctx;
    void operator()(fz_xml* x) const { fz_drop_xml(ctx, x); }
};
using Xml = std::unique_ptr<fz_xml, XmlDeleter>;

// The parsed part, or none when it is missing or not XML.
Xml ParsePart(fz_context* ctx, const Package& pkg, std::string_view name) {
    // A missing or unreadable part and a part that fails to parse both come back as a null tree,
    // so callers test only one thing.
    std::optional<std::vector<uint8_t>> bytes = pkg.ReadPart(ctx, name);
    if (!bytes) {
        return Xml(nullptr, {ctx});
    }
    // Re-encoding to UTF-8 first means a UTF-16 part parses the same way as a UTF-8 one.
    std::string text = PartTextAsUtf8(bytes->data(), bytes->size());
    // volatile keeps these values valid after a longjmp out of fz_try; the copied buffer is
    // dropped in fz_always whether or not parsing throws.
    fz_buffer* volatile buf = nullptr;
    fz_xml* volatile xml = nullptr;
    fz_var(buf);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)text.data(), text.size());
        xml = fz_parse_xml(ctx, buf, 0);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        xml = nullptr;
    }
    return Xml(xml, {ctx});
}

// Only the local name is compared, so "x:Glyphs" and "Glyphs" both match; a text node has no tag
// and never matches.
bool IsElement(fz_xml* node, std::string_view localName) {
    const char* tag = fz_xml_tag(node);
    return tag && LocalName(tag) == localName;
}

// The children of `parent` named `localName`.
std::vector<fz_xml*> Children(fz_xml* parent, std::string_view localName) {
    std::vector<fz_xml*> out;
    // Only direct children are walked, not deeper descendants; a null parent gives an empty list.
    for (fz_xml* n = parent ? fz_xml_down(parent) : nullptr; n; n = fz_xml_next(n)) {
        if (IsElement(n, localName)) {
            out.push_back(n);
        }
    }
    return out;
}

// The value of an attribute, matched by its local name.
std::optional<std::string> Attribute(fz_xml* node, std::string_view localName) {
    // Copied into a std::string so the C call gets a NUL-terminated name.
    std::string name(localName);
    if (const char* v = fz_xml_att(node, name.c_str())) {
        return std::string(v);
    }
    return std::nullopt;
}

// Only space, tab, CR and LF count as blanks here.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string PartTextAsUtf8(const uint8_t* d, size_t len) {
    // Example: the bytes FF FE 41 00 are little-endian, making the single unit 0x0041 and the
    // result "A".
    if (len >= 2 && ((d[0] == 0xFE && d[1] == 0xFF) || (d[0] == 0xFF && d[1] == 0xFE))) {
        bool bigEndian = d[0] == 0xFE;
        std::u16string units;
        units.reserve(len / 2);
        // The i + 1 < len bound drops a lone trailing byte when the length is odd.
        for (size_t i = 2; i + 1 < len; i += 2) {
            units.push_back(bigEndian ? (char16_t)(d[i] << 8 | d[i + 1]) : (char16_t)(d[i + 1] << 8 | d[i]));
        }
        return str::ToUtf8(units);
    }
    if (len >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        return std::string((const char*)d + 3, len - 3);
    }
    // Text with no byte-order mark is returned byte for byte, with no check that it is UTF-8.
    return std::string((const char*)d, len);
}

std::string_view LocalName(std::string_view name) {
    // rfind splits at the last colon, so "a:b:c" gives "c"; a name with no colon comes back whole.
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Scans the raw text instead of parsing the part, so only the start of the first element is looked
// at. Processing instructions end at "?>", comments at "-->", and other "<!" markup at the next
// '>'.
std::optional<DSize> FixedPageSize(std::string_view s) {
    // Skip the declaration, comments and other markup before the first element.
    size_t pos = 0;
    for (;;) {
        pos = s.find('<', pos);
        if (pos == std::string_view::npos || pos + 1 >= s.size()) {
            return std::nullopt;
        }
        if (s[pos + 1] == '?') {
            pos = s.find("?>", pos);
        } else if (s.substr(pos, 4) == "<!--") {
            pos = s.find("-->", pos);
        } else if (s[pos + 1] == '!') {
            pos = s.find('>', pos);
        } else {
            break;
        }
        if (pos == std::string_view::npos) {
            return std::nullopt;
        }
    }
    size_t end = s.find('>', pos);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // The tag is the text between '<' and '>', and its name ends at the first blank or '/'.
    std::string_view tag = s.substr(pos + 1, end - pos - 1);
    size_t nameEnd = tag.find_first_of(" \t\r\n/");
    if (LocalName(tag.substr(0, nameEnd)) != "FixedPage") {
        return std::nullopt;
    }
    double width = 0, height = 0;
    size_t i = nameEnd == std::string_view::npos ? tag.size() : nameEnd;
    // Each pass reads one name="value" pair, where the value may use either quote and ends at the
    // next copy of that same quote. Any malformed pair ends the scan and keeps the sizes found so
    // far. Example: Width="816" Height="1056" gives 612 x 792 points.
    while (i < tag.size()) {
        size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos || eq + 1 >= tag.size()) {
            break;
        }
        std::string_view name = Trim(tag.substr(i, eq - i));
        size_t q = tag.find_first_not_of(" \t\r\n", eq + 1);
        if (q == std::string_view::npos || (tag[q] != '"' && tag[q] != '\'')) {
            break;
        }
        size_t close = tag.find(tag[q], q + 1);
        if (close == std::string_view::npos) {
            break;
        }
        std::string value(tag.substr(q + 1, close - q - 1));
        if (name == "Width") width = strtod(value.c_str(), nullptr);
        if (name == "Height") height = strtod(value.c_str(), nullptr);
        i = close + 1;
    }
    // Written as a negation so that a NaN, which fails every comparison, is rejected too.
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) {
        return std::nullopt;
    }
    return DSize{width * 72 / 96, height * 72 / 96};
}

// The "#fragment" is cut off first. Example: from "Documents/1/FixedDocument.fdoc", the target
// "Pages/1.fpage" gives "Documents/1/Pages/1.fpage", and "../../x" gives "x".
std::string ResolvePartName(std::string_view from, std::string_view target) {
    target = target.substr(0, target.find('#'));
    std::string path;
    if (target.starts_with("/")) {
        path = target;
    } else {
        size_t slash = from.rfind('/');
        path = std::string(slash == std::string_view::npos ? "" : from.substr(0, slash + 1)) +
               std::string(target);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= makes the loop read the segment after the last slash. Empty segments from a leading
    // slash or from "//" are skipped, and ".." at the root is ignored instead of climbing above
    // it.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string seg = path.substr(start, end - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::optional<std::vector<uint8_t>> Package::ReadPart(fz_context* ctx, std::string_view partName) const {
    // Resolving against an empty name drops the leading slash, so "/a/b" and "a/b" look up the
    // same archive entry.
    std::string name = ResolvePartName("", partName);
    std::vector<uint8_t> out;
    // A read that throws counts as a failure. Successful reads append, so the pieces of an
    // interleaved part build up in order in `out`.
    auto append = [&](const std::string& entry) {
        fz_buffer* volatile buf = nullptr;
        fz_var(buf);
        bool ok = true;
        fz_try(ctx) {
            buf = fz_read_archive_entry(ctx, archive_, entry.c_str());
        }
        fz_catch(ctx) {
            ok = false;
        }
        if (ok) {
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, buf, &data);
            out.insert(out.end(), data, data + len);
        }
        fz_drop_buffer(ctx, buf);
        return ok;
    };
    auto has = [&](const std::string& entry) {
        volatile int found = 0;
        fz_try(ctx) {
            found = fz_has_archive_entry(ctx, archive_, entry.c_str());
        }
        fz_catch(ctx) {
            found = 0;
        }
        return found != 0;
    };
    // Names such as "" or "/" resolve to nothing and have no part.
    if (name.empty()) {
        return std::nullopt;
    }
    // A whole entry by that name wins over any pieces.
    if (has(name)) {
        return append(name) ? std::optional(std::move(out)) : std::nullopt;
    }
    // An interleaved part: name/[0].piece, name/[1].piece, ..., name/[n].last.piece.
    for (int i = 0; i < kMaxPieces; i++) {
        std::string piece = name + "/[" + std::to_string(i) + "].piece";
        std::string last = name + "/[" + std::to_string(i) + "].last.piece";
        // The ".last.piece" of each index is checked before the plain piece, so the first last
        // piece ends the part. Example: "[0].piece" then "[1].last.piece" gives two appends. A gap
        // in the numbering, an unreadable piece, or reaching kMaxPieces without a last piece
        // returns none.
        if (has(last)) {
            return append(last) ? std::optional(std::move(out)) : std::nullopt;
        }
        if (!has(piece) || !append(piece)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Package::RootTargets(fz_context* ctx, std::string_view typeSuffix) const {
    // "_rels/.rels" is read on every call; targets keep their order in that part and are resolved
    // from the package root.
    std::vector<std::string> targets;
    Xml rels = ParsePart(ctx, *this, "_rels/.rels");
    if (!rels) {
        fz_warn(ctx, "couldn't parse part '/_rels/.rels'");
        return targets;
    }
    fz_xml* root = fz_xml_root(rels.get());
    if (!root || !IsElement(root, "Relationships")) {
        return targets;
    }
    for (fz_xml* rel : Children(root, "Relationship")) {
        std::optional<std::string> type = Attribute(rel, "Type");
        std::optional<std::string> target = Attribute(rel, "Target");
        if (type && target && std::string_view(*type).ends_with(typeSuffix)) {
            targets.push_back(ResolvePartName("", *target));
        }
    }
    return targets;
}

std::vector<std::string> Package::FixedPageNames(fz_context* ctx, std::vector<LinkTarget>* targets) const {
    // If the sequence or any referenced document fails to parse or has the wrong root element, the
    // result is empty. Entries without a Source attribute are skipped.
    std::vector<std::string> pages;
    if (targets) {
        targets->clear();
    }
    for (const std::string& seqName : RootTargets(ctx, kFixedRepresentationType)) {
        Xml seq = ParsePart(ctx, *this, seqName);
        fz_xml* seqRoot = seq ? fz_xml_root(seq.get()) : nullptr;
        if (!seqRoot || !IsElement(seqRoot, "FixedDocumentSequence")) {
            return {};
        }
        for (fz_xml* ref : Children(seqRoot, "DocumentReference")) {
            std::optional<std::string> source = Attribute(ref, "Source");
            if (!source) continue;
            std::string docName = ResolvePartName(seqName, *source);
            Xml doc = ParsePart(ctx, *this, docName);
            fz_xml* docRoot = doc ? fz_xml_root(doc.get()) : nullptr;
            if (!docRoot || !IsElement(docRoot, "FixedDocument")) {
                return {};
            }
            for (fz_xml* page : Children(docRoot, "PageContent")) {
                std::optional<std::string> src = Attribute(page, "Source");
                if (!src) {
                    continue;
                }
                pages.push_back(ResolvePartName(docName, *src));
                if (!targets) {
                    continue;
                }
                for (fz_xml* list : Children(page, "PageContent.LinkTargets")) {
                    for (fz_xml* t : Children(list, "LinkTarget")) {
                        if (std::optional<std::string> name = Attribute(t, "Name")) {
                            // Example: a LinkTarget named "Top" on the third page of
                            // "Documents/1/FixedDocument.fdoc" becomes
                            // "/Documents/1/FixedDocument.fdoc#Top" with page index 2.
                            targets->push_back({"/" + docName + "#" + *name, (int)pages.size() - 1});
                        }
                    }
                }
            }
        }
        break;  // the first sequence is the document
    }
    return pages;
}

namespace {

// An affine map of points: x' = a*x + c*y + e, y' = b*x + d*y + f.
struct Affine {
    // The defaults form the identity map.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    DPoint Apply(DPoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This map first, then `outer`.
    Affine Then(const Affine& o) const {
        // Example: a map that shifts by e=10, followed by an outer map that scales by a=d=2, gives
        // e = 10*2 = 20, so the shift is scaled too.
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c,
                c * o.b + d * o.d, e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
};

// The numbers of an attribute such as "1,0,0,1,20,30" or "10,20 L 5,5".
std::vector<double> Numbers(std::string_view s, size_t max) {
    // The attribute is copied so strtod gets a NUL-terminated string. Characters that cannot start
    // a number are skipped, and an infinite or NaN value ends the scan. Example: "10,20 L 5,5"
    // with max 2 gives {10, 20}.
    std::vector<double> out;
    std::string buf(s);
    const char* p = buf.c_str();
    while (*p && out.size() < max) {
        if (strchr("0123456789+-.", *p)) {
            char* end = nullptr;
            double v = strtod(p, &end);
            if (end == p) {
                p++;
                continue;
            }
            if (!std::isfinite(v)) {
                break;
            }
            out.push_back(v);
            p = end;
        } else {
            p++;
        }
    }
    return out;
}

// The element's RenderTransform, from its attribute or its property
// element; identity when it has none or names a resource.
Affine OwnTransform(fz_xml* node) {
    // The attribute wins over the property element. Among property elements, the last
    // MatrixTransform found wins. Anything other than exactly six numbers gives the identity.
    std::optional<std::string> m = Attribute(node, "RenderTransform");
    std::string tag = fz_xml_tag(node) ? std::string(LocalName(fz_xml_tag(node))) : "";
    if (!m) {
        for (fz_xml* prop : Children(node, tag + ".RenderTransform")) {
            for (fz_xml* t : Children(prop, "MatrixTransform")) {
                m = Attribute(t, "Matrix");
            }
        }
    }
    std::vector<double> v = m && !m->starts_with("{") ? Numbers(*m, 6) : std::vector<double>();
    if (v.size() != 6) {
        return {};
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The element's own position in its local space, before transforms.
std::optional<DPoint> LocalPosition(fz_xml* node) {
    // Both origins are required. A missing font size subtracts nothing. Example: OriginX=10,
    // OriginY=50 and FontRenderingEmSize=12 give (10, 38).
    if (IsElement(node, "Glyphs")) {
        std::vector<double> x = Numbers(Attribute(node, "OriginX").value_or(""), 1);
        std::vector<double> y = Numbers(Attribute(node, "OriginY").value_or(""), 1);
        std::vector<double> em = Numbers(Attribute(node, "FontRenderingEmSize").value_or(""), 1);
        if (x.size() == 1 && y.size() == 1) {
            return DPoint{x[0], y[0] - (em.empty() ? 0 : em[0])};
        }
        return std::nullopt;
    }
    if (IsElement(node, "Path")) {
        std::string data = Attribute(node, "Data").value_or("");
        // A leading fill rule ("F0", "F1") is not a coordinate.
        size_t at = data.find_first_not_of(" \t\r\n");
        // Skipping two characters drops the 'F' and its digit. Example: "F1 M 5,6 L 9,9" gives (5,
        // 6).
        if (at != std::string::npos && data[at] == 'F') {
            data = data.substr(std::min(data.size(), at + 2));
        }
        std::vector<double> v = Numbers(data, 2);
        if (v.size() == 2) {
            return DPoint{v[0], v[1]};
        }
        // Used only when the Data attribute gives fewer than two numbers; the first PathFigure
        // with a usable StartPoint decides.
        for (fz_xml* prop : Children(node, "Path.Data")) {
            for (fz_xml* geometry : Children(prop, "PathGeometry")) {
                for (fz_xml* figure : Children(geometry, "PathFigure")) {
                    std::vector<double> p = Numbers(Attribute(figure, "StartPoint").value_or(""), 2);
                    if (p.size() == 2) {
                        return DPoint{p[0], p[1]};
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// Page markup nests; hostile markup may nest very deep.
constexpr int kMaxDepth = 256;

// The first positioned element at or below `node`, in page units (1/96 inch).
std::optional<DPoint> FirstPosition(fz_xml* node, const Affine& outer, int depth) {
    // Past kMaxDepth a branch gives no position, so very deep markup stays unsearched instead of
    // exhausting the stack.
    if (depth > kMaxDepth) {
        return std::nullopt;
    }
    // The element's own transform is applied before the transforms of its ancestors, which are
    // already composed in `outer`.
    Affine m = OwnTransform(node).Then(outer);
    if (std::optional<DPoint> p = LocalPosition(node)) {
        return m.Apply(*p);
    }
    for (fz_xml* c = fz_xml_down(node); c; c = fz_xml_next(c)) {
        // Property elements (tag names with a '.') hold attribute values, not page content, so the
        // search does not enter them. The first child in document order that yields a position
        // wins.
        if (fz_xml_tag(c) && LocalName(fz_xml_tag(c)).find('.') == std::string_view::npos) {
            if (std::optional<DPoint> p = FirstPosition(c, m, depth + 1)) {
                return p;
            }
        }
    }
    return std::nullopt;
}

std::optional<DPoint> FindNamed(fz_xml* node, std::string_view name, const Affine& outer, int depth) {
    // Text nodes have no tag and end their branch.
    if (depth > kMaxDepth || !fz_xml_tag(node)) {
        return std::nullopt;
    }
    // An element with no Name attribute gives an empty optional, which never equals the wanted
    // name.
    if (Attribute(node, "Name") == std::optional<std::string>(std::string(name))) {
        // Passes `outer` unchanged because FirstPosition applies the named element's own transform
        // itself.
        return FirstPosition(node, outer, depth);
    }
    // An unnamed element's transform is composed before its children are searched, so a match
    // deeper down sees the whole chain of transforms.
    Affine m = OwnTransform(node).Then(outer);
    for (fz_xml* c = fz_xml_down(node); c; c = fz_xml_next(c)) {
        if (std::optional<DPoint> p = FindNamed(c, name, m, depth + 1)) {
            return p;
        }
    }
    return std::nullopt;
}

// Gives -1 for any character that is not a hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<DPoint> NamedElementPosition(fz_xml* fixedPage, std::string_view name) {
    if (!fixedPage || name.empty()) {
        return std::nullopt;
    }
    std::optional<DPoint> p = FindNamed(fixedPage, name, Affine{}, 0);
    if (!p) {
        return std::nullopt;
    }
    // Converts 1/96-inch page units to points; for example 96 becomes 72.
    return DPoint{p->x * 72 / 96, p->y * 72 / 96};
}

bool DeobfuscateFont(std::string_view partName, std::vector<uint8_t>& data) {
    // The key is the GUID of the part's file name, read as 32 hex digits and
    // applied from its last byte to its first.
    std::string_view file = partName.substr(partName.rfind('/') + 1);
    uint8_t key[16];
    int digits = 0;
    for (char ch : file) {
        // Hyphens and '{' are passed over. Any other non-hex character ends the read, and digits
        // after the 32nd are ignored.
        if (digits == 32) break;
        int v = HexValue(ch);
        if (v < 0) {
            if (ch == '-' || ch == '{') continue;
            break;
        }
        if (digits % 2 == 0) key[digits / 2] = (uint8_t)(v << 4);
        else key[digits / 2] |= (uint8_t)v;
        digits++;
    }
    if (digits != 32 || data.size() < 32) {
        return false;
    }
    // Byte i and byte i+16 both take key[15-i]. Because XOR undoes itself, a second call restores
    // the original bytes.
    for (int i = 0; i < 16; i++) {
        data[i] ^= key[15 - i];
        data[i + 16] ^= key[15 - i];
    }
    return true;
}

std::optional<DPoint> Package::ElementPosition(fz_context* ctx, std::string_view pagePart, std::string_view name) const {
    // The whole page part is parsed again on each call.
    Xml page = ParsePart(ctx, *this, pagePart);
    return page ? NamedElementPosition(fz_xml_root(page.get()), name) : std::nullopt;
}

std::vector<std::string> Package::FontParts(fz_context* ctx, std::string_view pagePart) const {
    std::vector<std::string> fonts;
    Xml page = ParsePart(ctx, *this, pagePart);
    if (!page) {
        return fonts;
    }
    // Depth-first with an explicit stack: markup may nest deep.
    std::vector<fz_xml*> pending{fz_xml_root(page.get())};
    while (!pending.empty()) {
        fz_xml* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        pending.push_back(fz_xml_next(node));
        pending.push_back(fz_xml_down(node));
        if (!IsElement(node, "Glyphs")) continue;
        std::optional<std::string> uri = Attribute(node, "FontUri");
        if (!uri || uri->empty()) continue;
        size_t hash = uri->find('#');
        std::string part = ResolvePartName(pagePart, *uri);
        // ResolvePartName drops the fragment, so the "#N" face index is added back here. Parts
        // that differ only by face index count as different fonts.
        if (hash != std::string::npos) part += uri->substr(hash);
        if (std::find(fonts.begin(), fonts.end(), part) == fonts.end()) {
            fonts.push_back(part);
        }
    }
    return fonts;
}

bool Package::ReadCoreProperties(fz_context* ctx, CoreProperties* out) const {
    *out = {};
    std::vector<std::string> targets = RootTargets(ctx, kCorePropertiesType);
    if (targets.empty()) {
        return true;  // no core properties: nothing to read
    }
    Xml props = ParsePart(ctx, *this, targets[0]);
    fz_xml* root = props ? fz_xml_root(props.get()) : nullptr;
    if (!root) {
        return false;
    }
    struct Field {
        const char* name;
        std::optional<std::string>* value;
    } fields[] = {{"title", &out->title},
                  {"creator", &out->creator},
                  {"subject", &out->subject},
                  {"created", &out->created},
                  {"modified", &out->modified}};
    // Only direct children of the root are read, matched by local name, so "dc:title" fills the
    // title. A repeated element overwrites the earlier value. An empty element gives an empty
    // string. An element holding child elements clears the field and logs a warning.
    for (fz_xml* n = fz_xml_down(root); n; n = fz_xml_next(n)) {
        for (const Field& f : fields) {
            if (!IsElement(n, f.name)) {
                continue;
            }
            std::string text;
            bool onlyText = true;
            for (fz_xml* c = fz_xml_down(n); c; c = fz_xml_next(c)) {
                if (const char* t = fz_xml_text(c)) {
                    text += t;
                } else {
                    onlyText = false;
                }
            }
            if (onlyText) {
                *f.value = std::string(Trim(text));
            } else {
                fz_warn(ctx, "non-text content for property %s", f.name);
                f.value->reset();
            }
        }
    }
    return true;
}

}  // namespace xps
