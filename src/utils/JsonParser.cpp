/*
 * Parses JSON by recursive descent over a string view. It keeps one path string: each object
 * member or array element appends to it, then truncates it back after its value. Each scalar goes
 * to the visitor with that path. Run parses one value and then requires that only whitespace
 * remains. Once the visitor returns false, stopped_ makes every pending Value, Object and Array
 * call return success at once, so a stop is not a parse error.
 */
#include "utils/JsonParser.h"

#include <cstdint>

namespace json {

namespace {

// Object and Array each add one level, so {"a":[1]} reaches depth 2 and a 65th level of nesting
// fails the parse.
constexpr int kMaxDepth = 64;

class Reader {
  public:
    Reader(std::string_view text, const Visitor& visit) : s_(text), visit_(visit) {}

    // Parses the whole text; false on malformed input.
    bool Run() {
        std::string path;
        if (!Value(path, 0)) return false;
        SkipSpace();
        // After a stop the rest of the text is not examined.
        return stopped_ || pos_ == s_.size();
    }

  private:
    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' ||
                                    s_[pos_] == '\r')) {
            pos_++;
        }
    }
    bool Eat(char c) {
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            pos_++;
            return true;
        }
        return false;
    }
    // Always returns true: a visitor's refusal only sets stopped_.
    bool Report(const std::string& path, const std::string& value, Type type) {
        if (!visit_(path, value, type)) stopped_ = true;
        return true;
    }

    // Returns true without consuming input when already stopped, so the callers unwind.
    bool Value(std::string& path, int depth) {
        if (stopped_) return true;
        SkipSpace();
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') return Object(path, depth + 1);
        if (c == '[') return Array(path, depth + 1);
        if (c == '"') {
            std::string value;
            return String(value) && Report(path, value, Type::String);
        }
        // A literal must match exactly at pos_; any characters after it are left for the caller's
        // next check, so top-level "truex" fails in Run.
        for (auto [word, type] : {std::pair{"true", Type::True}, std::pair{"false", Type::False},
                                  std::pair{"null", Type::Null}}) {
            std::string_view w(word);
            if (s_.substr(pos_, w.size()) == w) {
                pos_ += w.size();
                return Report(path, std::string(w), type);
            }
        }
        // Anything else is tried as a number, which fails on a character that cannot start one.
        return Number(path);
    }

    bool Object(std::string& path, int depth) {
        if (depth > kMaxDepth) return false;
        pos_++;  // "{"
        if (Eat('}')) return true;
        // base marks where this object's part of the path begins; resizing back to it after each
        // member drops "/key" before the next member.
        size_t base = path.size();
        do {
            SkipSpace();
            std::string key;
            // Keys must be strings, and each key is appended to the path as its unescaped text.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !String(key) || !Eat(':')) return false;
            path += '/';
            path += key;
            bool ok = Value(path, depth);
            path.resize(base);
            if (!ok) return false;
            // A stop inside the value ends the object without looking for ',' or '}'.
            if (stopped_) return true;
        } while (Eat(','));
        return Eat('}');
    }

    bool Array(std::string& path, int depth) {
        if (depth > kMaxDepth) return false;
        pos_++;  // "["
        if (Eat(']')) return true;
        size_t base = path.size();
        for (int index = 0;; index++) {
            // Indexes count from 0, so the third element of the array at "/a" has the path
            // "/a[2]".
            path += '[' + std::to_string(index) + ']';
            bool ok = Value(path, depth);
            path.resize(base);
            if (!ok) return false;
            if (stopped_) return true;
            if (!Eat(',')) break;
        }
        return Eat(']');
    }

    // Accepts an optional minus sign, digits, an optional fraction and an optional exponent, each
    // needing at least one digit, so "1." and "-" fail. The text is reported as written, so
    // "1.50e+3" stays "1.50e+3".
    bool Number(const std::string& path) {
        size_t start = pos_;
        auto digits = [&] {
            size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') pos_++;
            return pos_ > from;
        };
        if (pos_ < s_.size() && s_[pos_] == '-') pos_++;
        if (!digits()) return false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            pos_++;
            if (!digits()) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            pos_++;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
            if (!digits()) return false;
        }
        return Report(path, std::string(s_.substr(start, pos_ - start)), Type::Number);
    }

    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool Hex4(uint32_t& out) {
        // Needs four characters left; pos_ moves past each digit it reads, even when a later one
        // is invalid.
        if (s_.size() - pos_ < 4) return false;
        out = 0;
        for (int k = 0; k < 4; k++) {
            int v = HexValue(s_[pos_++]);
            if (v < 0) return false;
            out = out << 4 | (uint32_t)v;
        }
        return true;
    }
    // Encodes one code point in 1 to 4 bytes; U+00E9 becomes 0xC3 0xA9.
    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | cp >> 6);
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | cp >> 12);
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | cp >> 18);
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }

    // At an opening quote; reads the string to its closing quote.
    bool String(std::string& out) {
        // Skips the opening quote; unescaped characters, including multi-byte UTF-8, are copied as
        // they are.
        pos_++;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!Hex4(cp)) return false;
                    // A surrogate pair stands for one character; a lone
                    // surrogate becomes U+FFFD.
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                        size_t save = pos_;
                        pos_ += 2;
                        uint32_t low;
                        if (Hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // A following escape that is not a low surrogate is left to be read as
                            // a character of its own.
                            pos_ = save;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    AppendUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        // Reaching the end without a closing quote is malformed.
        return false;
    }

    std::string_view s_;
    const Visitor& visit_;
    size_t pos_ = 0;
    bool stopped_ = false;
};

}  // namespace

// Builds a fresh Reader for each call, so parses share no state.
bool Parse(std::string_view text, const Visitor& visit) {
    return Reader(text, visit).Run();
}

}  // namespace json
