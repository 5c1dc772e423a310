// sd_vorex, the speech-dispatcher module: its line reader, SET, the voice choice, the audio
// escaping and the Spanish names as functions; then the built module over pipes, as the server
// drives it: replies and events in the protocol's order, audio equal to vorex's sentence mode with
// every mark after exactly the samples before it, STOP and PAUSE ending a message with nothing of
// it after their event.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/sd_module.hpp"
#include "cli/sd_names.hpp"
#include "cli/sd_protocol.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "text/ssml.hpp"

namespace vc = vorex::cli;
using vorex::test::TempDir;

namespace {

// Every line through the reader; the inputs that are not plain data lines.
std::vector<vc::SdInput> read_lines(const std::vector<std::string>& lines) {
    // One reader serves all the lines because it keeps state between them: a block opened by SPEAK
    // is only complete when a later "." arrives, so a new reader for each line would lose it.
    vc::SdReader r;
    std::vector<vc::SdInput> out;
    for (const std::string& l : lines) {
        vc::SdInput in = vc::sd_read_line(r, l);
        // Data lines inside an open block and blank lines give the kind nothing. Leaving them out
        // makes the index of a result count commands, opened blocks and finished blocks alone.
        if (in.kind != vc::SdInput::Kind::nothing) out.push_back(std::move(in));
    }
    return out;
}

// The thirteen lines give nine inputs. A command with a block counts twice, once when it opens and
// once when its dot closes it, so SPEAK is at 1 and 2 and SET at 5 and 6, while "<speak>", "..x",
// "rate=10" and the blank line give none.
TEST(SdReader, CommandsBlocksAndDots) {
    const auto in = read_lines({"INIT", "SPEAK", "<speak>", "..x", ".", "LIST VOICES es none", "STOPX", "SET",
                                "rate=10", ".", "DEBUG ON /tmp/x", "", "QUIT"});
    // Fatal on purpose, as the checks below index into the vector.
    ASSERT_EQ(in.size(), 9u);
    EXPECT_EQ(in[0].cmd, vc::SdCmd::init);
    EXPECT_EQ(in[1].kind, vc::SdInput::Kind::opened);
    EXPECT_EQ(vc::sd_opened_reply(in[1].cmd), "202 OK RECEIVING MESSAGE\n");
    EXPECT_EQ(in[2].cmd, vc::SdCmd::speak);
    EXPECT_EQ(in[2].data, "<speak>\n.x");  // one of the doubled leading dots removed
    // The dot that closes the block is not counted as one of its lines.
    EXPECT_EQ(in[2].lines, 2u);
    EXPECT_EQ(in[3].cmd, vc::SdCmd::list_voices);
    EXPECT_EQ(in[3].args, "es none");
    // A command is matched as a whole word, so STOPX is unknown and not a STOP with something
    // after it.
    EXPECT_EQ(in[4].cmd, vc::SdCmd::unknown);
    // The caller passes 203 here, yet the reply is 300: an unknown command takes its answer from
    // its kind and not from that code.
    EXPECT_EQ(vc::sd_reply(in[4], 203, true, {}), "300 ERR UNKNOWN COMMAND\n");
    EXPECT_EQ(in[6].data, "rate=10");
    EXPECT_EQ(in[7].cmd, vc::SdCmd::debug_on);
    EXPECT_EQ(in[8].cmd, vc::SdCmd::quit);
}

// Each of the three commands gives an opened input and a finished block, so the blocks sit at 1, 3
// and 5, with two, zero and one lines of data. Only exactly one line is accepted.
TEST(SdReader, OneLineCommandsRefuseMoreLines) {
    const auto in = read_lines({"CHAR", "a", "b", ".", "KEY", ".", "SOUND_ICON", "message", "."});
    ASSERT_EQ(in.size(), 6u);
    EXPECT_EQ(vc::sd_reply(in[1], 203, true, {}), "305 DATA MORE THAN ONE LINE\n");
    EXPECT_EQ(vc::sd_reply(in[3], 203, true, {}), "305 DATA MORE THAN ONE LINE\n");  // empty
    EXPECT_EQ(vc::sd_reply(in[5], 203, true, {}), "200 OK SPEAKING\n");
}

// The codes tell two faults apart: 303 for a key whose value is out of range or not known, 302 for
// a line that is not key=value at all, such as one without "=" or with nothing before it.
TEST(SdSet, TakesGoodValuesAndNamesTheBadOnes) {
    const std::vector<std::string> known = {"default", "aguda"};
    struct Case {
        const char* data;
        int code;
    };
    // The first case holds a good value for each key and also future_key, which must be ignored
    // and still give 203, so that a newer server can send settings this module does not know.
    const Case cases[] = {
        {"pitch=-100\npitch_range=100\nrate=+35\nvolume=0\npunctuation_mode=some\nspelling_mode=on\n"
         "cap_let_recogn=icon\nvoice=female2\nlanguage=es\nsynthesis_voice=aguda\nfuture_key=x",
         203},
        {"rate=101", 303},
        {"rate=1.5", 303},
        {"rate=", 303},
        {"voice=female4", 303},
        {"synthesis_voice=nadie", 303},
        {"cap_let_recogn=loud", 303},
        {"rate", 302},
        {"=5", 302},
    };
    // Every case starts from fresh settings, so a value taken by one cannot hide a refusal in the
    // next.
    for (const Case& c : cases) {
        vc::SdSettings s;
        EXPECT_EQ(vc::sd_apply_set(s, c.data, known), c.code) << c.data;
    }
    vc::SdSettings s;
    // The settings are applied again outside the loop because the loop only looked at the code
    // returned, not at what was stored.
    vc::sd_apply_set(s, cases[0].data, known);
    EXPECT_EQ(s.pitch, -100);
    EXPECT_EQ(s.rate, 35);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.caps, vc::SdCaps::icon);
    EXPECT_TRUE(s.spelling);
    EXPECT_EQ(s.voice, "female2");
    EXPECT_EQ(s.synthesis_voice, "aguda");
    // A bad line neither changes its own setting nor stops the lines after it: rate=500 leaves 35
    // in place and volume=-20 is still taken. NULL is the word that clears the chosen voice, not a
    // voice name.
    vc::sd_apply_set(s, "synthesis_voice=NULL\nrate=500\nvolume=-20", known);  // the good value is kept
    EXPECT_EQ(s.synthesis_voice, "");
    EXPECT_EQ(s.rate, 35);
    EXPECT_EQ(s.volume, -20);
}

// The second field decides which voices answer to a female type and which to a male one. Here
// default and grave are the male ones, at 0 and 2, and aguda and nino the female ones, at 1 and 3.
TEST(SdVoices, ListAndChoice) {
    const std::vector<vc::SdVoice> v = {
        {"default", false, 118}, {"aguda", true, 215}, {"grave", false, 78}, {"nino", true, 290}};
    EXPECT_EQ(vc::sd_voice_list(v),
              "200-default\tes\tnone\n200-aguda\tes\tnone\n200-grave\tes\tnone\n"
              "200-nino\tes\tnone\n200 OK VOICE LIST SENT\n");
    // With no voices there is no "200 OK" line to end an empty list, but an error instead.
    EXPECT_EQ(vc::sd_voice_list({}), "304 CANT LIST VOICES\n");
    struct Case {
        const char* voice;
        const char* synthesis;
        std::size_t want;
    };
    // The number in the type picks among the voices of that sex: male2 is the second male one,
    // grave, and male3 goes back to 0 as there are only two. child_male gets nino, the one with
    // the highest pitch. A named synthesis voice wins over the type, so female1 with default gives
    // 0.
    const Case cases[] = {{"male1", "", 0},   {"male2", "", 2},      {"male3", "", 0},      {"female1", "", 1},
                          {"female2", "", 3}, {"child_male", "", 3}, {"male1", "grave", 2}, {"female1", "default", 0}};
    for (const Case& c : cases) {
        vc::SdSettings s;
        s.voice = c.voice;
        s.synthesis_voice = c.synthesis;
        EXPECT_EQ(vc::sd_pick_voice(s, v), c.want) << c.voice << " " << c.synthesis;
    }
    // With no female voice to offer, the choice falls back to index 0, which keeps the result a
    // valid index into the list.
    vc::SdSettings s;
    s.voice = "female1";
    EXPECT_EQ(vc::sd_pick_voice(s, std::vector<vc::SdVoice>{{"default", false, 118}}), 0u);
}

TEST(SdAudio, EscapesLineBreaksAndBracesAndReadsBack) {
    // The first three samples hold the six bytes that need escaping. The bytes of 0x2A5D are those
    // two values with bit 0x20 flipped, which must pass through untouched when no escape comes
    // before them. The rest are the sign and range limits.
    const std::vector<std::int16_t> pcm = {0x0A0A, 0x7D7D, 0x0A7D, -1, 0, 0x2A5D, -32768, 32767};
    const std::string ev = vc::sd_audio_event(pcm, 22050);
    const std::string head =
        "705-bits=16\n705-num_channels=1\n705-sample_rate=22050\n705-num_samples=8\n"
        "705-big_endian=0\n705-AUDIO";
    ASSERT_EQ(ev.substr(0, head.size()), head);
    // A NUL byte parts the word AUDIO from the samples, so it has to be compared by position and
    // not as part of a C string.
    ASSERT_EQ(ev[head.size()], '\0');
    const std::string tail = "\n705 AUDIO\n";
    ASSERT_TRUE(ev.ends_with(tail));
    // What is left after taking away the head, the one NUL and the tail.
    const std::string data = ev.substr(head.size() + 1, ev.size() - head.size() - 1 - tail.size());
    // The receiver splits the stream at line feeds, so a single raw one among the samples would
    // cut the audio line in two.
    EXPECT_EQ(data.find('\n'), std::string::npos);
    EXPECT_EQ(data.size(), 16u + 6u);  // the six 0x0A and 0x7D bytes take two each
    EXPECT_EQ(vc::sd_unescape_audio(data), pcm);
}

TEST(SdNames, CharactersAndKeysInSpanish) {
    // Capitals get the name of the small letter, since the capital is announced separately. A
    // character with no name in the table, like the last one, comes back as it is.
    const std::pair<const char*, const char*> chars[] = {
        {"ñ", "eñe"},         {"Ñ", "eñe"},       {"space", "espacio"},
        {" ", "espacio"},     {",", "coma"},      {"á", "a con tilde"},
        {"É", "e con tilde"}, {"w", "uve doble"}, {"¿", "abre interrogación"},
        {"7", "siete"},       {"€", "euro"},      {"ж", "ж"}};
    for (auto [ch, name] : chars) EXPECT_EQ(vc::sd_char_name(ch), name) << ch;
    EXPECT_TRUE(vc::sd_is_capital("Ñ"));
    EXPECT_TRUE(vc::sd_is_capital("Q"));
    EXPECT_FALSE(vc::sd_is_capital("q"));
    EXPECT_FALSE(vc::sd_is_capital("1"));
    // Underscores join the parts of a key combination and each part is named on its own, so
    // "shift_a" gives two names. A lone "_" is the key itself and must not be split into empty
    // parts.
    const std::pair<const char*, const char*> keys[] = {{"shift_a", "mayúsculas a"},
                                                        {"enter", "intro"},
                                                        {"tab", "tabulador"},
                                                        {"up", "flecha arriba"},
                                                        {"control_alt_delete", "control alt suprimir"},
                                                        {"shift_underscore", "mayúsculas guion bajo"},
                                                        {"f12", "efe 12"},
                                                        {"kp-5", "cinco del teclado numérico"},
                                                        {"double-quote", "comillas"},
                                                        {"_", "guion bajo"}};
    for (auto [key, name] : keys) EXPECT_EQ(vc::sd_key_name(key), name) << key;
}

// Zero must leave the voice's own speed and pitch alone. The speed curve is not symmetrical: 100
// multiplies by 4 but -100 only halves. Pitch 100 multiplies by the square root of 2, half an
// octave, so 100 Hz becomes 141.421 Hz.
TEST(SdSettingsCurve, VoiceOwnValuesAtZeroAndTheStatedEnds) {
    EXPECT_DOUBLE_EQ(vc::sd_speed(1.05, 0), 1.05);
    EXPECT_DOUBLE_EQ(vc::sd_speed(1, 100), 4);
    EXPECT_DOUBLE_EQ(vc::sd_speed(1, -100), 0.5);
    EXPECT_DOUBLE_EQ(vc::sd_f0(118, 0), 118);
    EXPECT_NEAR(vc::sd_f0(100, 100), 141.421, 1e-3);
    vorex::config::Tuning tu;
    vc::SdSettings s;
    s.pitch_range = -100;
    s.volume = 0;
    vc::sd_tune(tu, s);
    EXPECT_DOUBLE_EQ(tu.ACCF, 1);
    EXPECT_DOUBLE_EQ(tu.QRISE, 0);
    // Volume 0 is the middle of the range, not silence: it halves the tuning's 0.85 to 0.425.
    EXPECT_DOUBLE_EQ(tu.VOL, 0.85 / 2);
}

// Each tag turns into one space, so the words on both sides of it stay apart; the two spaces
// before "c" are the written one and the mark's. Decimal and hexadecimal references are decoded,
// and an unknown one is kept as written.
TEST(SdPlainText, DropsTagsAndReadsReferences) {
    EXPECT_EQ(vc::sd_plain_text("<speak>a &lt;b&gt; &amp; &#241;&#xE1; &bogus; <mark name=\"x\"/>c</speak>"),
              " a <b> & ñá &bogus;  c ");
    // A tag that never closes is dropped up to the end of the text. The last space is the one
    // already written before it.
    EXPECT_EQ(vc::sd_plain_text("sin cerrar <speak"), "sin cerrar ");
}

// The built module over two pipes, with a clean environment and the example voices.
class Module {
public:
    // The default path does not exist, so the module runs on its built-in settings unless a test
    // passes a file.
    explicit Module(const std::string& config = "/nonexistent/vorex.conf") {
        // Commands travel through the first pipe and replies through the second; index 0 is the
        // reading end of each.
        int to[2], from[2];
        if (::pipe(to) != 0 || ::pipe(from) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to[0], 0);
            ::dup2(from[1], 1);
            ::close(to[1]);
            ::close(from[0]);
            // VOREX_VOICES is set after this loop, so that clearing the variables cannot take it
            // away again.
            for (const std::string& name : vorex::test::clean_options().unset) ::unsetenv(name.c_str());
            ::setenv("VOREX_VOICES", VOREX_SOURCE_DIR "/examples", 1);
            ::execl(VOREX_SD_BIN, "sd_vorex", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to[0]);
        ::close(from[1]);
        // The parent has just closed the child's ends. If it kept the writing end of the reply
        // pipe open, line() would never see the end of the stream when the module exits.
        in_ = to[1];
        out_ = from[0];
    }
    // Closing the command pipe first gives the module the end of its input, which is its cue to
    // leave. The wait comes last, as it would block for good on a module still expecting commands.
    ~Module() {
        ::close(in_);
        ::close(out_);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    // The assertion can only leave this function, so after a failed write the test goes on and
    // fails later at the reply it does not get.
    void send(const std::string& s) { ASSERT_EQ(::write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // The next line (without its LF), or nullopt after timeout_ms without one.
    std::optional<std::string> line(int timeout_ms = 20000) {
        for (;;) {
            // The buffer is searched before polling, since one read often brings several lines and
            // the pipe may then have nothing more to announce.
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            // The timeout covers each wait for data and starts over with every chunk, so a long
            // audio line can take longer than timeout_ms in all.
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // Zero means the module has closed its output; this too ends as nullopt, like a
            // timeout.
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Lines up to and including the first that begins with one of ends (audio lines decoded into pcm).
    std::vector<std::string> until(std::initializer_list<std::string_view> ends,
                                   std::vector<std::int16_t>* pcm = nullptr) {
        std::vector<std::string> got;
        while (auto l = line()) {
            // This has to be tested before the general "705-" below, which would otherwise throw
            // the samples away with the header lines.
            if (l->starts_with("705-AUDIO")) {
                if (pcm != nullptr) {
                    // Ten is the length of "705-AUDIO" plus the NUL after it.
                    const auto s = vc::sd_unescape_audio(std::string_view(*l).substr(10));
                    pcm->insert(pcm->end(), s.begin(), s.end());
                }
                // The entry carries the running total of samples, not the size of this chunk,
                // which is what lets a test place a mark among them. Without pcm it is 0.
                got.push_back("AUDIO " + std::to_string(pcm != nullptr ? pcm->size() : 0));
                continue;
            }
            if (l->starts_with("705-")) continue;
            got.push_back(*l);
            // The line is stored before this check, so the caller finds the ending line at back().
            // Matching is by prefix, so "299 " passes over "299-" lines.
            for (std::string_view e : ends)
                if (l->starts_with(e)) return got;
        }
        ADD_FAILURE() << "sin respuesta; última: " << (got.empty() ? "" : got.back());
        return got;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    // Bytes already read that come after the last line handed out; until() and line() share it
    // from one call to the next.
    std::string buf_;
};

std::string speak(const std::string& ssml) { return "SPEAK\n" + ssml + "\n.\n"; }

// The samples vorex itself speaks in sentence mode with the extended reading (and the module's voices).
std::vector<std::int16_t> vorex_says(const std::vector<std::string>& args) {
    TempDir dir;
    // The module speaks sentence by sentence with the extended reading, so both switches are
    // needed for the samples to match.
    std::vector<std::string> all = {"--sentences", "--lectura-extendida"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("o.wav");
    const auto r = vorex::test::run_clean(dir, all, {{"VOREX_VOICES", VOREX_SOURCE_DIR "/examples"}});
    EXPECT_EQ(r.status, 0) << r.err;
    return vorex::test::read_wav(dir.file("o.wav")).samples;
}

TEST(SdModuleRun, SessionRepliesAndStreamedSsmlWithMarksAtTheirSamples) {
    if (!vorex::text::ssml_available()) GTEST_SKIP() << "compilado sin expat";
    Module m;
    // Four commands go out in one write, which also checks that the module answers them one after
    // another, in order, without waiting for the client.
    m.send("INIT\nAUDIO\naudio_output_method=server\n.\nLOGLEVEL\nlog_level=3\n.\nLIST VOICES\n");
    EXPECT_EQ(m.until({"299 "}), (std::vector<std::string>{"299-vorex: voces listas", "299 OK LOADED SUCCESSFULLY"}));
    EXPECT_EQ(m.until({"203 "}),
              (std::vector<std::string>{"207 OK RECEIVING AUDIO SETTINGS", "203 OK AUDIO INITIALIZED"}));
    EXPECT_EQ(m.until({"203 "}),
              (std::vector<std::string>{"207 OK RECEIVING LOGLEVEL SETTINGS", "203 OK LOGLEVEL SET"}));
    const auto voices = m.until({"200 OK"});
    EXPECT_EQ(voices.front(), "200-default\tes\tnone");
    EXPECT_EQ(voices.size(), 6u);  // the default voice, the four example voices and the last line

    const std::string doc =
        "<speak>Hola, <mark name=\"a\"/>qué tal. <mark name=\"__spd_1\"/>Dos frases "
        "<mark name=\"b\"/>aquí.</speak>";
    // male1 resolves to the default voice and volume 100 to full loudness, which is why vorex
    // needs no further options to give the same samples.
    m.send("SET\nvolume=100\nvoice=male1\n.\n" + speak(doc));
    EXPECT_EQ(m.until({"203 OK SETTINGS"}).back(), "203 OK SETTINGS RECEIVED");
    std::vector<std::int16_t> pcm;
    const auto ev = m.until({"702", "703", "704"}, &pcm);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0], "202 OK RECEIVING MESSAGE");
    EXPECT_EQ(ev[1], "200 OK SPEAKING");
    EXPECT_EQ(ev[2], "701 BEGIN");
    EXPECT_EQ(ev.back(), "702 END");
    EXPECT_EQ(pcm, vorex_says({"--ssml", doc}));

    // Each mark right after the audio that comes before it: its sample in vorex's word times.
    TempDir dir;
    const auto r = vorex::test::run_clean(
        dir, {"--sentences", "--lectura-extendida", "--ssml", doc, "o.wav", "--word-times", "w.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = vorex::test::read_file(dir.file("w.json"));
    std::size_t seen = 0, marks = 0;
    // The last "AUDIO n" before a mark says how many samples had been sent by then, and the word
    // times must give that same number for the mark. Reading ev[i + 1] stays in range because the
    // last entry is known to be "702 END".
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].starts_with("AUDIO ")) seen = std::stoul(ev[i].substr(6));
        if (!ev[i].starts_with("700-")) continue;
        ASSERT_EQ(ev[i + 1], "700 INDEX MARK");
        ++marks;
        const std::string name = ev[i].substr(4);
        EXPECT_NE(json.find("{\"name\": \"" + name + "\", \"sample\": " + std::to_string(seen) + "}"),
                  std::string::npos)
            << name << " tras " << seen << " muestras\n"
            << json;
    }
    // Without this count the loop would pass with no marks sent at all.
    EXPECT_EQ(marks, 3u);

    // A voice the document names, among the module's voices.
    const std::string named = "<speak>Hola, <voice name=\"aguda\">qué tal.</voice> Adiós.</speak>";
    m.send(speak(named));
    // until() appends, so the samples of the message before must go first.
    pcm.clear();
    EXPECT_EQ(m.until({"702", "703", "704"}, &pcm).back(), "702 END");
    EXPECT_EQ(pcm, vorex_says({"--ssml", named}));
    m.send("QUIT\n");
    EXPECT_EQ(m.until({"210"}).back(), "210 OK QUIT");
}

// A long text, so that rendering and sending are still going when STOP or PAUSE arrives.
std::string long_doc() {
    std::string doc = "<speak>";
    for (int i = 0; i < 40; ++i)
        doc += "Esta es la frase número " + std::to_string(i) + " de un texto largo. <mark name=\"__spd_" +
               std::to_string(i) + "\"/>";
    return doc + "</speak>";
}

// Each command gets its own module, and the next message is then compared sample by sample, which
// shows that no audio of the interrupted one leaks into it.
TEST(SdModuleRun, StopAndPauseEndTheMessageWithNothingOfItAfter) {
    struct Case {
        const char* command;
        const char* end;
    };
    for (const Case c : {Case{"STOP\n", "703 STOP"}, Case{"PAUSE\n", "704 PAUSE"}}) {
        Module m;
        m.send(speak(long_doc()));
        const auto first = m.until({"701"});
        EXPECT_EQ(first.back(), "701 BEGIN");
        m.until({"705 AUDIO"});  // the first chunk is out
        const auto t0 = std::chrono::steady_clock::now();
        m.send(c.command);
        // Audio already on its way may still come before the ending event; what matters is that
        // nothing follows it.
        const auto ev = m.until({"702", "703", "704"});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(ev.back(), c.end) << c.command;
        // A pause ends at a mark, so the last three lines are the mark's name, "700 INDEX MARK"
        // and "704 PAUSE".
        if (std::string_view(c.command) == "PAUSE\n") {
            ASSERT_GE(ev.size(), 3u);
            EXPECT_TRUE(ev[ev.size() - 3].starts_with("700-__spd_")) << ev[ev.size() - 3];
        }
        EXPECT_LT(ms, 2000) << c.command;  // the text would take tens of seconds
        EXPECT_EQ(m.line(300), std::nullopt) << "algo del mensaje tras " << c.end;
        // The next message is spoken whole.
        m.send("CHAR\nñ\n.\n");
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(m.until({"702", "703"}, &pcm).back(), "702 END");
        EXPECT_EQ(pcm, vorex_says({"eñe"}));
    }
}

TEST(SdModuleRun, RateVolumeCapitalsAndIcons) {
    Module m;
    const auto audio = [&m](const std::string& msg) {
        m.send(msg);
        std::vector<std::int16_t> pcm;
        // "30" also stops at an error reply, so a refused message fails at once and not after the
        // reading timeout.
        EXPECT_EQ(m.until({"702", "703", "30"}, &pcm).back(), "702 END") << msg;
        return pcm;
    };
    const std::string text = speak("<speak>Un texto de prueba, con una coma. Y otra frase más.</speak>");
    const auto normal = audio(text);
    m.send("SET\nrate=100\n.\n");
    m.until({"203 OK SETTINGS"});
    const auto fast = audio(text);
    // Rate 100 speaks at four times the speed; asking for only three leaves room for parts that do
    // not shrink in proportion.
    EXPECT_GE(normal.size(), 3 * fast.size());
    m.send("SET\nrate=0\nvolume=-100\n.\n");
    m.until({"203 OK SETTINGS"});
    for (const std::int16_t s : audio(text)) ASSERT_EQ(s, 0);

    // Settings last from one message to the next, so the volume has to be raised again after the
    // silent one.
    m.send("SET\nvolume=100\ncap_let_recogn=spell\n.\n");
    m.until({"203 OK SETTINGS"});
    EXPECT_EQ(audio("CHAR\nÑ\n.\n"), vorex_says({"mayúscula eñe"}));
    const auto message = audio("SOUND_ICON\nmessage\n.\n");
    // An icon name the module does not know must still make a sound, and not the one of a known
    // icon.
    const auto other = audio("SOUND_ICON\nsonido-raro\n.\n");
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(other.empty());
    EXPECT_NE(message, other);
    m.send("CHAR\nab\ncd\n.\nSET\nrate=fast\n.\n");
    EXPECT_EQ(m.until({"305"}).back(), "305 DATA MORE THAN ONE LINE");
    EXPECT_EQ(m.until({"303"}).back(), "303 ERROR INVALID PARAMETER OR VALUE");
}

}  // namespace

namespace {
void keep_lines(void* ctx, vorex::MsgKind, std::string_view line) {
    // The view is copied into a string, as the text it points to belongs to the caller.
    static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
}
}  // namespace

TEST(SdConfig, KnownKeysAreReadAndBadLinesWarnedWithTheirNumber) {
    const std::string text =
        "# vorex.conf\nVorexVoices \"/opt/voces\"  # comentario\nVorexLexicon /etc/palabras.txt\n"
        "VorexDialect es-ES\nVorexDialect es-MX\nSinValor\nOtraCosa 1";
    std::vector<std::string> lines;
    vc::SdConfig cfg;
    // The list travels as the context pointer and comes back to keep_lines as ctx, so it must
    // outlive this call.
    vc::read_sd_config_text(text, "vorex.conf", cfg, vorex::Messages{keep_lines, &lines});
    EXPECT_EQ(cfg.voices, "/opt/voces");
    EXPECT_EQ(cfg.lexicon, "/etc/palabras.txt");
    // The refused es-MX that follows does not undo the es-ES already read.
    EXPECT_EQ(cfg.dialect, vorex::text::Dialect::esES);
    // One warning for each bad line, in the order of the text: a dialect not accepted on its fifth
    // line, a key without a value on the sixth and an unknown key on the seventh, which has no
    // line end after it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("vorex.conf:5:"), std::string::npos);
    EXPECT_NE(lines[0].find("es-MX"), std::string::npos);
    EXPECT_NE(lines[1].find("vorex.conf:6:"), std::string::npos);
    EXPECT_NE(lines[2].find("vorex.conf:7:"), std::string::npos);
    EXPECT_NE(lines[2].find("OtraCosa"), std::string::npos);
}
