// Fuzz target for the song-file reader and the note renderer behind it: the input is written as a
// song file to a private scratch directory and run through the whole song engine, which writes its
// WAV (and, for inputs of odd length, its stems) there too. The environment fixes a low sample rate
// and a short unit (SRATE, BASE: the environment beats song directives) and no outside program can
// start (PATH is an empty directory). Inputs with more than kMaxChannels channel openings or longer
// than kMaxInput are refused, so that one input's memory stays bounded.
// Run-long state: every module's, reset before each input.
#include <cstdlib>
#include <filesystem>

#include "common.hpp"
#include "config/tuning.hpp"
#include "song/reader.hpp"

namespace {
constexpr std::size_t kMaxInput = 4096;  // bytes
constexpr int kMaxChannels = 4;          // "def" openings
}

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
    test::reset_all();
    config::load_tun();
    config::tuning.SR = config::tuning.SRATE;
    const std::string path = fuzz::put_file("cancion.tonsel", song_text);
    if (size % 2 == 1) song::options.STEMS = fuzz::scratch() + "/pistas";
    song::run_song(path, fuzz::scratch() + "/salida.wav");
    test::reset_all();
    return 0;
}
