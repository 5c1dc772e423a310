// JSON string literals: one walk over the bytes, whole UTF-8 sequences copied, the rest escaped or
// replaced as the style says.
#include "base/json.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace vorex {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// A byte below 0x20 (or DEL) as written in the style.
void append_control(std::string& out, unsigned char c, JsonStyle style) {
    if (style == JsonStyle::escaped && c == '\n') {
        out += "\\n";
    } else if (style == JsonStyle::escaped && c == '\t') {
        out += "\\t";
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
    }
}

}  // namespace

void json_append(std::string& out, std::string_view s, JsonStyle style) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool control = c < 0x20 || (c == 0x7F && style == JsonStyle::escaped);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (control) {
            append_control(out, c, style);
            ++i;
        } else if (const int n = utf8_seq(s, i); n > 0) {
            out.append(s.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else if (style == JsonStyle::escaped) {
            out += "\\ufffd";  // a byte that is not UTF-8 (a file name, say) stays readable JSON
            ++i;
        } else {
            out += kReplacement;
            i += static_cast<std::size_t>(-n);
        }
    }
}

std::string json_text(std::string_view s, JsonStyle style) {
    std::string out;
    json_append(out, s, style);
    return out;
}

std::string json_quote(std::string_view s, JsonStyle style) {
    std::string out = "\"";
    json_append(out, s, style);
    out += '"';
    return out;
}

}  // namespace vorex
