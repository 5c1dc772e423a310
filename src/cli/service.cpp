// The HTTP service without the HTTP: --serve arguments, the voice list, request checks and the
// rendering of checked requests (see service.hpp). Engines come from the render pool; each request
// collects its engine's messages into its own answer.
#include "cli/service.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "audio/wav.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "cli/jobs.hpp"
#include "cli/server_start.hpp"
#include "cli/voices.hpp"
#include "config/number.hpp"
#include "config/reading.hpp"
#include "engine/speech.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"
#include "song/reader.hpp"

namespace vorex::cli {
namespace {

// Turns raw arguments and request parameters into checked jobs, and jobs into answers. The request
// functions return either a job or a finished error answer, so a renderer receives only input that
// has passed the checks. Jobs hold pointers into the voice list, which must therefore stay alive
// and unchanged while they are in use. Engines are reused from one request to the next: each
// render first overwrites the settings it depends on, and the pool's mutex guards only the
// lending, not the rendering.
constexpr const char* kDefaultLabel = "predeterminada";  // the built-in voice, as the page names it
constexpr std::string_view kVrx = ".vrx";
constexpr std::string_view kOpenTtsPrefix = "vorex:";  // OpenTTS clients name voices "tts:id"

using vorex::format;

// The whole of s as a decimal number (leading and trailing blanks allowed), else nullopt.
std::optional<double> whole_number(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    std::size_t used = 0;
    const double v = config::read_number(s, &used);
    // Comparing the count of characters read with the full length rejects trailing text: "1.5x"
    // stops after 3 of 4 characters and yields nullopt, as does an empty string.
    if (used == 0 || used != s.size()) return std::nullopt;
    return v;
}

// "[ADDR:]PORT" ("[v6addr]:PORT" too) into opt.
bool parse_listen(const std::string& s, ServeOptions& opt) {
    std::string port = s;
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080", and the
    // brackets are then dropped. Without a colon the whole string is the port and opt.addr keeps
    // its default. ":8080" and "[]:8080" fail because the address is empty.
    const std::size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
        std::string addr = s.substr(0, colon);
        if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
        if (addr.empty()) return false;
        opt.addr = addr;
        port = s.substr(colon + 1);
    }
    const std::optional<double> v = whole_number(port);
    // The digits test is stricter than whole_number: it turns away forms such as "8e1", "80.0" or
    // " 80" that are numbers but not plain ports. 0 passes and means any free port.
    if (!v || *v < 0 || *v > 65535 || *v != std::floor(*v) || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    opt.port = static_cast<int>(*v);
    return true;
}

// The shortest decimal text that reads back as v (1.12, not 1.1200000000000001).
std::string shortest(double v) {
    // The shortest form of a double needs at most 24 characters, so 32 always suffice and the
    // conversion's error code need not be checked.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Null means the parameter is absent, which callers treat differently from present but empty. The
// pointer refers into p and is valid only as long as p is.
const std::string* param(const Params& p, const char* name) {
    const auto it = p.find(name);
    return it == p.end() ? nullptr : &it->second;
}

// The voice id of a request (absent: "default"), or the 404 answer.
std::variant<const VoiceEntry*, Answer> pick_voice(const VoiceList& vl, const std::string* id) {
    // An empty id counts as absent. front() needs a non-empty list, which load_voices ensures by
    // putting "default" first.
    if (id == nullptr || id->empty()) return &vl.front();
    if (const VoiceEntry* v = find_voice(vl, *id)) return v;
    return text_answer(404, format(kMsgNoVoice, id->c_str()));
}

// Text, voice, speed and pitch checked into a job, or the first error answer. No text at all is an
// error; an empty one is spoken as the command line speaks it (a short silence).
std::variant<SpeechJob, Answer> speech_job(const VoiceList& vl, std::optional<std::string_view> given,
                                           const std::string* voice, const std::string* speed,
                                           const std::string* pitch) {
    if (!given) return text_answer(400, kMsgNoText);
    // The length limit applies to what is left after the cut at the first NUL, so a longer input
    // with an early NUL can still pass.
    const std::string_view text = until_nul(*given);
    if (text.size() > engine::kMaxTextBytes) return text_answer(413, kMsgTextTooLong);
    const auto v = pick_voice(vl, voice);
    if (const Answer* a = std::get_if<Answer>(&v)) return *a;
    SpeechJob job;
    job.voice = std::get<const VoiceEntry*>(v);
    job.voices = &vl;
    job.text = std::string(text);
    // The chosen voice's own speed and pitch are the starting values, so the voice has to be
    // settled before the two optional parameters replace them.
    const config::Tuning& tu = job.voice->voice.tuning;
    job.speed = tu.G_SPEED;
    job.f0 = tu.G_F0;
    if (speed != nullptr) {
        const std::optional<double> s = whole_number(*speed);
        // Written as !(x > 0) so that NaN, for which every comparison is false, is refused
        // together with zero and negatives; isfinite then refuses infinity.
        if (!s || !(*s > 0) || !std::isfinite(*s)) return text_answer(400, kMsgBadSpeed);
        job.speed = *s;
    }
    if (pitch != nullptr) {
        const std::optional<double> f = whole_number(*pitch);
        if (!f || !(*f > 0) || !std::isfinite(*f)) return text_answer(400, kMsgBadPitch);
        job.f0 = *f;
    }
    return job;
}

// Collects an engine's message lines into a string.
void collect(void* ctx, MsgKind, std::string_view line) { static_cast<std::string*>(ctx)->append(line); }

// A song's messages: all of them for an error answer, the warnings apart for a good one.
struct SongLog {
    std::string all, warnings;
};
// Warnings go into both strings: an error answer shows the whole log in order, while a good answer
// carries the warnings alone.
void collect_song(void* ctx, MsgKind kind, std::string_view line) {
    auto* log = static_cast<SongLog*>(ctx);
    log->all.append(line);
    if (kind == MsgKind::warning) log->warnings.append(line);
}

}  // namespace

bool parse_serve(std::span<const std::string> args, int cores, ServeOptions& opt, std::string& err) {
    // Set before the options are read, so that a -j among them replaces it.
    opt.jobs = default_jobs(cores);
    if (args.empty() || !parse_listen(args[0], opt)) {
        err = args.empty() ? kMsgServeUsage : format(kMsgBadServeArg, "[DIRECCION:]PUERTO", args[0].c_str());
        return false;
    }
    // Options come in name and value pairs after the address: in {"8080", "-j", "2"} the loop
    // starts at i = 1 with name "-j" and value "2". A name without a value ends in the usage
    // message. A repeated option keeps its last value, and on failure opt may already hold the
    // earlier ones.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            err = kMsgServeUsage;
            return false;
        }
        const std::string& value = args[i + 1];
        // The options shared with other servers are tried first; only a name they don't know can
        // be --max-song-seconds, and one still unknown after that gives the usage message.
        ServerOption got = read_server_option(name, value, opt);
        if (got == ServerOption::other && name == "--max-song-seconds") {
            const std::optional<double> s = whole_number(value);
            got = s && *s > 0 && std::isfinite(*s) ? ServerOption::taken : ServerOption::bad_value;
            if (got == ServerOption::taken) opt.max_song_seconds = *s;
        }
        if (got == ServerOption::other) {
            err = kMsgServeUsage;
            return false;
        }
        if (got == ServerOption::bad_value) {
            err = format(kMsgBadServeArg, name.c_str(), value.c_str());
            return false;
        }
    }
    return true;
}

bool load_voices(const std::string& dir, EnvLookup env, const Messages& msgs, VoiceList& out) {
    std::vector<std::string> ids;
    if (!dir.empty()) {
        // This is the only failure, and it comes before out is touched, so the caller's list is
        // unchanged and errno is still that of opendir.
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return false;
        while (const dirent* ent = ::readdir(d)) {
            const std::string_view name = ent->d_name;
            // The <= also skips a file called just ".vrx", whose id would be empty.
            if (name.size() <= kVrx.size() || name.substr(name.size() - kVrx.size()) != kVrx) continue;
            const std::string_view id = name.substr(0, name.size() - kVrx.size());
            if (voice_id_ok(id)) ids.emplace_back(id);
            else say(msgs, MsgKind::warning, kMsgSkipName, (dir + "/").append(name).c_str());
        }
        ::closedir(d);
        // readdir promises no order; sorting makes the list the same at every start.
        std::sort(ids.begin(), ids.end());
    }
    // The environment is read once and the same values are applied to every voice, the built-in
    // one included.
    config::EnvValues values{};
    config::load_env(values, env);
    out.clear();
    out.push_back(VoiceEntry{"default", kDefaultLabel, "", {}});
    config::load_voice(out.back().voice, std::nullopt, values, msgs);
    for (const std::string& id : ids) {
        const std::string path = config::voice_in_dir(dir, id);
        if (path.empty()) continue;
        if (id == "default") {
            say(msgs, MsgKind::warning, kMsgSkipDefault, path.c_str());
            continue;
        }
        const std::string about = voice_description(path);
        // A first comment "Ana: voz clara" gives the label "Ana". With no colon, or with one at
        // the very start, the id serves as label.
        const std::size_t colon = about.find(':');
        VoiceEntry v{id, colon != std::string::npos && colon > 0 ? about.substr(0, colon) : id, "", {}};
        // An unreadable file costs only its own voice: it is reported and skipped, and the server
        // still starts with the rest.
        if (!config::load_voice(v.voice, path, values, msgs)) {
            say(msgs, MsgKind::warning, kMsgSkipUnreadable, path.c_str(), std::strerror(errno));
            continue;
        }
        out.push_back(std::move(v));
    }
    // Done last because it needs the resolved F0, after file and environment have been applied. A
    // voice at exactly kFemaleF0 is "female".
    for (VoiceEntry& v : out) v.gender = v.voice.tuning.G_F0 >= kFemaleF0 ? "female" : "male";
    return true;
}

const VoiceEntry* find_voice(const VoiceList& vl, std::string_view id) {
    // Only one prefix is removed, so "vorex:vorex:ana" still contains a colon and is refused as an
    // id. The result points into vl.
    if (id.substr(0, kOpenTtsPrefix.size()) == kOpenTtsPrefix) id.remove_prefix(kOpenTtsPrefix.size());
    if (!voice_id_ok(id)) return nullptr;
    const auto it = std::find_if(vl.begin(), vl.end(), [&](const VoiceEntry& v) { return v.id == id; });
    return it == vl.end() ? nullptr : &*it;
}

engine::VoiceFinder list_finder(const VoiceList& vl) {
    return [&vl](std::string_view name, const Messages&) -> std::optional<config::Voice> {
        const VoiceEntry* found = find_voice(vl, name);
        return found != nullptr ? std::optional<config::Voice>(found->voice) : std::nullopt;
    };
}

std::string voices_json(const VoiceList& vl) {
    std::string out = "{";
    for (const VoiceEntry& v : vl) {
        // out starts as "{", so a size above 1 means an entry is already there and a comma is due.
        if (out.size() > 1) out += ", ";
        const std::string id = json_quote(v.id);
        out += id + ": {\"id\": " + id + ", \"name\": " + id +
               ", \"language\": \"es\", \"gender\": " + json_quote(v.gender) + ", \"tts_name\": \"vorex\"" +
               ", \"speed\": " + shortest(v.voice.tuning.G_SPEED) + ", \"pitch\": " + shortest(v.voice.tuning.G_F0) +
               ", \"label\": " + json_quote(v.label) + "}";
    }
    return out + "}\n";
}

std::string voices_lines(const VoiceList& vl) {
    std::string out;
    for (const VoiceEntry& v : vl) out += v.id + " es " + v.gender + "\n";
    return out;
}

Answer text_answer(int status, std::string body) {
    return Answer{status, kTextPlain, std::move(body), status == 503, {}};
}

std::variant<SpeechJob, Answer> tts_request(const VoiceList& vl, const Params& p,
                                            std::optional<std::string_view> body) {
    const std::string* text = param(p, "text");
    std::optional<std::string_view> t;
    // A "text" parameter wins over the body even when it is empty, and is then spoken as a short
    // silence. An empty body, in contrast, counts as no text and leads to 400.
    if (text != nullptr) t = *text;
    else if (body && !body->empty()) t = body;
    auto job = speech_job(vl, t, param(p, "voice"), param(p, "speed"), param(p, "pitch"));
    if (SpeechJob* j = std::get_if<SpeechJob>(&job)) {
        const std::string* lectura = param(p, "lectura");
        // An absent lectura gives false, a value, so the error branch below is reached only with a
        // non-null lectura and may dereference it.
        const std::optional<bool> on = lectura != nullptr ? config::reading_of(*lectura) : false;
        if (!on) return text_answer(400, format(kMsgBadReading, lectura->c_str(), config::kReadingWordList));
        j->extended = *on;
        const std::string* sentences = param(p, "sentences");
        j->sentences = sentences != nullptr && *sentences == "1";
        const std::string* ssml = param(p, "ssml");
        // Other values of ssml, like those of sentences, simply leave the mode off; only lectura
        // answers 400 for an unknown word.
        j->ssml = ssml != nullptr && (*ssml == "true" || *ssml == "1");
    }
    return job;
}

std::variant<SpeechJob, Answer> mary_request(const VoiceList& vl, const Params& p) {
    struct Fixed {
        const char* name;
        const char* allowed[2];  // accepted values (a nullptr ends the list)
    };
    // clang-format off
    constexpr Fixed fixed[] = {
        {"INPUT_TYPE", {"TEXT", "SSML"}},
        {"OUTPUT_TYPE", {"AUDIO", nullptr}},
        {"AUDIO", {"WAVE_FILE", "WAVE"}},
    };
    // clang-format on
    for (const Fixed& f : fixed) {
        const std::string* v = param(p, f.name);
        // An absent parameter passes. The nullptr test must come before the second comparison,
        // since a std::string cannot be compared with a null pointer. AUDIO=WAVE passes as the
        // second choice, while any OUTPUT_TYPE other than AUDIO gets 400 with the first choice as
        // the hint.
        if (v != nullptr && *v != f.allowed[0] && (f.allowed[1] == nullptr || *v != f.allowed[1]))
            return text_answer(400, format(kMsgBadMary, f.name, v->c_str(), f.allowed[0]));
    }
    // "es", "es_ES", "es-MX"...: any Spanish locale.
    const std::string* locale = param(p, "LOCALE");
    // The size test guards the index: "es" is accepted by length alone, "es-MX" by its third
    // character, and "est" is refused.
    if (locale != nullptr &&
        !(locale->substr(0, 2) == "es" && (locale->size() == 2 || (*locale)[2] == '_' || (*locale)[2] == '-')))
        return text_answer(400, format(kMsgBadMary, "LOCALE", locale->c_str(), "es"));
    const std::string* text = param(p, "INPUT_TEXT");
    std::optional<std::string_view> t;
    if (text != nullptr) t = *text;
    // The null speed and pitch leave the voice's own values in place.
    auto job = speech_job(vl, t, param(p, "VOICE"), nullptr, nullptr);
    const std::string* type = param(p, "INPUT_TYPE");
    if (SpeechJob* j = std::get_if<SpeechJob>(&job)) j->ssml = type != nullptr && *type == "SSML";
    return job;
}

std::variant<SongJob, Answer> song_request(const VoiceList& vl, const Params& p, std::string_view body) {
    if (body.empty()) return text_answer(400, kMsgNoSong);
    const auto v = pick_voice(vl, param(p, "voice"));
    if (const Answer* a = std::get_if<Answer>(&v)) return *a;
    const std::string* only = param(p, "voice_only");
    return SongJob{std::get<const VoiceEntry*>(v), std::string(body), only != nullptr && *only == "1"};
}

namespace {

// A speech request in sentence mode or in SSML: the pieces one after the other, as a WAV with its
// sizes.
Answer sentences_answer(engine::Engine& e, const SpeechJob& job, const Messages& msgs, const std::string& log) {
    std::vector<unsigned char> pcm = audio::wav_start();
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> s) {
        audio::append_pcm(pcm, s);
        return true;
    };
    // Starts as failed so that an SSML document read_ssml rejects, which skips speaking
    // altogether, ends in the 400 answer with the log.
    engine::StreamEnd end = engine::StreamEnd::failed;
    if (!job.ssml) {
        end = engine::speak_stream(e, job.text, job.speed, job.f0, {}, sinks, msgs);
    } else if (const auto items = engine::read_ssml(e, job.text, msgs)) {
        end = engine::speak_ssml(e, *items, job.speed, job.f0, sinks, msgs);
    }
    // Cleared before either return because render_song does not set this flag and may get the same
    // engine next.
    e.sentences = false;
    if (end != engine::StreamEnd::done) return text_answer(400, kMsgRenderFailed + log);
    // The rate is set on a copy, so the header gets the sample rate of kSpeechRate while the
    // engine's voice keeps its tuning.
    config::Tuning tu = e.voice.tuning;
    config::set_rate(tu, config::kSpeechRate, Messages{});
    audio::wav_finish(pcm, static_cast<int>(tu.SR));
    return Answer{200, kAudioWav, std::string(pcm.begin(), pcm.end()), false, {}};
}

}  // namespace

// Each request's messages go to a log of its own, given per call: the pooled engine keeps no
// pointer to it once the request is answered.
Answer render_speech(engine::Engine& e, const SpeechJob& job) {
    std::string log;
    const Messages msgs{collect, &log, false, false};
    e.voice = job.voice->voice;
    e.extended = job.extended;
    e.sentences = job.sentences;
    // Cleared first so that a job without a voice list cannot use the finder of an earlier
    // request, which refers to that request's list.
    e.find_voice = nullptr;
    if (job.voices != nullptr) e.find_voice = list_finder(*job.voices);
    if (job.sentences || job.ssml) return sentences_answer(e, job, msgs, log);
    engine::Speech sp;
    // Failing to speak the text is answered with 400, failing to build the WAV from finished
    // speech with 500.
    if (!engine::speak(e, job.text, job.speed, job.f0, sp, msgs)) return text_answer(400, kMsgRenderFailed + log);
    std::vector<unsigned char> wav;
    if (!engine::speech_wav_bytes(sp, msgs, wav)) return text_answer(500, kMsgRenderFailed + log);
    return Answer{200, kAudioWav, std::string(wav.begin(), wav.end()), false, {}};
}

// The song is read from the request's body and mixed into memory; messages name it "cancion". The
// warnings of a good song go back beside it.
Answer render_song(engine::Engine& e, const SongJob& job, double max_seconds) {
    SongLog song_log;
    const std::string& log = song_log.all;
    const Messages msgs{collect_song, &song_log, false, false};
    e.voice = job.voice->voice;
    e.extended = false;
    song::SongOptions opt;
    opt.voice_only = job.voice_only;
    song::LineSource src{nullptr, job.song, 0};
    // The length is measured without msgs. When it can't be determined the check is skipped, and
    // run_song below decides the outcome and writes the messages. A song of exactly max_seconds is
    // accepted.
    const std::optional<double> seconds = song::song_seconds(e, src, kSongName, opt);
    if (seconds && *seconds > max_seconds) return text_answer(413, format(kMsgSongTooLong, *seconds, max_seconds));
    std::vector<unsigned char> wav;
    // A fresh source makes run_song read the song from its beginning after the measuring pass.
    src = song::LineSource{nullptr, job.song, 0};
    if (song::run_song(e, src, kSongName, song::SampleSink{{}, &wav}, opt, msgs) != 0)
        return text_answer(400, kMsgRenderFailed + log);
    return Answer{200, kAudioWav, std::string(wav.begin(), wav.end()), false, song_log.warnings};
}

RenderPool::RenderPool(int slots, int waiting, const text::Lexicon& lexicon, text::Dialect dialect)
    : max_waiting_(waiting) {
    // all_ owns the engines for the pool's lifetime, and free_ lists those not lent out. The raw
    // pointers stay valid while all_ grows because each engine is allocated separately.
    for (int i = 0; i < slots; ++i) {
        all_.push_back(std::make_unique<engine::Engine>());
        all_.back()->lexicon = lexicon;
        all_.back()->dialect = dialect;
        free_.push_back(all_.back().get());
    }
}

engine::Engine* RenderPool::take() {
    std::unique_lock lock(m_);
    if (free_.empty()) {
        // With 2 slots and waiting 8, two callers hold engines, eight more block here, and the
        // eleventh gets nullptr at once. The count is tested and changed under the lock, so the
        // limit holds across threads.
        if (waiting_ >= max_waiting_) return nullptr;
        ++waiting_;
        // The condition is checked again on each wake-up, because wake-ups can be spurious and
        // another caller may have taken the engine first.
        cv_.wait(lock, [&] { return !free_.empty(); });
        --waiting_;
    }
    engine::Engine* e = free_.back();
    free_.pop_back();
    return e;
}

void RenderPool::give_back(engine::Engine* e) {
    {
        // The lock ends with this block, so the thread notified below does not wake only to wait
        // for the mutex. One engine returned can serve one waiter, hence notify_one.
        const std::lock_guard lock(m_);
        free_.push_back(e);
    }
    cv_.notify_one();
}

}  // namespace vorex::cli
