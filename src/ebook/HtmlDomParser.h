// A small element tree over an XML or HTML buffer, for files where only
// elements and attributes matter (EPUB container and package files, the CHM
// site map). Text is not kept.
//
// The parser writes NUL bytes into the buffer it is given, so that raw names,
// attribute names and values become C strings in place; nodes come from a
// block pool and die together with the parser or its next Parse/Reset.
//
// Threading: a parser and its nodes belong to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ebook/HtmlTags.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/PoolAllocator.h"

struct HtmlDomAttr {
    const char* name;   // NUL-terminated inside the parser's buffer
    const char* value;  // raw: references are resolved by GetAttribute
    HtmlDomAttr* next;
};

struct HtmlDomNode {
    HtmlTag tag = Tag_NotFound;
    const char* name = "";  // only for Tag_NotFound: the raw element name
    HtmlDomAttr* attributes = nullptr;  // the last one in the document first
    HtmlDomNode* parent = nullptr;
    HtmlDomNode* firstChild = nullptr;
    HtmlDomNode* next = nullptr;  // next sibling
    unsigned codePage = 0;

    // Raw name: equal ignoring ASCII case; else LookupTag(name) == tag.
    bool NameIs(std::string_view n) const;
    // For a raw name with a ":", compares the part after the first ":".
    bool NameIsNS(std::string_view n) const;
    // The value of the last attribute of this name in the document (ignoring
    // case), converted from the node's code page with references resolved.
    std::optional<std::u16string> GetAttribute(std::string_view attrName) const;

  private:
    friend class HtmlDomParser;
    HtmlDomNode* lastChild_ = nullptr;  // appending stays O(1) for wide trees
};

// Why the last Parse failed.
enum class HtmlDomError { None = 0, Other = 1, InvalidEndTag = 3, UnclosedTag = 4 };

class HtmlDomParser {
  public:
    HtmlDomParser() = default;
    ~HtmlDomParser() = default;
    HtmlDomParser(const HtmlDomParser&) = delete;
    HtmlDomParser& operator=(const HtmlDomParser&) = delete;

    // `buffer` is NUL-terminated and writable and must outlive the nodes.
    // The root element, or nullptr when there is none or the markup has an
    // error (see Error()). Parsing again first resets the parser.
    HtmlDomNode* Parse(char* buffer, unsigned codePage = 0);
    // The same over a buffer the parser then owns.
    HtmlDomNode* Parse(std::unique_ptr<char[]> buffer, unsigned codePage = 0);
    void Reset();

    // The next element in document order after `from` (from the root itself
    // when `from` is null) whose name matches; nullptr at the end. With a
    // namespace argument the local part of a prefixed name matches as well
    // ("opf:manifest" answers "manifest"); its text is not compared.
    HtmlDomNode* FindElementByName(std::string_view name, HtmlDomNode* from = nullptr) const;
    HtmlDomNode* FindElementByNameNS(std::string_view name, std::string_view ns,
                                     HtmlDomNode* from = nullptr) const;

    HtmlDomNode* Root() const { return root_; }
    size_t ElementCount() const { return elementCount_; }
    size_t AttributeCount() const { return attributeCount_; }
    HtmlDomError Error() const { return error_; }
    // Offset in the buffer of the token that made the parse fail.
    size_t ErrorOffset() const { return errorOffset_; }

  private:
    HtmlDomNode* FindElement(std::string_view name, bool ns, HtmlDomNode* from) const;
    bool HandleToken(HtmlToken& tok);
    HtmlDomNode* CreateElement(HtmlToken& tok);
    void CloseElement(const HtmlToken& tok);

    PoolAllocator pool_;
    std::unique_ptr<char[]> owned_;
    char* buffer_ = nullptr;
    unsigned codePage_ = 0;
    size_t elementCount_ = 0;
    size_t attributeCount_ = 0;
    HtmlDomNode* root_ = nullptr;
    HtmlDomNode* current_ = nullptr;
    HtmlDomError error_ = HtmlDomError::None;
    size_t errorOffset_ = 0;
};
