// Wyoming events in and out, without the sockets: the reader takes whole events off the front of
// the bytes received so far (a JSON header line, then data_length bytes of JSON data, then
// payload_length bytes of payload), the writer makes the bytes of one event; the info answer, the
// checks of a synthesize request and the cutting of streamed text into sentences. No state beyond
// the arguments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/json.hpp"
#include "cli/service.hpp"

namespace vorex::cli {

inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;  // longest header line, its LF excluded
inline constexpr std::size_t kMaxDataBytes = 1024 * 1024;  // longest data block
inline constexpr std::size_t kChunkSamples = 1024;         // samples per audio-chunk, the usual size
// Streamed text that holds no sentence end is spoken up to its last blank once it is this long, so
// a client that never ends a sentence cannot make the server hold text without limit.
inline constexpr std::size_t kMaxHeldBytes = 4096;

// Error texts sent in error events.
inline constexpr const char* kMsgWyHeaderTooLong = "la cabecera del evento pasa de 64 KiB";
inline constexpr const char* kMsgWyDataTooLong = "los datos del evento pasan de 1 MiB";
inline constexpr const char* kMsgWyPayload = "el evento %s no lleva carga binaria";
inline constexpr const char* kMsgWyBadLength = "longitud no válida en la cabecera: %s";
inline constexpr const char* kMsgWyBadHeader = "cabecera no válida: %s";
inline constexpr const char* kMsgWyNoType = "cabecera sin \"type\"";
inline constexpr const char* kMsgWyBadData = "datos no válidos: %s";
inline constexpr const char* kMsgWyNotObject = "no es un objeto JSON";
inline constexpr const char* kMsgWyNoText = "falta el texto";
inline constexpr const char* kMsgWyTextTooLong = "el texto pasa de 99999 bytes";
inline constexpr const char* kMsgWyNoVoice = "voz desconocida: %s";
inline constexpr const char* kMsgWyBadFormat = "formato de texto desconocido: %s (se admite text o ssml)";
inline constexpr const char* kMsgWyBusy = "servidor ocupado; vuelve a intentarlo en unos segundos";
inline constexpr const char* kMsgWyRenderFailed = "no se pudo generar el audio: %s";

// One event read.
struct WyEvent {
    std::string type;  // "describe", "synthesize", ...
    JsonTree data;     // an object: the header's "data" with the data block's members over it
};

enum class WyRead {
    more,   // no whole event yet: read more bytes
    event,  // ev holds the event, its bytes are gone from the buffer
    bad,    // an event that cannot be used was skipped: answer err, read on
    fatal,  // the stream cannot be followed any more: answer err and close the connection
};

// Takes the first event off buf. Events of this server carry no payload: one that announces a
// payload is fatal, as are a header line over kMaxHeaderBytes, a data block over kMaxDataBytes and a
// length that is no whole number; a header or data block that is not a JSON object is bad.
WyRead take_event(std::string& buf, WyEvent& ev, std::string& err);

// The bytes of one event: header line, data (a JSON object's text, "" for none) and the samples as
// 16-bit little-endian payload.
std::string event_bytes(std::string_view type, std::string_view data = {}, std::span<const std::int16_t> samples = {});
// An error event with text.
std::string error_event(std::string_view text);

// The data of the info event: one TTS program "vorex" with the voices of vl (language "es").
std::string info_data(const VoiceList& vl);
// The data of audio-start, audio-chunk and audio-stop: 16-bit mono at rate Hz.
std::string audio_data(int rate);

// What a synthesize or synthesize-start asks for.
struct WySpeech {
    const VoiceEntry* voice = nullptr;  // "voice": {"name"}, else the default voice
    bool ssml = false;                  // "text_format": "ssml"
    std::string text;                   // "text" (at most 99999 bytes), when asked for
};
// Reads data of a synthesize (with_text) or synthesize-start; the error text otherwise.
std::variant<WySpeech, std::string> speech_request(const VoiceList& vl, const JsonTree& data, bool with_text);

// Bytes at the front of streamed text that hold whole sentences, to be spoken now: up to the last
// '.', '!', '?' or '…' (with the closing quotes and brackets after it) that a blank follows, or the
// last line break; 0 when there is none. The dot of an abbreviation ("Sr.", "EE. UU.") ends no
// sentence. Text of kMaxHeldBytes and more without one is cut after its
// last blank (all of it when it has none).
std::size_t stream_cut(std::string_view text);

}  // namespace vorex::cli
