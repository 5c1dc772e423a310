#!/usr/bin/python3
# sd_vorex under the real speech-dispatcher: a private server (its own configuration, socket and
# scratch home) whose ALSA output is a "file" plugin on the "null" device, so the audio it plays is
# captured to a file without a sound card. spd-say and the Python client speak text, SSML with
# marks, CHAR and KEY; the captured audio must be vorex's own sentence-mode samples times the
# server's volume gain; marks arrive in order; STOP cuts a long text at once.
# Usage: module_test.py SD_VOREX VOREX VOICES_DIR. Exit 77 when speech-dispatcher is not installed.
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

if shutil.which("speech-dispatcher") is None:
    print("SKIP: speech-dispatcher no está instalado (apt-get install speech-dispatcher python3-speechd)")
    sys.exit(77)
import speechd  # noqa: E402  (python3-speechd, installed with speech-dispatcher by scripts/test-deps)

MODULE, VOREX, VOICES = sys.argv[1:4]
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def samples(raw):
    return struct.unpack("<%dh" % (len(raw) // 2), raw[: len(raw) // 2 * 2])


def vorex_samples(scratch, text, ssml=False):
    out = os.path.join(scratch, "own.wav")
    args = [VOREX, "--sentences", "--lectura-extendida"] + (["--ssml", text] if ssml else [text]) + [out]
    subprocess.run(args, check=True, capture_output=True, env=dict(os.environ, VOREX_VOICES=VOICES))
    with open(out, "rb") as f:
        return samples(f.read()[44:])


def same_audio(got, want, what):
    """got is want times one gain (the server's volume), give or take the rounding."""
    if len(got) != len(want) or not want:
        check(False, "%s: %d muestras capturadas, %d de vorex" % (what, len(got), len(want)))
        return
    g = sum(a * b for a, b in zip(want, got)) / max(1, sum(a * a for a in want))
    err = max(abs(b - g * a) for a, b in zip(want, got))
    check(0.05 < g <= 1.0 and err <= 2.5, "%s: ganancia %.4f, error máximo %.2f" % (what, g, err))


class Capture:
    """The audio the server has played since the last take (the file grows while the device is open)."""

    def __init__(self, path):
        self.path, self.seen = path, 44

    def take(self):
        size, stable = -1, 0
        while stable < 4:  # the size has not moved for 0.2 s
            now = os.path.getsize(self.path) if os.path.exists(self.path) else 0
            stable = stable + 1 if now == size else 0
            size = now
            time.sleep(0.05)
        with open(self.path, "rb") as f:
            f.seek(self.seen)
            raw = f.read()
        self.seen = size
        return samples(raw)


def main(scratch):
    conf, mods, home = (os.path.join(scratch, d) for d in ("conf", "modules", "home"))
    for d in (conf, mods, home, os.path.join(scratch, "run"), os.path.join(scratch, "config")):
        os.makedirs(d)
    os.symlink(MODULE, os.path.join(mods, "sd_vorex"))
    capture_path = os.path.join(scratch, "capture.wav")
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write('AudioOutputMethod "alsa"\nAudioALSADevice "default"\nDefaultModule vorex\nDefaultLanguage "es"\n')
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file; slave.pcm "null"; file "%s"; format "wav" }\n' % capture_path)
    sock = os.path.join(scratch, "socket")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(scratch, "run"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), VOREX_VOICES=VOICES,
               SPEECHD_ADDRESS="unix_socket:" + sock)
    os.environ.update(env)
    server = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-m", mods, "-S", sock, "-P",
                               os.path.join(scratch, "pid")], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.05)
        run_cases(scratch, Capture(capture_path), env)
    finally:
        server.terminate()
        server.wait(10)


def run_cases(scratch, cap, env):
    text = "Hola, ¿qué tal?"
    r = subprocess.run(["spd-say", "-w", "-o", "vorex", "-l", "es", text], env=env, capture_output=True, timeout=20)
    check(r.returncode == 0, "spd-say termina bien")
    same_audio(cap.take(), vorex_samples(scratch, text), "spd-say, texto")

    c = speechd.SSIPClient("vorex-test")
    try:
        c.set_output_module("vorex")
        c.set_language("es")
        c.set_volume(100)
        events, done = [], threading.Event()

        def callback(kind, index_mark=None):
            events.append((time.monotonic(), kind, index_mark))
            if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
                done.set()

        kinds = (speechd.CallbackType.BEGIN, speechd.CallbackType.END, speechd.CallbackType.CANCEL,
                 speechd.CallbackType.INDEX_MARK)

        def speak(msg):
            events.clear()
            done.clear()
            c.speak(msg, callback=callback, event_types=kinds)

        doc = '<speak>Uno, <mark name="uno"/>dos. <mark name="dos"/>Tres y <mark name="tres"/>cuatro.</speak>'
        c.set_data_mode(speechd.DataMode.SSML)
        speak(doc)
        check(done.wait(10), "SSML: termina")
        marks = [m for _, k, m in events if k == speechd.CallbackType.INDEX_MARK]
        check(marks == ["uno", "dos", "tres"], "SSML: marcas en orden %r" % marks)
        same_audio(cap.take(), vorex_samples(scratch, doc, ssml=True), "SSML con marcas")
        c.set_data_mode(speechd.DataMode.TEXT)

        for send, said, what in ((c.char, "ñ", "eñe"), (c.key, "shift_a", "mayúsculas a")):
            send(said)
            time.sleep(0.3)
            same_audio(cap.take(), vorex_samples(scratch, what), "%s %s" % (send.__name__.upper(), said))

        long_text = " ".join("Esta es la frase número %d de un texto largo." % i for i in range(60))
        speak(long_text)
        time.sleep(0.5)
        stopped = time.monotonic()
        c.stop()
        check(done.wait(5), "STOP: el servidor da el mensaje por cancelado")
        cancel = [t for t, k, _ in events if k == speechd.CallbackType.CANCEL]
        check(bool(cancel) and cancel[0] - stopped < 1.0, "STOP: cancelado enseguida")
        # How much was heard before the STOP depends on how fast the machine renders and how far the
        # server reads ahead; what counts is that the rest of the text never comes.
        heard = len(cap.take()) / 22050
        whole = len(vorex_samples(scratch, long_text)) / 22050
        check(heard < whole / 4, "STOP: corta el texto largo (%.2f s oídos de %.2f s)" % (heard, whole))
    finally:
        c.close()


with tempfile.TemporaryDirectory(prefix="vorex-speechd-") as d:
    main(d)
if failures:
    print("%d fallos" % len(failures))
    sys.exit(1)
