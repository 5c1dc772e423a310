#!/usr/bin/env python3
"""Times vorex against espeak-ng on the generated inputs and prints Markdown tables: speech, songs,
the ratios the project aims at, and (when valgrind is installed) the instructions vorex executes
for a fixed input, a count that a busy machine does not disturb.
Each command runs REPEAT times; the tables show the fastest run (least disturbed by a busy
machine). CPU time and peak memory come from the kernel's accounting of the child (wait4).
Usage: bench.py VOREX INPUTDIR [REPEAT]"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time


TIME = "/usr/bin/time"
# The songs of gen_inputs.py: file, minutes, channels; and the peak memory a song may take.
SONGS = (("cancion-10min.tonsel", 10, 8), ("cancion-20min.tonsel", 20, 8),
         ("cancion-60min-16canales.tonsel", 60, 16))
SONG_PEAK_MB = 256


def measure(argv, out_wav):
    """Wall seconds, CPU seconds and peak resident KiB of one run; raises on failure.
    The peak comes from GNU time when it is installed: a child forked straight from this Python
    process would count Python's own pages in its high-water mark."""
    rss_file = None
    if os.access(TIME, os.X_OK):
        fd, rss_file = tempfile.mkstemp(prefix="vorex-bench-rss-")
        os.close(fd)
        argv = [TIME, "-f", "%M", "-o", rss_file] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(argv)} failed")
    rss = usage.ru_maxrss
    if rss_file:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        os.unlink(rss_file)
    return wall, usage.ru_utime + usage.ru_stime, rss


def wav_seconds(path):
    with open(path, "rb") as f:
        head = f.read(44)
    rate = struct.unpack_from("<I", head, 24)[0]
    data = struct.unpack_from("<I", head, 40)[0]
    return data / 2 / rate


def best(argv, out_wav, repeat):
    runs = [measure(argv, out_wav) for _ in range(repeat)]
    return min(runs, key=lambda r: r[1])


def callgrind(vorex, text, tmp):
    """Instructions executed by vorex speaking text, and the samples it wrote."""
    wav = os.path.join(tmp, "cg.wav")
    out = os.path.join(tmp, "callgrind.out")
    proc = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", vorex, "-f", text, wav],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    refs = re.search(r"Collected : (\d+)", proc.stderr)
    with open(wav, "rb") as f:
        samples = struct.unpack_from("<I", f.read(44), 40)[0] // 2
    return int(refs.group(1)), samples


def main():
    vorex, indir = os.path.abspath(sys.argv[1]), sys.argv[2]
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    espeak = shutil.which("espeak-ng")
    tmp = tempfile.mkdtemp(prefix="vorex-bench-")
    print("| input | program | wall s | CPU s | audio s | CPU ms per audio s | peak MB | CPU ratio vorex/espeak-ng |")
    print("|---|---|---|---|---|---|---|---|")
    speech = {}
    for name in ("texto-100b.txt", "texto-10k.txt", "texto-100k.txt"):
        text = os.path.join(indir, name)
        size = os.path.getsize(text)
        rows = {}
        cmds = {"vorex": [vorex, "-f", text, os.path.join(tmp, "v.wav")]}
        if espeak:
            cmds["espeak-ng"] = [espeak, "-v", "es", "-f", text, "-w", os.path.join(tmp, "e.wav")]
        for prog, argv in cmds.items():
            wav = argv[-1]
            wall, cpu, rss = best(argv, wav, repeat if size < 50_000 else max(1, repeat - 1))
            rows[prog] = (wall, cpu, wav_seconds(wav), rss)
        speech[name] = (size, rows)
        for prog, (wall, cpu, audio, rss) in rows.items():
            ratio = ""
            if prog == "vorex" and "espeak-ng" in rows:
                e = rows["espeak-ng"]
                ratio = f"{(cpu / audio) / (e[1] / e[2]):.2f} per audio s, {wall / e[0]:.2f} wall"
            print(f"| {name} ({size} B) | {prog} | {wall:.3f} | {cpu:.3f} | {audio:.1f} | "
                  f"{1000 * cpu / audio:.2f} | {rss / 1024:.1f} | {ratio} |")
    print()
    print("| song | wall s | CPU s | song s | CPU ms per song s | peak MB |")
    print("|---|---|---|---|---|---|")
    songs = {}
    for name, minutes, channels in SONGS:
        song = os.path.join(indir, name)
        wav = os.path.join(tmp, "s.wav")
        wall, cpu, rss = best([vorex, "-s", song, wav], wav, 1)
        audio = wav_seconds(wav)
        songs[minutes, channels] = (cpu, rss / 1024)
        print(f"| {minutes} min, {channels} channels | {wall:.2f} | {cpu:.2f} | {audio:.0f} | "
              f"{1000 * cpu / audio:.2f} | {rss / 1024:.1f} |")
        os.unlink(wav)

    print()
    print("| aim | measured | goal |")
    print("|---|---|---|")
    big = speech["texto-100k.txt"]
    if "espeak-ng" in big[1]:
        v, e = big[1]["vorex"], big[1]["espeak-ng"]
        print(f"| speech CPU per audio second, 100 KB text, vorex / espeak-ng | {(v[1] / v[2]) / (e[1] / e[2]):.2f} | at most 0.8 |")
        v, e = speech["texto-100b.txt"][1]["vorex"], speech["texto-100b.txt"][1]["espeak-ng"]
        print(f"| short sentence, whole process, vorex / espeak-ng | {v[1] / e[1]:.2f} CPU, {v[0] / e[0]:.2f} wall | at most 0.3 |")
    small = speech["texto-10k.txt"]
    per_kb = lambda entry: entry[1]["vorex"][1] / entry[0]
    print(f"| CPU per KB, 100 KB text / 10 KB text | {per_kb(big) / per_kb(small):.2f} | 0.9 to 1.1 |")
    print(f"| song CPU, 20 min / 10 min (8 channels) | {songs[20, 8][0] / songs[10, 8][0]:.2f} | at most 2.1 |")
    for minutes, channels in ((20, 8), (60, 16)):
        print(f"| song peak memory, {minutes} min, {channels} channels | {songs[minutes, channels][1]:.1f} MB | "
              f"at most {SONG_PEAK_MB} MB |")

    if shutil.which("valgrind"):
        print()
        print("| callgrind, fixed input | instructions | output samples | instructions per sample |")
        print("|---|---|---|---|")
        refs, samples = callgrind(vorex, os.path.join(indir, "texto-100b.txt"), tmp)
        print(f"| vorex -f texto-100b.txt | {refs} | {samples} | {refs / samples:.0f} |")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
