// Voice file: tuning lines (separators, comments, decimal comma, empty values), phoneme overrides,
// channel formant scales and their locking, messages with path and line, long lines, and the
// template (defaults, phoneme lines, reading it back gives the same template).
#include "config/voice.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/phoneme.hpp"
#include "config/tuning.hpp"
#include "support/run.hpp"

using namespace vorex::config;
using vorex::config::PH_DEFAULT;

namespace {

void to_stderr(void*, vorex::MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }
const char* env_lookup(const char* name) { return std::getenv(name); }

struct VoiceTest : ::testing::Test {
    vorex::test::TempDir dir;
    Voice voice;
    Tuning& tuning = voice.tuning;
    vorex::config::PhonemeTable& PH = voice.PH;
    TrackScales& track_scales = voice.scales;
    const vorex::Messages msgs{to_stderr, nullptr};

    void SetUp() override { unset_all(); }
    void TearDown() override { unset_all(); }
    static void unset_all() {
        for (const Param& p : PARAMS) unsetenv(p.tname);
    }
    void reset() { voice = Voice{}; }
    // The tuning values as the command line resolves them: environment, voice file, defaults.
    void load_tun() {
        load_env(voice.settings.env, env_lookup);
        resolve(voice);
    }
    bool read_voice_file(const std::string& path) { return vorex::config::read_voice_file(voice, path, msgs); }
    void set_track_fs(const std::string& name, double v, int priority) {
        vorex::config::set_track_fs(track_scales, name, v, priority);
    }
    const TrackFs* find_track_fs(const std::string& name) const {
        return vorex::config::find_track_fs(track_scales, name);
    }
    const vorex::config::Phoneme& row(char sym) const {
        for (const auto& p : PH)
            if (p.sym == sym) return p;
        ADD_FAILURE() << "no row " << sym;
        return PH[0];
    }
    std::string template_text() const {
        std::FILE* f = std::tmpfile();
        print_template(voice, f);
        const long size = std::ftell(f);
        std::rewind(f);
        std::string s(static_cast<std::size_t>(size), '\0');
        EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
        std::fclose(f);
        return s;
    }
    // Reads a voice file with the given content; returns what it printed on standard error.
    std::string read(const std::string& content, const std::string& name = "v.vrx") {
        const std::string path = dir.write(name, content);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(read_voice_file(path));
        return ::testing::internal::GetCapturedStderr();
    }
    std::string path(const std::string& name = "v.vrx") const { return dir.file(name); }
};


}  // namespace

TEST_F(VoiceTest, TuningLinesAreRecorded) {
    struct Case {
        const char* line;
        double Tuning::*var;
        double want;
    };
    const Case cases[] = {
        {"Pitch: 120,5", &Tuning::G_F0, 120.5},          // lower-cased, ':' separator, decimal comma
        {"F0 = 130", &Tuning::G_F0, 130},                // tuning name in any case
        {"pitch = 120 # grave", &Tuning::G_F0, 120},     // comment removed
        {"  \tvelocidad=0.9\r", &Tuning::G_SPEED, 0.9},  // white space and CR around
        {"jitter =", &Tuning::JITTER, 0},                // empty value reads as 0
        {"volumen = 1.2abc", &Tuning::VOL, 1.2},         // text after the number ignored
        {"cola = abc", &Tuning::TAIL, 0},                // no number reads as 0
        {"muestreo = 1e3", &Tuning::SRATE, 1000},
        {"a:b = 3", &Tuning::T_TR, 0.02},  // split at '=' first: "a:b" is unknown
    };
    for (const Case& c : cases) {
        reset();
        const std::string err = read(std::string(c.line) + "\n");
        load_tun();
        EXPECT_EQ(tuning.*c.var, c.want) << c.line;
        if (std::string(c.line) != "a:b = 3") { EXPECT_EQ(err, "") << c.line; }
    }
}

TEST_F(VoiceTest, LaterLineOfTheSameValueWinsThroughEitherName) {
    EXPECT_EQ(read("pitch = 120\nf0 = 130\n"), "");
    load_tun();
    EXPECT_EQ(tuning.G_F0, 130);
    setenv("F0", "150", 1);
    load_tun();
    EXPECT_EQ(tuning.G_F0, 150);  // the environment still wins over the file
}

TEST_F(VoiceTest, BadLinesAreReportedWithPathAndLineAndSkipped) {
    const std::string content =
        "# comentario\n"
        "\n"
        "sin separador\n"        // 3
        "agente.volumen = 2\n"   // 4
        "fonema.a = 800 1300\n"  // 5: only two numbers
        "fonema.xy = 1 2 3\n"    // 6: more than one byte after the dot
        "nada = 1\n"             // 7
        "fonema.q = 1 2 3\n"     // 8: 'q' is not a phoneme (symbols keep their case)
        "fonema. = 1 2 3\n"      // 9
        "Coro.Volumen: 1\n"      // 10
        "pitch = 99\n";          // 11: still read after the bad lines
    const std::string p = path();
    const std::string want = p + ":3: falta '=' \n" + p + ":4: propiedad de canal desconocida 'agente.volumen'\n" + p +
                             ":5: fonema invalido\n" + p + ":6: parametro desconocido 'fonema.xy'\n" + p +
                             ":7: parametro desconocido 'nada'\n" + p + ":8: fonema invalido\n" + p +
                             ":9: parametro desconocido 'fonema.'\n" + p +
                             ":10: propiedad de canal desconocida 'coro.volumen'\n";
    EXPECT_EQ(read(content), want);
    EXPECT_EQ(row('a').f1, PH_DEFAULT[0].f1);
    EXPECT_EQ(row('a').f2, PH_DEFAULT[0].f2);
    load_tun();
    EXPECT_EQ(tuning.G_F0, 99);
}

TEST_F(VoiceTest, PhonemeOverridesPatchOneRowExactly) {
    const std::string err = read(
        "fonema.N = 250 2000 2800\n"        // the row of N (palatal nasal), not n; duration kept
        "fonema.a = 700\t1200  2400 0,2\n"  // four numbers: duration too
        "FONEMA.e = 1 2 3 4 5\n");          // extra numbers ignored
    EXPECT_EQ(err, "");
    EXPECT_EQ(row('N').f2, 2000);
    EXPECT_EQ(row('N').dur, 0.085);
    EXPECT_EQ(row('n').f2, 1500);
    EXPECT_EQ(row('a').f1, 700);
    EXPECT_EQ(row('a').f2, 1200);
    EXPECT_EQ(row('a').f3, 2400);
    EXPECT_EQ(row('a').dur, 0.2);
    EXPECT_EQ(row('e').f1, 1);
    EXPECT_EQ(row('e').dur, 4);
}

TEST_F(VoiceTest, ChannelScalesLockAgainstSongDirectives) {
    EXPECT_EQ(read("Agente.Formantes = 0.85\n"), "");
    const TrackFs* e = find_track_fs("AGENTE");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fs, 0.85);
    EXPECT_EQ(e->locked, 1);
    set_track_fs("AGENTE", 2.0, 0);  // a song directive cannot change a voice-file scale
    EXPECT_EQ(find_track_fs("agente")->fs, 0.85);
    set_track_fs("agente", 0.9, 1);  // a later voice-file line can
    EXPECT_EQ(find_track_fs("agente")->fs, 0.9);

    set_track_fs("coro", 1.2, 0);
    set_track_fs("Coro", 1.3, 0);  // same channel, last directive wins
    EXPECT_EQ(find_track_fs("coro")->fs, 1.3);
    EXPECT_EQ(find_track_fs("coro")->locked, 0);
    EXPECT_EQ(read("coro.fscale = 0.7\n", "w.vrx"), "");
    EXPECT_EQ(find_track_fs("coro")->fs, 0.7);
    EXPECT_EQ(track_scales.ntfs, 2);
    EXPECT_EQ(find_track_fs("nadie"), nullptr);
}

TEST_F(VoiceTest, ThirtyThirdChannelIsIgnoredSilently) {
    std::string content;
    for (int i = 1; i <= 33; ++i) content += "c" + std::to_string(i) + ".formantes = " + std::to_string(i) + "\n";
    EXPECT_EQ(read(content), "");
    EXPECT_EQ(track_scales.ntfs, 32);
    ASSERT_NE(find_track_fs("c32"), nullptr);
    EXPECT_EQ(find_track_fs("c32")->fs, 32);
    EXPECT_EQ(find_track_fs("c33"), nullptr);
}

TEST_F(VoiceTest, LongChannelNamesAreFoundByTheirFirst63Bytes) {
    const std::string name(70, 'v');
    set_track_fs(name, 1.5, 0);
    set_track_fs(name, 1.6, 0);  // the same channel, not a second entry
    EXPECT_EQ(track_scales.ntfs, 1);
    ASSERT_NE(find_track_fs(name), nullptr);
    EXPECT_EQ(find_track_fs(name)->fs, 1.6);
    EXPECT_EQ(find_track_fs(std::string(63, 'V'))->fs, 1.6);
    EXPECT_EQ(find_track_fs(std::string(62, 'v')), nullptr);
}

TEST_F(VoiceTest, LongLinesAreReadWhole) {
    // The tail of a long comment must never become a setting, and line numbers count file lines.
    const std::string comment = "#" + std::string(600, 'x') + "pitch = 50\n";
    const std::string value = "cola = " + std::string(600, ' ') + "0.3\n";
    const std::string err = read(comment + value + "nada = 1\n");
    EXPECT_EQ(err, path() + ":3: parametro desconocido 'nada'\n");
    load_tun();
    EXPECT_EQ(tuning.G_F0, 118);
    EXPECT_EQ(tuning.TAIL, 0.3);
}

TEST_F(VoiceTest, UnreadablePathsFailWithErrno) {
    errno = 0;
    EXPECT_FALSE(read_voice_file(dir.path()));
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_FALSE(read_voice_file(dir.file("no-existe.vrx")));
    EXPECT_EQ(errno, ENOENT);
}

// load_voice: the file over the defaults, the environment layer over the file, the tuning resolved;
// a file that cannot be read leaves the voice as it was.
TEST_F(VoiceTest, LoadVoiceLayersTheEnvironmentOverTheFile) {
    const std::string vrx = dir.write("v.vrx", "pitch = 150\nvolumen = 0,5\nfonema.a = 800 1300 2500 0.12\n");
    EnvValues env{};
    env[param_index(*find_tname("F0"))] = 200;
    ASSERT_TRUE(load_voice(voice, vrx, env, msgs));
    EXPECT_EQ(tuning.G_F0, 200);  // the environment wins
    EXPECT_EQ(tuning.VOL, 0.5);   // the file over the default
    EXPECT_EQ(tuning.G_SPEED, 1.05);
    EXPECT_EQ(row('a').f1, 800);

    ASSERT_TRUE(load_voice(voice, std::nullopt, EnvValues{}, msgs));  // no file: the layers change
    EXPECT_EQ(tuning.G_F0, 150);

    const Voice before = voice;
    errno = 0;
    EXPECT_FALSE(load_voice(voice, dir.file("no-existe.vrx"), env, msgs));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(tuning.G_F0, before.tuning.G_F0);
    EXPECT_FALSE(voice.settings.env[param_index(*find_tname("F0"))].has_value());
}

TEST(Trim, RemovesTheRightWhiteSpaceOnEachSide) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"  \tab c \t\r\n", "ab c"},
        {"\nab", "\nab"},  // a leading newline is kept
        {"ab\v", "ab\v"},  // only space, tab, CR and LF are trailing white space
        {" \t ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.want) << '"' << c.in << '"';
}

TEST_F(VoiceTest, TemplateShowsTheDefaultsAndTheVoicePhonemes) {
    load_tun();
    const std::string t = template_text();
    EXPECT_EQ(t.rfind("# VOREX - archivo de voz (.vrx)\n"
                      "# Formato:  nombre = valor     (# comenta, coma o punto decimal)\n"
                      "# Uso:      ./vorex -c voz.vrx \"texto\" salida.wav\n",
                      0),
              0u);
    for (
        const char* line :
        {"\n\npitch                    = 118      # tono base en Hz (hombre ~100-120, mujer ~190-220)\n",
         "\nvelocidad                = 1.05     # velocidad del habla (1.0 normal)\n",
         "\nsemiconsonante_duracion  = 1        # duracion de i/u semiconsonantes (ie, ua...)\n",
         "\nrespiracion              = 0.0008   # soplo durante las vocales\n",
         "\nmuestreo                 = 0        # frecuencia de muestreo en Hz (0 = automatico: 22050 habla, 44100 canciones)\n",
         "\nh_volumen                = 2        # volumen de la h aspirada (ingles, etc.)\n"
         "\n# Formantes por fonema (F1 F2 F3 [duracion en s]); quita el # para cambiar uno:\n"
         "# fonema.a = 840 1410 2550 0.105\n"
         "# fonema.e = 504 1900 2540 0.100\n",
         "# fonema.N = 250 2100 2800 0.085\n", "# fonema.L = 350 1300 1650 0.075\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
    int phonemes = 0, values = 0;
    for (std::size_t at = t.find("# fonema."); at != std::string::npos; at = t.find("# fonema.", at + 1)) ++phonemes;
    for (std::size_t at = 0; at < t.size(); at = t.find('\n', at) + 1)
        if (t[at] != '#' && t[at] != '\n') ++values;  // value lines: neither comments nor empty
    EXPECT_EQ(phonemes, 24);
    EXPECT_EQ(values, 56);
    EXPECT_EQ(t.back(), '\n');
    EXPECT_EQ(t.substr(t.size() - 33), "# fonema.L = 350 1300 1650 0.075\n");
}

TEST_F(VoiceTest, TemplateReadBackGivesTheSameTemplate) {
    EXPECT_EQ(read("pitch = 123,25\nrespiracion = 0.00125\nfonema.a = 700 1200 2400 0.2\ncola = 1e-7\n"), "");
    load_tun();
    const std::string first = template_text();
    EXPECT_NE(first.find("# fonema.a = 700 1200 2400 0.200\n"), std::string::npos);
    EXPECT_NE(first.find("pitch                    = 123.25   #"), std::string::npos);

    voice.settings = Settings{};  // the registry only: the phoneme table keeps its override
    const std::string err = read(first, "copia.vrx");
    EXPECT_EQ(err, "");
    load_tun();
    EXPECT_EQ(template_text(), first);
    EXPECT_EQ(tuning.G_F0, 123.25);
    EXPECT_EQ(tuning.TAIL, 1e-7);
}
