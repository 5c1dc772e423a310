// A strict reader for one flat JSON object (string, number, true, false and null values, no nesting).
// Used by the batch mode for its list lines (base/json.hpp writes JSON strings).
// Strings come out as UTF-8 (escapes, \uXXXX and surrogate pairs decoded); numbers keep their text.
// No state: pure functions over their arguments.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vorex::cli {

enum class JsonKind { string, number, boolean, null };

struct JsonField {
    std::string key;             // the key, decoded (UTF-8)
    JsonKind kind = JsonKind::null;
    std::string text;            // string: decoded value; number: its literal as written
    bool flag = false;           // boolean: its value
};

// Reads text as exactly one JSON object (whitespace around it allowed) whose values are all
// scalars, keys unique. Returns "" and fills fields in their order, or a Spanish message saying
// what is wrong and at which byte (1-based), without a trailing newline.
std::string read_object(std::string_view text, std::vector<JsonField>& fields);

}  // namespace vorex::cli
