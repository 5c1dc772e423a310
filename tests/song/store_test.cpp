// The memory budget of a song's tracks: with a budget of nothing and tiny blocks (every whole block
// in the temporary file, blocks of zeros elided) the mix, the WAV, the stems and the manifest have
// the bytes of a song held wholly in memory; and the temporary file is gone when the run ends,
// whether it succeeds, fails with a message or stops on an exception.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "config/voice.hpp"
#include "song/mixdown.hpp"
#include "song/reader.hpp"
#include "song/song.hpp"
#include "song/tracks.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

namespace {

using namespace vorex::song;
using vorex::test::read_file;
using vorex::test::TempDir;

// Open descriptors of this process whose file lies in dir (a nameless file shows as "dir/#ino").
int open_files_in(const std::string& dir) {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (const dirent* ent = ::readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + ent->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        if (std::string(target, static_cast<std::size_t>(len)).rfind(dir + "/", 0) == 0) ++n;
    }
    ::closedir(d);
    return n;
}

int entries_in(const std::string& dir) {
    int n = 0;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* ent = ::readdir(d))
        if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..") ++n;
    ::closedir(d);
    return n;
}

void quiet(void*, vorex::MsgKind, std::string_view) {}

// The outputs of one song: WAV, manifest and every stem, as bytes.
struct Outputs {
    std::string wav, manifest;
    std::vector<std::string> stems;
    bool operator==(const Outputs&) const = default;
};

Outputs read_outputs(const std::string& wav, const std::string& stems, int tracks) {
    Outputs o{read_file(wav), read_file(stems + "/manifest.json"), {}};
    for (int i = 0; i < tracks; ++i) o.stems.push_back(read_file(stems + "/track" + std::to_string(i) + ".f32"));
    return o;
}

// Fills four tracks the same way whatever the budget: appends of odd lengths, long rests (blocks of
// zeros), a run of -0.0 (a block that must be kept), a NaN, values beyond 1 so the mix is scaled,
// and tracks of different lengths; interleaved, or one channel after the other (then a later
// track runs past an earlier one, and one is shorter than the track after it).
void fill(SongState& st, double SR, bool by_channel = false) {
    for (const char* name : {"bajo", "voz", "silencio", "ruido"}) trk_open(st, name);
    std::uint32_t r = 12345;
    const auto next = [&r] {
        r = 1103515245u * r + 12345u;
        return static_cast<double>((r >> 8) & 0xFFFF) / 65536.0 * 3.0 - 1.5;
    };
    const auto put = [&](int round, int trk) {
        std::vector<double> x(static_cast<std::size_t>(37 + 23 * round + 11 * trk));
        for (double& v : x) v = next();
        if (trk == 2) {
            trk_put(st, trk, static_cast<int>(x.size()) * 3, SR);  // only rests
            return;
        }
        if (round == 3 && trk == 1) std::fill(x.begin(), x.end(), -0.0);
        if (round == 5 && trk == 3) x[7] = std::numeric_limits<double>::quiet_NaN();
        trk_put(st, trk, x, SR);
        if (round % 4 == trk) trk_put(st, trk, 150, SR);
    };
    for (int a = 0; a < (by_channel ? 4 : 12); ++a)
        for (int b = 0; b < (by_channel ? 12 : 4); ++b) by_channel ? put(b, a) : put(a, b);
    std::vector<double> tail(301, 0.25);
    trk_put(st, 0, tail, SR);
}

// Budgets of the store tests: the song's own (everything in memory), none at all with blocks of
// several sizes, and a small one.
struct Budget {
    std::size_t mem_bytes;
    int block;
};
constexpr Budget kBudgets[] = {{kTrackMemBytes, kTrackBlock}, {0, 1}, {0, 7}, {0, 64}, {4096, 16}};

TEST(TrackStore, TinyBudgetGivesTheBytesOfASongHeldInMemory) {
    const TempDir dir;
    std::vector<Outputs> got;
    for (const Budget& c : kBudgets) {
        vorex::engine::Engine e;
        e.msgs.fn = quiet;
        Song s{e, {}, {}, {}, {}, {}, {}};
        s.voice.tuning.SR = 44100;
        s.st.file.lim = StoreLimits{c.mem_bytes, c.block, dir.path()};
        const std::string out = dir.file("case" + std::to_string(got.size()));
        s.opt.STEMS = out + "-st";
        fill(s.st, s.voice.tuning.SR);
        if (c.mem_bytes == 0) {
            EXPECT_GT(s.st.file.end, 0) << c.block;  // blocks went to the file
            EXPECT_EQ(open_files_in(dir.path()), 1) << c.block;
            int zero_blocks = 0;
            for (const Track& t : s.st.tracks)
                for (std::int64_t at : t.where) zero_blocks += at == kZeroBlock;
            EXPECT_GT(zero_blocks, 0) << c.block;
        }
        ASSERT_EQ(mixdown(s, SampleSink{out + ".wav", nullptr}), 0) << c.block;
        got.push_back(read_outputs(out + ".wav", out + "-st", 4));
    }
    EXPECT_GT(vorex::test::parse_wav(got[0].wav).samples.size(), 1000u);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_TRUE(got[i] == got[0]) << "case " << i;
    EXPECT_EQ(open_files_in(dir.path()), 0);
}

// Without stems, the blocks of the tracks are summed into the mix as they settle, in track order,
// once the tracks before them are summed there; the WAV keeps the bytes of a mix summed at the end,
// and the temporary file holds less than the tracks would.
TEST(TrackStore, MixSummedWhileTracksRenderKeepsTheBytes) {
    const TempDir dir;
    for (const bool by_channel : {false, true}) {
        std::string want;
        for (const Budget& c : kBudgets) {
            const std::string tag =
                (by_channel ? "by channel, block " : "interleaved, block ") + std::to_string(c.block);
            std::int64_t kept_bytes = 0;  // the file of the same song with every track kept
            for (const bool absorb : {false, true}) {
                vorex::engine::Engine e;
                e.msgs.fn = quiet;
                Song s{e, {}, {}, {}, {}, {}, {}};
                s.voice.tuning.SR = 44100;
                s.st.file.lim = StoreLimits{c.mem_bytes, c.block, dir.path()};
                s.st.absorb = absorb;
                fill(s.st, s.voice.tuning.SR, by_channel);
                int summed = 0;
                for (const Track& t : s.st.tracks)
                    for (std::int64_t at : t.where) summed += at == kMixedBlock;
                const bool over = c.mem_bytes < kTrackMemBytes;  // the song passes this budget
                if (!absorb) {
                    kept_bytes = s.st.file.end;
                    EXPECT_EQ(summed, 0) << tag;
                } else if (over) {
                    EXPECT_GT(summed, 0) << tag;
                    EXPECT_LT(s.st.file.end, kept_bytes) << tag;
                } else {
                    EXPECT_EQ(summed, 0) << tag;
                }
                const std::string wav = dir.file("mix.wav");
                ASSERT_EQ(mixdown(s, SampleSink{wav, nullptr}), 0) << tag;
                if (want.empty()) want = read_file(wav);
                EXPECT_EQ(read_file(wav), want) << tag << (absorb ? ", summed early" : "");
            }
        }
        EXPECT_GT(vorex::test::parse_wav(want).samples.size(), 1000u);
    }
    EXPECT_EQ(open_files_in(dir.path()), 0);
}

// Whole runs of the song engine: the file is made for the run and closed when run_song returns, on
// success (with the bytes of a run held in memory), after a failed WAV and after the 12-hour limit
// stopped the reading.
struct TempFileRun {
    std::string tmp;          // the directory of the block file
    int open_at_report = -1;  // open files in tmp when the last message arrived
};

void note_open(void* ctx, vorex::MsgKind, std::string_view) {
    auto* r = static_cast<TempFileRun*>(ctx);
    r->open_at_report = open_files_in(r->tmp);
}

int sing(const std::string& song, const std::string& wav, const std::string& stems, const StoreLimits& lim,
         TempFileRun& run) {
    vorex::engine::Engine e;
    vorex::config::resolve(e.voice);
    e.msgs = vorex::Messages{note_open, &run, false, false};
    SongOptions opt;
    opt.STEMS = stems;
    opt.store = lim;
    return run_song(e, song, wav, opt);
}

TEST(TrackStore, TemporaryFileIsGoneWhateverTheOutcome) {
    const TempDir dir;
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    const StoreLimits tiny{0, 16, tmp};
    const std::string song = dir.write("c.tonsel",
                                       "#! base = 0.05\n"
                                       "def bajo\n110hz-200v-saw-$3\n$2\n220+330hz-150v-triangle-$4\nend\n"
                                       "def bombo\nR\n60hz-220v-kick-$2\n0hz-90v-hihat\nend\n"
                                       "def bajo\n55hz-250v-square-$5\nend\n");

    TempFileRun ok{tmp, -1};
    ASSERT_EQ(sing(song, dir.file("a.wav"), dir.file("a"), tiny, ok), 0);
    EXPECT_EQ(ok.open_at_report, 1);  // the stems report came while the file was open
    EXPECT_EQ(open_files_in(tmp), 0);
    TempFileRun in_memory{dir.file("unused"), -1};
    ASSERT_EQ(sing(song, dir.file("b.wav"), dir.file("b"), StoreLimits{}, in_memory), 0);
    EXPECT_TRUE(read_outputs(dir.file("a.wav"), dir.file("a"), 2) == read_outputs(dir.file("b.wav"), dir.file("b"), 2));

    TempFileRun no_wav{tmp, -1};
    EXPECT_EQ(sing(song, dir.file("missing/c.wav"), dir.file("c"), tiny, no_wav), 1);
    EXPECT_EQ(no_wav.open_at_report, 1);  // "wav: ..." came while the file was open
    EXPECT_EQ(open_files_in(tmp), 0);

    // A note, then 7 and 6 hours of rest at 1000 Hz: the second rest passes the 12 hours.
    const std::string too_long = dir.write("l.tonsel",
                                           "#! muestreo = 1000\n#! base = 3600\n"
                                           "def a\n440hz-200v-sine-$0.01\n$7\n$6\nend\n");
    TempFileRun stopped{tmp, -1};
    EXPECT_EQ(sing(too_long, dir.file("d.wav"), dir.file("d"), tiny, stopped), 1);
    EXPECT_EQ(stopped.open_at_report, 1);
    EXPECT_EQ(open_files_in(tmp), 0);
    EXPECT_EQ(entries_in(tmp), 0);  // the file never had a name there, or lost it at once
}

// A block file that cannot be made stops the run at the first note that needs it, with the system's
// reason, and leaves no WAV; the lines read before keep their messages.
TEST(TrackStore, AFailingBlockFileEndsTheRunWithItsReason) {
    const TempDir dir;
    const std::string song = dir.write("c.tonsel", "def a\nnada\n110hz-200v-saw-$3\nmas nada\nend\n");
    vorex::engine::Engine e;
    vorex::config::resolve(e.voice);
    std::string log;
    e.msgs = vorex::Messages{
        [](void* ctx, vorex::MsgKind, std::string_view line) { static_cast<std::string*>(ctx)->append(line); }, &log,
        false, false};
    SongOptions opt;
    opt.store = StoreLimits{0, 16, dir.file("no-existe")};
    EXPECT_EQ(run_song(e, song, dir.file("c.wav"), opt), 1);
    EXPECT_EQ(log, song + ":2: sintaxis no reconocida: nada\narchivo temporal: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.wav")));
}

}  // namespace
