// JSON string literals in both styles: what each escapes, and how a byte that is not UTF-8 is
// replaced (one escape a byte in the result lines, one U+FFFD a longest ill-formed prefix in the
// manifest).
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"

using vorex::JsonStyle;

TEST(JsonQuote, EscapesAsTheResultLinesWriteThem) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"hola", "\"hola\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"l\nt\t", R"("l\nt\t")"},
        {std::string("\x01\x1f\x7f\0", 4), R"("\u0001\u001f\u007f\u0000")"},
        {"a\xff", R"("a\ufffd")"},
        {"\xE2\x82x", R"("\ufffd\ufffdx")"},  // each byte of an ill-formed prefix
        {"\xc3\xb1\xf0\x9f\x98\x80", "\"\xc3\xb1\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::json_quote(c.in), c.want) << c.in;
}

TEST(JsonText, EscapesAndRepairsUtf8AsTheManifestWritesIt) {
    struct Case {
        std::string in, want;
    };
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a\"b\\c\td", "a\\\"b\\\\c\\u0009d"},
        {std::string("\x01\x1f\n", 3), "\\u0001\\u001f\\u000a"},
        {"\xC3\xB1\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xC3\xB1\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"a\xFF"
         "b",
         "a" + bad + "b"},
        {"\xC3", bad},      // truncated at the end
        {"\xE2\x82", bad},  // one replacement for the whole prefix
        {"\xE2\x82x", bad + "x"},
        {"\xC0\xAF", bad + bad},                      // overlong
        {"\xED\xA0\x80", bad + bad + bad},            // surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // beyond U+10FFFF
        {"\x80\xBF", bad + bad},
        {"\x7F", "\x7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::json_text(c.in, JsonStyle::manifest), c.want) << c.in;
}
