// Fuzz target for the batch list's line reader: arbitrary bytes through read_batch_line (the strict
// flat JSON reader and the field rules) and check_file_name. Checks that a line not starting with
// '{' is its own text, that any bytes quoted by json_quote read back as a JSON string (valid
// UTF-8 unchanged), and that the bytes as an HTTP request's JSON body give a job or a refusal with
// its message. Run-long state: none (the voice list is the built-in voice, made per input).
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "cli/batch.hpp"
#include "cli/json.hpp"
#include "cli/tts_body.hpp"
#include "common.hpp"

namespace {

constexpr std::size_t kMaxInput = 8192;  // bytes

// Strict UTF-8: shortest forms, no UTF-16 surrogates, nothing beyond U+10FFFF.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned char c = b(0);
        const std::size_t n = c < 0x80                 ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : (c & 0xF0) == 0xE0     ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b(k) & 0xC0) != 0x80) return false;
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0) || (c == 0xF0 && b(1) < 0x90) ||
            (c == 0xF4 && b(1) >= 0x90))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const std::string_view in = vorex::fuzz::as_view(data, size);
    vorex::cli::BatchLine line;
    const std::string err = vorex::cli::read_batch_line(in, line);
    if (!in.starts_with('{') && (!err.empty() || line.text != in)) std::abort();
    if (!err.empty() && err.find('\n') != std::string::npos) std::abort();
    if (line.file) (void)vorex::cli::check_file_name(*line.file);
    (void)vorex::cli::check_file_name(in);

    std::vector<vorex::cli::JsonField> fields;
    if (!vorex::cli::read_object("{\"k\": " + vorex::json_quote(in) + "}", fields).empty()) std::abort();
    if (fields.size() != 1 || fields[0].kind != vorex::cli::JsonKind::string) std::abort();
    if (valid_utf8(in) && fields[0].text != in) std::abort();

    // The same bytes as the JSON body of an HTTP request: a job, or a refusal (400, or 404 for a
    // voice it does not have) with its message.
    vorex::cli::VoiceList vl;
    const auto no_env = [](const char*) -> const char* { return nullptr; };
    if (!vorex::cli::load_voices("", no_env, vorex::Messages{}, vl)) std::abort();
    const auto r = vorex::cli::tts_body_request(vl, {}, "application/json", in);
    if (const auto* a = std::get_if<vorex::cli::Answer>(&r)) {
        if ((a->status != 400 && a->status != 404) || !a->body.ends_with('\n')) std::abort();
    }
    return 0;
}
