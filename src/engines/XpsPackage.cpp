#include "engines/XpsPackage.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "utils/StrUtil.h"

namespace xps {

namespace {

// Parts stored as pieces stop somewhere; this bounds a hostile package.
constexpr int kMaxPieces = 1 << 16;

const char kCorePropertiesType[] = "/metadata/core-properties";
const char kFixedRepresentationType[] = "/fixedrepresentation";

struct XmlDeleter {
    fz_context* ctx;
    void operator()(fz_xml* x) const { fz_drop_xml(ctx, x); }
};
using Xml = std::unique_ptr<fz_xml, XmlDeleter>;

// The parsed part, or none when it is missing or not XML.
Xml ParsePart(fz_context* ctx, const Package& pkg, std::string_view name) {
    std::optional<std::vector<uint8_t>> bytes = pkg.ReadPart(ctx, name);
    if (!bytes) {
        return Xml(nullptr, {ctx});
    }
    std::string text = PartTextAsUtf8(bytes->data(), bytes->size());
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

bool IsElement(fz_xml* node, std::string_view localName) {
    const char* tag = fz_xml_tag(node);
    return tag && LocalName(tag) == localName;
}

// The children of `parent` named `localName`.
std::vector<fz_xml*> Children(fz_xml* parent, std::string_view localName) {
    std::vector<fz_xml*> out;
    for (fz_xml* n = parent ? fz_xml_down(parent) : nullptr; n; n = fz_xml_next(n)) {
        if (IsElement(n, localName)) {
            out.push_back(n);
        }
    }
    return out;
}

// The value of an attribute, matched by its local name.
std::optional<std::string> Attribute(fz_xml* node, std::string_view localName) {
    std::string name(localName);
    if (const char* v = fz_xml_att(node, name.c_str())) {
        return std::string(v);
    }
    return std::nullopt;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string PartTextAsUtf8(const uint8_t* d, size_t len) {
    if (len >= 2 && ((d[0] == 0xFE && d[1] == 0xFF) || (d[0] == 0xFF && d[1] == 0xFE))) {
        bool bigEndian = d[0] == 0xFE;
        std::u16string units;
        units.reserve(len / 2);
        for (size_t i = 2; i + 1 < len; i += 2) {
            units.push_back(bigEndian ? (char16_t)(d[i] << 8 | d[i + 1]) : (char16_t)(d[i + 1] << 8 | d[i]));
        }
        return str::ToUtf8(units);
    }
    if (len >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        return std::string((const char*)d + 3, len - 3);
    }
    return std::string((const char*)d, len);
}

std::string_view LocalName(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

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
    std::string_view tag = s.substr(pos + 1, end - pos - 1);
    size_t nameEnd = tag.find_first_of(" \t\r\n/");
    if (LocalName(tag.substr(0, nameEnd)) != "FixedPage") {
        return std::nullopt;
    }
    double width = 0, height = 0;
    size_t i = nameEnd == std::string_view::npos ? tag.size() : nameEnd;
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
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) {
        return std::nullopt;
    }
    return DSize{width * 72 / 96, height * 72 / 96};
}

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
    std::string name = ResolvePartName("", partName);
    std::vector<uint8_t> out;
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
    if (name.empty()) {
        return std::nullopt;
    }
    if (has(name)) {
        return append(name) ? std::optional(std::move(out)) : std::nullopt;
    }
    // An interleaved part: name/[0].piece, name/[1].piece, ..., name/[n].last.piece.
    for (int i = 0; i < kMaxPieces; i++) {
        std::string piece = name + "/[" + std::to_string(i) + "].piece";
        std::string last = name + "/[" + std::to_string(i) + "].last.piece";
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

std::vector<std::string> Package::FixedPageNames(fz_context* ctx) const {
    std::vector<std::string> pages;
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
                if (std::optional<std::string> src = Attribute(page, "Source")) {
                    pages.push_back(ResolvePartName(docName, *src));
                }
            }
        }
        break;  // the first sequence is the document
    }
    return pages;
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
