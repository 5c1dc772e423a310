// Fuzz target for the voice-file reader: the input is written to a file of a private scratch
// directory and read as a voice file; the values are loaded, the template is printed to /dev/null,
// and a short phrase is planned and rendered with them, as the speech path does. The sample rate
// comes from the environment (SRATE, which beats the voice file) and a render longer than kMaxSamples
// is skipped, so that one input's cost stays bounded. Run-long state: every module's, reset before
// each input.
#include <cmath>
#include <cstdlib>

#include "common.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "prosody/keys.hpp"
#include "prosody/planner.hpp"
#include "synth/renderer.hpp"
#include "text/front.hpp"

namespace {
constexpr std::size_t kMaxInput = 16384;    // bytes
constexpr double kMaxSamples = 400000;      // samples of the test phrase
std::FILE* devnull = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SRATE", "8000", 1);
    devnull = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    test::reset_all();
    const std::string path = fuzz::put_file("voz.vrx", fuzz::as_view(data, size));
    if (!config::read_voice_file(path)) return 0;
    config::load_tun();
    config::print_template(devnull);
    config::tuning.SR = config::tuning.SRATE;
    const double speed = config::tuning.G_SPEED, f0 = config::tuning.G_F0;
    if (!(speed > 0) || !std::isfinite(speed) || !std::isfinite(f0)) return 0;
    text::parse("Hola, \xc2\xbfqu\xc3\xa9 tal? Son las 3.");
    if (!prosody::plan(speed)) return 0;
    const auto& keys = prosody::key_list.keys;
    if (keys.empty() || !(keys.back().t * config::tuning.SR <= kMaxSamples)) return 0;
    synth::render_keys(f0, 0, 0, 0, 0);
    return 0;
}
