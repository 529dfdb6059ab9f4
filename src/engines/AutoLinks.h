// Links found in page text: web addresses and e-mail addresses that the
// document does not mark as links itself. Works on the text and character
// rectangles of ExtractPageText (with "\n" as the line separator), so any
// engine with page text can use it.
//
// What is found:
//  - e-mail addresses "local@label.label[.label...]" (at least one dot in the
//    domain) become "mailto:" links;
//  - "http://", "https://", "www." (given "http://") and "mailto:" addresses
//    that do not follow a letter, a digit or "/";
//  - a web address ends at white space; one trailing "!", ",", "." or "?" is
//    dropped, then a ")" the address has no "(" for; after a quote it ends at
//    the matching quote;
//  - a web address broken after a non-alphanumeric character continues on the
//    next line when that line is set in the same size right below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/Geometry.h"

struct AutoLink {
    std::string url;          // UTF-8
    std::vector<DRect> rects;  // one per line the address spans, in page coordinates
};

// `rects` holds one rectangle per unit of `text`; without that (sizes
// differ) nothing is found. Links come in text order.
std::vector<AutoLink> FindAutoLinks(std::u16string_view text, const std::vector<IRect>& rects);

// True when one of `existing` covers at least a quarter of `found`'s area:
// the document already links that spot.
bool IsCoveredByLink(const DRect& found, const std::vector<DRect>& existing);
