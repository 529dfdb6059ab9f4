// The fixed-page engines of reflowable books (EPUB, FB2, MOBI, PalmDoc,
// HTML, plain text and TCR): the book is read and typeset once, at load,
// into pages of a fixed virtual paper size, and those pages answer the
// DocEngine interface: rendering draws their DrawOps through MuPDF (black
// on white; the render cache recolours), page text comes from their text
// ops, links and images are page elements, anchors are named destinations
// and the reader's contents become a TocItem tree.
//
// Page units are 1/96 inch. Books are 491.52 x 748.8 (5.12 x 7.8 inches),
// HTML and text A4, RFC texts 8.5 x 11 inches; every page has a margin of
// 0.4 inch.
//
// Threading: as MuPdfEngine. Pages, anchors and elements are fixed when
// creation returns and are read without locks; rendering is serialised by
// the base's lock (the drawing measurer belongs to it).
#pragma once

#include <memory>
#include <string>

#include "engines/DocEngine.h"

// The font the engines typeset with; the application sets it from its
// settings before creating engines (reloading makes engines anew).
struct EbookFontSettings {
    std::string fontName;    // empty: "Georgia"
    float fontSize = 12.5f;  // the setting's size; 0 or less: 12.5
    float screenDpi = 96;    // the display's dots per inch
};
void SetEbookFontSettings(const EbookFontSettings& settings);
EbookFontSettings GetEbookFontSettings();

// The size text is typeset at: the setting's size scaled by 0.8 and by the
// display's resolution, so a page looks alike on every screen (10 at 96 dpi
// for 12.5).
float EbookTypesetFontSize(float settingSize, float screenDpi);

namespace EbookEngine {

constexpr float kMargin = 38.4f;

// kind is one of EPUB, FB2, MOBI, PDB, HTML, TXT. None when the reader
// fails or the book typesets to no page.
std::unique_ptr<DocEngine> CreateFromFile(EngineKind kind, const std::string& path);

}  // namespace EbookEngine
