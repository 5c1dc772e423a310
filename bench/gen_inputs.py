#!/usr/bin/env python3
"""Writes the benchmark inputs, the same bytes on every run: Spanish texts of about 100 bytes, 1 KB
(for the instruction counts of two threads), 10 KB and 100 KB (99000 bytes, under the 99999-byte input limit), 1000 short sentences one per line
(frases-1000.txt, for the batch mode), songs of 10 and 20 minutes with 8 channels
and a song of 60 minutes with 16 channels.
Usage: gen_inputs.py OUTDIR"""
import os
import sys


class Lcg:
    """A small fixed generator, so the inputs never depend on a library's random module."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self, n):
        self.s = (1103515245 * self.s + 12345) & 0x7FFFFFFF
        return (self.s >> 8) % n

    def pick(self, items):
        return items[self.next(len(items))]


SUBJECTS = ["El señor García", "La Dra. Martínez", "Mi vecino", "La compañía", "El niño",
            "Nuestra abuela", "El Sr. Pérez", "La profesora", "Un pingüino", "El camión"]
VERBS = ["compró", "vendió", "encontró", "pidió", "recibió", "perdió", "guardó", "pagó"]
OBJECTS = ["kg de naranjas", "libros viejos", "pesos en la av. Colón", "árboles frutales",
           "km de cable", "cuadernos", "botellas de agua", "sillas de madera"]
TAILS = ["ayer por la tarde", "en el año 1998", "durante 3,5 horas", "con un 25% de descuento",
         "cerca de la pág. 120", "antes del mediodía", "junto al río", "sin decir nada"]
QUESTIONS = ["¿Quién lo sabía?", "¿Cuánto costó todo eso?", "¿Por qué no llamaste?",
             "¿Dónde está el teléfono?", "¿Qué hora es?"]
EXCLAIM = ["¡Qué sorpresa!", "¡Increíble!", "¡Vamos, ánimo!"]


def sentence(r):
    kind = r.next(10)
    if kind == 0:
        return r.pick(QUESTIONS)
    if kind == 1:
        return r.pick(EXCLAIM)
    n = r.pick([r.next(10) + 2, r.next(100) + 10, r.next(1000) + 100, r.next(100000) + 1000])
    s = f"{r.pick(SUBJECTS)} {r.pick(VERBS)} {n} {r.pick(OBJECTS)} {r.pick(TAILS)}"
    if r.next(3) == 0:
        s += f", y después, {r.pick(['etc.', 'tel. 5551234', 'sra. Luna', '12.345 votos'])}"
    return s + "."


def text_of(size, seed):
    r = Lcg(seed)
    out = []
    total = 0
    while total < size:
        s = sentence(r)
        out.append(s)
        total += len(s.encode()) + 1
        if r.next(6) == 0:
            out.append("\n")
    return " ".join(out).encode()[:size - 1].decode("utf-8", "ignore").rstrip() + "\n"


def song(minutes, sets=1):
    """The 8 channels of a song; each further set adds 8 channels (names ending in "-2", "-3", ...)
    that play the same patterns a unit later, a fifth higher."""
    units = int(minutes * 60 / 0.25)
    lines = ["#! base = 0.25", "#! canto2.formantes = 1.12"]

    def channel(name, body):
        lines.append(f"def {name}")
        lines.extend(body)
        lines.append("end")

    for k in range(sets):
        suffix = f"-{k + 1}" if k else ""
        hz = lambda f: f if k == 0 else round(f * 1.5 ** k, 2)  # noqa: E731  (a fifth up per set)
        body = [f"${k}"] if k else []  # later sets start k units late
        channel("bateria" + suffix, body + [("60hz-220v-kick-$2" if (u // 2) % 2 == 0 else "190hz-200v-snare-$2")
                                            for u in range(0, units, 2)])
        channel("platos" + suffix, body + [("0hz-90v-hihat" if u % 8 else "300hz-110v-crash-$1") for u in range(units)])
        chords = [[261.63, 329.63, 392], [220, 261.63, 329.63], [174.61, 220, 261.63], [196, 246.94, 293.66]]
        chords = ["+".join(str(hz(f)) for f in c) + "hz-90v-triangle-$4" for c in chords]
        channel("acordes" + suffix, body + [chords[(u // 4) % 4] for u in range(0, units, 4)])
        bass = [(65.41, "square"), (55, "saw"), (87.31, "sine"), (98, "hexagon")]
        bass = [f"{hz(f)}hz-150v-{w}-$2" for f, w in bass]
        channel("bajo" + suffix, body + [bass[(u // 2) % 4] for u in range(0, units, 2)])
        channel("ruido" + suffix, body + [("1000hz-60v-noise" if u % 4 == 0 else "1000hz-50v-noiseshort")
                                          if u % 2 == 0 else "$1" for u in range(units)])
        channel("campana" + suffix, body + [("880hz-80v-ride-$2" if u % 16 == 0 else "$2") for u in range(0, units, 2)])
        words = ["hola_amigo", "canta_conmigo", "la_luna_llena", "sobre_el_mar", "mañana_será", "otro_día"]
        channel("canto" + suffix, body + [f"{hz([262, 294, 330, 349, 392][(u // 4) % 5])}hz-200v-voz_{words[(u // 4) % 6]}-$4"
                                          for u in range(0, units, 4)])
        channel("canto2" + suffix, body + [f"{hz([196, 220, 247][(u // 8) % 3])}hz-180v-voz_es_{words[(u // 8 + 2) % 6]}-$8"
                                           for u in range(0, units, 8)])
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "bench/out"
    os.makedirs(out, exist_ok=True)
    for name, size, seed in (("texto-100b.txt", 100, 1), ("texto-1k.txt", 1000, 5), ("texto-10k.txt", 10_000, 2),
                             ("texto-100k.txt", 99_000, 3)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text_of(size, seed))
    r = Lcg(4)
    with open(os.path.join(out, "frases-1000.txt"), "w", encoding="utf-8") as f:
        f.write("".join(sentence(r) + "\n" for _ in range(1000)))
    for minutes, channels in ((10, 8), (20, 8), (60, 16)):
        name = f"cancion-{minutes}min.tonsel" if channels == 8 else f"cancion-{minutes}min-{channels}canales.tonsel"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(song(minutes, channels // 8))


if __name__ == "__main__":
    main()
