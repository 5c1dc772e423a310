// Mixdown and stems export: filters the tracks in voice-only mode, mixes them from sample 0, scales
// a mix above 1 down to peak 1, writes the 16-bit WAV and the summary, then (with a stems
// directory) one float32 file per track and "manifest.json" with the timed captions.
// Everything goes chunk by chunk: the mix is summed once (its peak is needed before the 16-bit
// conversion) and kept in memory within the song's budget, else in its block file.
// Works on a Song (tracks compacted, captions renumbered); reports through the engine's messages.
#include "song/mixdown.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "base/json.hpp"
#include "synth/clones.hpp"
#include "synth/resonator.hpp"

namespace vorex::song {
namespace {

constexpr const char* kSummary = "tonsel: %d pistas, %d notas (%d de voz), %.2f s, %d Hz, voz %s%s\n";
constexpr const char* kTrackLine = "  %-12s %.2f s\n";
constexpr const char* kExported = "canales exportados en %s/ (%d pistas)\n";

constexpr long kChunk = 65536;  // samples of a stem converted per write

int sr_int(double sr) {
    if (!(sr > INT_MIN)) return INT_MIN;
    if (sr >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(sr);
}

bool voz_orquil(const Song& s) { return s.voice.tuning.VOZM >= 0.5; }

// A string of the manifest, as its JSON body.
std::string json_body(std::string_view s) { return json_text(s, JsonStyle::manifest); }

std::string manifest_head(const Song& s, long n, double P) {
    return format(
        "{\n  \"sample_rate\": %d,\n  \"samples\": %ld,\n  \"mix_peak\": %.9g,\n  \"voz_motor\": %d,\n  \"tracks\": [\n",
        sr_int(s.voice.tuning.SR), n, P, voz_orquil(s) ? 1 : 0);
}

std::string manifest_track(const Song& s, int i) {
    const double SR = s.voice.tuning.SR;
    const Track& t = s.st.tracks[static_cast<std::size_t>(i)];
    std::string out = format("    {\"name\": \"%s\", \"file\": \"track%d.f32\", \"samples\": %ld, \"captions\": [",
                             json_body(t.name).c_str(), i, static_cast<long>(t.len));
    bool any = false;
    for (const Caption& c : s.st.caps) {
        if (c.trk != i) continue;
        out += format("%s\n      {\"start\": %.6f, \"end\": %.6f, \"lang\": \"%s\", \"text\": \"", any ? "," : "",
                      c.start / SR, c.end / SR, json_body(c.lang).c_str());
        out += json_body(c.text);
        out += "\"}";
        any = true;
    }
    const bool more = i + 1 < static_cast<int>(s.st.tracks.size());
    out += format("%s]}%s\n", any ? "\n    " : "", more ? "," : "");
    return out;
}

constexpr const char* kManifestTail = "  ]\n}\n";

// One float as 4 little-endian bytes. The conversion rounds to nearest like any IEEE one: a value
// just above the largest float still rounds down to it, only a larger one becomes an infinity.
void put_f32(unsigned char* out, double x) {
    const float f = static_cast<float>(x);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
}

// The track's samples as n float32 values, zeros after its end. False with errno set; a partly
// written stem is removed. The word of the error is the path, or kStoreWord when the track could
// not be read back.
bool write_stem(const std::string& path, const BlockFile& file, const Track& t, long n, std::string& word) {
    word = path;
    audio::Output f;
    if (!f.open(path, "wb")) return false;
    std::vector<double> x;
    std::vector<unsigned char> bytes;
    for (long at = 0; at < n; at += kChunk) {
        const long m = std::min(kChunk, n - at);
        x.resize(static_cast<std::size_t>(m));
        if (!trk_read(file, t, at, x)) {
            word = kStoreWord;
            return false;  // the stem is removed with f
        }
        bytes.assign(static_cast<std::size_t>(m) * 4, 0);
        for (long j = 0; j < m; ++j) put_f32(bytes.data() + 4 * j, x[static_cast<std::size_t>(j)]);
        if (!f.check(std::fwrite(bytes.data(), 1, bytes.size(), f.file()) == bytes.size())) break;
    }
    return f.finish();
}

// Stems and manifest; 0 on success, 1 after a message. A manifest left unfinished by a failure is
// removed; stems written completely before it stay.
int export_stems(const Song& s, const std::string& dir, long n, double P) {
    const Messages& msgs = s.msgs;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        say_errno(msgs, dir, errno);
        return 1;
    }
    const std::string mpath = dir + "/manifest.json";
    audio::Output man;
    if (!man.open(mpath, "w")) {
        say_errno(msgs, mpath, errno);
        return 1;
    }
    const auto put = [&man](const std::string& text) {
        return man.check(std::fwrite(text.data(), 1, text.size(), man.file()) == text.size());
    };
    put(manifest_head(s, n, P));
    const int ntr = static_cast<int>(s.st.tracks.size());
    for (int i = 0; i < ntr; ++i) {
        const std::string spath = dir + "/track" + std::to_string(i) + ".f32";
        std::string word;
        if (!write_stem(spath, s.st.file, s.st.tracks[static_cast<std::size_t>(i)], n, word)) {
            say_errno(msgs, word, errno);
            return 1;
        }
        put(manifest_track(s, i));
    }
    put(kManifestTail);
    if (!man.finish()) {
        say_errno(msgs, mpath, errno);
        return 1;
    }
    say(msgs, MsgKind::report, kExported, dir.c_str(), ntr);
    return 0;
}

// Sums the tracks over the positions at .. at + out.size() - 1 into out: each position from 0.0,
// then every track that reaches it, in track order (the additions of a whole-song mix). False with
// errno set when a track cannot be read back.
bool mix_chunk(const SongState& st, std::int64_t at, std::span<double> out, std::vector<double>& piece) {
    std::fill(out.begin(), out.end(), 0.0);
    return add_tracks(st, at, out, {}, piece) >= 0;
}

// Completes the song's mix to n samples and finds its peak P: at each position, the tracks not yet
// summed there are added in their order. A mix within the memory budget stays in memory; a longer
// one goes to the block file as it is summed. False with errno set when the file fails.
bool mix_song(SongState& st, double SR, long n, double& P) {
    Track& mix = st.mix;
    const bool in_mem = static_cast<std::size_t>(n) <= st.file.lim.mem_bytes / sizeof(double);
    if (in_mem && mix.len == 0) mix.buf.reserve(static_cast<std::size_t>(n));
    const long step = std::max(1, st.file.lim.block);
    std::vector<double> chunk, piece;
    P = 0;
    for (long at = 0; at < n; at += step) {
        chunk.resize(static_cast<std::size_t>(std::min(step, n - at)));
        const bool summed = at < mix.len;  // a whole block of the mix so far
        if (summed && !trk_read(st.file, mix, at, chunk)) return false;
        if (!summed) std::fill(chunk.begin(), chunk.end(), 0.0);
        const int added = add_tracks(st, at, chunk, {}, piece);
        if (added < 0) return false;
        P = std::max(P, peak_of(chunk));  // NaN never counts, as in peak_of over the whole mix
        if (summed) {
            if (added > 0 && !mix_store(st.file, mix, at, chunk)) return false;
            continue;
        }
        // No longer than the longest track, which passed trk_add's limits.
        trk_add(mix, chunk, SR);
        if (!in_mem && !trk_move(st.file, mix)) return false;
    }
    return true;
}

// The mix's samples from position at into x (its size), scaled down by P when P is over 1, as 16
// bits. False after a message when the temporary file cannot be read.
bool mix_pcm(const Song& s, const Track& mix, long at, double P, std::vector<double>& x,
             std::vector<std::int16_t>& pcm) {
    x.resize(static_cast<std::size_t>(std::min<long>(kChunk, mix.len - at)));
    if (!trk_read(s.st.file, mix, at, x)) {
        say_errno(s.msgs, kStoreWord, errno);
        return false;
    }
    if (P > 1.0)
        for (double& v : x) v /= P;
    pcm = to_pcm(x);
    return true;
}

// The WAV of the mix as bytes appended to wav, scaled as write_wav_file does.
bool append_wav_bytes(const Song& s, const Track& mix, double P, std::vector<unsigned char>& wav) {
    const auto head = audio::wav_header(static_cast<std::uint32_t>(mix.len), sr_int(s.voice.tuning.SR));
    wav.insert(wav.end(), head.begin(), head.end());
    std::vector<double> x;
    std::vector<std::int16_t> pcm;
    for (long at = 0; at < mix.len; at += kChunk) {
        if (!mix_pcm(s, mix, at, P, x, pcm)) return false;
        audio::append_pcm(wav, pcm);
    }
    return true;
}

// The WAV of the mix at path ("-": standard output), scaled down by P when P is over 1; a partly
// written file is removed.
bool write_wav_file(const Song& s, const std::string& path, const Track& mix, double P) {
    audio::Output f;
    if (!f.open(path, "wb")) {
        say_errno(s.msgs, "wav", errno);
        return false;
    }
    f.check(audio::write_wav_header(f.file(), static_cast<std::uint32_t>(mix.len), sr_int(s.voice.tuning.SR)));
    std::vector<double> x;
    std::vector<std::int16_t> pcm;
    for (long at = 0; at < mix.len; at += kChunk) {
        if (!mix_pcm(s, mix, at, P, x, pcm)) return false;  // the partial WAV is removed with f
        if (!f.check(audio::write_pcm(f.file(), pcm))) break;
    }
    if (!f.finish()) {
        say_errno(s.msgs, path, errno);
        return false;
    }
    return true;
}

void print_summary(const Song& s, long n) {
    const double SR = s.voice.tuning.SR;
    const Messages& msgs = s.msgs;
    say(msgs, MsgKind::report, kSummary, static_cast<int>(s.st.tracks.size()), s.st.notes, s.st.sung,
        static_cast<double>(n) / SR, sr_int(SR), voz_orquil(s) ? "Orquil" : "VOREX", "");
    for (const Track& t : s.st.tracks) say(msgs, MsgKind::report, kTrackLine, t.name.c_str(), t.len / SR);
}

}  // namespace

int voice_filter(SongState& st) {
    auto& tracks = st.tracks;
    std::vector<int> remap(tracks.size(), -1);
    std::vector<Track> kept;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].has_voice) continue;
        remap[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(tracks[i]));
    }
    const int dropped = static_cast<int>(tracks.size() - kept.size());
    tracks = std::move(kept);
    for (Caption& c : st.caps) c.trk = remap[static_cast<std::size_t>(c.trk)];
    return dropped;
}

long song_length(const SongState& st) {
    int n = 0;
    for (const Track& t : st.tracks) n = std::max(n, t.len);
    return n;
}

bool mix_tracks(const SongState& st, std::vector<double>& mix) {
    mix.assign(static_cast<std::size_t>(song_length(st)), 0.0);
    std::vector<double> piece;
    return mix_chunk(st, 0, mix, piece);
}

double peak_of(std::span<const double> x) {
    double P = 0;
    for (double v : x) P = std::max(P, std::fabs(v));
    return P;
}

VOREX_CLONES std::vector<std::int16_t> to_pcm(std::span<const double> x) {
    std::vector<std::int16_t> pcm(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        double s = synth::round_away(v * 32767);  // taken for every sample, so the loop vectorises
        if (v < -1) s = -32767;
        else if (v > 1) s = 32767;
        else if (v != v) s = 0;  // NaN stays silent
        pcm[i] = static_cast<std::int16_t>(s);
    }
    return pcm;
}

std::string manifest_text(const Song& s, long n, double P) {
    std::string text = manifest_head(s, n, P);
    for (int i = 0; i < static_cast<int>(s.st.tracks.size()); ++i) text += manifest_track(s, i);
    return text + kManifestTail;
}

int mixdown(Song& s, const SampleSink& sink) {
    const Messages& msgs = s.msgs;
    if (s.voice.tuning.SININT >= 0.5) {
        const int dropped = voice_filter(s.st);
        const int kept = static_cast<int>(s.st.tracks.size());
        if (kept == 0) {
            say(msgs, MsgKind::error, "%s", kMsgNoVoice);
            return 1;
        }
        say(msgs, MsgKind::warning, kMsgDropped, dropped, kept);
    }
    const long n = song_length(s.st);
    if (n == 0) {
        say(msgs, MsgKind::error, "%s", kMsgEmpty);
        return 1;
    }
    double P = 0;
    if (!mix_song(s.st, s.voice.tuning.SR, n, P)) {
        say_errno(msgs, kStoreWord, errno);
        return 1;
    }
    const bool written = sink.bytes != nullptr ? append_wav_bytes(s, s.st.mix, P, *sink.bytes)
                                               : write_wav_file(s, sink.path, s.st.mix, P);
    if (!written) return 1;
    s.st.mix = Track{};  // its memory, before the stems
    print_summary(s, n);
    if (!s.opt.STEMS) return 0;
    return export_stems(s, *s.opt.STEMS, n, P);
}

}  // namespace vorex::song
