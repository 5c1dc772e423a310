// sd_vorex, vorex's speech-dispatcher output module: the settings of SET turned into vorex's speed,
// pitch, melody and volume, the module's configuration file, and the module run itself (commands on
// standard input, replies, events and audio on standard output, its log on standard error).
#pragma once
#include <string>
#include <string_view>

#include "base/messages.hpp"
#include "cli/sd_protocol.hpp"
#include "cli/service.hpp"
#include "config/tuning.hpp"
#include "text/front.hpp"
#include "text/lexicon.hpp"

namespace vorex::cli {

// The speaking speed for rate r (-100..100) of a voice whose own speed is speed: times 4^(r/100)
// above 0 (four times as fast at +100, which leaves with its pauses a text at least three times
// shorter), times 2^(r/100) below it (half as fast at -100).
double sd_speed(double speed, int rate);
// The base pitch for pitch p of a voice whose own is f0, Hz: times 2^(p/200), half an octave up
// at +100 and down at -100.
double sd_f0(double f0, int pitch);
// The voice's melody and level for the settings: every pitch movement (accent rise ACCF, unstressed
// fall UNSF, question rise QRISE, final fall FALL, declination F0DECL) times 1 + pitch_range/100
// (a monotone at -100, twice the movement at +100), and VOL times (volume + 100)/200 (vorex's own
// level at 100, half at 0, silence at -100).
void sd_tune(config::Tuning& tu, const SdSettings& s);

// What the module's configuration file sets ("Name value" lines, the value may be quoted; '#'
// begins a comment).
struct SdConfig {
    std::string voices;   // VorexVoices DIR: the voices directory ("": VOREX_VOICES, else the installed one)
    std::string lexicon;  // VorexLexicon FILE: the user's words ("": none)
    text::Dialect dialect = text::Dialect::es419;  // VorexDialect es-ES|es-419
};
// Reads the file at path into cfg; a file that does not exist sets nothing. Bad lines are warned
// about as "path:line: ..." and skipped.
void read_sd_config(const std::string& path, SdConfig& cfg, const Messages& msgs);
// The same for the file's text, read already (path names it in the warnings).
void read_sd_config_text(std::string_view text, const std::string& path, SdConfig& cfg, const Messages& msgs);

// What a module run speaks with, loaded before the server's first command.
struct SdSetup {
    VoiceList voices;  // LIST VOICES in this order; at least the default voice
    text::Lexicon lexicon;
    text::Dialect dialect = text::Dialect::es419;
    Messages log;  // the module's log (standard error, which the server keeps)
};
// Serves the server's commands from standard input until QUIT or its end, answering on standard
// output. The exit status.
int sd_serve(SdSetup setup);

// The program sd_vorex (cli/sd_main.cpp): argv[1] is the configuration file's path (optional);
// voices_rel: the installed voices directory relative to the program's directory. The exit status.
int sd_module_main(int argc, char** argv, const char* voices_rel);

}  // namespace vorex::cli
