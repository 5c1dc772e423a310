// Imported songs through the built binary: --import writes a readable .tonsel (or nothing, with
// status 1, for a broken file), -s renders a MIDI file with every note within one sample of its
// time from the tempo map, -s - reads the song from standard input, and the song traps: the lyric
// whose first word is a language code, and the example voices that must not change a song.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/midi_build.hpp"
#include "support/run.hpp"

namespace {

using namespace vorex::test;

RunResult vx(const std::vector<std::string>& args, RunOptions opt = {}) {
    opt.program = VOREX_BIN;
    if (opt.env.empty()) opt.env.emplace_back("PATH", "/nonexistent");  // no espeak-ng: the same sound everywhere
    return run(args, opt);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<float> floats(const std::string& path) {
    const std::string b = slurp(path);
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
}

// Organ (square) notes with gaps, under tempo changes of no round length; the expected onsets
// in seconds.
std::string organ(std::vector<double>& onsets) {
    const std::uint32_t tempos[] = {500000, 468750, 333333, 617284};
    std::string conductor, mel = ev(0, {0xC0, 16});
    double t = 0;
    for (int i = 0; i < 12; ++i) {
        const double spq = tempos[i / 3] / 1e6;                                // seconds per quarter
        if (i % 3 == 0) conductor += tempo(i == 0 ? 0 : 1440, tempos[i / 3]);  // three quarters later
        onsets.push_back(t);
        mel += note(0, 0, 60 + i, 240) + ev(240, {0xB0, 7, 100});  // an eighth, then an eighth's rest
        t += spq;
    }
    return header(1, 2, 480) + track(conductor) + track(mel);
}

TEST(ImportCli, MidiRendersInTimeWithTheTempoMap) {
    TempDir dir;
    std::vector<double> onsets;
    const std::string mid = dir.write("organo.mid", organ(onsets));
    const RunResult r = vx({"-s", mid, dir.file("o.wav"), "--stems", dir.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> x = floats(dir.file("st/track0.f32"));
    std::size_t at = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        while (at < x.size() && x[at] == 0.0f) ++at;       // the note's first sound...
        const double start = static_cast<double>(at) - 1;  // ...after its envelope's first sample, 0
        EXPECT_LE(std::fabs(start - onsets[i] * 44100), 1.0) << "note " << i;
        while (at < x.size() && !(x[at] == 0.0f && x[at + 1] == 0.0f && x[at + 2] == 0.0f)) ++at;  // to its end
    }
}

TEST(ImportCli, ImportWritesAReadableSongThatSingsTheSame) {
    TempDir dir;
    const std::string words = meta(0, 0x01, "@TLa luna") + meta(0, 0x01, "/Lu") + meta(480, 0x01, "na ");
    const std::string mid =
        dir.write("luna.kar", header(1, 2, 480) + track(note(0, 0, 67, 480) + note(0, 0, 69, 480)) + track(words));
    RunResult r = vx({"--import", mid});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string song = slurp(dir.file("luna.tonsel"));
    EXPECT_EQ(
        song.rfind("# Canción importada por vorex de \"" + mid + "\" (MIDI formato 1, 2 pistas, 480 ticks por negra)\n",
                   0),
        0u)
        << song;
    EXPECT_NE(song.find("# Título: La luna\n"), std::string::npos);
    EXPECT_NE(song.find("392.00hz-201v-voz_es_[Lu]na-$1\n440.00hz-201v-voz_es_Lu[na]-$1\n"), std::string::npos) << song;
    // The written song, the MIDI file and the song on standard input make the same WAV.
    ASSERT_EQ(vx({"-s", dir.file("luna.tonsel"), dir.file("a.wav")}).status, 0);
    ASSERT_EQ(vx({"-s", mid, dir.file("b.wav")}).status, 0);
    RunOptions in;
    in.input = song;
    r = vx({"-s", "-", dir.file("c.wav")}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir.file("a.wav")), slurp(dir.file("b.wav")));
    EXPECT_EQ(slurp(dir.file("a.wav")), slurp(dir.file("c.wav")));
    in.input = slurp(mid);  // a MIDI file on standard input too
    ASSERT_EQ(vx({"-s", "-", dir.file("d.wav")}, in).status, 0);
    EXPECT_EQ(slurp(dir.file("a.wav")), slurp(dir.file("d.wav")));
}

TEST(ImportCli, BrokenFilesEndWithStatusOneAndWriteNothing) {
    TempDir dir;
    std::string cut = header(0, 1, 480) + track(note(0, 0, 60, 480));
    cut.resize(cut.size() - 3);
    const struct {
        const char* file;
        std::string bytes;
        std::vector<std::string> extra;
        std::string err;  // after the file's path when it starts with its name
    } cases[] = {
        {"corta.mid", cut, {}, "corta.mid: un bloque dice medir 13 bytes, pero el archivo termina antes (byte 14)\n"},
        {"tempo.mid", header(0, 1, 480) + track(tempo(0, 0)), {}, "tempo.mid: tempo 0 en la pista 1\n"},
        {"texto.mid", "hola", {}, "texto.mid: no es un archivo MIDI ni MusicXML\n"},
        {"bien.mid",
         header(0, 1, 480) + track(note(0, 0, 60, 480)),
         {"--track", "0"},
         "valor de --track inválido: 0 (debe ser un entero entre 1 y 999)\n"},
        {"bien2.mid",
         header(0, 1, 480) + track(note(0, 0, 60, 480)),
         {"--language", "es-ES"},
         "código de idioma inválido: es-ES (solo letras minúsculas y cifras)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.write(c.file, c.bytes);
        std::vector<std::string> args = {"--import", path, "-o", dir.file("out.tonsel")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = vx(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, (c.err.rfind(c.file, 0) == 0 ? dir.path() + "/" : "") + c.err);
        EXPECT_FALSE(exists(dir.file("out.tonsel")));
        if (std::string(c.file) == "texto.mid") continue;  // a text goes to the song reader
        args = {"-s", path, dir.file("out.wav")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        r = vx(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(exists(dir.file("out.wav")));
    }
}

TEST(ImportCli, LyricStartingWithACodeThatIsASpanishWordIsWarnedOnce) {
    TempDir dir;
    // An espeak-ng that knows Latin and Greek.
    const std::string espeak = dir.write("espeak-ng",
                                         "#!/bin/sh\n"
                                         "if [ \"$1\" = --voices ]; then\n"
                                         "  echo 'Pty Language Age/Gender VoiceName File Other Languages'\n"
                                         "  echo ' 5  la  M  latin  itc/la'\n"
                                         "  echo ' 5  el  M  greek  grk/el'\n"
                                         "  exit 0\n"
                                         "fi\n"
                                         "echo la\n");
    ASSERT_EQ(::chmod(espeak.c_str(), 0755), 0);
    RunOptions o;
    o.env.emplace_back("PATH", dir.path() + ":/bin:/usr/bin");
    const std::string song = dir.write(
        "s.tonsel", "def v\n220hz-200v-voz_la_niña_canta\n220hz-200v-voz_el_amor\n220hz-200v-voz_es_la_luna\nend\n");
    const RunResult r = vx({"-s", song, dir.file("s.wav")}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err.rfind("aviso: 'voz_la_niña_canta' se canta en latín ('la' es un código de idioma); para cantarlo en "
                    "español escriba voz_es_la_niña_canta\n",
                    0),
        0u)
        << r.err;
    EXPECT_EQ(r.err.find("voz_el_amor"), std::string::npos);  // once a run
}

TEST(ImportCli, ExampleVoicesLeaveTheSongsTempoAndSingingVoice) {
    TempDir dir;
    const std::string song = std::string(VOREX_SOURCE_DIR) + "/examples/orquil.tonsel";
    const RunResult plain = vx({"-s", song, dir.file("a.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string summary = plain.err.substr(0, plain.err.find('\n'));
    for (const char* v : {"aguda", "grave", "nino", "robot"}) {
        const RunResult r =
            vx({"-c", std::string(VOREX_SOURCE_DIR) + "/examples/" + v + ".vrx", "-s", song, dir.file("b.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), summary) << v;
    }
}

}  // namespace
