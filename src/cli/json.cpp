// The strict JSON readers: a cursor over the text and one small function per token. Anything
// outside RFC 8259 (comments, single quotes, trailing commas, leading zeros, raw control bytes,
// invalid UTF-8, lone surrogates) is refused with a message; so is any nested array or object in
// the flat reader, and nesting deeper than kMaxJsonDepth in the tree reader.
#include "cli/json.hpp"

#include <algorithm>

#include "base/messages.hpp"
#include "base/utf8.hpp"

namespace vorex::cli {
namespace {

constexpr const char* kMsgJson = "JSON inválido (byte %zu): %s";
constexpr const char* kWantBrace = "se esperaba '{'";
constexpr const char* kWantKey = "se esperaba una clave entre comillas";
constexpr const char* kWantColon = "se esperaba ':'";
constexpr const char* kWantNext = "se esperaba ',' o '}'";
constexpr const char* kNested = "solo se admiten valores de texto, número, true, false o null";
constexpr const char* kBadValue = "valor no reconocido";
constexpr const char* kOpenString = "texto sin cerrar";
constexpr const char* kControl = "carácter de control sin escapar";
constexpr const char* kBadEscape = "escape no válido";
constexpr const char* kBadSurrogate = "\\u de un sustituto UTF-16 sin pareja";
constexpr const char* kBadUtf8 = "UTF-8 no válido";
constexpr const char* kBadNumber = "número no válido";
constexpr const char* kRepeated = "clave repetida";
constexpr const char* kTrailing = "sobra texto tras el objeto";
constexpr const char* kTrailingValue = "sobra texto tras el valor";
constexpr const char* kTooDeep = "demasiados niveles de objetos y listas";
constexpr const char* kWantItem = "se esperaba ',' o ']'";

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    std::string error;  // first error, formatted; "" while all is well

    bool at_end() const { return i >= s.size(); }
    char peek() const { return at_end() ? '\0' : s[i]; }
    bool fail(const char* what) {
        if (error.empty()) error = format(kMsgJson, i + 1, what);
        return false;
    }
};

void skip_ws(Cursor& c) {
    while (!c.at_end() && (c.peek() == ' ' || c.peek() == '\t' || c.peek() == '\n' || c.peek() == '\r')) ++c.i;
}

void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Four hex digits at the cursor (after "\u"); false when they are not there.
bool hex4(Cursor& c, unsigned& v) {
    v = 0;
    for (int k = 0; k < 4; ++k, ++c.i) {
        const char h = c.peek();
        const int d = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// "\uXXXX", or a surrogate pair "\uD83D\uDE00", with the cursor after the 'u'.
bool unicode_escape(Cursor& c, std::string& out) {
    unsigned hi = 0;
    if (!hex4(c, hi)) return c.fail(kBadEscape);
    if (hi >= 0xDC00 && hi <= 0xDFFF) return c.fail(kBadSurrogate);
    if (hi < 0xD800 || hi > 0xDBFF) {
        put_utf8(out, hi);
        return true;
    }
    unsigned lo = 0;
    if (c.s.substr(c.i, 2) != "\\u") return c.fail(kBadSurrogate);
    c.i += 2;
    if (!hex4(c, lo)) return c.fail(kBadEscape);
    if (lo < 0xDC00 || lo > 0xDFFF) return c.fail(kBadSurrogate);
    put_utf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    return true;
}

// One escape, with the cursor after the backslash.
bool escape(Cursor& c, std::string& out) {
    const char e = c.peek();
    ++c.i;
    switch (e) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return unicode_escape(c, out);
    default: --c.i; return c.fail(kBadEscape);
    }
}

// A string literal at the cursor (on its opening quote), decoded into out.
bool read_string(Cursor& c, std::string& out) {
    out.clear();
    ++c.i;
    while (!c.at_end()) {
        const unsigned char ch = static_cast<unsigned char>(c.peek());
        if (ch == '"') {
            ++c.i;
            return true;
        }
        if (ch < 0x20) return c.fail(kControl);
        if (ch == '\\') {
            ++c.i;
            if (!escape(c, out)) return false;
            continue;
        }
        const std::size_t n = utf8_len(c.s, c.i);
        if (n == 0) return c.fail(kBadUtf8);
        out.append(c.s.substr(c.i, n));
        c.i += n;
    }
    return c.fail(kOpenString);
}

std::size_t digits(Cursor& c) {
    const std::size_t from = c.i;
    while (is_digit(c.peek())) ++c.i;
    return c.i - from;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at the cursor; its text goes to out.
bool read_number(Cursor& c, std::string& out) {
    const std::size_t from = c.i;
    if (c.peek() == '-') ++c.i;
    if (c.peek() == '0') {
        ++c.i;
    } else if (digits(c) == 0) {
        return c.fail(kBadNumber);
    }
    if (c.peek() == '.') {
        ++c.i;
        if (digits(c) == 0) return c.fail(kBadNumber);
    }
    if (c.peek() == 'e' || c.peek() == 'E') {
        ++c.i;
        if (c.peek() == '+' || c.peek() == '-') ++c.i;
        if (digits(c) == 0) return c.fail(kBadNumber);
    }
    if (is_digit(c.peek())) return c.fail(kBadNumber);  // "01"
    out = c.s.substr(from, c.i - from);
    return true;
}

bool read_value(Cursor& c, JsonField& f) {
    const char ch = c.peek();
    const std::string_view rest = c.s.substr(c.i);
    const auto word = [&](std::string_view w, JsonKind kind, bool flag) {
        c.i += w.size();
        f.kind = kind;
        f.flag = flag;
        return true;
    };
    if (ch == '"') {
        f.kind = JsonKind::string;
        return read_string(c, f.text);
    }
    if (ch == '-' || is_digit(ch)) {
        f.kind = JsonKind::number;
        return read_number(c, f.text);
    }
    if (rest.starts_with("true")) return word("true", JsonKind::boolean, true);
    if (rest.starts_with("false")) return word("false", JsonKind::boolean, false);
    if (rest.starts_with("null")) return word("null", JsonKind::null, false);
    return c.fail(ch == '{' || ch == '[' ? kNested : kBadValue);
}

// A member's key and its colon, the cursor on the key's quote and left on the value; a key that
// seen(key) says the object has already is refused at the key.
template <class Seen>
bool read_key(Cursor& c, std::string& key, Seen seen) {
    if (c.peek() != '"') return c.fail(kWantKey);
    const std::size_t key_at = c.i;
    if (!read_string(c, key)) return false;
    if (seen(key)) {
        c.i = key_at;
        return c.fail(kRepeated);
    }
    skip_ws(c);
    if (c.peek() != ':') return c.fail(kWantColon);
    ++c.i;
    skip_ws(c);
    return true;
}

// One "key": value pair at the cursor (on the key's quote).
bool read_member(Cursor& c, std::vector<JsonField>& fields) {
    JsonField f;
    const auto seen = [&](const std::string& key) {
        return std::any_of(fields.begin(), fields.end(), [&](const JsonField& g) { return g.key == key; });
    };
    if (!read_key(c, f.key, seen)) return false;
    if (!read_value(c, f)) return false;
    fields.push_back(std::move(f));
    return true;
}

bool read_members(Cursor& c, std::vector<JsonField>& fields) {
    skip_ws(c);
    if (c.peek() != '{') return c.fail(kWantBrace);
    ++c.i;
    skip_ws(c);
    if (c.peek() == '}') {
        ++c.i;
        return true;
    }
    for (;;) {
        skip_ws(c);
        if (!read_member(c, fields)) return false;
        skip_ws(c);
        if (c.peek() == '}') {
            ++c.i;
            return true;
        }
        if (c.peek() != ',') return c.fail(kWantNext);
        ++c.i;
    }
}

bool read_tree_value(Cursor& c, JsonTree& t, int depth);

// Steps over the closing '}' or ']' at the cursor.
bool close(Cursor& c) {
    ++c.i;
    return true;
}

// The members of an object, with the cursor on its '{'.
bool read_tree_object(Cursor& c, JsonTree& t, int depth) {
    t.kind = JsonTree::Kind::object;
    ++c.i;
    skip_ws(c);
    if (c.peek() == '}') return close(c);
    for (;;) {
        skip_ws(c);
        std::string key;
        const auto seen = [&](const std::string& k) {
            return std::find(t.keys.begin(), t.keys.end(), k) != t.keys.end();
        };
        if (!read_key(c, key, seen)) return false;
        t.keys.push_back(std::move(key));
        t.items.emplace_back();
        if (!read_tree_value(c, t.items.back(), depth + 1)) return false;
        skip_ws(c);
        if (c.peek() == '}') return close(c);
        if (c.peek() != ',') return c.fail(kWantNext);
        ++c.i;
    }
}

// The elements of an array, with the cursor on its '['.
bool read_tree_array(Cursor& c, JsonTree& t, int depth) {
    t.kind = JsonTree::Kind::array;
    ++c.i;
    skip_ws(c);
    if (c.peek() == ']') return close(c);
    for (;;) {
        skip_ws(c);
        t.items.emplace_back();
        if (!read_tree_value(c, t.items.back(), depth + 1)) return false;
        skip_ws(c);
        if (c.peek() == ']') return close(c);
        if (c.peek() != ',') return c.fail(kWantItem);
        ++c.i;
    }
}

// One value at the cursor; depth counts the objects and arrays around it.
bool read_tree_value(Cursor& c, JsonTree& t, int depth) {
    const char ch = c.peek();
    if (ch == '{' || ch == '[') {
        if (depth >= kMaxJsonDepth) return c.fail(kTooDeep);
        return ch == '{' ? read_tree_object(c, t, depth) : read_tree_array(c, t, depth);
    }
    JsonField f;
    if (!read_value(c, f)) return false;
    t.kind = f.kind == JsonKind::string    ? JsonTree::Kind::string
             : f.kind == JsonKind::number  ? JsonTree::Kind::number
             : f.kind == JsonKind::boolean ? JsonTree::Kind::boolean
                                           : JsonTree::Kind::null;
    t.text = std::move(f.text);
    t.flag = f.flag;
    return true;
}

}  // namespace

std::string read_tree(std::string_view text, JsonTree& out) {
    out = JsonTree{};
    Cursor c;
    c.s = text;
    skip_ws(c);
    if (read_tree_value(c, out, 0)) {
        skip_ws(c);
        if (!c.at_end()) c.fail(kTrailingValue);
    }
    if (!c.error.empty()) out = JsonTree{};
    return c.error;
}

const JsonTree* json_member(const JsonTree& t, std::string_view key) {
    if (t.kind != JsonTree::Kind::object) return nullptr;
    for (std::size_t k = 0; k < t.keys.size(); ++k)
        if (t.keys[k] == key) return &t.items[k];
    return nullptr;
}

std::string read_object(std::string_view text, std::vector<JsonField>& fields) {
    fields.clear();
    Cursor c;
    c.s = text;
    if (read_members(c, fields)) {
        skip_ws(c);
        if (!c.at_end()) c.fail(kTrailing);
    }
    if (!c.error.empty()) fields.clear();
    return c.error;
}

}  // namespace vorex::cli
