// The batch mode (vorex --batch LIST DIR): every line of a list becomes one WAV file in DIR, rendered
// by worker threads that each own an engine, with one JSON result line per input line on standard
// output in input order. Warnings go to standard error. The list is read as a stream.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/tuning.hpp"

namespace vorex::cli {

// What the batch takes from the process environment, read by the driver.
struct BatchEnv {
    config::EnvValues env{};             // the tuning values set in the environment
    bool show = false;                   // VOREX_SHOW: trace the normalised text of each line
    bool debug = false;                  // VOREX_DEBUG: trace the segments of each line
    bool extended = false;               // VOREX_LECTURA=extendida (si, 1): the extended reading for every line
    bool sentences = false;              // VOREX_SENTENCES=1: sentence mode for every line
    std::optional<std::string> lexicon;  // VOREX_LEXICON: the lexicon of every line without its own
    std::string voices_dir;              // where a voice given by name is looked for ("" when none)
    std::optional<std::string> voice;    // VOREX_VOICE: the run's voice (name or path) when no -c
};

// One line of the list, read. Unset fields take the run's defaults.
struct BatchLine {
    std::string text;                    // what is spoken (may hold a NUL: the text ends there)
    std::optional<std::string> file;     // output name inside DIR; default: the line number, "000007.wav"
    std::optional<double> speed;         // default: the voice's SPEED
    std::optional<double> f0;            // default: the voice's F0
    std::optional<std::string> voice;    // a voice name or .vrx path for this line instead of the run's
    std::optional<bool> extended;        // "lectura" (config::kReadingWords); default: the run's switch
    std::optional<bool> sentences;       // "sentences": sentence mode; default: the run's switch
    bool word_times = false;             // "word_times": true adds every word's samples to the result
    bool ssml = false;                   // "ssml": true reads text as an SSML document
    std::optional<std::string> lexicon;  // a lexicon file for this line instead of VOREX_LEXICON's
    std::optional<std::string> dialect;  // "es-ES" or "es-419"; default: es-419
};

// Reads one non-empty line: a JSON object when it starts with '{', else the text itself.
// Returns "" or the Spanish message for that line (no trailing newline).
std::string read_batch_line(std::string_view line, BatchLine& out);

// Checks an output name: relative, without "..", ending in ".wav", no NUL byte. "" or the message.
std::string check_file_name(std::string_view name);

// The whole batch run; args are the command-line arguments after the program name (with
// "--batch LIST DIR" among them). Returns the exit status: 0 when every line succeeded, else 1.
int run_batch(const std::vector<std::string>& args, const BatchEnv& env);

}  // namespace vorex::cli
