// Texts of the vorex binary that tests of several files expect: the usage lines, which name the
// binary's path as the run gives it (VOREX_BIN), and a system error line.
#pragma once
#include <cstring>
#include <string>

namespace vorex::test {

inline std::string usage() {
    const std::string p = VOREX_BIN;
    return "VOREX (Drevan TTS)\n"
           "uso: " +
           p +
           " [-c voz.vrx] \"texto\" salida.wav [velocidad] [f0]\n"
           "     " +
           p +
           " [-c voz.vrx] -f archivo.txt|- salida.wav [velocidad] [f0]\n"
           "     " +
           p +
           " --dump-vrx > voz.vrx     (genera un archivo de voz de ejemplo)\n"
           "     " +
           p +
           " [-c voz.vrx] -s cancion.tonsel salida.wav [--stems DIR] [--no-int]    "
           "(motor tonsel; --stems exporta cada canal; --no-int = solo voz)\n";
}

// "word: system error text" for errno value err.
inline std::string sys_msg(const std::string& word, int err) { return word + ": " + std::strerror(err) + "\n"; }

}  // namespace vorex::test
