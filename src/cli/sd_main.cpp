// The program sd_vorex: reads the configuration file speech-dispatcher names, loads the voices (the
// configured directory, else VOREX_VOICES, else the installed voices) and the lexicon, then serves
// the server. Its own file, outside the command-line library, because it uses the driver's log sink
// and program directory.
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "cli/driver.hpp"
#include "cli/sd_module.hpp"
#include "cli/service.hpp"
#include "cli/voices.hpp"

namespace vorex::cli {
namespace {
constexpr const char* kMsgNoVoices = "aviso: no se puede leer el directorio de voces %s: %s; solo la voz de serie\n";
constexpr const char* kMsgNoLexicon = "aviso: no se puede leer el léxico %s: %s\n";
}  // namespace

int sd_module_main(int argc, char** argv, const char* voices_rel) {
    SdSetup setup;
    setup.log = Messages{to_stderr, nullptr};
    SdConfig cfg;
    if (argc > 1) read_sd_config(argv[1], cfg, setup.log);
    const std::string dir =
        !cfg.voices.empty() ? cfg.voices : voices_dir(env_lookup, installed_dir(program_dir(), voices_rel));
    if (!load_voices(dir, env_lookup, setup.log, setup.voices)) {
        say(setup.log, MsgKind::warning, kMsgNoVoices, dir.c_str(), std::strerror(errno));
        load_voices("", env_lookup, setup.log, setup.voices);
    }
    setup.dialect = cfg.dialect;
    if (!cfg.lexicon.empty() && !text::read_lexicon(setup.lexicon, cfg.lexicon, setup.log))
        say(setup.log, MsgKind::warning, kMsgNoLexicon, cfg.lexicon.c_str(), std::strerror(errno));
    return sd_serve(std::move(setup));
}

}  // namespace vorex::cli
