// The command-line driver: --help and --version, else argument walk, voice file, tuning, then one
// mode: the voice-file template, the song engine, or speech (text -> segments -> key frames ->
// samples, rendered block by block into a spill store -> 16-bit WAV at SR Hz, "-" for standard
// output). Run-long state it sets: config::tuning.SR and SININT, song::options; it reads
// text::segments, prosody::planner.segT and prosody::key_list after planning.
#include "cli/driver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "cli/spill.hpp"
#include "config/number.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "prosody/keys.hpp"
#include "prosody/planner.hpp"
#include "song/reader.hpp"
#include "synth/renderer.hpp"
#include "text/front.hpp"
#include "text/segments.hpp"

namespace vorex::cli {
namespace {

constexpr std::size_t kMaxPositional = 8;   // later positional arguments are dropped
constexpr std::size_t kMaxTextBytes = 99999;  // bytes of a -f text that are spoken
constexpr double kSilentPeak = 1e-9;        // below this peak the render counts as silence
constexpr double kFullScale = 32767;        // 16-bit output range is -32767..32767
constexpr std::size_t kBlockSamples = 65536;  // samples rendered and converted per step
constexpr const char* kTempWord = "archivo temporal";  // word of the temporary file's errors

constexpr const char* kUsage =
    "VOREX (Drevan TTS)\n"
    "uso: %s [-c voz.vrx] \"texto\" salida.wav [velocidad] [f0]\n"
    "     %s [-c voz.vrx] -f archivo.txt|- salida.wav [velocidad] [f0]\n"
    "     %s --dump-vrx > voz.vrx     (genera un archivo de voz de ejemplo)\n"
    "     %s [-c voz.vrx] -s cancion.tonsel salida.wav [--stems DIR] [--no-int]    "
    "(motor tonsel; --stems exporta cada canal; --no-int = solo voz)\n";
// Option lines of --help, after the usage text.
constexpr const char* kHelpOptions =
    "opciones:\n"
    "  -c voz.vrx          lee los valores de la voz de un archivo\n"
    "  -f archivo.txt|-    lee el texto de un archivo o de la entrada estandar (-)\n"
    "  -s cancion.tonsel   genera una cancion\n"
    "  --stems DIR         exporta cada canal de la cancion y manifest.json en DIR\n"
    "  --no-int            en una cancion, solo los canales de voz\n"
    "  --dump-vrx          imprime un archivo de voz de ejemplo\n"
    "  salida.wav          \"-\" escribe el WAV en la salida estandar\n"
    "  -h, --help          muestra esta ayuda\n"
    "  --version           muestra la version\n";
constexpr const char* kSongUsage = "uso: %s -s cancion.tonsel salida.wav\n";
constexpr const char* kMsgTextCut =
    "aviso: el texto pasa de 99999 bytes; se lee solo hasta ese punto y el resto se descarta\n";
constexpr const char* kMsgBadSpeed = "velocidad invalida: %g (debe ser un numero mayor que 0)\n";
constexpr const char* kMsgBadPitch = "tono invalido: %g (debe ser un numero finito)\n";
constexpr const char* kMsgTooManyKeys = "el texto es demasiado largo para planificarlo con estos valores\n";
constexpr const char* kMsgTooLong = "no se genera el audio: pasaria de 12 horas (%.0f s)\n";
constexpr const char* kMsgNoRender =
    "no se puede generar el audio: la duracion no cabe en los contadores de muestras o falta memoria\n";

struct Args {
    std::optional<std::string> voice;  // -c
    std::optional<std::string> text;   // -f ("-" = standard input)
    std::optional<std::string> song;   // -s
    std::optional<std::string> stems;  // --stems
    int noint = 0;                     // --no-int
    int dump = 0;                      // --dump-vrx
    std::vector<std::string> pos;      // positional arguments, at most kMaxPositional
};

Args walk(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (arg == "-c" && has_next) a.voice = argv[++i];
        else if (arg == "-f" && has_next) a.text = argv[++i];
        else if (arg == "-s" && has_next) a.song = argv[++i];
        else if (arg == "--stems" && has_next) a.stems = argv[++i];
        else if (arg == "--no-int") a.noint = 1;
        else if (arg == "--dump-vrx") a.dump = 1;
        else if (a.pos.size() < kMaxPositional) a.pos.push_back(arg);
    }
    return a;
}

void sys_error(const std::string& word, int err) {
    std::fprintf(stderr, "%s: %s\n", word.c_str(), std::strerror(err));
}

// SR from SRATE; false (after a message) when it cannot be written as the WAV rate.
bool set_rate(double fallback) {
    const config::SampleRate rate = config::sample_rate(config::tuning.SRATE, fallback);
    config::tuning.SR = rate.hz;
    if (rate.ok) return true;
    std::fprintf(stderr, config::kMsgBadRate, rate.hz);
    return false;
}

// The text of -f: the first kMaxTextBytes bytes of the file or of standard input ("-"), raw.
// False with errno set when it cannot be opened or read; cut is set when bytes were left over.
bool read_text(const std::string& path, std::string& text, bool& cut) {
    const bool is_stdin = path == "-";
    std::FILE* f = is_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!is_stdin) std::fclose(f);
        errno = EISDIR;
        return false;
    }
    text.assign(kMaxTextBytes, '\0');
    std::size_t got = 0;
    while (got < kMaxTextBytes) {
        const std::size_t r = std::fread(text.data() + got, 1, kMaxTextBytes - got, f);
        if (r == 0) break;
        got += r;
    }
    text.resize(got);
    cut = got == kMaxTextBytes && std::getc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (!is_stdin) std::fclose(f);
    if (failed) {
        errno = err ? err : EIO;
        return false;
    }
    return true;
}

// One output sample: x / peak * VOL * 32767, truncated toward zero; saturates instead of wrapping,
// NaN gives 0.
std::int16_t to_sample(double x, double peak, double vol) {
    double v = x / peak * vol * kFullScale;
    if (std::isnan(v)) v = 0;
    if (v > kFullScale) v = kFullScale;
    if (v < -kFullScale) v = -kFullScale;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

// Renders the whole key list into the spill store, keeping its peak. Prints the message and
// returns false on failure.
bool render_all(synth::Renderer& r, Spill& spill) {
    spill.mem.reserve(std::min(static_cast<std::size_t>(r.N), spill.limit));
    std::vector<double> block(kBlockSamples);
    for (;;) {
        const int got = synth::render_block(r, block.data(), static_cast<int>(block.size()));
        if (got <= 0) return true;
        if (!spill_put(spill, std::span<const double>(block.data(), static_cast<std::size_t>(got)))) {
            sys_error(kTempWord, errno);
            return false;
        }
    }
}

// Streams the stored samples, converted to 16 bits, into the WAV at path ("-": standard output).
// A failure is reported as the system error for "wav" (or for the temporary file when reading it
// back failed); a partly written file is removed.
bool write_output(const std::string& path, Spill& spill, double vol, int rate) {
    if (!spill_rewind(spill)) {
        sys_error(kTempWord, errno);
        return false;
    }
    const double peak = spill.peak < kSilentPeak ? 1.0 : spill.peak;
    audio::Output out;
    if (!out.open(path, "wb")) {
        sys_error("wav", errno);
        return false;
    }
    bool ok = out.check(audio::write_wav_header(out.file(), static_cast<std::uint32_t>(spill.count), rate));
    std::vector<double> block(kBlockSamples);
    std::vector<std::int16_t> pcm(kBlockSamples);
    std::size_t got = 0;
    while (ok) {  // after a failed write the rest is not converted
        if (!spill_get(spill, block, got)) {
            sys_error(kTempWord, errno);
            return false;  // out removes the partial file
        }
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) pcm[i] = to_sample(block[i], peak, vol);
        ok = out.check(audio::write_pcm(out.file(), std::span<const std::int16_t>(pcm.data(), got)));
    }
    if (out.finish()) return true;
    sys_error("wav", errno);
    return false;
}

void debug_segments() {
    const auto& seg = text::segments.seg;
    const auto& segT = prosody::planner.segT;
    for (std::size_t i = 0; i < seg.size() && i < segT.size(); ++i)
        std::fprintf(stderr, "%c %.3f\n", seg[i].sym == ' ' ? '_' : seg[i].sym, segT[i]);
}

int speech(const Args& a, const char* prog) {
    std::string text;
    std::size_t next = 0;  // index of the output path in the positional list
    if (a.text) {
        bool cut = false;
        if (!read_text(*a.text, text, cut)) {
            sys_error("entrada", errno);
            return 1;
        }
        if (cut) std::fputs(kMsgTextCut, stderr);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    } else if (!a.pos.empty()) {
        text = a.pos[0];
        next = 1;
    }
    if (a.pos.size() <= next) {  // no text or no output path
        std::fprintf(stderr, kUsage, prog, prog, prog, prog);
        return 1;
    }
    const std::string& out_path = a.pos[next];
    const double speed = a.pos.size() > next + 1 ? config::read_number(a.pos[next + 1]) : config::tuning.G_SPEED;
    const double f0 = a.pos.size() > next + 2 ? config::read_number(a.pos[next + 2]) : config::tuning.G_F0;
    if (!(speed > 0) || !std::isfinite(speed)) {
        std::fprintf(stderr, kMsgBadSpeed, speed);
        return 1;
    }
    if (!std::isfinite(f0)) {
        std::fprintf(stderr, kMsgBadPitch, f0);
        return 1;
    }
    if (!set_rate(config::kSpeechRate)) return 1;

    text::parse(text);
    if (!prosody::plan(speed)) {
        std::fputs(kMsgTooManyKeys, stderr);
        return 1;
    }
    if (std::getenv("VOREX_DEBUG") != nullptr && !text::segments.seg.empty()) debug_segments();
    std::optional<synth::Renderer> r = synth::render_begin(f0, 0, 0, 0, 0);
    if (!r) {
        std::fputs(kMsgNoRender, stderr);
        return 1;
    }
    if (r->Tlen > config::kMaxSeconds) {
        std::fprintf(stderr, kMsgTooLong, r->Tlen);
        return 1;
    }
    const auto& keys = prosody::key_list.keys;
    const double d = keys.empty() ? 0.0 : keys.back().t;
    Spill spill;
    if (!render_all(*r, spill)) return 1;
    if (!write_output(out_path, spill, config::tuning.VOL, static_cast<int>(config::tuning.SR))) return 1;
    std::fprintf(stderr, "%.2f s\n", d);
    return 0;
}

// Standard output after a mode that printed there: a lost write ends the run with status 1.
int stdout_status() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    sys_error("salida", errno != 0 ? errno : EIO);
    return 1;
}

// --help or --version as the only argument; nullopt for every other command line.
std::optional<int> info(int argc, char** argv, const char* prog) {
    if (argc != 2) return std::nullopt;
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
        std::printf(kUsage, prog, prog, prog, prog);
        std::fputs(kHelpOptions, stdout);
    } else if (arg == "--version") {
        std::printf("vorex %s\n", VOREX_VERSION);
    } else {
        return std::nullopt;
    }
    return stdout_status();
}

int song_mode(const Args& a, const char* prog) {
    if (a.pos.empty()) {
        std::fprintf(stderr, kSongUsage, prog);
        return 1;
    }
    if (!set_rate(config::kSongRate)) return 1;
    song::options.STEMS = a.stems;
    return song::run_song(*a.song, a.pos[0]);
}

}  // namespace

int run(int argc, char** argv) {
    const char* prog = argc > 0 && argv[0] != nullptr ? argv[0] : "vorex";
    if (const std::optional<int> st = info(argc, argv, prog)) return *st;
    config::tuning.SR = config::kSpeechRate;
    const Args a = walk(argc, argv);
    if (a.voice && !config::read_voice_file(*a.voice)) {
        sys_error(*a.voice, errno);
        return 1;
    }
    config::load_tun(a.noint != 0);
    song::options.g_noint = a.noint;
    if (a.dump) {
        config::print_template(stdout);
        return stdout_status();
    }
    if (a.song) return song_mode(a, prog);
    return speech(a, prog);
}

}  // namespace vorex::cli
