// An SSML document spoken into the sinks of a streamed utterance, for every interface: each run is
// spoken as speak_stream speaks that text alone (in sentence mode, sentence by sentence), at its
// prosody's speed, pitch and volume; breaks and sentence and paragraph ends are silence between
// runs; marks are reported at the first sample of the speech that follows them, counting the
// silence before it. Runs that only marks separate are spoken as one text, so a mark never changes
// a sample.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/stream.hpp"
#include "text/ssml.hpp"

namespace vorex::engine {

// Reads doc with the engine's pauses. nullopt after an error message in msgs (a document over
// text::kMaxSsmlBytes, not well-formed, refused, or no expat).
std::optional<std::vector<text::SsmlItem>> read_ssml(const Engine& e, std::string_view doc, const Messages& msgs);

// The text of items when they are one run of plain Spanish speech (marks aside), which is spoken
// exactly as that text alone; nullopt for any other document.
std::optional<std::string> ssml_plain_text(const std::vector<text::SsmlItem>& items);

// Speaks items at base speed and pitch f0 into out (pcm in chunks of at most kStreamChunk, marks
// between them, words with their samples counted from the start of the output, progress after each
// piece and each silence, its seconds those of the output so far). A run in a voice element speaks
// in the voice e.find_voice gives for its name (an unknown name: a warning, the engine's voice); a
// run in another language is read through espeak-ng's IPA (Spanish after one warning when
// espeak-ng gives none), a phoneme element through its IPA. failed comes after an error message
// in msgs; stopped when out.pcm returned false.
StreamEnd speak_ssml(Engine& e, const std::vector<text::SsmlItem>& items, double speed, double f0,
                     const StreamSinks& out, const Messages& msgs);
inline StreamEnd speak_ssml(Engine& e, const std::vector<text::SsmlItem>& items, double speed, double f0,
                            const StreamSinks& out) {
    return speak_ssml(e, items, speed, f0, out, e.msgs);
}

}  // namespace vorex::engine
