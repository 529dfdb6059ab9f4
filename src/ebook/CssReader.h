// A forgiving pull reader over CSS bytes: rules, the simple selectors of a
// rule and the declarations of a rule or of a style attribute. It follows
// CSS 2.1's error recovery loosely: a malformed statement is skipped, an
// unclosed block, string or comment ends the reading. Selectors and values
// are spans into the text; nothing is copied or allocated, and the text need
// not be NUL-terminated.
//
// Threading: a reader belongs to one thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "ebook/HtmlTags.h"

// A selector tag for "*" and for a bare ".class".
constexpr int TagAny = -1;

struct CssSelector {
    const char* s = nullptr;  // trailing white space and comments removed
    size_t sLen = 0;
    // An HtmlTag, TagAny, or Tag_NotFound for a selector of a form this
    // reader does not support (combinators, ids, attributes, pseudo-classes,
    // several classes, at-rules).
    int tag = Tag_NotFound;
    const char* clazz = nullptr;  // the class after the last ".", or empty
    size_t clazzLen = 0;

    std::string_view Text() const { return {s, sLen}; }
    std::string_view Class() const { return {clazz, clazzLen}; }
};

struct CssProperty {
    CssProp prop = Css_NotFound;
    const char* s = nullptr;  // the value, surrounding white space removed
    size_t sLen = 0;

    std::string_view Value() const { return {s, sLen}; }
};

class CssReader {
  public:
    CssReader(const char* s, size_t len) : start_(s), end_(s + len), pos_(s) {}

    // Skips what is left of the current rule and moves to the next rule with
    // a "{". False at the end, and always in inline mode.
    bool NextRule();
    // The next selector of the current rule, or nullptr.
    const CssSelector* NextSelector();
    // The next declaration of the current rule, or nullptr at its "}" or the
    // end. Called before anything else, it reads the whole text as one
    // declaration list (a style attribute): inline mode.
    const CssProperty* NextProperty();

  private:
    bool SkipWsAndComments(const char*& p, const char* e) const;
    bool SkipQuoted(const char*& p, const char* e) const;
    bool SkipBlock(const char*& p, const char* e) const;
    const char* ScanValueEnd(const char* p, const char*& lastByte) const;

    const char* start_;
    const char* end_;
    const char* pos_;
    bool inRule_ = false;
    bool inline_ = false;
    const char* selPos_ = nullptr;  // the rule's selector list [selPos_, selEnd_)
    const char* selEnd_ = nullptr;
    CssSelector selector_;
    CssProperty property_;
};

enum class LengthUnit { Px = 0, Pt = 1, Em = 2, NotSet = 3 };

struct CssLength {
    float value = 0;
    LengthUnit unit = LengthUnit::NotSet;
};

// A number immediately followed by "em", "in" (converted to points), "pt" or
// "px"; anything after the unit is ignored. NotSet otherwise.
CssLength ParseLength(const char* s, size_t len);
inline CssLength ParseLength(std::string_view s) { return ParseLength(s.data(), s.size()); }
