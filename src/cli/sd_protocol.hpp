// The speech-dispatcher module protocol without the speaking: lines from the server read into
// commands and their data blocks, the settings of SET, the replies, the voice list and the audio
// events. Plain records and free functions; the running module (cli/sd_module.cpp) owns the state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorex::cli {

// Bytes of a data block that are kept; the rest of the block is read and dropped.
inline constexpr std::size_t kSdMaxData = 1024 * 1024;
// Bytes of a line that are kept (a longer command line is no command).
inline constexpr std::size_t kSdMaxLine = kSdMaxData;

enum class SdCmd {
    none,         // no command (an empty line)
    init,         // INIT
    audio,        // AUDIO + block
    loglevel,     // LOGLEVEL + block
    set,          // SET + block
    speak,        // SPEAK + block (SSML)
    char_,        // CHAR + block (one character)
    key,          // KEY + block (one key name)
    sound_icon,   // SOUND_ICON + block (one icon name)
    stop,         // STOP
    pause,        // PAUSE
    list_voices,  // LIST VOICES [ARGS]
    debug_on,     // DEBUG ON ...
    debug_off,    // DEBUG OFF
    quit,         // QUIT
    unknown,      // anything else
};

// The reading of the server's lines: the command whose data block is open, and its data so far.
struct SdReader {
    SdCmd block = SdCmd::none;  // the command whose block is being read (none: between commands)
    std::string data;           // the block's lines so far, joined by '\n', one leading dot removed
    std::size_t lines = 0;      // data lines so far
    bool cut = false;           // data past kSdMaxData was dropped
};

// What one line of input amounts to.
struct SdInput {
    enum class Kind {
        nothing,  // a data line, stored
        opened,   // a command that takes a block: its first reply goes out now
        command,  // a whole command (without a block, or its block ended by ".")
    };
    Kind kind = Kind::nothing;
    SdCmd cmd = SdCmd::none;
    std::string args;       // the command line after the command's words (LIST VOICES ARGS)
    std::string data;       // the block's data (command kind only)
    std::size_t lines = 0;  // its lines
    bool cut = false;       // part of the block was dropped
};

// The command of a line (CR at its end ignored); args gets what follows its words.
SdCmd sd_command(std::string_view line, std::string& args);
// Reads one line (without its LF).
SdInput sd_read_line(SdReader& r, std::string_view line);

// What the voice settings of SET ask for: what the screen reader or the user set.
enum class SdPunct { none, some, most, all };
enum class SdCaps { none, spell, icon };
struct SdSettings {
    int rate = 0;         // -100..100: 0 the voice's own speed
    int pitch = 0;        // -100..100: 0 the voice's own base pitch
    int pitch_range = 0;  // -100..100: 0 the voice's own melody
    int volume = 100;     // -100..100: 100 vorex's own level
    SdPunct punctuation = SdPunct::none;
    bool spelling = false;        // spell every message character by character
    SdCaps caps = SdCaps::none;   // how a capital letter is told: a word, a tone or not at all
    std::string voice = "male1";  // voice type: male1..3, female1..3, child_male, child_female
    std::string synthesis_voice;  // a name of the voice list ("": none chosen)
    std::string language;         // as sent ("" for NULL); every message is spoken in Spanish
};

// Applies the key=value lines of a SET block to s. known: the names of the voice list. The reply
// code: 203 (all taken), 302 (a line without '='), 303 (a bad value; the good ones are taken).
int sd_apply_set(SdSettings& s, std::string_view data, std::span<const std::string> known);

// A voice of LIST VOICES.
struct SdVoice {
    std::string name;     // id of the voice (no tab or line break)
    bool female = false;  // its base pitch is a woman's
    double f0 = 0;        // its base pitch, Hz
};
// The voice list answer: "200-NAME\tes\tnone" lines and "200 OK VOICE LIST SENT" (none: 304).
std::string sd_voice_list(std::span<const SdVoice> voices);
// The index into voices that the settings choose: synthesis_voice by name, else the voice type
// (maleN / femaleN: the Nth voice of that kind in the list, counting around; a kind with no voice:
// the first voice; child_*: the voice with the highest base pitch). voices is not empty.
std::size_t sd_pick_voice(const SdSettings& s, std::span<const SdVoice> voices);

// The reply to a command, with its trailing LF ("" for STOP and PAUSE, which answer with events).
// opened: the first reply of a block command. ok: its own check passed (SPEAK, CHAR, KEY,
// SOUND_ICON, AUDIO); set_code: sd_apply_set's code; voices: for LIST VOICES.
std::string sd_opened_reply(SdCmd cmd);
std::string sd_reply(const SdInput& in, int set_code, bool audio_ok, std::span<const SdVoice> voices);

// True for a CHAR, KEY or SOUND_ICON block that may be spoken (one line).
bool sd_one_line(const SdInput& in);
// The audio settings of an AUDIO block are usable: the audio goes back to the server.
bool sd_audio_ok(std::string_view data);

// The events of a message.
inline constexpr std::string_view kSdBegin = "701 BEGIN\n";
inline constexpr std::string_view kSdEnd = "702 END\n";
inline constexpr std::string_view kSdStop = "703 STOP\n";
inline constexpr std::string_view kSdPause = "704 PAUSE\n";
// "700-NAME" and "700 INDEX MARK" (a line break in the name becomes a space).
std::string sd_mark_event(std::string_view name);
// One audio event: 16-bit mono little-endian samples at rate Hz, every 0x0A and 0x7D byte escaped
// as 0x7D and the byte XOR 0x20.
std::string sd_audio_event(std::span<const std::int16_t> pcm, int rate);
// The samples of an audio event's escaped bytes (the reverse, for the tests and the fuzz target).
std::vector<std::int16_t> sd_unescape_audio(std::string_view bytes);

// The plain text of an SSML message when it cannot be read as SSML: tags dropped, the five XML
// entities and numeric character references read.
std::string sd_plain_text(std::string_view ssml);

}  // namespace vorex::cli
