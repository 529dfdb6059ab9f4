// Fixed name tables of the ebook pipeline: HTML tag names, CSS property
// names and alignment keywords, each mapped to a small number. The numbers
// are shared by the tokenizer, the CSS reader, the container readers and the
// typesetter, so they must never be renumbered.
//
// Threading: the tables are constant; every function here is pure and may be
// called from any thread. Lookups allocate nothing and compare the full given
// length (the name need not be NUL-terminated).
#pragma once

#include <cstddef>
#include <string_view>

// Tag names in alphabetical order; Tag_NotFound for any other name.
enum HtmlTag : int {
    Tag_A = 0, Tag_Abbr, Tag_Acronym, Tag_Area, Tag_Audio, Tag_B, Tag_Base, Tag_Basefont,
    Tag_Blockquote, Tag_Body, Tag_Br, Tag_Center, Tag_Code, Tag_Col, Tag_Dd, Tag_Div,
    Tag_Dl, Tag_Dt, Tag_Em, Tag_Font, Tag_Frame, Tag_H1, Tag_H2, Tag_H3,
    Tag_H4, Tag_H5, Tag_H6, Tag_Head, Tag_Hr, Tag_Html, Tag_I, Tag_Image,
    Tag_Img, Tag_Input, Tag_Lh, Tag_Li, Tag_Link, Tag_MbpPagebreak, Tag_Meta, Tag_Nav,
    Tag_Object, Tag_Ol, Tag_P, Tag_Pagebreak, Tag_Param, Tag_Pre, Tag_S, Tag_Script,
    Tag_Section, Tag_Small, Tag_Span, Tag_Strike, Tag_Strong, Tag_Style, Tag_Sub, Tag_Subtitle,
    Tag_Sup, Tag_Svg, Tag_SvgImage, Tag_Table, Tag_Td, Tag_Th, Tag_Title, Tag_Tr,
    Tag_Tt, Tag_U, Tag_Ul, Tag_Video,
    Tag_NotFound = 68,
};

// CSS property names; Css_NotFound for any other name.
enum CssProp : int {
    Css_Color = 0, Css_Display, Css_Font, Css_FontFamily, Css_FontSize, Css_FontStyle,
    Css_FontWeight, Css_ListStyle, Css_Margin, Css_MarginBottom, Css_MarginLeft,
    Css_MarginRight, Css_MarginTop, Css_MaxWidth, Css_Opacity, Css_Padding,
    Css_PaddingBottom, Css_PaddingLeft, Css_PaddingRight, Css_PaddingTop,
    Css_PageBreakAfter, Css_PageBreakBefore, Css_TextAlign, Css_TextDecoration,
    Css_TextIndent, Css_TextUnderline, Css_WhiteSpace, Css_WordWrap,
    Css_NotFound = 28,
};

enum class AlignAttr : int { Center = 0, Justify = 1, Left = 2, Right = 3, NotFound = 4 };

// Case-insensitive for ASCII letters.
HtmlTag LookupTag(const char* name, size_t len);
CssProp LookupCssProp(const char* name, size_t len);
AlignAttr LookupAlign(const char* name, size_t len);

inline HtmlTag LookupTag(std::string_view s) { return LookupTag(s.data(), s.size()); }
inline CssProp LookupCssProp(std::string_view s) { return LookupCssProp(s.data(), s.size()); }
inline AlignAttr LookupAlign(std::string_view s) { return LookupAlign(s.data(), s.size()); }

// Elements that never have content: their start tag closes them at once.
bool IsSelfClosingTag(HtmlTag tag);
// Elements that flow within a line.
bool IsInlineTag(HtmlTag tag);
