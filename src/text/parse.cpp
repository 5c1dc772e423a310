// The entry of the Spanish front end: normalises one utterance, then cuts the normalised text into
// words (to word()) and punctuation (to pause(), lengths in seconds as given).
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "text/front.hpp"

namespace vorex::text {
namespace {

constexpr std::size_t kWordMax = 250;  // letters kept per word; further letters are dropped

// The letter code of the byte after C3 (á é í ó ú ü ñ, lower or upper case), 0 when none.
char letter_code(unsigned char b) {
    switch (b) {
    case 0xA1:
    case 0x81: return 1;
    case 0xA9:
    case 0x89: return 2;
    case 0xAD:
    case 0x8D: return 3;
    case 0xB3:
    case 0x93: return 4;
    case 0xBA:
    case 0x9A: return 5;
    case 0xBC:
    case 0x9C: return 6;
    case 0xB1:
    case 0x91: return 7;
    default: return 0;
    }
}

struct Cutter {
    FrontBuffers& buf;
    Segments& seg;
    std::string& letters;
    int q;  // 1 when the text holds a '?'
    double pcoma, ppunto, tail;
    Dialect dialect;
    std::size_t from = 0;  // index in sx of the first letter of the word being collected

    void add(char c, std::size_t at) {
        if (letters.empty()) from = at;
        if (letters.size() < kWordMax) letters += c;
    }
    // Ends the word being collected at index `at` of sx; a word that gives segments is kept in
    // buf.words with its bytes and segments.
    void end_word(std::size_t at) {
        if (letters.empty()) return;
        const std::size_t first = seg.size();
        word(letters, buf, seg, dialect);
        letters.clear();
        if (seg.size() > first) buf.words.push_back(WordSpan{from, at, first, seg.size()});
    }
    void gap() {
        if (!seg.empty() && seg.back().sym != ' ') pause(seg, 0, 0, 0);
    }
    void sentence() { ppunto > 0 ? pause(seg, ppunto, q, 0) : gap(); }
    void comma() { pcoma > 0 ? pause(seg, pcoma, 0, 1) : gap(); }
    void final() { tail > 0 ? pause(seg, tail, q, 0) : gap(); }
};

// Returns the number of bytes used at sx[i].
std::size_t cut_byte(Cutter& cut, std::string_view sx, std::size_t i) {
    const unsigned char c = sx[i];
    const bool has_next = i + 1 < sx.size();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        cut.add(ascii_lower(static_cast<char>(c)), i);
        return 1;
    }
    if (c == 0xC3) {
        const char code = has_next ? letter_code(sx[i + 1]) : 0;
        if (code != 0) {
            cut.add(code, i);
        } else {
            cut.end_word(i);
            cut.gap();
        }
        return has_next ? 2 : 1;
    }
    if (c == 0xC2 && has_next) return 2;  // "¿", "¡", no-break space: skipped, the word goes on
    cut.end_word(i);
    if (c == '.' || c == '!' || c == '?' || c == '\n') cut.sentence();
    else if (c == ',' || c == ':' || c == ';') cut.comma();
    else cut.gap();
    return 1;
}

}  // namespace

std::optional<Dialect> dialect_named(std::string_view name) {
    if (name == "es-ES") return Dialect::esES;
    if (name == "es-419") return Dialect::es419;
    return std::nullopt;
}

void parse(std::string_view text, const Pauses& pauses, FrontBuffers& buf, Segments& seg, const Messages& msgs,
           Dialect dialect) {
    std::string& sx = buf.sx;
    normalise_into(sx, text, dialect);
    if (msgs.show) say(msgs, MsgKind::trace, "[texto] %s\n", sx.c_str());

    seg.clear();
    buf.letters.clear();
    buf.words.clear();
    Cutter cut{
        buf,         seg,    buf.letters, sx.find('?') != std::string::npos ? 1 : 0, pauses.comma, pauses.sentence,
        pauses.tail, dialect};
    for (std::size_t i = 0; i < sx.size();) i += cut_byte(cut, sx, i);
    cut.end_word(sx.size());
    cut.final();
}

}  // namespace vorex::text
