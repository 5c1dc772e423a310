// The MIDI reader on files built in code: timing through tempo changes and SMPTE, running status
// (also across meta and system-exclusive events), note-on at velocity 0, unknown chunks, format 2,
// and the refusals of truncated, lying and absurd files.
#include <gtest/gtest.h>

#include <string>

#include "song/midi.hpp"
#include "support/midi_build.hpp"

namespace {

using namespace vorex::test;
using vorex::song::midi_seconds;
using vorex::song::MidiFile;
using vorex::song::read_midi;

// A refusal is recorded as a non-fatal failure with the reader's message, and an empty MidiFile
// comes back, so the calling test goes on. That is why callers check the note count with ASSERT
// before they index into notes.
MidiFile must_read(const std::string& bytes) {
    std::string err;
    const auto m = read_midi(bytes, err);
    EXPECT_TRUE(m) << err;
    return m ? *m : MidiFile{};
}

struct Timed {
    int key;
    double on, off;  // seconds
};

// The expected notes stand in the order the reader returns them, since the test compares the two
// lists index by index.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Timed> notes;
};

TEST(MidiRead, NotesAndTimes) {
    const std::string c4 = note(0, 0, 60, 480);
    // Without a tempo event a quarter lasts 0.5 s, so at division 96 a delta of 48 ticks is 0.25
    // s. In the format 1 case the first 480 ticks take 0.5 s and the next 480, at 250000
    // microseconds a quarter, take 0.25 s: the note runs from 0.75 to 1.0. In the SMPTE division
    // 0xE728 the high byte is -25 as a signed byte and 0x28 is 40, so tick 250 falls at 0.25 s.
    const ReadCase cases[] = {
        // 120 bpm for a quarter, then 60 bpm: the second note lasts a whole second.
        {"tempo change",
         header(0, 1, 480) + track(tempo(0, 500000) + c4 + tempo(0, 1000000) + note(0, 0, 62, 480)),
         {{60, 0, 0.5}, {62, 0.5, 1.5}}},
        // Data bytes right after a meta event continue the note-on before it.
        {"running status after meta",
         header(0, 1, 96) + track(ev(0, {0x90, 60, 100}) + meta(0, 0x01, "x") + ev(0, {64, 100}) +
                                  ev(96, {0x80, 60, 0}) + ev(0, {64, 0})),
         {{60, 0, 0.5}, {64, 0, 0.5}}},
        {"running status after sysex",
         header(0, 1, 96) + track(ev(0, {0x90, 60, 100}) + vlq(0) + "\xF0\x03\x7E\x01\xF7" + ev(96, {60, 0})),
         {{60, 0, 0.5}}},
        {"velocity 0 ends the note",
         header(0, 1, 96) + track(ev(0, {0x90, 60, 100}) + ev(48, {0x90, 60, 0})),
         {{60, 0, 0.25}}},
        // 25 frames of 40 ticks: 1000 ticks a second, tempo events do not count.
        {"SMPTE", header(0, 1, 0xE728) + track(tempo(0, 1000000) + note(250, 0, 60, 500)), {{60, 0.25, 0.75}}},
        {"unknown chunk skipped", header(1, 1, 480) + "XTRA" + be(3, 4) + "abc" + track(c4), {{60, 0, 0.5}}},
        {"sounding at the end of the track",
         header(0, 1, 480) + track(ev(0, {0x90, 60, 100}) + meta(960, 0x01, "")),
         {{60, 0, 1.0}}},
        // Format 1: the tempo of the first track times the notes of the second.
        {"format 1 tempo map",
         header(1, 2, 480) + track(tempo(480, 250000)) + track(note(960, 1, 67, 480)),
         {{67, 0.75, 1.0}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFile m = must_read(c.bytes);
        // A count mismatch has to end the test here, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(m.notes.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(m.notes[i].key, c.notes[i].key);
            EXPECT_DOUBLE_EQ(midi_seconds(m, m.notes[i].on), c.notes[i].on);
            EXPECT_DOUBLE_EQ(midi_seconds(m, m.notes[i].off), c.notes[i].off);
        }
    }
}

TEST(MidiRead, FormatTwoReadsItsFirstTrackWithAWarning) {
    // Both tracks start a note at tick 0, so a reader that merged them would return two notes. Key
    // 60 rather than 72 shows which track was kept.
    const MidiFile m = must_read(header(2, 2, 480) + track(note(0, 0, 60, 480)) + track(note(0, 0, 72, 480)));
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0].key, 60);
    ASSERT_EQ(m.warnings.size(), 1u);
}

TEST(MidiRead, TextsAndPrograms) {
    // The title is split into two literals because a hex escape takes every hex digit after it:
    // "\xEDa" would be read as one escape. The program change 0xC2 has a single data byte and
    // carries its channel, 2, in the low four bits.
    const MidiFile m =
        must_read(header(0, 1, 480) + track(meta(0, 0x03,
                                                 "Melod\xED"
                                                 "a") +
                                            ev(0, {0xC2, 40}) + meta(0, 0x05, "can") + note(0, 2, 60, 480)));
    ASSERT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(m.texts[0].text,
              "Melod\xED"
              "a");  // raw bytes: the encoding is decided later
    EXPECT_EQ(m.texts[1].type, 5);
    ASSERT_EQ(m.programs.size(), 1u);
    EXPECT_EQ(m.programs[0].chan, 2);
    EXPECT_EQ(m.programs[0].program, 40);
}

TEST(MidiRead, RefusesBrokenFiles) {
    const std::string ok = track(note(0, 0, 60, 480));
    std::string lying = header(0, 1, 480) + ok;
    // The header takes 14 bytes and the id MTrk bytes 14 to 17, so the big-endian length sits at
    // 18 to 21 and this sets its lowest byte, giving 127. The message names byte 14, where the
    // block begins.
    lying[18 + 3] = static_cast<char>(0x7F);  // the track's length now points past the end
    std::string many;
    // Each turn adds one whole note, ended by a velocity 0 event under running status. The string
    // is used twice in the last case: 500002 notes, just past the limit of 500000.
    for (int i = 0; i < 250001; ++i) many += ev(0, {0x90, 60, 100}) + ev(1, {60, 0});
    // Byte strings that contain zeros are built with an explicit length, since a plain literal
    // would stop at the first one. In "meta past the track" the text event claims 9 bytes where
    // the track has none left.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"not MIDI", "RIFFxxxxWAVE", "no es un archivo MIDI (falta la cabecera MThd)"},
        {"short header", std::string("MThd\0\0\0\6\0\0", 10), "archivo MIDI truncado"},
        {"lying length", lying, "un bloque dice medir 127 bytes, pero el archivo termina antes (byte 14)"},
        {"missing track", header(1, 3, 480) + ok, "la cabecera anuncia 3 pistas y el archivo trae 1"},
        {"tempo 0", header(0, 1, 480) + track(tempo(0, 0)), "tempo 0 en la pista 1"},
        {"division 0", header(0, 1, 0) + ok, "división de tiempo 0 en la cabecera MIDI"},
        {"format 3", header(3, 1, 480) + ok, "formato MIDI 3 desconocido (se esperaba 0, 1 o 2)"},
        {"data without status", header(0, 1, 480) + track(ev(0, {60, 100})),
         "byte de datos sin estado previo en la pista 1"},
        {"five-byte delta", header(0, 1, 480) + track("\x81\x81\x81\x81\x01\x90\x3C\x40"),
         "número de longitud variable mal formado en la pista 1"},
        {"event past the track", header(0, 1, 480) + "MTrk" + be(2, 4) + std::string("\x00\x90", 2),
         "un evento de la pista 1 pasa del final de la pista"},
        {"meta past the track", header(0, 1, 480) + "MTrk" + be(4, 4) + std::string("\x00\xFF\x01\x09", 4),
         "un evento de la pista 1 pasa del final de la pista"},
        {"system byte", header(0, 1, 480) + track(ev(0, {0xF8})), "evento 0xF8 no válido en la pista 1"},
        {"too many notes", header(0, 1, 480) + track(many + many), "demasiadas notas (más de 500000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        EXPECT_FALSE(read_midi(c.bytes, err));
        EXPECT_EQ(err, c.error);
    }
}

}  // namespace
