// The body of a /api/tts request by its content type: plain text (and forms) as before, a JSON
// object read into the request's fields, an SSML document (application/ssml+xml) read as SSML, and
// any other JSON or XML type refused. No state: pure functions over their arguments.
#pragma once
#include <optional>
#include <string_view>
#include <variant>

#include "cli/service.hpp"

namespace vorex::cli {

inline constexpr const char* kMsgBadJson = "JSON inválido: %s\n";
inline constexpr const char* kMsgJsonField = "campo desconocido en el JSON: %s (se admite %s)\n";
inline constexpr const char* kMsgJsonKind = "el campo %s del JSON debe ser %s\n";
inline constexpr const char* kMsgBadType =
    "tipo de contenido no admitido: %s (se admite texto, application/json o application/ssml+xml)\n";

// The fields a JSON body may hold, by name.
inline constexpr const char* kJsonFieldList = "text, voice, speed, pitch, lectura, sentences, ssml";

// What the body of a request with content type type (as sent, parameters and all) is.
enum class BodyKind {
    text,     // spoken as it is (text/plain, no type, anything that is neither JSON nor XML)
    json,     // application/json: a JSON object of request fields
    ssml,     // application/ssml+xml: an SSML document
    refused,  // another JSON or XML type: 415
};
BodyKind body_kind(std::string_view type);

// /api/tts with its body read by its type: params (query and form fields) and the body (nullopt for
// a form, whose fields are in params). A JSON object's fields replace the parameters of the same
// name and the text comes only from it; bad JSON, an unknown field or a value of the wrong kind is
// 400, a refused type 415; then as tts_request.
std::variant<SpeechJob, Answer> tts_body_request(const VoiceList& vl, Params p, std::string_view type,
                                                 std::optional<std::string_view> body);

}  // namespace vorex::cli
