// The HTTP-free part of the server: --serve arguments, voice ids and the voice list, request checks,
// and the render pool's queue.
#include "cli/service.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "text/ssml.hpp"

namespace {

using namespace vorex::cli;

// Stands in for the environment lookup and finds nothing for any name, so a variable set in the
// shell running the tests can't change the voices.
const char* no_env(const char*) { return nullptr; }
// Compares through std::string, because == on two char pointers would compare addresses rather
// than text.
const char* high_f0(const char* name) { return std::string(name) == "F0" ? "200" : nullptr; }

TEST(ParseServe, ReadsAddressPortAndOptions) {
    // When ok is false the other fields are filler: the loop moves on before comparing them.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string addr;
        int port, jobs;
        double max_song;
    };
    // Rows without -j expect 3 jobs, the value the loop passes to parse_serve, and rows without
    // --max-song-seconds expect 600. A bare port binds to loopback, and the brackets around an
    // IPv6 address are stripped. 65536 is one past the highest TCP port.
    const Case cases[] = {
        {{"59125"}, true, "127.0.0.1", 59125, 3, 600},
        {{"0.0.0.0:8080", "-j", "2"}, true, "0.0.0.0", 8080, 2, 600},
        {{"[::1]:80", "--max-song-seconds", "30.5"}, true, "::1", 80, 3, 30.5},
        {{":80"}, false, "", 0, 0, 0},
        {{"65536"}, false, "", 0, 0, 0},
        {{"-1"}, false, "", 0, 0, 0},
        {{"80", "-j", "1.5"}, false, "", 0, 0, 0},
        {{"80", "-j", "257"}, false, "", 0, 0, 0},
        {{"80", "--max-song-seconds", "inf"}, false, "", 0, 0, 0},
        {{"80", "--otra", "1"}, false, "", 0, 0, 0},
        {{}, false, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a value parsed for one row can't satisfy the next.
        ServeOptions o;
        std::string err;
        // The message checks for the empty row first, since args[0] doesn't exist there.
        ASSERT_EQ(parse_serve(c.args, 3, o, err), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << err;
        if (!c.ok) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        EXPECT_EQ(o.addr, c.addr);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.jobs, c.jobs);
        EXPECT_EQ(o.max_song_seconds, c.max_song);
    }
    ServeOptions o;
    std::string err;
    ASSERT_TRUE(parse_serve(std::vector<std::string>{"80", "--lexicon", "mi.lex"}, 3, o, err)) << err;
    EXPECT_EQ(o.lexicon, "mi.lex");
    ASSERT_TRUE(parse_serve(std::vector<std::string>{"80", "--dialect", "es-ES"}, 3, o, err)) << err;
    EXPECT_EQ(o.dialect, vorex::text::Dialect::esES);
    // A bare language is refused although "es-ES" passes just above; the next call ends before the
    // value its option needs.
    EXPECT_FALSE(parse_serve(std::vector<std::string>{"80", "--dialect", "es"}, 3, o, err));
    EXPECT_FALSE(parse_serve(std::vector<std::string>{"80", "--lexicon"}, 3, o, err));
}

TEST(VoiceId, OnlyLowerCaseLettersDigitsUnderscoreAndHyphen) {
    for (const char* id : {"default", "aguda", "voz_2", "es-mx", "a"}) EXPECT_TRUE(voice_id_ok(id)) << id;
    // "ñu" fails although ñ is a lower-case letter: ids are limited to ASCII. The dot is refused
    // as well, so a file name such as "aguda.vrx" is no id while "aguda" is.
    for (const char* id : {"", "..", "../aguda", "a/b", "Aguda", "aguda.vrx", "voz 2", "ñu", "/etc/passwd"})
        EXPECT_FALSE(voice_id_ok(id)) << id;
    // Every character here is allowed, so the length of 65 alone causes the refusal.
    EXPECT_FALSE(voice_id_ok(std::string(65, 'a')));
}

TEST(Voices, DefaultFirstThenTheDirectoryWithGenderFromPitch) {
    VoiceList vl;
    ASSERT_TRUE(load_voices(std::string(VOREX_SOURCE_DIR) + "/examples", no_env, {}, vl));
    // Joining the entries into one string checks their number, order and gender in a single
    // comparison.
    std::string ids;
    for (const VoiceEntry& v : vl) ids += v.id + ":" + v.gender + " ";
    EXPECT_EQ(ids, "default:male aguda:female grave:male nino:female robot:male ");
    // The "vorex:" prefix is optional and any other prefix finds nothing. The result points into
    // the list itself, so it must not be used after the list is loaded again.
    EXPECT_EQ(find_voice(vl, "vorex:aguda"), &vl[1]);
    EXPECT_EQ(find_voice(vl, "otra:aguda"), nullptr);
    // The environment counts over the voice files, as on the command line.
    ASSERT_TRUE(load_voices("", high_f0, {}, vl));
    // The same list held five voices before this call: loading replaces the contents instead of
    // adding to them. An empty directory name leaves just the built-in voice, whereas a directory
    // that doesn't exist is an error.
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].voice.tuning.G_F0, 200);
    // The built-in voice counts as male at its own pitch of 118; raising F0 to 200 is enough to
    // turn it female.
    EXPECT_EQ(vl[0].gender, "female");
    EXPECT_FALSE(load_voices("/no/existe", no_env, {}, vl));
}

// ctx is the address of a std::string that must outlive the Messages holding it. No newline is
// added, since the lines arrive with their own.
static void collect_lines(void* ctx, vorex::MsgKind, std::string_view line) {
    static_cast<std::string*>(ctx)->append(line);
}

// A file the list leaves out is named in a warning; the numbers of /api/voices read back exactly
// in their shortest form.
TEST(Voices, SkippedFilesAreSaidAndNumbersAreShortest) {
    vorex::test::TempDir dir;
    // 1.12 has no exact binary form, so it shows whether the JSON prints the short 1.12 or a long
    // tail of digits.
    dir.write("bien.vrx", "pitch = 215\nvelocidad = 1.12\n");
    dir.write("Mal nombre.vrx", "pitch = 100\n");
    // The name is a valid id, which leaves the missing read permission as the one reason to skip
    // this file.
    dir.write("cerrada.vrx", "pitch = 100\n");
    std::filesystem::permissions(dir.file("cerrada.vrx"), std::filesystem::perms::none);
    std::FILE* f = std::fopen(dir.file("cerrada.vrx").c_str(), "r");  // root reads it all the same
    const bool root_reads = f != nullptr;
    if (f != nullptr) std::fclose(f);
    std::string log;
    VoiceList vl;
    // Skipping files is not a failure: the call still returns true and the warnings go to the log.
    ASSERT_TRUE(load_voices(dir.path(), no_env, vorex::Messages{collect_lines, &log, false, false}, vl));
    EXPECT_NE(log.find("aviso: " + dir.file("Mal nombre.vrx") + ": el nombre de una voz solo lleva"), std::string::npos)
        << log;
    if (!root_reads) {
        EXPECT_NE(log.find("aviso: " + dir.file("cerrada.vrx") + ": Permission denied; se ignora el archivo\n"),
                  std::string::npos)
            << log;
    }
    const std::string json = voices_json(vl);
    // bien.vrx has no comment to take a label from, so the label falls back to the id.
    EXPECT_NE(
        json.find("\"bien\": {\"id\": \"bien\", \"name\": \"bien\", \"language\": \"es\", \"gender\": \"female\", "
                  "\"tts_name\": \"vorex\", \"speed\": 1.12, \"pitch\": 215, \"label\": \"bien\"}"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"speed\": 1.05, \"pitch\": 118, \"label\": \"predeterminada\"}"), std::string::npos)
        << json;  // the built-in voice
    // A label is the first comment up to ':'.
    ASSERT_TRUE(load_voices(std::string(VOREX_SOURCE_DIR) + "/examples", no_env, {}, vl));
    std::string labels;
    for (const VoiceEntry& v : vl) labels += v.label + "|";
    EXPECT_EQ(labels, "predeterminada|Voz aguda|Voz grave|Niño|Robot|");
}

TEST(Requests, SpeedAndPitchDefaultToTheVoicesAndLecturaSwitchesTheReading) {
    VoiceList vl;
    ASSERT_TRUE(load_voices(std::string(VOREX_SOURCE_DIR) + "/examples", no_env, {}, vl));
    // No speed or pitch is given, so both must come from "grave", the third entry of the list.
    const auto job = tts_request(vl, {{"voice", "grave"}, {"lectura", "extendida"}}, "hola");
    ASSERT_TRUE(std::holds_alternative<SpeechJob>(job));
    const SpeechJob& j = std::get<SpeechJob>(job);
    EXPECT_EQ(j.text, "hola");
    EXPECT_EQ(j.speed, vl[2].voice.tuning.G_SPEED);
    EXPECT_EQ(j.f0, vl[2].voice.tuning.G_F0);
    EXPECT_TRUE(j.extended);
    // The text parameter wins over the body; a NUL ends the text.
    const auto cut = tts_request(vl, {{"text", std::string("uno\0dos", 7)}, {"speed", " 1.5 "}}, "cuerpo");
    ASSERT_TRUE(std::holds_alternative<SpeechJob>(cut));
    EXPECT_EQ(std::get<SpeechJob>(cut).text, "uno");
    EXPECT_EQ(std::get<SpeechJob>(cut).speed, 1.5);
    EXPECT_FALSE(std::get<SpeechJob>(cut).extended);
    const auto mary = mary_request(vl, {{"INPUT_TEXT", "hola"}, {"AUDIO", "WAVE"}, {"LOCALE", "es-MX"}});
    ASSERT_TRUE(std::holds_alternative<SpeechJob>(mary));
    // With no voice named, the job points at the list's first entry, so the list must outlive the
    // job.
    EXPECT_EQ(std::get<SpeechJob>(mary).voice, &vl[0]);
    EXPECT_FALSE(std::get<SpeechJob>(mary).ssml);
    for (const auto& req : {tts_request(vl, {{"ssml", "true"}}, "<speak>hola</speak>"),
                            mary_request(vl, {{"INPUT_TEXT", "<speak>hola</speak>"}, {"INPUT_TYPE", "SSML"}})}) {
        ASSERT_TRUE(std::holds_alternative<SpeechJob>(req));
        EXPECT_TRUE(std::get<SpeechJob>(req).ssml);
    }
}

TEST(RenderPool, LendsEachEngineOnceAndRefusesBeyondTheQueue) {
    // Two engines and no waiting places. Both leases last to the end of the test, so a take() that
    // waited for an engine here would hang.
    RenderPool pool(2, 0);
    Lease a(pool), b(pool);
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(pool.take(), nullptr);  // no room to wait
    {
        RenderPool one(1, 0);
        { Lease held(one); }
        // With no queue, this lease would get null if the destructor of the one before had not
        // returned the engine.
        Lease again(one);  // handed back at the end of the scope
        EXPECT_NE(again.get(), nullptr);
    }
}

// Each request collects its own messages; the pooled engine keeps its own sink, which hears none of
// them, and holds no pointer to a request's log once it is answered.
TEST(Render, RequestsKeepTheirMessagesToThemselves) {
    VoiceList vl;
    ASSERT_TRUE(load_voices("", no_env, {}, vl));
    // One engine serves every render below, so anything a failed request left behind would show up
    // in a later one.
    vorex::engine::Engine e;
    std::vector<std::string> own;
    e.msgs = vorex::Messages{[](void* ctx, vorex::MsgKind, std::string_view line) {
                                 // The line is a view, so it is copied into a string that stays
                                 // valid after the call.
                                 static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
                             },
                             &own, false, false};
    const Answer song = render_song(e, SongJob{&vl[0], "def a\nnada\nend\n", false}, 600);
    EXPECT_EQ(song.status, 400);
    EXPECT_EQ(song.body,
              std::string(kMsgRenderFailed) + "cancion:2: sintaxis no reconocida: nada\n" + "la cancion esta vacia\n");
    const Answer bad_speed = render_speech(e, SpeechJob{&vl[0], "hola", -1, 118, false});
    EXPECT_EQ(bad_speed.status, 400);
    EXPECT_NE(bad_speed.body.find("velocidad inválida"), std::string::npos) << bad_speed.body;
    const Answer bad_doc = render_speech(e, SpeechJob{&vl[0], "<speak>hola", 1, 118, false, false, true});
    if (vorex::text::ssml_available()) {
        EXPECT_EQ(bad_doc.status, 400);
        // rfind with position 0 tests for a prefix, leaving the column number open.
        EXPECT_EQ(bad_doc.body.rfind(std::string(kMsgRenderFailed) + "ssml: línea 1, columna ", 0), 0u) << bad_doc.body;
        // A document with a break: its text spoken alone, then the silence.
        const Answer doc =
            render_speech(e, SpeechJob{&vl[0], "<speak>hola<break time=\"1s\"/></speak>", 1, 118, false, false, true});
        const Answer alone = render_speech(e, SpeechJob{&vl[0], "hola", 1, 118, false});
        ASSERT_EQ(doc.status, 200) << doc.body;
        // The one-second break adds exactly 44100 bytes. The next check skips the first 44 bytes
        // of both bodies and wants the rest of the spoken part identical.
        EXPECT_EQ(doc.body.size(), alone.body.size() + 2 * 22050);
        EXPECT_EQ(doc.body.substr(44, alone.body.size() - 44), alone.body.substr(44));

        // A voice element names one of the server's voices: its text as that voice speaks it.
        VoiceList two;
        ASSERT_TRUE(load_voices(std::string(VOREX_SOURCE_DIR) + "/examples", no_env, {}, two));
        const VoiceEntry* aguda = find_voice(two, "aguda");
        ASSERT_NE(aguda, nullptr);
        // The job carries the default voice's speed and pitch, and the list at its end is where
        // the name "aguda" is looked up.
        SpeechJob named{&two[0],
                        "<speak><voice name=\"aguda\">hola</voice></speak>",
                        two[0].voice.tuning.G_SPEED,
                        two[0].voice.tuning.G_F0,
                        false,
                        false,
                        true,
                        &two};
        const Answer in_aguda = render_speech(e, named);
        const Answer by_aguda =
            render_speech(e, SpeechJob{aguda, "hola", aguda->voice.tuning.G_SPEED, aguda->voice.tuning.G_F0, false});
        ASSERT_EQ(in_aguda.status, 200) << in_aguda.body;
        // Equality shows that the voice element brings its own speed and pitch in place of the
        // job's. The check after it rules out that the element was simply ignored.
        EXPECT_EQ(in_aguda.body, by_aguda.body);
        EXPECT_NE(in_aguda.body, render_speech(e, SpeechJob{&two[0], "hola", 1.05, 118, false}).body);
    }
    const Answer ok = render_speech(e, SpeechJob{&vl[0], "hola", 1, 118, false});
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(own.empty());
    // An empty log would also result if a render had left the engine without its sink, so one
    // message is sent to show the sink is still in place.
    say(e.msgs, vorex::MsgKind::warning, "aviso: después\n");
    EXPECT_EQ(own, std::vector<std::string>{"aviso: después\n"});
}

}  // namespace
