"""vorex: Spanish speech and song synthesis, over the C library libvorex.so.1 through ctypes.

    import vorex
    with vorex.Engine(voice="grave.vrx", F0=110, LECTURA=1) as v:
        wav = v.speak("Son las 13:30.")       # the bytes of the WAV file `vorex "texto" out.wav` writes
        pcm = v.samples("Hola")               # array.array('h') of 16-bit samples at v.sample_rate Hz

An Engine holds every setting and working buffer of one synthesizer. Rendering releases the GIL,
so threads that each own an Engine render at the same time; an Engine used by two threads at once
serialises their calls. Failures raise vorex.Error with the library's Spanish message.

The library is looked for in the path given by the environment variable VOREX_LIBRARY, then
beside this package where `cmake --install` put it, then by the system's usual search.
"""
# Imported under private names: the module's public names are those of __all__ alone.
import array as _array
import collections as _collections
import ctypes as _ctypes
import ctypes.util as _ctypes_util
import os as _os
import queue as _queue
import sys as _sys
import threading as _threading

__all__ = ["Engine", "Error", "Mark", "version"]

# A mark of the text, at the position in samples from the start of the output of the speech after it.
Mark = _collections.namedtuple("Mark", ["name", "sample"])

_MSG_NO_LIBRARY = "no se encuentra la biblioteca libvorex.so.1 (VOREX_LIBRARY puede dar su ruta)"
_MSG_CLOSED = "el motor está cerrado"
_MSG_BAD_RATE = "frecuencia de muestreo no utilizable: SRATE = %g"
_MSG_TEXT_TYPE = "el texto debe ser str o bytes, no %s"


class Error(Exception):
    """A call the library refused; str(error) is its Spanish message, as the command line prints it."""


def _library_paths():
    """The places to load the library from, in order."""
    explicit = _os.environ.get("VOREX_LIBRARY")
    if explicit:
        return [explicit]  # a path the user gave is the only one tried
    paths = []
    try:
        from . import _paths  # written by `cmake --install`: where the library went, relative to here
    except ImportError:
        pass
    else:
        paths.append(_os.path.normpath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _paths.LIBRARY)))
    found = _ctypes_util.find_library("vorex")
    if found:
        paths.append(found)
    paths.append("libvorex.so.1")
    return paths


def _load():
    tried = []
    for path in _library_paths():
        try:
            return _ctypes.CDLL(path)  # CDLL, not PyDLL: every call releases the GIL
        except OSError as e:
            tried.append(str(e))
    raise ImportError(_MSG_NO_LIBRARY + ": " + "; ".join(tried))


_lib = _load()

_Handle = _ctypes.c_void_p
_MessageFn = _ctypes.CFUNCTYPE(None, _ctypes.c_void_p, _ctypes.c_char_p)
_SamplesFn = _ctypes.CFUNCTYPE(_ctypes.c_int, _ctypes.c_void_p, _ctypes.POINTER(_ctypes.c_int16), _ctypes.c_size_t)
_MarkFn = _ctypes.CFUNCTYPE(None, _ctypes.c_void_p, _ctypes.c_char_p, _ctypes.c_uint64)
_STREAM_AHEAD = 16  # chunks Engine.stream keeps ready before the rendering waits for the reader

# The C API of vorex.h, one row a function: name, result, arguments.
for _name, _res, _args in (
    ("vorex_new", _Handle, []),
    ("vorex_free", None, [_Handle]),
    ("vorex_set", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.c_double]),
    ("vorex_get", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.POINTER(_ctypes.c_double)]),
    ("vorex_load_voice", _ctypes.c_int, [_Handle, _ctypes.c_char_p]),
    ("vorex_load_lexicon", _ctypes.c_int, [_Handle, _ctypes.c_char_p]),
    ("vorex_load_voices", _ctypes.c_int, [_Handle, _ctypes.c_char_p]),
    ("vorex_set_dialect", _ctypes.c_int, [_Handle, _ctypes.c_char_p]),
    ("vorex_load_environment", _ctypes.c_int, [_Handle]),
    ("vorex_on_message", None, [_Handle, _MessageFn, _ctypes.c_void_p]),
    ("vorex_speak", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.c_size_t, _SamplesFn, _ctypes.c_void_p]),
    ("vorex_on_mark", None, [_Handle, _MarkFn, _ctypes.c_void_p]),
    ("vorex_speak_wav", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.c_size_t,
                                       _ctypes.POINTER(_ctypes.POINTER(_ctypes.c_ubyte)),
                                       _ctypes.POINTER(_ctypes.c_size_t)]),
    ("vorex_sample_rate", _ctypes.c_int, [_Handle]),
    ("vorex_song", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.c_char_p, _ctypes.c_char_p, _ctypes.c_int]),
    ("vorex_song_wav", _ctypes.c_int, [_Handle, _ctypes.c_char_p, _ctypes.c_size_t,
                                      _ctypes.POINTER(_ctypes.POINTER(_ctypes.c_ubyte)),
                                      _ctypes.POINTER(_ctypes.c_size_t)]),
    ("vorex_release", None, [_ctypes.c_void_p]),
    ("vorex_error", _ctypes.c_char_p, [_Handle]),
    ("vorex_version", _ctypes.c_char_p, []),
):
    _fn = getattr(_lib, _name)
    _fn.restype = _res
    _fn.argtypes = _args


def version():
    """The library's version, e.g. "1.1.0"."""
    return _lib.vorex_version().decode()


def _text_bytes(text):
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, (bytes, bytearray, memoryview)):
        return bytes(text)
    raise TypeError(_MSG_TEXT_TYPE % type(text).__name__)


def _path_bytes(path):
    return None if path is None else _os.fsencode(path)


class Engine:
    """One synthesizer: settings by tuning name (F0=120, SPEED=1.2, LECTURA=1 for the extended
    reading, SENTENCES=1 for sentence mode, SSML=1 for texts that are SSML documents), a voice file (.vrx) when voice is given, and the tuning names of the process
    environment, as the command line reads them, when environment is true. Settings given here
    win over the environment and the voice file. lexicon names a file of lines "palabra = cómo se
    lee" applied to the text before it is read; dialect "es-ES" gives z, ce, ci the sound of Spain
    and reads "$" as dollars ("es-419", the default: seseo and pesos). voices names the directory
    whose NAME.vrx files SSML's <voice name="NAME"> speaks with, as `vorex -v NAME` finds them in
    VOREX_VOICES: each is read over the built-in voice with this engine's settings as they are when
    the document is spoken; a name that is no voice there is a warning and keeps the engine's voice,
    and a name is never a path."""

    def __init__(self, voice=None, environment=False, lexicon=None, dialect=None, voices=None, **settings):
        self._handle = None
        self._lock = _threading.Lock()
        # The sink appends to a list, not to self, so that the engine holds no cycle and is freed
        # as soon as its last reference goes.
        lines = []
        self._lines = lines
        self._sink = _MessageFn(lambda ctx, line: lines.append(line.decode("utf-8", "replace")))
        handle = _lib.vorex_new()
        if not handle:
            raise MemoryError()
        self._handle = handle
        _lib.vorex_on_message(handle, self._sink, None)
        with self._call() as h:
            if voice is not None:
                self._check(_lib.vorex_load_voice(h, _path_bytes(voice)))
            if voices is not None:
                self._check(_lib.vorex_load_voices(h, _path_bytes(voices)))
            if dialect is not None:
                self._check(_lib.vorex_set_dialect(h, dialect.encode()))
            if lexicon is not None:
                self._check(_lib.vorex_load_lexicon(h, _path_bytes(lexicon)))
            if environment:
                self._check(_lib.vorex_load_environment(h))
            for name, value in settings.items():
                self._check(_lib.vorex_set(h, name.encode(), float(value)))

    # The guard of every call: one thread at a time, the messages of this call only.
    class _Call:
        def __init__(self, engine):
            self.engine = engine

        def __enter__(self):
            e = self.engine
            e._lock.acquire()
            if e._handle is None:
                e._lock.release()
                raise Error(_MSG_CLOSED)
            e._lines.clear()
            return e._handle

        def __exit__(self, *exc):
            self.engine._lock.release()

    def _call(self):
        return Engine._Call(self)

    def _check(self, status):
        if status < 0:
            raise Error(_lib.vorex_error(self._handle).decode("utf-8", "replace"))
        return status

    @property
    def messages(self):
        """The warning and error lines of the last call, without their final newline."""
        return list(self._lines)

    @property
    def sample_rate(self):
        """The sample rate of speech with the current settings, in Hz."""
        with self._call() as h:
            rate = _lib.vorex_sample_rate(h)
        if rate < 0:
            raise Error(_MSG_BAD_RATE % self.get("SRATE"))
        return rate

    def set(self, name, value):
        """Sets a tuning value by name ("F0", "SPEED", ... or "LECTURA", "SENTENCES")."""
        with self._call() as h:
            self._check(_lib.vorex_set(h, name.encode(), float(value)))

    def get(self, name):
        """The value in force for a tuning name."""
        value = _ctypes.c_double()
        with self._call() as h:
            self._check(_lib.vorex_get(h, name.encode(), _ctypes.byref(value)))
        return value.value

    def speak(self, text):
        """The bytes of the WAV file of text (str, or UTF-8 bytes) at the engine's SPEED and F0."""
        return self._wav(_lib.vorex_speak_wav, text)

    def song_wav(self, text):
        """The bytes of the WAV file of a .tonsel song given as its text (str, or bytes), as
        `vorex -s` writes it; no song or WAV file is read or written. Its messages name it
        "cancion"."""
        return self._wav(_lib.vorex_song_wav, text)

    def _wav(self, fn, text):
        data = _text_bytes(text)
        wav = _ctypes.POINTER(_ctypes.c_ubyte)()
        size = _ctypes.c_size_t()
        with self._call() as h:
            self._check(fn(h, data, len(data), _ctypes.byref(wav), _ctypes.byref(size)))
        try:
            return _ctypes.string_at(wav, size.value)
        finally:
            _lib.vorex_release(wav)

    def samples(self, text):
        """The 16-bit samples of text, as an _array.array('h'), at sample_rate Hz."""
        data = _text_bytes(text)
        out = _array.array("h")
        failed = []

        def take(ctx, samples, n):
            try:
                out.frombytes(_ctypes.string_at(samples, 2 * n))
                return 0
            except BaseException as e:  # stop the rendering and raise it once the C call returns
                failed.append(e)
                return 1

        with self._call() as h:
            status = _lib.vorex_speak(h, data, len(data), _SamplesFn(take), None)
            if failed:
                raise failed[0]
            self._check(status)
        return out

    def stream(self, text):
        """Speaks text as it renders (as speak and samples; SENTENCES=1 gives the first sentence at
        once), yielding bytes of 16-bit little-endian samples and, in order between them, Mark(name,
        sample) for each mark. Leaving the loop early stops the rendering within one chunk."""
        data = _text_bytes(text)
        items = _queue.Queue(_STREAM_AHEAD)
        stop = _threading.Event()
        done = object()

        def put(item):
            while not stop.is_set():
                try:
                    items.put(item, timeout=0.1)
                    return True
                except _queue.Full:
                    pass
            return False

        def take(ctx, samples, n):
            chunk = _ctypes.string_at(samples, 2 * n)
            if _sys.byteorder == "big":
                swapped = _array.array("h", chunk)
                swapped.byteswap()
                chunk = swapped.tobytes()
            return 0 if put(chunk) else 1

        def mark(ctx, name, sample):
            put(Mark(name.decode("utf-8", "replace"), sample))

        samples_fn, mark_fn = _SamplesFn(take), _MarkFn(mark)

        def work():
            try:
                with self._call() as h:
                    _lib.vorex_on_mark(h, mark_fn, None)
                    try:
                        status = _lib.vorex_speak(h, data, len(data), samples_fn, None)
                    finally:
                        _lib.vorex_on_mark(h, _MarkFn(), None)
                    self._check(status)
            except BaseException as e:
                put(e)
            put(done)

        worker = _threading.Thread(target=work, daemon=True)
        worker.start()
        try:
            while True:
                item = items.get()
                if item is done:
                    return
                if isinstance(item, BaseException):
                    raise item
                yield item
        finally:
            stop.set()
            worker.join()

    def song(self, path, wav_path, stems=None, voice_only=False):
        """Renders a .tonsel song into wav_path, as `vorex -s`: stems names a directory for the
        channels as raw 32-bit float samples (trackN.f32) and their manifest.json, voice_only keeps
        only the sung channels."""
        with self._call() as h:
            self._check(_lib.vorex_song(h, _path_bytes(path), _path_bytes(wav_path), _path_bytes(stems),
                                        1 if voice_only else 0))

    def close(self):
        """Frees the engine; later calls raise Error. Closing twice is allowed."""
        with self._lock:
            handle, self._handle = self._handle, None
        if handle:
            _lib.vorex_free(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle:
            self._handle = None
            _lib.vorex_free(handle)
