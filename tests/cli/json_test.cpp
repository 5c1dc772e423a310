// The batch list's line reader: the strict flat JSON object reader (what it accepts, what it refuses
// and where), the result lines' JSON strings read back by it, the batch line fields and the
// output-name checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "cli/batch.hpp"
#include "cli/json.hpp"

using vorex::cli::JsonField;
using vorex::cli::JsonKind;

namespace {

std::string kind_name(JsonKind k) {
    switch (k) {
    case JsonKind::string: return "s";
    case JsonKind::number: return "n";
    case JsonKind::boolean: return "b";
    case JsonKind::null: return "z";
    }
    return "?";
}

// The fields as "key=kind:text" joined by '|', booleans as their value.
std::string describe(const std::vector<JsonField>& fields) {
    std::string out;
    for (const JsonField& f : fields) {
        if (!out.empty()) out += '|';
        out += f.key + "=" + kind_name(f.kind) + ":" +
               (f.kind == JsonKind::boolean ? (f.flag ? "true" : "false") : f.text);
    }
    return out;
}

TEST(JsonObject, ReadsFlatObjects) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"{}", ""},
        {" \t{ }\r\n", ""},
        {R"({"text": "hola", "n": 1})", "text=s:hola|n=n:1"},
        {R"({"a":-0,"b":1.5e-3,"c":10,"d":2E+2})", "a=n:-0|b=n:1.5e-3|c=n:10|d=n:2E+2"},
        {R"({"t":true,"f":false,"z":null})", "t=b:true|f=b:false|z=z:"},
        {R"({"e":"\"\\\/\b\f\n\r\t"})", "e=s:\"\\/\b\f\n\r\t"},
        {R"({"u":"\u00e1\u00F1 \u20ac"})", "u=s:\xc3\xa1\xc3\xb1 \xe2\x82\xac"},
        {R"({"p":"\ud83d\ude00"})", "p=s:\xf0\x9f\x98\x80"},
        {"{\"raw\":\"a\xc3\xb1o \xf0\x9f\x98\x80\"}", "raw=s:a\xc3\xb1o \xf0\x9f\x98\x80"},
        {R"({"\u0074ext":"x"})", "text=s:x"},
    };
    for (const Case& c : cases) {
        std::vector<JsonField> fields;
        EXPECT_EQ(vorex::cli::read_object(c.in, fields), "") << c.in;
        EXPECT_EQ(describe(fields), c.want) << c.in;
    }
    std::vector<JsonField> fields;
    ASSERT_EQ(vorex::cli::read_object(R"({"z":"\u0000"})", fields), "");
    EXPECT_EQ(fields[0].text, std::string(1, '\0'));
}

TEST(JsonObject, RefusesWhatIsNotStrictFlatJson) {
    struct Case {
        std::string in, want;
    };  // want: the whole message, or "" for any message
    const Case cases[] = {
        {"", "JSON inválido (byte 1): se esperaba '{'"},
        {"[]", "JSON inválido (byte 1): se esperaba '{'"},
        {"{", "JSON inválido (byte 2): se esperaba una clave entre comillas"},
        {R"({"a":1,})", "JSON inválido (byte 8): se esperaba una clave entre comillas"},
        {"{'a':1}", ""},
        {R"({"a" 1})", "JSON inválido (byte 6): se esperaba ':'"},
        {R"({"a":1 "b":2})", "JSON inválido (byte 8): se esperaba ',' o '}'"},
        {R"({"a":01})", "JSON inválido (byte 7): número no válido"},
        {R"({"a":1.})", ""},
        {R"({"a":.5})", ""},
        {R"({"a":+1})", ""},
        {R"({"a":1e})", ""},
        {R"({"a":-})", ""},
        {R"({"a":[1]})", "JSON inválido (byte 6): solo se admiten valores de texto, número, true, false o null"},
        {R"({"a":{}})", ""},
        {R"({"a":tru})", "JSON inválido (byte 6): valor no reconocido"},
        {R"({"a":NaN})", ""},
        {R"({"a":"\x"})", "JSON inválido (byte 8): escape no válido"},
        {R"({"a":"\u12"})", ""},
        {R"({"a":"\ud800"})", ""},
        {R"({"a":"\udc00\ud800"})", ""},
        {R"({"a":"\ud800\u0041"})", ""},
        {"{\"a\":\"x\x01\"}", "JSON inválido (byte 8): carácter de control sin escapar"},
        {"{\"a\":\"\xff\"}", "JSON inválido (byte 7): UTF-8 no válido"},
        {"{\"a\":\"\xc0\xaf\"}", ""},
        {"{\"a\":\"\xed\xa0\x80\"}", ""},
        {"{\"a\":\"\xc3\"}", ""},
        {R"({"a":"sin cerrar})", "JSON inválido (byte 18): texto sin cerrar"},
        {R"({"a":1,"a":2})", "JSON inválido (byte 8): clave repetida"},
        {R"({"a":1} x)", "JSON inválido (byte 9): sobra texto tras el objeto"},
        {R"({"a":1}{})", ""},
    };
    for (const Case& c : cases) {
        std::vector<JsonField> fields;
        const std::string err = vorex::cli::read_object(c.in, fields);
        EXPECT_NE(err, "") << c.in;
        if (!c.want.empty()) { EXPECT_EQ(err, c.want) << c.in; }
        EXPECT_TRUE(fields.empty()) << c.in;
    }
}

// The tree reader: nesting in both kinds, the flat reader's strictness, and its depth bound (a
// deeper document would otherwise recurse once per bracket).
TEST(JsonTree, ReadsNestedValuesUpToTheDepthBound) {
    using vorex::cli::JsonTree;
    JsonTree t;
    ASSERT_EQ(vorex::cli::read_tree(" {\"a\": [1, {\"b\": null}, \"\\u00e9\"], \"c\": {}, \"d\": true} ", t), "");
    const JsonTree* a = vorex::cli::json_member(t, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[0].text, "1");
    EXPECT_EQ(vorex::cli::json_member(a->items[1], "b")->kind, JsonTree::Kind::null);
    EXPECT_EQ(a->items[2].text, "\xC3\xA9");
    EXPECT_EQ(vorex::cli::json_member(t, "c")->kind, JsonTree::Kind::object);
    EXPECT_TRUE(vorex::cli::json_member(t, "d")->flag);
    EXPECT_EQ(vorex::cli::json_member(t, "e"), nullptr);

    const auto nested = [](int n) {
        return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
    };
    EXPECT_EQ(vorex::cli::read_tree(nested(vorex::cli::kMaxJsonDepth), t), "");
    struct Case {
        std::string text, want;
    };
    const Case bad[] = {
        {nested(vorex::cli::kMaxJsonDepth + 1), "JSON inválido (byte 33): demasiados niveles de objetos y listas"},
        {nested(100000), "JSON inválido (byte 33): demasiados niveles de objetos y listas"},
        {"{\"a\": 1, \"a\": 2}", "JSON inválido (byte 10): clave repetida"},
        {"[1, 2,]", "JSON inválido (byte 7): valor no reconocido"},
        {"[1 2]", "JSON inválido (byte 4): se esperaba ',' o ']'"},
        {"{} {}", "JSON inválido (byte 4): sobra texto tras el valor"},
        {"", "JSON inválido (byte 1): valor no reconocido"},
    };
    for (const Case& c : bad) {
        EXPECT_EQ(vorex::cli::read_tree(c.text, t), c.want) << c.text.substr(0, 40);
        EXPECT_EQ(t.kind, JsonTree::Kind::null);
    }
}

// Every valid UTF-8 text, control bytes included, quoted as the result lines quote it, reads back as
// itself.
TEST(JsonQuote, ReadsBackAsItself) {
    const std::string texts[] = {"", std::string("\0x\r\b\f\n\t\x7f", 8), "velocidad invalida: 0 (\"x\")",
                                 "\xe2\x82\xac\\/", "\xc3\xb1\xf0\x9f\x98\x80"};
    for (const std::string& t : texts) {
        std::vector<JsonField> fields;
        ASSERT_EQ(vorex::cli::read_object("{\"k\":" + vorex::json_quote(t) + "}", fields), "");
        EXPECT_EQ(fields[0].text, t);
    }
}

TEST(BatchLine, ReadsTextsAndFields) {
    vorex::cli::BatchLine l;
    EXPECT_EQ(vorex::cli::read_batch_line(" {\"text\": 1}", l), "");
    EXPECT_EQ(l.text, " {\"text\": 1}");  // does not start with '{': the text itself
    EXPECT_EQ(
        vorex::cli::read_batch_line(
            R"({"text":"hola","file":"a/b.wav","speed":1.25,"f0":-3e1,"voice":"v.vrx","lectura":"extendida"})", l),
        "");
    EXPECT_EQ(l.text, "hola");
    EXPECT_EQ(l.file, "a/b.wav");
    EXPECT_EQ(l.speed, 1.25);
    EXPECT_EQ(l.f0, -30.0);
    EXPECT_EQ(l.voice, "v.vrx");
    EXPECT_EQ(l.extended, true);
    EXPECT_EQ(vorex::cli::read_batch_line(R"({"text":"x","lectura":"normal","speed":null,"file":null})", l), "");
    EXPECT_EQ(l.extended, false);
    EXPECT_FALSE(l.speed.has_value());
    EXPECT_FALSE(l.file.has_value());

    struct Bad {
        std::string in, want;
    };
    const Bad bad[] = {
        {R"({"file":"a.wav"})", "falta \"text\""},
        {R"({"text":null})", "\"text\" debe ser un texto"},
        {R"({"text":"x","speed":"1.2"})", "\"speed\" debe ser un número"},
        {R"({"text":"x","voice":true})", "\"voice\" debe ser un texto"},
        {R"({"text":"x","lectura":"rapida"})", "\"lectura\" debe ser extendida, si, 1, normal, no o 0"},
        {R"({"text":"x","fiel":"a.wav"})",
         "clave desconocida: \"fiel\" (se admiten text, file, speed, f0, voice, lectura, sentences, word_times, ssml, lexicon, dialect)"},
        {R"({"text":"x",})", "JSON inválido (byte 13): se esperaba una clave entre comillas"},
    };
    for (const Bad& b : bad) EXPECT_EQ(vorex::cli::read_batch_line(b.in, l), b.want) << b.in;
}

TEST(BatchLine, ChecksOutputNames) {
    struct Case {
        std::string name, want;
    };
    const Case cases[] = {
        {"a.wav", ""},
        {"sub/dir/a.wav", ""},
        {"/tmp/a.wav", "archivo \"/tmp/a.wav\": debe ser una ruta relativa dentro de DIR"},
        {"../a.wav", "archivo \"../a.wav\": no puede contener \"..\""},
        {"a/../../b.wav", "archivo \"a/../../b.wav\": no puede contener \"..\""},
        {"a.mp3", "archivo \"a.mp3\": debe terminar en \".wav\""},
        {"a.WAV", "archivo \"a.WAV\": debe terminar en \".wav\""},
        {".wav", "archivo \".wav\": debe terminar en \".wav\""},
        {std::string("a\0b.wav", 7), "archivo \"a\\u0000b.wav\": contiene un byte nulo"},
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::cli::check_file_name(c.name), c.want) << c.name;
}

}  // namespace
