// MIDI and karaoke files to .tonsel text: every note on the sample of its time from the tempo map
// (no drift over many odd tempo changes), overlaps on extra channels, drums and programs by
// General MIDI family, and the karaoke lyrics: words, lines, melismas, Latin-1 and header lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/number.hpp"
#include "song/import.hpp"
#include "song/midi.hpp"
#include "support/midi_build.hpp"

namespace {

using namespace vorex::test;
using vorex::song::ImportOptions;
using vorex::song::kImportRate;

std::string import(const std::string& bytes, ImportOptions opt = {}) {
    std::string err;
    const auto sc = vorex::song::read_score(bytes, "prueba.mid", opt, err);
    EXPECT_TRUE(sc) << err;
    if (!sc) return "";
    std::vector<std::string> warnings;
    const auto text = vorex::song::write_tonsel(*sc, opt, warnings, err);
    EXPECT_TRUE(text) << err;
    return text ? *text : "";
}

struct Placed {
    long start;        // sample, as the song reader places it
    long len;          // samples
    std::string flag;  // the note's flag
    double hz;
};

// The notes of each channel where the song reader puts them: rests and notes add up their
// rounded sample counts.
std::map<std::string, std::vector<Placed>> place(const std::string& tonsel) {
    std::map<std::string, std::vector<Placed>> out;
    std::istringstream in(tonsel);
    std::string line, chan;
    double base = 0.25;
    long at = 0;
    auto samples = [&](const std::string& units) {
        return std::lround(vorex::config::read_number(units) * base * kImportRate);
    };
    while (std::getline(in, line)) {
        if (line.rfind("#! base = ", 0) == 0) base = vorex::config::read_number(line.substr(10));
        if (line.rfind("def ", 0) == 0) chan = line.substr(4), at = 0;
        if (line.rfind("$", 0) == 0) at += samples(line.substr(1));
        const std::size_t hz = line.find("hz-");
        if (hz == std::string::npos || line[0] == '#') continue;
        const std::size_t d = line.rfind("-$");
        const std::size_t v = line.find("v-");
        const long n = samples(line.substr(d + 2));
        out[chan].push_back({at, n, line.substr(v + 2, d - v - 2), vorex::config::read_number(line.substr(0, hz))});
        at += n;
    }
    return out;
}

TEST(Import, NotesStartOnTheSampleOfTheTempoMap) {
    // 200 eighth notes while the tempo changes every 3 notes to values that give no round units.
    const std::uint32_t tempos[] = {468750, 333333, 517241, 600001, 250000};
    std::string conductor, melody;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) conductor += tempo(i == 0 ? 0 : 3 * 240, tempos[i / 3 % 5]);
        melody += note(0, 0, 60 + i % 12, 240);
    }
    const std::string bytes = header(1, 2, 480) + track(conductor) + track(melody);
    std::string err;
    const auto m = vorex::song::read_midi(bytes, err);
    ASSERT_TRUE(m) << err;
    const auto placed = place(import(bytes));
    const auto& notes = placed.at("pista 2");
    ASSERT_EQ(notes.size(), 200u);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].start, std::lround(vorex::song::midi_seconds(*m, m->notes[i].on) * kImportRate));
        EXPECT_EQ(notes[i].start + notes[i].len,
                  std::lround(vorex::song::midi_seconds(*m, m->notes[i].off) * kImportRate));
    }
}

TEST(Import, OverlapsDrumsAndPrograms) {
    // A held chord note under a melody; drums on channel 10 (keys inside, below and above the table).
    const std::string piano = ev(0, {0xC0, 0}) + meta(0, 0x03, "Piano") + ev(0, {0x90, 48, 80}) + note(0, 0, 60, 480) +
                              note(0, 0, 62, 480) + ev(0, {0x80, 48, 0});
    const std::string drums = note(0, 9, 36, 10) + note(470, 9, 42, 10) + note(470, 9, 20, 10) + note(470, 9, 100, 10);
    const std::string strings = ev(0, {0xC1, 48}) + note(0, 1, 67, 960);
    const auto placed = place(import(header(1, 3, 480) + track(piano) + track(drums) + track(strings)));
    ASSERT_EQ(placed.size(), 4u);
    const auto& p1 = placed.at("Piano");
    const auto& p2 = placed.at("Piano 2");
    ASSERT_EQ(p1.size(), 1u);  // the long C3 keeps the first channel
    EXPECT_EQ(p1[0].len, 44100);
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2[1].start, 22050);
    EXPECT_EQ(p1[0].flag, "triangle");
    EXPECT_NEAR(p2[0].hz, 261.63, 0.005);
    std::vector<std::string> hits;
    for (const Placed& d : placed.at("batería")) hits.push_back(d.flag);  // placed outlives the loop
    EXPECT_EQ(hits, (std::vector<std::string>{"kick", "hihat", "kick", "ride"}));
    EXPECT_EQ(placed.at("pista 3")[0].flag, "saw");  // program 49: strings ensemble
}

// A karaoke file: tempo and melody, then the words track with its "@" lines.
std::string kar(const std::vector<std::pair<std::uint32_t, std::string>>& words, const std::string& melody) {
    std::string w = meta(0, 0x01, "@KMIDI KARAOKE FILE") + meta(0, 0x01, "@TLa canci\xF3n");
    for (const auto& [delta, text] : words) w += meta(delta, 0x01, text);
    return header(1, 3, 480) + track(tempo(0, 500000)) + track(melody) + track(w);
}

std::vector<std::string> sung(const std::string& tonsel) {
    std::vector<std::string> out;
    auto placed = place(tonsel);
    for (const Placed& p : placed["voz"]) out.push_back(p.flag);
    return out;
}

TEST(Import, KaraokeWordsLinesAndMelismas) {
    // "/Can" "ción " "de " "a" "mor" (melisma on "mor", then a note nobody sings after a rest).
    std::string melody;
    for (int k : {60, 62, 64, 65, 67, 69}) melody += note(0, 0, k, 480);
    melody += note(480, 0, 72, 480);
    const std::string t = import(kar({{0, "/Can"}, {480, "ci\xF3n "}, {480, "de "}, {480, "a"}, {480, "mor"}}, melody));
    EXPECT_EQ(sung(t), (std::vector<std::string>{"voz_es_[Can]ción", "voz_es_Can[ción]", "voz_es_de", "voz_es_[a]mor",
                                                 "voz_es_a[mor]", "voz_es_o"}));
    EXPECT_NE(t.find("# Título: La canción\n"), std::string::npos);
    EXPECT_NE(t.find("# @KMIDI KARAOKE FILE\n"), std::string::npos);
    EXPECT_NE(t.find("\n# Canción de amor\n"), std::string::npos);
    EXPECT_EQ(place(t).at("pista 2").size(), 1u);  // the unsung last note stays an instrument
}

TEST(Import, LyricTextEncodings) {
    const std::string melody = note(0, 0, 60, 480) + note(0, 0, 62, 480);
    for (const std::string& word : {std::string("canci\xF3n"), std::string("canci\xC3\xB3n")}) {
        // Lyric events in the melody's own track, one word in two syllables marked by a hyphen.
        const std::string mel = meta(0, 0x05, " can-") + ev(0, {0x90, 60, 100}) + ev(480, {0x80, 60, 0}) +
                                meta(0, 0x05, word.substr(3) + " ") + note(0, 0, 62, 480);
        const std::string t = import(header(0, 1, 480) + track(mel));
        EXPECT_EQ(sung(t), (std::vector<std::string>{"voz_es_[can]ción", "voz_es_can[ción]"}));
    }
    ImportOptions en;
    en.language = "en";
    EXPECT_EQ(sung(import(kar({{0, "Hel"}, {480, "lo "}}, melody), en)),
              (std::vector<std::string>{"voz_en_[Hel]lo", "voz_en_Hel[lo]"}));
}

TEST(Import, TrackChoosesTheSungLine) {
    const std::string a = note(0, 0, 60, 480) + note(0, 0, 62, 480);
    const std::string b = note(0, 1, 72, 480) + note(0, 1, 74, 480);
    std::string w = meta(0, 0x01, "la ") + meta(480, 0x01, "lo ");
    const std::string bytes = header(1, 3, 480) + track(a) + track(b) + track(w);
    ImportOptions second;
    second.track = 2;
    EXPECT_NEAR(place(import(bytes, second))["voz"].at(0).hz, 523.25, 0.005);
    second.track = 3;
    std::string err;
    EXPECT_FALSE(vorex::song::read_score(bytes, "x.mid", second, err));
    EXPECT_EQ(err, "la pista 3 no tiene notas que cantar");
}

}  // namespace
