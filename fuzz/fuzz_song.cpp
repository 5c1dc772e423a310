// Fuzz target for the song-file reader and the note renderer behind it: the input is written as a
// song file to a private scratch directory and run through the whole song engine, which writes its
// WAV (and, for inputs of odd length, its stems) there too. The environment fixes a low sample rate
// and a short unit (SRATE, BASE: the environment beats song directives) and no outside program can
// start (PATH is an empty directory). Inputs with more than kMaxChannels channel openings or longer
// than kMaxInput are refused, so that one input's memory stays bounded.
// Each input gets a fresh engine.
#include <cstdlib>
#include <filesystem>

#include "common.hpp"
#include "config/tuning.hpp"
#include "engine/engine.hpp"
#include "song/reader.hpp"

namespace {
constexpr std::size_t kMaxInput = 4096;  // bytes
constexpr int kMaxChannels = 4;          // "def" openings
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PATH", vorex::fuzz::empty_path_dir().c_str(), 1);
    setenv("SRATE", "400", 1);
    setenv("BASE", "0.005", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    const std::string_view song_text = fuzz::as_view(data, size);
    int defs = 0;
    for (std::size_t at = song_text.find("def"); at != std::string_view::npos; at = song_text.find("def", at + 1))
        ++defs;
    if (defs > kMaxChannels) return -1;
    engine::Engine e;
    config::load_env(e.voice.settings.env, fuzz::env_lookup);
    config::resolve(e.voice);
    const std::string path = fuzz::put_file("cancion.tonsel", song_text);
    song::SongOptions opt;
    if (size % 2 == 1) opt.STEMS = fuzz::scratch() + "/pistas";
    song::run_song(e, path, fuzz::scratch() + "/salida.wav", opt);
    return 0;
}
