// The body of a /api/tts request read by its content type (see tts_body.hpp): a JSON object through
// the strict flat reader of cli/json, its fields turned into the request's parameters.
#include "cli/tts_body.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "cli/json.hpp"

namespace vorex::cli {
namespace {

using vorex::format;

// The media type alone, lower case: "Application/JSON; charset=utf-8" -> "application/json".
std::string media_type(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    std::string out(type);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A JSON field the request takes, and the kinds of value it may have.
struct FieldRule {
    const char* name;
    bool string, number, boolean;
};
// clang-format off
constexpr FieldRule kFields[] = {
    {"text", true, false, false},     {"voice", true, false, false},   {"speed", true, true, false},
    {"pitch", true, true, false},     {"lectura", true, false, true},  {"sentences", true, true, true},
    {"ssml", true, true, true},
};
// clang-format on
constexpr const char* kKindText[] = {"texto", "texto o número", "texto o true/false", "texto, número o true/false"};

// One JSON field as a request parameter: strings and numbers as written, true as "1", false as
// "0" (what lectura, sentences and ssml take); null as absent. An error answer, or nullopt.
std::optional<Answer> add_field(Params& p, const JsonField& f) {
    const auto rule =
        std::find_if(std::begin(kFields), std::end(kFields), [&](const FieldRule& r) { return f.key == r.name; });
    if (rule == std::end(kFields)) return text_answer(400, format(kMsgJsonField, f.key.c_str(), kJsonFieldList));
    p.erase(f.key);
    if (f.kind == JsonKind::null) return std::nullopt;
    const bool ok = (f.kind == JsonKind::string && rule->string) || (f.kind == JsonKind::number && rule->number) ||
                    (f.kind == JsonKind::boolean && rule->boolean);
    if (!ok)
        return text_answer(
            400, format(kMsgJsonKind, f.key.c_str(), kKindText[(rule->number ? 1 : 0) + (rule->boolean ? 2 : 0)]));
    p.emplace(f.key, f.kind == JsonKind::boolean ? (f.flag ? "1" : "0") : f.text);
    return std::nullopt;
}

}  // namespace

BodyKind body_kind(std::string_view type) {
    const std::string t = media_type(type);
    if (t == "application/json") return BodyKind::json;
    if (t == "application/ssml+xml") return BodyKind::ssml;
    const bool json = t == "text/json" || ends_with(t, "+json");
    const bool xml = t == "application/xml" || t == "text/xml" || ends_with(t, "+xml");
    return json || xml ? BodyKind::refused : BodyKind::text;
}

std::variant<SpeechJob, Answer> tts_body_request(const VoiceList& vl, Params p, std::string_view type,
                                                 std::optional<std::string_view> body) {
    if (!body) return tts_request(vl, p, body);
    switch (body_kind(type)) {
    case BodyKind::text: return tts_request(vl, p, body);
    case BodyKind::refused: return text_answer(415, format(kMsgBadType, std::string(type.substr(0, 200)).c_str()));
    case BodyKind::ssml:
        p.erase("ssml");
        p.emplace("ssml", "true");
        return tts_request(vl, p, body);
    case BodyKind::json: break;
    }
    std::vector<JsonField> fields;
    const std::string err = read_object(*body, fields);
    if (!err.empty()) return text_answer(400, format(kMsgBadJson, err.c_str()));
    p.erase("text");  // the text of a JSON request is its "text" field
    for (const JsonField& f : fields)
        if (std::optional<Answer> a = add_field(p, f)) return *a;
    return tts_request(vl, p, std::nullopt);
}

}  // namespace vorex::cli
