// The SSML reader: a document (UTF-8 XML, read with expat) into a flat list of items the speech
// pipeline consumes in order: text runs with their prosody, pauses in ms, sentence and paragraph
// ends, and marks. say-as is expanded to Spanish words here, so a run holds text to speak.
// Warnings and the error of a refused document go to the message sink given per call.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"

namespace vorex::text {

// False in a build without expat: parse_ssml then only says which package to install.
bool ssml_available();
inline constexpr const char* kMsgNoSsml =
    "vorex se compiló sin SSML: instala el paquete libexpat1-dev y vuelve a compilar\n";

// Longest document read, bytes: the limit of a speech text. A longer one is refused whole, since
// cutting it would leave its elements open.
inline constexpr std::size_t kMaxSsmlBytes = 99999;
inline constexpr const char* kMsgSsmlTooLong = "ssml: el documento pasa de 99999 bytes\n";
inline constexpr int kMaxSsmlDepth = 64;   // elements open at once
inline constexpr int kMaxBreakMs = 10000;  // longest break

// The prosody of a run: every nested prosody and emphasis around it combined.
struct SsmlProsody {
    double rate = 1;       // speaking-rate factor, 0.25 to 4 (1: the voice's own)
    double pitch = 1;      // factor on the base pitch, 0.25 to 4
    double pitch_hz = 0;   // Hz added to the base pitch after the factor
    double volume_db = 0;  // gain, dB, -40 to +20 (0: unchanged)
    bool silent = false;   // volume="silent": the run takes its time but makes no sound
    bool operator==(const SsmlProsody&) const = default;
};

enum class SsmlKind {
    speech,     // text (and voice, language, IPA) to speak with its prosody
    pause,      // a break of ms milliseconds, never scaled by the rate
    sentence,   // end of an s element: a sentence pause
    paragraph,  // end of a p element: a longer pause
    mark,       // a mark element; text is its name
};

struct SsmlItem {
    SsmlKind kind = SsmlKind::speech;
    std::string text;       // speech: UTF-8 words to speak (say-as expanded); mark: its name
    SsmlProsody prosody;    // speech only
    bool emphasis = false;  // speech: inside an emphasis element (its rate and pitch are in prosody)
    std::string voice;      // speech: voice name of the nearest voice element ("": the run's voice)
    std::string lang;       // speech: language code of a non-Spanish lang/xml:lang ("": Spanish)
    std::string ipa;        // speech: the IPA of a phoneme element, said instead of text
    bool joins = false;     // speech: goes on with the last word of the run before the marks just
                            // before it ("Ho<mark/>la"); that run has the same voice and prosody
    int ms = 0;             // pause: its length, 0 to kMaxBreakMs
    bool operator==(const SsmlItem&) const = default;
};

// Lengths of break strengths, from the tuning's pauses (PCOMA and PPUNTO), seconds.
struct SsmlPauses {
    double comma = 0.22;  // PCOMA
    double stop = 0.4;    // PPUNTO
};

// Break lengths in ms for none, x-weak, weak, medium, strong, x-strong.
std::vector<int> break_strength_ms(const SsmlPauses& p);

// Reads a whole document. nullopt after an error line in msgs (not well-formed with its line and
// column, a DTD subset or entity declaration, too deep, too long, no speak root, no expat): then
// nothing is to be spoken. Warnings (unknown elements, bad attribute values) go to msgs.
std::optional<std::vector<SsmlItem>> parse_ssml(std::string_view doc, const SsmlPauses& pauses, const Messages& msgs);

// The say-as reading of text as interpret-as (and format, for dates) say; nullopt for an
// interpret-as it does not know. Text it cannot read that way comes back unchanged.
std::optional<std::string> say_as(std::string_view text, std::string_view interpret, std::string_view format);

}  // namespace vorex::text
