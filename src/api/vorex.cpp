// The C API: struct vorex wraps one engine, turns the library's messages into the caller's sink
// and the last error text, and keeps every C++ exception inside the library.
// In C++ a struct and a namespace cannot share the name vorex, so inside this file the handle is
// struct vorex_handle: the header's declarations are checked against the definitions all the same,
// and C linkage does not see the tag.
#define vorex vorex_handle
#include "vorex.h"
#undef vorex

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"
#include "engine/voice_finder.hpp"
#include "song/reader.hpp"

struct vorex_handle {
    vorex::engine::Engine e;
    std::string error;                                             // message of the last failed call, "" after success
    void (*fn)(void* ctx, const char* line) = nullptr;             // the caller's sink, without kinds
    void (*fn2)(void* ctx, int kind, const char* line) = nullptr;  // or with them (one of the two)
    void* ctx = nullptr;
    std::string line;                                                         // the line being handed to fn
    void (*mark_fn)(void* ctx, const char* name, uint64_t sample) = nullptr;  // vorex_on_mark
    void* mark_ctx = nullptr;
    bool ssml = false;  // "SSML": the texts spoken are SSML documents

    std::string voices;  // vorex_load_voices: the directory of the voices SSML names ("" for none)
};

namespace {

using vorex::MsgKind;

constexpr const char* kMsgBadDialect = "dialecto inválido: %s (debe ser es-ES o es-419)\n";
constexpr const char* kLectura = "LECTURA";      // the extended reading, a setting beside the tuning names
constexpr const char* kSentences = "SENTENCES";  // sentence mode, another such setting
constexpr const char* kSsml = "SSML";            // texts are SSML documents, another such setting
constexpr const char* kMsgNull = "%s: falta un argumento (puntero nulo)\n";
constexpr const char* kMsgUnknown = "parámetro desconocido '%s'\n";
constexpr const char* kMsgNoMemory = "memoria insuficiente\n";
constexpr const char* kMsgNoVoicesDir = "%s: no existe ese directorio de voces\n";
constexpr const char* kMsgNotVoicesDir = "%s: no es un directorio (vorex_load_voices espera el de las voces)\n";
constexpr const char* kThreads = "THREADS";  // threads of one speech rendering, beside the tuning names
constexpr int kMaxThreads = 256;             // as the command line's -j
constexpr const char* kMsgBadThreads = "THREADS debe ser un número entero entre 1 y %d: %g\n";
// The name of a song given as text, in its messages.
constexpr const char* kSongName = "cancion";

// The header's number for each kind the sink receives (traces never reach it).
int kind_code(MsgKind kind) {
    switch (kind) {
    case MsgKind::error: return VOREX_MSG_ERROR;
    case MsgKind::warning: return VOREX_MSG_WARNING;
    default: return VOREX_MSG_REPORT;
    }
}

// Every line of the engine: errors are kept for vorex_error; all but traces go to the caller's sink.
void sink(void* ctx, MsgKind kind, std::string_view text) {
    auto* v = static_cast<vorex_handle*>(ctx);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (kind == MsgKind::error) v->error.assign(text);
    if (kind == MsgKind::trace || (v->fn == nullptr && v->fn2 == nullptr)) return;
    v->line.assign(text);
    if (v->fn2 != nullptr) {
        v->fn2(v->ctx, kind_code(kind), v->line.c_str());
    } else {
        v->fn(v->ctx, v->line.c_str());
    }
}

// Sets the thread count of speech; false after the message when value is not a whole number in
// range.
bool set_threads(vorex::engine::Engine& e, double value) {
    if (!(value >= 1 && value <= kMaxThreads) || value != std::floor(value)) {
        say(e.msgs, MsgKind::error, kMsgBadThreads, kMaxThreads, value);
        return false;
    }
    e.threads = static_cast<int>(value);
    return true;
}

// Copies bytes into memory from the C allocator, which the caller frees with vorex_release.
unsigned char* c_copy(const std::vector<unsigned char>& bytes) {
    auto* out = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (out == nullptr) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

// Runs body as one API call: clears the last error, turns a null engine and exceptions into -1.
template <class Body>
int call(vorex_handle* v, const char* what, Body&& body) {
    if (v == nullptr) return -1;
    v->error.clear();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        say(v->e.msgs, MsgKind::error, "%s", kMsgNoMemory);
    } catch (const std::length_error&) { say(v->e.msgs, MsgKind::error, "%s", kMsgNoMemory); } catch (...) {
        say(v->e.msgs, MsgKind::error, "%s: error interno\n", what);
    }
    return -1;
}

int null_argument(vorex_handle* v, const char* what) {
    say(v->e.msgs, MsgKind::error, kMsgNull, what);
    return -1;
}

// The value the command line would refuse for this tuning name; true after the message.
bool refused(const vorex::engine::Engine& e, const vorex::config::Param& p, double value) {
    const std::string_view name = p.tname;
    if (name == "SPEED" && (!(value > 0) || !std::isfinite(value))) {
        say(e.msgs, MsgKind::error, vorex::engine::kMsgBadSpeed, value);
        return true;
    }
    if (name == "F0" && (!(value > 0) || !std::isfinite(value))) {
        say(e.msgs, MsgKind::error, vorex::engine::kMsgBadPitch, value);
        return true;
    }
    if (name == "SRATE") {
        vorex::config::Tuning tu = e.voice.tuning;
        tu.SRATE = value;
        return !vorex::config::set_rate(tu, vorex::config::kSpeechRate, e.msgs);
    }
    return false;
}

const char* env_lookup(const char* name) { return std::getenv(name); }

// Renders text with the engine's SPEED and F0; false after a message.
bool speak_text(vorex_handle* v, const char* text, std::size_t len, vorex::engine::Speech& sp) {
    vorex::engine::Engine& e = v->e;
    const std::string_view t = vorex::engine::speech_text(std::string_view(text, len), e.msgs);
    return vorex::engine::speak(e, t, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp);
}

// Streams text with the engine's SPEED and F0 (in sentence mode when it is on) into sinks, with the
// caller's mark function.
vorex::engine::StreamEnd stream_text(vorex_handle* v, const char* text, std::size_t len,
                                     vorex::engine::StreamSinks& sinks) {
    vorex::engine::Engine& e = v->e;
    if (v->mark_fn != nullptr)
        sinks.mark = [v](const std::string& name, std::uint64_t at) { v->mark_fn(v->mark_ctx, name.c_str(), at); };
    if (v->ssml) {
        // Named voices take the engine's settings as they are now, as -v NAME takes the environment.
        if (!v->voices.empty()) e.find_voice = vorex::engine::voice_finder(v->voices, e.voice.settings.env);
        std::string_view doc(text, len);
        doc = doc.substr(0, doc.find('\0'));
        const auto items = vorex::engine::read_ssml(e, doc, e.msgs);
        if (!items) return vorex::engine::StreamEnd::failed;
        return vorex::engine::speak_ssml(e, *items, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sinks);
    }
    const std::string_view t = vorex::engine::speech_text(std::string_view(text, len), e.msgs);
    return vorex::engine::speak_stream(e, t, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, {}, sinks);
}

// The WAV bytes of text in sentence mode or of an SSML document, into a buffer from the C allocator; false after a
// message.
bool sentences_wav(vorex_handle* v, const char* text, std::size_t len, unsigned char** wav, std::size_t* size) {
    std::vector<unsigned char> bytes = vorex::audio::wav_start();
    vorex::engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> s) {
        vorex::audio::append_pcm(bytes, s);
        return true;
    };
    if (stream_text(v, text, len, sinks) != vorex::engine::StreamEnd::done) return false;
    vorex::audio::wav_finish(bytes, vorex_sample_rate(v));
    auto* out = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (out == nullptr) throw std::bad_alloc();
    std::memcpy(out, bytes.data(), bytes.size());
    *wav = out;
    *size = bytes.size();
    return true;
}

}  // namespace

extern "C" {

vorex_handle* vorex_new(void) {
    try {
        auto* v = new vorex_handle;
        v->e.msgs.fn = sink;
        v->e.msgs.ctx = v;
        return v;
    } catch (...) { return nullptr; }
}

void vorex_free(vorex_handle* v) { delete v; }

int vorex_set(vorex_handle* v, const char* name, double value) {
    return call(v, "vorex_set", [&] {
        if (name == nullptr) return null_argument(v, "vorex_set");
        vorex::engine::Engine& e = v->e;
        if (std::strcmp(name, kLectura) == 0) {
            e.extended = value != 0;
            return 0;
        }
        if (std::strcmp(name, kThreads) == 0) return set_threads(e, value) ? 0 : -1;
        if (std::strcmp(name, kSentences) == 0) {
            e.sentences = value != 0;
            return 0;
        }
        if (std::strcmp(name, kSsml) == 0) {
            v->ssml = value != 0;
            return 0;
        }
        const vorex::config::Param* p = vorex::config::find_tname(name);
        if (p == nullptr) {
            say(e.msgs, MsgKind::error, kMsgUnknown, name);
            return -1;
        }
        if (refused(e, *p, value)) return -1;
        e.voice.settings.env[vorex::config::param_index(*p)] = value;
        vorex::config::resolve(e.voice);
        return 0;
    });
}

int vorex_get(const vorex_handle* v, const char* name, double* value) {
    auto* w = const_cast<vorex_handle*>(v);  // only the error text changes
    return call(w, "vorex_get", [&] {
        if (name == nullptr || value == nullptr) return null_argument(w, "vorex_get");
        if (std::strcmp(name, kLectura) == 0) {
            *value = w->e.extended ? 1 : 0;
            return 0;
        }
        if (std::strcmp(name, kThreads) == 0) {
            *value = w->e.threads;
            return 0;
        }
        if (std::strcmp(name, kSentences) == 0) {
            *value = w->e.sentences ? 1 : 0;
            return 0;
        }
        if (std::strcmp(name, kSsml) == 0) {
            *value = w->ssml ? 1 : 0;
            return 0;
        }
        const vorex::config::Param* p = vorex::config::find_tname(name);
        if (p == nullptr) {
            say(w->e.msgs, MsgKind::error, kMsgUnknown, name);
            return -1;
        }
        *value = w->e.voice.tuning.*p->var;
        return 0;
    });
}

int vorex_load_voice(vorex_handle* v, const char* path) {
    return call(v, "vorex_load_voice", [&] {
        if (path == nullptr) return null_argument(v, "vorex_load_voice");
        vorex::engine::Engine& e = v->e;
        if (vorex::config::load_voice(e.voice, std::string(path), e.voice.settings.env, e.msgs)) return 0;
        vorex::say_errno(e.msgs, path, errno);
        return -1;
    });
}

int vorex_load_voices(vorex_handle* v, const char* dir) {
    return call(v, "vorex_load_voices", [&] {
        if (dir == nullptr) return null_argument(v, "vorex_load_voices");
        vorex::engine::Engine& e = v->e;
        struct stat st {};
        if (::stat(dir, &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) say(e.msgs, MsgKind::error, kMsgNoVoicesDir, dir);
            else vorex::say_errno(e.msgs, dir, errno);
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            say(e.msgs, MsgKind::error, kMsgNotVoicesDir, dir);
            return -1;
        }
        v->voices = dir;
        return 0;
    });
}

int vorex_load_lexicon(vorex_handle* v, const char* path) {
    return call(v, "vorex_load_lexicon", [&] {
        if (path == nullptr) return null_argument(v, "vorex_load_lexicon");
        vorex::engine::Engine& e = v->e;
        if (vorex::text::read_lexicon(e.lexicon, path, e.msgs)) return 0;
        vorex::say_errno(e.msgs, path, errno);
        return -1;
    });
}

int vorex_set_dialect(vorex_handle* v, const char* dialect) {
    return call(v, "vorex_set_dialect", [&] {
        if (dialect == nullptr) return null_argument(v, "vorex_set_dialect");
        const std::optional<vorex::text::Dialect> d = vorex::text::dialect_named(dialect);
        if (!d) {
            vorex::say(v->e.msgs, vorex::MsgKind::error, kMsgBadDialect, dialect);
            return -1;
        }
        v->e.dialect = *d;
        return 0;
    });
}

int vorex_load_environment(vorex_handle* v) {
    return call(v, "vorex_load_environment", [&] {
        vorex::config::EnvValues env = v->e.voice.settings.env;
        vorex::config::load_env(env, env_lookup);
        vorex::config::load_voice(v->e.voice, std::nullopt, env, v->e.msgs);
        return 0;
    });
}

void vorex_on_message(vorex_handle* v, void (*fn)(void* ctx, const char* line), void* ctx) {
    if (v == nullptr) return;
    v->fn = fn;
    v->fn2 = nullptr;
    v->ctx = ctx;
}

void vorex_on_message2(vorex_handle* v, void (*fn)(void* ctx, int kind, const char* line), void* ctx) {
    if (v == nullptr) return;
    v->fn = nullptr;
    v->fn2 = fn;
    v->ctx = ctx;
}

int vorex_speak(vorex_handle* v, const char* text, size_t len, int (*fn)(void* ctx, const int16_t* samples, size_t n),
                void* ctx) {
    return call(v, "vorex_speak", [&] {
        if (text == nullptr || fn == nullptr) return null_argument(v, "vorex_speak");
        vorex::engine::StreamSinks sinks;
        sinks.pcm = [&](std::span<const std::int16_t> s) { return fn(ctx, s.data(), s.size()) == 0; };
        switch (stream_text(v, text, len, sinks)) {
        case vorex::engine::StreamEnd::done: return 0;
        case vorex::engine::StreamEnd::stopped: return 1;
        case vorex::engine::StreamEnd::failed: break;
        }
        return -1;
    });
}

void vorex_on_mark(vorex_handle* v, void (*fn)(void* ctx, const char* name, uint64_t sample), void* ctx) {
    if (v == nullptr) return;
    v->mark_fn = fn;
    v->mark_ctx = ctx;
}

int vorex_speak_wav(vorex_handle* v, const char* text, size_t len, unsigned char** wav, size_t* size) {
    return call(v, "vorex_speak_wav", [&] {
        if (text == nullptr || wav == nullptr || size == nullptr) return null_argument(v, "vorex_speak_wav");
        *wav = nullptr;
        *size = 0;
        if (v->e.sentences || v->ssml) return sentences_wav(v, text, len, wav, size) ? 0 : -1;
        vorex::engine::Speech sp;
        if (!speak_text(v, text, len, sp)) return -1;
        const std::size_t bytes = vorex::engine::speech_wav_size(sp);
        // The caller frees it with vorex_release, so it comes from the C allocator.
        auto* out = static_cast<unsigned char*>(std::malloc(bytes));
        if (out == nullptr) throw std::bad_alloc();
        if (!vorex::engine::speech_wav_into(sp, v->e.msgs, std::span(out, bytes))) {
            std::free(out);
            return -1;
        }
        *wav = out;
        *size = bytes;
        return 0;
    });
}

int vorex_sample_rate(const vorex_handle* v) {
    if (v == nullptr) return -1;
    vorex::config::Tuning tu = v->e.voice.tuning;
    if (!vorex::config::set_rate(tu, vorex::config::kSpeechRate, vorex::Messages{})) return -1;
    return static_cast<int>(tu.SR);
}

int vorex_song(vorex_handle* v, const char* song_path, const char* wav_path, const char* stems_dir, int voice_only) {
    return call(v, "vorex_song", [&] {
        if (song_path == nullptr || wav_path == nullptr) return null_argument(v, "vorex_song");
        vorex::song::SongOptions opt;
        if (stems_dir != nullptr) opt.STEMS = stems_dir;
        opt.voice_only = voice_only != 0;
        return vorex::song::run_song(v->e, song_path, wav_path, opt) == 0 ? 0 : -1;
    });
}

int vorex_song_wav(vorex_handle* v, const char* text, size_t len, unsigned char** wav, size_t* size) {
    return call(v, "vorex_song_wav", [&] {
        if (text == nullptr || wav == nullptr || size == nullptr) return null_argument(v, "vorex_song_wav");
        *wav = nullptr;
        *size = 0;
        std::vector<unsigned char> bytes;
        vorex::song::LineSource src{nullptr, std::string_view(text, len), 0};
        const vorex::song::SampleSink sink{{}, &bytes};
        if (vorex::song::run_song(v->e, src, kSongName, sink, vorex::song::SongOptions{}, v->e.msgs) != 0) return -1;
        *wav = c_copy(bytes);
        *size = bytes.size();
        return 0;
    });
}

void vorex_release(void* p) { std::free(p); }

const char* vorex_error(const vorex_handle* v) { return v == nullptr ? "" : v->error.c_str(); }

const char* vorex_version(void) { return VOREX_VERSION; }

}  // extern "C"
