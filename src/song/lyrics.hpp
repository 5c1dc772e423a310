// Lyrics to phonemes: splitting a sung flag into language code and lyric, asking espeak-ng for IPA
// (started directly, without a shell), and mapping IPA onto phoneme segments (formant voice) or
// plain letters (letter voice); Spanish spelling when espeak-ng gives nothing.
// Run-long state: song::lyric_state (language cache, IPA_LANG, once-only warnings).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vorex::song {

struct LyricState {
    std::vector<std::string> langs;  // language codes, at most 300 of at most 11 bytes
    int nlangs = -1;                 // -1 until load_langs has run
    std::string IPA_LANG;            // code of the IPA text being converted (at most 15 bytes)
    bool warned_vorex = false;       // once-only warnings, one per singing engine
    bool warned_orquil = false;
};
inline LyricState lyric_state;

struct LangSplit {
    std::string code;   // at most 11 bytes; "es" when the flag names none
    std::string lyric;  // the rest of the flag
};

// Fills the language list once per run: espeak-ng --voices, else the 65 built-in codes.
void load_langs();
// Splits a lower-cased flag "voz_[code_]lyric".
LangSplit pick_lang(std::string_view flag);
// IPA of the lyric from espeak-ng into out (at most 4095 bytes); false when it gave nothing.
bool ipa_fetch(std::string_view code, std::string_view lyric, std::string& out);
// Rebuilds text::segments from IPA text (reads IPA_LANG, IPAP, IPAY and prosody::PH).
void ipa_to_seg(std::string_view ipa);
// At most 500 plain letters for the letter voice.
std::string ipa_to_letters(std::string_view ipa);
// At most 501 letters spelled by Spanish rules.
std::string es_letters(std::string_view lyric);
// The once-only warnings (print on standard error the first time only).
inline constexpr const char* kAvisoVorex =
    "aviso: espeak-ng no disponible para '%s'; uso reglas del espanol\n";
inline constexpr const char* kAvisoOrquil =
    "aviso: espeak-ng no disponible; fonemas por reglas del espanol\n";
void warn_vorex(std::string_view code);
void warn_orquil();
void lyrics_reset();

}  // namespace vorex::song
