// SSML speech: the reader's items grouped into runs (runs that only marks separate become one text
// with the marks at their byte positions) and silences, each run spoken with speak_stream and its
// samples, words and marks shifted to the output's count. A mark that no speech of its run follows
// waits for the next run's first word (or the end of the output).
#include "engine/ssml_speech.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "config/tuning.hpp"
#include "engine/speech.hpp"

namespace vorex::engine {
namespace {

constexpr const char* kMsgNoVoice = "aviso: ssml: <voice> aún no cambia la voz: se lee con la voz actual\n";
constexpr const char* kMsgNoLang = "aviso: ssml: otros idiomas aún no se leen: se lee en español\n";
constexpr const char* kMsgNoIpa = "aviso: ssml: <phoneme> aún no se lee: se lee su texto\n";
constexpr double kParagraphStops = 2;  // a paragraph's end: this many sentence pauses

// Sets a value for the life of the guard and puts the old one back.
class Override {
public:
    Override(double& slot, double v) : slot_(slot), old_(slot) { slot_ = v; }
    ~Override() { slot_ = old_; }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    double& slot_;
    double old_;
};

bool same_speech(const text::SsmlItem& a, const text::SsmlItem& b) {
    return a.kind == text::SsmlKind::speech && b.kind == text::SsmlKind::speech && a.ipa.empty() && b.ipa.empty() &&
           a.prosody == b.prosody && a.emphasis == b.emphasis && a.voice == b.voice && a.lang == b.lang;
}

// What the document is spoken as, in order.
struct Step {
    enum class Kind { speech, silence, mark } kind = Kind::speech;
    text::SsmlItem run;            // speech: the run (its text the joined texts)
    std::vector<TextMark> marks;   // speech: marks at byte positions of run.text
    double seconds = 0;            // silence: its length
    std::string name;              // mark: a mark before any speech of its own run
};

std::vector<Step> steps_of(const std::vector<text::SsmlItem>& items, const config::Tuning& tu) {
    std::vector<Step> out;
    for (const text::SsmlItem& it : items) {
        Step* last = out.empty() || out.back().kind != Step::Kind::speech ? nullptr : &out.back();
        switch (it.kind) {
        case text::SsmlKind::speech:
            if (last && same_speech(last->run, it)) {
                last->run.text += (it.joins ? "" : " ") + it.text;
            } else {
                Step s;
                s.run = it;
                out.push_back(std::move(s));
            }
            break;
        case text::SsmlKind::mark:
            if (last) {
                last->marks.push_back(TextMark{it.text, last->run.text.size()});
            } else {
                Step s;
                s.kind = Step::Kind::mark;
                s.name = it.text;
                out.push_back(std::move(s));
            }
            break;
        case text::SsmlKind::pause:
        case text::SsmlKind::sentence:
        case text::SsmlKind::paragraph: {
            Step s;
            s.kind = Step::Kind::silence;
            s.seconds = it.kind == text::SsmlKind::pause       ? it.ms / 1000.0
                        : it.kind == text::SsmlKind::sentence ? tu.PPUNTO
                                                              : tu.PPUNTO * kParagraphStops;
            out.push_back(std::move(s));
            break;
        }
        }
    }
    return out;
}

// What the runs ask for that is not done yet, once per document.
void warn_unsupported(const std::vector<text::SsmlItem>& items, const Messages& msgs) {
    bool voice = false, lang = false, ipa = false;
    for (const text::SsmlItem& it : items) voice |= !it.voice.empty(), lang |= !it.lang.empty(), ipa |= !it.ipa.empty();
    if (voice) say(msgs, MsgKind::warning, "%s", kMsgNoVoice);
    if (lang) say(msgs, MsgKind::warning, "%s", kMsgNoLang);
    if (ipa) say(msgs, MsgKind::warning, "%s", kMsgNoIpa);
}

// The output so far: samples handed over and marks waiting for the next speech.
struct Output {
    const StreamSinks& out;
    std::uint64_t written = 0;
    std::vector<std::string> pending;  // marks whose speech has not come yet
    double seconds = 0;                // length of the runs and silences handed over, s

    bool silence(std::size_t n) {
        const std::vector<std::int16_t> zeros(std::min(n, kStreamChunk), 0);
        while (n > 0) {
            const std::size_t k = std::min(n, zeros.size());
            if (!out.pcm(std::span<const std::int16_t>(zeros).first(k))) return false;
            written += k;
            n -= k;
        }
        return true;
    }

    // One run through speak_stream, its counts shifted by what was handed over before it.
    StreamEnd run(Engine& e, const Step& s, double speed, double f0, const Messages& msgs) {
        const text::SsmlProsody& p = s.run.prosody;
        const double gain = p.silent ? 0.0 : std::pow(10.0, p.volume_db / 20);
        const Override vol(e.voice.tuning.VOL, e.voice.tuning.VOL * gain);
        std::vector<TextMark> marks;
        for (std::string& name : pending) marks.push_back(TextMark{std::move(name), 0});
        pending.clear();
        marks.insert(marks.end(), s.marks.begin(), s.marks.end());
        const std::uint64_t base = written;
        std::vector<std::pair<std::string, std::uint64_t>> held;  // told, not yet followed by samples
        const auto tell = [&] {
            if (out.mark)
                for (const auto& [name, at] : held) out.mark(name, at);
            held.clear();
        };
        StreamSinks sinks;
        sinks.pcm = [&](std::span<const std::int16_t> pcm) {
            tell();
            written += pcm.size();
            return out.pcm(pcm);
        };
        sinks.mark = [&](const std::string& name, std::uint64_t at) { held.emplace_back(name, base + at); };
        if (out.word)
            sinks.word = [&](const WordTime& w) { out.word(WordTime{w.word, base + w.start, base + w.end}); };
        const double before = seconds;
        sinks.progress = [&](const StreamProgress& sp) {
            seconds = before + sp.seconds;
            if (out.progress) out.progress(StreamProgress{sp.done, sp.total, written, seconds});
        };
        const StreamEnd end = speak_stream(e, s.run.text, speed * p.rate, f0 * p.pitch + p.pitch_hz,
                                           std::move(marks), sinks, msgs);
        for (auto& [name, at] : held) pending.push_back(std::move(name));  // no speech of this run after them
        return end;
    }
};

}  // namespace

std::optional<std::vector<text::SsmlItem>> read_ssml(const Engine& e, std::string_view doc, const Messages& msgs) {
    if (doc.size() > text::kMaxSsmlBytes) {
        say(msgs, MsgKind::error, "%s", text::kMsgSsmlTooLong);
        return std::nullopt;
    }
    const config::Tuning& tu = e.voice.tuning;
    return text::parse_ssml(doc, text::SsmlPauses{tu.PCOMA, tu.PPUNTO}, msgs);
}

std::optional<std::string> ssml_plain_text(const std::vector<text::SsmlItem>& items) {
    const text::SsmlItem* run = nullptr;
    std::string joined;
    for (const text::SsmlItem& it : items) {
        if (it.kind == text::SsmlKind::mark) continue;
        if (run != nullptr && !same_speech(*run, it)) return std::nullopt;
        joined += (run == nullptr || it.joins ? "" : " ") + it.text;
        run = &it;
    }
    if (run == nullptr || run->kind != text::SsmlKind::speech || !(run->prosody == text::SsmlProsody{}) ||
        run->emphasis || !run->voice.empty() || !run->lang.empty() || !run->ipa.empty())
        return std::nullopt;
    return joined;
}

StreamEnd speak_ssml(Engine& e, const std::vector<text::SsmlItem>& items, double speed, double f0,
                     const StreamSinks& out, const Messages& msgs) {
    // Checked here too: a document of breaks alone never reaches the checks of speaking.
    if (!(speed > 0) || !std::isfinite(speed)) {
        say(msgs, MsgKind::error, kMsgBadSpeed, speed);
        return StreamEnd::failed;
    }
    if (!std::isfinite(f0)) {
        say(msgs, MsgKind::error, kMsgBadPitch, f0);
        return StreamEnd::failed;
    }
    config::Tuning rated = e.voice.tuning;
    if (!config::set_rate(rated, config::kSpeechRate, msgs)) return StreamEnd::failed;
    warn_unsupported(items, msgs);
    Output o{out, 0, {}, 0};
    for (const Step& s : steps_of(items, e.voice.tuning)) {
        StreamEnd end = StreamEnd::done;
        switch (s.kind) {
        case Step::Kind::speech: end = o.run(e, s, speed, f0, msgs); break;
        case Step::Kind::mark: o.pending.push_back(s.name); break;
        case Step::Kind::silence:
            if (!o.silence(static_cast<std::size_t>(std::lround(s.seconds * rated.SR)))) end = StreamEnd::stopped;
            o.seconds += s.seconds;
            if (out.progress) out.progress(StreamProgress{0, 0, o.written, o.seconds});
            break;
        }
        if (end != StreamEnd::done) return end;
    }
    if (out.mark)
        for (const std::string& name : o.pending) out.mark(name, o.written);
    return StreamEnd::done;
}

}  // namespace vorex::engine
