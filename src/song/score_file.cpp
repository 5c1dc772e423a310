// A score file of any kind: MIDI (and karaoke) or MusicXML, told apart by their first bytes.
// No run-long state.
#include "song/import.hpp"
#include "song/midi.hpp"

namespace vorex::song {
namespace {

constexpr const char* kErrUnknown = "no es un archivo MIDI ni MusicXML";

}  // namespace

bool looks_score(std::string_view bytes) { return looks_midi(bytes) || looks_musicxml(bytes); }

std::optional<Score> read_score(std::string_view bytes, const std::string& name, const ImportOptions& opt,
                                std::string& error) {
    if (looks_midi(bytes)) {
        const std::optional<MidiFile> m = read_midi(bytes, error);
        if (!m) return std::nullopt;
        return midi_score(*m, name, opt, error);
    }
    if (looks_musicxml(bytes)) return musicxml_score(bytes, name, opt, error);
    error = kErrUnknown;
    return std::nullopt;
}

}  // namespace vorex::song
