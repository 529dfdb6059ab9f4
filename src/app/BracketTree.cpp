/*
 * Parses the bracket text format into a tree of BracketNode entries whose keys and values are
 * views into one decoded string. ParseBracketText first decodes the bytes to UTF-8 according to
 * the byte-order mark and stores the result in the BracketTree. Only then does it run the Parser
 * on that stored text, so every view points into memory the tree owns. The Parser keeps a single
 * cursor p_ shared by the recursive ParseNode and OpenBlocks: each call starts where the previous
 * one stopped and leaves p_ after what it consumed. Node lookups then walk the entries linearly,
 * comparing keys without regard to ASCII case.
 */
#include "app/BracketTree.h"

#include "utils/StrUtil.h"

namespace {

// Space plus the ASCII controls from tab through carriage return, so newlines also count as white
// space here.
bool IsWs(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

bool IsCommentStart(char c) {
    return c == '#' || c == ';';
}

// Reads one node's lines. Positions are byte offsets into the decoded text;
// the end of the text plays the part of a terminating zero.
class Parser {
  public:
    explicit Parser(std::string_view text) : t_(text) {}

    void ParseNode(BracketNode& node, bool topLevel, int depth);

  private:
    size_t LineEnd(size_t from) const {
        size_t e = t_.find('\n', from);
        return e == std::string_view::npos ? t_.size() : e;
    }
    size_t SkipBlankAndComments(size_t p) const;
    bool RestOfLineBlank(size_t from) const;
    std::string_view TrimmedRange(size_t from, size_t to) const;
    bool IsSectionHeader(size_t lineStart, size_t lineEnd, size_t* closePos) const;
    void OpenBlocks(BracketNode& node, std::string_view key, size_t start, int depth);

    std::string_view t_;
    size_t p_ = 0;
};

// Skips white space across lines and whole comment lines. A '#' or ';' counts as a comment only
// where an item would start, so inside a value it is kept.
size_t Parser::SkipBlankAndComments(size_t p) const {
    for (;;) {
        while (p < t_.size() && IsWs(t_[p])) p++;
        if (p < t_.size() && IsCommentStart(t_[p])) {
            p = LineEnd(p);
            continue;
        }
        return p;
    }
}

// Only white space, or a comment, up to the end of the line.
bool Parser::RestOfLineBlank(size_t from) const {
    size_t q = from;
    while (q < t_.size() && t_[q] != '\n' && IsWs(t_[q])) q++;
    // A comment after the white space also counts as blank, so "Key [ ; note" still opens a block.
    return q >= t_.size() || t_[q] == '\n' || IsCommentStart(t_[q]);
}

std::string_view Parser::TrimmedRange(size_t from, size_t to) const {
    while (to > from && IsWs(t_[to - 1])) to--;
    return t_.substr(from, to - from);
}

// A header needs '[' as the line's first character and ']' as its last non-space character. "[]"
// is accepted with an empty name; a lone "[" is not.
bool Parser::IsSectionHeader(size_t lineStart, size_t lineEnd, size_t* closePos) const {
    if (t_[lineStart] != '[') {
        return false;
    }
    size_t last = lineEnd;
    while (last > lineStart && IsWs(t_[last - 1])) last--;
    if (last <= lineStart + 1 || t_[last - 1] != ']') {
        return false;
    }
    *closePos = last - 1;
    return true;
}

// Parses the block that starts at `start`, then every further `[` block that
// directly follows it, all under the same key.
void Parser::OpenBlocks(BracketNode& node, std::string_view key, size_t start, int depth) {
    // For the lines "Item [", "a=1", "]", "[", "a=2", "]" this yields two entries keyed Item, each
    // with its own child.
    p_ = start;
    for (;;) {
        auto child = std::make_unique<BracketNode>();
        ParseNode(*child, false, depth + 1);
        node.entries.push_back({key, {}, std::move(child)});
        size_t q = SkipBlankAndComments(p_);
        if (q < t_.size() && t_[q] == '[' && RestOfLineBlank(q + 1)) {
            p_ = q + 1;
            continue;
        }
        p_ = q;
        return;
    }
}

void Parser::ParseNode(BracketNode& node, bool topLevel, int depth) {
    const size_t n = t_.size();
    // At depth 32 no more blocks open: both nesting cases below are skipped, and the opening line
    // falls through to the dropped-line case.
    bool canNest = depth < kMaxBracketDepth;
    for (;;) {
        p_ = SkipBlankAndComments(p_);
        if (p_ >= n) {
            return;
        }
        const size_t L = p_;
        const size_t lineEnd = LineEnd(L);
        // The first separator on the line decides the split and later ones stay in the value, so
        // "a=b:c" gives key "a" and value "b:c".
        size_t E = t_.find_first_of("=:[]\n", L);
        bool hasSep = E != std::string_view::npos && t_[E] != '\n';
        if (!hasSep) {
            // No separator: the key is the first word.
            E = L;
            while (E < n && !IsWs(t_[E])) E++;
        }
        const char S = E < n ? t_[E] : '\0';
        // V marks the value's start. It comes after the separator, or after the first word when
        // there is none, with white space skipped up to the line end.
        size_t V = E;
        if (E < n && S != '\n') {
            V = E + 1;
            while (V < lineEnd && IsWs(t_[V])) V++;
        }
        const size_t nextLine = lineEnd < n ? lineEnd + 1 : n;

        // Handles a "Key [" opener with nothing after the bracket. The key is trimmed, and it can
        // be empty when the line holds only "[".
        if (hasSep && S == '[' && RestOfLineBlank(E + 1) && canNest) {
            OpenBlocks(node, TrimmedRange(L, E), E + 1, depth);
            continue;
        }
        // A single word alone on its line also opens a block keyed by that word, when the next
        // line holding anything besides blanks and comments holds only "[".
        if (!hasSep && E < n && V == lineEnd && lineEnd < n && canNest) {
            size_t q = SkipBlankAndComments(lineEnd);
            if (q < n && t_[q] == '[' && RestOfLineBlank(q + 1)) {
                OpenBlocks(node, t_.substr(L, E - L), q + 1, depth);
                continue;
            }
        }
        // A ']' closes the current block. At the top level a stray one is stepped over, and the
        // rest of its line is parsed as a new item.
        if (t_[L] == ']') {
            p_ = L + 1;
            if (!topLevel) {
                return;
            }
            continue;
        }
        size_t closePos = 0;
        // Inside a block, a header ends the block without being consumed. The header therefore
        // unwinds to the top level, where it starts a section that runs until the next header, a
        // ']' or the end.
        if (IsSectionHeader(L, lineEnd, &closePos)) {
            if (!topLevel) {
                p_ = L;  // the caller sees the header again
                return;
            }
            std::string_view name = TrimmedRange(L + 1, closePos);
            while (!name.empty() && IsWs(name.front())) name.remove_prefix(1);
            auto child = std::make_unique<BracketNode>();
            p_ = lineEnd;
            ParseNode(*child, false, depth + 1);
            node.entries.push_back({name, {}, std::move(child)});
            continue;
        }
        // Lines that start with '[', or whose first separator is '[' or ']', and that matched no
        // case above are dropped whole.
        if (t_[L] == '[' || (hasSep && (S == '[' || S == ']'))) {
            p_ = nextLine;
            continue;
        }
        // "  Zoom =  100  " gives key "Zoom" and value "100". With no separator, "Zoom 100" gives
        // the same pair.
        node.entries.push_back({TrimmedRange(L, E), TrimmedRange(V, lineEnd), nullptr});
        p_ = nextLine;
    }
}

// Replacements for the bytes 0x80 to 0x9F, indexed by the byte minus 0x80.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string_view UpToZero(std::string_view s) {
    size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::u16string units;
    // Units are read little-endian, so bytes 0x41 0x00 give U+0041, and the first zero unit ends
    // the text.
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // An odd last byte pairs with the zero that ends the buffer.
        unsigned lo = (unsigned char)bytes[i];
        unsigned hi = i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] : 0;
        char16_t u = (char16_t)(lo | (hi << 8));
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    return str::ToUtf8(units);
}

std::string DecodeInput(std::string_view bytes) {
    // Only a byte-order mark selects UTF-8 or UTF-16, and the mark itself is removed. Any other
    // input is read as Windows-1252.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::string(UpToZero(bytes.substr(3)));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Utf16LeToUtf8(bytes.substr(2));
    }
    return Cp1252ToUtf8(bytes);
}

bool KeyMatches(const BracketEntry& e, std::string_view key) {
    return str::EqualsI(e.key, key);
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (char c : UpToZero(bytes)) {
        unsigned char b = (unsigned char)c;
        // Bytes below 0x80 and from 0xA0 up keep their value as the code point, so 0xE9 becomes
        // U+00E9; byte 0x85 takes kCp1252High[5].
        units.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : (char16_t)b);
    }
    return str::ToUtf8(units);
}

const BracketEntry* BracketNode::FindValue(std::string_view key, size_t start,
                                           size_t* next) const {
    // Entries with a child are passed over, so a value and a block can share a key without hiding
    // each other.
    for (size_t i = start; i < entries.size(); i++) {
        if (!entries[i].IsChild() && KeyMatches(entries[i], key)) {
            // Callers walk repeated keys by feeding next back in as start until null comes back.
            if (next) *next = i + 1;
            return &entries[i];
        }
    }
    return nullptr;
}

const BracketEntry* BracketNode::FindChild(std::string_view key, size_t start,
                                           size_t* next) const {
    for (size_t i = start; i < entries.size(); i++) {
        if (entries[i].IsChild() && KeyMatches(entries[i], key)) {
            if (next) *next = i + 1;
            return &entries[i];
        }
    }
    return nullptr;
}

BracketNode* BracketNode::FindChildNode(std::string_view key) {
    const BracketEntry* e = FindChild(key);
    return e ? e->child.get() : nullptr;
}

// An index past the end is ignored. Erasing an entry destroys its child subtree, and later entries
// shift down by one, so indices saved from next move as well.
void BracketNode::RemoveAt(size_t index) {
    if (index < entries.size()) {
        entries.erase(entries.begin() + (ptrdiff_t)index);
    }
}

std::unique_ptr<BracketTree> ParseBracketText(std::optional<std::string_view> bytes) {
    // Uses new rather than make_unique because the constructor is private and only this friend
    // function can reach it.
    std::unique_ptr<BracketTree> tree(new BracketTree());
    if (!bytes) {
        return tree;
    }
    // The text is stored in the tree before parsing, so the views the Parser takes point into the
    // tree's own string.
    tree->text_ = DecodeInput(*bytes);
    tree->root_ = std::make_unique<BracketNode>();
    Parser parser(tree->text_);
    parser.ParseNode(*tree->root_, true, 0);
    return tree;
}
