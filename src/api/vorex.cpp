// The C API: struct vorex wraps one engine, turns the library's messages into the caller's sink
// and the last error text, and keeps every C++ exception inside the library.
// In C++ a struct and a namespace cannot share the name vorex, so inside this file the handle is
// struct vorex_handle: the header's declarations are checked against the definitions all the same,
// and C linkage does not see the tag.
#define vorex vorex_handle
#include "vorex.h"
#undef vorex

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "audio/wav.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "song/reader.hpp"

struct vorex_handle {
    vorex::engine::Engine e;
    std::string error;                               // message of the last failed call, "" after success
    void (*fn)(void* ctx, const char* line) = nullptr;  // the caller's sink
    void* ctx = nullptr;
    std::string line;                                // the line being handed to fn
};

namespace {

using vorex::MsgKind;

constexpr const char* kLectura = "LECTURA";  // the extended reading, a setting beside the tuning names
constexpr const char* kMsgNull = "%s: falta un argumento (puntero nulo)\n";
constexpr const char* kMsgUnknown = "parámetro desconocido '%s'\n";
constexpr const char* kMsgNoMemory = "memoria insuficiente\n";

// Every line of the engine: errors are kept for vorex_error; all but traces go to the caller's sink.
void sink(void* ctx, MsgKind kind, std::string_view text) {
    auto* v = static_cast<vorex_handle*>(ctx);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (kind == MsgKind::error) v->error.assign(text);
    if (kind == MsgKind::trace || v->fn == nullptr) return;
    v->line.assign(text);
    v->fn(v->ctx, v->line.c_str());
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
    } catch (const std::length_error&) {
        say(v->e.msgs, MsgKind::error, "%s", kMsgNoMemory);
    } catch (...) {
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
    return vorex::engine::speak(e, t, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp) &&
           vorex::engine::speech_rewind(sp, e.msgs);
}

}  // namespace

extern "C" {

vorex_handle* vorex_new(void) {
    try {
        auto* v = new vorex_handle;
        v->e.msgs.fn = sink;
        v->e.msgs.ctx = v;
        return v;
    } catch (...) {
        return nullptr;
    }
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
        const bool ok = vorex::config::read_voice_file(e.voice, path, e.msgs);
        if (!ok) vorex::say_errno(e.msgs, path, errno);
        vorex::config::resolve(e.voice);
        return ok ? 0 : -1;
    });
}

int vorex_load_environment(vorex_handle* v) {
    return call(v, "vorex_load_environment", [&] {
        vorex::config::load_env(v->e.voice.settings.env, env_lookup);
        vorex::config::resolve(v->e.voice);
        return 0;
    });
}

void vorex_on_message(vorex_handle* v, void (*fn)(void* ctx, const char* line), void* ctx) {
    if (v == nullptr) return;
    v->fn = fn;
    v->ctx = ctx;
}

int vorex_speak(vorex_handle* v, const char* text, size_t len, int (*fn)(void* ctx, const int16_t* samples, size_t n),
                void* ctx) {
    return call(v, "vorex_speak", [&] {
        if (text == nullptr || fn == nullptr) return null_argument(v, "vorex_speak");
        vorex::engine::Speech sp;
        if (!speak_text(v, text, len, sp)) return -1;
        const auto pcm = [&](std::span<const std::int16_t> s) { return fn(ctx, s.data(), s.size()) == 0; };
        switch (vorex::engine::speech_pcm(sp, v->e.msgs, pcm)) {
            case vorex::engine::PcmEnd::done: return 0;
            case vorex::engine::PcmEnd::stopped: return 1;
            case vorex::engine::PcmEnd::failed: break;
        }
        return -1;
    });
}

int vorex_speak_wav(vorex_handle* v, const char* text, size_t len, unsigned char** wav, size_t* size) {
    return call(v, "vorex_speak_wav", [&] {
        if (text == nullptr || wav == nullptr || size == nullptr) return null_argument(v, "vorex_speak_wav");
        *wav = nullptr;
        *size = 0;
        vorex::engine::Speech sp;
        if (!speak_text(v, text, len, sp)) return -1;
        const std::size_t samples = vorex::engine::speech_samples(sp);
        const auto header = vorex::audio::wav_header(static_cast<std::uint32_t>(samples), sp.rate);
        const std::size_t bytes = header.size() + 2 * samples;
        // The caller frees it with vorex_release, so it comes from the C allocator.
        auto* out = static_cast<unsigned char*>(std::malloc(bytes));
        if (out == nullptr) throw std::bad_alloc();
        std::memcpy(out, header.data(), header.size());
        std::size_t at = header.size();
        const auto pcm = [&](std::span<const std::int16_t> s) {
            for (const std::int16_t x : s) {
                const auto u = static_cast<std::uint16_t>(x);
                out[at++] = static_cast<unsigned char>(u & 0xFFu);
                out[at++] = static_cast<unsigned char>(u >> 8);
            }
            return true;
        };
        if (vorex::engine::speech_pcm(sp, v->e.msgs, pcm) != vorex::engine::PcmEnd::done) {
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

void vorex_release(void* p) { std::free(p); }

const char* vorex_error(const vorex_handle* v) { return v == nullptr ? "" : v->error.c_str(); }

const char* vorex_version(void) { return VOREX_VERSION; }

}  // extern "C"
