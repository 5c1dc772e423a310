// The HTTP service without the HTTP: the arguments of --serve, the voice list (built-in voice plus
// the .vrx files of a directory), the checks of every request (text, voice, speed, pitch, song) and
// the rendering of a checked request with an engine lent by the render pool. Answers are plain
// records (status, content type, body) that src/cli/serve.cpp sends. Touches no process-wide state.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/messages.hpp"
#include "config/voice.hpp"
#include "config/voice_dir.hpp"
#include "engine/engine.hpp"

namespace vorex::cli {

inline constexpr int kDefaultPort = 59125;                 // the port MaryTTS clients expect
inline constexpr double kDefaultMaxSongSeconds = 600;      // --max-song-seconds
inline constexpr int kQueuePerJob = 4;                     // requests waiting per render slot
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;  // largest request body
inline constexpr double kFemaleF0 = 165;                   // Hz: a voice at or above it is "female"

inline constexpr const char* kTextPlain = "text/plain; charset=utf-8";
inline constexpr const char* kAudioWav = "audio/wav";

// Messages of the service (each answer body ends with '\n').
inline constexpr const char* kMsgNoText = "falta el texto\n";
inline constexpr const char* kMsgTextTooLong = "el texto pasa de 99999 bytes\n";
inline constexpr const char* kMsgBodyTooLong = "la petición pasa de 1 MiB\n";
inline constexpr const char* kMsgBadSpeed = "velocidad inválida: debe ser un número mayor que 0\n";
inline constexpr const char* kMsgBadPitch = "tono inválido: debe ser un número mayor que 0\n";
inline constexpr const char* kMsgNoVoice = "voz desconocida: %s\n";
inline constexpr const char* kMsgBadReading = "lectura desconocida: %s (se admite %s)\n";
inline constexpr const char* kMsgNoPath = "ruta desconocida: %s\n";
inline constexpr const char* kMsgBadMethod = "método no permitido en %s\n";
inline constexpr const char* kMsgBusy = "servidor ocupado; vuelve a intentarlo en unos segundos\n";
inline constexpr const char* kMsgBadRequest = "petición mal formada\n";
inline constexpr const char* kMsgLineTooLong =
    "la línea de la petición pasa de 8192 bytes\n";  // the HTTP library's limit
inline constexpr const char* kMsgBadMary = "%s no admitido: %s (se admite %s)\n";
inline constexpr const char* kMsgNoSong = "falta la cancion\n";
inline constexpr const char* kMsgSongTooLong = "la cancion dura %.0f s; el maximo es %g s\n";
inline constexpr const char* kMsgRenderFailed = "no se pudo generar el audio:\n";
// The name of a song sent to the server in its messages ("cancion:3: ...").
inline constexpr const char* kSongName = "cancion";

// Messages of --serve on standard error.
inline constexpr const char* kMsgServeUsage =
    "uso: vorex --serve [DIRECCION:]PUERTO [--voices DIR] [-j N] [--max-song-seconds S] [--lexicon ARCHIVO]\n"
    "       [--dialect es-ES|es-419]\n";
inline constexpr const char* kMsgBadServeArg = "--serve: valor inválido para %s: %s\n";
inline constexpr const char* kMsgNoVoicesDir = "--voices: %s: %s\n";
inline constexpr const char* kMsgSkipDefault = "aviso: %s: 'default' es la voz de serie; se ignora el archivo\n";
inline constexpr const char* kMsgSkipName =
    "aviso: %s: el nombre de una voz solo lleva a-z, 0-9, '_' y '-' (hasta 64); se ignora el archivo\n";
inline constexpr const char* kMsgSkipUnreadable = "aviso: %s: %s; se ignora el archivo\n";

struct ServeOptions {
    std::string addr = "127.0.0.1";                    // address to listen on
    int port = kDefaultPort;                           // 0: any free port (the start line names it)
    std::optional<std::string> voices;                 // --voices DIR; unset: VOREX_VOICES, else the installed voices
    int jobs = 1;                                      // -j: renders at once, 1..kMaxJobs (cli/jobs.hpp)
    double max_song_seconds = kDefaultMaxSongSeconds;  // longer songs get 413
    std::optional<std::string> lexicon;                // --lexicon FILE: the words every speech request reads so
    text::Dialect dialect = text::Dialect::es419;      // --dialect: the dialect of every speech request
};

// Reads the arguments that follow "--serve"; jobs defaults to cores. False with a message in err.
bool parse_serve(std::span<const std::string> args, int cores, ServeOptions& opt, std::string& err);

using config::voice_id_ok;  // a voice id: 1 to 64 bytes of a-z, 0-9, '_' and '-'

struct VoiceEntry {
    std::string id;       // "default" or the file name without ".vrx"
    std::string label;    // shown to people: "predeterminada", else the file's first comment up to ':', else id
    std::string gender;   // "female" when the voice's F0 is at least kFemaleF0 Hz, else "male"
    config::Voice voice;  // resolved: voice file over defaults, environment over both
};
using VoiceList = std::vector<VoiceEntry>;  // "default" first, then the files by id

using EnvLookup = const char* (*)(const char* name);
// "default" plus every dir/ID.vrx whose ID passes voice_id_ok (dir empty: only "default"). The
// environment is applied to each voice as the command line applies it. Warnings of the voice files
// go to msgs. False when dir cannot be listed (errno set).
bool load_voices(const std::string& dir, EnvLookup env, const Messages& msgs, VoiceList& out);
// The voice of that id ("vorex:ID" too, as OpenTTS clients send it), or nullptr.
const VoiceEntry* find_voice(const VoiceList& vl, std::string_view id);
// SSML's voice element over a server's voices: a copy of the voice find_voice gives, or nullopt. vl
// must outlive the finder.
engine::VoiceFinder list_finder(const VoiceList& vl);
// GET /api/voices: {"ID": {"id", "name", "language", "gender", "tts_name", "speed", "pitch", "label"}, ...}
std::string voices_json(const VoiceList& vl);
// GET /voices (MaryTTS): "ID es GENDER" lines.
std::string voices_lines(const VoiceList& vl);

// One answer: status, content type and body.
struct Answer {
    int status = 200;
    std::string type = kTextPlain;
    std::string body;
    bool busy = false;     // 503: the answer carries Retry-After
    std::string warnings;  // a song's warning lines, sent percent-encoded in kWarningsHeader
};
inline constexpr const char* kWarningsHeader = "X-Vorex-Avisos";
Answer text_answer(int status, std::string body);

// Request parameters (query and form fields), as the HTTP library collects them.
using Params = std::multimap<std::string, std::string>;

struct SpeechJob {
    const VoiceEntry* voice = nullptr;
    std::string text;                   // at most 99999 bytes, cut at its first NUL
    double speed = 0;                   // > 0
    double f0 = 0;                      // > 0, finite
    bool extended = false;              // lectura=extendida (si, 1)
    bool sentences = false;             // sentences=1: sentence mode
    bool ssml = false;                  // ssml=true (MaryTTS: INPUT_TYPE=SSML): text is an SSML document
    const VoiceList* voices = nullptr;  // the server's voices, which an SSML voice element may name
};
struct SongJob {
    const VoiceEntry* voice = nullptr;
    std::string song;         // the .tonsel text
    bool voice_only = false;  // voice_only=1
};

// /api/tts: text from the "text" parameter, else body (nullopt or empty: no text). Speed and pitch
// default to the voice's; lectura (config::kReadingWords) turns the extended reading on or off,
// sentences=1 sentence mode.
std::variant<SpeechJob, Answer> tts_request(const VoiceList& vl, const Params& p, std::optional<std::string_view> body);
// /process (MaryTTS): INPUT_TEXT, VOICE; INPUT_TYPE, OUTPUT_TYPE, AUDIO and LOCALE are checked
// when present.
std::variant<SpeechJob, Answer> mary_request(const VoiceList& vl, const Params& p);
// /api/song: the body is the song; voice and voice_only=1 from the parameters.
std::variant<SongJob, Answer> song_request(const VoiceList& vl, const Params& p, std::string_view body);

// Renders a checked request with engine e: 200 audio/wav with the bytes the command line writes,
// or an error answer holding the engine's messages.
Answer render_speech(engine::Engine& e, const SpeechJob& job);
// The same for a song; songs longer than max_seconds (as written: the longest channel's notes and
// rests) get 413 before any rendering. The song is rendered in memory, without files.
Answer render_song(engine::Engine& e, const SongJob& job, double max_seconds);

// The engines of the server, one per render slot, and the queue in front of them: at most
// slots renders at once and at most waiting requests waiting for an engine.
class RenderPool {
public:
    // Each engine starts with a copy of lexicon (the server's --lexicon) and the dialect, kept for
    // the whole run.
    RenderPool(int slots, int waiting, const text::Lexicon& lexicon = {}, text::Dialect dialect = text::Dialect::es419);
    // An engine for the caller's render, after waiting for one; nullptr at once when the queue is
    // full. Every engine taken is handed back with give_back.
    engine::Engine* take();
    void give_back(engine::Engine* e);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<engine::Engine>> all_;
    std::vector<engine::Engine*> free_;
    int waiting_ = 0;  // callers blocked in take
    int max_waiting_ = 0;
};

// An engine taken from the pool for one scope.
class Lease {
public:
    explicit Lease(RenderPool& p) : pool_(p), e_(p.take()) {}
    ~Lease() {
        if (e_ != nullptr) pool_.give_back(e_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    engine::Engine* get() const { return e_; }

private:
    RenderPool& pool_;
    engine::Engine* e_;
};

}  // namespace vorex::cli
