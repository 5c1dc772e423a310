// Wyoming events as bytes and back (see wyoming.hpp): the header is read with the strict JSON
// tree reader, lengths are checked before anything waits for their bytes, and every event written
// puts its data in the data block, as writers of the protocol usually do.
#include "cli/wyoming.hpp"

#include <algorithm>
#include <optional>

#include "base/json.hpp"
#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "engine/speech.hpp"
#include "text/abbreviations.hpp"  // ABBREVS: "Sr.", "EE. UU.", ...

namespace vorex::cli {
namespace {

constexpr const char* kProgram = "vorex";
constexpr const char* kDescription = "Síntesis de voz en español";
// Eighteen nines still fit a 64-bit size_t, so the digit loop in length_field needs no overflow
// check of its own.
constexpr std::size_t kMaxLengthDigits = 18;  // a longer length is refused before it can overflow

// A length field of the header: absent is 0, a whole number of at most kMaxLengthDigits digits is
// its value, anything else nullopt.
std::optional<std::size_t> length_field(const JsonTree& header, std::string_view key) {
    const JsonTree* v = json_member(header, key);
    if (v == nullptr || v->kind == JsonTree::Kind::null) return 0;
    // The size test comes before the loop because it is what bounds n. A sign, a point or an
    // exponent then fails the digit test, so -1 and 1.5 give nullopt.
    if (v->kind != JsonTree::Kind::number || v->text.empty() || v->text.size() > kMaxLengthDigits) return std::nullopt;
    std::size_t n = 0;
    for (const char c : v->text) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// Members of extra put over those of base (both objects).
void merge(JsonTree& base, JsonTree&& extra) {
    // keys and items run in parallel, so a value is replaced in place and a new member is added to
    // both. With base {"a":1,"b":2} and extra {"b":3,"c":4} the result is {"a":1,"b":3,"c":4}.
    for (std::size_t k = 0; k < extra.keys.size(); ++k) {
        const auto at = std::find(base.keys.begin(), base.keys.end(), extra.keys[k]);
        if (at != base.keys.end()) {
            base.items[static_cast<std::size_t>(at - base.keys.begin())] = std::move(extra.items[k]);
        } else {
            base.keys.push_back(std::move(extra.keys[k]));
            base.items.push_back(std::move(extra.items[k]));
        }
    }
}

// Returns what unchanged, so a caller can set err and leave in one statement.
WyRead fail(WyRead what, std::string& err, std::string text) {
    err = std::move(text);
    return what;
}

// The header line (without its LF) read into type, data and lengths.
WyRead read_header(std::string_view line, WyEvent& ev, std::size_t& data_len, std::string& err) {
    JsonTree header;
    // On this return data_len is still the caller's 0, so take_event drops the header line alone.
    if (std::string e = read_tree(line, header); !e.empty())
        return fail(WyRead::bad, err, format(kMsgWyBadHeader, e.c_str()));
    if (header.kind != JsonTree::Kind::object) return fail(WyRead::bad, err, format(kMsgWyBadHeader, kMsgWyNotObject));
    // Both lengths are read before the type, because an event without a usable type still has a
    // data block to be skipped.
    const std::optional<std::size_t> dl = length_field(header, "data_length");
    const std::optional<std::size_t> pl = length_field(header, "payload_length");
    // A length that cannot be read hides where the next event starts, so it is fatal and not just
    // bad.
    if (!dl) return fail(WyRead::fatal, err, format(kMsgWyBadLength, "data_length"));
    if (!pl) return fail(WyRead::fatal, err, format(kMsgWyBadLength, "payload_length"));
    if (*dl > kMaxDataBytes) return fail(WyRead::fatal, err, kMsgWyDataTooLong);
    const JsonTree* type = json_member(header, "type");
    const bool typed = type != nullptr && type->kind == JsonTree::Kind::string;
    // Set before the payload check, whose error text quotes the type.
    ev.type = typed ? type->text : "";
    if (*pl > 0) return fail(WyRead::fatal, err, format(kMsgWyPayload, json_quote(ev.type).c_str()));
    // From here on a bad header still tells take_event how many bytes of data to drop with it.
    data_len = *dl;
    if (!typed) return fail(WyRead::bad, err, kMsgWyNoType);
    // merge needs an object to write into, so the data starts as an empty one and stays so when
    // the header's "data" is absent or null.
    ev.data = JsonTree{};
    ev.data.kind = JsonTree::Kind::object;
    const JsonTree* inline_data = json_member(header, "data");
    if (inline_data == nullptr || inline_data->kind == JsonTree::Kind::null) return WyRead::event;
    if (inline_data->kind != JsonTree::Kind::object)
        return fail(WyRead::bad, err, format(kMsgWyBadData, kMsgWyNotObject));
    ev.data = *inline_data;
    return WyRead::event;
}

}  // namespace

// While the answer is more, buf is left as it is, and the next call finds and parses the same
// header again. ev and err may already have been written by then, so they mean something only with
// the other results.
WyRead take_event(std::string& buf, WyEvent& ev, std::string& err) {
    const std::size_t lf = buf.find('\n');
    // A buffer of exactly kMaxHeaderBytes without an LF is still allowed, since the LF may be the
    // next byte.
    if (lf == std::string::npos)
        return buf.size() > kMaxHeaderBytes ? fail(WyRead::fatal, err, kMsgWyHeaderTooLong) : WyRead::more;
    if (lf > kMaxHeaderBytes) return fail(WyRead::fatal, err, kMsgWyHeaderTooLong);
    std::size_t data_len = 0;
    const WyRead head = read_header(std::string_view(buf).substr(0, lf), ev, data_len, err);
    if (head == WyRead::fatal) return head;
    // This holds for a bad header too: its block must have arrived whole before both are dropped.
    // With the LF at index 40 and 10 bytes of data, buf needs 51 bytes. lf is below buf.size(), so
    // the subtraction cannot wrap.
    if (buf.size() - lf - 1 < data_len) return WyRead::more;
    const std::string block = buf.substr(lf + 1, data_len);
    // The event is gone from buf before its data is parsed, so a block that turns out bad is
    // skipped and the next call starts at the following header.
    buf.erase(0, lf + 1 + data_len);
    if (head == WyRead::bad || data_len == 0) return head;
    JsonTree extra;
    if (std::string e = read_tree(block, extra); !e.empty())
        return fail(WyRead::bad, err, format(kMsgWyBadData, e.c_str()));
    if (extra.kind != JsonTree::Kind::object) return fail(WyRead::bad, err, format(kMsgWyBadData, kMsgWyNotObject));
    merge(ev.data, std::move(extra));
    return WyRead::event;
}

// data goes out as given, so it must already be JSON text. A length of zero is left out of the
// header, which length_field reads back as 0.
std::string event_bytes(std::string_view type, std::string_view data, std::span<const std::int16_t> samples) {
    std::string out = "{\"type\": " + json_quote(type);
    if (!data.empty()) out += ", \"data_length\": " + std::to_string(data.size());
    // The length counts bytes, two per sample: 1024 samples announce 2048.
    if (!samples.empty()) out += ", \"payload_length\": " + std::to_string(2 * samples.size());
    out += "}\n";
    out += data;
    for (const std::int16_t s : samples) {
        // Going through the unsigned type keeps the bit pattern of negative samples: -2 becomes
        // 0xFFFE and is sent as FE FF.
        const auto u = static_cast<std::uint16_t>(s);
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::string error_event(std::string_view text) { return event_bytes("error", "{\"text\": " + json_quote(text) + "}"); }

std::string info_data(const VoiceList& vl) {
    // kProgram is pasted between quotes without json_quote, here and below, so it must hold no
    // character that JSON escapes.
    const std::string attribution = std::string("{\"name\": \"") + kProgram + "\", \"url\": \"\"}";
    const std::string version = json_quote(VOREX_VERSION);
    std::string voices;
    for (const VoiceEntry& v : vl) {
        if (!voices.empty()) voices += ", ";
        voices += "{\"name\": " + json_quote(v.id) + ", \"attribution\": " + attribution +
                  ", \"installed\": true, \"description\": " + json_quote(v.label) + ", \"version\": " + version +
                  ", \"languages\": [\"es\"], \"speakers\": null}";
    }
    const std::string program = std::string("{\"name\": \"") + kProgram + "\", \"attribution\": " + attribution +
                                ", \"installed\": true, \"description\": " + json_quote(kDescription) +
                                ", \"version\": " + version + ", \"voices\": [" + voices +
                                "], \"supports_synthesize_streaming\": true}";
    return "{\"asr\": [], \"tts\": [" + program +
           "], \"handle\": [], \"intent\": [], \"wake\": [], \"mic\": [], \"snd\": []}";
}

// The width and the channel count must agree with the samples event_bytes writes: two bytes each,
// one channel.
std::string audio_data(int rate) { return "{\"rate\": " + std::to_string(rate) + ", \"width\": 2, \"channels\": 1}"; }

std::variant<WySpeech, std::string> speech_request(const VoiceList& vl, const JsonTree& data, bool with_text) {
    WySpeech sp;
    // vl must not be empty, and it must outlive the result, which points into it.
    sp.voice = &vl.front();
    const JsonTree* voice = json_member(data, "voice");
    const JsonTree* name = voice != nullptr ? json_member(*voice, "name") : nullptr;
    // A name that is missing or no string keeps the default voice, while a string that find_voice
    // does not know is an error.
    if (name != nullptr && name->kind == JsonTree::Kind::string) {
        sp.voice = find_voice(vl, name->text);
        if (sp.voice == nullptr) return format(kMsgWyNoVoice, name->text.c_str());
    }
    const JsonTree* fmt = json_member(data, "text_format");
    if (fmt != nullptr && fmt->kind == JsonTree::Kind::string) {
        if (fmt->text != "text" && fmt->text != "ssml") return format(kMsgWyBadFormat, fmt->text.c_str());
        sp.ssml = fmt->text == "ssml";
    }
    // A synthesize-start ends here with its text empty, as the text comes later in chunks.
    if (!with_text) return sp;
    const JsonTree* text = json_member(data, "text");
    if (text == nullptr || text->kind != JsonTree::Kind::string) return std::string(kMsgWyNoText);
    const std::string_view t = until_nul(text->text);
    if (t.size() > engine::kMaxTextBytes) return std::string(kMsgWyTextTooLong);
    sp.text = std::string(t);
    return sp;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the sentence end at i ('.', '!', '?' or the three bytes of '…'), 0 when there is none.
std::size_t end_mark(std::string_view t, std::size_t i) {
    // Near the end substr gives a shorter piece that cannot match, so a '…' of which only part has
    // arrived is no end yet.
    if (t[i] == '.' || t[i] == '!' || t[i] == '?') return 1;
    return t.substr(i, 3) == "\xE2\x80\xA6" ? 3 : 0;
}

// Bytes of the closing quote or bracket at i ('"', '\'', ')', ']', '»', '”'), 0 when there is none.
std::size_t closer(std::string_view t, std::size_t i) {
    if (t[i] == '"' || t[i] == '\'' || t[i] == ')' || t[i] == ']') return 1;
    if (t.substr(i, 2) == "\xC2\xBB") return 2;
    return t.substr(i, 3) == "\xE2\x80\x9D" ? 3 : 0;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Only A to Z are folded, and bytes of accented letters must match exactly.
        const char x = a[k] >= 'A' && a[k] <= 'Z' ? static_cast<char>(a[k] + 32) : a[k];
        const char y = b[k] >= 'A' && b[k] <= 'Z' ? static_cast<char>(b[k] + 32) : b[k];
        if (x != y) return false;
    }
    return true;
}

// True when the '.' at i ends an abbreviation of the readings, or a part of one up to one of its
// dots ("Sr.", the "EE." of "EE. UU."), as a whole word: no sentence ends there.
bool abbreviation_dot(std::string_view t, std::size_t i) {
    // Each dot of the written form, at k, is laid over the dot at i, and the text before it is
    // compared with the form up to k. In "los EE. UU." the dot at 6 matches "EE." (k = 2) and the
    // dot at 10 matches "EE. UU." (k = 6), both starting at 4.
    for (const text::Abbrev& a : text::ABBREVS) {
        for (std::size_t k = a.written.find('.'); k != std::string_view::npos; k = a.written.find('.', k + 1)) {
            // The form would start before the text, and its later dots would start earlier still.
            if (k > i) break;
            const std::size_t from = i - k;
            if (same_letters(t.substr(from, k + 1), a.written.substr(0, k + 1)) &&
                (from == 0 || !ascii_letter(t[from - 1])))
                return true;
        }
    }
    return false;
}

}  // namespace

std::size_t stream_cut(std::string_view text) {
    // cut moves forward with each boundary found, so the last one wins and several sentences are
    // spoken in one go.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            // The line break itself belongs to the part before the cut.
            cut = ++i;
            continue;
        }
        std::size_t n = end_mark(text, i);
        if (n == 1 && text[i] == '.' && abbreviation_dot(text, i)) n = 0;
        if (n == 0) {
            ++i;
            continue;
        }
        std::size_t j = i + n;
        while (j < text.size() && (n = closer(text, j)) > 0) j += n;
        // A mark at the very end of the text does not count yet, since the next chunk may go on
        // with a digit, a dot or a closing quote. "Hola. Qué tal." is cut at 5, after the first
        // dot, and the blank stays with the rest.
        if (j < text.size() && blank(text[j])) cut = j;
        // In "..." each dot is tried in turn, and only the last can have the blank after it.
        i = j;
    }
    if (cut > 0 || text.size() < kMaxHeldBytes) return cut;
    // '\n' is not searched for, because a line break would have set cut above. With 4096 bytes and
    // the last blank at index 4090 the cut is 4091, and 5 bytes stay held.
    const std::size_t last = text.find_last_of(" \t\r");
    return last == std::string_view::npos ? text.size() : last + 1;
}

}  // namespace vorex::cli
