// JSON text out: strings of any bytes written as JSON string literals, for the batch mode's result
// lines, the server's voice list and the song's stems manifest. Two styles are in use; each keeps
// the bytes its output has always had. No state.
#pragma once
#include <string>
#include <string_view>

namespace vorex {

enum class JsonStyle {
    // '"' and '\' escaped, '\n' and '\t' as \n and \t, every other byte below 0x20 and DEL as
    // \u00xx, each byte that is not part of well-formed UTF-8 as the escape \ufffd.
    escaped,
    // '"' and '\' escaped, every byte below 0x20 as \u00xx, DEL as it is, each ill-formed UTF-8
    // sequence (its longest ill-formed prefix) as the three bytes of U+FFFD.
    manifest,
};

// Appends the body of the JSON string literal of s (without its quotes) to out.
void json_append(std::string& out, std::string_view s, JsonStyle style);
// The body of the JSON string literal of s, without its quotes.
std::string json_text(std::string_view s, JsonStyle style);
// s as a JSON string literal with its quotes.
std::string json_quote(std::string_view s, JsonStyle style = JsonStyle::escaped);

}  // namespace vorex
