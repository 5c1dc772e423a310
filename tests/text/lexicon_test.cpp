// The user lexicon: its lines (comments, bad lines reported with file and line and skipped) and its
// replacement of whole words without regard to case, the rest of the text byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lexicon.hpp"

namespace vorex::text {
namespace {

void gather(void* ctx, MsgKind kind, std::string_view line) {
    static_cast<std::vector<std::string>*>(ctx)->push_back((kind == MsgKind::warning ? "W " : "? ") +
                                                           std::string(line));
}

TEST(Lexicon, LinesCommentsAndBadLines) {
    std::vector<std::string> got;
    Lexicon lex;
    parse_lexicon(lex,
                  "# mis palabras\n"
                  "México = Méjico   # con jota\n"
                  "\n"
                  "Wifi=uaifai\r\n"
                  "sin igual\n"
                  " = nada\n"
                  "dos palabras = una\n"
                  "vacía =\n"
                  "mal\xff = x\n"
                  "wifi = güifi\n",
                  "mi.lex", Messages{gather, &got});
    const std::vector<std::string> want = {
        "W mi.lex:5: falta '=' entre la palabra y su lectura\n",
        "W mi.lex:6: falta la palabra antes de '='\n",
        "W mi.lex:7: 'dos palabras' no es una sola palabra\n",
        "W mi.lex:8: falta la lectura después de '='\n",
        "W mi.lex:9: la línea no está en UTF-8\n",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(lex.said.size(), 2u);
    EXPECT_EQ(apply_lexicon(lex, "El wifi de México"), "El güifi de Méjico");  // the later line wins
}

TEST(Lexicon, WholeWordsWithoutRegardToCase) {
    Lexicon lex;
    parse_lexicon(lex, "méxico = Méjico\nÁrbol = arbolito\nPC = pecé\n", "l", Messages{});
    struct Row {
        const char* in;
        const char* want;
    };
    const Row rows[] = {
        {"MÉXICO, México y méxico.", "Méjico, Méjico y Méjico."},
        {"Mexicano y Nuevo-México", "Mexicano y Nuevo-Méjico"},  // a hyphen ends a word
        {"árbol ÁRBOL árboles", "arbolito arbolito árboles"},
        {"PCs, un PC2 y el pc", "PCs, un PC2 y el pecé"},
        {"", ""},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(apply_lexicon(lex, in), want) << in;
    const std::string raw("a\xff\x00PC\xC3", 6);  // other bytes are copied as they are
    EXPECT_EQ(apply_lexicon(lex, raw), std::string("a\xff\x00pec\xC3\xA9\xC3", 9));
}

TEST(Lexicon, AMissingFileIsAnError) {
    Lexicon lex;
    errno = 0;
    EXPECT_FALSE(read_lexicon(lex, "/nonexistent/mi.lex", Messages{}));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(read_lexicon(lex, "/tmp", Messages{}));
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace vorex::text
