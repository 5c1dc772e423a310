// SSML speech: the reader's items grouped into runs (runs that only marks separate become one text
// with the marks at their byte positions) and silences, each run spoken with speak_stream (Spanish)
// or from its IPA (another language, a phoneme element), in the voice it names, and its samples,
// words and marks shifted to the output's count. A mark that no speech of its run follows waits
// for the next run's first word (or the end of the output).
#include "engine/ssml_speech.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/ipa.hpp"
#include "engine/speech.hpp"

namespace vorex::engine {
namespace {

constexpr const char* kMsgUnknownVoice = "aviso: ssml: voz desconocida: %s: se lee con la voz actual\n";
constexpr const char* kMsgNoEspeak = "aviso: ssml: espeak-ng no disponible para '%s': se lee en español\n";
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
    text::SsmlItem run;           // speech: the run (its text the joined texts)
    std::vector<TextMark> marks;  // speech: marks at byte positions of run.text
    double seconds = 0;           // silence: its length
    std::string name;             // mark: a mark before any speech of its own run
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
            s.seconds = it.kind == text::SsmlKind::pause      ? it.ms / 1000.0
                        : it.kind == text::SsmlKind::sentence ? tu.PPUNTO
                                                              : tu.PPUNTO * kParagraphStops;
            out.push_back(std::move(s));
            break;
        }
        }
    }
    return out;
}

// Bytes of text in another language asked of espeak-ng at a time (it takes a lyric's length and
// gives at most 4095 bytes of IPA), cut at a space.
constexpr std::size_t kIpaPiece = 500;

// The IPA of text in language lang, a piece at a time, the pieces' IPA on lines of their own.
// False when espeak-ng gives nothing for a piece.
bool text_ipa(std::string_view lang, std::string_view text, std::string& ipa) {
    ipa.clear();
    while (!text.empty()) {
        std::size_t n = text.size();
        if (n > kIpaPiece) {
            n = text.rfind(' ', kIpaPiece);
            if (n == std::string_view::npos || n == 0) {  // no space: cut before a character's start
                n = kIpaPiece;
                while (n > 1 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
            }
        }
        std::string part;
        if (!ipa_fetch(lang, text.substr(0, n), part)) return false;
        ipa += part;
        ipa += '\n';
        text.remove_prefix(n);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return true;
}

// Puts a voice in the engine for the life of the guard and the engine's own back.
class VoiceSwap {
public:
    VoiceSwap(config::Voice& slot, config::Voice&& v) : slot_(slot), old_(std::move(slot)) { slot_ = std::move(v); }
    ~VoiceSwap() { slot_ = std::move(old_); }
    VoiceSwap(const VoiceSwap&) = delete;
    VoiceSwap& operator=(const VoiceSwap&) = delete;

private:
    config::Voice& slot_;
    config::Voice old_;
};

// Another voice's base speed and pitch: the run's, scaled as that voice's defaults are to the
// engine's own, so a speed or pitch the caller chose keeps its proportion and the engine's default
// becomes exactly the other voice's.
double scaled(double value, double theirs, double ours) {
    if (value == ours) return theirs;
    return ours > 0 && theirs > 0 ? value * (theirs / ours) : value;
}

// The output so far: samples handed over and marks waiting for the next speech.
struct Output {
    const StreamSinks& out;
    std::uint64_t written = 0;
    std::vector<std::string> pending{};  // marks whose speech has not come yet
    double seconds = 0;                  // length of the runs and silences handed over, s
    std::vector<std::string> warned{};   // warnings given once per document
    bool warned_espeak = false;          // espeak-ng gave no IPA (said once per document)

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

    // A warning line given once per document.
    void warn_once(const std::string& line, const Messages& msgs) {
        if (std::find(warned.begin(), warned.end(), line) != warned.end()) return;
        warned.push_back(line);
        say(msgs, MsgKind::warning, "%s", line.c_str());
    }

    // Hands samples over in chunks of at most kStreamChunk.
    bool chunks(std::span<const std::int16_t> pcm) {
        while (!pcm.empty()) {
            const std::size_t n = std::min(pcm.size(), kStreamChunk);
            if (!out.pcm(pcm.first(n))) return false;
            written += n;
            pcm = pcm.subspan(n);
        }
        return true;
    }

    // One run in the voice it names (when the engine's finder knows it), else the engine's.
    StreamEnd run(Engine& e, const Step& s, double speed, double f0, const Messages& msgs) {
        std::optional<config::Voice> v;
        if (!s.run.voice.empty()) {
            if (e.find_voice) v = e.find_voice(s.run.voice, msgs);
            if (!v) warn_once(format(kMsgUnknownVoice, s.run.voice.c_str()), msgs);
        }
        if (!v) return voiced(e, s, speed, f0, msgs);
        speed = scaled(speed, v->tuning.G_SPEED, e.voice.tuning.G_SPEED);
        f0 = scaled(f0, v->tuning.G_F0, e.voice.tuning.G_F0);
        const VoiceSwap swap(e.voice, std::move(*v));
        return voiced(e, s, speed, f0, msgs);
    }

    // One run at its prosody: its IPA (a phoneme element's, or espeak-ng's for another language)
    // when there is some, else its text in Spanish.
    StreamEnd voiced(Engine& e, const Step& s, double speed, double f0, const Messages& msgs) {
        const text::SsmlProsody& p = s.run.prosody;
        const double gain = p.silent ? 0.0 : std::pow(10.0, p.volume_db / 20);
        const Override vol(e.voice.tuning.VOL, e.voice.tuning.VOL * gain);
        speed *= p.rate;
        f0 = f0 * p.pitch + p.pitch_hz;
        if (std::optional<text::Segments> seg = ipa_segments(e, s.run, msgs))
            return spoken_ipa(e, s, std::move(*seg), speed, f0, msgs);
        return spoken_text(e, s, speed, f0, msgs);
    }

    // The segments of a run read through IPA; nullopt for Spanish text, for a language whose IPA
    // espeak-ng does not give (after one warning: the text is read in Spanish) and for IPA that
    // maps onto no phoneme.
    std::optional<text::Segments> ipa_segments(const Engine& e, const text::SsmlItem& r, const Messages& msgs) {
        std::string ipa = r.ipa;
        if (ipa.empty() && !r.lang.empty() && !text_ipa(r.lang, r.text, ipa)) {
            if (!warned_espeak) say(msgs, MsgKind::warning, kMsgNoEspeak, r.lang.c_str());
            warned_espeak = true;
            return std::nullopt;
        }
        if (ipa.empty()) return std::nullopt;
        const config::Tuning& tu = e.voice.tuning;
        const bool question = r.text.find('?') != std::string::npos;
        text::Segments seg = ipa_speech(ipa, r.lang, e.voice, tu.PCOMA, tu.TAIL, question);
        if (seg.empty()) return std::nullopt;
        return seg;
    }

    // A run from its IPA, as one utterance: the run is one word (its text) for the word times;
    // marks before it and at its start come at its first sample, marks inside it after its last.
    StreamEnd spoken_ipa(Engine& e, const Step& s, text::Segments seg, double speed, double f0, const Messages& msgs) {
        Speech sp;
        if (!speak_segments(e, std::move(seg), speed, f0, sp, msgs) || !speech_rewind(sp, msgs))
            return StreamEnd::failed;
        std::vector<std::string> inside;
        for (const TextMark& m : s.marks) (m.at == 0 ? pending : inside).push_back(m.name);
        if (out.mark)
            for (const std::string& name : pending) out.mark(name, written);
        pending = std::move(inside);
        if (out.word) out.word(WordTime{s.run.text, written, written + speech_samples(sp)});
        switch (speech_pcm(sp, msgs, [this](std::span<const std::int16_t> pcm) { return chunks(pcm); })) {
        case PcmEnd::done: break;
        case PcmEnd::stopped: return StreamEnd::stopped;
        case PcmEnd::failed: return StreamEnd::failed;
        }
        seconds += sp.seconds;
        if (out.progress) out.progress(StreamProgress{0, 0, written, seconds});
        return StreamEnd::done;
    }

    // A run of Spanish text through speak_stream, its counts shifted by what was handed over before it.
    StreamEnd spoken_text(Engine& e, const Step& s, double speed, double f0, const Messages& msgs) {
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
        if (out.word) sinks.word = [&](const WordTime& w) { out.word(WordTime{w.word, base + w.start, base + w.end}); };
        const double before = seconds;
        sinks.progress = [&](const StreamProgress& sp) {
            seconds = before + sp.seconds;
            if (out.progress) out.progress(StreamProgress{sp.done, sp.total, written, seconds});
        };
        const StreamEnd end = speak_stream(e, s.run.text, speed, f0, std::move(marks), sinks, msgs);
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
