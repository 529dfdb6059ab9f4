// A forgiving pull tokenizer for HTML and XML over a UTF-8 byte buffer.
//
// It never copies or changes its input: tokens and attributes are spans into
// the caller's buffer, valid as long as the buffer lives, and each Next()
// overwrites the previous token. It knows nothing of nesting, implied tags or
// raw-text elements; malformed markup becomes text, is dropped ("<>", "</>")
// or yields an ErrorToken, and it never reads outside [start, end).
//
// Threading: a tokenizer and its token belong to one thread. Several
// tokenizers may read the same buffer at once.
#pragma once

#include <cstddef>
#include <string_view>

#include "ebook/HtmlTags.h"

enum class HtmlTokenType { StartTag = 0, EndTag = 1, EmptyElementTag = 2, TextToken = 3, ErrorToken = 4 };
enum class HtmlTokenError { None = 0, UnclosedTag = 1, InvalidEndTag = 2 };

// Name and value are raw bytes: no reference is resolved, no quote included.
struct HtmlAttr {
    const char* name = nullptr;
    size_t nameLen = 0;
    const char* val = nullptr;
    size_t valLen = 0;

    std::string_view Name() const { return {name, nameLen}; }
    std::string_view Val() const { return {val, valLen}; }
    // The part of the name after its first ":" (so "xlink:href" is "href").
    bool NameIs(std::string_view s) const;
    bool ValIs(std::string_view s) const;
};

struct HtmlToken {
    HtmlTokenType type = HtmlTokenType::TextToken;
    HtmlTokenError error = HtmlTokenError::None;
    // Tags: after "<" (after "</" for end tags) up to but excluding ">" and
    // the "/" of "/>". Text: up to the next tag. Errors: after the "<".
    const char* s = nullptr;
    size_t sLen = 0;
    HtmlTag tag = Tag_NotFound;  // tags only; Tag_NotFound keeps the raw name in s
    size_t nameLen = 0;          // tags only: the name's length at s

    bool IsStartTag() const { return type == HtmlTokenType::StartTag; }
    bool IsEndTag() const { return type == HtmlTokenType::EndTag; }
    bool IsEmptyElementTag() const { return type == HtmlTokenType::EmptyElementTag; }
    bool IsTag() const { return IsStartTag() || IsEndTag() || IsEmptyElementTag(); }
    bool IsText() const { return type == HtmlTokenType::TextToken; }
    bool IsError() const { return type == HtmlTokenType::ErrorToken; }

    std::string_view Span() const { return {s, sLen}; }
    std::string_view Name() const { return {s, nameLen}; }
    // All comparisons ignore ASCII case and need equal length.
    bool NameIs(std::string_view name) const;
    // Compares the part of the name after its first ":".
    bool NameIsNS(std::string_view name) const;

    // The next attribute, or nullptr when there are no more. The pointer is
    // to this token's current attribute, overwritten by the next scan.
    const HtmlAttr* NextAttr();
    // Rescans from the tag name; the first attribute with this whole name.
    const HtmlAttr* GetAttrByName(std::string_view name);
    // The same, comparing the part of each name after its first ":".
    const HtmlAttr* GetAttrByNameNS(std::string_view name);

  private:
    friend class HtmlTokenizer;
    const char* attrCursor_ = nullptr;  // nullptr: scan from the name
    HtmlAttr attr_;
};

class HtmlTokenizer {
  public:
    HtmlTokenizer(const char* start, size_t len) : start_(start), end_(start + len), pos_(start) {}
    HtmlTokenizer(const char* start, const char* end) : start_(start), end_(end), pos_(start) {}

    // The next token, or nullptr at the end of input. For the buffer offset
    // where a token begins take s - 1 (start and empty-element tags), s - 2
    // (end tags) or s (text).
    HtmlToken* Next();

    const char* Start() const { return start_; }
    const char* End() const { return end_; }
    const char* Pos() const { return pos_; }
    // Resumes at start + offset; offsets stay measured from Start().
    void SetPos(size_t offset) { pos_ = start_ + (offset < (size_t)(end_ - start_) ? offset : (size_t)(end_ - start_)); }

  private:
    HtmlToken* TextToken(const char* t);
    HtmlToken* ErrorToken(HtmlTokenError kind, const char* s, const char* e);
    HtmlToken* TagToken(HtmlTokenType type, const char* s, const char* e);
    const char* FindTagEnd(const char* from) const;

    const char* start_;
    const char* end_;
    const char* pos_;
    HtmlToken token_;
};
