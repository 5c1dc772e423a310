// IPA from espeak-ng and IPA to phoneme segments, for sung lyrics and for speech in another
// language. No state: each call starts its own espeak-ng process.
#include "engine/ipa.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/utf8.hpp"
#include "config/phoneme.hpp"
#include "engine/ipa_maps.hpp"

extern char** environ;  // handed unchanged to espeak-ng

namespace vorex::engine {

namespace {

constexpr std::size_t kLangArg = 14;     // bytes of the filtered -v argument
constexpr std::size_t kLyricCut = 1079;  // the lyric stops once its quoted length passes this
constexpr std::size_t kIpaMax = 4095;    // bytes of IPA kept from one transcription

// Moves a pipe end above the standard descriptors, so the child's redirections cannot clash with it.
int lift_fd(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool exited_ok(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The lyric as espeak-ng gets it: cut once its single-quoted form (each ' counting as the four bytes
// '\'') passes 1079 bytes, a quote never split.
std::string cut_lyric(std::string_view lyric) {
    std::string arg;
    std::size_t quoted = 0;
    for (const char c : until_nul(lyric)) {
        if (quoted > kLyricCut) break;
        arg.push_back(c);
        quoted += c == '\'' ? 4 : 1;
    }
    return arg;
}

// The -v argument: only ASCII letters, digits and "-", at most 14 bytes.
std::string filter_code(std::string_view code) {
    std::string arg;
    for (const char c : code) {
        if (arg.size() >= kLangArg) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-';
        if (ok) arg.push_back(c);
    }
    return arg;
}

// The longest IPAM row whose IPA string begins at s[i] (earliest row among equal lengths).
const IpaPhon* ipam_match(std::string_view s, std::size_t i) {
    const std::string_view at = s.substr(i);
    const IpaPhon* best = nullptr;
    for (const IpaPhon& row : IPAM)
        if (at.starts_with(row.ipa) && (!best || row.ipa.size() > best->ipa.size())) best = &row;
    return best;
}

bool has_class(const config::PhonemeTable& PH, char sym, char cls) {
    const config::Phoneme* ph = config::lookup(PH, sym);
    return ph && ph->cls == cls;
}

constexpr std::string_view kStress = "ˈ";
constexpr std::string_view kStress2 = "ˌ";
constexpr std::string_view kPalatal = "ʲ";

// After a palatalised consonant: a j glide when a vowel follows and the consonant is no vowel or glide.
void palatal_glide(const config::Voice& v, text::Segments& seg, std::string_view ipa, std::size_t i) {
    if (v.tuning.IPAP < 0.5 || seg.empty()) return;
    for (;;) {
        const std::string_view at = ipa.substr(i);
        if (at.starts_with(kStress)) i += kStress.size();
        else if (at.starts_with(kStress2)) i += kStress2.size();
        else break;
    }
    const IpaPhon* m = ipam_match(ipa, i);
    if (!m) return;
    const std::size_t f = m->phon.find_first_not_of('~');
    if (f == std::string_view::npos || !has_class(v.PH, m->phon[f], 'V')) return;
    const config::Phoneme* last = config::lookup(v.PH, seg.back().sym);
    if (!last || last->cls == 'G' || last->cls == 'V') return;
    text::Segment g;
    g.sym = 'j';
    seg.push_back(g);
}

// Appends the segments of one phoneme string; a pending stress lands on its first plain vowel.
void add_phon(const config::PhonemeTable& PH, text::Segments& seg, std::string_view phon, int& stress) {
    bool tilde = false;
    for (const char s : phon) {
        if (s == '~') {
            tilde = true;
            continue;
        }
        text::Segment g;
        g.sym = s;
        if (stress && !tilde && has_class(PH, s, 'V')) {
            g.stressed = 1;
            stress = 0;
        } else {
            g.no_stretch = tilde ? 1 : 0;
        }
        seg.push_back(g);
        tilde = false;
    }
}

}  // namespace

std::size_t char_len(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 2;
    if (c < 0x80) n = 1;
    else if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    return n < s.size() - i ? n : s.size() - i;
}

bool run_child(const std::vector<std::string>& args, const std::function<void(std::string_view)>& sink, int& status) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = lift_fd(fds[0]);
    fds[1] = lift_fd(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::array<char, 4096> buf;
    for (;;) {
        const ssize_t n = read(fds[0], buf.data(), buf.size());
        if (n > 0) sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            st = -1;
            break;
        }
    }
    status = st;
    return true;
}

bool ipa_fetch(std::string_view code, std::string_view lyric, std::string& out) {
    out.clear();
    std::size_t got = 0;
    auto sink = [&](std::string_view chunk) {
        got += chunk.size();
        if (out.size() < kIpaMax) out.append(chunk.substr(0, kIpaMax - out.size()));
    };
    int status = 0;
    const bool started =
        run_child({"espeak-ng", "-q", "--ipa", "-v", filter_code(code), "--", cut_lyric(lyric)}, sink, status);
    out.resize(until_nul(out).size());
    if (!started) {
        out.clear();
        return false;
    }
    return got > 0 && exited_ok(status);
}

void ipa_to_seg(std::string_view ipa, std::string_view lang, const config::Voice& v, text::Segments& seg) {
    seg.clear();
    ipa = until_nul(ipa);
    const bool ru_y = v.tuning.IPAY >= 0.5 && lang.starts_with("ru");
    int depth = 0;
    int stress = 0;
    std::size_t i = 0;
    while (i < ipa.size()) {
        const std::string_view at = ipa.substr(i);
        if (at[0] == '(') {
            ++depth;
            ++i;
        } else if (at[0] == ')') {
            if (depth > 0) --depth;
            ++i;
        } else if (depth > 0) {
            ++i;  // text in parentheses, such as a language switch (en), is not sung
        } else if (at.starts_with(kStress)) {
            stress = 1;
            i += kStress.size();
        } else if (at.starts_with(kPalatal)) {
            i += kPalatal.size();
            palatal_glide(v, seg, ipa, i);
        } else if (const IpaPhon* m = ipam_match(ipa, i)) {
            const std::string_view phon = ru_y && m->ipa == "y" ? std::string_view("1") : m->phon;
            add_phon(v.PH, seg, phon, stress);
            i += m->ipa.size();
        } else {
            i += char_len(ipa, i);  // spaces, secondary stress, lone length marks, punctuation
        }
    }
    if (!seg.empty()) seg.back().word_end = 1;
}

text::Segments ipa_speech(std::string_view ipa, std::string_view lang, const config::Voice& v, double comma,
                          double tail, bool question) {
    text::Segments out, word;
    ipa = until_nul(ipa);
    std::size_t i = 0;
    while (i < ipa.size()) {
        const std::size_t end = std::min(ipa.find_first_of(" \t\r\n", i), ipa.size());
        ipa_to_seg(ipa.substr(i, end - i), lang, v, word);
        if (!word.empty()) {
            if (!out.empty()) text::pause(out, 0, 0, 0);
            out.insert(out.end(), word.begin(), word.end());
        }
        const std::size_t next = std::min(ipa.find_first_not_of(" \t\r\n", end), ipa.size());
        const bool clause = ipa.substr(end, next - end).find('\n') != std::string_view::npos;
        if (clause && next < ipa.size() && !out.empty()) text::pause(out, comma, 0, 1);
        i = next;
    }
    if (!out.empty()) text::pause(out, tail, question ? 1 : 0, 0);
    return out;
}

}  // namespace vorex::engine
