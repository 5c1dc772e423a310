// IPA from espeak-ng and IPA to phoneme segments: what sung lyrics and spoken text in another
// language are read with. espeak-ng is started directly with an argument vector (never through a
// shell); IPA strings map onto the symbols of the voice's phoneme table (IPAM). No state.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/voice.hpp"
#include "text/segments.hpp"

namespace vorex::engine {

// Length of the UTF-8 character at s[i] from its lead byte (1 to 4), never past the end of s.
std::size_t char_len(std::string_view s, std::size_t i);

// Starts args[0] (searched on PATH) with standard input and error on /dev/null, hands every piece of
// its standard output to sink until the end, and waits for it. False when the child could not be
// started; otherwise status holds its wait status.
bool run_child(const std::vector<std::string>& args, const std::function<void(std::string_view)>& sink, int& status);

// IPA of text in language code from espeak-ng into out (at most 4095 bytes); false when it gave
// nothing (missing, failed or silent).
bool ipa_fetch(std::string_view code, std::string_view lyric, std::string& out);
// Rebuilds seg from IPA text in language lang (reads the voice's IPAP, IPAY and phoneme table).
void ipa_to_seg(std::string_view ipa, std::string_view lang, const config::Voice& v, text::Segments& seg);

// Segments of IPA to speak: ipa_to_seg of each word (at white space) with a word gap between them,
// a comma pause of comma seconds at each line break (where espeak-ng ends a clause), and the final
// pause of tail seconds (a question's rise when question).
text::Segments ipa_speech(std::string_view ipa, std::string_view lang, const config::Voice& v, double comma,
                          double tail, bool question);

}  // namespace vorex::engine
