// vorex --ssml: the items of the SSML reader turned into samples with the engine's own speaking
// functions. A document that is one plain run is spoken exactly as that text is; any other is built
// in memory, run by run, and written as one WAV file. Voices, other languages and IPA are not read
// here yet: their text is spoken in Spanish with the run's voice, after one warning.
#include "cli/ssml_speech.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "config/tuning.hpp"
#include "engine/speech.hpp"
#include "text/ssml.hpp"

namespace vorex::cli {
namespace {

constexpr const char* kMsgNoVoice = "aviso: ssml: <voice> aún no cambia la voz: se lee con la voz actual\n";
constexpr const char* kMsgNoLang = "aviso: ssml: otros idiomas aún no se leen: se lee en español\n";
constexpr const char* kMsgNoIpa = "aviso: ssml: <phoneme> aún no se lee: se lee su texto\n";
constexpr const char* kMsgTooLong = "ssml: el audio no cabe en un archivo WAV\n";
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

bool plain(const text::SsmlItem& it) {
    return it.kind == text::SsmlKind::speech && it.prosody == text::SsmlProsody{} && !it.emphasis &&
           it.voice.empty() && it.lang.empty() && it.ipa.empty();
}

bool same_speech(const text::SsmlItem& a, const text::SsmlItem& b) {
    return a.kind == text::SsmlKind::speech && b.kind == text::SsmlKind::speech && a.ipa.empty() && b.ipa.empty() &&
           a.prosody == b.prosody && a.emphasis == b.emphasis && a.voice == b.voice && a.lang == b.lang;
}

// The runs to speak: marks change no sample, so runs they separate are spoken as one text, and
// the same words give the same audio with and without marks.
std::vector<text::SsmlItem> without_marks(const std::vector<text::SsmlItem>& items) {
    std::vector<text::SsmlItem> out;
    for (const text::SsmlItem& it : items) {
        if (it.kind == text::SsmlKind::mark) continue;
        if (!out.empty() && same_speech(out.back(), it)) out.back().text += (it.joins ? "" : " ") + it.text;
        else out.push_back(it);
    }
    return out;
}

// What the runs ask for that this path does not do, once per document.
void warn_unsupported(const std::vector<text::SsmlItem>& items, const Messages& msgs) {
    bool voice = false, lang = false, ipa = false;
    for (const text::SsmlItem& it : items) voice |= !it.voice.empty(), lang |= !it.lang.empty(), ipa |= !it.ipa.empty();
    if (voice) say(msgs, MsgKind::warning, "%s", kMsgNoVoice);
    if (lang) say(msgs, MsgKind::warning, "%s", kMsgNoLang);
    if (ipa) say(msgs, MsgKind::warning, "%s", kMsgNoIpa);
}

// One run's samples appended to pcm: the text spoken at speed * rate and pitch f0 * pitch + Hz,
// with VOL scaled by the run's gain (0 when silent). False after an error message.
bool speak_run(engine::Engine& e, const text::SsmlItem& it, double speed, double f0, std::vector<std::int16_t>& pcm) {
    const text::SsmlProsody& p = it.prosody;
    const double gain = p.silent ? 0.0 : std::pow(10.0, p.volume_db / 20);
    const Override vol(e.voice.tuning.VOL, e.voice.tuning.VOL * gain);
    engine::Speech sp;
    if (!engine::speak(e, it.text, speed * p.rate, f0 * p.pitch + p.pitch_hz, sp)) return false;
    if (!engine::speech_rewind(sp, e.msgs)) return false;
    const auto sink = [&](std::span<const std::int16_t> s) {
        pcm.insert(pcm.end(), s.begin(), s.end());
        return true;
    };
    return engine::speech_pcm(sp, e.msgs, sink) == engine::PcmEnd::done;
}

void silence(std::vector<std::int16_t>& pcm, double seconds, double rate) {
    pcm.resize(pcm.size() + static_cast<std::size_t>(std::lround(seconds * rate)), 0);
}

// The samples of the whole document. False after an error message.
bool render(engine::Engine& e, const std::vector<text::SsmlItem>& items, double speed, double f0, double rate,
            std::vector<std::int16_t>& pcm) {
    const config::Tuning& tu = e.voice.tuning;
    for (const text::SsmlItem& it : items) {
        switch (it.kind) {
        case text::SsmlKind::speech:
            if (!speak_run(e, it, speed, f0, pcm)) return false;
            break;
        case text::SsmlKind::pause: silence(pcm, it.ms / 1000.0, rate); break;
        case text::SsmlKind::sentence: silence(pcm, tu.PPUNTO, rate); break;
        case text::SsmlKind::paragraph: silence(pcm, tu.PPUNTO * kParagraphStops, rate); break;
        case text::SsmlKind::mark: break;  // gone already
        }
        if (pcm.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
            say(e.msgs, MsgKind::error, "%s", kMsgTooLong);
            return false;
        }
    }
    return true;
}

bool write_wav_file(const std::string& path, std::span<const std::int16_t> pcm, int rate, const Messages& msgs) {
    audio::Output out;
    if (!out.open(path, "wb")) {
        say_errno(msgs, "wav", errno);
        return false;
    }
    out.check(audio::write_wav(out.file(), pcm, rate));
    if (out.finish()) return true;
    say_errno(msgs, "wav", errno);
    return false;
}

}  // namespace

int ssml_speech(engine::Engine& e, std::string_view doc, bool cut, double speed, double f0, const std::string& out_path) {
    if (cut) {
        say(e.msgs, MsgKind::error, "%s", text::kMsgSsmlTooLong);
        return 1;
    }
    // Checked here too: a document of breaks alone never reaches the checks of speaking.
    if (!(speed > 0) || !std::isfinite(speed)) {
        say(e.msgs, MsgKind::error, engine::kMsgBadSpeed, speed);
        return 1;
    }
    if (!std::isfinite(f0)) {
        say(e.msgs, MsgKind::error, engine::kMsgBadPitch, f0);
        return 1;
    }
    const config::Tuning& tu = e.voice.tuning;
    const auto parsed = text::parse_ssml(doc, text::SsmlPauses{tu.PCOMA, tu.PPUNTO}, e.msgs);
    if (!parsed) return 1;
    const std::vector<text::SsmlItem> items = without_marks(*parsed);
    if (items.size() == 1 && plain(items.front())) {
        engine::Speech sp;
        if (!engine::speak_to_file(e, items.front().text, speed, f0, out_path, sp)) return 1;
        std::fprintf(stderr, "%.2f s\n", sp.seconds);
        return 0;
    }
    warn_unsupported(items, e.msgs);
    config::Tuning rated = tu;
    if (!config::set_rate(rated, config::kSpeechRate, e.msgs)) return 1;
    std::vector<std::int16_t> pcm;
    if (!render(e, items, speed, f0, rated.SR, pcm)) return 1;
    if (!write_wav_file(out_path, pcm, static_cast<int>(rated.SR), e.msgs)) return 1;
    std::fprintf(stderr, "%.2f s\n", static_cast<double>(pcm.size()) / rated.SR);
    return 0;
}

}  // namespace vorex::cli
