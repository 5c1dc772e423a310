// The Wyoming server: the event reader and writer on their own, then real sessions over socket
// pairs and a TCP listener in this process (short timeouts), and the program itself (stdio://,
// tcp:// with SIGTERM while a synthesis is in flight). The client reads events as the protocol
// describes them: a JSON header line, data_length bytes of data, payload_length bytes of payload.
// Audio is compared with the samples of vorex --sentences --lectura-extendida.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "base/json.hpp"
#include "cli/wyoming.hpp"
#include "cli/wyoming_server.hpp"
#include "support/clean_run.hpp"
#include "support/wav_reader.hpp"

namespace {

using namespace vorex::cli;
using vorex::test::TempDir;

const std::string kExamples = std::string(VOREX_SOURCE_DIR) + "/examples";

// ---- the event codec ----

// What take_event made of a buffer, step by step: "event:TYPE", "bad:ERR", "fatal:ERR".
std::vector<std::string> take_all(std::string& buf) {
    // take_event removes what it reads from the front of buf, so the loop goes on until it asks
    // for more bytes. An unfinished event stays in buf for the next call, which is what the byte
    // by byte test needs.
    std::vector<std::string> got;
    for (;;) {
        WyEvent ev;
        std::string err;
        const WyRead r = take_event(buf, ev, err);
        if (r == WyRead::more) return got;
        got.push_back(r == WyRead::event ? "event:" + ev.type : (r == WyRead::bad ? "bad:" : "fatal:") + err);
        // After a fatal result nothing more is read, while a bad one lets the loop go on to the
        // next event.
        if (r == WyRead::fatal) return got;
    }
}

// Feeds each input once whole and once one byte at a time; the same events and errors must come
// out, so no result may depend on how the bytes were split.
TEST(WyomingEvents, FramesWholeOrByteByByte) {
    // The fixed text around the padding is 25 + 2 = 27 characters, which makes the line exactly
    // kMaxHeaderBytes long without its line feed.
    const std::string big_line = "{\"type\": \"ping\", \"pad\": \"" + std::string(kMaxHeaderBytes - 27, 'x') + "\"}";
    ASSERT_EQ(big_line.size(), kMaxHeaderBytes);
    struct Case {
        std::string bytes;
        std::vector<std::string> want;
    };
    // A bad event is still consumed with its data block: the header without "type" takes its 2
    // bytes "{}" along, so the ping after it is found. The limits are tried at the edge: a header
    // of exactly the maximum passes and one more byte is fatal, and 1048577 is 1 MiB plus one.
    const Case cases[] = {
        {"{\"type\": \"describe\"}\n{\"type\":\"ping\",\"data_length\":2}\n{}", {"event:describe", "event:ping"}},
        {"{nope\n{\"type\":\"ping\"}\n",
         {"bad:cabecera no válida: JSON inválido (byte 2): se esperaba una clave entre comillas", "event:ping"}},
        {"[1]\n{\"data_length\":2}\n{}{\"type\":\"ping\"}\n",
         {"bad:cabecera no válida: no es un objeto JSON", "bad:cabecera sin \"type\"", "event:ping"}},
        {"{\"type\":\"synthesize\",\"data_length\":3}\n{x}{\"type\":\"ping\"}\n",
         {"bad:datos no válidos: JSON inválido (byte 2): se esperaba una clave entre comillas", "event:ping"}},
        {"{\"type\":\"a\",\"data\":[]}\n", {"bad:datos no válidos: no es un objeto JSON"}},
        {big_line + "\n", {"event:ping"}},
        {big_line + "x", {"fatal:la cabecera del evento pasa de 64 KiB"}},
        {"{\"type\":\"x\",\"data_length\":1048577}\n", {"fatal:los datos del evento pasan de 1 MiB"}},
        {"{\"type\":\"audio-chunk\",\"payload_length\":4}\n",
         {"fatal:el evento \"audio-chunk\" no lleva carga binaria"}},
        {"{\"type\":\"x\",\"data_length\":-1}\n", {"fatal:longitud no válida en la cabecera: data_length"}},
        {"{\"type\":\"x\",\"payload_length\":1.5}\n", {"fatal:longitud no válida en la cabecera: payload_length"}},
        {"{\"type\":\"x\",\"data_length\":\"2\"}\n", {"fatal:longitud no válida en la cabecera: data_length"}},
        {"{\"type\":\"x\",\"data_length\":99999999999999999999999}\n",
         {"fatal:longitud no válida en la cabecera: data_length"}},
    };
    for (const Case& c : cases) {
        std::string whole = c.bytes;
        EXPECT_EQ(take_all(whole), c.want) << c.bytes.substr(0, 80);
        std::string buf;
        std::vector<std::string> dribbled;
        for (const char b : c.bytes) {
            buf += b;
            for (std::string& s : take_all(buf)) dribbled.push_back(std::move(s));
            // Stops feeding after a fatal result, since another call on the same buffer could
            // report it again and the lists would no longer match.
            if (!dribbled.empty() && dribbled.back().starts_with("fatal:")) break;
        }
        EXPECT_EQ(dribbled, c.want) << "byte by byte: " << c.bytes.substr(0, 80);
    }
}

// The 12 bytes of the data block replace "text" from the header, a to b, while "voice", which the
// block does not mention, is kept.
TEST(WyomingEvents, DataBlockGoesOverInlineData) {
    std::string buf =
        "{\"type\":\"synthesize\",\"data\":{\"text\":\"a\",\"voice\":{\"name\":\"aguda\"}},\"data_length\":12}\n"
        "{\"text\":\"b\"}";
    WyEvent ev;
    std::string err;
    ASSERT_EQ(take_event(buf, ev, err), WyRead::event) << err;
    // Header and data block must both be gone from the buffer, or the next read would start in the
    // middle of this event.
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(json_member(ev.data, "text")->text, "b");
    EXPECT_EQ(json_member(*json_member(ev.data, "voice"), "name")->text, "aguda");
}

TEST(WyomingEvents, WritesHeaderDataAndLittleEndianPayload) {
    const std::int16_t samples[] = {1, -2, 0x1234};
    // Each sample is written low byte first: -2 becomes fe ff and 0x1234 becomes 34 12. The
    // expected string is given its length of 6 because it contains a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(event_bytes("audio-chunk", "{\"rate\": 22050}", samples),
              "{\"type\": \"audio-chunk\", \"data_length\": 15, \"payload_length\": 6}\n{\"rate\": 22050}" +
                  std::string("\x01\x00\xfe\xff\x34\x12", 6));
    // With neither data nor payload the length fields are left out instead of being written as 0.
    EXPECT_EQ(event_bytes("pong"), "{\"type\": \"pong\"}\n");
}

// stream_cut tells how many bytes at the start of the text can be spoken now; 0 means to wait for
// more.
TEST(WyomingEvents, StreamedTextIsCutAfterWholeSentences) {
    struct Case {
        std::string text;
        std::size_t want;
    };
    // The counts are bytes, not letters: "¿Qué tal? ¡Bien!" is 19 because ¿, é and ¡ take two
    // each. A closing quote stays with its sentence, and a line feed ends one. The last two cases
    // force a cut when too much text is held: after the last space if there is one, otherwise
    // after all of it.
    const Case cases[] = {
        {"Hola amig", 0},
        {"Hola amigos.", 0},  // the end may still be "...", "3.5" or "Sr."
        {"Hola amigos. Qu", 12},
        {"¿Qué tal? ¡Bien! Y", 19},
        {"Dijo «vale.» Luego", 14},
        {"Pesa 3.5 kilos. ", 15},
        {"El Sr. García vino. Y", 20},
        {"Vive en EE. UU. y", 0},
        {"Es de Usr. X", 10},  // "sr." inside a word is no abbreviation
        {"Espera\u2026 ya", 9},
        {"una línea\notra", 11},
        {std::string(kMaxHeldBytes, 'a'), kMaxHeldBytes},
        {std::string(kMaxHeldBytes - 10, 'a') + " bbbbbbbbbb", kMaxHeldBytes - 9},
    };
    for (const Case& c : cases) EXPECT_EQ(stream_cut(c.text), c.want) << c.text.substr(0, 40);
}

VoiceList example_voices() {
    VoiceList vl;
    // EXPECT, because the function returns a value. The lambda hides the environment, so the list
    // comes from the examples directory alone.
    EXPECT_TRUE(load_voices(
        kExamples, [](const char*) -> const char* { return nullptr; }, vorex::Messages{}, vl));
    return vl;
}

// Each result is turned into one string, either voice, SSML flag and text or the error, so good
// and bad requests share one table.
TEST(WyomingEvents, SpeechRequests) {
    const VoiceList vl = example_voices();
    struct Case {
        std::string data;
        bool with_text;
        std::string want;  // "voice ssml text" or the error
    };
    // A null speaker is accepted, and a text that is not a string counts as missing. Without
    // with_text the text may be absent, as in the event that opens a stream. The text of 100000
    // bytes is one over the limit.
    const Case cases[] = {
        {"{\"text\": \"hola\"}", true, "default 0 hola"},
        {"{\"text\": \"<speak>hola</speak>\", \"voice\": {\"name\": \"aguda\", \"speaker\": null}, \"text_format\": \"ssml\"}",
         true, "aguda 1 <speak>hola</speak>"},
        {"{\"voice\": {\"name\": \"grave\"}}", false, "grave 0 "},
        {"{}", true, "falta el texto"},
        {"{\"text\": 3}", true, "falta el texto"},
        {"{\"text\": \"" + std::string(100000, 'a') + "\"}", true, "el texto pasa de 99999 bytes"},
        {"{\"text\": \"a\", \"voice\": {\"name\": \"nadie\"}}", true, "voz desconocida: nadie"},
        {"{\"text\": \"a\", \"voice\": {\"name\": \"../aguda\"}}", true, "voz desconocida: ../aguda"},
        {"{\"text\": \"a\", \"text_format\": \"html\"}", true,
         "formato de texto desconocido: html (se admite text o ssml)"},
    };
    for (const Case& c : cases) {
        JsonTree data;
        // read_tree returns an empty string on success and the error otherwise.
        ASSERT_EQ(read_tree(c.data, data), "");
        const auto r = speech_request(vl, data, c.with_text);
        const WySpeech* sp = std::get_if<WySpeech>(&r);
        // The result holds either the request or its error text. get_if gives null for the error,
        // and the last branch reads the string.
        const std::string got =
            sp != nullptr ? sp->voice->id + " " + (sp->ssml ? "1 " : "0 ") + sp->text : std::get<std::string>(r);
        EXPECT_EQ(got, c.want) << c.data.substr(0, 80);
    }
}

// ---- a client of real sessions ----

struct Ev {
    // The data is kept as raw JSON text and the payload as raw bytes, so tests can compare exactly
    // what was sent.
    std::string type, data, payload;
};

// The number after "key": in a header line, 0 when absent.
std::size_t header_number(const std::string& h, const std::string& key) {
    // Looks for the key in the form the server writes, with one space after the colon. The 4 added
    // to the key's length are its two quotes, the colon and the space; stoul then stops at the
    // first character that is no digit.
    const std::size_t at = h.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : std::stoul(h.substr(at + key.size() + 4));
}

// The client's end of a connection and the bytes read from it that are no whole event yet.
struct Client {
    int fd = -1;
    // One read may bring more than the event asked for. What is left stays here, so later calls
    // must use the same Client or they would lose events.
    std::string buf;
};

// Reads events until one of type last (included) or the end of the connection; fails the test
// after 120 s without it.
std::vector<Ev> read_events(Client& c, const std::string& last, bool* closed = nullptr) {
    // Parses the events by itself instead of calling take_event, so an error shared by the
    // program's reader and writer would not go unseen.
    std::vector<Ev> got;
    std::string& buf = c.buf;
    const int fd = c.fd;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const std::size_t lf = buf.find('\n');
        if (lf != std::string::npos) {
            const std::string h = buf.substr(0, lf);
            const std::size_t dl = header_number(h, "data_length"), pl = header_number(h, "payload_length");
            // An event is taken only when its header, line feed, data and payload are all there;
            // until then the loop reads more and looks at the same header again.
            if (buf.size() >= lf + 1 + dl + pl) {
                // The searched text "type": " is 9 characters long, so t is where the name begins,
                // and the next quote ends it.
                const std::size_t t = h.find("\"type\": \"") + 9;
                got.push_back(Ev{h.substr(t, h.find('"', t) - t), buf.substr(lf + 1, dl), buf.substr(lf + 1 + dl, pl)});
                buf.erase(0, lf + 1 + dl + pl);
                if (got.back().type == last) return got;
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out from one fixed deadline on each turn, so a server that keeps
        // sending small pieces cannot stretch the 120 s.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        char chunk[65536];
        // -2 means that nothing came in time, which keeps it apart from the 0 of a closed
        // connection and the -1 of a failed read.
        const ssize_t n = left > 0 && ::poll(&p, 1, left) > 0 ? ::read(fd, chunk, sizeof chunk) : -2;
        if (n == -2) ADD_FAILURE() << "no \"" << last << "\" within 120 s";
        if (n <= 0) {
            // A reset counts as closed too, since a server that closes with unread input can cause
            // one. When the event asked for arrives, closed is not written, so callers set it to
            // false first.
            if (closed != nullptr) *closed = n == 0 || errno == ECONNRESET;
            return got;
        }
        buf.append(chunk, static_cast<std::size_t>(n));
    }
}

void send_all(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error; without it SIGPIPE
        // would end the whole test program. The loop is needed because send may take only part of
        // the bytes.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;  // the server has closed: what it answered is still there to read
        at += static_cast<std::size_t>(n);
    }
}

std::string ev(const std::string& type, const std::string& data = "") { return event_bytes(type, data); }

// The samples of every audio-chunk, in order.
std::vector<std::int16_t> samples_of(const std::vector<Ev>& evs) {
    std::vector<std::int16_t> out;
    for (const Ev& e : evs) {
        if (e.type != "audio-chunk") continue;
        // Joins low and high byte, so fe ff gives 0xfffe, which is -2. The casts to unsigned char
        // keep a byte above 0x7f from spreading its sign over the upper bits.
        for (std::size_t i = 0; i + 1 < e.payload.size(); i += 2)
            out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(e.payload[i]) |
                                                    (static_cast<unsigned char>(e.payload[i + 1]) << 8)));
    }
    return out;
}

// The samples of vorex [-c VOICE] --sentences --lectura-extendida [--ssml] TEXT, cached per call.
std::vector<std::int16_t> sentence_mode(const std::string& text, const std::string& voice = "default",
                                        bool ssml = false) {
    // Each call starts the program again and writes to a directory of its own, so a caller that
    // needs the same samples twice should keep them.
    TempDir d;
    std::vector<std::string> args;
    // "default" is the built-in voice and has no file here, so -c is left out for it.
    if (voice != "default") args = {"-c", kExamples + "/" + voice + ".vrx"};
    args.insert(args.end(), {"--sentences", "--lectura-extendida"});
    if (ssml) args.push_back("--ssml");
    args.insert(args.end(), {text, d.file("out.wav")});
    vorex::test::RunOptions opt = vorex::test::clean_options();
    opt.env.emplace_back("VOREX_VOICES", kExamples);  // the voices SSML names, the server's own
    const auto r = vorex::test::run(args, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    return vorex::test::read_wav(d.file("out.wav")).samples;
}

// A server in this process with the example voices; sessions run over socket pairs.
class Sessions {
public:
    // The read end of the pipe is given to the server as its signal to stop, so the pipe must
    // exist before the server does. The timeout is a parameter so that a test of idle clients can
    // be short.
    explicit Sessions(int timeout_ms = 20000, int jobs = 2) {
        EXPECT_EQ(::pipe(stop_), 0);
        server_ = std::make_unique<WyomingServer>(example_voices(), jobs, stop_[0], timeout_ms);
    }
    ~Sessions() {
        stop();
        // The threads use the server and the pipe, so they are told to stop and joined before
        // either goes away. A std::thread destroyed while still joinable would end the program.
        for (std::thread& t : threads_) t.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // A new connection; the client's end.
    Client open() {
        int sv[2];
        // SOCK_CLOEXEC matters because tests start the vorex program while sessions are open: a
        // copy of the socket inherited by it would keep the connection open after close.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // The thread owns its end of the pair and uses it for both input and output. Closing it
        // when the session returns is what lets the client see the end of the connection.
        threads_.emplace_back([this, fd = sv[1]] {
            wyoming_session(*server_, fd, fd);
            ::close(fd);
        });
        return Client{sv[0], {}};
    }
    // A byte in the pipe makes its read end readable. Calling this twice is allowed:
    // EightClientsAtOnce stops the server itself and the destructor does so again.
    void stop() { [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1); }
    WyomingServer& server() { return *server_; }

private:
    int stop_[2] = {-1, -1};
    std::unique_ptr<WyomingServer> server_;
    std::vector<std::thread> threads_;
};

// Reads the info event as JSON and checks the fields by name, so the order of the fields does not
// matter.
TEST(WyomingSession, DescribeListsTheVoices) {
    Sessions s;
    Client c = s.open();
    const int fd = c.fd;
    send_all(fd, ev("describe"));
    const auto got = read_events(c, "info");
    ASSERT_EQ(got.size(), 1u);
    JsonTree info;
    ASSERT_EQ(read_tree(got[0].data, info), "");
    const JsonTree& tts = json_member(info, "tts")->items.at(0);
    EXPECT_EQ(json_member(tts, "name")->text, "vorex");
    EXPECT_TRUE(json_member(tts, "supports_synthesize_streaming")->flag);
    std::vector<std::string> names;
    for (const JsonTree& v : json_member(tts, "voices")->items) {
        names.push_back(json_member(v, "name")->text);
        EXPECT_EQ(json_member(v, "languages")->items.at(0).text, "es");
    }
    // Three is the least number of voices expected, so adding an example does not break the test;
    // the default voice must come first.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "default");
    EXPECT_NE(std::find(names.begin(), names.end(), "aguda"), names.end());
    ::close(fd);
}

// A request gives audio-start, chunks and audio-stop, and the chunks joined must be the samples of
// the command line in sentence mode.
TEST(WyomingSession, SynthesizeSendsSentenceModeAudioInChunks) {
    struct Case {
        std::string text, voice;
        bool ssml;
    };
    // The first text has a date and a time, which depend on the extended reading. The last has a
    // voice element inside a request that names another voice.
    const Case cases[] = {
        {"El 3 de mayo llegó. ¿Vienes a las 10:30?", "aguda", false},
        {"<speak>Hola <break time=\"300ms\"/> amigos.</speak>", "default", true},
        {"<speak>Hola, <voice name=\"aguda\">amigos.</voice> Adiós.</speak>", "grave", true},
    };
    Sessions s;
    for (const Case& c : cases) {
        Client cl = s.open();
        const int fd = cl.fd;
        // json_quote is needed because the SSML texts contain quotes. The object is left open
        // here, and the next line closes it with or without the format.
        std::string data = "{\"text\": " + vorex::json_quote(c.text) + ", \"voice\": {\"name\": \"" + c.voice + "\"}";
        send_all(fd, ev("synthesize", data + (c.ssml ? ", \"text_format\": \"ssml\"}" : "}")));
        const auto got = read_events(cl, "audio-stop");
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got.front().type, "audio-start");
        EXPECT_EQ(got.front().data, "{\"rate\": 22050, \"width\": 2, \"channels\": 1}");
        // Leaves out the first and last event, so everything between start and stop must be a
        // chunk. The limit is doubled because the payload is counted in bytes, two for each
        // sample.
        for (std::size_t i = 1; i + 1 < got.size(); ++i) {
            EXPECT_EQ(got[i].type, "audio-chunk");
            EXPECT_LE(got[i].payload.size(), 2 * kChunkSamples);
        }
        EXPECT_EQ(samples_of(got), sentence_mode(c.text, c.voice, c.ssml)) << c.text;
        ::close(fd);
    }
}

// Sends a text in chunks cut in the middle of words and checks both when each sentence is spoken
// and that the whole equals one rendering of the full text.
TEST(WyomingSession, StreamSpeaksEachSentenceOnceItIsWhole) {
    Sessions s;
    Client c = s.open();
    const int fd = c.fd;
    const std::string start = ev("synthesize-start", "{\"voice\": {\"name\": \"grave\"}}");
    // Joined, the chunks give "Hola amigos. Qu": the first sentence is whole because other text
    // follows its full stop, and "Qu" has to wait.
    send_all(fd, start + ev("synthesize-chunk", "{\"text\": \"Hola ami\"}") +
                     ev("synthesize-chunk", "{\"text\": \"gos. Qu\"}"));
    // The first sentence is spoken before the client sends anything more.
    auto got = read_events(c, "audio-stop");
    EXPECT_EQ(samples_of(got), sentence_mode("Hola amigos.", "grave"));
    const std::string whole = "Hola amigos. Qué tal estáis? Bien";
    // The chunks complete the text held in whole. "Bien" has no full stop, so only the end of the
    // stream can release it. The synthesize event repeats the full text, and speaking it would
    // double the audio.
    send_all(fd, ev("synthesize-chunk", "{\"text\": \"é tal estáis? Bi\"}") +
                     ev("synthesize-chunk", "{\"text\": \"en\"}") +
                     ev("synthesize", "{\"text\": \"" + whole + "\", \"voice\": {\"name\": \"grave\"}}") +
                     ev("synthesize-stop"));
    // Added to the events of the first sentence, so that the counts and the samples below cover
    // the whole stream.
    for (const Ev& e : read_events(c, "synthesize-stopped")) got.push_back(e);
    EXPECT_EQ(got.back().type, "synthesize-stopped");
    int starts = 0;
    for (const Ev& e : got) {
        if (e.type != "audio-start") continue;
        ++starts;
        EXPECT_EQ(e.data, got.front().data);
    }
    EXPECT_EQ(starts, 3);  // one per sentence; the repeated synthesize said nothing
    EXPECT_EQ(samples_of(got), sentence_mode(whole, "grave"));
    ::close(fd);
}

// After each error a ping shows in which state the connection was left: a pong if it goes on, the
// end of the stream if the server closed it.
TEST(WyomingSession, BadInputGetsAnErrorNeverAHang) {
    struct Case {
        std::string bytes;
        std::string error;  // the error event's text
        bool closes;        // the server closes the connection after it
    };
    // The first three break the limits or the framing and close the connection. The others are
    // errors inside a well framed event, so the session goes on. In the JSON case the object lacks
    // its last brace after 47 bytes, so the error is at byte 48.
    const Case cases[] = {
        {"{\"type\": \"ping\", \"x\": \"" + std::string(kMaxHeaderBytes, 'a'), kMsgWyHeaderTooLong, true},
        {"{\"type\": \"synthesize\", \"data_length\": 2000000}\n" + std::string(2000000, ' '), kMsgWyDataTooLong, true},
        {"{\"type\": \"synthesize\", \"payload_length\": 4}\nabcd", "el evento \"synthesize\" no lleva carga binaria",
         true},
        {"{\"type\": \"synthesize\", \"data\": {\"text\": \"hola\"}\n",
         "cabecera no válida: JSON inválido (byte 48): se esperaba ',' o '}'", false},
        {ev("synthesize", "{\"text\": \"hola\", \"voice\": {\"name\": \"nadie\"}}"), "voz desconocida: nadie", false},
        {ev("synthesize-start", "{\"voice\": {\"name\": \"nadie\"}}"), "voz desconocida: nadie", false},
    };
    Sessions s;
    for (const Case& c : cases) {
        Client cl = s.open();
        const int fd = cl.fd;
        send_all(fd, c.bytes);
        auto got = read_events(cl, "error");
        // Exactly one event, so no audio-start was sent before the error.
        ASSERT_EQ(got.size(), 1u) << c.error;
        EXPECT_EQ(got[0].data, "{\"text\": " + vorex::json_quote(c.error) + "}");
        // If the server has already closed, send_all gives up quietly and the read below finds the
        // end of the connection.
        send_all(fd, ev("ping"));
        bool closed = false;
        got = read_events(cl, "pong", &closed);
        EXPECT_EQ(closed, c.closes) << c.error;
        EXPECT_EQ(got.size(), c.closes ? 0u : 1u) << c.error;
        ::close(fd);
    }
}

TEST(WyomingSession, IdleAndStalledConnectionsAreDropped) {
    // A timeout of 200 ms instead of the default 20 s keeps the three waits short.
    Sessions s(200);
    // A client that says nothing, one that stops in the middle of a header, and one that goes
    // quiet after a whole event must all be dropped.
    for (const std::string& sent : {std::string(), std::string("{\"type\": \"desc"), ev("ping")}) {
        Client cl = s.open();
        const int fd = cl.fd;
        send_all(fd, sent);
        const auto t0 = std::chrono::steady_clock::now();
        bool closed = false;
        // No event has the type "never", so this reads until the server closes and collects what
        // came before that.
        const auto got = read_events(cl, "never", &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(got.size(), sent == ev("ping") ? 1u : 0u);
        // Ten seconds leaves plenty of room for a slow machine over the 200 ms, yet is far below
        // the 120 s at which read_events gives up.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        ::close(fd);
    }
}

// Eight clients share two jobs over a real TCP listener; each must get its own text's samples,
// with nothing mixed in from the others.
TEST(WyomingServer, EightClientsAtOnce) {
    Sessions s(20000, 2);
    // Port 0 lets the system choose a free one. wyoming_listen writes the chosen port back into
    // uri, which is why it is not const.
    WyomingUri uri = *parse_wyoming_uri("tcp://127.0.0.1:0");
    const int lfd = wyoming_listen(uri);
    ASSERT_GE(lfd, 0);
    ASSERT_GT(uri.port, 0);
    std::thread acceptor([&] { wyoming_accept(s.server(), lfd); });
    const std::string texts[] = {"Uno. Dos.", "Hola amigos.", "Buenos días, señora.", "Son las 9:30."};
    // Sized before the threads start: each thread writes only its own element and the vector never
    // moves, so no lock is needed.
    std::vector<std::vector<std::int16_t>> got(8);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run; the rest
        // outlives them and is taken by reference.
        clients.emplace_back([&, i] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(uri.port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A failed connection leaves this element empty, and the comparison at the end then
            // fails.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                send_all(fd, ev("synthesize", "{\"text\": " + vorex::json_quote(texts[i % 4]) + "}"));
                Client c{fd, {}};
                got[i] = samples_of(read_events(c, "audio-stop"));
            }
            ::close(fd);
        });
    }
    // The order matters: all clients have their audio before the server is told to stop, and the
    // acceptor has returned before its listening socket is closed.
    for (std::thread& t : clients) t.join();
    s.stop();
    acceptor.join();
    ::close(lfd);
    for (std::size_t i = 0; i < 4; ++i) {
        // Clients i and i + 4 send the same text, so one reference serves both.
        const auto want = sentence_mode(texts[i]);
        EXPECT_EQ(got[i], want) << texts[i];
        EXPECT_EQ(got[i + 4], want) << texts[i];
    }
}

// A Unix socket: a stale socket file of an earlier run is replaced, and the listener serves.
TEST(WyomingServer, UnixSocketReplacesAStaleOne) {
    TempDir dir;
    WyomingUri uri = *parse_wyoming_uri("unix://" + dir.file("v.sock"));
    // Binding creates the socket file, and closing the descriptor does not remove it, which leaves
    // just what a killed server would.
    const int stale = wyoming_listen(uri);
    ASSERT_GE(stale, 0);
    ::close(stale);  // the file stays behind
    // bind refuses a path that already exists, so this succeeds only if the old file is removed
    // first.
    const int lfd = wyoming_listen(uri);
    ASSERT_GE(lfd, 0) << std::strerror(errno);
    Sessions s;
    std::thread acceptor([&] { wyoming_accept(s.server(), lfd); });
    Client c{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), {}};
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address starts as zeros and at most sizeof - 1 bytes are copied, so the path stays
    // terminated.
    std::strncpy(a.sun_path, uri.path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    send_all(c.fd, ev("describe"));
    EXPECT_EQ(read_events(c, "info").size(), 1u);
    ::close(c.fd);
    s.stop();
    acceptor.join();
    ::close(lfd);
}

TEST(WyomingServer, UrisAndArguments) {
    struct Case {
        std::string uri;
        bool ok;
    };
    const Case cases[] = {{"tcp://0.0.0.0:10200", true},
                          {"tcp://[::1]:0", true},
                          {"unix:///tmp/v.sock", true},
                          {"stdio://", true},
                          {"tcp://host", false},
                          {"tcp://:10200", false},
                          {"tcp://h:65536", false},
                          {"tcp://h:1x", false},
                          {"unix://", false},
                          {"http://h:1", false},
                          {"stdio://x", false}};
    for (const Case& c : cases) EXPECT_EQ(parse_wyoming_uri(c.uri).has_value(), c.ok) << c.uri;
    // The brackets only separate the IPv6 address from the port and are not part of the host.
    EXPECT_EQ(parse_wyoming_uri("tcp://[::1]:80")->host, "::1");

    WyomingOptions opt;
    std::string err;
    const std::vector<std::string> good = {"unix:///run/v.sock", "-j", "3", "--voices", "/v"};
    ASSERT_TRUE(parse_wyoming(good, 8, opt, err)) << err;
    EXPECT_EQ(opt.jobs, 3);
    EXPECT_EQ(*opt.voices, "/v");
    EXPECT_EQ(opt.uri.path, "/run/v.sock");
    const std::vector<std::string> bad_jobs = {"stdio://", "-j", "0"};
    // At least one job is needed, so 0 is refused, with a message that names the option and the
    // value.
    EXPECT_FALSE(parse_wyoming(bad_jobs, 8, opt, err));
    EXPECT_EQ(err, "--wyoming: valor inválido para -j: 0\n");
}

// ---- the program ----

TEST(WyomingProgram, StdioAndBadArguments) {
    auto o = vorex::test::clean_options();
    // The input ends after these two events. The server must answer both and then leave with
    // status 0, since the end of the input is a normal end.
    o.input = ev("describe") + ev("ping");
    auto r = vorex::test::run({"--wyoming", "stdio://", "--voices", kExamples}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("{\"type\": \"info\", \"data_length\": ")) << r.out.substr(0, 100);
    // The info event opens the output and the pong closes it, so answers come in the order of the
    // requests.
    EXPECT_TRUE(r.out.ends_with(ev("pong")));
    // The address has no port, so the program must end with an error instead of starting to serve.
    r = vorex::test::run({"--wyoming", "tcp://localhost"}, vorex::test::clean_options());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "--wyoming: valor inválido para URI: tcp://localhost\n");
    r = vorex::test::run({"--wyoming"}, vorex::test::clean_options());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kMsgWyomingUsage);
}

TEST(WyomingProgram, SigtermFinishesTheSynthesisInFlight) {
    TempDir dir;
    const std::string log = dir.file("log");
    // Forks by hand because the test has to signal the program while it is still running.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error goes to the log, where the parent looks for the port. The variables that
        // clean_options would unset are removed before the program starts.
        dup2(fd, 2);
        for (const std::string& name : vorex::test::clean_options().unset) unsetenv(name.c_str());
        execl(VOREX_BIN, VOREX_BIN, "--wyoming", "tcp://127.0.0.1:0", "--voices", kExamples.c_str(), "-j", "1",
              nullptr);
        // Reached only if execl fails. _exit leaves at once, so the child does not run the exit
        // handlers it shares with the test program.
        _exit(127);
    }
    const std::string mark = "Wyoming en tcp://127.0.0.1:";
    int port = 0;
    // Waits up to 200 * 100 ms = 20 s for the line with the port. If the line is read before its
    // number is there, atoi gives 0 and the log is read again.
    for (int i = 0; i < 200 && port == 0; ++i) {
        const std::string text = vorex::test::read_file(log);
        if (const std::size_t at = text.find(mark); at != std::string::npos)
            port = std::atoi(text.c_str() + at + mark.size());
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(port, 0) << vorex::test::read_file(log);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string text;
    // Twelve sentences, so that a good part of the synthesis is still to come when the signal
    // arrives.
    for (int i = 0; i < 12; ++i) text += "La casa grande tiene un jardín con flores. ";
    send_all(fd, ev("synthesize", "{\"text\": \"" + text + "\"}"));
    Client c{fd, {}};
    // Audio bytes that came along with this event stay in c.buf, so the second read continues
    // without a gap.
    auto got = read_events(c, "audio-start");  // in flight now
    ::kill(pid, SIGTERM);
    for (const Ev& e : read_events(c, "audio-stop")) got.push_back(e);
    ::close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    // By default SIGTERM would end the process by signal and WIFEXITED would be false, so status 0
    // shows that the program handled it and ended normally.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(got.back().type, "audio-stop");
    // The full audio must arrive, so the signal may neither cut the synthesis nor drop chunks
    // waiting to be sent.
    EXPECT_EQ(samples_of(got), sentence_mode(text));
}

}  // namespace
