/*
 * Builds a table of alignment and first-line indent rules keyed by tag and class hash, and
 * resolves them for one element. AddStyleSheet reads each rule body once and merges it into one
 * record per selector; ComputeElementStyle looks records up from least to most specific and lays
 * the inline style on top. Merge is the single override step for both, so a later source wins only
 * for fields it sets.
 */
#include "ebook/StyleRules.h"

#include <cstring>

#include "ebook/HtmlTokenizer.h"

// A field counts only when it differs from its not-said marker, so merging an empty rule changes
// nothing; indent value and unit move together.
void StyleRule::Merge(const StyleRule& other) {
    if (other.textAlign != AlignAttr::NotFound) textAlign = other.textAlign;
    if (other.textIndentUnit != LengthUnit::NotSet) {
        textIndent = other.textIndent;
        textIndentUnit = other.textIndentUnit;
    }
}

uint32_t CssClassHash(std::string_view name) {
    const uint32_t m = 0x5bd1e995;
    const int r = 24;
    auto len = (uint32_t)name.size();
    uint32_t h = 0x1505 ^ len;
    auto* data = (const unsigned char*)name.data();
    // Whole 4-byte words are mixed first: for "abcde" one word "abcd" is mixed and len is left at
    // 1.
    for (; len >= 4; data += 4, len -= 4) {
        uint32_t k;
        std::memcpy(&k, data, 4);  // little-endian words, unaligned reads are fine
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
    }
    // The last 0 to 3 bytes fold in here; with none left no case runs and h goes straight to the
    // final mixing.
    switch (len) {
        case 3: h ^= (uint32_t)data[2] << 16; [[fallthrough]];
        case 2: h ^= (uint32_t)data[1] << 8; [[fallthrough]];
        case 1: h ^= data[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

StyleRule ReadDeclarations(CssReader& reader) {
    StyleRule rule;
    // A repeated property overwrites the earlier one, so the last declaration wins.
    while (const CssProperty* prop = reader.NextProperty()) {
        if (prop->prop == Css_TextAlign) {
            rule.textAlign = LookupAlign(prop->Value());
        } else if (prop->prop == Css_TextIndent) {
            CssLength len = ParseLength(prop->Value());
            rule.textIndent = len.value;
            rule.textIndentUnit = len.unit;
        }
    }
    return rule;
}

StyleRule* StyleRuleTable::FindMutable(int tag, uint32_t classHash) {
    for (StyleRule& r : rules_) {
        if (r.tag == tag && r.classHash == classHash) return &r;
    }
    return nullptr;
}

const StyleRule* StyleRuleTable::FindRule(int tag, uint32_t classHash) const {
    return const_cast<StyleRuleTable*>(this)->FindMutable(tag, classHash);
}

// Selectors with the same tag and hash share one record, so a later sheet overrides only the
// fields it sets.
void StyleRuleTable::MergeRule(int tag, uint32_t classHash, const StyleRule& values) {
    if (StyleRule* existing = FindMutable(tag, classHash)) {
        existing->Merge(values);
        return;
    }
    StyleRule rule = values;
    rule.tag = tag;
    rule.classHash = classHash;
    rules_.push_back(rule);
}

void StyleRuleTable::AddStyleSheet(const char* text, size_t len) {
    if (!text) return;
    CssReader reader(text, len);
    while (reader.NextRule()) {
        StyleRule values = ReadDeclarations(reader);
        while (const CssSelector* sel = reader.NextSelector()) {
            if (sel->tag == Tag_NotFound) continue;
            // Hash 0 is the key the classless lookups in ComputeElementStyle use.
            uint32_t hash = sel->clazzLen > 0 ? CssClassHash(sel->Class()) : 0;
            MergeRule(sel->tag, hash, values);
        }
    }
}

StyleRule StyleRuleTable::ComputeElementStyle(HtmlToken& token) const {
    StyleRule style;
    auto mergeFrom = [&](int tag, uint32_t hash) {
        if (const StyleRule* r = FindRule(tag, hash)) style.Merge(*r);
    };
    // Later merges override earlier ones field by field.
    mergeFrom(Tag_Body, 0);
    mergeFrom(TagAny, 0);
    mergeFrom(token.tag, 0);
    if (const HtmlAttr* cls = token.GetAttrByName("class")) {
        // The whole value is hashed: class="a b" matches neither .a nor .b.
        uint32_t hash = CssClassHash(cls->Val());
        mergeFrom(TagAny, hash);
        mergeFrom(token.tag, hash);
    }
    if (const HtmlAttr* inlineStyle = token.GetAttrByName("style")) {
        CssReader reader(inlineStyle->val, inlineStyle->valLen);
        style.Merge(ReadDeclarations(reader));
    }
    return style;
}
