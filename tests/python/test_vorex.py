"""The Python module against the command line: the same settings give the same WAV bytes, the same
samples and the same Spanish messages; engines in two threads render at once and give what each
gives alone. CTest passes the binary in VOREX_BIN and the library in VOREX_LIBRARY."""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import vorex

BIN = os.path.abspath(os.environ["VOREX_BIN"])
# Under VOREX_SANITIZE the AddressSanitizer runtime is preloaded into this interpreter; the programs
# started from here (the binary, which has it linked in, and the espeak-ng the songs' lyrics use,
# which hangs with it) must not inherit it.
os.environ.pop("LD_PRELOAD", None)
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
WAV_HEADER = 44  # bytes before the samples of a 16-bit mono PCM WAV


def example(name):
    return os.path.normpath(os.path.join(EXAMPLES, name))


def run_binary(args, cwd, env=None):
    """Runs vorex with no tuning values in its environment but those in env; (status, stderr lines)."""
    clean = {k: os.environ[k] for k in ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ}
    clean.update(env or {})
    r = subprocess.run([BIN] + args, cwd=cwd, env=clean, capture_output=True)
    return r.returncode, r.stderr.decode().splitlines()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pcm(wav):
    """The samples of a WAV's bytes (little-endian on disk) in native order."""
    a = array.array("h", wav[WAV_HEADER:])
    if sys.byteorder == "big":
        a.byteswap()
    return a


class Base(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name
        self.addCleanup(self._tmp.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)


TEXT = "Hola, ¿qué tal estás? Son las tres."
DATE = "El 15/12/2026 a las 13:30 pagué 2,50€."
SSML = '<speak>Hola <mark name="m"/>mundo.<break time="500ms"/><prosody rate="150%">Adiós</prosody></speak>'


class Speech(Base):
    # Each case: the engine's arguments, the command line's arguments before out.wav and after it,
    # the text and the environment of both.
    CASES = [
        ("default", {}, [], [], TEXT, {}),
        ("speed and pitch", {"SPEED": 1.3, "F0": 150}, [], ["1.3", "150"], TEXT, {}),
        ("tuning value", {"VOL": 0.5, "SPEED": 0.8}, [], ["0.8"], TEXT, {"VOL": "0.5"}),
        ("voice file", {"voice": example("grave.vrx")}, ["-c", example("grave.vrx")], [], TEXT, {}),
        ("extended reading", {"LECTURA": 1}, ["--lectura-extendida"], [], DATE, {}),
        ("sentence mode", {"SENTENCES": 1}, ["--sentences"], [], TEXT, {}),
        ("ssml", {"SSML": 1}, ["--ssml"], [], SSML, {}),
        ("dialect of Spain", {"dialect": "es-ES", "LECTURA": 1}, ["--dialect", "es-ES", "--lectura-extendida"], [],
         "Cinco cervezas por 3 $.", {}),
        ("plain reading", {}, [], [], DATE, {}),
        ("environment", {"environment": True}, [], [], TEXT, {"F0": "90", "SPEED": "1,4"}),
        ("settings over environment", {"environment": True, "F0": 170}, [], [], TEXT, {"F0": "170", "VOL": "0.7"}),
    ]

    def test_speak_gives_the_bytes_of_the_command_line(self):
        for label, kwargs, before, after, text, env in self.CASES:
            with self.subTest(label):
                status, err = run_binary(before + [text, self.path("cli.wav")] + after, self.dir, env)
                self.assertEqual(status, 0, err)
                # The engine reads only env, as the binary does: none of the caller's tuning values.
                with mock.patch.dict(os.environ, env, clear=True):
                    engine = vorex.Engine(**kwargs)
                wav = engine.speak(text)
                self.assertEqual(wav, read(self.path("cli.wav")))
                self.assertEqual(engine.samples(text), pcm(wav))
                self.assertEqual(engine.speak(text.encode("utf-8")), wav)  # bytes are UTF-8 text

    def test_stream_yields_the_samples_and_stops_when_left(self):
        for settings in ({}, {"SENTENCES": 1}):
            with self.subTest(settings):
                engine = vorex.Engine(**settings)
                chunks = list(engine.stream(TEXT))
                self.assertTrue(all(isinstance(c, bytes) and 0 < len(c) <= 4096 for c in chunks))
                self.assertEqual(b"".join(chunks), engine.speak(TEXT)[WAV_HEADER:])
                for _ in engine.stream(TEXT * 20):
                    break  # the rendering stops and the engine is free again at once
                self.assertEqual(engine.get("SENTENCES"), settings.get("SENTENCES", 0))

    def test_stream_of_ssml_yields_its_marks_between_the_samples(self):
        engine = vorex.Engine(SSML=1)
        items = list(engine.stream(SSML))
        marks = [(i, item) for i, item in enumerate(items) if isinstance(item, vorex.Mark)]
        self.assertEqual(len(marks), 1)
        at, mark = marks[0]
        self.assertEqual(mark.name, "m")
        self.assertEqual(mark.sample, sum(len(c) for c in items[:at]) // 2)
        self.assertEqual(b"".join(i for i in items if isinstance(i, bytes)), engine.speak(SSML)[WAV_HEADER:])
        with self.assertRaises(vorex.Error):
            list(engine.stream("<speak>Hola"))

    def test_voices_directory_gives_the_voices_ssml_names(self):
        voices = self.path("voces")
        os.mkdir(voices)
        shutil.copyfile(example("aguda.vrx"), os.path.join(voices, "alta.vrx"))
        engine = vorex.Engine(SSML=1, voices=voices)
        for doc in ('<speak>Hola, <voice name="alta">¿qué tal?</voice></speak>',
                    '<speak><voice name="nadie">Hola</voice></speak>'):
            with self.subTest(doc):
                status, err = run_binary(["--ssml", doc, self.path("cli.wav")], self.dir, {"VOREX_VOICES": voices})
                self.assertEqual(status, 0, err)
                self.assertEqual(engine.speak(doc), read(self.path("cli.wav")))
                self.assertEqual(engine.messages, err[:-1])  # its warnings: all but the closing length line
        with self.assertRaises(vorex.Error) as e:
            vorex.Engine(voices=self.path("no_existe"))
        self.assertEqual(str(e.exception), self.path("no_existe") + ": no existe ese directorio de voces")

    def test_extended_reading_changes_the_speech(self):
        plain, extended = vorex.Engine(), vorex.Engine(LECTURA=1)
        self.assertEqual(extended.get("LECTURA"), 1)
        self.assertEqual(plain.get("LECTURA"), 0)
        self.assertNotEqual(plain.speak(DATE), extended.speak(DATE))

    def test_sample_rate_is_the_wavs(self):
        for settings, rate in (({}, 22050), ({"SRATE": 16000}, 16000)):
            with self.subTest(settings):
                engine = vorex.Engine(**settings)
                self.assertEqual(engine.sample_rate, rate)
                wav = engine.speak("Hola")
                self.assertEqual(int.from_bytes(wav[24:28], "little"), rate)
                self.assertEqual(len(engine.samples("Hola")), (len(wav) - WAV_HEADER) // 2)

    def test_set_and_get(self):
        engine = vorex.Engine(F0=130)
        self.assertEqual(engine.get("F0"), 130)
        engine.set("SPEED", 1.5)
        engine.set("LECTURA", True)
        self.assertEqual((engine.get("SPEED"), engine.get("LECTURA")), (1.5, 1))
        status, err = run_binary(["--lectura-extendida", DATE, self.path("cli.wav"), "1.5", "130"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(engine.speak(DATE), read(self.path("cli.wav")))

    def test_an_empty_text_speaks_as_the_command_line(self):
        status, err = run_binary(["", self.path("cli.wav")], self.dir)
        engine = vorex.Engine()
        if status == 0:
            self.assertEqual(engine.speak(""), read(self.path("cli.wav")))
        else:
            with self.assertRaises(vorex.Error) as e:
                engine.speak("")
            self.assertIn(str(e.exception), err)


class Errors(Base):
    def test_refused_settings_raise_the_command_lines_message(self):
        status, err = run_binary(["Hola", self.path("cli.wav"), "0"], self.dir)
        self.assertEqual(status, 1)
        cases = [
            ({"NOPE": 1}, "parámetro desconocido 'NOPE'"),
            ({"SPEED": 0}, err[0]),
            ({"SPEED": -2}, "velocidad inválida: -2 (debe ser un número mayor que 0)"),
            ({"SPEED": float("inf")}, "velocidad inválida: inf (debe ser un número mayor que 0)"),
            ({"F0": float("nan")}, "tono inválido: nan (debe ser un número mayor que 0)"),
            ({"F0": 0}, "tono inválido: 0 (debe ser un número mayor que 0)"),
        ]
        for settings, message in cases:
            with self.subTest(settings):
                with self.assertRaises(vorex.Error) as e:
                    vorex.Engine(**settings)
                self.assertEqual(str(e.exception), message)
                engine = vorex.Engine()
                name, value = next(iter(settings.items()))
                with self.assertRaises(vorex.Error) as e:
                    engine.set(name, value)
                self.assertEqual(str(e.exception), message)
                self.assertEqual(engine.messages, [message])
        with self.assertRaises(vorex.Error) as e:
            vorex.Engine().get("NOPE")
        self.assertEqual(str(e.exception), "parámetro desconocido 'NOPE'")

    def test_a_refused_setting_leaves_the_engine_as_it_was(self):
        engine = vorex.Engine(SPEED=1.2)
        with self.assertRaises(vorex.Error):
            engine.set("SPEED", 0)
        self.assertEqual(engine.get("SPEED"), 1.2)
        self.assertEqual(engine.speak("Hola"), vorex.Engine(SPEED=1.2).speak("Hola"))

    def test_missing_files_raise_the_command_lines_message(self):
        missing_voice, missing_song = self.path("no_existe.vrx"), self.path("no_existe.tonsel")
        _, voice_err = run_binary(["-c", missing_voice, "Hola", self.path("cli.wav")], self.dir)
        _, song_err = run_binary(["-s", missing_song, self.path("cli.wav")], self.dir)
        with self.assertRaises(vorex.Error) as e:
            vorex.Engine(voice=missing_voice)
        self.assertEqual([str(e.exception)], voice_err)
        engine = vorex.Engine()
        with self.assertRaises(vorex.Error) as e:
            engine.song(missing_song, self.path("cancion.wav"))
        self.assertEqual([str(e.exception)], song_err)
        self.assertFalse(os.path.exists(self.path("cancion.wav")))
        # The engine is still usable, and the next call has no messages.
        self.assertEqual(engine.speak("Hola"), vorex.Engine().speak("Hola"))
        self.assertEqual(engine.messages, [])

    def test_text_of_another_type_is_refused(self):
        with self.assertRaises(TypeError):
            vorex.Engine().speak(12)

    def test_a_closed_engine_raises(self):
        with vorex.Engine() as engine:
            engine.speak("Hola")
        with self.assertRaises(vorex.Error):
            engine.speak("Hola")
        with self.assertRaises(vorex.Error):
            engine.sample_rate
        engine.close()  # a second close does nothing


class Messages(Base):
    def test_lexicon_reads_and_warns_as_the_command_line(self):
        lexicon = self.path("mi.lex")
        with open(lexicon, "w", encoding="utf-8") as f:
            f.write("wifi = güifi\nlinea sin igual\n")
        status, err = run_binary(["--lexicon", lexicon, "El Wifi", self.path("cli.wav")], self.dir)
        self.assertEqual(status, 0, err)
        engine = vorex.Engine(lexicon=lexicon)
        self.assertEqual(engine.messages, err[:1])
        self.assertEqual(engine.speak("El Wifi"), read(self.path("cli.wav")))
        self.assertNotEqual(engine.speak("El Wifi"), vorex.Engine().speak("El Wifi"))
        with self.assertRaises(vorex.Error):
            vorex.Engine(lexicon=self.path("no_existe.lex"))

    def test_voice_file_warnings_are_the_command_lines(self):
        voice = self.path("mala.vrx")
        with open(voice, "w") as f:
            f.write("tono = 90\nlinea sin igual\nfoo = 3\npitch = 95\n")
        status, err = run_binary(["-c", voice, "Hola", self.path("cli.wav")], self.dir)
        self.assertEqual(status, 0, err)
        engine = vorex.Engine(voice=voice)
        self.assertEqual(len(engine.messages), 3)
        self.assertEqual(engine.messages, err[:3])
        self.assertEqual(engine.speak("Hola"), read(self.path("cli.wav")))
        self.assertEqual(engine.messages, [])  # the lines of the last call only

    def test_song_lines_and_files_are_the_command_lines(self):
        song = example("orquil.tonsel")
        for label, kwargs, extra in (("mix", {}, []),
                                     ("stems, voice only", {"stems": self.path("pistas"), "voice_only": True},
                                      ["--stems", self.path("pistas"), "--no-int"])):
            with self.subTest(label):
                status, err = run_binary(["-s", song, self.path("cli.wav")] + extra, self.dir)
                self.assertEqual(status, 0, err)
                if extra:
                    os.rename(self.path("pistas"), self.path("pistas_cli"))
                engine = vorex.Engine()
                engine.song(song, self.path("py.wav"), **kwargs)
                self.assertEqual(read(self.path("py.wav")), read(self.path("cli.wav")))
                self.assertEqual(engine.messages, err)
                if extra:
                    stems = sorted(os.listdir(self.path("pistas_cli")))
                    self.assertEqual(sorted(os.listdir(self.path("pistas"))), stems)
                    for name in stems:
                        self.assertEqual(read(self.path("pistas/" + name)), read(self.path("pistas_cli/" + name)))

    def test_song_text_gives_the_bytes_of_the_song_file(self):
        song = example("canales.tonsel")
        status, err = run_binary(["-s", song, self.path("cli.wav")], self.dir)
        self.assertEqual(status, 0, err)
        engine = vorex.Engine()
        with open(song, encoding="utf-8") as f:
            self.assertEqual(engine.song_wav(f.read()), read(self.path("cli.wav")))
        self.assertEqual(engine.song_wav(read(song)), read(self.path("cli.wav")))
        self.assertEqual(engine.messages, err)
        with self.assertRaises(vorex.Error) as caught:
            engine.song_wav("def a\nend\n")
        self.assertEqual(str(caught.exception), "la cancion esta vacia")


class Threads(Base):
    JOBS = [
        ({"F0": 140}, "Buenos días, ¿cómo está usted?"),
        ({"voice": example("robot.vrx"), "SPEED": 1.4}, "Uno, dos, tres, cuatro, cinco, seis."),
    ]

    def render_together(self, jobs):
        """Renders each (engine, text) in its own thread, all started at once; their WAV bytes."""
        results = [None] * len(jobs)
        start = threading.Barrier(len(jobs))

        def work(i, engine, text):
            start.wait()
            results[i] = engine.speak(text)

        threads = [threading.Thread(target=work, args=(i, e, t)) for i, (e, t) in enumerate(jobs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return results

    def test_two_engines_in_two_threads_give_what_each_gives_alone(self):
        alone = [vorex.Engine(**settings).speak(text) for settings, text in self.JOBS]
        for _ in range(3):
            together = self.render_together([(vorex.Engine(**s), t) for s, t in self.JOBS])
            self.assertEqual(together, alone)

    def test_one_engine_shared_by_two_threads_serialises_them(self):
        engine = vorex.Engine(F0=120)
        text = self.JOBS[0][1]
        alone = engine.speak(text)
        self.assertEqual(self.render_together([(engine, text), (engine, text)]), [alone, alone])


class Module(Base):
    def test_only_the_api_is_public(self):
        public = {name for name in vars(vorex) if not name.startswith("_")}
        self.assertEqual(public, set(vorex.__all__))
        self.assertEqual(set(vorex.__all__), {"Engine", "Error", "Mark", "version"})

    def test_version_is_the_binarys(self):
        r = subprocess.run([BIN, "--version"], capture_output=True)
        self.assertEqual(r.stdout.decode().split()[:2], ["vorex", vorex.version()])


if __name__ == "__main__":
    unittest.main()
