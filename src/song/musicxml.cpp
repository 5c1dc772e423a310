// MusicXML is not read yet: no file is taken for one.
#include "song/import.hpp"

namespace vorex::song {

bool looks_musicxml(std::string_view) { return false; }

std::optional<Score> musicxml_score(std::string_view, const std::string&, const ImportOptions&, std::string& error) {
    error = "MusicXML no se lee todavía";
    return std::nullopt;
}

}  // namespace vorex::song
