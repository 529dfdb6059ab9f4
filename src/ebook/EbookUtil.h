// Decoding helpers shared by the ebook readers: file text to UTF-8, link
// resolution inside a book, percent and base64 decoding, data URIs.
//
// Threading: all functions are reentrant.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/CodePage.h"

namespace ebook {

// A book file's text as UTF-8: a UTF-16 byte-order mark (either order) or a
// UTF-8 mark decides; then, for XML, the declared encoding; then valid UTF-8
// is taken as it is; anything else is converted from the guessed code page
// (CP1252 when the guess fails). Never fails: undecodable bytes become U+FFFD.
std::string DecodeTextToUtf8(std::string_view bytes, bool isXml);

// The same, but without copying text that is already UTF-8 (no mark):
// `bytes` itself is returned then, else the converted text is kept in
// `storage` and returned.
std::string_view DecodeTextToUtf8(std::string_view bytes, bool isXml, std::string& storage);

// The same for text that is not XML, for readers that convert while they copy:
// when the text would be converted byte by byte from a single-byte code page
// that keeps ASCII as it is, `bytes` is returned unconverted and `*table`
// set to that code page's table. Otherwise `*table` is nullptr and the
// result is as above.
std::string_view DecodeTextToUtf8(std::string_view bytes, std::string& storage,
                                  const codepage::Utf8Table** table);

// The code page an XML declaration ("<?xml ... encoding=...?>" at the very
// start) names: 65001 for any "UTF"/"utf", 1252 or 1251 when the name
// contains that number, else 0 (other names fall back to detection).
unsigned XmlDeclCodePage(std::string_view bytes);

// Well-formed UTF-8 in the sense of the lead/continuation byte pattern
// (lead bytes C0..F4). Unlike a C-string walk, embedded NUL bytes are
// checked past, so nothing after a NUL escapes the test.
bool IsValidUtf8(std::string_view bytes);

// Resolves a link inside a book against the file it appears in: an absolute
// path or a URL with a scheme is kept; "#frag" belongs to `base` itself;
// otherwise the folder of `base` is prefixed and "./" and "../" collapsed.
std::string NormalizeURL(std::string_view url, std::string_view base);

// A link that leaves the book (a web or mail address): a scheme, that is a
// ":", before any "#".
bool IsExternalLink(std::string_view target);
// "%41" becomes "A"; anything else is kept.
std::string PercentDecode(std::string_view text);

// Standard base64; stops at the first "=", skips white space, fails on any
// other byte outside the alphabet.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// The bytes of a "data:" URI: base64 when ";base64" stands right before the
// first ",", else the text after the comma as it is. Nothing without a comma
// or with broken base64.
std::optional<std::vector<uint8_t>> DecodeDataUri(std::string_view uri);

// An SVG document made to stand alone as a picture: each <image> that names
// a file (not "#..." or "data:") gets its bytes inline as a data URI, read by
// `read` from the address as written, and a root element without a width
// and height in user units takes them from its viewBox ("100%" means
// nothing outside a browser window). Anything else is kept as it is.
std::string SelfContainedSvg(std::string_view svg,
                             const std::function<std::optional<std::vector<uint8_t>>(std::string_view)>& read);

// At most `maxBytes` of a file (a book larger than what we would show is
// cut rather than read whole into memory). Nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFileUpTo(const std::string& path, size_t maxBytes);

// Collapses runs of white space into single spaces and trims both ends.
std::string CollapseWhitespace(std::string_view text);
std::u16string CollapseWhitespace(std::u16string_view text);

// Appends `text` with the characters that matter in HTML text and in
// double-quoted attribute values escaped: & < > and ".
void AppendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace ebook
