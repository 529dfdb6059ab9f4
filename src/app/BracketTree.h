// The bracket text format of the settings file, the restrictions file and the
// annotation sidecar: ordered key/value lines, nested `Key [` ... `]` blocks
// and INI-style `[Section]` headers at the top level.
//
// Threading: no shared state; a tree belongs to whoever parsed it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BracketNode;

// A key and either a value (trimmed, escapes not decoded) or a child block.
struct BracketEntry {
    std::string_view key;
    std::string_view value;
    std::unique_ptr<BracketNode> child;

    bool IsChild() const { return child != nullptr; }
};

// Entries in the order of the text; keys may repeat. Keys and values point
// into the text owned by the BracketTree the node belongs to.
struct BracketNode {
    std::vector<BracketEntry> entries;

    // The first value (or child) entry at or after `start` whose key equals
    // `key` ignoring ASCII case, or null. `next` gets the index after it, so
    // repeated keys can be walked.
    const BracketEntry* FindValue(std::string_view key, size_t start = 0,
                                  size_t* next = nullptr) const;
    const BracketEntry* FindChild(std::string_view key, size_t start = 0,
                                  size_t* next = nullptr) const;
    BracketNode* FindChildNode(std::string_view key);
    void RemoveAt(size_t index);
};

// Owns the decoded text and every node parsed from it. Never moved, so the
// views into the text stay valid.
class BracketTree {
  public:
    BracketTree(const BracketTree&) = delete;
    BracketTree& operator=(const BracketTree&) = delete;

    // Null when there was no input.
    const BracketNode* Root() const { return root_.get(); }
    BracketNode* Root() { return root_.get(); }

  private:
    BracketTree() = default;
    friend std::unique_ptr<BracketTree> ParseBracketText(std::optional<std::string_view>);

    std::string text_;
    std::unique_ptr<BracketNode> root_;
};

// Blocks nested deeper than this are not opened: their opening line is
// skipped. Keeps recursion and the rewritten file's indentation bounded for
// garbage input; real files nest four levels at most.
constexpr int kMaxBracketDepth = 32;

// `bytes` is a whole file: UTF-8 after a UTF-8 byte-order mark, UTF-16LE after
// a UTF-16 one, else Windows-1252. The text ends at its first zero character.
// No input gives a tree without a root.
std::unique_ptr<BracketTree> ParseBracketText(std::optional<std::string_view> bytes);

// Windows-1252 to UTF-8, up to the first zero byte.
std::string Cp1252ToUtf8(std::string_view bytes);
