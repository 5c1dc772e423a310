// A strict reader for one flat JSON object (string, number, true, false and null values, no nesting),
// used by the batch mode for its list lines, and one for any JSON value nested to a bounded depth,
// used by the Wyoming server for its events (base/json.hpp writes JSON strings).
// Strings come out as UTF-8 (escapes, \uXXXX and surrogate pairs decoded); numbers keep their text.
// No state: pure functions over their arguments.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vorex::cli {

enum class JsonKind { string, number, boolean, null };

struct JsonField {
    std::string key;  // the key, decoded (UTF-8)
    JsonKind kind = JsonKind::null;
    std::string text;   // string: decoded value; number: its literal as written
    bool flag = false;  // boolean: its value
};

// Reads text as exactly one JSON object (whitespace around it allowed) whose values are all
// scalars, keys unique. Returns "" and fills fields in their order, or a Spanish message saying
// what is wrong and at which byte (1-based), without a trailing newline.
std::string read_object(std::string_view text, std::vector<JsonField>& fields);

// Deepest nesting of objects and arrays read_tree accepts: a deeper document is refused, so its
// reading never runs out of stack.
inline constexpr int kMaxJsonDepth = 32;

// Any JSON value. Objects keep their members in order (keys unique); arrays keep keys empty.
struct JsonTree {
    enum class Kind { string, number, boolean, null, object, array };
    Kind kind = Kind::null;
    std::string text;               // string: decoded value (UTF-8); number: its literal as written
    bool flag = false;              // boolean: its value
    std::vector<std::string> keys;  // object: member names, parallel to items
    std::vector<JsonTree> items;    // object: member values; array: elements
};

// Reads text as exactly one JSON value (whitespace around it allowed), by the same rules as
// read_object, nested at most kMaxJsonDepth deep. Returns "" or the message, as read_object does.
std::string read_tree(std::string_view text, JsonTree& out);
// The member key of an object, or nullptr (also when t is no object).
const JsonTree* json_member(const JsonTree& t, std::string_view key);

}  // namespace vorex::cli
