// MusicXML (partwise, plain or compressed .mxl) to a score: parts, notes timed by divisions and the
// tempo map of "sound tempo", chords, backup and forward, voices, ties (one note), and the lyrics
// of the chosen verse with their syllabic, extend and elision. XML through expat, the archive
// through libzip, loaded only while an archive is read (linked, it brought libcrypto into every
// start of the program); without them (VOREX_HAVE_MUSICXML unset) a file is recognised and refused
// with the packages to install. Refused as unsafe: a DTD with an internal subset, entity
// declarations, an archive over 64 MiB or with paths outside itself. No DTD is ever fetched. No
// run-long state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>

#include "config/number.hpp"
#include "config/voice.hpp"
#include "song/import.hpp"
#include "song/midi.hpp"

#ifdef VOREX_HAVE_MUSICXML
#include <dlfcn.h>
#include <expat.h>
#include <zip.h>

#include <memory>
#endif

namespace vorex::song {
namespace {

template <class... A>
std::string fmt(const char* f, A... a) {
    // The result is cut at 255 characters, so a long entry name inside a message is shortened
    // rather than overrunning the buffer.
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

// The bytes after a UTF-8 byte order mark and leading white space.
std::string_view after_bom(std::string_view b) {
    // The mark goes first, then the white space, because the mark comes before anything else in a
    // file. The result still views the caller's bytes.
    if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
    while (!b.empty() && (b[0] == ' ' || b[0] == '\t' || b[0] == '\r' || b[0] == '\n')) b.remove_prefix(1);
    return b;
}

#ifdef VOREX_HAVE_MUSICXML

constexpr const char* kErrXml = "XML mal formado en la línea %lu: %s";
constexpr const char* kErrDtd = "el XML declara entidades o un DTD interno (no se aceptan)";
constexpr const char* kErrNotScore = "el XML no es una partitura MusicXML partwise (<score-partwise>)";
constexpr const char* kErrDivisions = "valor de divisions no válido en la parte %d";

constexpr int kMaxNumber = 1000000;  // verse and voice numbers are read within +-this

// A whole number written in the score, clamped to lo..hi before it becomes an int (a huge or
// non-numeric value gives an end of the range, never an overflow).
int read_int(std::string_view t, int lo, int hi) {
    // The test is written as !(v >= lo) so that NaN, which fails every comparison, also ends at
    // lo. With the range 1..128, "200" gives 128, "0" gives 1 and "64.9" gives 64, as the cast
    // drops the fraction.
    const double v = config::read_number(t);
    if (!(v >= lo)) return lo;
    return v <= hi ? static_cast<int>(v) : hi;
}
constexpr const char* kErrTempo = "tempo no válido (%g) en la parte %d";
constexpr const char* kErrNotes = "demasiadas notas (más de %zu)";
constexpr const char* kErrZip = "archivo .mxl ilegible: %s";
constexpr const char* kErrZipBig = "el archivo .mxl se expande a más de 64 MiB";
constexpr const char* kErrZipPath = "el archivo .mxl contiene una ruta fuera de sí mismo: %s";
constexpr const char* kErrNoZipLib = "no se puede cargar libzip para leer MusicXML comprimido (.mxl): ";
constexpr const char* kErrNoZipLibHelp = "; instale el paquete libzip4";
constexpr const char* kErrNoRoot = "el archivo .mxl no nombra su partitura (META-INF/container.xml)";
constexpr const char* kErrNoPart = "la parte %d no tiene notas que cantar";
constexpr std::size_t kZipMax = std::size_t{64} << 20;  // bytes an archive may expand to, all entries
constexpr double kMaxQuarters = 1e7;                    // positions beyond this are absurd

// One lyric element of a note. The verse number stays 1 when the element has no number attribute,
// so a score with unnumbered lyrics is read as verse 1.
struct Lyric {
    int number = 1;
    std::string syllabic;  // single, begin, middle, end
    std::string text;      // syllables joined by '_' at an elision
    bool extend = false;
};

// One note being read.
struct XNote {
    bool rest = false, chord = false, grace = false, unpitched = false;
    std::string step;
    double alter = 0;
    int octave = 4;
    double dur = 0;  // divisions
    int voice = 1;
    bool tie_start = false, tie_stop = false;
    std::vector<Lyric> lyrics;
};

// A sounding note with its ties already joined. Positions stay in quarters while parsing because a
// tempo change may be met later, in another part; musicxml_score turns them into seconds once the
// whole tempo map is known.
struct RawNote {
    double q0 = 0, q1 = 0;  // quarters from the start
    int key = 60, part = 0, voice = 1;
    std::vector<Lyric> lyrics;
};

// State shared by the expat callbacks during one parse. on_start opens elements and resets the
// note or lyric being built, on_text gathers characters, and on_end stores the finished value;
// end_note then moves n into notes. Parts, notes and tempos build up over the whole score, while
// the position, divisions and ties start again at each part.
struct Reader {
    XML_Parser p = nullptr;
    std::string error;
    std::vector<std::string> path;  // open elements
    std::string text;               // character data of the innermost element
    bool score = false;
    // part-list
    std::map<std::string, int> part_of;  // id -> index in parts
    std::vector<ScorePart> parts;
    std::string title;
    // part being read
    int part = -1;
    double divisions = 1;   // per quarter
    double pos = 0;         // quarters
    double last_start = 0;  // quarters, of the last note (for chords)
    XNote n;
    Lyric ly;
    std::vector<RawNote> notes;
    // Holds indices rather than pointers, since notes may reallocate as it grows. They stay valid
    // because notes is only appended to during the parse and is sorted after it.
    std::map<std::pair<int, int>, std::size_t> ties;  // (voice, key) of a tied note -> its index
    std::vector<std::pair<double, double>> tempos;    // (quarter, bpm)
};

// Keeps the first error, because expat can still deliver a callback after being stopped, such as
// the end of an empty element. XML_FALSE makes the stop final, so XML_Parse then returns a failure
// and parse_xml leaves this message in place.
void stop(Reader& r, std::string msg) {
    if (r.error.empty()) r.error = std::move(msg);
    XML_StopParser(r.p, XML_FALSE);
}

// Expat passes attributes as name, value, name, value and a closing null, hence the steps of two.
// The result points into expat's own storage and is good only during the callback.
const char* attr(const XML_Char** a, const char* name) {
    for (; a && *a; a += 2)
        if (std::string_view(a[0]) == name) return a[1];
    return nullptr;
}

// For use in on_start, where the current element is already on the path and its parent is the one
// before it. In on_end the element has been popped, so the parent there is path.back().
bool in(const Reader& r, std::string_view parent) { return r.path.size() >= 2 && r.path[r.path.size() - 2] == parent; }

void on_start(void* ud, const XML_Char* name, const XML_Char** a) {
    Reader& r = *static_cast<Reader*>(ud);
    const std::string_view el(name);
    r.path.emplace_back(el);
    // Drops what was gathered for the parent, so that on_end sees the characters of the element
    // being closed and not the white space between tags.
    r.text.clear();
    if (r.path.size() == 1) r.score = el == "score-partwise";
    if (el == "score-part") {
        const char* id = attr(a, "id");
        // The index is taken before the push, so it is the position the new part is about to get.
        // A missing id is stored under the empty string, and a part without an id is looked up the
        // same way.
        r.part_of[id ? id : ""] = static_cast<int>(r.parts.size());
        r.parts.push_back({});
    } else if (el == "part") {
        const char* id = attr(a, "id");
        const auto it = r.part_of.find(id ? id : "");
        // A part that the part list did not announce gets an entry of its own, so r.part is a
        // valid index into parts from here on.
        if (it == r.part_of.end()) {
            r.part_of[id ? id : ""] = static_cast<int>(r.parts.size());
            r.parts.push_back({});
        }
        r.part = r.part_of[id ? id : ""];
        // Each part is written from its own beginning, so time goes back to zero and divisions to
        // one per quarter. The tempos are kept, as they apply to the whole score.
        r.divisions = 1, r.pos = 0, r.last_start = 0;
        r.ties.clear();
    } else if (el == "note") {
        r.n = XNote{};
    } else if (el == "lyric") {
        r.ly = Lyric{};
        const char* num = attr(a, "number");
        r.ly.number = num ? read_int(num, 1, kMaxNumber) : 1;
    } else if (el == "chord" && in(r, "note")) {
        r.n.chord = true;
    } else if (el == "rest" && in(r, "note")) {
        r.n.rest = true;
    } else if (el == "grace" && in(r, "note")) {
        r.n.grace = true;
    } else if (el == "unpitched") {
        r.n.unpitched = true;
    } else if (el == "extend" && in(r, "lyric")) {
        r.ly.extend = true;
    } else if (el == "elision" && in(r, "lyric")) {
        // The separator is added when the elision opens, between the text elements on either side,
        // whose contents on_end appends to the same string.
        r.ly.text += '_';
    } else if ((el == "tie" && in(r, "note")) || el == "tied") {
        const char* t = attr(a, "type");
        // A note in the middle of a tied chain carries both a stop and a start, so the two flags
        // are set independently.
        if (t && std::string_view(t) == "start") r.n.tie_start = true;
        if (t && std::string_view(t) == "stop") r.n.tie_stop = true;
    } else if (el == "sound") {
        if (const char* t = attr(a, "tempo")) {
            const double bpm = config::read_number(t);
            // Written so that NaN fails too. A zero tempo must not get through, since seconds_at
            // divides by it.
            if (!(bpm > 0 && bpm < 10000)) return stop(r, fmt(kErrTempo, bpm, r.part + 1));
            // The change is stamped with the current position in this part. Changes from later
            // parts can therefore arrive out of time order, and musicxml_score sorts them.
            r.tempos.emplace_back(r.pos, bpm);
        }
    }
}

// Semitones of a step letter above C.
int step_semis(std::string_view s) {
    // The index of a letter in the string is its distance from C, with blanks where the black keys
    // lie: E is at 4, F at 5 and A at 9. An empty or unknown step counts as C.
    constexpr std::string_view steps = "C D EF G A B";
    const std::size_t i = s.empty() ? std::string_view::npos : steps.find(s[0]);
    return i == std::string_view::npos ? 0 : static_cast<int>(i);
}

// Places the finished note in time and appends it to notes, or lengthens the note it is tied to.
// With 2 divisions per quarter, a duration of 3 is 1.5 quarters. Grace notes leave before the
// position is touched, so they take no time.
void end_note(Reader& r) {
    const XNote& n = r.n;
    if (n.grace || r.part < 0) return;
    const double q = n.dur / r.divisions;
    // A chord note starts with the note before it and does not advance the position. Three chord
    // notes of one quarter written at position 4 all start at 4, and the next note starts at 5.
    const double start = n.chord ? r.last_start : r.pos;
    if (!n.chord) r.pos += q;
    r.last_start = start;
    // Checked before rests are dropped, because a rest also moves the position.
    if (!(r.pos < kMaxQuarters)) return stop(r, "la partitura es demasiado larga");
    // Rests and notes without length have done their part by advancing the position and setting
    // last_start; they leave no sounding note.
    if (n.rest || q <= 0) return;
    const int key =
        std::clamp((n.octave + 1) * 12 + step_semis(n.step) + static_cast<int>(std::lround(n.alter)), 0, 127);
    const auto tie = r.ties.find({n.voice, key});
    // A note at 0..1 with a tie start, followed by one at 1..2 with a stop, ends up as a single
    // note 0..2, and the lyrics of the second are not kept. If the second also starts a tie, the
    // entry stays for a third. A stop with no open tie falls through and becomes a note of its
    // own.
    if (n.tie_stop && tie != r.ties.end()) {  // a tied note lengthens the one it continues
        RawNote& held = r.notes[tie->second];
        held.q1 = std::max(held.q1, start + q);
        if (!n.tie_start) r.ties.erase(tie);
        return;
    }
    if (r.notes.size() >= kMidiMaxNotes) return stop(r, fmt(kErrNotes, kMidiMaxNotes));
    // Must come before the push, while the size is still the index the new note will have.
    if (n.tie_start) r.ties[{n.voice, key}] = r.notes.size();
    r.notes.push_back({start, start + q, key, r.part, n.voice, n.lyrics});
}

// Assigns the collected text to the field its element stands for. The element is popped first, so
// path.back() is the parent; that tells the duration of a note from that of a backup or forward,
// and the text of a lyric from other text elements.
void on_end(void* ud, const XML_Char*) {
    Reader& r = *static_cast<Reader*>(ud);
    const std::string el = r.path.back();
    const std::string t(config::trim(r.text));
    r.path.pop_back();
    if (el == "part-name" && !r.parts.empty() && !r.path.empty() && r.path.back() == "score-part")
        r.parts.back().name = t;
    else if ((el == "work-title" || el == "movement-title") && r.title.empty()) r.title = t;
    else if (el == "midi-program" && !r.parts.empty()) r.parts.back().program = read_int(t, 1, 128) - 1;
    else if (el == "divisions") {
        r.divisions = config::read_number(t);
        // Later durations are divided by this value, so zero, negative and NaN values end the
        // parse here.
        if (!(r.divisions > 0 && r.divisions < 1e7)) return stop(r, fmt(kErrDivisions, r.part + 1));
    } else if (el == "duration") {
        // The order of the arguments matters: std::max returns its first one when the comparison
        // fails, so a NaN duration becomes 0, as a negative one does.
        const double d = std::max(0.0, config::read_number(t));
        if (!r.path.empty() && r.path.back() == "note") r.n.dur = d;
        else if (!r.path.empty() && r.path.back() == "backup") r.pos = std::max(0.0, r.pos - d / r.divisions);
        else if (!r.path.empty() && r.path.back() == "forward") r.pos += d / r.divisions;
    } else if (el == "step" || el == "display-step") r.n.step = t;
    else if (el == "alter") r.n.alter = std::clamp(config::read_number(t), -12.0, 12.0);
    else if (el == "octave" || el == "display-octave") r.n.octave = read_int(t, -1, 9);
    else if (el == "voice" && !r.path.empty() && r.path.back() == "note")
        r.n.voice = read_int(t, -kMaxNumber, kMaxNumber);
    else if (el == "syllabic") r.ly.syllabic = t;
    else if (el == "text" && !r.path.empty() && r.path.back() == "lyric") r.ly.text += clean_syl(t);
    else if (el == "lyric") r.n.lyrics.push_back(r.ly);
    else if (el == "note") end_note(r);
    r.text.clear();
}

void on_text(void* ud, const XML_Char* s, int len) {
    Reader& r = *static_cast<Reader*>(ud);
    // Expat may deliver one run of text in several pieces, hence the append. The limit is tested
    // before each piece, so the text can pass 4096 by the length of the last one accepted; further
    // pieces are dropped.
    if (r.text.size() < 4096) r.text.append(s, static_cast<std::size_t>(len));
}

void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int internal_subset) {
    // A DOCTYPE that merely names an external DTD is accepted, as MusicXML files commonly have
    // one.
    if (internal_subset) stop(*static_cast<Reader*>(ud), kErrDtd);
}

void on_entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*,
               const XML_Char*) {
    stop(*static_cast<Reader*>(ud), kErrDtd);
}

// Runs the whole document through expat in one call and fills r. It fails on malformed XML, on a
// stop from a callback, or when the root element is not score-partwise, with the reason in
// r.error. The parser lives only inside this function.
bool parse_xml(std::string_view xml, Reader& r) {
    r.p = XML_ParserCreate(nullptr);
    if (!r.p) throw std::bad_alloc();
    XML_SetUserData(r.p, &r);
    XML_SetElementHandler(r.p, on_start, on_end);
    XML_SetCharacterDataHandler(r.p, on_text);
    XML_SetStartDoctypeDeclHandler(r.p, on_doctype);
    XML_SetEntityDeclHandler(r.p, on_entity);
    XML_SetParamEntityParsing(r.p, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool ok = XML_Parse(r.p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    // An error already set by stop is the real cause, so expat's own "aborted" is not reported
    // over it. The line and code must be read before the parser is freed.
    if (!ok && r.error.empty())
        r.error = fmt(kErrXml, static_cast<unsigned long>(XML_GetCurrentLineNumber(r.p)),
                      XML_ErrorString(XML_GetErrorCode(r.p)));
    XML_ParserFree(r.p);
    r.p = nullptr;
    if (r.error.empty() && !r.score) r.error = kErrNotScore;
    return r.error.empty();
}

// ---- The .mxl archive -------------------------------------------------------------------------

// The libzip functions an archive is read with, resolved from libzip.so.4 for one read; the library
// is closed when the record goes. Prototypes and types are those of zip.h.
struct ZipLib {
    // unique_ptr does not call dlclose on a null handle, so a failed dlopen needs no special case.
    std::unique_ptr<void, int (*)(void*)> handle{nullptr, dlclose};
    decltype(&zip_error_init) error_init = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_open_from_source) open_from_source = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_stat) stat_name = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_fopen) file_open = nullptr;
    decltype(&zip_fread) file_read = nullptr;
    decltype(&zip_fclose) file_close = nullptr;
};

// Looks up one symbol and casts it to the type of the pointer it fills, so each signature comes
// from the declaration in ZipLib. False when the library lacks the symbol.
template <class F>
bool resolve(void* handle, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}

// libzip from soname, or nothing with the reason in error (the library missing, or without one of
// the functions).
std::optional<ZipLib> load_zip(const char* soname, std::string& error) {
    ZipLib z;
    z.handle.reset(dlopen(soname, RTLD_NOW | RTLD_LOCAL));
    void* h = z.handle.get();
    // The chain ends at the first missing function, so dlerror below describes that one, or the
    // failed dlopen when h is null.
    if (h && resolve(h, "zip_error_init", z.error_init) && resolve(h, "zip_error_fini", z.error_fini) &&
        resolve(h, "zip_error_strerror", z.error_strerror) &&
        resolve(h, "zip_source_buffer_create", z.source_buffer_create) &&
        resolve(h, "zip_source_free", z.source_free) && resolve(h, "zip_open_from_source", z.open_from_source) &&
        resolve(h, "zip_discard", z.discard) && resolve(h, "zip_get_num_entries", z.get_num_entries) &&
        resolve(h, "zip_stat_init", z.stat_init) && resolve(h, "zip_stat", z.stat_name) &&
        resolve(h, "zip_stat_index", z.stat_index) && resolve(h, "zip_fopen", z.file_open) &&
        resolve(h, "zip_fread", z.file_read) && resolve(h, "zip_fclose", z.file_close))
        return z;
    // Read before z is destroyed, since closing the library could replace the message.
    const char* why = dlerror();
    error = std::string(kErrNoZipLib) + (why ? why : soname) + kErrNoZipLibHelp;
    return std::nullopt;
}

// Closes the archive on every way out, discarding rather than saving it. It uses a function of the
// library, so the ZipLib it refers to must outlive it.
struct Zip {
    const ZipLib& lib;
    zip_t* z = nullptr;
    ~Zip() {
        if (z) lib.discard(z);
    }
};

// Rejects empty names, absolute ones, backslashes and any component that is exactly "..". So
// "a/../b" is refused while "a/..b" passes. The loop runs up to and including n.size() so that the
// last component is looked at too.
bool safe_name(std::string_view n) {
    if (n.empty() || n[0] == '/' || n.find('\\') != std::string_view::npos) return false;
    for (std::size_t a = 0; a <= n.size();) {
        const std::size_t b = std::min(n.find('/', a), n.size());
        if (n.substr(a, b - a) == "..") return false;
        a = b + 1;
    }
    return true;
}

// Reads one entry whole into out. The size is checked before the memory is allocated, an entry
// that does not declare its size is refused, and a read of fewer bytes than declared counts as a
// failure.
bool zip_read(const ZipLib& lib, zip_t* z, const char* name, std::string& out) {
    zip_stat_t st;
    lib.stat_init(&st);
    if (lib.stat_name(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kZipMax) return false;
    zip_file_t* f = lib.file_open(z, name, 0);
    if (!f) return false;
    out.assign(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = lib.file_read(f, out.data(), st.size);
    lib.file_close(f);
    return got == static_cast<zip_int64_t>(st.size);
}

// The first rootfile named by META-INF/container.xml.
std::string rootfile(std::string_view container) {
    // A plain text search rather than an XML parse. The closing quote searched for is the same
    // character as the opening one, so either style works. An empty result means that no path was
    // found.
    const std::size_t at = container.find("<rootfile");
    if (at == std::string_view::npos) return "";
    const std::size_t fp = container.find("full-path", at);
    if (fp == std::string_view::npos) return "";
    const std::size_t q = container.find_first_of("\"'", fp);
    if (q == std::string_view::npos) return "";
    const std::size_t e = container.find(container[q], q + 1);
    return e == std::string_view::npos ? "" : std::string(container.substr(q + 1, e - q - 1));
}

// Opens the archive from memory, checks the name and size of its entries, then follows
// META-INF/container.xml to the score and reads that into xml. False comes with a message in
// error.
bool unzip_score(std::string_view bytes, const char* soname, std::string& xml, std::string& error) {
    const std::optional<ZipLib> loaded = load_zip(soname, error);
    if (!loaded) return false;
    const ZipLib& lib = *loaded;
    zip_error_t ze;
    lib.error_init(&ze);
    // The 0 leaves the buffer in the caller's ownership and libzip reads from it directly, so
    // bytes must stay alive until the archive is closed.
    zip_source_t* src = lib.source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    // Declared after loaded, so it is destroyed first and the archive is discarded while the
    // library is still open.
    Zip zip{lib};
    if (src) zip.z = lib.open_from_source(src, ZIP_RDONLY, &ze);
    if (!zip.z) {
        error = fmt(kErrZip, lib.error_strerror(&ze));
        // A successful open takes over the source; after a failed one it still belongs to this
        // function. The message above is formatted first because its text belongs to ze.
        if (src) lib.source_free(src);
        lib.error_fini(&ze);
        return false;
    }
    lib.error_fini(&ze);
    std::uint64_t total = 0;
    const zip_int64_t count = lib.get_num_entries(zip.z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        lib.stat_init(&st);
        if (lib.stat_index(zip.z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if (st.name && !safe_name(st.name)) {
            error = fmt(kErrZipPath, st.name);
            return false;
        }
        // Sums the declared sizes before anything is unpacked. An entry without a size adds
        // nothing here, but zip_read would refuse to read it.
        total += (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        if (total > kZipMax) {
            error = kErrZipBig;
            return false;
        }
    }
    std::string container;
    if (!zip_read(lib, zip.z, "META-INF/container.xml", container)) {
        error = kErrNoRoot;
        return false;
    }
    const std::string root = rootfile(container);
    // The path comes from the archive's own text, not from its entry list, so it gets the same
    // check as the entry names.
    if (root.empty() || !safe_name(root) || !zip_read(lib, zip.z, root.c_str(), xml)) {
        error = kErrNoRoot;
        return false;
    }
    return true;
}

// ---- Score ------------------------------------------------------------------------------------

// Seconds at quarter q from the tempo changes (sorted; 120 bpm before the first).
double seconds_at(const std::vector<std::pair<double, double>>& tempos, double q) {
    // Adds up the stretch before each change at the tempo then in force, then the rest up to q.
    // With changes (0, 120) and (4, 60), quarter 6 is 4 * 60 / 120 = 2 s plus 2 * 60 / 60 = 2 s,
    // so 4 s.
    double secs = 0, at = 0, bpm = 120;
    for (const auto& [tq, tb] : tempos) {
        if (tq >= q) break;
        secs += (tq - at) * 60.0 / bpm;
        at = tq;
        bpm = tb;
    }
    return secs + (q - at) * 60.0 / bpm;
}

// The lyric of the verse on a note: that number, else the lowest numbered one (a shared refrain).
const Lyric* verse_lyric(const RawNote& n, int verse) {
    // With verse 2 asked for and lyrics 1 and 3 present, the result is lyric 1. Null means the
    // note has no lyrics; otherwise the pointer is into n and lives as long as it does.
    const Lyric* low = nullptr;
    for (const Lyric& l : n.lyrics) {
        if (l.number == verse) return &l;
        if (!low || l.number < low->number) low = &l;
    }
    return low;
}

Syl syl_place(std::string_view s) {
    // A missing or unknown syllabic counts as a whole word.
    return s == "begin" ? Syl::begin : s == "middle" ? Syl::middle : s == "end" ? Syl::end : Syl::single;
}

#endif

}  // namespace

// A cheap test on the first bytes: the signature of any zip archive passes, without looking
// inside. A timewise score is recognised as well, so that parse_xml can refuse it with a clear
// message.
bool looks_musicxml(std::string_view bytes) {
    if (bytes.starts_with("PK\x03\x04")) return true;
    const std::string_view b = after_bom(bytes).substr(0, 4096);
    return b.starts_with("<") &&
           (b.find("<score-partwise") != std::string_view::npos || b.find("<score-timewise") != std::string_view::npos);
}

#ifndef VOREX_HAVE_MUSICXML

namespace {
constexpr const char* kErrNoLibs =
    "MusicXML necesita expat y libzip: instale libexpat1-dev y libzip-dev (y pkg-config) y vuelva a compilar vorex";
}  // namespace

std::optional<Score> musicxml_score(std::string_view, const std::string&, const ImportOptions&, std::string& error) {
    error = kErrNoLibs;
    return std::nullopt;
}

bool unzip_musicxml(std::string_view, const char*, std::string&, std::string& error) {
    error = kErrNoLibs;
    return false;
}

#else

bool unzip_musicxml(std::string_view bytes, const char* soname, std::string& xml, std::string& error) {
    return unzip_score(bytes, soname, xml, error);
}

std::optional<Score> musicxml_score(std::string_view bytes, const std::string& name, const ImportOptions& opt,
                                    std::string& error) {
    // Declared outside the parse because, for an archive, the parser reads a view of it.
    std::string unzipped;
    const bool mxl = bytes.starts_with("PK\x03\x04");
    if (mxl && !unzip_musicxml(bytes, kZipSoname, unzipped, error)) return std::nullopt;
    Reader r;
    if (!parse_xml(mxl ? std::string_view(unzipped) : bytes, r)) {
        error = r.error;
        return std::nullopt;
    }
    // The sort is stable, so changes at the same quarter keep their document order and seconds_at
    // ends up using the last of them.
    std::stable_sort(r.tempos.begin(), r.tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Score sc;
    sc.source = name;
    sc.kind = mxl ? "MusicXML comprimido" : "MusicXML";
    sc.title = r.title;
    sc.parts = r.parts;
    // Seconds per quarter at the start: 0.5, that is 120 bpm, unless a tempo stands at position 0.
    // A first tempo of 90 there gives 0.667.
    sc.quarter = !r.tempos.empty() && r.tempos[0].first <= 0 ? 60.0 / r.tempos[0].second : 0.5;
    // The sung part: --track, else the one with most syllables of the verse.
    std::vector<int> sylls(r.parts.size(), 0);
    for (const RawNote& n : r.notes)
        if (const Lyric* l = verse_lyric(n, opt.verse); l && !l->text.empty())
            ++sylls[static_cast<std::size_t>(n.part)];
    int sung = -1;
    // The option counts parts from 1, and 0 or less leaves the choice to the syllable count. On a
    // tie the earliest part wins, because the comparison is strict; if no part has a syllable,
    // sung stays -1 and no note is sung.
    if (opt.track > 0) {
        if (opt.track > static_cast<int>(r.parts.size())) {
            error = fmt(kErrNoPart, opt.track);
            return std::nullopt;
        }
        sung = opt.track - 1;
    } else {
        for (std::size_t p = 0; p < sylls.size(); ++p)
            if (sylls[p] > 0 && (sung < 0 || sylls[p] > sylls[static_cast<std::size_t>(sung)]))
                sung = static_cast<int>(p);
    }
    if (sung >= 0)
        sc.comments.push_back(fmt("Letra: %d sílabas (estrofa %d), cantadas en la parte %d",
                                  sylls[static_cast<std::size_t>(sung)], opt.verse, sung + 1));
    // Merges the parts into one time order, which the melisma test below relies on; notes starting
    // together keep their document order.
    std::stable_sort(r.notes.begin(), r.notes.end(), [](const RawNote& a, const RawNote& b) { return a.q0 < b.q0; });
    // Start and end, in quarters, of the last sung note; last_on is -1 while there is no syllable
    // to hold.
    double last_on = -1, last_off = -1;
    for (const RawNote& rn : r.notes) {
        ScoreNote sn;
        sn.start = seconds_at(r.tempos, rn.q0);
        sn.end = seconds_at(r.tempos, rn.q1);
        sn.key = rn.key;
        sn.vel = 90;
        sn.part = rn.part;
        ++sc.parts[static_cast<std::size_t>(rn.part)].notes;
        if (rn.part == sung) {
            const Lyric* l = verse_lyric(rn, opt.verse);
            if (l && !l->text.empty()) {
                sn.sung = true;
                sn.syl = l->text;
                sn.pos = syl_place(l->syllabic);
            } else if (last_on >= 0 && rn.q0 > last_on && rn.q0 <= last_off + 1e-9) {
                // After a syllable at 0..1, a note without lyric at 1..2 continues it, and so does
                // one at 2..3. The small tolerance absorbs rounding in the positions. A note that
                // starts together with the syllable, as in a chord, does not count.
                sn.sung = true;  // melisma: held on the syllable before
            }
            // A later note that is not sung, such as one after a gap, ends the melisma: following
            // notes without lyric stay unsung until a new syllable. An unsung note at the same
            // start leaves it open.
            if (sn.sung) last_on = rn.q0, last_off = rn.q1;
            else if (rn.q0 > last_on) last_on = -1;
        }
        sc.notes.push_back(std::move(sn));
    }
    return sc;
}

#endif

}  // namespace vorex::song
