// What CHAR and KEY say: the Spanish name of a character ("eñe", "coma", "a con tilde") and of a key
// as speech-dispatcher names it ("shift_a" is "mayúsculas a", "enter" is "intro"). Tables only.
#pragma once
#include <string>
#include <string_view>

namespace vorex::cli {

// The name of the character ch (one UTF-8 character, or "space"); a capital is named as its small
// letter. A character without a name is said as it is.
std::string sd_char_name(std::string_view ch);
// True when ch is a capital letter (A-Z, Á É Í Ó Ú Ü Ñ).
bool sd_is_capital(std::string_view ch);
// The name of a key: modifiers joined to the key with '_' ("control_alt_delete"), each named.
std::string sd_key_name(std::string_view key);

}  // namespace vorex::cli
