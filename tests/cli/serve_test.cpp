// Runs of the real server (vorex --serve on a free loopback port): every route, WAV bytes equal to
// the command line's, the voice list, every bad-input answer, the read timeout, the busy answer,
// SIGTERM with a request in flight, and 8 clients at once. Clients are cpp-httplib's.
#ifdef VOREX_HAVE_SERVER
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "base/json.hpp"
#include "cli/service.hpp"
#include "support/clean_run.hpp"
#include "support/wav_reader.hpp"

namespace {

using vorex::test::TempDir;

// An absolute path, so the server and the command line read the same voice files whatever
// directory they are started in.
const std::string kExamples = std::string(VOREX_SOURCE_DIR) + "/examples";

// One vorex --serve process with a clean environment; its standard error goes to a file.
class Server {
public:
    // Port 0 lets the system pick a free port, so tests can run side by side; the real number is
    // only known from the server's start line. Extra options go last, after the address and the
    // voices.
    explicit Server(std::vector<std::string> extra = {}) {
        log_ = dir_.file("server.log");
        std::vector<std::string> args = {VOREX_BIN, "--serve", "127.0.0.1:0", "--voices", kExamples};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The log goes to a file and not to a pipe, so a server that writes a lot can never
            // block on a reader that is not there.
            dup2(fd, 2);
            for (const std::string& name : vorex::test::clean_options().unset) unsetenv(name.c_str());
            // execv wants writable char pointers ended by a null one. They point into args, which
            // stays alive in the child until the program is replaced.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when the program could not be started. _exit skips the destructors and
            // buffers copied from the parent, which would otherwise delete the parent's directory
            // or print its output twice.
            _exit(127);
        }
        // The start line names the port; wait for it at most 20 s.
        const std::string mark = "sirviendo en http://127.0.0.1:";
        // The file is read again from the start each time, up to 200 times 100 ms. If the line
        // never comes port_ stays 0, which is why each test first asserts that it is not 0 and
        // shows the log.
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            const std::string log = vorex::test::read_file(log_);
            if (const std::size_t at = log.find(mark); at != std::string::npos)
                port_ = std::atoi(log.c_str() + at + mark.size());
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~Server() {
        // stop() leaves pid_ at -1. The check keeps a second stop from calling kill with -1, which
        // would signal every process the user may signal.
        if (pid_ > 0) stop();
    }
    // Two copies would stop the same process and remove the same directory twice.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Every call makes a new client with its own connection, so each thread of a test can have one
    // to itself. The long read timeout leaves room for requests that wait in the queue behind slow
    // renders.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(120, 0);
        return c;
    }
    // Sends sig and waits for the exit: the exit status, or 128 + the signal that ended it.
    int stop(int sig = SIGTERM) {
        kill(pid_, sig);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        // The sum follows the shell's convention, so 0 can only mean a normal exit with status 0
        // and a crash shows as its signal, for instance 139 for signal 11.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string log() const { return vorex::test::read_file(log_); }

private:
    TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    // Zero means that the server has not reported its port.
    int port_ = 0;
};

// The bytes `vorex [-c examples/VOICE.vrx] [--lectura-extendida] TEXT out.wav [speed [pitch]]` writes.
std::string cli_wav(const std::string& text, const std::string& voice = "default", std::vector<std::string> tail = {},
                    bool extended = false) {
    TempDir d;
    std::vector<std::string> args;
    // The default voice is built in and has no file to name, so the option is left out for it.
    if (voice != "default") args = {"-c", kExamples + "/" + voice + ".vrx"};
    if (extended) args.push_back("--lectura-extendida");
    args.push_back(text);
    args.push_back(d.file("out.wav"));
    // Speed and pitch are positional and follow the output file, so a pitch can only be given
    // together with a speed.
    args.insert(args.end(), tail.begin(), tail.end());
    const auto r = vorex::test::run(args, vorex::test::clean_options());
    EXPECT_EQ(r.status, 0) << r.err;
    return vorex::test::read_file(d.file("out.wav"));
}

// The counterpart of a POST to /api/song; voice_only here stands for the query field of that name.
std::string cli_song(const std::string& song, bool voice_only) {
    TempDir d;
    std::vector<std::string> args = {"-s", d.write("s.tonsel", song), d.file("out.wav")};
    if (voice_only) args.push_back("--no-int");
    const auto r = vorex::test::run(args, vorex::test::clean_options());
    EXPECT_EQ(r.status, 0) << r.err;
    return vorex::test::read_file(d.file("out.wav"));
}

// Spaces, accents and signs such as "&" or "?" would break the query if sent as they are. The
// function is in the library's detail namespace, which is not part of its public interface.
std::string enc(const std::string& s) { return httplib::detail::encode_query_param(s); }

// What `vorex ARGS... TEXT - [TAIL...]` writes to standard output (a WAV whose sizes are 0xFFFFFFFF
// when the arguments ask for sentence mode).
std::string cli_stdout(std::vector<std::string> args, const std::string& text, std::vector<std::string> tail = {}) {
    // args is a copy, so it can be extended here. Options come first, then the text, then "-" for
    // standard output and the positional speed and pitch.
    args.push_back(text);
    args.push_back("-");
    args.insert(args.end(), tail.begin(), tail.end());
    const auto r = vorex::test::run(args, vorex::test::clean_options());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// A process's peak resident memory in bytes (VmHWM), 0 when it cannot be read.
std::size_t peak_memory(pid_t pid) {
    const std::string status = vorex::test::read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    // The kernel gives the value in kB, hence the 1024. The 6 skips "VmHWM:" and strtoull skips
    // the blanks that follow.
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

constexpr const char* kSong =
    "def voz\n293.66hz-200v-voz_ho_la-#\n329.63hz-200v-voz_a_mi_gos-#\nend\n"
    "def ritmo\n60hz-230v-kick\n0hz-150v-hihat\nend\n";

// A text that takes the engine about a second: long enough to be in flight while others arrive.
std::string slow_text(int words_in_it = 1400) {
    std::string t;
    const char* words[] = {"hola", "buenos", "dias", "la", "casa", "es", "grande", "y", "el", "perro", "corre"};
    // As 7 and 11 share no factor, the index goes through all eleven words before repeating: 0, 7,
    // 3, 10 and so on, that is hola, y, la, corre.
    for (int i = 0; i < words_in_it; ++i) t += std::string(words[(i * 7) % 11]) + " ";
    return t;
}

TEST(Serve, EveryRouteAnswersWithTheCommandLinesBytes) {
    Server s;
    ASSERT_NE(s.port(), 0) << s.log();
    auto c = s.client();
    const std::string text = "Hola, ¿qué tal? Son las 10.";
    struct Plain {
        const char* path;
        const char* want;
    };
    // The voice list is compared whole, so its order counts too: default first, then the example
    // voices by name.
    for (const Plain& p :
         {Plain{"/health", "ok\n"}, Plain{"/locales", "es\n"}, Plain{"/version", "vorex " VOREX_VERSION "\n"},
          Plain{"/voices", "default es male\naguda es female\ngrave es male\nnino es female\nrobot es male\n"}}) {
        const auto r = c.Get(p.path);
        ASSERT_TRUE(r) << p.path;
        EXPECT_EQ(r->status, 200) << p.path;
        EXPECT_EQ(r->body, p.want) << p.path;
    }
    const auto voices = c.Get("/api/voices");
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->get_header_value("Content-Type"), "application/json");
    EXPECT_NE(voices->body.find("\"aguda\": {\"id\": \"aguda\", \"name\": \"aguda\", \"language\": \"es\", "
                                "\"gender\": \"female\", \"tts_name\": \"vorex\""),
              std::string::npos)
        << voices->body;
    const auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html lang=\"es\">"), std::string::npos);
    // The page must work without a network, so it may not load or link to anything by an outside
    // address.
    for (const char* outside : {"src=\"http", "href=\"http", "url(http", "@import"})
        EXPECT_EQ(page->body.find(outside), std::string::npos) << outside;

    struct Case {
        const char* what;
        httplib::Result r;
        std::string want;
    };
    // The requests and the command line runs all happen while this array is built, one after
    // another; the loop further down only compares. The server log therefore already holds every
    // request by then. A text that is present but empty, or that begins with a NUL, is spoken as
    // an empty one and is not an error.
    const Case cases[] = {
        {"GET /api/tts", c.Get("/api/tts?text=" + enc(text)), cli_wav(text)},
        {"GET voice speed pitch", c.Get("/api/tts?text=" + enc(text) + "&voice=aguda&speed=1.3&pitch=180"),
         cli_wav(text, "aguda", {"1.3", "180"})},
        {"GET OpenTTS voice name", c.Get("/api/tts?text=" + enc(text) + "&voice=vorex:grave"), cli_wav(text, "grave")},
        {"POST text/plain", c.Post("/api/tts?voice=robot&speed=0.8", text, "text/plain"),
         cli_wav(text, "robot", {"0.8"})},
        {"POST form", c.Post("/api/tts", httplib::Params{{"text", text}, {"voice", "nino"}}), cli_wav(text, "nino")},
        {"lectura=extendida", c.Get("/api/tts?lectura=extendida&text=" + enc("El 15/12/2026 pagué 20€")),
         cli_wav("El 15/12/2026 pagué 20€", "default", {}, true)},
        {"empty text", c.Get("/api/tts?text="), cli_wav("")},
        {"text ending at a NUL first", c.Get("/api/tts?text=%00hola"), cli_wav("")},
        {"lectura=si", c.Get("/api/tts?lectura=si&text=" + enc("El 15/12/2026 pagué 20€")),
         cli_wav("El 15/12/2026 pagué 20€", "default", {}, true)},
        {"lectura=0", c.Get("/api/tts?lectura=0&text=" + enc(text)), cli_wav(text)},
        {"MaryTTS GET",
         c.Get("/process?INPUT_TYPE=TEXT&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE&LOCALE=es&VOICE=grave&INPUT_TEXT=" +
               enc(text)),
         cli_wav(text, "grave")},
        {"MaryTTS POST",
         c.Post("/process", httplib::Params{{"INPUT_TEXT", text},
                                            {"INPUT_TYPE", "TEXT"},
                                            {"LOCALE", "es_ES"},
                                            {"OUTPUT_TYPE", "AUDIO"},
                                            {"AUDIO", "WAVE_FILE"}}),
         cli_wav(text)},
        {"song", c.Post("/api/song", kSong, "text/plain"), cli_song(kSong, false)},
        {"song voice_only", c.Post("/api/song?voice_only=1", kSong, "text/plain"), cli_song(kSong, true)},
    };
    // A song's warnings come with its audio, naming the song as "cancion".
    const std::string doubtful = "def a\n440hz-300v-sine\nend\n";
    // The volume of 300 is above the limit, so the song is still rendered, with 255, and the
    // warning names the second line of its text.
    const auto warned = c.Post("/api/song", doubtful, "text/plain");
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->status, 200);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole WAV files.
    EXPECT_TRUE(warned->body == cli_song(doubtful, false));
    // Sent percent-encoded (a header holds no line end); the HTTP library's client decodes it.
    EXPECT_EQ(warned->get_header_value("X-Vorex-Avisos"), "cancion:2: volumen 300 fuera de 0..255 (uso 255)\n");
    // Entry 8 is "lectura=si", an ordinary text without warnings. The index counts from the top of
    // the array, so a case added above it moves the one meant here.
    EXPECT_FALSE(cases[8].r->has_header("X-Vorex-Avisos"));
    for (const Case& k : cases) {
        // A result is false when no answer came at all; going on to read its status would then
        // dereference nothing.
        ASSERT_TRUE(k.r) << k.what;
        EXPECT_EQ(k.r->status, 200) << k.what << ": " << k.r->body.substr(0, 200);
        EXPECT_EQ(k.r->get_header_value("Content-Type"), "audio/wav") << k.what;
        // Guards against both sides being empty, which would compare as equal.
        EXPECT_FALSE(k.want.empty()) << k.what;
        EXPECT_TRUE(k.r->body == k.want) << k.what << ": " << k.r->body.size() << " vs " << k.want.size() << " bytes";
    }
    // One log line per request: client, method, path without the query, status, bytes, time.
    EXPECT_NE(s.log().find("127.0.0.1 GET /api/tts 200 "), std::string::npos) << s.log();
    // What people ask to be spoken must not end up in the log, so the query is left out even
    // though most requests above carried one.
    EXPECT_EQ(s.log().find("text="), std::string::npos);
}

TEST(Serve, BadRequestsGetASpanishTextAndTheServerStaysUp) {
    Server s;
    ASSERT_NE(s.port(), 0) << s.log();
    auto c = s.client();
    // One byte over the limit of 99999, yet far below the limit for a whole body, so it is the
    // text limit that answers.
    const std::string big_text(100000, 'a');
    // One byte over the body limit, taken from the server's own constant so that the two stay in
    // step.
    const std::string big_body(vorex::cli::kMaxBodyBytes + 1, 'a');
    struct Case {
        const char* what;
        httplib::Result r;
        int status;
        const char* body;  // start of the answer
    };
    // Each group stops at a different check: size, number, reading, voice, MaryTTS field, route
    // and method. 1e999 overflows to infinity and must be refused like the others. Voices are
    // looked up by their listed name, so a path, a file name or capitals give 404. The long song
    // has 3000 units of a quarter of a second, 750 s against a limit of 600.
    const Case cases[] = {
        {"no text", c.Get("/api/tts"), 400, "falta el texto"},
        {"empty body", c.Post("/api/tts", "", "text/plain"), 400, "falta el texto"},
        {"MaryTTS no text", c.Get("/process?LOCALE=es"), 400, "falta el texto"},
        {"text over 99999 bytes", c.Post("/api/tts", big_text, "text/plain"), 413, "el texto pasa de 99999 bytes"},
        {"request line over 8 KiB", c.Get("/api/tts?text=" + std::string(9000, 'a')), 414,
         "la línea de la petición pasa de 8192 bytes\n"},
        {"body over 1 MiB", c.Post("/api/tts", big_body, "text/plain"), 413, "la petición pasa de 1 MiB"},
        {"speed zero", c.Get("/api/tts?text=hola&speed=0"), 400, "velocidad inválida"},
        {"speed negative", c.Get("/api/tts?text=hola&speed=-1"), 400, "velocidad inválida"},
        {"speed not a number", c.Get("/api/tts?text=hola&speed=rapido"), 400, "velocidad inválida"},
        {"speed with garbage", c.Get("/api/tts?text=hola&speed=1x"), 400, "velocidad inválida"},
        {"unknown reading", c.Get("/api/tts?text=hola&lectura=rapida"), 400,
         "lectura desconocida: rapida (se admite extendida, si, 1, normal, no o 0)\n"},
        {"pitch zero", c.Get("/api/tts?text=hola&pitch=0"), 400, "tono inválido"},
        {"pitch negative", c.Get("/api/tts?text=hola&pitch=-50"), 400, "tono inválido"},
        {"pitch infinite", c.Get("/api/tts?text=hola&pitch=1e999"), 400, "tono inválido"},
        {"pitch not a number", c.Get("/api/tts?text=hola&pitch=nan"), 400, "tono inválido"},
        {"unknown voice", c.Get("/api/tts?text=hola&voice=nadie"), 404, "voz desconocida: nadie"},
        {"voice as a path", c.Get("/api/tts?text=hola&voice=../examples/aguda"), 404, "voz desconocida"},
        {"voice with a file name", c.Get("/api/tts?text=hola&voice=aguda.vrx"), 404, "voz desconocida"},
        {"voice in capitals", c.Get("/api/tts?text=hola&voice=AGUDA"), 404, "voz desconocida"},
        {"MaryTTS unknown voice", c.Get("/process?INPUT_TEXT=hola&VOICE=cmu-slt-hsmm"), 404, "voz desconocida"},
        {"MaryTTS other locale", c.Get("/process?INPUT_TEXT=hola&LOCALE=en_US"), 400, "LOCALE no admitido"},
        {"MaryTTS other output", c.Get("/process?INPUT_TEXT=hola&OUTPUT_TYPE=PHONEMES"), 400,
         "OUTPUT_TYPE no admitido"},
        {"unknown path", c.Get("/api/nada"), 404, "ruta desconocida: /api/nada"},
        {"GET of the song route", c.Get("/api/song"), 405, "método no permitido"},
        {"POST of the health route", c.Post("/health", "", "text/plain"), 405, "método no permitido"},
        {"DELETE", c.Delete("/api/tts"), 405, "método no permitido"},
        {"PUT", c.Put("/api/voices", "", "text/plain"), 405, "método no permitido"},
        {"empty song", c.Post("/api/song", "", "text/plain"), 400, "falta la cancion"},
        {"song longer than 600 s", c.Post("/api/song", "def voz\n100hz-200v-$3000\nend\n", "text/plain"), 413,
         "la cancion dura 750 s; el maximo es 600 s"},
        {"song with an unknown voice", c.Post("/api/song?voice=nadie", kSong, "text/plain"), 404, "voz desconocida"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(k.r) << k.what;
        EXPECT_EQ(k.r->status, k.status) << k.what << ": " << k.r->body;
        // Only the start is compared, as some answers go on with details after it.
        EXPECT_EQ(k.r->body.rfind(k.body, 0), 0u) << k.what << ": " << k.r->body;
        EXPECT_EQ(k.r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << k.what;
    }
    // A request that works, after all the refused ones, shows that none of them left the server
    // stuck; the exit status below shows that it also ends normally.
    const auto health = c.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(s.stop(), 0) << s.log();
}

// A client that sends half a request and goes quiet is dropped after the 5 s read timeout; the
// server answers others meanwhile.
TEST(Serve, ASlowClientIsDroppedWithoutHoldingTheServer) {
    // With a single engine, a stalled client that held it would keep every other request waiting.
    Server s({"-j", "1"});
    ASSERT_NE(s.port(), 0) << s.log();
    // A plain socket is used because the library's client only sends complete requests.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The header announces 100 bytes and only the 4 of "hola" follow, so the server is left
    // waiting for the other 96.
    const std::string half = "POST /api/tts HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nhola";
    ASSERT_EQ(send(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
    const auto t0 = std::chrono::steady_clock::now();
    auto c = s.client();
    // Answered while the first connection is still open and waiting, which is the second half of
    // what the test is about.
    const auto r = c.Get("/api/tts?text=hola");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    timeval tv{30, 0};  // an upper bound, far above the 5 s the server waits
    // Without this limit recv would block for good if the server never closed the connection.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    ssize_t n = 0;
    // Reads past anything the server may send before closing. The loop ends with 0 when the server
    // closes and with -1 on the 30 s limit or an error, which the check on n tells apart.
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {}
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(fd);
    EXPECT_EQ(n, 0) << "the connection was not closed by the server";
    // The lower bound shows that the server did wait and did not drop the client at once. It is a
    // second short of the 5 s because the clock here starts after the bytes were sent.
    EXPECT_GE(waited, 4.0);
    EXPECT_LT(waited, 30.0);
}

// With -j 1 one render runs and 4 wait; the next request is told to come back later. The texts
// take long enough (about a second each in a release build; a sanitizer's build renders the
// shorter one slower still) that none has finished when it comes.
TEST(Serve, BeyondTheQueueTheAnswerIs503WithRetryAfter) {
    // One running and four waiting make five places, exactly the five threads below; the request
    // after them finds none.
    Server s({"-j", "1"});
    ASSERT_NE(s.port(), 0) << s.log();
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer slows the engine, so the default 1400 words last long enough there, while
    // other builds need 6000.
    const std::string text = slow_text();
#else
    const std::string text = slow_text(6000);
#endif
    std::vector<std::thread> slow;
    std::atomic<int> ok{0};
    // The lambdas hold references to s, text and ok, so all the threads must be joined before this
    // scope ends.
    for (int i = 0; i < 5; ++i)
        slow.emplace_back([&] {
            auto c = s.client();
            const auto r = c.Post("/api/tts", text, "text/plain");
            if (r && r->status == 200) ++ok;
        });
    // Gives the five requests time to reach the server. If the short one arrived before them it
    // would take a place in the queue and get 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto c = s.client();
    const auto busy = c.Get("/api/tts?text=hola");
    const auto health = c.Get("/health");  // routes that do not render are not queued
    // Joined before any fatal assertion, because returning from the test with a thread still
    // joinable would end the whole program.
    for (auto& t : slow) t.join();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->get_header_value("Retry-After"), "2");
    EXPECT_EQ(busy->body.rfind("servidor ocupado", 0), 0u);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Refusing the sixth request must not cost any of the five that were already accepted.
    EXPECT_EQ(ok.load(), 5);
}

TEST(Serve, SigtermFinishesTheRequestInFlightAndExitsZero) {
    // Both signals get a server of their own, as each run ends with that server gone.
    for (int sig : {SIGTERM, SIGINT}) {
        Server s;
        ASSERT_NE(s.port(), 0) << s.log();
        const std::string text = slow_text();
        int status = 0;
        std::string body;
        // status and body are written by this thread and read only after the join, so they need no
        // lock.
        std::thread client([&] {
            auto c = s.client();
            if (const auto r = c.Post("/api/tts", text, "text/plain")) status = r->status, body = r->body;
        });
        // The signal has to arrive while the text is being rendered: sent too early, it would find
        // no request in flight and the client would be refused.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // stop() returns only when the process has ended, so the answer was already sent by then
        // and the join that follows is short.
        EXPECT_EQ(s.stop(sig), 0) << s.log();
        client.join();
        EXPECT_EQ(status, 200) << "signal " << sig;
        EXPECT_TRUE(body == cli_wav(text)) << "signal " << sig;
        // A new client, as the old connection would say nothing about whether the port still
        // accepts new ones.
        auto late = s.client();
        EXPECT_FALSE(late.Get("/health")) << "still accepting after signal " << sig;
    }
}

// 8 clients, 200 requests of mixed texts and voices: every answer is the command line's bytes.
TEST(Serve, EightClientsTwoHundredRequestsAllByteIdentical) {
    Server s;
    ASSERT_NE(s.port(), 0) << s.log();
    const std::vector<std::string> texts = {"Hola.", "¿Qué hora es?", "Son 3 kg. de naranjas por 5 euros.",
                                            "El perro corre por el campo verde, y la casa es grande."};
    const std::vector<std::string> voices = {"default", "aguda", "grave", "robot"};
    std::map<std::pair<std::size_t, std::size_t>, std::string> want;
    // All sixteen answers are worked out before the clients start, so the lookups in the threads
    // find their key and add nothing to the map.
    for (std::size_t t = 0; t < texts.size(); ++t)
        for (std::size_t v = 0; v < voices.size(); ++v) want[{t, v}] = cli_wav(texts[t], voices[v]);
    constexpr int kClients = 8, kRequests = 200;
    std::atomic<int> next{0}, good{0};
    // One entry for each client, so every thread writes only its own string and no lock is needed.
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&, k] {
            auto c = s.client();
            // Each pass takes the next number from the shared counter, so every request from 0 to
            // 199 is made by exactly one client and the faster ones make more.
            for (int i = next++; i < kRequests; i = next++) {
                // The text changes with each request and the voice every four, so 16 requests in a
                // row cover all the pairs. Request 6, for instance, is a GET of text 2 with voice
                // 1, aguda.
                const std::size_t t = static_cast<std::size_t>(i) % texts.size();
                const std::size_t v = static_cast<std::size_t>(i / 4) % voices.size();
                const auto r = i % 2 == 0 ? c.Get("/api/tts?voice=" + voices[v] + "&text=" + enc(texts[t]))
                                          : c.Post("/api/tts?voice=" + voices[v], texts[t], "text/plain");
                if (r && r->status == 200 && r->body == want[{t, v}]) ++good;
                else if (failures[static_cast<std::size_t>(k)].empty())
                    failures[static_cast<std::size_t>(k)] =
                        "request " + std::to_string(i) + ": " +
                        (r ? std::to_string(r->status) + " " + r->body.substr(0, 100) : "no answer");
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), kRequests);
    // good gives only a count; this prints which request failed and how.
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    const auto health = s.client().Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(s.stop(), 0) << s.log();
}

// These runs end before serving anything, so they go through the plain runner and not through
// Server. From the fourth case on the port is valid, which leaves the later argument as the only
// thing to refuse. 70000 does not fit a port number, and the last address is not one of the
// machine's own.
TEST(Serve, BadArgumentsEndWithAMessageAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        const char* msg;
    };
    const Case cases[] = {
        {{"--serve"}, "uso: vorex --serve"},
        {{"--serve", "puerto"}, "--serve: valor inválido para [DIRECCION:]PUERTO: puerto"},
        {{"--serve", "70000"}, "--serve: valor inválido para [DIRECCION:]PUERTO: 70000"},
        {{"--serve", "0", "-j", "0"}, "--serve: valor inválido para -j: 0"},
        {{"--serve", "0", "--max-song-seconds", "-5"}, "--serve: valor inválido para --max-song-seconds: -5"},
        {{"--serve", "0", "--voices"}, "uso: vorex --serve"},
        {{"--serve", "0", "--voices", "/no/existe"}, "--voices: /no/existe: "},
        {{"--serve", "192.0.2.1:0"}, "--serve: no se puede escuchar en 192.0.2.1:0"},
    };
    for (const Case& k : cases) {
        const auto r = vorex::test::run(k.args, vorex::test::clean_options());
        EXPECT_EQ(r.status, 1) << k.msg;
        // Only the start is fixed, since the usage text or the system's own reason comes after it.
        EXPECT_EQ(r.err.rfind(k.msg, 0), 0u) << r.err;
    }
}

// sentences=1 streams with chunked transfer encoding: the bytes are those vorex --sentences writes
// to standard output, the SSML ones too.
TEST(ServeStream, SentencesAreChunkedWithTheCommandLinesStreamedBytes) {
    Server s;
    ASSERT_NE(s.port(), 0) << s.log();
    auto c = s.client();
    const std::string text = "Hola, ¿qué tal? Son las diez. ¡Vamos!\nAdiós.";
    const std::string doc = "<speak>Hola <break time=\"300ms\"/> mundo. <mark name=\"m\"/>Adiós.</speak>";
    struct Case {
        const char* what;
        httplib::Result r;
        std::string want;
    };
    // The expected bytes come from standard output and not from a file, because a stream cannot go
    // back and fill in its sizes, so the two headers would differ.
    const Case cases[] = {
        {"GET", c.Get("/api/tts?sentences=1&text=" + enc(text)), cli_stdout({"--sentences"}, text)},
        {"POST voice speed", c.Post("/api/tts?sentences=1&voice=aguda&speed=1.3", text, "text/plain"),
         cli_stdout({"--sentences", "-c", kExamples + "/aguda.vrx"}, text, {"1.3"})},
        {"JSON",
         c.Post("/api/tts", "{\"text\": " + vorex::json_quote(text) + ", \"sentences\": true}", "application/json"),
         cli_stdout({"--sentences"}, text)},
        {"SSML", c.Post("/api/tts?sentences=1&ssml=true", doc, "text/plain"),
         cli_stdout({"--sentences", "--ssml"}, doc)},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(k.r) << k.what;
        EXPECT_EQ(k.r->status, 200) << k.what << ": " << k.r->body.substr(0, 200);
        EXPECT_EQ(k.r->get_header_value("Transfer-Encoding"), "chunked") << k.what;
        EXPECT_EQ(k.r->get_header_value("Content-Type"), "audio/wav") << k.what;
        // A WAV header takes 44 bytes, so anything above that proves that there are samples to
        // compare.
        EXPECT_GT(k.want.size(), 44u) << k.what;
        EXPECT_TRUE(k.r->body == k.want) << k.what << ": " << k.r->body.size() << " vs " << k.want.size() << " bytes";
    }
    // A document that is not well-formed is refused before anything is sent.
    const auto bad = c.Post("/api/tts?sentences=1&ssml=true", "<speak>hola", "text/plain");
    ASSERT_TRUE(bad);
    // A 400 is only possible while nothing has been sent; once the first chunk is out the status
    // is already 200. So the whole document is checked before the stream starts.
    EXPECT_EQ(bad->status, 400);
    EXPECT_FALSE(bad->has_header("Transfer-Encoding"));
}

// The first bytes of a text of almost 100 KB arrive while the server holds far less memory than the
// whole answer would take (its audio runs to well over 100 MB), so the rest has not been rendered
// yet. The client then goes away, which stops the render: with one engine, the next request is
// answered.
TEST(ServeStream, FirstBytesOfALongTextComeBeforeTheRestIsRenderedAndAHangUpStopsIt) {
    // One engine, so that the last request can only be answered if the abandoned render has let go
    // of it.
    Server s({"-j", "1"});
    ASSERT_NE(s.port(), 0) << s.log();
    const std::string sentence = "El perro corre por el campo verde y la casa es muy grande. ";
    // Filled to just below 99999 bytes, the longest text the server takes before it answers 413.
    std::string text;
    while (text.size() + sentence.size() < 99999) text += sentence;
    std::string first;
    std::size_t memory_then = 0;
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/tts?sentences=1";
    req.body = text;
    req.set_header("Content-Type", "text/plain");
    // Called with each piece of the body as it arrives, so the test can act in the middle of the
    // answer; returning false makes the client drop the connection.
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        first.append(data, n);
        if (first.size() < 4096) return true;
        // Measured here, before hanging up, as the peak can only grow and a later reading could
        // include the next request.
        memory_then = peak_memory(s.pid());
        return false;  // hang up
    };
    auto c = s.client();
    // The result is not looked at: the client reports a cancelled request, which is what the
    // receiver asked for.
    c.send(req);
    ASSERT_GE(first.size(), 4096u);
    // The header does not depend on the length of the text, so that of a single sentence serves
    // for the comparison.
    EXPECT_EQ(first.substr(0, 44), cli_stdout({"--sentences"}, sentence).substr(0, 44));
    // The first 4096 bytes fall within the first two sentences, so there is no need to render the
    // long text to know them.
    EXPECT_EQ(first.substr(0, 4096), cli_stdout({"--sentences"}, sentence + sentence).substr(0, 4096));
    // peak_memory gives 0 when it cannot read the value, and 0 would pass the limit below without
    // proving anything.
    ASSERT_GT(memory_then, 0u);
    // 64 << 20 is 64 MiB, clearly below the more than 100 MB the whole audio would fill.
    EXPECT_LT(memory_then, 64u << 20) << "peak memory when the first bytes came";
    const auto next = s.client().Get("/api/tts?text=hola");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_TRUE(next->body == cli_wav("hola"));
}

// A JSON body is read as the request's fields; other JSON or XML types are refused with 415, and an
// SSML document sent as application/ssml+xml is read as SSML.
TEST(Serve, JsonBodiesAreReadAndOtherJsonOrXmlTypesAreRefused) {
    Server s;
    ASSERT_NE(s.port(), 0) << s.log();
    auto c = s.client();
    const std::string text = "Hola, ¿qué tal?";
    const std::string doc = "<speak>" + text + "</speak>";
    struct Ok {
        const char* what;
        httplib::Result r;
        std::string want;
    };
    // The first case mixes the forms a field may take: escaped letters, the pitch as a string and
    // null for a field left at its default. In the second, the body wins over the query for both
    // voice and text. The content type is matched without regard to case or to a charset after it.
    const Ok oks[] = {
        {"JSON",
         c.Post("/api/tts",
                "{\"text\": \"Hola, \\u00bfqu\\u00e9 tal?\", \"voice\": \"aguda\", \"speed\": 1.3, "
                "\"pitch\": \"180\", \"lectura\": false, \"sentences\": null}",
                "application/json; charset=utf-8"),
         cli_wav(text, "aguda", {"1.3", "180"})},
        {"JSON over the query",
         c.Post("/api/tts?voice=grave&text=otro", "{\"voice\": \"nino\", \"text\": \"Hola, ¿qué tal?\"}",
                "Application/JSON"),
         cli_wav(text, "nino")},
        {"JSON lectura",
         c.Post("/api/tts", "{\"text\": \"El 15/12/2026 pagué 20€\", \"lectura\": true}", "application/json"),
         cli_wav("El 15/12/2026 pagué 20€", "default", {}, true)},
        {"SSML type", c.Post("/api/tts", doc, "application/ssml+xml"), cli_wav(text)},
        {"other types are text", c.Post("/api/tts", text, "application/octet-stream"), cli_wav(text)},
    };
    for (const Ok& k : oks) {
        ASSERT_TRUE(k.r) << k.what;
        EXPECT_EQ(k.r->status, 200) << k.what << ": " << k.r->body.substr(0, 200);
        EXPECT_TRUE(k.r->body == k.want) << k.what;
    }
    struct Bad {
        const char* what;
        httplib::Result r;
        int status;
        const char* body;
    };
    // With a JSON body the text must be in the JSON: the "no text" case has one in the query and
    // is still refused. Values read from JSON then go through the same checks as any other
    // request, so a speed of 0 gives the usual message.
    const Bad bads[] = {
        {"not JSON", c.Post("/api/tts", "{\"text\": hola}", "application/json"), 400, "JSON inválido: "},
        {"not an object", c.Post("/api/tts", "[\"hola\"]", "application/json"), 400, "JSON inválido: "},
        {"unknown field", c.Post("/api/tts", "{\"text\": \"hola\", \"rate\": 2}", "application/json"), 400,
         "campo desconocido en el JSON: rate (se admite text, voice, speed, pitch, lectura, sentences, ssml)\n"},
        {"text as a number", c.Post("/api/tts", "{\"text\": 5}", "application/json"), 400,
         "el campo text del JSON debe ser texto\n"},
        {"no text", c.Post("/api/tts?text=hola", "{\"voice\": \"aguda\"}", "application/json"), 400, "falta el texto"},
        {"JSON checked as a request", c.Post("/api/tts", "{\"text\": \"hola\", \"speed\": 0}", "application/json"), 400,
         "velocidad inválida"},
        {"XML", c.Post("/api/tts", doc, "application/xml"), 415, "tipo de contenido no admitido: application/xml ("},
        {"text/xml", c.Post("/api/tts", doc, "text/xml"), 415, "tipo de contenido no admitido"},
        {"other JSON", c.Post("/api/tts", "{}", "application/ld+json"), 415, "tipo de contenido no admitido"},
    };
    for (const Bad& k : bads) {
        ASSERT_TRUE(k.r) << k.what;
        EXPECT_EQ(k.r->status, k.status) << k.what << ": " << k.r->body;
        // A prefix again, as the parser's own explanation or the list of accepted types may
        // follow.
        EXPECT_EQ(k.r->body.rfind(k.body, 0), 0u) << k.what << ": " << k.r->body;
    }
}

// A server started with --lexicon and --dialect es-ES speaks every request with them, as the
// command line does with the same options.
TEST(Serve, LexiconAndDialectOfTheServerAreThoseOfTheCommandLine) {
    TempDir d;
    const std::string lex = d.write("s.lex", "wifi = uaifai\n");
    // The options are given once to the server and not in the request, so they must apply to a
    // request that says nothing about them.
    Server s({"--lexicon", lex, "--dialect", "es-ES"});
    ASSERT_NE(s.port(), 0) << s.log();
    const std::string text = "El wifi de la plaza.";
    const auto r = s.client().Get("/api/tts?text=" + enc(text));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // Run directly and not through cli_wav, which has no way to pass the lexicon or the dialect.
    const auto with =
        vorex::test::run({"--lexicon", lex, "--dialect", "es-ES", text, d.file("a.wav")}, vorex::test::clean_options());
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_TRUE(r->body == vorex::test::read_file(d.file("a.wav")));
    // Without this the test would also pass if both sides ignored the options.
    EXPECT_FALSE(r->body == cli_wav(text)) << "the options changed nothing";
}

}  // namespace
#endif  // VOREX_HAVE_SERVER

#ifdef VOREX_NOSERVER_BIN
#include <gtest/gtest.h>

#include "support/run.hpp"

// A vorex built without the HTTP library names the package to install.
TEST(ServeMissing, NamesThePackageAndEndsWithStatusOne) {
    // Another binary is run here in place of the usual one; it has to stop with the message before
    // it ever tries the port.
    vorex::test::RunOptions o;
    o.program = VOREX_NOSERVER_BIN;
    const auto r = vorex::test::run({"--serve", "59125"}, o);
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, so nothing else may be printed beside the message.
    EXPECT_EQ(r.err, "vorex se compilo sin servidor HTTP: instala el paquete libcpp-httplib-dev y vuelve a compilar\n");
}
#endif
