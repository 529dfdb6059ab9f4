// A small JSON reader that reports each scalar value with its path, for
// metadata such as comic books' ComicBookInfo. An object member adds "/" and
// its key to the path, an array element "[index]":
// {"a": {"b": [1, "x"]}} gives "/a/b[0]" = 1 and "/a/b[1]" = "x".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace json {

enum class Type { String, Number, True, False, Null };

// Called for every scalar; returns false to stop the walk. Strings come
// unescaped (UTF-8); numbers as written.
using Visitor = std::function<bool(const std::string& path, const std::string& value, Type type)>;

// False when the text is not well-formed JSON (values before the error have
// been reported) or nests deeper than 64 levels.
bool Parse(std::string_view text, const Visitor& visit);

}  // namespace json
