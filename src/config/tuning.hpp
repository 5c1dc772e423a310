// The tuning registry: the 56 named tuning values, their voice-file keys and help texts (PARAMS),
// the layers that set them (environment, then the override registry cfg filled by the voice file
// and song directives, then the defaults) and the resolved values with the output sample rate SR.
// No state of its own: the caller owns the Settings and the Tuning.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/messages.hpp"

namespace vorex::config {

// The resolved tuning values, named after their tuning names (F0 is G_F0, SPEED is G_SPEED, BASE is
// RBASE). load_tun() rewrites all 56; the initialisers are the built-in defaults.
struct Tuning {
    double G_F0 = 118;
    double G_SPEED = 1.05;
    double VOL = 0.85;
    double FSCALE = 1;
    double F0DECL = 0.14;
    double ACCF = 1.1;
    double UNSF = 0.97;
    double QRISE = 0.3;
    double FALL = 0.1;
    double JITTER = 0.004;
    double STRESSD = 1.5;
    double VDUR = 1;
    double CDUR = 1;
    double GLD = 1;
    double GLAV = 0.8;
    double T_TR = 0.02;
    double PCOMA = 0.22;
    double PPUNTO = 0.4;
    double TAIL = 0.1;
    double LEAD = 0;
    double BURST = 0.6;
    double ASP = 1;
    double VOTS = 1;
    double CLOS = 1;
    double FRICG = 1;
    double NOISEV = 0.0008;
    double TILT = 1;
    double NVN = 0.7;
    double NASAV = 0.75;
    double NF1 = 250;
    double NASB1 = 160;
    double NB2 = 150;
    double NB3 = 200;
    double NZA = 1;
    double NZG = 0.8;
    double NF2S = 1;
    double LF1 = 1;
    double LF2S = 1;
    double LAV = 0.75;
    double LB1 = 80;
    double APXAV = 0.6;
    double TAPAV = 0.15;
    double TAPD = 1;
    double TRD = 1;
    double TRN = 3;
    double TRF = 0.12;
    double SRATE = 0;
    double RBASE = 0.25;
    double VOZG = 1;
    double SININT = 0;
    double IPAP = 1;
    double IPAY = 1;
    double VOZM = 0;
    double VIBD = 0.006;
    double VIBR = 5.5;
    double HAMP = 2;
    // Output sample rate in Hz, set for each speech or song run before any synthesis.
    // Not a tuning value: load_tun() never touches it.
    double SR = 22050;
};

// The longest audio the program makes, in seconds (12 hours): longer speech, notes or channels are
// refused with a message, so that an absurd length ends at once instead of exhausting time or memory.
inline constexpr double kMaxSeconds = 43200;

// One row of the parameter table: voice-file key, tuning name, variable, default, help text.
struct Param {
    const char* vname;    // voice-file key, lower-case Spanish
    const char* tname;    // tuning name, upper case (environment and cfg key)
    double Tuning::*var;  // the variable in Tuning
    double def;           // built-in default
    const char* help;     // one-line help for the template
};

// clang-format off
inline constexpr std::array<Param, 56> PARAMS = {{
    {"pitch", "F0", &Tuning::G_F0, 118, "tono base en Hz (hombre ~100-120, mujer ~190-220)"},
    {"velocidad", "SPEED", &Tuning::G_SPEED, 1.05, "velocidad del habla (1.0 normal)"},
    {"volumen", "VOL", &Tuning::VOL, 0.85, "volumen de salida 0..1"},
    {"formantes", "FSCALE", &Tuning::FSCALE, 1, "escala de formantes (1.0 neutral, mayor = mas agudo/chico)"},
    {"declinacion", "F0DECL", &Tuning::F0DECL, 0.14, "cuanto baja el tono a lo largo de la frase (0..0.3)"},
    {"acento_tono", "ACCF", &Tuning::ACCF, 1.1, "subida de tono en la silaba acentuada"},
    {"atona_tono", "UNSF", &Tuning::UNSF, 0.97, "tono relativo de silabas sin acento"},
    {"pregunta_subida", "QRISE", &Tuning::QRISE, 0.3, "subida de tono al final de una pregunta"},
    {"final_bajada", "FALL", &Tuning::FALL, 0.1, "bajada de tono al final de una afirmacion"},
    {"jitter", "JITTER", &Tuning::JITTER, 0.004, "variacion aleatoria del tono (voz menos robotica)"},
    {"acento_duracion", "STRESSD", &Tuning::STRESSD, 1.5, "alargamiento de la vocal acentuada"},
    {"vocal_duracion", "VDUR", &Tuning::VDUR, 1, "multiplicador de duracion de vocales"},
    {"consonante_duracion", "CDUR", &Tuning::CDUR, 1, "multiplicador de duracion de consonantes"},
    {"semiconsonante_duracion", "GLD", &Tuning::GLD, 1, "duracion de i/u semiconsonantes (ie, ua...)"},
    {"semiconsonante_volumen", "GLAV", &Tuning::GLAV, 0.8, "volumen de semiconsonantes"},
    {"transicion", "T_TR", &Tuning::T_TR, 0.02, "segundos de transicion entre sonidos"},
    {"pausa_coma", "PCOMA", &Tuning::PCOMA, 0.22, "segundos de pausa en coma"},
    {"pausa_punto", "PPUNTO", &Tuning::PPUNTO, 0.4, "segundos de pausa en punto"},
    {"cola", "TAIL", &Tuning::TAIL, 0.1, "segundos de silencio al final"},
    {"inicio", "LEAD", &Tuning::LEAD, 0, "segundos de silencio al inicio"},
    {"rafaga", "BURST", &Tuning::BURST, 0.6, "fuerza de la rafaga de p t k b d g"},
    {"aspiracion", "ASP", &Tuning::ASP, 1, "aspiracion despues de p t k"},
    {"vot", "VOTS", &Tuning::VOTS, 1, "duracion de la aspiracion (VOT)"},
    {"cierre", "CLOS", &Tuning::CLOS, 1, "duracion del cierre de oclusivas"},
    {"friccion", "FRICG", &Tuning::FRICG, 1, "volumen de s f j (fricativas)"},
    {"respiracion", "NOISEV", &Tuning::NOISEV, 0.0008, "soplo durante las vocales"},
    {"pendiente", "TILT", &Tuning::TILT, 1, "filtro pasa-bajos de la voz (1.0 = sin filtro, menor = mas oscuro)"},
    {"nasal_vocal", "NVN", &Tuning::NVN, 0.7, "nasalizacion de vocales junto a m/n"},
    {"nasal_volumen", "NASAV", &Tuning::NASAV, 0.75, "volumen de m n ni"},
    {"nasal_f1", "NF1", &Tuning::NF1, 250, "primer formante de las nasales (Hz)"},
    {"nasal_ancho", "NASB1", &Tuning::NASB1, 160, "ancho de banda de F1 nasal"},
    {"nasal_b2", "NB2", &Tuning::NB2, 150, "ancho de banda de F2 nasal"},
    {"nasal_b3", "NB3", &Tuning::NB3, 200, "ancho de banda de F3 nasal"},
    {"nasal_cero", "NZA", &Tuning::NZA, 1, "cuanto actua el antiresonador nasal 0..1"},
    {"nasal_cero_ganancia", "NZG", &Tuning::NZG, 0.8, "ganancia del antiresonador nasal"},
    {"nasal_f2", "NF2S", &Tuning::NF2S, 1, "escala del F2 de las nasales"},
    {"lateral_f1", "LF1", &Tuning::LF1, 1, "escala del F1 de la l"},
    {"lateral_f2", "LF2S", &Tuning::LF2S, 1, "escala del F2 de la l"},
    {"lateral_volumen", "LAV", &Tuning::LAV, 0.75, "volumen de la l"},
    {"lateral_ancho", "LB1", &Tuning::LB1, 80, "ancho de banda de F1 en la l"},
    {"aprox_volumen", "APXAV", &Tuning::APXAV, 0.6, "volumen de b d g suaves entre vocales"},
    {"tap_volumen", "TAPAV", &Tuning::TAPAV, 0.15, "volumen durante la r simple (0 = cierre total)"},
    {"tap_duracion", "TAPD", &Tuning::TAPD, 1, "duracion de la r simple"},
    {"trino_duracion", "TRD", &Tuning::TRD, 1, "duracion de la rr"},
    {"trino_golpes", "TRN", &Tuning::TRN, 3, "numero de golpes de la rr"},
    {"trino_profundidad", "TRF", &Tuning::TRF, 0.12, "volumen entre golpes de la rr (0 = corte total)"},
    {"muestreo", "SRATE", &Tuning::SRATE, 0, "frecuencia de muestreo en Hz (0 = automatico: 22050 habla, 44100 canciones)"},
    {"base", "BASE", &Tuning::RBASE, 0.25, "tonsel: duracion base de una unidad $1, en segundos"},
    {"voz_volumen", "VOZG", &Tuning::VOZG, 1, "tonsel: ganancia de la voz VOREX (calibrada contra la de Orquil)"},
    {"sin_instrumentos", "SININT", &Tuning::SININT, 0, "tonsel: 1 = solo voz (omite los canales sin notas voz_; igual que --no-int)"},
    {"palatalizacion", "IPAP", &Tuning::IPAP, 1, "IPA: consonante suave (ʲ) antes de vocal suma un deslizamiento j (ruso: бю, ня...)"},
    {"ruso_y", "IPAY", &Tuning::IPAY, 1, "IPA ruso: la ы (espeak la escribe y) se canta como vocal central, no como i"},
    {"voz_motor", "VOZM", &Tuning::VOZM, 0, "tonsel: voz cantada 0 = VOREX (mas inteligible), 1 = Orquil (identica al motor Zirco)"},
    {"vibrato_prof", "VIBD", &Tuning::VIBD, 0.006, "tonsel: profundidad del vibrato de la voz (0 = sin vibrato)"},
    {"vibrato_vel", "VIBR", &Tuning::VIBR, 5.5, "tonsel: velocidad del vibrato en Hz"},
    {"h_volumen", "HAMP", &Tuning::HAMP, 2, "volumen de la h aspirada (ingles, etc.)"},
}};
// clang-format on

// The override registry: at most 256 entries in insertion order, never removed.
struct CfgEntry {
    std::string name;  // tuning name, at most 31 bytes
    double val = 0;    // override value
};
inline constexpr int kCfgCap = 256;
struct Registry {
    std::array<CfgEntry, kCfgCap> cfg{};
    int ncfg = 0;
};

// Values from the environment, by row of PARAMS (the command line reads them; an embedding program
// sets them one by one): they win over the voice file and song directives.
using EnvValues = std::array<std::optional<double>, PARAMS.size()>;

// Every layer of the tuning values but the defaults.
struct Settings {
    EnvValues env{};
    Registry registry;
};

// The resolved value of one tuning name: environment, then cfg, then def.
double tun(const Settings& s, std::string_view name, double def);
// Resolves all 56 values into tu (SR untouched).
void load_tun(const Settings& s, Tuning& tu);
// Sets the environment layer's value of every tuning name that the lookup knows (nullptr: not set;
// such a name keeps its value).
void load_env(EnvValues& env, const char* (*get)(const char* name));
// Records an override; a known name is replaced, a new one appended while there is room.
void set_cfg(Registry& reg, std::string_view name, double value);
// True when cfg holds the name exactly.
bool has_cfg(const Registry& reg, std::string_view name);
// The first row whose vname equals key, or whose tname in lower case equals it; nullptr when none.
const Param* find_param(std::string_view key);
// The row whose tname equals name exactly; nullptr when none.
const Param* find_tname(std::string_view name);
// Sample rates when SRATE is not above 0, Hz.
inline constexpr double kSpeechRate = 22050;
inline constexpr double kSongRate = 44100;
// The lowest sample rate, Hz: below it the shortest sounds (a stop's burst, a drum's click) get
// no samples of their own, and a short utterance would be an empty WAV.
inline constexpr double kMinRate = 1000;
inline constexpr const char* kMsgBadRate =
    "frecuencia de muestreo fuera de rango: %g Hz (debe estar entre 1000 y 2147483647)\n";
// Sets tu.SR from SRATE (fallback when SRATE is not above 0). False, after kMsgBadRate, when the
// rate does not truncate into kMinRate..2147483647 (the top of the range of the WAV header's rate).
bool set_rate(Tuning& tu, double fallback, const Messages& msgs);

// The index of a row of PARAMS.
inline std::size_t param_index(const Param& p) { return static_cast<std::size_t>(&p - PARAMS.data()); }

}  // namespace vorex::config
