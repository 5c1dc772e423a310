// Sentence mode and streamed speech: how a read text is cut into pieces, a text's samples being its
// pieces' samples one after the other (on any number of threads), chunks, stopping, marks between
// the chunks at the start of the word after them, and word times.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/sentences.hpp"
#include "engine/speech.hpp"
#include "engine/stream.hpp"

namespace {

using vorex::engine::Engine;
using vorex::engine::StreamEnd;
using vorex::engine::StreamSinks;
using vorex::engine::TextMark;
using vorex::engine::WordTime;

constexpr double kSpeed = 1.05;
constexpr double kF0 = 118;

std::vector<std::string> pieces_of(std::string_view sx) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < sx.size();) {
        const std::size_t end = vorex::engine::piece_end(sx, at);
        out.emplace_back(sx.substr(at, end - at));
        at = end;
    }
    return out;
}

TEST(Sentences, CutsAfterPausesAndJoinsPiecesWithoutWords) {
    struct Case {
        std::string sx;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"Hola. Adiós.", {"Hola.", " Adiós."}},
        {"¿Qué tal? ¡Bien! Y tú", {"¿Qué tal?", " ¡Bien!", " Y tú"}},
        {"uno\ndos\n\n", {"uno\n", "dos\n\n"}},
        {"Hola... ¿sí?", {"Hola...", " ¿sí?"}},
        {"Hola. . . ! adiós", {"Hola. . . !", " adiós"}},
        {"... Hola. Ñu.", {"... Hola.", " Ñu."}},
        {"Éxito.", {"Éxito."}},
        {". ? !", {". ? !"}},
        {"sin pausa", {"sin pausa"}},
    };
    for (const Case& c : cases) EXPECT_EQ(pieces_of(c.sx), c.pieces) << c.sx;
}

TEST(Sentences, CutsLongPiecesAtClausesThenSpaces) {
    const std::string clause = std::string(300, 'a') + ", " + std::string(150, 'b') + " c.";
    EXPECT_EQ(pieces_of(clause),
              (std::vector<std::string>{std::string(300, 'a') + ",", " " + std::string(150, 'b') + " c."}));
    std::string words;
    while (words.size() < 500) words += "palabra ";
    const std::vector<std::string> p = pieces_of(words);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_LE(p[0].size(), vorex::engine::kMaxPieceBytes);
    EXPECT_EQ(p[0].back(), ' ');
    // No space: cut at a character boundary, never inside "ñ".
    std::string run;
    while (run.size() < 450) run += "ñ";
    const std::vector<std::string> q = pieces_of(run);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].size(), 400u);
    EXPECT_EQ(q[0] + q[1], run);
}

// The pieces of the reader, read step bytes at a time.
std::vector<std::string> read_pieces(std::string_view text, bool extended, vorex::text::Dialect d,
                                     const vorex::text::Lexicon& lex, std::size_t step) {
    vorex::engine::SentenceReader r = vorex::engine::sentence_reader(text, extended, d, lex, step);
    std::vector<std::string> out;
    for (std::string_view piece; vorex::engine::next_sentence(r, piece);) out.emplace_back(piece);
    return out;
}

// Texts whose readings look across a sentence's end or a read step: abbreviations, thousands,
// decimals, ordinals, initials, times, addresses, a NUL byte, a long sentence, accented letters.
std::vector<std::string> tricky_texts() {
    std::vector<std::string> texts = {
        "",
        "...",
        "Hola",
        "El Sr. Pérez llegó. La Sra. García, etc.. ¿Qué hora es? Son las 9.30 h. Vale.",
        "Pagó 1.500 pesos. Luego 12.345,67 y 3,5 kg. Fin.\nEl 21.º piso. La 3.ª vez.",
        "L.F. Castro vino. EE.UU. y la U.E. firmaron. Ver www.ejemplo.com/a.b o a@b.es. Y ya.",
        "El 15/12/2026 pagué 2,50€. El cap. IV. El siglo XXI. Del 1 al 3. -5 grados. Son $20.",
        "Ñu. Éxito. ¡Á! Él. Ó\nú. " + std::string(5, '\n') + "Fin",
        std::string("Uno. Dos\0 tres. Cuatro.", 23),
        "Número 1234567890123456789. 1.000.000. 1.0000 y 1.00. Sr.X y Sr.",
    };
    std::string longer;
    while (longer.size() < 1000) longer += "palabra, otra 12.345 más; ";
    texts.push_back(longer + ". Fin.");
    // Tokens run together at random (a fixed seed): the places where readings meet vary.
    const std::vector<std::string> tokens = {"Sr", ".",  " ",  "1",   "5", "0",   "º",   "ª",  "L", "F",   "h", "9",
                                             ":",  "30", "\n", "á",   "ñ", "www", "com", "/",  ",", "?",   "¿", "$",
                                             "%",  "EE", "UU", "etc", "a", "kg",  "-",   "XI", "€", "Sra", "@", "!"};
    std::mt19937 rng(20261218);
    for (int k = 0; k < 150; ++k) {
        std::string t;
        const std::size_t n = rng() % 120;
        for (std::size_t i = 0; i < n; ++i) t += tokens[rng() % tokens.size()];
        texts.push_back(t);
    }
    return texts;
}

TEST(SentenceReader, GivesThePiecesOfTheWholeReadingWhateverTheStep) {
    using vorex::text::Dialect;
    vorex::text::Lexicon lex;
    lex.said["hola"] = "ola. Y";  // a reading of its own with a full stop in it
    const vorex::text::Lexicon none;
    for (const std::string& text : tricky_texts())
        for (const bool extended : {false, true})
            for (const Dialect d : {Dialect::es419, Dialect::esES})
                for (const vorex::text::Lexicon* l : std::vector<const vorex::text::Lexicon*>{&none, &lex}) {
                    const std::vector<std::string> want =
                        pieces_of(vorex::engine::sentence_text(text, extended, d, *l));
                    for (const std::size_t step : {1u, 2u, 3u, 7u, 64u, 256u})
                        ASSERT_EQ(read_pieces(text, extended, d, *l, step), want)
                            << "\"" << text << "\" extended " << extended << " step " << step;
                }
}

TEST(SentenceReader, ReadsLittleMoreThanTheFirstPieceBeforeGivingIt) {
    std::string text;
    while (text.size() < 50000) text += "El Sr. Pérez pagó 1.500 pesos el 21.º día. ";
    for (const bool extended : {false, true}) {
        vorex::engine::SentenceReader r =
            vorex::engine::sentence_reader(text, extended, vorex::text::Dialect::es419, {});
        std::string_view piece;
        ASSERT_TRUE(vorex::engine::next_sentence(r, piece));
        EXPECT_LT(r.at, 2 * vorex::engine::kReadStep);
        EXPECT_LT(r.sx.size(), 4 * vorex::engine::kReadStep);
    }
}

// The samples speak_stream hands over, with the chunks' sizes and the events in order.
struct Take {
    std::vector<std::int16_t> pcm;
    std::vector<std::size_t> chunks;
    std::vector<std::string> events;  // "pcm N" and "mark NAME SAMPLE"
    std::vector<WordTime> words;
    StreamEnd end = StreamEnd::failed;
};

Take stream(Engine& e, const std::string& text, std::vector<TextMark> marks = {}) {
    Take t;
    StreamSinks s;
    s.pcm = [&](std::span<const std::int16_t> x) {
        t.pcm.insert(t.pcm.end(), x.begin(), x.end());
        t.chunks.push_back(x.size());
        t.events.push_back("pcm " + std::to_string(t.pcm.size()));
        return true;
    };
    s.mark = [&](const std::string& name, std::uint64_t at) {
        t.events.push_back("mark " + name + " " + std::to_string(at));
    };
    s.word = [&](const WordTime& w) { t.words.push_back(w); };
    t.end = vorex::engine::speak_stream(e, text, kSpeed, kF0, std::move(marks), s);
    return t;
}

// The samples of text spoken alone, whole, as the command line speaks it.
std::vector<std::int16_t> alone(const std::string& text, bool extended = false) {
    Engine e;
    e.extended = extended;
    return stream(e, text).pcm;
}

TEST(SentenceMode, TextIsItsPiecesOneAfterAnother) {
    const std::string text = "Hola, ¿qué tal? Muy bien... gracias.\nY el Sr. Pérez pagó 3.5 pesos";
    std::vector<std::int16_t> joined;
    for (const std::string& p : pieces_of(vorex::engine::sentence_text(text, false, vorex::text::Dialect::es419, {}))) {
        const std::vector<std::int16_t> x = alone(p);
        joined.insert(joined.end(), x.begin(), x.end());
    }
    for (int threads : {1, 3}) {
        Engine e;
        e.sentences = true;
        e.threads = threads;
        const Take t = stream(e, text);
        EXPECT_EQ(t.end, StreamEnd::done);
        EXPECT_EQ(t.pcm, joined) << threads << " threads";
        for (std::size_t n : t.chunks) EXPECT_LE(n, vorex::engine::kStreamChunk);
    }
    EXPECT_NE(alone(text), joined);  // one utterance has one contour: not the same speech
}

TEST(SentenceMode, FirstPieceSplitOverThreadsGivesTheBytesOfOne) {
    // A first sentence of several seconds: long enough for its rendering to be split.
    const std::string text =
        "El señor García recibió tres pesos en la avenida Colón durante tres horas y media, "
        "y después llamó por teléfono a su hermana. Adiós.";
    Engine one;
    one.sentences = true;
    one.threads = 1;
    const Take ref = stream(one, text);
    for (const int threads : {2, 3}) {
        Engine e;
        e.sentences = true;
        e.threads = threads;
        EXPECT_EQ(stream(e, text).pcm, ref.pcm);
        EXPECT_EQ(e.threads, threads);  // the run's settings stay as they were
    }
}

TEST(SentenceMode, AFirstPieceLongerThanTheMemoryOfOneRenderingKeepsItsBytes) {
    // The first piece keeps its samples in one huge page, more than a rendering otherwise keeps
    // before its temporary file: its bytes are those of the piece spoken alone.
    const std::string first =
        "El señor García recibió 3 pesos en la av. Colón durante 3,5 horas, y después, tel. 5551234.";
    const std::vector<std::int16_t> piece = alone(first);
    ASSERT_GT(piece.size(), vorex::engine::kSpillSamples);
    std::vector<std::int16_t> joined = piece;
    const std::vector<std::int16_t> last = alone("Adiós.");
    joined.insert(joined.end(), last.begin(), last.end());
    for (const int threads : {1, 2}) {
        Engine e;
        e.sentences = true;
        e.threads = threads;
        EXPECT_EQ(stream(e, first + " Adiós.").pcm, joined) << threads << " threads";
    }
}

TEST(SentenceMode, ExtendedReadingComesBeforeTheCut) {
    const std::string text = "El 15/12/2026 pagué 2,50€. Vale.";
    const std::string read = vorex::engine::sentence_text(text, true, vorex::text::Dialect::es419, {});
    std::vector<std::int16_t> joined;
    for (const std::string& p : pieces_of(read)) {
        const std::vector<std::int16_t> x = alone(p);
        joined.insert(joined.end(), x.begin(), x.end());
    }
    Engine e;
    e.sentences = e.extended = true;
    EXPECT_EQ(stream(e, text).pcm, joined);
}

TEST(SentenceMode, OneSentenceAndEmptyTextsAreAsToday) {
    for (const std::string text : {"Hola, ¿qué tal?", "", "Son 12.345 pesos, Sr. García."}) {
        Engine e;
        e.sentences = true;
        EXPECT_EQ(stream(e, text).pcm, alone(text)) << text;
    }
}

TEST(SentenceMode, FirstPieceIsHandedOverBeforeLaterOnesAreRead) {
    Engine e;
    e.sentences = true;
    std::vector<std::string> read_at_first;
    StreamSinks s;
    s.pcm = [&](std::span<const std::int16_t>) {
        read_at_first.push_back(e.front.sx);
        return false;  // stops at once
    };
    EXPECT_EQ(vorex::engine::speak_stream(e, "Primera frase. Segunda frase.", kSpeed, kF0, {}, s), StreamEnd::stopped);
    ASSERT_EQ(read_at_first.size(), 1u);
    EXPECT_EQ(read_at_first[0], "Primera frase.");
}

TEST(Marks, ReportedAtTheNextWordsStartBetweenChunksWithoutChangingTheAudio) {
    const std::string text = "Hola mundo. Adiós.";
    Engine plain;
    plain.sentences = true;
    const Take ref = stream(plain, text);
    for (int threads : {1, 2}) {
        Engine e;
        e.sentences = true;
        e.threads = threads;
        // Given out of order; "fin" has no word after it, "b" is after the full stop.
        const Take t = stream(e, text, {{"fin", text.size()}, {"a", 0}, {"m", 5}, {"b", 11}});
        EXPECT_EQ(t.pcm, ref.pcm);
        ASSERT_EQ(t.words.size(), 3u);
        const std::vector<std::string> want = {
            "mark a " + std::to_string(t.words[0].start), "mark m " + std::to_string(t.words[1].start),
            "mark b " + std::to_string(t.words[2].start), "mark fin " + std::to_string(t.pcm.size())};
        std::vector<std::string> marks;
        std::size_t handed = 0;
        for (const std::string& ev : t.events) {
            if (ev.rfind("pcm ", 0) == 0) {
                handed = std::stoul(ev.substr(4));
                continue;
            }
            marks.push_back(ev);
            // Every sample before the mark has been handed over, none after it.
            EXPECT_EQ(std::to_string(handed), ev.substr(ev.rfind(' ') + 1)) << ev;
        }
        EXPECT_EQ(marks, want);
    }
}

TEST(WordTimes, CountFromTheStartOfTheOutputAcrossPieces) {
    Engine e;
    e.sentences = true;
    const Take t = stream(e, "Hola mundo. Son 3 gatos.");
    std::vector<std::string> words;
    for (const WordTime& w : t.words) words.push_back(w.word);
    EXPECT_EQ(words, (std::vector<std::string>{"Hola", "mundo", "Son", "tres", "gatos"}));
    const std::size_t first = alone("Hola mundo.").size();
    Engine e2;
    const Take second = stream(e2, " Son tres gatos.");
    ASSERT_EQ(second.words.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.words[2 + i].start, first + second.words[i].start);
        EXPECT_EQ(t.words[2 + i].end, first + second.words[i].end);
    }
    for (std::size_t i = 0; i < t.words.size(); ++i) {
        EXPECT_LT(t.words[i].start, t.words[i].end);
        EXPECT_LE(t.words[i].end, t.pcm.size());
        if (i > 0) { EXPECT_LE(t.words[i - 1].end, t.words[i].start); }
    }
}

}  // namespace
