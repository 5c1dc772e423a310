// Speech from text to 16-bit samples, in four steps: check the run's values; plan (normalise and
// segment the text, plan its key frames); render them block by block into spill stores (in parts on
// several threads when the engine allows); hand the utterance over. Reading it back scales the
// stored samples by their peak and VOL.
#include "engine/speech.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/fd_io.hpp"
#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "base/utf8.hpp"
#include "engine/split.hpp"
#include "synth/clones.hpp"
#include "synth/renderer.hpp"
#include "text/extended.hpp"

namespace vorex::engine {
namespace {

constexpr double kSilentPeak = 1e-9;                   // below this peak the render counts as silence
constexpr double kFullScale = 32767;                   // 16-bit output range is -32767..32767
constexpr std::size_t kBlockSamples = 8192;            // samples converted per step (16 KB, stays in the cache)
constexpr const char* kTempWord = "archivo temporal";  // word of the temporary file's errors

constexpr const char* kMsgTooManyKeys = "el texto es demasiado largo para planificarlo con estos valores\n";
constexpr const char* kMsgTooLong = "no se genera el audio: pasaría de 12 horas (%.0f s)\n";
constexpr const char* kMsgNoRender =
    "no se puede generar el audio: la duracion no cabe en los contadores de muestras o falta memoria\n";

// The factor from a stored sample to the 16-bit scale: VOL * 32767 / peak, or 0 when that is not
// a finite nonzero number (the samples are then scaled step by step).
double pcm_scale(double peak, double vol) {
    const double g = vol * kFullScale / peak;
    return std::isfinite(g) && g != 0 ? g : 0.0;
}

// One output sample: x / peak * VOL * 32767 (as x * scale when the scale is usable), truncated
// toward zero; saturates instead of wrapping, NaN gives 0.
std::int16_t to_sample(double x, double scale, double peak, double vol) {
    double v = scale != 0 ? x * scale : x / peak * vol * kFullScale;
    if (std::isnan(v)) v = 0;
    if (v > kFullScale) v = kFullScale;
    if (v < -kFullScale) v = -kFullScale;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

// Zeros over the place of a WAV header at the start of fd. 0, or the errno of the failure.
int clear_header(int fd) {
    const unsigned char zeros[audio::kWavHeaderBytes] = {};
    return audio::write_all_at(fd, zeros, sizeof zeros, 0);
}

// Each segment with its start time, a pause as '_'.
void trace_segments(const text::Segments& seg, const std::vector<double>& segT, const Messages& msgs) {
    for (std::size_t i = 0; i < seg.size() && i < segT.size(); ++i)
        say(msgs, MsgKind::trace, "%c %.3f\n", seg[i].sym == ' ' ? '_' : seg[i].sym, segT[i]);
}

// The first sample at or after time t (s) at rate sr; a time past any count gives UINT64_MAX.
std::uint64_t sample_at(double t, double sr) {
    const double k = std::ceil(t * sr);
    return k >= 0 && k < 1e18 ? static_cast<std::uint64_t>(k) : UINT64_MAX;
}

// The words of the last parse with their first and following samples at rate sr (not yet limited
// to the rendering's length).
std::vector<WordTime> word_times(const text::FrontBuffers& front, const std::vector<double>& segT, double end_t,
                                 double sr) {
    const auto sample = [sr](double t) { return sample_at(t, sr); };
    std::vector<WordTime> words;
    words.reserve(front.words.size());
    for (const text::WordSpan& w : front.words) {
        if (w.end_seg > segT.size()) break;
        const double end = w.end_seg < segT.size() ? segT[w.end_seg] : end_t;
        words.push_back(WordTime{front.sx.substr(w.begin, w.end - w.begin), sample(segT[w.first_seg]), sample(end)});
    }
    return words;
}

}  // namespace

namespace {

// Check: the run's speed and pitch, and the sample rate in tu. False after an error message.
bool check_speech(double speed, double f0, config::Tuning& tu, const Messages& msgs) {
    if (!(speed > 0) || !std::isfinite(speed)) {
        say(msgs, MsgKind::error, kMsgBadSpeed, speed);
        return false;
    }
    if (!(f0 > 0) || !std::isfinite(f0)) {
        say(msgs, MsgKind::error, kMsgBadPitch, f0);
        return false;
    }
    return config::set_rate(tu, config::kSpeechRate, msgs);
}

// The text's segments into the engine.
void read_text(Engine& e, std::string_view text, bool extended, const config::Tuning& tu, const Messages& msgs) {
    if (extended) {
        text::parse(text::read_extended(text, e.dialect), pauses(tu), e.front, e.segs, msgs, e.dialect);
    } else {
        text::parse(text, pauses(tu), e.front, e.segs, msgs, e.dialect);
    }
}

// Plan: the key frames of the engine's segments, the words' times into out.words when asked for
// (from the front end's last parse when front_words, else none), and the renderer of the key list,
// checked against the longest rendering. Nothing after an error message.
std::optional<synth::Renderer> plan_speech(Engine& e, double speed, double f0, const config::Tuning& tu,
                                           bool front_words, Speech& out, const Messages& msgs) {
    if (!prosody::plan(e.planner, e.segs, prosody::PlanInput{e.voice.PH, tu, speed, {}})) {
        say(msgs, MsgKind::error, "%s", kMsgTooManyKeys);
        return std::nullopt;
    }
    if (msgs.debug && !e.segs.empty()) trace_segments(e.segs, e.planner.segT, msgs);
    const prosody::KeyList& kl = e.planner.kl;
    synth::RenderCall call;
    call.f0 = f0;
    call.question = text::any_question(e.segs) ? 1 : 0;
    out.words.clear();
    if (out.want_words && front_words) {
        const double end_t = kl.keys.empty() ? 0.0 : kl.keys.back().t;
        out.words = word_times(e.front, e.planner.segT, end_t, tu.SR);
    }
    // Rendering needs only the key list: the segments and their times go before it starts, so
    // that a long text's peak memory is its keys (the vectors keep their capacity otherwise).
    e.segs = text::Segments{};
    e.planner.segT = std::vector<double>{};
    std::optional<synth::Renderer> r = synth::render_begin(kl, tu, call);
    if (!r) {
        say(msgs, MsgKind::error, "%s", kMsgNoRender);
        return std::nullopt;
    }
    if (r->Tlen > config::kMaxSeconds) {
        say(msgs, MsgKind::error, kMsgTooLong, r->Tlen);
        return std::nullopt;
    }
    return r;
}

// Render: the key list into out's stores, split over threads as policy allows. A WAV file opened
// early loses its header first, so that a run stopped while it renders leaves no file that passes
// for a WAV (the header is written when the samples are). False after an error message.
bool render_speech(const synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, const SplitPolicy& policy,
                   Speech& out, const Messages& msgs) {
    if (out.out_fd >= 0) {
        out.out_touched = true;
        if (const int err = clear_header(out.out_fd)) {
            say_errno(msgs, "wav", err);
            return false;
        }
    }
    SpillTarget target{out.out_fd, static_cast<std::int64_t>(audio::kWavHeaderBytes)};
    RenderProgress told;
    if (out.progress)
        told = [&out, sr = r.tun.SR](std::int64_t done, std::int64_t total) {
            out.progress(static_cast<double>(done) / sr, static_cast<double>(total) / sr);
        };
    if (render_split(r, kl, noise, policy, out.parts, target, told)) {
        // The other threads' parts may end after the first's last report.
        if (out.progress) out.progress(static_cast<double>(r.N) / r.tun.SR, static_cast<double>(r.N) / r.tun.SR);
        return true;
    }
    say_errno(msgs, target.failed ? "wav" : kTempWord, errno);
    return false;
}

// Hand over: beside the rendered samples, what the writers of the utterance need (length, rate,
// volume, contour, threads), and the words' times cut to its samples.
void hand_over(const synth::Renderer& r, const prosody::KeyList& kl, int threads, Speech& out) {
    for (WordTime& w : out.words) {
        w.start = std::min(w.start, static_cast<std::uint64_t>(r.N));
        w.end = std::min(w.end, static_cast<std::uint64_t>(r.N));
    }
    out.seconds = kl.keys.empty() ? 0.0 : kl.keys.back().t;
    out.rate = static_cast<int>(r.tun.SR);
    out.vol = r.tun.VOL;
    out.question = r.q;
    out.threads = std::max(1, threads);
}

// Plan, render and hand over the engine's segments, read with tuning tu (rated already).
bool speak_planned(Engine& e, double speed, double f0, const config::Tuning& tu, bool front_words, Speech& out,
                   const Messages& msgs, const SplitPolicy& policy) {
    const std::optional<synth::Renderer> r = plan_speech(e, speed, f0, tu, front_words, out, msgs);
    if (!r) return false;
    if (!render_speech(*r, e.planner.kl, e.noise, policy, out, msgs)) return false;
    hand_over(*r, e.planner.kl, policy.threads, out);
    return true;
}

// The four steps of speech on text that is read already (the lexicon applied).
bool speak_text(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out,
                const Messages& msgs, const SplitPolicy& policy) {
    config::Tuning tu = e.voice.tuning;
    if (!check_speech(speed, f0, tu, msgs)) return false;
    e.noise = synth::Noise{};
    read_text(e, text, extended, tu, msgs);
    return speak_planned(e, speed, f0, tu, true, out, msgs, policy);
}

}  // namespace

bool speak(Engine& e, std::string_view text, double speed, double f0, Speech& out, const Messages& msgs) {
    return speak(e, text, speed, f0, out, msgs, SplitPolicy{e.threads});
}

bool speak(Engine& e, std::string_view text, double speed, double f0, Speech& out, const Messages& msgs,
           const SplitPolicy& policy) {
    if (e.lexicon.said.empty()) return speak_text(e, text, e.extended, speed, f0, out, msgs, policy);
    return speak_text(e, text::apply_lexicon(e.lexicon, text), e.extended, speed, f0, out, msgs, policy);
}

bool speak_read(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out,
                const Messages& msgs) {
    return speak_text(e, text, extended, speed, f0, out, msgs, SplitPolicy{e.threads});
}

bool speak_read(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out,
                const Messages& msgs, const SplitPolicy& policy) {
    return speak_text(e, text, extended, speed, f0, out, msgs, policy);
}

bool speak_segments(Engine& e, text::Segments segs, double speed, double f0, Speech& out, const Messages& msgs) {
    config::Tuning tu = e.voice.tuning;
    if (!check_speech(speed, f0, tu, msgs)) return false;
    e.noise = synth::Noise{};
    e.segs = std::move(segs);
    return speak_planned(e, speed, f0, tu, false, out, msgs, SplitPolicy{e.threads});
}

std::size_t speech_samples(const Speech& s) {
    std::size_t n = 0;
    for (const Spill& p : s.parts) n += p.count;
    return n;
}

bool speech_rewind(Speech& s, const Messages& msgs) {
    s.reading = 0;
    for (Spill& p : s.parts) {
        if (!spill_rewind(p)) {
            say_errno(msgs, p.out_error ? "wav" : kTempWord, errno);
            return false;
        }
    }
    return true;
}

namespace {

// The peak that scales the output: the largest of the parts', 1 for a silent rendering.
double speech_peak(const Speech& s) {
    double peak = 0;
    for (const Spill& p : s.parts) peak = std::max(peak, p.peak);
    return peak < kSilentPeak ? 1.0 : peak;
}

// The 16-bit samples of n samples sample(i) under a usable scale (from pcm_scale): the same steps
// as to_sample without its branches, so the loops run over several samples at once; the narrowing
// to 16 bits is a loop of its own, which vectorises far better.
template <class Sample>
[[gnu::always_inline]] inline void scaled_pcm(Sample sample, std::size_t n, double scale, std::int16_t* pcm) {
    constexpr std::size_t kStep = 256;
    int whole[kStep];
    for (std::size_t at = 0; at < n; at += kStep) {
        const std::size_t m = std::min(kStep, n - at);
        for (std::size_t i = 0; i < m; ++i) {
            double v = sample(at + i) * scale;
            v = v == v ? v : 0.0;
            v = v > kFullScale ? kFullScale : v;
            v = v < -kFullScale ? -kFullScale : v;
            whole[i] = static_cast<int>(v);
        }
        for (std::size_t i = 0; i < m; ++i) pcm[at + i] = static_cast<std::int16_t>(whole[i]);
    }
}

// The 16-bit samples of n samples x under peak and VOL (scale from pcm_scale). Built once for each
// instruction set VOREX_CLONES names, chosen when the program loads; all do the same operations.
VOREX_CLONES
void to_pcm(const double* x, std::size_t n, double scale, double peak, double vol, std::int16_t* pcm) {
    if (scale != 0) {
        scaled_pcm([x](std::size_t i) { return x[i]; }, n, scale, pcm);
    } else {
        for (std::size_t i = 0; i < n; ++i) pcm[i] = to_sample(x[i], scale, peak, vol);
    }
}

// to_pcm of a run of codes whose scale is a double (no NaN or infinities among them) under a usable
// scale: each sample is its code times unit, as decoding makes it, without the decoded samples
// passing through memory on the way. Built like to_pcm.
VOREX_CLONES
void codes_to_pcm(const std::int32_t* c, std::size_t n, double unit, double scale, std::int16_t* pcm) {
    scaled_pcm([c, unit](std::size_t i) { return c[i] * unit; }, n, scale, pcm);
}

// The 16-bit samples of a run of stored samples (at most kSpillBlock of them).
void run_to_pcm(const CodeRun& run, double scale, double peak, double vol, std::int16_t* pcm) {
    const double unit = std::ldexp(1.0, -run.shift);
    if (!run.special && unit != 0 && scale != 0) {
        codes_to_pcm(run.codes, run.n, unit, scale, pcm);
        return;
    }
    double x[kSpillBlock];
    decode_run(run, x);
    to_pcm(x, run.n, scale, peak, vol, pcm);
}

// The next samples of a store (rewound) as 16-bit samples into pcm, as many as fit; got is how
// many (0 at the end). False with errno set when the store's file fails.
bool spill_pcm(Spill& s, double scale, double peak, double vol, std::span<std::int16_t> pcm, std::size_t& got) {
    got = 0;
    while (got < pcm.size()) {
        CodeRun run;
        if (!spill_codes(s, pcm.size() - got, run)) return false;
        if (run.n == 0) break;
        run_to_pcm(run, scale, peak, vol, pcm.data() + got);
        got += run.n;
    }
    return true;
}

// A failure of the parallel write: errno, and the word of its message (the temporary file's or
// the output's).
struct WriteError {
    int err = 0;
    const char* word = "";
};

// Converts one part's stored samples (rewound) and writes them as little-endian PCM from byte
// offset at of fd.
WriteError write_part(Spill& part, int fd, off_t at, double peak, double vol) {
    const double scale = pcm_scale(peak, vol);
    std::vector<std::int16_t> pcm(kBlockSamples);
    std::vector<unsigned char> bytes(2 * kBlockSamples);
    for (;;) {
        std::size_t got = 0;
        errno = 0;
        if (!spill_pcm(part, scale, peak, vol, pcm, got))
            return {errno != 0 ? errno : EIO, part.out_error ? "wav" : kTempWord};
        if (got == 0) return {};
        audio::pcm_bytes(std::span<const std::int16_t>(pcm.data(), got), bytes.data());
        if (const int err = audio::write_all_at(fd, bytes.data(), 2 * got, at)) return {err, "wav"};
        at += static_cast<off_t>(2 * got);
    }
}

// The samples of a rendering made in several parts, written into a regular file after its header:
// each part is converted and written at its own place, by as many threads at a time as the
// rendering could use. The first failure, if any.
WriteError write_parts(Speech& s, int fd, off_t header) {
    const double peak = speech_peak(s);
    std::vector<WriteError> errs(s.parts.size());
    std::vector<off_t> starts;
    off_t at = header;
    for (const Spill& p : s.parts) {
        starts.push_back(at);
        at += static_cast<off_t>(2 * p.count);
    }
    std::atomic<std::size_t> next{0};  // the next part to write
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < s.parts.size();)
            errs[k] = write_part(s.parts[k], fd, starts[k], peak, s.vol);
    };
    std::vector<std::thread> pool;
    const std::size_t helpers = std::min(s.parts.size(), static_cast<std::size_t>(std::max(1, s.threads))) - 1;
    for (std::size_t k = 0; k < helpers; ++k) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are do all the parts
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    for (const WriteError& e : errs)
        if (e.err != 0) return e;
    return {};
}

}  // namespace

PcmEnd speech_pcm(Speech& s, const Messages& msgs, const PcmSink& sink) {
    const double peak = speech_peak(s);
    const double scale = pcm_scale(peak, s.vol);
    std::vector<std::int16_t> pcm(kBlockSamples);
    for (;;) {
        std::size_t got = 0;
        while (got == 0 && s.reading < s.parts.size()) {
            errno = 0;
            if (!spill_pcm(s.parts[s.reading], scale, peak, s.vol, pcm, got)) {
                say_errno(msgs, s.parts[s.reading].out_error ? "wav" : kTempWord, errno);
                return PcmEnd::failed;
            }
            if (got == 0) ++s.reading;
        }
        if (got == 0) return PcmEnd::done;
        if (!sink(std::span<const std::int16_t>(pcm.data(), got))) return PcmEnd::stopped;
    }
}

namespace {

// The utterance (rewound) into out, opened: a WAV header, then the samples. A file on disk takes
// the parts at their places, written by pwrite; so does one whose stores keep samples in it. On
// failure, after an error message, out removes the file.
bool write_speech(audio::Output& out, Speech& s, const Messages& msgs) {
    const auto count = static_cast<std::uint32_t>(speech_samples(s));
    bool ok = out.check(audio::write_wav_header(out.file(), count, s.rate));
    if (ok && (s.parts.size() > 1 || s.out_fd >= 0) && out.regular()) {
        // A file on disk takes the parts at their own places, converted at the same time.
        ok = out.check(std::fflush(out.file()) == 0);
        const off_t header = ok ? ::ftello(out.file()) : -1;
        if (ok && header > 0) {
            const WriteError e = write_parts(s, ::fileno(out.file()), header);
            out.written_to(header + static_cast<off_t>(2 * speech_samples(s)));
            if (e.err != 0) {
                errno = e.err;
                out.check(false);  // out removes the file
                say_errno(msgs, e.word, e.err);
                return false;
            }
            if (out.finish()) return true;
            say_errno(msgs, "wav", errno);
            return false;
        }
    }
    // After a failed write the rest is not converted.
    const auto sink = [&](std::span<const std::int16_t> pcm) {
        return ok = ok && out.check(audio::write_pcm(out.file(), pcm));
    };
    if (ok && speech_pcm(s, msgs, sink) == PcmEnd::failed) return false;  // out removes the file
    if (out.finish()) return true;
    say_errno(msgs, "wav", errno);
    return false;
}

}  // namespace

bool write_speech_file(const std::string& path, Speech& s, const Messages& msgs) {
    if (!speech_rewind(s, msgs)) return false;
    audio::Output out;
    if (!out.open(path, "wb")) {
        say_errno(msgs, "wav", errno);
        return false;
    }
    return write_speech(out, s, msgs);
}

bool speak_to_file(Engine& e, std::string_view text, double speed, double f0, const std::string& path, Speech& out) {
    audio::Output file;
    // Anything but a regular file or a new one (standard output, a FIFO, a device, a path that
    // cannot be opened yet) is opened after rendering, where its errors are reported.
    const bool early = file.open_regular(path);
    out.out_fd = early ? ::fileno(file.file()) : -1;
    out.out_touched = false;
    bool ok = speak(e, text, speed, f0, out);
    if (!ok) {
        file.abandon(out.out_touched);
    } else if (!early) {
        ok = write_speech_file(path, out, e.msgs);
    } else {
        ok = speech_rewind(out, e.msgs) && write_speech(file, out, e.msgs);
    }
    if (early) out.parts.clear();  // half of their samples were in the file, now closed
    out.out_fd = -1;
    return ok;
}

std::size_t speech_wav_size(const Speech& s) { return audio::kWavHeaderBytes + 2 * speech_samples(s); }

bool speech_wav_into(Speech& s, const Messages& msgs, std::span<unsigned char> out) {
    if (!speech_rewind(s, msgs)) return false;
    const auto header = audio::wav_header(static_cast<std::uint32_t>(speech_samples(s)), s.rate);
    std::copy(header.begin(), header.end(), out.begin());
    std::size_t at = header.size();
    const auto sink = [&](std::span<const std::int16_t> pcm) {
        audio::pcm_bytes(pcm, out.data() + at);
        at += 2 * pcm.size();
        return true;
    };
    return speech_pcm(s, msgs, sink) == PcmEnd::done;
}

bool speech_wav_bytes(Speech& s, const Messages& msgs, std::vector<unsigned char>& wav) {
    wav.resize(speech_wav_size(s));
    return speech_wav_into(s, msgs, wav);
}

std::string_view speech_text(std::string_view text, const Messages& msgs) {
    if (text.size() > kMaxTextBytes) {
        say(msgs, MsgKind::warning, "%s", kMsgTextCut);
        text = text.substr(0, kMaxTextBytes);
    }
    return until_nul(text);
}

}  // namespace vorex::engine
