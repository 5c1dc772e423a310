// sd_vorex: the reading side (this thread) takes the server's commands and answers them at once;
// each message is rendered on a thread of its own in sentence mode with the extended reading, and
// its audio and marks go out as they come. Every block of output is written whole under one lock,
// and only while its message is still open: STOP closes the message from the reading side with
// the STOP event, so nothing of it goes out after that event, whatever a render still produces.
#include "cli/sd_module.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "cli/sd_names.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"
#include "synth/instruments.hpp"
#include "text/front.hpp"
#include "text/lexicon.hpp"

namespace vorex::cli {
namespace {

constexpr const char* kMsgConfigLine = "%s:%zu: aviso: línea no válida; se ignora\n";
constexpr const char* kMsgConfigKey = "%s:%zu: aviso: opción desconocida: %s; se ignora\n";
constexpr const char* kMsgConfigDialect = "%s:%zu: aviso: dialecto desconocido: %s (se admite es-ES o es-419)\n";
constexpr const char* kMsgBadSsml = "aviso: el mensaje no es SSML válido; se lee como texto\n";
constexpr const char* kCapitalWord = "mayúscula ";  // said before a capital letter (cap_let_recogn spell)

// Bytes read from standard input at a time.
constexpr std::size_t kReadBytes = 4096;
// Audio is written only while the pipe to the server holds at most this many bytes (about one
// chunk): the server reads it as it plays, so more would be audio that a STOP cannot take back, and
// a write that waits for the server would hold up the STOP event behind it.
constexpr int kPipeAhead = 4096;
constexpr auto kPipePoll = std::chrono::milliseconds(2);  // how often a full pipe is looked at

}  // namespace

double sd_speed(double speed, int rate) {
    return speed * std::pow(rate >= 0 ? 4.0 : 2.0, static_cast<double>(rate) / 100.0);
}

double sd_f0(double f0, int pitch) { return f0 * std::pow(2.0, static_cast<double>(pitch) / 200.0); }

void sd_tune(config::Tuning& tu, const SdSettings& s) {
    const double k = 1.0 + static_cast<double>(s.pitch_range) / 100.0;
    tu.ACCF = 1.0 + (tu.ACCF - 1.0) * k;
    tu.UNSF = 1.0 - (1.0 - tu.UNSF) * k;
    tu.QRISE *= k;
    tu.FALL *= k;
    tu.F0DECL *= k;
    tu.VOL *= static_cast<double>(s.volume + 100) / 200.0;
}

void read_sd_config_text(std::string_view text, const std::string& path, SdConfig& cfg, const Messages& msgs) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, nl - at);
        at = nl + 1;
        ++n;
        std::string_view l = config::trim(line.substr(0, line.find('#')));
        if (l.empty()) continue;
        const std::size_t sp = l.find_first_of(" \t");
        if (sp == std::string_view::npos) {
            say(msgs, MsgKind::warning, kMsgConfigLine, path.c_str(), n);
            continue;
        }
        const std::string key(l.substr(0, sp));
        std::string_view v = config::trim(l.substr(sp));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (key == "VorexVoices") {
            cfg.voices = v;
        } else if (key == "VorexLexicon") {
            cfg.lexicon = v;
        } else if (key == "VorexDialect") {
            if (const std::optional<text::Dialect> d = text::dialect_named(v)) cfg.dialect = *d;
            else say(msgs, MsgKind::warning, kMsgConfigDialect, path.c_str(), n, std::string(v).c_str());
        } else {
            say(msgs, MsgKind::warning, kMsgConfigKey, path.c_str(), n, key.c_str());
        }
    }
}

void read_sd_config(const std::string& path, SdConfig& cfg, const Messages& msgs) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_sd_config_text(text, path, cfg, msgs);
}

namespace {

// Standard output: every block written whole under the lock, and a message's blocks only while it
// is the open one.
struct Out {
    std::mutex m;
    std::uint64_t open = 0;  // the message whose events may go out (0: none)
    bool failed = false;     // a write failed: the server is gone
};

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void put(Out& o, std::string_view bytes) {
    const std::lock_guard lock(o.m);
    if (!o.failed && !write_all(bytes)) o.failed = true;
}

// A block of message id; false when the message is closed (or output failed).
bool put_event(Out& o, std::uint64_t id, std::string_view bytes) {
    const std::lock_guard lock(o.m);
    if (o.open != id || o.failed) return false;
    if (!write_all(bytes)) o.failed = true;
    return !o.failed;
}

// The end event of message id (with what goes before it), when it is still open; then closed.
bool close_message(Out& o, std::uint64_t id, std::string_view bytes) {
    const std::lock_guard lock(o.m);
    if (o.open != id || id == 0) return false;
    o.open = 0;
    if (!o.failed && !write_all(bytes)) o.failed = true;
    return true;
}

// One message being rendered.
struct Job {
    std::uint64_t id = 0;
    std::atomic<bool> stop{false};   // STOP, a newer message or the end: render no further
    std::atomic<bool> pause{false};  // PAUSE: end at the next mark of the server's own
    std::atomic<bool> done{false};   // the thread has finished
    std::thread thread;
};

// What a message speaks, prepared on the reading side.
struct Utterance {
    SdCmd cmd = SdCmd::speak;
    std::string data;       // SSML, a character, a key name or an icon name
    SdSettings settings;    // as they stood when it arrived
    engine::Engine engine;  // its own, with the chosen voice tuned by the settings
    double speed = 0, f0 = 0;
    int rate = 0;  // output sample rate, Hz
};

struct Module {
    VoiceList voices;
    std::vector<SdVoice> listed;
    std::vector<std::string> names;
    text::Lexicon lexicon;
    text::Dialect dialect = text::Dialect::es419;
    Messages log;
    SdSettings settings;
    SdReader reader;
    Out out;
    std::unique_ptr<Job> current;
    std::vector<std::unique_ptr<Job>> retired;  // stopped jobs whose threads may still run
    std::uint64_t next_id = 1;
};

// A short tone of the icon's own pitch and waveform from the song engine's oscillators.
struct IconRow {
    std::string_view name;
    unsigned wave;   // render_osc waveform code
    double freq;     // Hz
    double seconds;  // length
};
// clang-format off
constexpr IconRow kIcons[] = {
    {"capital", 3, 1320, 0.06},      {"message", 1, 880, 0.12}, {"finish", 3, 523.25, 0.15},
    {"start", 3, 659.25, 0.1},       {"empty-text", 1, 330, 0.1}, {"end-of-line", 3, 440, 0.08},
    {"beginning-of-line", 3, 587.33, 0.08},
};
// clang-format on

// level: the volume setting's factor, (volume + 100)/200.
std::vector<std::int16_t> tone(std::string_view icon, double sr, double level) {
    IconRow row{icon, 1, 0, 0.1};
    for (const IconRow& r : kIcons)
        if (r.name == icon) row = r;
    if (row.freq == 0) {                // another name: a pitch of its own from its bytes, 400..1000 Hz
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (const char c : icon) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        row.freq = 400.0 + static_cast<double>(h % 600);
    }
    constexpr double kGain = 0.4;  // well under the speech's peak
    const std::vector<double> x = synth::render_osc(row.wave, row.freq, row.seconds, kGain * level, sr);
    std::vector<std::int16_t> pcm(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(x[i], -1.0, 1.0) * 32767.0));
    return pcm;
}

// The text a message says character by character (spelling_mode on).
std::string spelled(std::string_view text, SdCaps caps) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = std::max<std::size_t>(1, utf8_len(text, i));
        const std::string_view ch = text.substr(i, n);
        i += n;
        if (ch == " " || ch == "\n" || ch == "\t") continue;
        if (!out.empty()) out += ", ";
        if (caps == SdCaps::spell && sd_is_capital(ch)) out += kCapitalWord;
        out += sd_char_name(ch);
    }
    return out;
}

// Waits until the pipe to the server has room for the next chunk or the job is stopped (standard
// output other than a pipe never waits).
void wait_for_room(const Job& job) {
    int pending = 0;
    while (!job.stop && ::ioctl(STDOUT_FILENO, FIONREAD, &pending) == 0 && pending > kPipeAhead)
        std::this_thread::sleep_for(kPipePoll);
}

void render(Out& out, Job& job, Utterance& u, const Messages& log) {
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> pcm) {
        wait_for_room(job);
        if (job.stop) return false;
        if (!put_event(out, job.id, sd_audio_event(pcm, u.rate))) job.stop = true;
        return !job.stop;
    };
    sinks.mark = [&](const std::string& name, std::uint64_t) {
        if (job.stop) return;
        if (job.pause && name.starts_with("__spd_")) {
            close_message(out, job.id, sd_mark_event(name) + std::string(kSdPause));
            job.stop = true;
            return;
        }
        if (!put_event(out, job.id, sd_mark_event(name))) job.stop = true;
    };
    const auto say_text = [&](const std::string& text) {
        engine::speak_stream(u.engine, text, u.speed, u.f0, {}, sinks, log);
    };
    const bool capital = u.cmd == SdCmd::char_ && sd_is_capital(u.data);
    if (u.cmd == SdCmd::sound_icon || (capital && u.settings.caps == SdCaps::icon)) {
        const double level = static_cast<double>(u.settings.volume + 100) / 200.0;
        const std::vector<std::int16_t> pcm = tone(u.cmd == SdCmd::sound_icon ? u.data : "capital", u.rate, level);
        sinks.pcm(pcm);
    }
    if (u.cmd == SdCmd::char_) {
        say_text((capital && u.settings.caps == SdCaps::spell ? kCapitalWord : "") + sd_char_name(u.data));
    } else if (u.cmd == SdCmd::key) {
        say_text(sd_key_name(u.data));
    } else if (u.cmd == SdCmd::speak && u.settings.spelling) {
        say_text(spelled(sd_plain_text(u.data), u.settings.caps));
    } else if (u.cmd == SdCmd::speak) {
        const auto items = engine::read_ssml(u.engine, u.data, Messages{});
        if (items) {
            engine::speak_ssml(u.engine, *items, u.speed, u.f0, sinks, log);
        } else {
            say(log, MsgKind::warning, "%s", kMsgBadSsml);
            say_text(sd_plain_text(u.data));
        }
    }
    close_message(out, job.id, kSdEnd);
}

// Stops the message being spoken: its STOP event at once, its thread told to end.
void stop_current(Module& m) {
    if (!m.current) return;
    close_message(m.out, m.current->id, kSdStop);
    m.current->stop = true;
    m.retired.push_back(std::move(m.current));
}

// Joins the finished threads of stopped messages (all of them when wait).
void reap(Module& m, bool wait) {
    std::erase_if(m.retired, [wait](std::unique_ptr<Job>& j) {
        if (!wait && !j->done) return false;
        if (j->thread.joinable()) j->thread.join();
        return true;
    });
}

void start_message(Module& m, const SdInput& in, const std::string& reply) {
    stop_current(m);
    reap(m, false);
    auto u = std::make_unique<Utterance>();
    u->cmd = in.cmd;
    u->data = in.data;
    u->settings = m.settings;
    const VoiceEntry& v = m.voices[sd_pick_voice(m.settings, m.listed)];
    u->engine.voice = v.voice;
    sd_tune(u->engine.voice.tuning, m.settings);
    u->engine.sentences = true;
    u->engine.extended = true;
    u->engine.dialect = m.dialect;
    u->engine.lexicon = m.lexicon;
    u->engine.find_voice = list_finder(m.voices);  // SSML's <voice name> among the listed voices
    u->engine.msgs = m.log;
    u->speed = sd_speed(v.voice.tuning.G_SPEED, m.settings.rate);
    u->f0 = sd_f0(v.voice.tuning.G_F0, m.settings.pitch);
    config::Tuning rated = u->engine.voice.tuning;
    u->rate = config::set_rate(rated, config::kSpeechRate, m.log) ? static_cast<int>(rated.SR) : 0;

    auto job = std::make_unique<Job>();
    job->id = m.next_id++;
    {
        const std::lock_guard lock(m.out.m);
        m.out.open = job->id;
        if (!m.out.failed && !write_all(reply + std::string(kSdBegin))) m.out.failed = true;
    }
    Job* j = job.get();
    job->thread = std::thread([&out = m.out, j, u = std::move(u), log = m.log] {
        if (u->rate > 0) render(out, *j, *u, log);
        else close_message(out, j->id, kSdEnd);
        j->done = true;
    });
    m.current = std::move(job);
}

// Answers one input; false after QUIT.
bool handle(Module& m, const SdInput& in) {
    if (in.kind == SdInput::Kind::opened) {
        put(m.out, sd_opened_reply(in.cmd));
        return true;
    }
    if (in.kind != SdInput::Kind::command) return true;
    if (m.current && m.current->done) m.retired.push_back(std::move(m.current));
    int set_code = 203;
    switch (in.cmd) {
    case SdCmd::set: set_code = sd_apply_set(m.settings, in.data, m.names); break;
    case SdCmd::stop: stop_current(m); return true;
    case SdCmd::pause:
        if (m.current) m.current->pause = true;
        return true;
    case SdCmd::speak:
    case SdCmd::char_:
    case SdCmd::key:
    case SdCmd::sound_icon: {
        const std::string reply = sd_reply(in, set_code, true, m.listed);
        if (reply.starts_with("200")) start_message(m, in, reply);
        else put(m.out, reply);
        return true;
    }
    case SdCmd::quit:
        stop_current(m);
        put(m.out, sd_reply(in, set_code, true, m.listed));
        return false;
    default: break;
    }
    put(m.out, sd_reply(in, set_code, sd_audio_ok(in.data), m.listed));
    return true;
}

}  // namespace

int sd_serve(SdSetup setup) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that is gone makes the writes fail instead
    Module m;
    m.log = setup.log;
    m.voices = std::move(setup.voices);
    m.lexicon = std::move(setup.lexicon);
    m.dialect = setup.dialect;
    for (const VoiceEntry& v : m.voices) {
        m.listed.push_back(SdVoice{v.id, v.gender == "female", v.voice.tuning.G_F0});
        m.names.push_back(v.id);
    }

    std::string pending;
    std::array<char, kReadBytes> buf{};
    bool more = true;
    while (more && !m.out.failed) {
        const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf.data(), static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t nl; more && (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
            more = handle(m, sd_read_line(m.reader, std::string_view(pending).substr(from, nl - from)));
        pending.erase(0, from);
        if (pending.size() > kSdMaxLine) pending.erase(kSdMaxLine);  // the rest of the line is dropped
    }
    stop_current(m);
    reap(m, true);
    return 0;
}

}  // namespace vorex::cli
