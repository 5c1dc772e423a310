// The finder of voices by name (see voice_finder.hpp).
#include "engine/voice_finder.hpp"

#include "config/voice_dir.hpp"

namespace vorex::engine {

VoiceFinder voice_finder(const std::string& dir, const config::EnvValues& env) {
    return [dir, env](std::string_view name, const Messages& msgs) {
        return config::load_named_voice(dir, name, env, msgs);
    };
}

}  // namespace vorex::engine
