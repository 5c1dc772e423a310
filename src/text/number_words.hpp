// Spanish number words shared by the normaliser and the extended reading: units up to 29, tens
// from 30, hundreds (masculine), and how both find the thousands in a written number. Empty rows
// are never read.
#pragma once
#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

namespace vorex::text {

// clang-format off
inline constexpr const char* U[30] = {
    "cero",       "uno",         "dos",        "tres",        "cuatro",     "cinco",
    "seis",       "siete",       "ocho",       "nueve",       "diez",       "once",
    "doce",       "trece",       "catorce",    "quince",      "dieciséis",  "diecisiete",
    "dieciocho",  "diecinueve",  "veinte",     "veintiuno",   "veintidós",  "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
inline constexpr const char* DEC[10] = {"",          "",         "",        "treinta", "cuarenta",
                                        "cincuenta", "sesenta",  "setenta", "ochenta", "noventa"};
inline constexpr const char* CEN[10] = {"",              "ciento",       "doscientos", "trescientos",
                                        "cuatrocientos", "quinientos",   "seiscientos", "setecientos",
                                        "ochocientos",   "novecientos"};
// clang-format on

// 'text[j]' is '.', followed by exactly three digits and then a non-digit or the end: "12.345".
inline bool thousands_dot(std::string_view text, std::size_t j) {
    if (text[j] != '.' || j + 3 >= text.size()) return false;
    for (std::size_t k = j + 1; k <= j + 3; ++k)
        if (!is_digit(text[k])) return false;
    return j + 4 == text.size() || !is_digit(text[j + 4]);
}

}  // namespace vorex::text
