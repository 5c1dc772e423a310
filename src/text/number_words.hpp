// Spanish number words shared by the normaliser and the extended reading: units up to 29, tens
// from 30, hundreds (masculine). Empty rows are never read.
#pragma once

namespace vorex::text {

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

}  // namespace vorex::text
