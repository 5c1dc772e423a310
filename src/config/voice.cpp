// The voice file (.vrx): tuning overrides into the voice's registry (set_cfg), phoneme formant
// overrides straight into its phoneme table, channel formant scales into its TFS; and the template
// printed by --dump-vrx with the values in force. Formants in Hz, durations in seconds.
#include "config/voice.hpp"

#include <cerrno>
#include <string>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "config/number.hpp"
#include "config/tuning.hpp"

namespace vorex::config {
namespace {

// Control enters at load_voice: read_voice_file hands the lines one by one to voice_line, which
// splits each into name and value and picks the phoneme, channel or tuning handler. Phoneme rows
// and channel scales change at once, but tuning overrides only reach the registry, so resolve has
// to run afterwards to bring them into the tuning values. A faulty line costs a warning and
// reading goes on. Channel scales keep a lock that lets the file win over song directives
// whichever comes first.
constexpr std::size_t kTfsNameMax = 63;  // bytes kept of a channel name
constexpr std::string_view kPhonemePrefix = "fonema.";

constexpr const char* kMsgNoEquals = "%s:%lld: falta '=' \n";
constexpr const char* kMsgBadProperty = "%s:%lld: propiedad de canal desconocida '%s.%s'\n";
constexpr const char* kMsgBadPhoneme = "%s:%lld: fonema invalido\n";
constexpr const char* kMsgUnknownParam = "%s:%lld: parametro desconocido '%s'\n";

constexpr const char* kTemplateHeader =
    "# VOREX - archivo de voz (.vrx)\n"
    "# Formato:  nombre = valor     (# comenta, coma o punto decimal)\n"
    "# Uso:      ./vorex -c voz.vrx \"texto\" salida.wav\n"
    "# Los argumentos velocidad/f0 de la linea de comandos pisan estos valores.\n"
    "# Dentro de un .tonsel se puede poner lo mismo como comentario:  #! voz_volumen = 1.4   "
    "(Orquil lo ignora)\n"
    "# Timbre por canal (voz VOREX): en un .vrx  agente.formantes = 0.85  (o como directiva  "
    "#! agente.formantes = 0.85  en la cancion; el .vrx manda)\n"
    "#   menor = voz mas grave/grande; mayor = mas aguda/chica\n"
    "\n";
constexpr const char* kTemplatePhonemes =
    "\n# Formantes por fonema (F1 F2 F3 [duracion en s]); quita el # para cambiar uno:\n";

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Where one line of the file is reported from.
struct LineRef {
    // References only, so a LineRef must not outlive the call it is built for; read_voice_file
    // makes a new one per line.
    const std::string& path;
    long long line;
    const Messages& msgs;
};

// "fonema.X = F1 F2 F3 [dur]": X is the byte as written in the file (case kept).
void phoneme_line(const LineRef& at, config::PhonemeTable& PH, char sym, std::string_view value) {
    double v[4] = {0, 0, 0, 0};
    int count = 0;
    std::size_t pos = 0;
    while (count < 4) {
        std::size_t used = 0;
        const double x = read_number(value.substr(pos), &used);
        // Stops at the first text that is no number, so count tells how many values were really
        // given.
        if (used == 0) break;
        v[count++] = x;
        pos += used;
    }
    config::Phoneme* row = nullptr;
    for (config::Phoneme& p : PH)
        if (sym != 0 && p.sym == sym) {
            row = &p;
            break;
        }
    // Both checks come before the first write, so a rejected line leaves the phoneme row as it
    // was. With three numbers the row keeps its duration.
    if (row == nullptr || count < 3) {
        say(at.msgs, MsgKind::warning, kMsgBadPhoneme, at.path.c_str(), at.line);
        return;
    }
    row->f1 = v[0];
    row->f2 = v[1];
    row->f3 = v[2];
    if (count == 4) row->dur = v[3];
}

// "canal.propiedad = valor": only the formant scale is a channel property.
void channel_line(const LineRef& at, TrackScales& ts, std::string_view name, double value) {
    // The caller guarantees a dot. The first one splits: "a.b.formantes" gives channel "a" and
    // property "b.formantes", which is reported as unknown.
    const std::size_t dot = name.find('.');
    const std::string channel(name.substr(0, dot));
    const std::string prop(name.substr(dot + 1));
    if (prop == "formantes" || prop == "fscale") {
        set_track_fs(ts, channel, value, 1);
        return;
    }
    say(at.msgs, MsgKind::warning, kMsgBadProperty, at.path.c_str(), at.line, channel.c_str(), prop.c_str());
}

void tuning_line(const LineRef& at, Registry& reg, const std::string& name, double value) {
    const Param* p = find_param(name);
    if (p == nullptr) {
        say(at.msgs, MsgKind::warning, kMsgUnknownParam, at.path.c_str(), at.line, name.c_str());
        return;
    }
    // Stored under the tname of the parameter found, not under the spelling used in the file.
    set_cfg(reg, p->tname, value);
}

// One line of the file, without its line end; a NUL byte ends it as it would end a C string.
void voice_line(const LineRef& at, Voice& v, std::string_view raw) {
    raw = until_nul(raw);
    // The comment goes before the separator is looked for, so an '=' after '#' does not count.
    raw = trim(raw.substr(0, raw.find('#')));
    if (raw.empty()) return;
    std::size_t sep = raw.find('=');
    // A ':' separates only when the line has no '=': "a:b=1" has the name "a:b".
    if (sep == std::string_view::npos) sep = raw.find(':');
    if (sep == std::string_view::npos) {
        say(at.msgs, MsgKind::warning, kMsgNoEquals, at.path.c_str(), at.line);
        return;
    }
    const std::string_view raw_name = trim(raw.substr(0, sep));
    std::string value(trim(raw.substr(sep + 1)));
    // Accepts a decimal comma: "0,85" is read as 0.85.
    for (char& c : value)
        if (c == ',') c = '.';
    // Lower case serves the matching only; raw_name is kept because phoneme symbols differ by
    // case. Both have the same length, so one index fits both.
    const std::string name = ascii_lower(raw_name);
    const bool phoneme_prefix = name.compare(0, kPhonemePrefix.size(), kPhonemePrefix) == 0;
    // Exactly one byte may follow the prefix. "fonema.ab" fails this test and is also kept out of
    // the channel branch, so it is looked up as a tuning parameter.
    if (phoneme_prefix && name.size() == kPhonemePrefix.size() + 1)
        phoneme_line(at, v.PH, raw_name[kPhonemePrefix.size()], value);
    else if (!phoneme_prefix && name.find('.') != std::string::npos)
        channel_line(at, v.scales, name, read_number(value));
    else tuning_line(at, v.settings.registry, name, read_number(value));
}

// Reads one whole line (any length) into line, without the '\n'. False at the end of the file.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    // A last line without '\n' still counts; an empty line inside the file has already returned
    // true above.
    return !line.empty();
}

}  // namespace

void voice_only(Voice& v) {
    // Written to the environment layer, which load_voice replaces whole, so this call must come
    // after load_voice.
    v.settings.env[param_index(*find_tname("SININT"))] = 1.0;
    resolve(v);
}

void set_track_fs(TrackScales& ts, std::string_view name, double value, int priority) {
    const std::string_view cut = name.substr(0, kTfsNameMax);
    TrackFs* e = nullptr;
    for (int i = 0; i < ts.ntfs; ++i)
        if (iequals(ts.TFS[i].name, cut)) {
            e = &ts.TFS[i];
            break;
        }
    if (e == nullptr) {
        // With all 32 slots taken a new channel is dropped without a warning, while known channels
        // can still be changed.
        if (ts.ntfs == kTfsCap) return;
        e = &ts.TFS[ts.ntfs++];
        *e = TrackFs{std::string(cut), 1.0, 0};
    }
    // The file overwrites even a locked entry, so its last line for a channel wins. If the file
    // says 0.85 and a directive 1.2, the result is 0.85 in either order.
    if (priority == 1) {
        e->locked = 1;
        e->fs = value;
    } else if (e->locked == 0) {
        e->fs = value;
    }
}

// The pointer leads into ts itself, so it lasts no longer than ts and shows later changes to the
// entry.
const TrackFs* find_track_fs(const TrackScales& ts, std::string_view name) {
    const std::string_view cut = name.substr(0, kTfsNameMax);
    for (int i = 0; i < ts.ntfs; ++i)
        if (iequals(ts.TFS[i].name, cut)) return &ts.TFS[i];
    return nullptr;
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    // Stopping at b makes a string of blanks come out empty instead of letting the length wrap
    // below zero.
    std::size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

bool read_voice_file(Voice& v, const std::string& path, const Messages& msgs) {
    std::FILE* f = open_for_reading(path, "r");
    if (f == nullptr) return false;
    std::string line;
    long long lineno = 0;
    while (read_line(f, line)) voice_line(LineRef{path, ++lineno, msgs}, v, line);
    std::fclose(f);
    return true;
}

bool load_voice(Voice& v, const std::optional<std::string>& path, EnvValues env, const Messages& msgs) {
    // Returning here, before the environment is replaced, is what leaves v untouched on failure.
    if (path && !read_voice_file(v, *path, msgs)) return false;
    v.settings.env = env;
    resolve(v);
    return true;
}

void print_template(const Voice& v, std::FILE* out) {
    std::fputs(kTemplateHeader, out);
    // The help text follows a '#', so voice_line can read the printed line back; %g keeps six
    // significant digits.
    for (const Param& p : PARAMS) std::fprintf(out, "%-24s = %-8g # %s\n", p.vname, v.tuning.*p.var, p.help);
    std::fputs(kTemplatePhonemes, out);
    for (const config::Phoneme& ph : v.PH) {
        if (ph.cls != 'V' && ph.cls != 'G' && ph.cls != 'L' && ph.cls != 'N') continue;
        // The leading '#' keeps these rows inactive until it is removed. Formants are rounded to
        // whole Hz.
        std::fprintf(out, "# fonema.%c = %.0f %.0f %.0f %.3f\n", ph.sym, ph.f1, ph.f2, ph.f3, ph.dur);
    }
}

}  // namespace vorex::config
