// Tracks, captions, the mixdown helpers and the letter voice's shares, tested in-process:
// growth and its amortised cost, channel reopening (also with cut names), caption recording,
// the JSON text rule, PCM conversion, the voice-only filter, the manifest text, and a sung note's
// length, which leaves the song's voice as it was.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "prosody/planner.hpp"
#include "song/mixdown.hpp"
#include "song/note.hpp"
#include "song/reader.hpp"
#include "song/song.hpp"
#include "song/tracks.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "synth/instruments.hpp"

namespace {

using namespace vorex::song;
// Writes by length because a string_view need not end in a zero byte, and adds no newline of its
// own.
void to_stderr(void*, vorex::MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// One song run's state around a default engine, at 44100 Hz.
struct SongUnit : ::testing::Test {
    // Members are built in this order, and the order matters: s takes the engine e, and the three
    // references below bind to parts of s, so e must come first and s before them.
    vorex::engine::Engine e;
    Song s{e, {}, {}, {}, {}, {}, {}};
    vorex::config::Tuning& tuning = s.voice.tuning;
    SongState& song_state = s.st;
    SongOptions& options = s.opt;

    // s already exists when this runs, since it is built with the fixture, so the message function
    // is set on both e and s.
    void SetUp() override {
        e.msgs.fn = to_stderr;
        s.msgs.fn = to_stderr;
        tuning.SR = 44100;
    }
    // The wrappers share their names with the functions they call, so the calls must be qualified:
    // inside the class the plain name finds only the members. SR is read at each call, so a test
    // that changes it first also changes how its tracks grow.
    void trk_add(Track& t, std::span<const double> x) { vorex::song::trk_add(t, x, tuning.SR); }
    void trk_add(Track& t, const std::vector<double>& x) {
        vorex::song::trk_add(t, std::span<const double>(x), tuning.SR);
    }
    void trk_add(Track& t, int count) { vorex::song::trk_add(t, count, tuning.SR); }
    int trk_open(const std::string& name) { return vorex::song::trk_open(song_state, name); }
    void cap_add(int trk, int n, std::string_view lang, std::string_view lyric) {
        vorex::song::cap_add(song_state, trk, n, lang, lyric);
    }
    int voice_filter() { return vorex::song::voice_filter(song_state); }
    // A failed mix is reported by the expectation but does not stop the test; the caller still
    // gets whatever mix holds.
    std::vector<double> mix_tracks() const {
        std::vector<double> mix;
        EXPECT_TRUE(vorex::song::mix_tracks(song_state, mix));
        return mix;
    }
    std::string manifest_text(long n, double P) const { return vorex::song::manifest_text(s, n, P); }
    int mixdown(const std::string& path) { return vorex::song::mixdown(s, SampleSink{path, nullptr}); }
    // Returns the note's samples without appending them, so the track's length stays the same
    // across calls.
    std::vector<double> sing_note(int trk, double f1, double vol, double d, std::string_view flag) {
        return vorex::song::sing_note(s, trk, f1, vol, d, flag);
    }
};

TEST_F(SongUnit, TrackGrowsByFourSecondsAndKeepsItsSamples) {
    Track t;
    trk_add(t, 0);
    EXPECT_TRUE(t.buf.empty());
    const std::vector<double> first(100, 0.5);
    trk_add(t, first);
    EXPECT_EQ(t.len, 100);
    EXPECT_EQ(t.buf.capacity(), 176500u);  // 100 + 4 s at 44100 Hz
    // The address is kept to detect a move: the next append brings the length to 100 + 176400 =
    // 176500, exactly the capacity, and must stay in the same buffer.
    const double* data = t.buf.data();
    trk_add(t, 176400);  // fills the room exactly: no reallocation
    EXPECT_EQ(t.buf.data(), data);
    EXPECT_EQ(t.len, 176500);
    // One sample past the capacity forces growth. The checks below look at the last sample of the
    // first append, the first zero of the rest and the new sample, so a growth that lost or
    // shifted data would show.
    trk_add(t, std::vector<double>{0.25});
    EXPECT_EQ(t.len, 176501);
    EXPECT_EQ(t.buf[99], 0.5);
    EXPECT_EQ(t.buf[100], 0.0);
    EXPECT_EQ(t.buf[176500], 0.25);
}

TEST_F(SongUnit, SilenceOverwritesOldContentsAndNegativeCountsDoNothing) {
    Track t;
    trk_add(t, std::vector<double>(10, 1.0));
    t.len = 0;  // pretend the room holds stale data
    // The buffer still holds the ten values of 1.0, so a rest has to write its zeros; merely
    // moving the length forward would bring the old sound back.
    trk_add(t, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.buf[static_cast<std::size_t>(i)], 0.0);
    trk_add(t, -5);
    EXPECT_EQ(t.len, 10);
}

// Growing by a fixed 400 samples would take about 200000 / 400 = 500 reallocations. Staying below
// 20 needs room that grows in proportion to the length: doubling from 400, for instance, passes
// 200000 after nine steps.
TEST_F(SongUnit, ManySmallAppendsReallocateOnlyLogarithmically) {
    tuning.SR = 100;  // four seconds = 400 samples
    Track t;
    int reallocations = 0;
    const double* last = nullptr;
    for (int i = 0; i < 200000; ++i) {
        trk_add(t, std::vector<double>{1.0});
        if (t.buf.data() != last) ++reallocations, last = t.buf.data();
    }
    EXPECT_EQ(t.len, 200000);
    EXPECT_LT(reallocations, 20);
}

TEST_F(SongUnit, ChannelsReopenByExactCutNameAndTheTableStopsAt64) {
    const std::string long_name(70, 'x');
    EXPECT_EQ(trk_open("a"), 0);
    EXPECT_EQ(trk_open("A"), 1);  // names are case-sensitive
    EXPECT_EQ(trk_open(long_name), 2);
    EXPECT_EQ(song_state.tracks[2].name, std::string(63, 'x'));
    // The lookup has to cut the name before comparing. The full 70 characters would never equal
    // the stored 63, and each reopening would add another track.
    EXPECT_EQ(trk_open(long_name), 2);
    EXPECT_EQ(trk_open(long_name + "y"), 2);  // same 63 bytes
    EXPECT_EQ(trk_open("a"), 0);
    // Indices 0 to 2 are taken, so these names fill 3 to 63 and the table is full afterwards.
    for (int i = 3; i < 64; ++i) EXPECT_EQ(trk_open("c" + std::to_string(i)), i);
    // With a full table, a new name gets the last index, 63, which already belongs to "c63",
    // instead of an error; the table does not grow.
    EXPECT_EQ(trk_open("sixty-fifth"), 63);
    EXPECT_EQ(song_state.tracks.size(), 64u);
}

TEST_F(SongUnit, CaptionsTimeTheNoteOnItsTrack) {
    const int a = trk_open("voz");
    trk_add(song_state.tracks[0], 66150);  // 1.5 s
    // The caption starts at the track's length at the time of the call, so it must be added before
    // the note's samples: 66150 to 66150 + 1000 = 67150. Underscores in the lyric become spaces.
    cap_add(a, 1000, "es", "hola_que_tal");
    ASSERT_EQ(song_state.caps.size(), 1u);
    const Caption& c = song_state.caps[0];
    EXPECT_EQ(c.trk, 0);
    EXPECT_EQ(c.start, 66150);
    EXPECT_EQ(c.end, 67150);
    EXPECT_EQ(c.lang, "es");
    EXPECT_EQ(c.text, "hola que tal");
    EXPECT_EQ(song_state.tracks[0].has_voice, 1);

    // Long fields are cut, not rejected: the language to 11 bytes and the text to 1099.
    cap_add(a, 1, "abcdefghijklmnop", std::string(1200, 'z'));
    EXPECT_EQ(song_state.caps[1].lang, "abcdefghijk");
    EXPECT_EQ(song_state.caps[1].text.size(), 1099u);
}

TEST_F(SongUnit, CaptionTableDropsNotesBeyond8192) {
    const int a = trk_open("coro");
    const int b = trk_open("solo");
    for (int i = 0; i < 8192; ++i) cap_add(a, 1, "es", "la");
    // The only note of b arrives when the table is full, so b has no caption at all. Its voice
    // mark must therefore be set apart from storing the caption.
    cap_add(b, 1, "es", "la");
    EXPECT_EQ(song_state.caps.size(), 8192u);
    EXPECT_EQ(song_state.tracks[1].has_voice, 1);  // still marked as a voice channel
}

// The scale is 32767 on both sides: 0.5 gives 16383.5, which rounds to 16384, and -0.7 gives
// -22936.9, which rounds to -22937. Clipping is symmetric, so -2.0 gives -32767 and not -32768.
// Infinities clip like other large values, and a NaN becomes 0.
TEST_F(SongUnit, PcmRoundsHalvesAwayAndClips) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<double> x = {0.5, -0.5, 1.0, -1.0, 1.5, -2.0, 0.0, 1e-6, -0.7, inf, -inf, nan};
    const std::vector<std::int16_t> want = {16384, -16384, 32767,  -32767, 32767,  -32767,
                                            0,     0,      -22937, 32767,  -32767, 0};
    EXPECT_EQ(to_pcm(x), want);
}

TEST_F(SongUnit, VoiceFilterKeepsVoicedTracksInOrderAndRenumbersCaptions) {
    for (const char* n : {"bajo", "voz", "bateria", "coro"}) trk_open(n);
    cap_add(1, 5, "es", "la");
    cap_add(3, 5, "en", "oh");
    cap_add(1, 5, "es", "le");
    // Tracks 1 and 3 become 0 and 1, so the captions' indices 1, 3, 1 must turn into 0, 1, 0. Left
    // as they were, index 3 would point past the two remaining tracks.
    EXPECT_EQ(voice_filter(), 2);
    ASSERT_EQ(song_state.tracks.size(), 2u);
    EXPECT_EQ(song_state.tracks[0].name, "voz");
    EXPECT_EQ(song_state.tracks[1].name, "coro");
    EXPECT_EQ(song_state.caps[0].trk, 0);
    EXPECT_EQ(song_state.caps[1].trk, 1);
    EXPECT_EQ(song_state.caps[2].trk, 0);
}

TEST_F(SongUnit, MixAddsTracksFromZero) {
    trk_open("a");
    trk_open("b");
    trk_add(song_state.tracks[0], std::vector<double>{0.5, 0.5, 0.5});
    trk_add(song_state.tracks[1], std::vector<double>{1.5});
    // The mix is as long as the longest track, and the shorter one adds nothing after its end. The
    // sum 0.5 + 1.5 = 2.0 is neither clipped nor scaled at this step.
    const std::vector<double> mix = mix_tracks();
    EXPECT_EQ(mix, (std::vector<double>{2.0, 0.5, 0.5}));
    EXPECT_EQ(peak_of(mix), 2.0);
}

TEST_F(SongUnit, ManifestText) {
    tuning.VOZM = 1;
    trk_open("bajo \"grave\"");
    trk_open("voz");
    trk_add(song_state.tracks[0], 44100);
    // Each caption is added before its samples, as its start is the track's current length. The
    // second one starts at 22050 / 44100 = 0.5 s and ends 441 samples later, at 0.51 s.
    cap_add(1, 22050, "es", "hola_ni\xC3\xB1o");
    trk_add(song_state.tracks[1], 22050);
    cap_add(1, 441, "en", "a\tb");
    trk_add(song_state.tracks[1], 441);
    const std::string want =
        "{\n"
        "  \"sample_rate\": 44100,\n"
        "  \"samples\": 44100,\n"
        "  \"mix_peak\": 0.123456789,\n"
        "  \"voz_motor\": 1,\n"
        "  \"tracks\": [\n"
        "    {\"name\": \"bajo \\\"grave\\\"\", \"file\": \"track0.f32\", \"samples\": 44100, \"captions\": []},\n"
        "    {\"name\": \"voz\", \"file\": \"track1.f32\", \"samples\": 22491, \"captions\": [\n"
        "      {\"start\": 0.000000, \"end\": 0.500000, \"lang\": \"es\", \"text\": \"hola ni\xC3\xB1o\"},\n"
        "      {\"start\": 0.500000, \"end\": 0.510000, \"lang\": \"en\", \"text\": \"a\\u0009b\"}\n"
        "    ]}\n"
        "  ]\n"
        "}\n";
    // The sample count and peak in the header come from these arguments, not from the tracks; the
    // peak is printed with nine decimals. Quotes and control characters are escaped, while the
    // UTF-8 bytes of the lyric pass unchanged.
    EXPECT_EQ(manifest_text(44100, 0.1234567891234), want);
}

// Stem samples are the track's doubles rounded to float as the hardware does: a value a hair
// above the largest float rounds down to it, a clearly larger one becomes an infinity, and the
// padding after the track's end is zero.
TEST_F(SongUnit, StemFloatsRoundToNearest) {
    const vorex::test::TempDir dir;
    options.STEMS = dir.file("st");
    // Floats just below the top of the range lie 2^104 apart. This value exceeds FLT_MAX by about
    // 2^102, a quarter of that step, so rounding to nearest goes back down to FLT_MAX.
    const double just_above = static_cast<double>(FLT_MAX) * (1 + std::ldexp(1.0, -26));
    const std::vector<double> samples = {0.1, just_above, -just_above, 1e300, -1e300, 0.5};
    trk_open("a");
    trk_open("b");
    trk_add(song_state.tracks[0], samples);
    // Eight zeros make this the longer track, so the six samples of the first are padded to eight
    // in its stem, 32 bytes in all.
    trk_add(song_state.tracks[1], 8);
    ASSERT_EQ(mixdown(dir.file("m.wav")), 0);
    const std::string bytes = vorex::test::read_file(dir.file("st/track0.f32"));
    ASSERT_EQ(bytes.size(), 8u * 4u);
    std::vector<float> got(8);
    // Builds each float from its bytes, lowest first, so the check fixes the file's byte order
    // whatever the host's. Going through unsigned char keeps bytes above 127 from being
    // sign-extended.
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint32_t u = 0;
        for (int b = 0; b < 4; ++b)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + static_cast<std::size_t>(b)]))
                 << (8 * b);
        std::memcpy(&got[i], &u, 4);
    }
    const float inf = std::numeric_limits<float>::infinity();
    // The stem keeps the track's own level: 0.1 stays 0.1f although the mix has a peak of 1e300.
    const std::vector<float> want = {0.1f, FLT_MAX, -FLT_MAX, inf, -inf, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(got, want);
}

// Lengths add up to the note, as in 142 + 858 = 1000, so rounding leaves no gap. The exception is
// a note with fewer samples than letters: four letters in 2 samples give a total of 4, more than
// was asked for.
TEST_F(SongUnit, LetterSharesFillTheNote) {
    EXPECT_EQ(letter_lengths("ta", 1000), (std::vector<int>{142, 858}));
    EXPECT_EQ(letter_lengths("a", 7), (std::vector<int>{7}));
    // More letters than samples: every letter keeps one sample.
    EXPECT_EQ(letter_lengths("tttt", 2), (std::vector<int>{1, 1, 1, 1}));
}

// Class 0 holds the vowels and is also the fallback: 'z', capitals, control bytes and 255 all land
// there. The table uses unsigned char so that 255 fits; where char is signed, it reaches the
// function as a negative value.
TEST(LetterClass, ClassifiesLetters) {
    struct Case {
        unsigned char c;
        int want;
    };
    // clang-format off
    constexpr Case cases[] = {{'a', 0}, {'u', 0}, {'m', 1}, {'y', 1}, {'w', 1}, {'r', 1},
                              {'s', 2}, {'h', 2}, {'x', 2}, {'f', 2}, {'k', 3}, {'b', 3},
                              {'d', 3}, {'z', 0}, {'A', 0}, {0, 0},   {7, 0},   {255, 0}};
    // clang-format on
    for (auto [c, want] : cases) EXPECT_EQ(letter_class(static_cast<char>(c)), want) << "byte " << int(c);
}

// The code is the name's position in this list. Case matters, and -1 also marks names that are
// instruments but not oscillators, such as "kick".
TEST_F(SongUnit, OscillatorCodes) {
    const char* names[] = {"square", "triangle", "saw", "sine", "hexagon", "noise", "noiseshort"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(osc_code(names[i]), i);
    EXPECT_EQ(osc_code("Square"), -1);
    EXPECT_EQ(osc_code("kick"), -1);
}

// Repeated hits and chords come from the note cache: the track holds exactly what rendering each
// note afresh gives, also for arguments that differ only in a zero's sign, and after eviction.
TEST_F(SongUnit, RepeatedNotesGiveTheSamplesOfAFreshRendering) {
    const int t = trk_open("notas");
    // The zeros of kick_neg and kick_pos compare equal with ==, so a cache that matched notes that
    // way could hand one the samples of the other.
    const Note kick{{60}, 0.8, 0.25, "kick"}, kick_neg{{-0.0}, 0.8, 0.25, "kick"}, kick_pos{{0.0}, 0.8, 0.25, "kick"};
    const Note soft{{60}, 0.4, 0.25, "kick"}, shorter{{60}, 0.8, 0.2, "kick"};
    const Note chord{{261.63, 329.63, 392}, 0.5, 0.3, "triangle"}, other{{261.63, 329.63}, 0.5, 0.3, "triangle"};
    const Note odd{{440}, 0.5, 0.1, "zumbido"};  // unknown: plays as square, warned every time
    const Note big{{100}, 0.5, 20.0, "sine"};    // too long to be kept
    // The order mixes immediate repeats, repeats after other notes and near misses that differ in
    // one argument, so a wrong match would put the wrong samples in the track.
    const std::vector<Note> notes = {kick, chord,   kick, other, chord, kick_neg, kick_pos, kick_neg,
                                     soft, shorter, odd,  odd,   big,   big,      kick,     soft};
    std::vector<double> want;
    for (const Note& n : notes) {
        // Goes through the cache and appends to the track, while the code below renders the same
        // note directly with the synth functions.
        render_note(s, t, n, "x.tonsel", 1, n.flag);
        std::vector<double> one;
        if (n.flag == "kick") {
            one = vorex::synth::drum("kick", n.freqs[0], n.vol, n.dur, tuning.SR);
        } else {
            // An unknown name such as "zumbido" falls through to 0, the code of square.
            const unsigned code = n.flag == "triangle" ? 1u : n.flag == "sine" ? 3u : 0u;
            // This first rendering only supplies the length. The voices are then added to zeros in
            // the order of the frequencies, since another order could change the last bits, and
            // the final comparison is of bytes.
            one.assign(vorex::synth::render_osc(code, n.freqs[0], n.dur, n.vol, tuning.SR).size(), 0.0);
            for (double f : n.freqs) {
                const std::vector<double> p = vorex::synth::render_osc(code, f, n.dur, n.vol, tuning.SR);
                for (std::size_t i = 0; i < one.size(); ++i) one[i] += p[i];
            }
            // A chord is divided by the square root of its number of notes, about 1.732 for three;
            // a single note keeps its level.
            if (n.freqs.size() > 1)
                for (double& x : one) x /= std::sqrt(static_cast<double>(n.freqs.size()));
        }
        want.insert(want.end(), one.begin(), one.end());
    }
    // Notes served from the cache count as well.
    EXPECT_EQ(song_state.notes, static_cast<int>(notes.size()));
    std::vector<double> got(want.size());
    ASSERT_TRUE(trk_read(song_state.file, song_state.tracks[0], 0, got));
    ASSERT_EQ(song_state.tracks[0].len, static_cast<int>(want.size()));
    // Compares bytes because == would accept 0.0 for -0.0 and would reject two identical NaNs.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(double)), 0);
    // Only nine of the sixteen notes are distinct, so the cache must not hold an entry for each
    // note played.
    EXPECT_LT(s.notes.kept.size(), notes.size());
}

// A Spanish sung note needs no espeak-ng: exact length, fades, peak at volume x VOZG, and the
// song's tuning values stay as they were.
TEST_F(SongUnit, FormantVoiceNoteHasTheNoteLengthAndLeavesTheVoiceAsItWas) {
    // The 0.8 given here differs from the FSCALE of 1.25 set below, so a per-track value left
    // behind in the song's tuning would show in the check after each note.
    vorex::config::set_track_fs(s.voice.scales, "Canto", 0.8, 1);
    tuning.VOZG = 0.5;
    tuning.FSCALE = 1.25;
    const int t = trk_open("canto");
    for (double d : {0.25, 1.0, 0.01}) {
        const std::vector<double> sung = sing_note(t, 440, 0.8, d, "voz_la");
        ASSERT_EQ(sung.size(), static_cast<std::size_t>(std::max(1.0, std::round(d * 44100)))) << d;
        EXPECT_EQ(sung.front(), 0.0) << d;
        double peak = 0;
        for (double x : sung) peak = std::max(peak, std::fabs(x));
        // The limit is 0.8 x 0.5 = 0.4, with a small margin for rounding. The lower bound applies
        // from 0.25 s; the note of 0.01 s, 441 samples long, only has to stay under the limit.
        EXPECT_LE(peak, 0.4 + 1e-12) << d;
        if (d >= 0.25) { EXPECT_GT(peak, 0.3) << d; }
        EXPECT_EQ(tuning.FSCALE, 1.25);
    }
    EXPECT_EQ(song_state.sung, 3);
    ASSERT_EQ(song_state.caps.size(), 3u);
    EXPECT_EQ(song_state.caps[1].start, 0);  // sing_note does not append; render_note does
    EXPECT_EQ(song_state.caps[1].end, 44100);
}

}  // namespace
