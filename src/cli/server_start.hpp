// What the command line's servers (--serve, --wyoming) share at start: the options they all take
// beside their own, and the voices and lexicon they load before listening.
#pragma once
#include <optional>
#include <string>

#include "cli/jobs.hpp"
#include "cli/service.hpp"
#include "text/front.hpp"
#include "text/lexicon.hpp"

namespace vorex::cli {

// How one option of a server's arguments was read.
enum class ServerOption { taken, bad_value, other };

// Reads name and its value into opt when name is one of --voices, -j, --lexicon and --dialect
// (opt has the fields voices, jobs, lexicon and dialect); other for any other name.
template <class Options>
ServerOption read_server_option(const std::string& name, const std::string& value, Options& opt) {
    if (name == "--voices") {
        opt.voices = value;
    } else if (name == "--lexicon") {
        opt.lexicon = value;
    } else if (name == "--dialect") {
        const std::optional<text::Dialect> d = text::dialect_named(value);
        if (!d) return ServerOption::bad_value;
        opt.dialect = *d;
    } else if (name == "-j") {
        const std::optional<int> n = parse_jobs(value);
        if (!n) return ServerOption::bad_value;
        opt.jobs = *n;
    } else {
        return ServerOption::other;
    }
    return ServerOption::taken;
}

// The voices of voices_flag (unset: VOREX_VOICES, else installed) and the lexicon of lexicon_flag
// (unset: none) into voices and lexicon. False after a message on standard error.
bool load_server_words(const std::optional<std::string>& voices_flag, const std::optional<std::string>& lexicon_flag,
                       const std::string& installed, VoiceList& voices, text::Lexicon& lexicon);

}  // namespace vorex::cli
