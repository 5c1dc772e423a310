// MusicXML scores built in code: divisions, chords, backup and forward, ties, tempo changes,
// melismas, elisions and verses give the notes and lyric flags of the .tonsel; unsafe XML and
// archives (internal DTD subset, entity declarations, paths outside the archive, more than 64 MiB
// expanded) are refused, the usual public DOCTYPE is accepted, and .mxl reads its first rootfile.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "song/import.hpp"

namespace {

using vorex::song::ImportOptions;
using vorex::song::Score;

constexpr const char* kDoctype =
    "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\">\n";

// Everything goes into one measure of one part, with 4 divisions to the quarter, however long the
// notes are in total. The head can be replaced, which is how the refusal cases put their own
// DOCTYPE in front of an otherwise valid score.
std::string score(const std::string& measures, const std::string& head = kDoctype) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + head +
           "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Voz</part-name>"
           "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>4</divisions>"
           "</attributes>" +
           measures + "</measure></part></score-partwise>";
}

// A note of dur divisions; extra goes inside the element (lyrics, ties, chord...).
std::string note(const char* step, int octave, int dur, const std::string& extra = "") {
    // The format wants <chord/> ahead of <pitch>, so extra is searched for it and the marker is
    // written first.
    return std::string("<note>") + (extra.find("<chord/>") != std::string::npos ? "<chord/>" : "") + "<pitch><step>" +
           step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(dur) +
           "</duration>" + extra + "</note>";
}
// The number is the verse. What is passed in more follows the first <text> inside the same
// <lyric>, the place for an <extend/> or for an elision with its second text.
std::string lyric(const char* syllabic, const char* text, int number = 1, const std::string& more = "") {
    return "<lyric number=\"" + std::to_string(number) + "\"><syllabic>" + syllabic + "</syllabic><text>" + text +
           "</text>" + more + "</lyric>";
}

// The name handed to the reader is the same for plain XML and for archives: the .mxl test passes
// zip bytes through here too, so the suffix must not decide how they are read.
Score must_read(const std::string& xml, ImportOptions opt = {}) {
    std::string err;
    const auto sc = vorex::song::read_score(xml, "p.musicxml", opt, err);
    EXPECT_TRUE(sc) << err;
    return sc ? *sc : Score{};
}

// The defaulted comparison is exact even for the times. That works because the expected values,
// such as 0.75 or 1.25, are binary fractions that a double holds without rounding.
struct Heard {
    double start, end;
    int key;
    std::string syl;
    bool operator==(const Heard&) const = default;
};
// GoogleTest prints values through this operator when a comparison fails; without it a mismatch
// would show only raw bytes.
std::ostream& operator<<(std::ostream& o, const Heard& h) {
    return o << "{" << h.start << "," << h.end << "," << h.key << ",'" << h.syl << "'}";
}

std::vector<Heard> heard(const Score& sc) {
    std::vector<Heard> out;
    // Three states go into one string: the syllable, "~" for a sung note with no syllable of its
    // own, and "" for a note that is not sung.
    for (const auto& n : sc.notes) out.push_back({n.start, n.end, n.key, n.sung ? (n.syl.empty() ? "~" : n.syl) : ""});
    return out;
}

TEST(MusicXml, NotesAndTheirTimes) {
    // In "chord and rest" the E shares the start of the C, the rest of 2 divisions lasts from 0.5
    // to 0.75 s, and the A ends at 1.0. In "backup and forward" the position goes from 8 divisions
    // back to 0 and on to 4, so the G starts at 0.5 s. The tied notes add up to 6 divisions, 0.75
    // s. An elision joins its two texts with an underscore.
    const struct {
        const char* name;
        std::string measures;
        std::vector<Heard> notes;  // at 120 bpm a quarter (4 divisions) is 0.5 s; "~" a melisma
    } cases[] = {
        {"chord and rest",
         note("C", 4, 4) + note("E", 4, 4, "<chord/>") + "<note><rest/><duration>2</duration></note>" +
             note("A", 4, 2, "<alter>0</alter>"),
         {{0, 0.5, 60, ""}, {0, 0.5, 64, ""}, {0.75, 1.0, 69, ""}}},
        {"backup and forward",
         note("C", 5, 8) + "<backup><duration>8</duration></backup><forward><duration>4</duration></forward>" +
             note("G", 3, 4, "<voice>2</voice>"),
         {{0, 1.0, 72, ""}, {0.5, 1.0, 55, ""}}},
        {"tie makes one note",
         note("D", 4, 4, "<tie type=\"start\"/>") + note("D", 4, 2, "<tie type=\"stop\"/>"),
         {{0, 0.75, 62, ""}}},
        {"tempo change",
         "<direction><sound tempo=\"60\"/></direction>" + note("C", 4, 4) +
             "<direction><sound tempo=\"240\"/></direction>" + note("C", 4, 4),
         {{0, 1.0, 60, ""}, {1.0, 1.25, 60, ""}}},
        {"sharp", note("F", 4, 4, "<alter>1</alter>"), {{0, 0.5, 66, ""}}},
        {"melisma and elision",
         note("C", 4, 4, lyric("single", "sol", 1, "<extend/>")) + note("D", 4, 4) +
             note("E", 4, 4, lyric("single", "de", 1, "<elision/><text>a</text>")),
         {{0, 0.5, 60, "sol"}, {0.5, 1.0, 62, "~"}, {1.0, 1.5, 64, "de_a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard(must_read(score(c.measures))), c.notes);
    }
}

TEST(MusicXml, VersesAndSyllablesInTheSong) {
    // "Canción" is split over two notes, and each note's flag carries the whole word with the
    // syllable being sung in brackets.
    const std::string m = note("C", 4, 4, lyric("begin", "Can") + lyric("single", "Luz", 2)) +
                          note("D", 4, 4, lyric("end", "ción") + lyric("single", "del", 2)) +
                          note("E", 4, 4, lyric("single", "mar"));  // no second verse: the first is sung
    const std::string xml = score(m);
    for (int verse : {1, 2}) {
        ImportOptions o;
        o.verse = verse;
        std::vector<std::string> warnings;
        std::string err;
        const auto text = vorex::song::write_tonsel(must_read(xml, o), o, warnings, err);
        ASSERT_TRUE(text);
        for (const char* flag : {"voz_es_[Can]ción", "voz_es_Can[ción]", "voz_es_Luz", "voz_es_del", "voz_es_mar"}) {
            // Verse 1 should give every flag except Luz and del. Verse 2 should give those without
            // "ción", that is Luz, del and mar, the last one borrowed from the first verse.
            const bool in_verse = verse == 1 ? std::string(flag) != "voz_es_Luz" && std::string(flag) != "voz_es_del"
                                             : std::string(flag).find("ción") == std::string::npos;
            // The dashes on both sides make the flag match as a whole field, not as the beginning
            // of a longer one.
            EXPECT_EQ(text->find(std::string("-") + flag + "-") != std::string::npos, in_verse) << verse << " " << flag;
        }
    }
}

// An archive in memory of (name, content) entries.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &ze);
    // zip_close gives up the archive's reference to the source. The extra reference taken here
    // keeps the finished bytes alive so they can be read back below, and zip_source_free drops it
    // at the end.
    zip_source_keep(mem);
    zip_t* z = zip_open_from_source(mem, ZIP_TRUNCATE, &ze);
    for (const auto& [name, content] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so entries must live until then.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    zip_source_open(mem);
    zip_source_seek(mem, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(mem);
    zip_source_seek(mem, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(mem, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(mem);
    zip_source_free(mem);
    return out;
}

const std::string kContainer =
    "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"score/song.xml\"/>"
    "<rootfile full-path=\"other.xml\"/></rootfiles></container>";

TEST(MusicXml, CompressedReadsItsFirstRootfile) {
    // The archive holds the unwanted score, a C, ahead of the wanted one, an A. Key 69 therefore
    // shows that the container's first rootfile decides, not the order of the entries.
    const std::string mxl = zip_of({{"META-INF/container.xml", kContainer},
                                    {"other.xml", score(note("C", 4, 4))},
                                    {"score/song.xml", score(note("A", 4, 4))}});
    const Score sc = must_read(mxl);
    ASSERT_EQ(sc.notes.size(), 1u);
    EXPECT_EQ(sc.notes[0].key, 69);
}

TEST(MusicXml, RefusesUnsafeFiles) {
    const std::string body = note("C", 4, 4);
    // The "too large" entry is 65 MiB of spaces, which compresses to very little, so the limit
    // must apply to the expanded size. The cut at 300 bytes in "broken" falls inside the <measure>
    // start tag, hence the unclosed token.
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"internal subset", score(body, "<!DOCTYPE score-partwise [ <!ELEMENT x ANY> ]>\n"),
         "el XML declara entidades o un DTD interno (no se aceptan)"},
        {"entity", score(body, "<!DOCTYPE score-partwise [ <!ENTITY a \"aaaa\"> ]>\n"),
         "el XML declara entidades o un DTD interno (no se aceptan)"},
        {"path outside", zip_of({{"META-INF/container.xml", kContainer}, {"../score/song.xml", score(body)}}),
         "el archivo .mxl contiene una ruta fuera de sí mismo: ../score/song.xml"},
        {"too large", zip_of({{"META-INF/container.xml", kContainer}, {"score/song.xml", std::string(65u << 20, ' ')}}),
         "el archivo .mxl se expande a más de 64 MiB"},
        {"no container", zip_of({{"score/song.xml", score(body)}}),
         "el archivo .mxl no nombra su partitura (META-INF/container.xml)"},
        {"timewise", "<?xml version=\"1.0\"?><score-timewise/>",
         "el XML no es una partitura MusicXML partwise (<score-partwise>)"},
        {"broken", score(body).substr(0, 300), "XML mal formado en la línea 3: unclosed token"},
        {"zero tempo", score("<sound tempo=\"0\"/>" + body), "tempo no válido (0) en la parte 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        EXPECT_FALSE(vorex::song::read_score(c.bytes, "p.mxl", {}, err));
        EXPECT_EQ(err, c.error);
    }
}

}  // namespace
