// The import on the command line: the source file read whole (at most kImportMax bytes), turned
// into a score and a .tonsel text in memory, and only then written (to a temporary file renamed
// over the output), so a failure leaves nothing behind. The song mode hands a score file or
// standard input to the song engine as text.
#include "cli/import_mode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorex::cli {
namespace {

constexpr std::size_t kImportMax = std::size_t{64} << 20;  // bytes of a source file or song read whole
constexpr const char* kMsgTooBig = "%s: el archivo pasa de 64 MiB\n";
constexpr const char* kMsgBadNumber = "valor de %s inválido: %s (debe ser un entero entre 1 y 999)\n";
constexpr const char* kMsgBadLanguage = "código de idioma inválido: %s (solo letras minúsculas y cifras)\n";
constexpr const char* kMsgWritten = "%s: %zu notas, %s\n";

// The whole file, or standard input for "-"; nullopt after a message.
std::optional<std::string> slurp(const std::string& path) {
    const bool is_stdin = path == "-";
    std::FILE* f = is_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    std::string data;
    std::vector<char> buf(65536);
    std::size_t r = 0;
    while ((r = std::fread(buf.data(), 1, buf.size(), f)) > 0 && data.size() <= kImportMax) data.append(buf.data(), r);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (!is_stdin) std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(err ? err : EIO));
        return std::nullopt;
    }
    if (data.size() > kImportMax) {
        std::fprintf(stderr, kMsgTooBig, path.c_str());
        return std::nullopt;
    }
    return data;
}

std::optional<int> small_number(const std::optional<std::string>& v, const char* opt) {
    if (!v) return 0;
    if (v->empty() || v->size() > 3 || v->find_first_not_of("0123456789") != std::string::npos || std::stoi(*v) < 1) {
        std::fprintf(stderr, kMsgBadNumber, opt, v->c_str());
        return std::nullopt;
    }
    return std::stoi(*v);
}

// The .tonsel text of a score file's bytes; nullopt after a message.
std::optional<std::string> convert(const std::string& path, std::string_view bytes, const song::ImportOptions& o,
                                   std::size_t& notes) {
    std::string error;
    std::optional<song::Score> sc = song::read_score(bytes, path, o, error);
    if (!sc) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return std::nullopt;
    }
    for (const std::string& w : sc->warnings) std::fprintf(stderr, "aviso: %s: %s\n", path.c_str(), w.c_str());
    std::vector<std::string> warnings;
    std::optional<std::string> text = song::write_tonsel(*sc, o, warnings, error);
    for (const std::string& w : warnings) std::fprintf(stderr, "aviso: %s: %s\n", path.c_str(), w.c_str());
    if (!text) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    notes = sc->notes.size();
    return text;
}

// Writes text to path through a temporary file beside it; false after a message.
bool write_whole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(ok && closed ? errno : err ? err : EIO));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// SONG.mid -> SONG.tonsel (the extension after the last '.' of the file name replaced).
std::string default_out(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_ext ? path.substr(0, dot) : path) + ".tonsel";
}

}  // namespace

std::optional<song::ImportOptions> import_options(const ImportArgs& a) {
    song::ImportOptions o;
    if (a.language) {
        const std::string& l = *a.language;
        if (l.empty() || l.size() > 11 ||
            l.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
            std::fprintf(stderr, kMsgBadLanguage, l.c_str());
            return std::nullopt;
        }
        o.language = l;
    }
    const std::optional<int> track = small_number(a.track, "--track");
    const std::optional<int> verse = small_number(a.verse, "--verse");
    if (!track || !verse) return std::nullopt;
    o.track = *track;
    o.verse = *verse > 0 ? *verse : 1;
    return o;
}

int import_mode(const std::string& path, const ImportArgs& a) {
    const std::optional<song::ImportOptions> o = import_options(a);
    if (!o) return 1;
    const std::optional<std::string> bytes = slurp(path);
    if (!bytes) return 1;
    std::size_t notes = 0;
    const std::optional<std::string> text = convert(path, *bytes, *o, notes);
    if (!text) return 1;
    const std::string out = a.out ? *a.out : default_out(path);
    if (out == "-") {
        std::fwrite(text->data(), 1, text->size(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (!write_whole(out, *text)) return 1;
    std::fprintf(stderr, kMsgWritten, out.c_str(), notes, path.c_str());
    return 0;
}

int song_any(engine::Engine& e, const std::string& path, const std::string& wav, const song::SongOptions& opt,
             const ImportArgs& a) {
    std::optional<std::string> bytes;
    if (path == "-") {
        bytes = slurp(path);
    } else {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        char head[16] = {};
        const std::size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
        if (f) std::fclose(f);
        // A song text goes to the song reader by path (it reports its own errors); a file that may
        // be a score (MIDI, zip, XML) is read whole and looked at.
        const std::string_view h(head, n);
        if (!song::looks_score(h) && !h.starts_with("<") && !h.starts_with("\xEF\xBB\xBF"))
            return song::run_song(e, path, wav, opt);
        bytes = slurp(path);
    }
    if (!bytes) return 1;
    if (!song::looks_score(*bytes)) return song::run_song_text(e, path, *bytes, wav, opt);
    const std::optional<song::ImportOptions> o = import_options(a);
    if (!o) return 1;
    std::size_t notes = 0;
    const std::optional<std::string> text = convert(path, *bytes, *o, notes);
    if (!text) return 1;
    return song::run_song_text(e, path, *text, wav, opt);
}

}  // namespace vorex::cli
