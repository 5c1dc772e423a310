// Songs from MIDI, karaoke and MusicXML files on the command line: --import writes the .tonsel,
// and the song mode renders such a file (or a song read from standard input, "-") directly.
// Reads the file or standard input; messages on standard error.
#pragma once
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "song/import.hpp"
#include "song/reader.hpp"

namespace vorex::cli {

// What the command line says about importing (--language, --track, --verse, -o).
struct ImportArgs {
    std::optional<std::string> language;  // --language CODE
    std::optional<std::string> track;     // --track N
    std::optional<std::string> verse;     // --verse N
    std::optional<std::string> out;       // -o SONG.tonsel
};

// The import options of the arguments; nullopt after a message when one is not valid.
std::optional<song::ImportOptions> import_options(const ImportArgs& a);
// vorex --import FILE [-o SONG.tonsel]: 0, or 1 after a message with nothing written.
int import_mode(const std::string& path, const ImportArgs& a);
// vorex -s SONG OUT: a .tonsel file, a MIDI or MusicXML file (found from its content), or "-" for
// a song read from standard input (any of those).
int song_any(engine::Engine& e, const std::string& path, const std::string& wav, const song::SongOptions& opt,
             const ImportArgs& a);

}  // namespace vorex::cli
