// The voices and lexicon a server of the command line loads before it listens.
#include "cli/server_start.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/driver.hpp"
#include "cli/voices.hpp"

namespace vorex::cli {

// Gathers what a server needs before it listens, voices first, then the lexicon, and stops at the
// first failure. An explicit directory wins over the one voices_dir picks from the environment or
// the installed path.
bool load_server_words(const std::optional<std::string>& voices_flag, const std::optional<std::string>& lexicon_flag,
                       const std::string& installed, VoiceList& voices, text::Lexicon& lexicon) {
    const std::string dir = voices_flag ? *voices_flag : voices_dir(env_lookup, installed);
    const Messages msgs{to_stderr, nullptr, false, false};
    if (!load_voices(dir, env_lookup, msgs, voices)) {
        std::fprintf(stderr, kMsgNoVoicesDir, dir.c_str(), std::strerror(errno));
        return false;
    }
    // Without the flag, lexicon stays as the caller passed it and the load still succeeds.
    if (lexicon_flag && !text::read_lexicon(lexicon, *lexicon_flag, msgs)) {
        std::fprintf(stderr, "%s: %s\n", lexicon_flag->c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace vorex::cli
