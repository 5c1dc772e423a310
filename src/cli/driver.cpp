// The command-line driver: --help and --version, else argument walk, voice file, tuning from the
// environment, then one mode: the voice-file template, the song engine, or speech (text ->
// segments -> key frames -> samples -> 16-bit WAV, "-" for standard output). The one engine of the
// run is built here; its messages go to standard error. The only reader of the environment. The
// extended reading (--lectura-extendida or VOREX_LECTURA=extendida, si, 1) rewrites the speech text.
// "--serve" as the first argument hands the run to the HTTP server instead (cli/serve.cpp in the
// server's program, cli/serve_launch.cpp in this one).
// --batch hands the run to the batch mode (cli/batch) with what it needs from the environment.
#include "cli/driver.hpp"

#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "cli/batch.hpp"
#include "cli/import_mode.hpp"
#include "cli/jobs.hpp"
#include "cli/progress.hpp"
#include "cli/serve.hpp"
#include "cli/service.hpp"
#include "cli/ssml_speech.hpp"
#include "cli/stream_out.hpp"
#include "cli/voices.hpp"
#include "cli/wyoming_server.hpp"
#include "config/number.hpp"
#include "config/reading.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "song/reader.hpp"

namespace vorex::cli {
namespace {

// Positional arguments of speech after the text: output path, speed, pitch.
constexpr std::size_t kSpeechPositional = 3;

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
    "  -v NOMBRE           lee la voz NOMBRE.vrx del directorio de voces (VOREX_VOICES o\n"
    "                      las voces instaladas; también con VOREX_VOICE)\n"
    "  --list-voices       lista las voces del directorio de voces\n"
    "  -f archivo.txt|-    lee el texto de un archivo o de la entrada estándar (-)\n"
    "  -s cancion.tonsel   genera una canción (también de un MIDI, .kar o MusicXML; \"-\":\n"
    "                      la entrada estándar)\n"
    "  --import ARCHIVO    convierte un MIDI, .kar o MusicXML en .tonsel [-o SALIDA]\n"
    "                      [--language CÓDIGO] [--track N] [--verse N]\n"
    "  --stems DIR         exporta cada canal de la canción y manifest.json en DIR\n"
    "  --no-int            en una canción, solo los canales de voz\n"
    "  --dump-vrx          imprime un archivo de voz de ejemplo\n"
    "  --batch LISTA DIR   genera un WAV en DIR por cada línea de LISTA (\"-\": entrada\n"
    "                      estándar): un texto o un objeto JSON con \"text\", \"file\",\n"
    "                      \"speed\", \"f0\", \"voice\", \"lectura\"; una línea JSON de\n"
    "                      resultado por línea en la salida estándar\n"
    "  -j N                hilos, para el habla y en --batch (por omisión, uno por\n"
    "                      núcleo; -j 1: un solo hilo)\n"
    "  --shard K/N         en --batch, solo las líneas n con (n - 1) % N == K\n"
    "  --resume            en --batch, salta las líneas cuyo WAV ya existe\n"
    "  --lectura-extendida lee fechas, horas, precios, ordinales, unidades y siglas\n"
    "                      (también con VOREX_LECTURA=extendida, si o 1)\n"
    "  --ssml              el texto es un documento SSML (pausas, prosodia, say-as...)\n"
    "  --sentences         dice cada frase por separado y la escribe en cuanto está\n"
    "                      lista (también con VOREX_SENTENCES=1)\n"
    "  --word-times FILE   escribe en FILE la muestra de inicio y de fin de cada\n"
    "                      palabra, en JSON\n"
    "  --dialect es-ES     z, ce, ci con el sonido de la zeta de España y \"$\" en dólares\n"
    "                      (es-419, por omisión: seseo y pesos)\n"
    "  --lexicon ARCHIVO   líneas \"palabra = cómo se lee\" que se aplican antes de leer\n"
    "                      (también con VOREX_LEXICON=ARCHIVO)\n"
    "  --serve [DIRECCION:]PUERTO [--voices DIR] [-j N] [--max-song-seconds S]\n"
    "                      servidor HTTP de voz y canciones (59125 es el puerto de MaryTTS)\n"
    "  --wyoming tcp://HOST:PUERTO|unix://RUTA|stdio:// [--voices DIR] [-j N]\n"
    "                      servidor Wyoming para asistentes de voz (10200 es el puerto usual)\n"
    "  salida.wav          \"-\" escribe el WAV en la salida estándar\n"
    "  --                  lo que sigue no son opciones (un texto que empieza por --)\n"
    "  -h, --help          muestra esta ayuda\n"
    "  --version           muestra la versión\n";
constexpr const char* kSongUsage = "uso: %s -s cancion.tonsel salida.wav\n";

constexpr const char* kMsgBadDialect = "valor de --dialect inválido: %s (debe ser es-ES o es-419)\n";
constexpr const char* kMsgUnknownOption = "opción desconocida: %s\n";
constexpr const char* kMsgExtraArgument = "argumento de más: %s\n";
constexpr const char* kMsgBadSpeedArg = "velocidad inválida: %s (debe ser un número mayor que 0)\n";
constexpr const char* kMsgBadPitchArg = "tono inválido: %s (debe ser un número mayor que 0)\n";

constexpr const char* kVoiceEnv = "VOREX_VOICE";  // the voice, by name or path, when -c and -v are not given

constexpr const char* kExtendedFlag = "--lectura-extendida";
constexpr const char* kExtendedEnv = "VOREX_LECTURA";  // a word of config::kReadingWords
constexpr const char* kMsgBadExtendedEnv = "aviso: VOREX_LECTURA=%s no se reconoce (se admite %s); lectura normal\n";

constexpr const char* kSentencesFlag = "--sentences";
constexpr const char* kSentencesEnv = "VOREX_SENTENCES";  // sentence mode when its value is 1

struct Args {
    std::optional<std::string> voice;       // -c, or -v (the last of them)
    bool voice_named = false;               // voice came from -v: a name or a path
    std::optional<std::string> text;        // -f ("-" = standard input)
    std::optional<std::string> song;        // -s
    std::optional<std::string> stems;       // --stems
    int noint = 0;                          // --no-int
    int dump = 0;                           // --dump-vrx
    bool extended = false;                  // --lectura-extendida
    bool ssml = false;                      // --ssml
    bool sentences = false;                 // --sentences
    std::optional<std::string> word_times;  // --word-times
    std::optional<std::string> lexicon;     // --lexicon
    std::optional<std::string> dialect;     // --dialect
    bool list_voices = false;               // --list-voices
    std::optional<std::string> jobs;        // -j
    std::vector<std::string> pos;           // positional arguments, in order
    std::optional<std::string> unknown;     // the first argument beginning with "--" that is no option
    std::optional<std::string> import;      // --import
    ImportArgs imp;                         // -o, --language, --track, --verse
};

Args walk(int argc, char** argv) {
    Args a;
    bool options = true;  // false after "--": every later argument is positional
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (!options) a.pos.push_back(arg);
        else if (arg == "--") options = false;
        else if ((arg == "-c" || arg == "-v") && has_next) a.voice = argv[++i], a.voice_named = arg == "-v";
        else if (arg == "--list-voices") a.list_voices = true;
        else if (arg == "-f" && has_next) a.text = argv[++i];
        else if (arg == "-s" && has_next) a.song = argv[++i];
        else if (arg == "--stems" && has_next) a.stems = argv[++i];
        else if (arg == "-j" && has_next) a.jobs = argv[++i];
        else if (arg == "--import" && has_next) a.import = argv[++i];
        else if (arg == "-o" && has_next) a.imp.out = argv[++i];
        else if (arg == "--language" && has_next) a.imp.language = argv[++i];
        else if (arg == "--track" && has_next) a.imp.track = argv[++i];
        else if (arg == "--verse" && has_next) a.imp.verse = argv[++i];
        else if (arg == "--lexicon" && has_next) a.lexicon = argv[++i];
        else if (arg == "--dialect" && has_next) a.dialect = argv[++i];
        else if (arg == "--no-int") a.noint = 1;
        else if (arg == "--dump-vrx") a.dump = 1;
        else if (arg == kExtendedFlag) a.extended = true;
        else if (arg == "--ssml") a.ssml = true;
        else if (arg == kSentencesFlag) a.sentences = true;
        else if (arg == "--word-times" && has_next) a.word_times = argv[++i];
        else if (arg.starts_with("--")) a.unknown = a.unknown.value_or(arg);
        else a.pos.push_back(arg);
    }
    return a;
}

// The threads of -j; without -j, one per core.
std::optional<int> jobs_of(const Args& a) {
    if (!a.jobs) return default_jobs(std::thread::hardware_concurrency());
    return parse_jobs(*a.jobs);
}

void sys_error(const std::string& word, int err) { std::fprintf(stderr, "%s: %s\n", word.c_str(), std::strerror(err)); }

// VOREX_LECTURA: unset or empty is the plain reading, an unknown word too (with a warning).
bool extended_from_env() {
    const char* v = std::getenv(kExtendedEnv);
    if (v == nullptr || *v == '\0') return false;
    const std::optional<bool> on = config::reading_of(v);
    if (!on) std::fprintf(stderr, kMsgBadExtendedEnv, v, config::kReadingWordList);
    return on.value_or(false);
}

bool sentences_from_env() {
    const char* v = std::getenv(kSentencesEnv);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The lexicon of VOREX_LEXICON, then that of --lexicon (whose lines win). False, said, when one
// cannot be read.
bool load_lexicons(engine::Engine& e, const std::optional<std::string>& flag) {
    const char* env = std::getenv("VOREX_LEXICON");
    for (const std::optional<std::string>& path :
         {env && *env ? std::optional<std::string>(env) : std::nullopt, flag}) {
        if (path && !text::read_lexicon(e.lexicon, *path, e.msgs)) {
            sys_error(*path, errno);
            return false;
        }
    }
    return true;
}

// The text of -f: the first kMaxTextBytes bytes of the file or of standard input ("-"), raw.
// False with errno set when it cannot be opened or read; cut is set when bytes were left over.
bool read_text(const std::string& path, std::string& text, bool& cut) {
    const bool is_stdin = path == "-";
    std::FILE* f = open_for_reading(path, "rb", true);
    if (f == nullptr) return false;
    constexpr std::size_t kMax = engine::kMaxTextBytes;
    text.assign(kMax, '\0');
    std::size_t got = 0;
    while (got < kMax) {
        const std::size_t r = std::fread(text.data() + got, 1, kMax - got, f);
        if (r == 0) break;
        got += r;
    }
    text.resize(got);
    cut = got == kMax && std::getc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (!is_stdin) std::fclose(f);
    if (failed) {
        errno = err ? err : EIO;
        return false;
    }
    return true;
}

// A speed or pitch argument: the whole text is one decimal number (',' may stand for the point,
// as in a voice file); nullopt for anything else.
std::optional<double> number_arg(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t used = 0;
    const double v = config::read_number(s, &used);
    if (used == 0 || used != s.size()) return std::nullopt;
    return v;
}

int speech(engine::Engine& e, const Args& a, const char* prog) {
    std::string text;
    std::size_t next = 0;  // index of the output path in the positional list
    bool cut = false;
    if (a.text) {
        if (!read_text(*a.text, text, cut)) {
            sys_error("entrada", errno);
            return 1;
        }
        if (cut && !a.ssml) std::fputs(engine::kMsgTextCut, stderr);
        text.resize(until_nul(text).size());
    } else if (!a.pos.empty()) {
        text = a.pos[0];
        next = 1;
        if (text.size() > engine::kMaxTextBytes) {  // the same limit as -f's
            text.resize(engine::kMaxTextBytes);
            std::fputs(engine::kMsgTextCut, stderr);
        }
    }
    if (a.pos.size() <= next) {  // no text or no output path
        std::fprintf(stderr, kUsage, prog, prog, prog, prog);
        return 1;
    }
    if (a.pos.size() > next + kSpeechPositional) {
        std::fprintf(stderr, kMsgExtraArgument, a.pos[next + kSpeechPositional].c_str());
        return 1;
    }
    const std::string& out_path = a.pos[next];
    const config::Tuning& tu = e.voice.tuning;
    const std::optional<double> speed = a.pos.size() > next + 1 ? number_arg(a.pos[next + 1]) : tu.G_SPEED;
    const std::optional<double> f0 = a.pos.size() > next + 2 ? number_arg(a.pos[next + 2]) : tu.G_F0;
    if (!speed || !f0) {
        std::fprintf(stderr, speed ? kMsgBadPitchArg : kMsgBadSpeedArg, a.pos[next + (speed ? 2 : 1)].c_str());
        return 1;
    }
    if (a.ssml) return ssml_speech(e, text, cut, *speed, *f0, out_path, a.word_times);
    const bool progress = progress_wanted(::isatty(STDERR_FILENO) != 0, e.msgs.show, e.msgs.debug);
    if (e.sentences) return speak_streamed(e, text, StreamRun{*speed, *f0, out_path, a.word_times, progress});
    engine::Speech sp;
    sp.want_words = a.word_times.has_value();
    ProgressLine line{progress};
    if (progress)
        sp.progress = [&line](double done, double total) {
            if (total > kProgressAfter) line.update(done / total);
        };
    const bool spoken = engine::speak_to_file(e, text, *speed, *f0, out_path, sp);
    line.clear();
    if (!spoken) return 1;
    if (a.word_times && !write_word_times(*a.word_times, sp.words, sp.rate)) {
        sys_error(*a.word_times, errno);
        return 1;
    }
    std::fprintf(stderr, "%.2f s\n", sp.seconds);
    return 0;
}

// Standard output after a mode that printed there: a lost write ends the run with status 1.
int stdout_status() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    sys_error("salida", errno != 0 ? errno : EIO);
    return 1;
}

// --help or -h (else --version) anywhere before "--": nothing else is done. nullopt for every
// other command line.
std::optional<int> info(int argc, char** argv, const char* prog) {
    if (argc < 2) return std::nullopt;
    const auto end = std::find(argv + 1, argv + argc, std::string_view("--"));
    const auto given = [&](std::string_view a, std::string_view b) {
        return std::any_of(argv + 1, end, [&](std::string_view s) { return s == a || s == b; });
    };
    if (given("--help", "-h")) {
        std::printf(kUsage, prog, prog, prog, prog);
        std::fputs(kHelpOptions, stdout);
    } else if (given("--version", "--version")) {
        std::printf("vorex %s\n", VOREX_VERSION);
    } else {
        return std::nullopt;
    }
    return stdout_status();
}

int song_mode(engine::Engine& e, const Args& a, const char* prog) {
    if (a.pos.empty()) {
        std::fprintf(stderr, kSongUsage, prog);
        return 1;
    }
    song::SongOptions opt{a.stems, a.noint != 0, {}, {}};
    ProgressLine line{progress_wanted(::isatty(STDERR_FILENO) != 0, e.msgs.show, e.msgs.debug)};
    if (line.on) opt.progress = [&line](double share) { line.update(share); };
    const int status = song_any(e, *a.song, a.pos[0], opt, a.imp);
    line.clear();
    return status;
}

// The voice file of the run: -c's path, -v's name or path, else VOREX_VOICE's; "" for the built-in
// voice. nullopt after a message.
std::optional<std::string> voice_of(const Args& a, const std::string& voices) {
    const char* env = std::getenv(kVoiceEnv);
    if (!a.voice && (env == nullptr || *env == '\0')) return "";
    if (a.voice && !a.voice_named) return *a.voice;
    std::string err;
    std::string path = voice_file(a.voice ? *a.voice : std::string(env), voices, err);
    if (path.empty()) {
        std::fputs(err.c_str(), stderr);
        return std::nullopt;
    }
    return path;
}

// The batch mode with what it needs from the environment.
int batch_mode(int argc, char** argv, const std::string& voices) {
    BatchEnv env;
    env.voices_dir = voices;
    if (const char* v = std::getenv(kVoiceEnv); v != nullptr && *v != '\0') env.voice = v;
    config::load_env(env.env, env_lookup);
    env.show = std::getenv("VOREX_SHOW") != nullptr;
    env.debug = std::getenv("VOREX_DEBUG") != nullptr;
    env.extended = extended_from_env();
    env.sentences = sentences_from_env();
    if (const char* lex = std::getenv("VOREX_LEXICON"); lex != nullptr && *lex != '\0') env.lexicon = lex;
    return run_batch(std::vector<std::string>(argv + 1, argv + argc), env);
}


}  // namespace

void to_stderr(void*, MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

const char* env_lookup(const char* name) { return std::getenv(name); }

std::string program_dir() {
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return "";
    exe.resize(static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

int run(int argc, char** argv, const char* voices_rel) {
    const char* prog = argc > 0 && argv[0] != nullptr ? argv[0] : "vorex";
    if (const std::optional<int> st = info(argc, argv, prog)) return *st;
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) return serve_mode(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--wyoming") == 0) return wyoming_mode(argc, argv, voices_rel);
    const std::string voices = voices_dir(env_lookup, installed_dir(program_dir(), voices_rel));
    if (argc > 1 && std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--batch") == 0; }))
        return batch_mode(argc, argv, voices);
    auto engine = std::make_unique<engine::Engine>();
    engine::Engine& e = *engine;
    e.msgs = Messages{to_stderr, nullptr, std::getenv("VOREX_SHOW") != nullptr, std::getenv("VOREX_DEBUG") != nullptr};
    const Args a = walk(argc, argv);
    if (a.unknown) {
        std::fprintf(stderr, kMsgUnknownOption, a.unknown->c_str());
        return 1;
    }
    e.extended = a.extended || extended_from_env();
    e.sentences = a.sentences || sentences_from_env();
    const std::optional<int> jobs = jobs_of(a);
    if (!jobs) {
        std::fprintf(stderr, kMsgBadJobs, a.jobs->c_str(), kMaxJobs);
        return 1;
    }
    e.threads = *jobs;
    if (a.list_voices) return list_voices(voices, env_lookup, e.msgs);
    const std::optional<std::string> voice = voice_of(a, voices);
    if (!voice) return 1;
    config::EnvValues env{};
    config::load_env(env, env_lookup);
    const std::optional<std::string> path = voice->empty() ? std::nullopt : std::optional<std::string>(*voice);
    if (!config::load_voice(e.voice, path, env, e.msgs)) {
        sys_error(*voice, errno);
        return 1;
    }
    e.find_voice = voice_finder(voices, env);  // <voice name> of --ssml, as -v finds names
    if (!load_lexicons(e, a.lexicon)) return 1;
    if (a.dialect) {
        const std::optional<text::Dialect> d = text::dialect_named(*a.dialect);
        if (!d) {
            std::fprintf(stderr, kMsgBadDialect, a.dialect->c_str());
            return 1;
        }
        e.dialect = *d;
    }
    if (a.noint) config::voice_only(e.voice);
    if (a.dump) {
        config::print_template(e.voice, stdout);
        return stdout_status();
    }
    if (a.import) return import_mode(*a.import, a.imp);
    if (a.song) return song_mode(e, a, prog);
    return speech(e, a, prog);
}

}  // namespace vorex::cli
