// Lyrics to phonemes: splitting a sung flag into language code and lyric, asking espeak-ng for IPA
// (started directly, without a shell), and mapping IPA onto phoneme segments (formant voice) or
// plain letters (letter voice); Spanish spelling when espeak-ng gives nothing.
// The caller owns the LyricState (language cache, once-only warnings) of its song run.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"
#include "config/voice.hpp"
#include "engine/ipa.hpp"
#include "text/segments.hpp"

namespace vorex::song {

struct LyricState {
    std::vector<std::string> langs;  // language codes, at most 300 of at most 11 bytes
    int nlangs = -1;                 // -1 until load_langs has run
    bool warned_vorex = false;       // once-only warnings, one per singing engine
    bool warned_orquil = false;
    bool warned_code = false;                // a lyric's first word read as a language code (once a run)
    std::map<std::string, std::string> ipa;  // what espeak-ng gave, by code '\0' lyric (ipa_lookup)
};

// Lyrics whose IPA a song run keeps (each at most 4095 bytes): songs sing the same words again and
// again, and each asking starts a process.
inline constexpr std::size_t kIpaKept = 1024;

struct LangSplit {
    std::string code;   // at most 11 bytes; "es" when the flag names none
    std::string lyric;  // the rest of the flag
};

// Fills the language list once per run: espeak-ng --voices, else the 65 built-in codes.
void load_langs(LyricState& st);
// Splits a lower-cased flag "voz_[code_]lyric" (loads the language list first).
LangSplit pick_lang(LyricState& st, std::string_view flag);
// IPA of the lyric from espeak-ng (engine/ipa.hpp, shared with speech in other languages).
using engine::ipa_fetch;
// ipa_fetch, asked once per code and lyric in a song run: an answer is kept (up to kIpaKept of
// them) and given again; a failure is not kept, the next note asks again.
bool ipa_lookup(LyricState& st, std::string_view code, std::string_view lyric, std::string& out);
// Segments of IPA text (engine/ipa.hpp).
using engine::ipa_to_seg;
// At most 500 plain letters for the letter voice.
std::string ipa_to_letters(std::string_view ipa);
// At most 501 letters spelled by Spanish rules.
std::string es_letters(std::string_view lyric);
// The once-only warnings (print on standard error the first time only).
inline constexpr const char* kAvisoVorex = "aviso: espeak-ng no disponible para '%s'; uso reglas del espanol\n";
inline constexpr const char* kAvisoOrquil = "aviso: espeak-ng no disponible; fonemas por reglas del espanol\n";
void warn_vorex(LyricState& st, const Messages& msgs, std::string_view code);
void warn_orquil(LyricState& st, const Messages& msgs);
// The first lyric of a run whose language code is also a common Spanish word ("la", "el", "de",
// ...) is told which language it is sung in and how to write it in Spanish.
inline constexpr const char* kAvisoCode =
    "aviso: 'voz_%s_%s' se canta en %s ('%s' es un código de idioma); para cantarlo en español "
    "escriba voz_es_%s_%s\n";
void warn_code_word(LyricState& st, const Messages& msgs, const LangSplit& ls);

}  // namespace vorex::song
