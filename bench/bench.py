#!/usr/bin/env python3
"""Times vorex against espeak-ng on the generated inputs and prints Markdown tables: speech (vorex on
one thread and on every core), songs, the aims with their targets side by side, and (when valgrind
is installed) the instructions vorex executes for a fixed input, a count that a busy machine does
not disturb.
Each command runs REPEAT times, taking turns with the commands it is compared with, so that a
machine whose speed drifts affects them alike; the tables show the fastest run (least disturbed by
a busy machine). CPU time and peak memory come from the kernel's accounting of the child (wait4).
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


def process_wall(cmds, repeat):
    """cmds: name -> argv. The least wall seconds of each over repeat runs in turns, each started
    straight from this process (no GNU time in front, whose own start would count as the program's:
    a few milliseconds, as long as the short sentence itself)."""
    best = {}
    for _ in range(repeat):
        for name, argv in cmds.items():
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
                (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
            _, status = os.waitpid(pid, 0)
            wall = time.perf_counter() - start
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError(f"{' '.join(argv)} failed")
            best[name] = min(best.get(name, wall), wall)
    return best


def wav_seconds(path):
    with open(path, "rb") as f:
        head = f.read(44)
    rate = struct.unpack_from("<I", head, 24)[0]
    data = struct.unpack_from("<I", head, 40)[0]
    return data / 2 / rate


def best_of(cmds, repeat):
    """cmds: name -> argv whose last argument is the output WAV. Each runs repeat times, in turns;
    returns name -> the run with the least CPU time (wall, CPU, peak)."""
    runs = {name: [] for name in cmds}
    for _ in range(repeat):
        for name, argv in cmds.items():
            runs[name].append(measure(argv, argv[-1]))
    return {name: min(r, key=lambda x: x[1]) for name, r in runs.items()}


def callgrind(vorex, text, tmp):
    """Instructions executed by vorex speaking text, and the samples it wrote."""
    wav = os.path.join(tmp, "cg.wav")
    out = os.path.join(tmp, "callgrind.out")
    proc = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", vorex, "-j", "1", "-f", text, wav],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    refs = re.search(r"Collected : (\d+)", proc.stderr)
    with open(wav, "rb") as f:
        samples = struct.unpack_from("<I", f.read(44), 40)[0] // 2
    return int(refs.group(1)), samples


def callgrind_songs(vorex, names, tmp):
    """Instructions executed by vorex rendering each song, the songs at once (one process each)."""
    procs = []
    for i, song in enumerate(names):
        out = os.path.join(tmp, f"callgrind-song-{i}.out")
        procs.append(subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", vorex, "-s", song,
                                       os.path.join(tmp, f"cg-song-{i}.wav")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
    counts = []
    for proc in procs:
        err = proc.communicate()[1]
        if proc.returncode != 0:
            raise RuntimeError("valgrind on a song failed")
        counts.append(int(re.search(r"Collected : (\d+)", err).group(1)))
    return counts


def first_byte(argv, repeat):
    """Least seconds from the start of argv to the first audio byte on its standard output (the byte
    after the 44-byte WAV header), over repeat runs; each run is killed once that byte came."""
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        got = 0
        while got < 45:
            chunk = proc.stdout.read1(45 - got)
            if not chunk:
                break
            got += len(chunk)
        wall = time.perf_counter() - start
        proc.kill()
        proc.wait()
        proc.stdout.close()
        if got < 45:
            raise RuntimeError(f"{' '.join(argv)} wrote no audio")
        best = wall if best is None else min(best, wall)
    return best


def stream_rows(vorex, espeak, indir, tmp, repeat, cores, aims):
    """Sentence mode on the 100 KB text: time to the first audio byte on a pipe (against espeak-ng
    and against one short sentence), peak memory, CPU against the whole-text mode, and wall."""
    big, small = os.path.join(indir, "texto-100k.txt"), os.path.join(indir, "texto-100b.txt")
    firsts = {"vorex --sentences, 100 KB": first_byte([vorex, "--sentences", "-f", big, "-"], 5 * repeat),
              "vorex --sentences, 100 B": first_byte([vorex, "--sentences", "-f", small, "-"], 5 * repeat)}
    if espeak:
        firsts["espeak-ng --stdout, 100 KB"] = first_byte([espeak, "-v", "es", "--stdout", "-f", big], 5 * repeat)
    runs = best_of({"whole": [vorex, "-j", "1", "-f", big, os.path.join(tmp, "w.wav")],
                    "sentences": [vorex, "--sentences", "-j", "1", "-f", big, os.path.join(tmp, "s.wav")],
                    "sentences, stdout": [vorex, "--sentences", "-f", big, "-"]}, repeat)
    print()
    print("| sentence mode, 100 KB text | time to first audio byte s |")
    print("|---|---|")
    for name, t in firsts.items():
        print(f"| {name} | {t:.3f} |")
    if espeak:
        ratio_row(aims, "100 KB text, first audio byte, vorex --sentences / espeak-ng --stdout",
                  firsts["vorex --sentences, 100 KB"] / firsts["espeak-ng --stdout, 100 KB"], 0.5)
        e = best_of({"espeak-ng": [espeak, "-v", "es", "-f", big, "-w", os.path.join(tmp, "e.wav")]}, repeat)
        ratio_row(aims, f"100 KB text, wall, vorex --sentences -j {cores} / espeak-ng",
                  runs["sentences, stdout"][0] / e["espeak-ng"][0], 0.4)
    ratio_row(aims, "first audio byte, vorex --sentences, 100 KB / 100 B",
              firsts["vorex --sentences, 100 KB"] / firsts["vorex --sentences, 100 B"], 2)
    ratio_row(aims, "100 KB text, peak memory, vorex --sentences to standard output",
              runs["sentences, stdout"][2] / 1024, 16, " MB")
    ratio_row(aims, "100 KB text, CPU, --sentences / whole text (-j 1)", runs["sentences"][1] / runs["whole"][1], 1.15)


def ratio_row(aims, name, measured, target, unit=""):
    """One row of the table of aims: measured against target (lower is better)."""
    aims.append((name, measured, target, unit))


def callgrind_threads(vorex, text, tmp, jobs):
    """Instructions of each thread of vorex -j jobs speaking text. Valgrind runs one thread at a
    time, so a thread that finishes takes over much of the other's part: how the count splits
    between them depends on that order, and their sum is what splitting costs."""
    wav = os.path.join(tmp, "cgj.wav")
    out = os.path.join(tmp, "callgrind-j.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes", f"--callgrind-out-file={out}",
                    vorex, "-j", str(jobs), "-f", text, wav],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    counts = []
    for name in sorted(os.listdir(tmp)):
        if name.startswith("callgrind-j.out"):
            with open(os.path.join(tmp, name)) as f:
                m = re.search(r"^totals: (\d+)", f.read(), re.M)
            if m:
                counts.append(int(m.group(1)))
    return counts


def batch_walls(vorex, espeak, sentences, tmp, repeat):
    """Wall seconds of the 1000 sentences through vorex --batch -j 1 and -j 2 and, when espeak-ng is
    installed, through espeak-ng run once per sentence by xargs -P 2 (the fastest of repeat runs,
    the three taking turns)."""
    with open(sentences, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    # name -> (argv, standard input), {OUT} standing for the output directory.
    cmds = {f"vorex --batch -j {jobs}": ([vorex, "--batch", sentences, "{OUT}", "-j", str(jobs)], None)
            for jobs in (1, 2)}
    if espeak:
        # Each sentence as three arguments after "espeak-ng -v es": -w FILE TEXT, NUL-separated.
        args = b"".join(f"-w\0{{OUT}}/{i:06d}.wav\0{text}\0".encode() for i, text in enumerate(lines))
        cmds["espeak-ng, xargs -P 2"] = (["xargs", "-0", "-P", "2", "-n", "3", espeak, "-v", "es"], args)
    walls = {}
    for i in range(repeat):
        for n, (name, (argv, stdin)) in enumerate(cmds.items()):
            out = os.path.join(tmp, f"lote-{n}-{i}")
            os.mkdir(out)
            start = time.perf_counter()
            subprocess.run([a.replace("{OUT}", out) for a in argv],
                           input=stdin.replace(b"{OUT}", out.encode()) if stdin else None, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wall = time.perf_counter() - start
            shutil.rmtree(out, ignore_errors=True)
            walls[name] = min(walls.get(name, wall), wall)
    return len(lines), walls


def main():
    vorex, indir = os.path.abspath(sys.argv[1]), sys.argv[2]
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    espeak = shutil.which("espeak-ng")
    tmp = tempfile.mkdtemp(prefix="vorex-bench-")
    cores = os.cpu_count() or 1
    print(f"| input | program | wall s | CPU s | audio s | CPU ms per audio s | peak MB |")
    print("|---|---|---|---|---|---|---|")
    speech = {}
    for name in ("texto-100b.txt", "texto-10k.txt", "texto-100k.txt"):
        text = os.path.join(indir, name)
        size = os.path.getsize(text)
        rows = {}
        cmds = {"vorex -j 1": [vorex, "-j", "1", "-f", text, os.path.join(tmp, "v1.wav")],
                f"vorex (-j {cores})": [vorex, "-f", text, os.path.join(tmp, "v.wav")]}
        if espeak:
            cmds["espeak-ng"] = [espeak, "-v", "es", "-f", text, "-w", os.path.join(tmp, "e.wav")]
        runs = best_of(cmds, repeat)
        for prog, (wall, cpu, rss) in runs.items():
            rows[prog] = (wall, cpu, wav_seconds(cmds[prog][-1]), rss)
        speech[name] = (size, rows)
        for prog, (wall, cpu, audio, rss) in rows.items():
            print(f"| {name} ({size} B) | {prog} | {wall:.3f} | {cpu:.3f} | {audio:.1f} | "
                  f"{1000 * cpu / audio:.2f} | {rss / 1024:.1f} |")
    print()
    print("| song | wall s | CPU s | song s | CPU ms per song s | peak MB |")
    print("|---|---|---|---|---|---|")
    songs = {}
    # The two songs whose CPU times are compared take turns, twice REPEAT times: the CPU time of one
    # song drifts by up to a third from run to run on the benchmark's host, far more than the aim
    # leaves, and the fastest of more runs is a steadier measure of both. The long one runs once.
    song_cmds = {name: [vorex, "-s", os.path.join(indir, name), os.path.join(tmp, f"s-{minutes}.wav")]
                 for name, minutes, _ in SONGS}
    short = {name: argv for name, argv in song_cmds.items() if "60min" not in name}
    # The rows before left hundreds of megabytes of files to be written out: that happens now, not
    # while the songs' system time is counted.
    os.sync()
    song_runs = best_of(short, max(1, 2 * repeat))
    song_runs.update(best_of({n: a for n, a in song_cmds.items() if n not in short}, 1))
    for name, minutes, channels in SONGS:
        wav = song_cmds[name][-1]
        wall, cpu, rss = song_runs[name]
        audio = wav_seconds(wav)
        songs[minutes, channels] = (cpu, rss / 1024)
        print(f"| {minutes} min, {channels} channels | {wall:.2f} | {cpu:.2f} | {audio:.0f} | "
              f"{1000 * cpu / audio:.2f} | {rss / 1024:.1f} |")
        os.unlink(wav)

    os.sync()  # as before the songs
    count, walls = batch_walls(vorex, espeak, os.path.join(indir, "frases-1000.txt"), tmp, repeat)
    print()
    print(f"| batch of {count} sentences | wall s |")
    print("|---|---|")
    for prog, wall in walls.items():
        print(f"| {prog} | {wall:.2f} |")

    # The aims, one row each: the measure, its target (lower is better) and measure / target.
    # Song and batch rows are added to this list the same way.
    aims = []
    one, many = "vorex -j 1", f"vorex (-j {cores})"
    if espeak:
        for name, label in (("texto-10k.txt", "10 KB"), ("texto-100k.txt", "100 KB")):
            v, e = speech[name][1][one], speech[name][1]["espeak-ng"]
            ratio_row(aims, f"speech CPU per audio s, {label}, vorex -j 1 / espeak-ng", (v[1] / v[2]) / (e[1] / e[2]), 0.7)
        text = os.path.join(indir, "texto-100b.txt")
        short = process_wall({"vorex": [vorex, "-j", "1", "-f", text, os.path.join(tmp, "v1.wav")],
                              "espeak-ng": [espeak, "-v", "es", "-f", text, "-w", os.path.join(tmp, "e.wav")]},
                             10 * repeat)
        ratio_row(aims, "short sentence, whole process wall, vorex -j 1 / espeak-ng", short["vorex"] / short["espeak-ng"], 0.5)
        v, e = speech["texto-100k.txt"][1][many], speech["texto-100k.txt"][1]["espeak-ng"]
        ratio_row(aims, f"100 KB text, wall, vorex -j {cores} / espeak-ng", v[0] / e[0], 0.4)
        ratio_row(aims, "batch of 1000 sentences, wall, vorex --batch -j 2 / espeak-ng with xargs -P 2",
                  walls["vorex --batch -j 2"] / walls["espeak-ng, xargs -P 2"], 0.25)
    ratio_row(aims, "batch of 1000 sentences, wall, -j 2 / -j 1 (at least 1.8x faster)",
              walls["vorex --batch -j 2"] / walls["vorex --batch -j 1"], 1 / 1.8)
    big = speech["texto-100k.txt"][1][one]
    ratio_row(aims, "100 KB text, peak memory", big[3] / 1024, 64, " MB")
    # Temporary space, computed from the samples: beyond the 2^18 kept in memory, 2 bytes a sample
    # when the WAV goes to a file (the other 2 wait in the file's own pages), 4 on standard output;
    # the target is half of the 8 bytes a sample (beyond 2^18 doubles) the first design needed.
    beyond = max(0.0, big[2] * 22050 - (1 << 18))
    ratio_row(aims, "100 KB text, temporary file (computed, WAV to a file)", beyond * 2 / 1e9, beyond * 8 / 2 / 1e9, " GB")
    ratio_row(aims, "100 KB text, temporary file (computed, WAV to standard output)", beyond * 4 / 1e9,
              beyond * 8 / 2 / 1e9, " GB")
    stream_rows(vorex, espeak, indir, tmp, repeat, cores, aims)
    ratio_row(aims, "song CPU, 20 min / 10 min (8 channels)", songs[20, 8][0] / songs[10, 8][0], 2.1)
    for minutes, channels in ((20, 8), (60, 16)):
        ratio_row(aims, f"song peak memory, {minutes} min, {channels} channels", songs[minutes, channels][1],
                  SONG_PEAK_MB, " MB")
    print()
    print("| aim | measured | target | measured / target | met |")
    print("|---|---|---|---|---|")
    for name, measured, target, unit in aims:
        print(f"| {name} | {measured:.2f}{unit} | at most {target:g}{unit} | {measured / target:.2f} | "
              f"{'yes' if measured <= target else 'no'} |")

    if shutil.which("valgrind"):
        print()
        print("| callgrind, fixed input | instructions | output samples | instructions per sample |")
        print("|---|---|---|---|")
        for name in ("texto-100b.txt", "texto-1k.txt"):
            refs, samples = callgrind(vorex, os.path.join(indir, name), tmp)
            print(f"| vorex -j 1 -f {name} | {refs} | {samples} | {refs / samples:.0f} |")
        # Renderings under 12 s stay on one thread, so the threads are counted on the 1 KB text.
        threads = callgrind_threads(vorex, os.path.join(indir, "texto-1k.txt"), tmp, 2)
        print()
        print("| callgrind, vorex -j 2 -f texto-1k.txt | instructions per thread | both threads / -j 1 |")
        print("|---|---|---|")
        print(f"| two threads | {' + '.join(str(c) for c in threads)} | {sum(threads) / refs:.2f} |")
        # The songs' work, which the CPU times of the song aim measure through the host's noise.
        compared = [(name, minutes) for name, minutes, channels in SONGS if channels == 8]
        counts = callgrind_songs(vorex, [os.path.join(indir, name) for name, _ in compared], tmp)
        print()
        print("| callgrind, song | instructions | per song s | against the 10-minute song |")
        print("|---|---|---|---|")
        for (name, minutes), count in zip(compared, counts):
            print(f"| {minutes} min, 8 channels | {count} | {count / (60 * minutes):.0f} | {count / counts[0]:.3f} |")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
