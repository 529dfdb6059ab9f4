/*
 * Typesets the book formats by overriding PageTypesetter's tag hooks: each variant rewrites or
 * intercepts its format's elements and otherwise passes tokens to the base handler. Image and
 * style sheet references are percent-decoded, then resolved through the TypesetBookSource. EPUB
 * resolves them against the current content file's page_path; the other formats pass an empty
 * path. Missing or unusable images fall back to the element's alt text, where one is handled.
 */
#include "ebook/TypesetterVariants.h"

#include <cstdio>

#include "utils/StrUtil.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // `c | 0x20` folds ASCII upper case to lower case, so 'A' and 'a' both give 10.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// A URL-like attribute value with its %XX escapes decoded.
std::string UrlFromAttr(const HtmlAttr& a) {
    std::string out;
    std::string_view v = a.Val();
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        // An escape needs two hex digits after the percent sign: "%41" becomes byte 65, while a
        // trailing "%4" or "%zz" is copied as it stands.
        if (v[i] == '%' && i + 2 < v.size() + 0 && HexValue(v[i + 1]) >= 0 && HexValue(v[i + 2]) >= 0) {
            out.push_back((char)(HexValue(v[i + 1]) * 16 + HexValue(v[i + 2])));
            i += 2;
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

bool IsStyleSheetLink(HtmlToken& t) {
    const HtmlAttr* rel = t.GetAttrByName("rel");
    // Any rel value other than "stylesheet" rejects the link, and so does a type other than
    // text/css; a missing type is accepted.
    if (!rel || !rel->ValIs("stylesheet")) return false;
    const HtmlAttr* type = t.GetAttrByName("type");
    return !type || type->ValIs("text/css");
}

// A token of the same type as `t` that names another element and carries
// no attributes.
HtmlToken Substitute(const HtmlToken& t, HtmlTag tag, std::string_view name) {
    // Attributes are left out, so handlers reading the token see none. The token points into
    // `name`'s characters, which must outlive its use.
    HtmlToken s;
    s.type = t.type;
    s.tag = tag;
    s.s = name.data();
    s.sLen = name.size();
    s.nameLen = name.size();
    return s;
}

}  // namespace

// ---- EPUB -----------------------------------------------------------------

void EpubTypesetter::HandleHtmlTag(HtmlToken& t) {
    if (hiddenDepth_ > 0) {
        // The check runs before UpdateTagNesting pops the element, so the depth compared is still
        // that of the hidden element itself.
        if (t.IsEndTag() && TagDepth() == hiddenDepth_ && InnermostTag() == t.tag) hiddenDepth_ = 0;
        UpdateTagNesting(t);
        return;
    }
    if (t.IsStartTag() && t.GetAttrByName("hidden")) {
        // Hiding lasts until the element closes, which only elements the
        // tag stack tracks can be seen to do; an unknown or self-closing
        // element with the attribute hides just itself.
        UpdateTagNesting(t);
        // The depth is taken after the start tag is pushed, so it is the hidden element's own
        // depth.
        if (t.tag != Tag_NotFound && !IsSelfClosingTag(t.tag)) hiddenDepth_ = TagDepth();
        return;
    }
    if (t.tag == Tag_Image || t.tag == Tag_SvgImage) {
        UpdateTagNesting(t);
        HandleSvgImage(t);
        return;
    }
    PageTypesetter::HandleHtmlTag(t);
}

bool EpubTypesetter::IgnoreText() { return hiddenDepth_ > 0 || PageTypesetter::IgnoreText(); }

void EpubTypesetter::HandleSvgImage(HtmlToken& t) {
    // Image bytes come from the book with the href resolved against the current content file.
    if (t.IsEndTag()) return;
    // A bare <image> is SVG only inside an svg element.
    if (t.tag == Tag_Image && !IsTagOpen(Tag_Svg)) return;
    const HtmlAttr* href = t.GetAttrByNameNS("href");
    if (!href) return;
    std::span<const uint8_t> img = book_.GetImage(UrlFromAttr(*href), pagePath_);
    if (!img.empty()) EmitImage(img.data(), img.size());
}

void EpubTypesetter::HandleTagImg(HtmlToken& t) {
    if (t.IsEndTag()) return;
    if (const HtmlAttr* src = t.GetAttrByName("src")) {
        std::span<const uint8_t> img = book_.GetImage(UrlFromAttr(*src), pagePath_);
        // Falls through to the alt text when there is no src, the reader has no bytes, or
        // EmitImage refuses them.
        if (!img.empty() && EmitImage(img.data(), img.size())) return;
    }
    if (const HtmlAttr* alt = t.GetAttrByName("alt")) HandleText(alt->Val());
}

void EpubTypesetter::HandleTagPagebreak(HtmlToken& t) {
    const HtmlAttr* path = t.GetAttrByName("page_path");
    // The first content file does not start with an empty page.
    if (!path || hasPagePath_) ForceNewPage();
    if (!path) return;
    // The anchor marks where the content file begins, under its path.
    AppendAnchor(path->Val());
    pagePath_ = std::string(path->Val());
    hasPagePath_ = true;
    // Each content file sees only its own style sheets.
    styleRules_.Clear();
}

void EpubTypesetter::HandleTagLink(HtmlToken& t) {
    if (t.IsEndTag() || !IsStyleSheetLink(t)) return;
    const HtmlAttr* href = t.GetAttrByName("href");
    if (!href) return;
    std::string css = book_.ReadStyleSheet(UrlFromAttr(*href), pagePath_);
    AddStyleSheet(css.data(), css.size());
}

// ---- FB2 ------------------------------------------------------------------

Fb2Typesetter::Fb2Typesetter(const TypesetterArgs& args, TypesetBookSource& book)
    : PageTypesetter(args), book_(book) {
    // Only a typesetting run started at index zero places the cover, so a reparse from later on
    // does not add it again.
    if (startReparseIdx_ != 0) return;
    std::span<const uint8_t> cover = book_.GetCoverImage();
    if (cover.empty() || !EmitImage(cover.data(), cover.size()) || !LineHasImage()) return;
    // A large cover fills the first page alone; a small one gets a rule under it.
    if (LastImageHeight() > pageDy_ / 2) ForceNewPage();
    else EmitHr();
}

void Fb2Typesetter::HandleTagImg(HtmlToken& t) {
    if (t.IsEndTag()) return;
    const HtmlAttr* href = t.GetAttrByNameNS("href");
    if (!href) return;
    std::span<const uint8_t> img = book_.GetImage(UrlFromAttr(*href), {});
    if (!img.empty()) EmitImage(img.data(), img.size());
}

void Fb2Typesetter::HandleAs(HtmlToken& t, HtmlTag tag, std::string_view name) {
    // The element is typeset as the HTML element it stands for, without its attributes.
    HtmlToken s = Substitute(t, tag, name);
    PageTypesetter::HandleHtmlTag(s);
}

void Fb2Typesetter::HandleTitle(HtmlToken& t, bool isSubtitle) {
    char name[16];
    // sectionDepth_ starts at 1 and each section start adds one. A title in a top-level section
    // gives "h2", and its subtitle gives "h3".
    int level = sectionDepth_ + (isSubtitle ? 1 : 0);
    int n = snprintf(name, sizeof(name), "h%d", level);
    HtmlToken h = Substitute(t, LookupTag(name, (size_t)n), std::string_view(name, (size_t)n));
    HandleTagHeading(h);
    HandleAnchorAttr(t, false);
    if (t.IsStartTag() && !isSubtitle) {
        char anchor[32];
        // Titles are numbered from 1 in document order; subtitles get no entry anchor.
        int len = snprintf(anchor, sizeof(anchor), "ToC!Entry!%d", ++titleCount_);
        AppendAnchor(CopyText(std::string_view(anchor, (size_t)len)));
    }
}

void Fb2Typesetter::HandleHtmlTag(HtmlToken& t) {
    switch (t.tag) {
        case Tag_A:
            HandleTagA(t, "href", true);
            HandleAnchorAttr(t, false);
            return;
        case Tag_Image:
            HandleTagImg(t);
            HandleAnchorAttr(t, false);
            return;
        case Tag_P: PageTypesetter::HandleHtmlTag(t); return;
        case Tag_Pagebreak: ForceNewPage(); return;
        case Tag_Section:
            if (t.IsStartTag()) sectionDepth_++;
            else if (t.IsEndTag() && sectionDepth_ > 1) sectionDepth_--;
            FlushCurrLine(true);
            HandleAnchorAttr(t, false);
            return;
        case Tag_Strong: HandleAs(t, Tag_B, "b"); return;
        case Tag_Title: HandleTitle(t, false); return;
        case Tag_Subtitle: HandleTitle(t, true); return;
        default: break;
    }
    // Element names without a tag of their own reach this point. Any name not matched here is
    // dropped without calling the base handler.
    if (t.NameIs("emphasis")) {
        HandleAs(t, Tag_I, "i");
    } else if (t.NameIs("epigraph")) {
        HandleAs(t, Tag_Blockquote, "blockquote");
    } else if (t.NameIs("empty-line")) {
        if (!t.IsEndTag()) EmitParagraph(0);
    } else if (t.NameIs("stylesheet") && t.IsStartTag()) {
        HtmlToken style = Substitute(t, Tag_Style, "style");
        // The substituted style token keeps the tag stack balanced while ReadStyleElement consumes
        // the content up to the closing stylesheet element.
        UpdateTagNesting(style);
        ReadStyleElement(t, "stylesheet");
    }
}

// ---- MOBI -----------------------------------------------------------------

MobiTypesetter::MobiTypesetter(const TypesetterArgs& args, TypesetBookSource& book)
    : PageTypesetter(args), book_(book) {
    if (startReparseIdx_ != 0) return;
    std::span<const uint8_t> cover = book_.GetCoverImage();
    // The cover fills the first page alone.
    if (!cover.empty() && EmitImage(cover.data(), cover.size()) && LineHasImage()) ForceNewPage();
}

void MobiTypesetter::HandleHtmlTag(HtmlToken& t) {
    switch (t.tag) {
        case Tag_A:
            HandleAnchorAttr(t, true);
            HandleTagA(t, t.GetAttrByName("filepos") ? "filepos" : "href");
            return;
        case Tag_Blockquote:
        case Tag_P:
            PageTypesetter::HandleHtmlTag(t);
            // The width and height attributes are applied only on start tags, after the base
            // handler has opened the paragraph.
            if (!t.IsStartTag()) return;
            if (const HtmlAttr* width = t.GetAttrByName("width")) {
                // A positive width becomes the paragraph's first-line indent; a height sets the
                // space above the current line.
                float indent = MobiLength(width->Val());
                if (indent > 0) EmitParagraph(indent);
            }
            if (const HtmlAttr* height = t.GetAttrByName("height")) currLineTopSpace_ = MobiLength(height->Val());
            return;
        case Tag_Hr:
            // The current line is finished and an empty line of lineSpacing_ height is added
            // before the rule.
            FlushCurrLine(false);
            EmitEmptyLine(lineSpacing_);
            EmitHr();
            return;
        case Tag_MbpPagebreak: ForceNewPage(); return;
        default: PageTypesetter::HandleHtmlTag(t); return;
    }
}

void MobiTypesetter::HandleTagImg(HtmlToken& t) {
    if (t.IsEndTag()) return;
    if (const HtmlAttr* rec = t.GetAttrByName("recindex")) {
        int n = 0;
        // recindex counts from 1 while records count from 0, so recindex 3 reads record 2; values
        // outside 1..ImageRecordCount() are ignored.
        if (str::ParseInt(rec->Val(), n) && n >= 1 && n <= book_.ImageRecordCount()) {
            std::span<const uint8_t> img = book_.GetImageRecord(n - 1);
            if (!img.empty() && EmitImage(img.data(), img.size())) return;
        }
    }
    if (const HtmlAttr* alt = t.GetAttrByName("alt")) HandleText(alt->Val());
}

// ---- HTML -----------------------------------------------------------------

void HtmlTypesetter::HandleTagImg(HtmlToken& t) {
    if (t.IsEndTag()) return;
    if (const HtmlAttr* src = t.GetAttrByName("src")) {
        // The reader resolves the src against its own HTML file, so no page path is passed.
        std::span<const uint8_t> img = book_.GetImage(UrlFromAttr(*src), {});
        if (!img.empty() && EmitImage(img.data(), img.size())) return;
    }
    if (const HtmlAttr* alt = t.GetAttrByName("alt")) HandleText(alt->Val());
}

void HtmlTypesetter::HandleTagLink(HtmlToken& t) {
    if (t.IsEndTag() || !IsStyleSheetLink(t)) return;
    const HtmlAttr* href = t.GetAttrByName("href");
    if (!href) return;
    std::string css = book_.ReadStyleSheet(UrlFromAttr(*href), {});
    AddStyleSheet(css.data(), css.size());
}
