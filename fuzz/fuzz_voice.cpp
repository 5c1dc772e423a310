// Fuzz target for the voice-file reader: the input is written to a file of a private scratch
// directory and read as a voice file; the values are loaded, the template is printed to /dev/null,
// and a short phrase is planned and rendered with them, as the speech path does. The sample rate
// comes from the environment (SRATE, which beats the voice file) and a render longer than kMaxSamples
// is skipped, so that one input's cost stays bounded. Each input gets a fresh engine.
#include <cmath>
#include <cstdlib>

#include "common.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "prosody/planner.hpp"
#include "synth/renderer.hpp"
#include "text/front.hpp"

namespace {
constexpr std::size_t kMaxInput = 16384;  // bytes
constexpr double kMaxSamples = 400000;    // samples of the test phrase
std::FILE* devnull = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SRATE", "8000", 1);
    devnull = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    engine::Engine e;
    const std::string path = fuzz::put_file("voz.vrx", fuzz::as_view(data, size));
    if (!config::read_voice_file(e.voice, path, e.msgs)) return 0;
    config::load_env(e.voice.settings.env, fuzz::env_lookup);
    config::resolve(e.voice);
    config::print_template(e.voice, devnull);
    config::Tuning tu = e.voice.tuning;
    tu.SR = tu.SRATE;
    const double speed = tu.G_SPEED, f0 = tu.G_F0;
    if (!(speed > 0) || !std::isfinite(speed) || !std::isfinite(f0)) return 0;
    text::parse("Hola, \xc2\xbfqu\xc3\xa9 tal? Son las 3.", engine::pauses(tu), e.front, e.segs, e.msgs);
    if (!prosody::plan(e.planner, e.segs, prosody::PlanInput{e.voice.PH, tu, speed, {}})) return 0;
    const auto& keys = e.planner.kl.keys;
    if (keys.empty() || !(keys.back().t * tu.SR <= kMaxSamples)) return 0;
    synth::RenderCall call;
    call.f0 = f0;
    synth::render_keys(e.planner.kl, tu, call, e.noise);
    return 0;
}
