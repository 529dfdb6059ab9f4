/*
 * Builds the element tree: Parse runs the tokenizer over the NUL-terminated buffer, HandleToken
 * turns start tags into pool-allocated nodes and end tags into a walk up the open elements, and
 * text is dropped. current_ is the innermost open element and becomes the parent of the next one;
 * root_ is the first element created. FindElement then walks the finished tree in document order.
 * Known tags are matched by the tag enum, other names by their raw text ignoring case.
 */
#include "ebook/HtmlDomParser.h"

#include <cstring>
#include <new>

#include "ebook/HtmlEntities.h"
#include "utils/StrUtil.h"

namespace {

std::string_view AfterColon(std::string_view name) {
    // Only the first colon splits: "opf:manifest" gives "manifest", and a name without a colon is
    // returned whole.
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Does the open element `node` end with the tag `tok`?
bool NodeMatchesToken(const HtmlDomNode* node, const HtmlToken& tok) {
    // Known tags compare by enum. An unknown end tag matches a raw-named node ignoring case, or
    // otherwise through LookupTag of its name.
    if (tok.tag != Tag_NotFound) return node->tag == tok.tag;
    if (*node->name) return str::EqualsI(node->name, tok.Name());
    return LookupTag(tok.Name()) == node->tag;
}

}  // namespace

bool HtmlDomNode::NameIs(std::string_view n) const {
    // An empty raw name marks a known tag, which is compared through LookupTag instead.
    if (*name) return str::EqualsI(name, n);
    return LookupTag(n) == tag;
}

bool HtmlDomNode::NameIsNS(std::string_view n) const {
    std::string_view raw = name;
    if (raw.find(':') != std::string_view::npos) return str::EqualsI(AfterColon(raw), n);
    return NameIs(n);
}

std::optional<std::u16string> HtmlDomNode::GetAttribute(std::string_view attrName) const {
    for (const HtmlDomAttr* a = attributes; a; a = a->next) {
        if (str::EqualsI(a->name, attrName)) return DecodeWithEntities(a->value, codePage);
    }
    return std::nullopt;
}

void HtmlDomParser::Reset() {
    pool_.Reset();
    owned_.reset();
    buffer_ = nullptr;
    elementCount_ = attributeCount_ = 0;
    root_ = current_ = nullptr;
    error_ = HtmlDomError::None;
    errorOffset_ = 0;
}

HtmlDomNode* HtmlDomParser::Parse(std::unique_ptr<char[]> buffer, unsigned codePage) {
    char* raw = buffer.get();
    HtmlDomNode* root = Parse(raw, codePage);
    owned_ = std::move(buffer);  // after Parse, whose Reset would free it
    return root;
}

HtmlDomNode* HtmlDomParser::Parse(char* buffer, unsigned codePage) {
    // Reset runs before the null check, so a null buffer also drops the previous tree. The buffer
    // ends at its first NUL, because its length comes from strlen.
    Reset();
    if (!buffer) return nullptr;
    buffer_ = buffer;
    codePage_ = codePage;
    HtmlTokenizer tokenizer(buffer, std::strlen(buffer));
    while (HtmlToken* tok = tokenizer.Next()) {
        if (!HandleToken(*tok)) {
            // After a failure Root() is null, but the nodes stay in the pool, and the counts keep
            // what was built before the failing token.
            errorOffset_ = (size_t)(tok->s - buffer_);
            root_ = current_ = nullptr;
            return nullptr;
        }
    }
    return root_;
}

bool HtmlDomParser::HandleToken(HtmlToken& tok) {
    switch (tok.type) {
        case HtmlTokenType::StartTag:
        case HtmlTokenType::EmptyElementTag:
            if (!CreateElement(tok)) {
                error_ = HtmlDomError::Other;  // out of memory
                return false;
            }
            // Tags written as empty elements, and tags IsSelfClosingTag lists, are closed at once,
            // so they never become the parent of what follows.
            if (tok.IsEmptyElementTag() || IsSelfClosingTag(tok.tag)) CloseElement(tok);
            return true;
        case HtmlTokenType::EndTag:
            CloseElement(tok);
            return true;
        case HtmlTokenType::TextToken:
            return true;
        case HtmlTokenType::ErrorToken:
            error_ = tok.error == HtmlTokenError::UnclosedTag     ? HtmlDomError::UnclosedTag
                     : tok.error == HtmlTokenError::InvalidEndTag ? HtmlDomError::InvalidEndTag
                                                                  : HtmlDomError::Other;
            return false;
    }
    return false;
}

HtmlDomNode* HtmlDomParser::CreateElement(HtmlToken& tok) {
    void* mem = pool_.Alloc(sizeof(HtmlDomNode));
    if (!mem) return nullptr;
    auto* node = new (mem) HtmlDomNode();
    node->tag = tok.tag;
    node->codePage = codePage_;

    // An li left open is closed by the next li: its parent is the nearest
    // list around it.
    HtmlDomNode* parent = current_;
    if (tok.tag == Tag_Li) {
        for (HtmlDomNode* n = current_; n; n = n->parent) {
            if (n->tag == Tag_Ul || n->tag == Tag_Ol) {
                parent = n;
                break;
            }
        }
    }
    node->parent = parent;
    if (parent) {
        if (parent->lastChild_) parent->lastChild_->next = node;
        else parent->firstChild = node;
        parent->lastChild_ = node;
    }
    // Only the first element becomes root_. An element opened after the root has closed gets no
    // parent and is not linked into the tree.
    if (!root_) root_ = node;
    current_ = node;
    elementCount_++;

    // Each terminator overwrites the byte after its span, which the next
    // scan may still need; so the terminators of one attribute (and of the
    // tag name) are written only after the following attribute is scanned.
    // They all lie before that attribute, so no span is cut short.
    char* pending[2] = {nullptr, nullptr};
    if (tok.tag == Tag_NotFound) {
        node->name = tok.s;
        pending[0] = const_cast<char*>(tok.s + tok.nameLen);
    }
    for (;;) {
        const HtmlAttr* a = tok.NextAttr();
        for (char*& p : pending) {
            if (p) *p = 0;
            p = nullptr;
        }
        if (!a) break;
        auto* attr = (HtmlDomAttr*)pool_.Alloc(sizeof(HtmlDomAttr));
        if (!attr) return nullptr;
        *attr = HtmlDomAttr{a->name, a->val, node->attributes};
        node->attributes = attr;
        attributeCount_++;
        // For a="1", the bytes after `a` (the '=') and after `1` (the quote) are zeroed on the
        // next pass, once the following attribute or the end of the list has been reached.
        pending[0] = const_cast<char*>(a->name + a->nameLen);
        pending[1] = const_cast<char*>(a->val + a->valLen);
    }
    return node;
}

void HtmlDomParser::CloseElement(const HtmlToken& tok) {
    // Walks up from the innermost open element to the nearest match and closes everything inside
    // it, so in <p><b>x</p> the </p> closes both. An end tag that matches nothing open is ignored.
    for (HtmlDomNode* n = current_; n; n = n->parent) {
        if (NodeMatchesToken(n, tok)) {
            current_ = n->parent;
            return;
        }
    }
}

HtmlDomNode* HtmlDomParser::FindElement(std::string_view name, bool ns, HtmlDomNode* from) const {
    auto matches = [&](const HtmlDomNode* n) { return n->NameIs(name) || (ns && n->NameIsNS(name)); };
    HtmlDomNode* n = from;
    // With `from` set, the walk starts at its first child or next sibling and may leave its
    // subtree, going on through the rest of the document.
    if (!n) {
        n = root_;
        if (!n || matches(n)) return n;
    }
    // Pre-order: first child, else next sibling, else the next sibling of
    // the nearest ancestor that has one.
    for (;;) {
        if (n->firstChild) {
            n = n->firstChild;
        } else {
            while (n && !n->next) n = n->parent;
            // Climbing above the root reaches null, which ends the search.
            if (!n) return nullptr;
            n = n->next;
        }
        if (matches(n)) return n;
    }
}

HtmlDomNode* HtmlDomParser::FindElementByName(std::string_view name, HtmlDomNode* from) const {
    return FindElement(name, false, from);
}

HtmlDomNode* HtmlDomParser::FindElementByNameNS(std::string_view name, std::string_view ns,
                                                HtmlDomNode* from) const {
    return FindElement(name, true, from);
}
