// vorex --serve: the HTTP server (cpp-httplib) in front of the service: routes, limits, one log
// line per request on standard error, and a clean stop on SIGTERM or SIGINT. Built only when the
// library is found, as a program of its own (vorex-serve) to which vorex --serve hands over.
#pragma once
#include "cli/service.hpp"

namespace vorex::cli {

// The name of the package that brings the HTTP library, for the message of a build without it.
inline constexpr const char* kMsgNoServer =
    "vorex se compilo sin servidor HTTP: instala el paquete libcpp-httplib-dev y vuelve a compilar\n";

// Serves until SIGTERM or SIGINT, then finishes the requests in flight. The exit status (0, or 1
// when the address cannot be used).
int serve(const ServeOptions& opt, VoiceList voices, const text::Lexicon& lexicon = {});

}  // namespace vorex::cli
