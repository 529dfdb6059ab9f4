// What a book's style sheets say about the alignment and first-line indent
// of its blocks, per (tag, class), and the cascade that applies it to one
// element. Everything else in CSS is read past.
//
// Threading: a table belongs to its typesetter's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ebook/CssReader.h"
#include "ebook/HtmlTags.h"

struct HtmlToken;

struct StyleRule {
    int tag = Tag_NotFound;  // an HtmlTag or TagAny
    uint32_t classHash = 0;  // 0: no class
    float textIndent = 0;
    LengthUnit textIndentUnit = LengthUnit::NotSet;  // NotSet: not said
    AlignAttr textAlign = AlignAttr::NotFound;        // NotFound: not said

    // Takes over what `other` says, field by field.
    void Merge(const StyleRule& other);
};

// MurmurHash2 (32-bit) of a class name, seed 0x1505. Equal names give equal
// hashes; names with equal hashes share their rules.
uint32_t CssClassHash(std::string_view name);

// Reads a declaration list (a rule body or a style attribute) into a rule
// with tag Tag_NotFound.
StyleRule ReadDeclarations(CssReader& reader);

class StyleRuleTable {
  public:
    // Reads a whole style sheet and merges its rules into the table.
    void AddStyleSheet(const char* text, size_t len);
    void AddStyleSheet(std::string_view text) { AddStyleSheet(text.data(), text.size()); }
    // The record with exactly this tag and hash, or nullptr.
    const StyleRule* FindRule(int tag, uint32_t classHash) const;
    // The merged style for the element whose start tag is `token`: body,
    // then "*", the tag, ".class", "tag.class" and finally the element's
    // style attribute, later ones overriding earlier ones. Only textAlign,
    // textIndent and textIndentUnit are meaningful.
    StyleRule ComputeElementStyle(HtmlToken& token) const;
    void Clear() { rules_.clear(); }

    const std::vector<StyleRule>& Rules() const { return rules_; }

  private:
    StyleRule* FindMutable(int tag, uint32_t classHash);
    void MergeRule(int tag, uint32_t classHash, const StyleRule& values);

    std::vector<StyleRule> rules_;  // a few per book: searched linearly
};
