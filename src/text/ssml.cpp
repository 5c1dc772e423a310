// The SSML reader over expat: one pass of element callbacks that keeps a stack of open elements
// (each with the prosody, voice and language it gives its text) and appends items as the document
// goes. No DTD subset, entity declaration or external entity is ever read. State lives in the
// Reader of one call; without expat (VOREX_HAVE_EXPAT unset) parse_ssml only says what to install.
#include "text/ssml.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef VOREX_HAVE_EXPAT
#include <expat.h>
#endif

namespace vorex::text {

std::vector<int> break_strength_ms(const SsmlPauses& p) {
    const auto ms = [](double s) { return static_cast<int>(std::clamp(std::lround(s * 1000), 0L, long{kMaxBreakMs})); };
    // none, x-weak, weak, medium, strong, x-strong: a comma's pause is weak, a full stop's strong.
    return {0, ms(p.comma / 2), ms(p.comma), ms((p.comma + p.stop) / 2), ms(p.stop), ms(p.stop * 2)};
}

#ifndef VOREX_HAVE_EXPAT

bool ssml_available() { return false; }

std::optional<std::vector<SsmlItem>> parse_ssml(std::string_view, const SsmlPauses&, const Messages& msgs) {
    say(msgs, MsgKind::error, "%s", kMsgNoSsml);
    return std::nullopt;
}

#else

bool ssml_available() { return true; }

namespace {

constexpr const char* kMsgAt = "ssml: línea %lu, columna %lu: %s\n";
constexpr const char* kMsgRoot = "el documento debe empezar con el elemento speak";
constexpr const char* kMsgDtd = "el documento no puede declarar un DTD interno ni entidades";
constexpr const char* kMsgEntity = "entidad no definida: &%s;";
constexpr const char* kMsgDeep = "más de 64 elementos abiertos a la vez";
constexpr const char* kMsgUnknown = "aviso: ssml: elemento desconocido <%s>: se lee solo su texto\n";
constexpr const char* kMsgBadValue = "aviso: ssml: valor no válido en <%s %s=\"%s\">: se ignora\n";
constexpr const char* kMsgMissing = "aviso: ssml: <%s> sin %s: se ignora\n";
constexpr const char* kMsgLongBreak = "aviso: ssml: pausa de más de 10 s: se acorta a 10 s\n";
constexpr const char* kMsgUnknownSayAs =
    "aviso: ssml: say-as interpret-as=\"%s\" desconocido: se lee el texto tal cual\n";
constexpr const char* kMsgAlphabet =
    "aviso: ssml: <phoneme alphabet=\"%s\">: solo se lee el alfabeto ipa; se lee su texto\n";
constexpr const char* kMsgInside = "aviso: ssml: <%s> dentro de <%s>: se lee solo su texto\n";

// The reasons of expat's errors that a written document can cause, in Spanish; any other is
// given in expat's own words.
struct XmlReason {
    XML_Error code;
    const char* text;
};
// clang-format off
inline constexpr XmlReason XML_REASONS[] = {
    {XML_ERROR_SYNTAX, "error de sintaxis"},
    {XML_ERROR_NO_ELEMENTS, "el documento acaba antes de cerrar sus elementos"},
    {XML_ERROR_INVALID_TOKEN, "el XML no está bien formado (carácter no válido)"},
    {XML_ERROR_UNCLOSED_TOKEN, "el documento acaba dentro de una etiqueta"},
    {XML_ERROR_PARTIAL_CHAR, "carácter incompleto"},
    {XML_ERROR_TAG_MISMATCH, "la etiqueta de cierre no corresponde a la abierta"},
    {XML_ERROR_DUPLICATE_ATTRIBUTE, "atributo repetido"},
    {XML_ERROR_JUNK_AFTER_DOC_ELEMENT, "hay contenido después del elemento raíz"},
    {XML_ERROR_UNDEFINED_ENTITY, "entidad no definida"},
    {XML_ERROR_BAD_CHAR_REF, "referencia a un carácter no válido"},
    {XML_ERROR_MISPLACED_XML_PI, "declaración XML fuera del principio"},
    {XML_ERROR_UNKNOWN_ENCODING, "codificación desconocida"},
    {XML_ERROR_INCORRECT_ENCODING, "los bytes no corresponden a la codificación declarada"},
    {XML_ERROR_UNCLOSED_CDATA_SECTION, "sección CDATA sin cerrar"},
    {XML_ERROR_XML_DECL, "declaración XML mal formada"},
};
// clang-format on

const char* reason_of(XML_Error code) {
    for (const XmlReason& r : XML_REASONS)
        if (r.code == code) return r.text;
    return XML_ErrorString(code);
}

// ---------------------------------------------------------------------------------------------
// Attribute values

// A finite decimal number that fills s.
std::optional<double> number(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// s without the suffix, when s ends with it.
std::optional<std::string_view> before(std::string_view s, std::string_view suffix) {
    if (s.size() <= suffix.size() || !s.ends_with(suffix)) return std::nullopt;
    return s.substr(0, s.size() - suffix.size());
}

bool signed_value(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

struct Level {
    const char* name;
    double value;
};
// rate and pitch as factors, volume in dB.
// clang-format off
inline constexpr Level RATE_LEVELS[] = {{"x-slow", 0.5}, {"slow", 0.75}, {"medium", 1}, {"fast", 1.25},
                                        {"x-fast", 1.75}, {"default", 1}};
inline constexpr Level PITCH_LEVELS[] = {{"x-low", 0.7}, {"low", 0.85}, {"medium", 1}, {"high", 1.15},
                                         {"x-high", 1.3}, {"default", 1}};
inline constexpr Level VOLUME_LEVELS[] = {{"x-soft", -12}, {"soft", -6}, {"medium", 0}, {"loud", 6},
                                          {"x-loud", 12}, {"default", 0}};
// clang-format on

template <std::size_t N>
std::optional<double> level(const Level (&table)[N], std::string_view s) {
    for (const Level& l : table)
        if (s == l.name) return l.value;
    return std::nullopt;
}

// A relative percentage: "+20%" -> 1.2, "-20%" -> 0.8, "150%" -> 1.5.
std::optional<double> percent(std::string_view s) {
    const auto p = before(s, "%");
    const auto v = p ? number(*p) : std::nullopt;
    if (!v) return std::nullopt;
    return signed_value(s) ? 1 + *v / 100 : *v / 100;
}

// rate: a level, a percentage or a plain factor; a factor above 0.
std::optional<double> rate_factor(std::string_view s) {
    std::optional<double> f = level(RATE_LEVELS, s);
    if (!f) f = percent(s);
    if (!f && !signed_value(s)) f = number(s);
    return f && *f > 0 ? f : std::nullopt;
}

// pitch: a level or a percentage (factor), semitones "-2st" (factor), or "+20Hz" (added Hz).
bool apply_pitch(std::string_view s, SsmlProsody& p) {
    std::optional<double> f = level(PITCH_LEVELS, s);
    if (!f) f = percent(s);
    if (!f && signed_value(s))
        if (const auto st = before(s, "st"); st && number(*st)) f = std::exp2(*number(*st) / 12);
    if (!f && signed_value(s))
        if (const auto hz = before(s, "Hz"); hz && number(*hz)) {
            p.pitch_hz += *number(*hz);
            return true;
        }
    if (!f || *f <= 0) return false;
    p.pitch *= *f;
    return true;
}

// volume: silent, a level, or "+6dB" / "-6dB".
bool apply_volume(std::string_view s, SsmlProsody& p) {
    if (s == "silent") {
        p.silent = true;
        return true;
    }
    std::optional<double> db = level(VOLUME_LEVELS, s);
    if (!db)
        if (const auto d = before(s, "dB")) db = number(*d);
    if (!db) return false;
    p.volume_db += *db;
    return true;
}

// Keeps combined values in the ranges the record gives.
void clamp_prosody(SsmlProsody& p) {
    p.rate = std::clamp(p.rate, 0.25, 4.0);
    p.pitch = std::clamp(p.pitch, 0.25, 4.0);
    p.pitch_hz = std::clamp(p.pitch_hz, -200.0, 400.0);  // Hz: below and above any voice's base
    p.volume_db = std::clamp(p.volume_db, -40.0, 20.0);
}

// time="500ms", "1.5s": milliseconds (at least 0), unclamped.
std::optional<double> break_time(std::string_view s) {
    std::optional<double> ms;
    if (const auto v = before(s, "ms")) {
        ms = number(*v);
    } else if (const auto sec = before(s, "s"); sec && number(*sec)) {
        ms = *number(*sec) * 1000;
    }
    return ms && *ms >= 0 ? ms : std::nullopt;
}

inline constexpr const char* STRENGTHS[] = {"none", "x-weak", "weak", "medium", "strong", "x-strong"};
constexpr int kMediumStrength = 3;  // a break without attributes

// xml:lang: "" for Spanish ("es", "es-ES", "es_MX", any case) and an empty value, else the code.
std::string lang_code(std::string_view v) {
    const bool spanish = v.empty() || ((v.size() == 2 || (v.size() > 2 && (v[2] == '-' || v[2] == '_'))) &&
                                       (v[0] == 'e' || v[0] == 'E') && (v[1] == 's' || v[1] == 'S'));
    return spanish ? std::string() : std::string(v);
}

// ---------------------------------------------------------------------------------------------
// The reader

enum class Capture { none, sub, say_as, phoneme };

// One open element and what it gives the text inside it.
struct Frame {
    std::string name;
    SsmlProsody prosody;
    bool emphasis = false;
    std::string voice;
    std::string lang;
    Capture capture = Capture::none;  // its text is collected and spoken as a whole at its end
};

struct Reader {
    XML_Parser parser = nullptr;
    const Messages* msgs = nullptr;
    std::vector<int> strengths;                 // break lengths, ms, by strength
    std::vector<Frame> stack;                   // open elements, the root first
    std::vector<SsmlItem> items;                // what the document says so far
    std::size_t capture_at = 0;                 // index + 1 in stack of the capturing element (0: none)
    std::string captured;                       // its text so far
    std::string alias, interpret, format, ipa;  // its attributes
    std::vector<std::string> warned;            // warnings given once per document
    bool failed = false;
};

void fail(Reader& r, const std::string& why) {
    if (r.failed) return;
    r.failed = true;
    say(*r.msgs, MsgKind::error, kMsgAt, static_cast<unsigned long>(XML_GetCurrentLineNumber(r.parser)),
        static_cast<unsigned long>(XML_GetCurrentColumnNumber(r.parser) + 1), why.c_str());
    XML_StopParser(r.parser, XML_FALSE);
}

// A warning line, given once per document.
void warn_once(Reader& r, const std::string& line) {
    if (std::find(r.warned.begin(), r.warned.end(), line) != r.warned.end()) return;
    r.warned.push_back(line);
    say(*r.msgs, MsgKind::warning, "%s", line.c_str());
}

const char* attr(const XML_Char** atts, std::string_view name) {
    for (std::size_t k = 0; atts[k] != nullptr; k += 2)
        if (name == atts[k]) return atts[k + 1];
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

SsmlItem item(SsmlKind kind, std::string text = {}, int ms = 0) {
    SsmlItem it;
    it.kind = kind;
    it.text = std::move(text);
    it.ms = ms;
    return it;
}

// The items end with marks after a run that f's text could go on (same voice and prosody, no
// IPA) and that ends inside a word.
bool word_before_marks(const std::vector<SsmlItem>& items, const Frame& f) {
    auto it = items.rbegin();
    if (it == items.rend() || it->kind != SsmlKind::mark) return false;
    while (it != items.rend() && it->kind == SsmlKind::mark) ++it;
    return it != items.rend() && it->kind == SsmlKind::speech && it->ipa.empty() && it->prosody == f.prosody &&
           it->emphasis == f.emphasis && it->voice == f.voice && it->lang == f.lang && !it->text.empty() &&
           it->text.back() != ' ';
}

// Appends text to the speech run of the innermost frame: the last item when it is a run with the
// same voice, language and prosody, else a new one. XML white space counts as one space and a run
// never starts with it.
void add_text(Reader& r, std::string_view s, std::string ipa = {}) {
    const Frame& f = r.stack.back();
    SsmlItem* run = r.items.empty() ? nullptr : &r.items.back();
    if (!ipa.empty() || run == nullptr || run->kind != SsmlKind::speech || !run->ipa.empty() ||
        run->prosody != f.prosody || run->emphasis != f.emphasis || run->voice != f.voice || run->lang != f.lang) {
        if (ipa.empty() && std::all_of(s.begin(), s.end(), is_space)) {
            // Still a word break: the next text may go on with this run ("<voice>a</voice> <voice>b").
            if (run != nullptr && run->kind == SsmlKind::speech && !s.empty() && !run->text.empty() &&
                run->text.back() != ' ')
                run->text += ' ';
            return;
        }
        const bool joins = ipa.empty() && !is_space(s.front()) && word_before_marks(r.items, f);
        r.items.push_back(
            SsmlItem{SsmlKind::speech, {}, f.prosody, f.emphasis, f.voice, f.lang, std::move(ipa), joins, 0});
        run = &r.items.back();
    }
    for (char c : s) {
        if (is_space(c)) {
            if (!run->text.empty() && run->text.back() != ' ') run->text += ' ';
        } else {
            run->text += c;
        }
    }
}

// A sentence end before an s or p when text is still open.
void close_sentence(Reader& r) {
    if (!r.items.empty() && r.items.back().kind == SsmlKind::speech) r.items.push_back(item(SsmlKind::sentence));
}

void end_block(Reader& r, SsmlKind kind) {
    if (r.items.empty()) return;
    SsmlItem& last = r.items.back();
    if (last.kind == SsmlKind::paragraph) return;
    if (last.kind == SsmlKind::sentence) last.kind = kind;  // a paragraph's end is also its last sentence's
    else r.items.push_back(item(kind));
}

void bad_value(Reader& r, const char* element, const char* name, const char* value) {
    warn_once(r, format(kMsgBadValue, element, name, value));
}

void start_break(Reader& r, const XML_Char** atts) {
    int ms = r.strengths[kMediumStrength];
    if (const char* t = attr(atts, "time")) {
        const std::optional<double> v = break_time(t);
        if (!v) return bad_value(r, "break", "time", t);
        if (*v > kMaxBreakMs) warn_once(r, kMsgLongBreak);
        ms = static_cast<int>(std::lround(std::min(*v, double{kMaxBreakMs})));
    } else if (const char* s = attr(atts, "strength")) {
        const auto* it = std::find_if(std::begin(STRENGTHS), std::end(STRENGTHS),
                                      [&](const char* n) { return std::string_view(n) == s; });
        if (it == std::end(STRENGTHS)) return bad_value(r, "break", "strength", s);
        ms = r.strengths[static_cast<std::size_t>(it - std::begin(STRENGTHS))];
    }
    r.items.push_back(item(SsmlKind::pause, {}, ms));
}

void start_prosody(Reader& r, Frame& f, const XML_Char** atts) {
    if (const char* v = attr(atts, "rate")) {
        if (const std::optional<double> k = rate_factor(v)) f.prosody.rate *= *k;
        else bad_value(r, "prosody", "rate", v);
    }
    if (const char* v = attr(atts, "pitch"); v && !apply_pitch(v, f.prosody)) bad_value(r, "prosody", "pitch", v);
    if (const char* v = attr(atts, "volume"); v && !apply_volume(v, f.prosody)) bad_value(r, "prosody", "volume", v);
    clamp_prosody(f.prosody);
}

// emphasis: slower and higher; "strong" more so, "reduced" the other way, "none" unchanged.
void start_emphasis(Reader& r, Frame& f, const XML_Char** atts) {
    const char* lv = attr(atts, "level");
    const std::string_view level = lv ? lv : "moderate";
    double rate = 1, pitch = 1;
    if (level == "strong") rate = 0.8, pitch = 1.2;
    else if (level == "moderate") rate = 0.9, pitch = 1.1;
    else if (level == "reduced") rate = 1.1, pitch = 0.9;
    else if (level != "none") bad_value(r, "emphasis", "level", lv);
    f.emphasis = level == "strong" || level == "moderate";
    f.prosody.rate *= rate;
    f.prosody.pitch *= pitch;
    clamp_prosody(f.prosody);
}

// say-as, sub and phoneme collect their text; false when an attribute they need is missing (then
// the element only passes its text on).
bool start_capture(Reader& r, Frame& f, const XML_Char** atts) {
    const char* need = nullptr;
    if (f.name == "sub") {
        const char* a = attr(atts, "alias");
        if (a == nullptr) {
            need = "alias";
        } else {
            r.alias = a;
            f.capture = Capture::sub;
        }
    } else if (f.name == "say-as") {
        const char* i = attr(atts, "interpret-as");
        const char* fm = attr(atts, "format");
        if (i == nullptr) {
            need = "interpret-as";
        } else {
            r.interpret = i;
            r.format = fm ? fm : "";
            f.capture = Capture::say_as;
        }
    } else {
        const char* ph = attr(atts, "ph");
        const char* alphabet = attr(atts, "alphabet");
        if (ph == nullptr || *ph == '\0') {
            need = "ph";
        } else if (alphabet != nullptr && std::string_view(alphabet) != "ipa") {
            warn_once(r, format(kMsgAlphabet, alphabet));
        } else {
            r.ipa = ph;
            f.capture = Capture::phoneme;
        }
    }
    if (need != nullptr) warn_once(r, format(kMsgMissing, f.name.c_str(), need));
    if (f.capture == Capture::none) return false;
    r.capture_at = r.stack.size();
    r.captured.clear();
    return true;
}

void end_capture(Reader& r, const Frame& f) {
    r.capture_at = 0;
    if (f.capture == Capture::sub) return add_text(r, r.alias);
    if (f.capture == Capture::phoneme) {
        std::string shown;
        for (char c : r.captured) shown += is_space(c) ? ' ' : c;
        add_text(r, "", r.ipa);
        r.items.back().text = shown;
        return;
    }
    const std::optional<std::string> words = say_as(r.captured, r.interpret, r.format);
    if (!words) warn_once(r, format(kMsgUnknownSayAs, r.interpret.c_str()));
    add_text(r, words ? *words : r.captured);
}

// What an element does where it opens (its frame, a copy of its parent's, is on the stack).
void open_element(Reader& r, Frame& f, const XML_Char** atts) {
    const std::string& n = f.name;
    if (const char* l = attr(atts, "xml:lang")) f.lang = lang_code(l);
    if (n == "speak" || n == "audio") return;  // audio: its fallback text is spoken, src never read
    if (n == "p" || n == "s") return close_sentence(r);
    if (n == "break") return start_break(r, atts);
    if (n == "prosody") return start_prosody(r, f, atts);
    if (n == "emphasis") return start_emphasis(r, f, atts);
    if (n == "sub" || n == "say-as" || n == "phoneme") {
        start_capture(r, f, atts);
        return;
    }
    if (n == "mark") {
        const char* name = attr(atts, "name");
        if (name == nullptr) return warn_once(r, format(kMsgMissing, "mark", "name"));
        r.items.push_back(item(SsmlKind::mark, name));
        return;
    }
    if (n == "voice") {
        if (const char* v = attr(atts, "name")) f.voice = v;
        else warn_once(r, format(kMsgMissing, "voice", "name"));
        return;
    }
    if (n == "lang") {
        if (attr(atts, "xml:lang") == nullptr) warn_once(r, format(kMsgMissing, "lang", "xml:lang"));
        return;
    }
    warn_once(r, format(kMsgUnknown, n.c_str()));
}

void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    Reader& r = *static_cast<Reader*>(ud);
    if (r.failed) return;
    if (r.stack.size() >= kMaxSsmlDepth) return fail(r, kMsgDeep);
    if (r.stack.empty() && std::string_view(name) != "speak") return fail(r, kMsgRoot);
    r.stack.push_back(r.stack.empty() ? Frame{} : r.stack.back());
    Frame& f = r.stack.back();
    f.name = name;
    f.capture = Capture::none;
    if (r.capture_at != 0) {
        warn_once(r, format(kMsgInside, name, r.stack[r.capture_at - 1].name.c_str()));
        return;
    }
    open_element(r, f, atts);
}

void on_end(void* ud, const XML_Char*) {
    Reader& r = *static_cast<Reader*>(ud);
    if (r.failed || r.stack.empty()) return;
    const Frame f = std::move(r.stack.back());
    r.stack.pop_back();
    if (r.capture_at != 0 && r.capture_at <= r.stack.size()) return;  // inside the capturing element
    if (f.capture != Capture::none) end_capture(r, f);
    else if (f.name == "s") end_block(r, SsmlKind::sentence);
    else if (f.name == "p") end_block(r, SsmlKind::paragraph);
}

void on_text(void* ud, const XML_Char* s, int len) {
    Reader& r = *static_cast<Reader*>(ud);
    if (r.failed || r.stack.empty()) return;
    const std::string_view text(s, static_cast<std::size_t>(len));
    if (r.capture_at != 0) r.captured += text;
    else add_text(r, text);
}

void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
    if (has_internal_subset) fail(*static_cast<Reader*>(ud), kMsgDtd);
}

void on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {
    fail(*static_cast<Reader*>(ud), kMsgDtd);
}

void on_skipped_entity(void* ud, const XML_Char* name, int) {
    fail(*static_cast<Reader*>(ud), format(kMsgEntity, name));
}

// Trailing spaces of the runs go; runs left empty (with no IPA) are dropped.
void finish(std::vector<SsmlItem>& items) {
    for (SsmlItem& it : items)
        while (it.kind == SsmlKind::speech && !it.text.empty() && it.text.back() == ' ') it.text.pop_back();
    std::erase_if(items,
                  [](const SsmlItem& it) { return it.kind == SsmlKind::speech && it.text.empty() && it.ipa.empty(); });
}

// The parser of one call, freed on every way out.
struct ParserHandle {
    XML_Parser p = XML_ParserCreate(nullptr);
    ~ParserHandle() {
        if (p != nullptr) XML_ParserFree(p);
    }
    ParserHandle() = default;
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
};

}  // namespace

std::optional<std::vector<SsmlItem>> parse_ssml(std::string_view doc, const SsmlPauses& pauses, const Messages& msgs) {
    if (doc.size() > kMaxSsmlBytes) {
        say(msgs, MsgKind::error, "%s", kMsgSsmlTooLong);
        return std::nullopt;
    }
    ParserHandle h;
    if (h.p == nullptr) {
        say(msgs, MsgKind::error, "ssml: %s\n", reason_of(XML_ERROR_NO_MEMORY));
        return std::nullopt;
    }
    Reader r;
    r.parser = h.p;
    r.msgs = &msgs;
    r.strengths = break_strength_ms(pauses);
    XML_SetUserData(h.p, &r);
    XML_SetElementHandler(h.p, on_start, on_end);
    XML_SetCharacterDataHandler(h.p, on_text);
    XML_SetStartDoctypeDeclHandler(h.p, on_doctype);
    XML_SetEntityDeclHandler(h.p, on_entity_decl);
    XML_SetSkippedEntityHandler(h.p, on_skipped_entity);
    // No external DTD or parameter entity is read; without a handler for external entities none
    // is ever opened.
    XML_SetParamEntityParsing(h.p, XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status st = XML_Parse(h.p, doc.data(), static_cast<int>(doc.size()), XML_TRUE);
    if (r.failed) return std::nullopt;
    if (st != XML_STATUS_OK) {
        say(msgs, MsgKind::error, kMsgAt, static_cast<unsigned long>(XML_GetCurrentLineNumber(h.p)),
            static_cast<unsigned long>(XML_GetCurrentColumnNumber(h.p) + 1), reason_of(XML_GetErrorCode(h.p)));
        return std::nullopt;
    }
    finish(r.items);
    return std::move(r.items);
}

#endif

}  // namespace vorex::text
