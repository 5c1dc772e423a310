/* vorex: Spanish speech and song synthesis as a library.
 *
 * An engine (struct vorex) holds every setting and working buffer of one synthesizer: the 56 tuning
 * values, the voice file's phoneme and channel settings, and the state of a rendering. Engines share
 * nothing, so any number of threads may each use their own engine at the same time; one engine is
 * used by one thread at a time (calls on the same engine from two threads at once must be serialised
 * by the caller).
 *
 * Every int function returns 0 on success and -1 on an error (vorex_speak also 1 when the callback
 * stopped it); after an error vorex_error gives its Spanish message, the one the command line prints,
 * without the final newline. Messages are never printed: install a sink with vorex_on_message2 (or
 * vorex_on_message).
 *
 * Callbacks (the message sink, vorex_speak's sample function) run on the thread that made the call,
 * before it returns, never on a thread of the library's own (with THREADS above 1 the helper threads
 * render only; everything is handed over from the calling thread). They must not call functions on
 * the same engine: it is in the middle of that call. They may use other engines.
 *
 * Link with -lvorex (pkg-config vorex, or CMake: find_package(vorex) and the target vorex::vorex).
 * VOREX_VERSION_MAJOR, VOREX_VERSION_MINOR and VOREX_VERSION_PATCH give the version of this header at
 * compile time, vorex_version() that of the library at run time.
 */
#ifndef VOREX_H
#define VOREX_H

#include <stddef.h>
#include <stdint.h>

#include "vorex_version.h"

#if defined(__GNUC__)
#define VOREX_API __attribute__((visibility("default")))
#else
#define VOREX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorex vorex;

/* A new engine with the default settings; the environment is not read. NULL when out of memory. */
VOREX_API vorex *vorex_new(void);
/* Frees the engine (NULL is allowed). */
VOREX_API void vorex_free(vorex *v);

/* Sets a tuning value by the name of its environment variable ("F0", "SPEED", "VOL", ... as listed by
 * `vorex --dump-vrx`), with the precedence of the environment: over voice files and song directives.
 * Also "LECTURA": 1 reads dates, times, prices, ordinals, units and abbreviations as words (the
 * extended reading), 0 (the default) does not; "SENTENCES": 1 is sentence mode (each sentence
 * spoken on its own and handed over as soon as it is rendered, as `vorex --sentences`); and
 * "THREADS": the threads one rendering of speech may use, a whole number from 1 (the default: the
 * calling thread only) to 256, as `vorex -j`; "SSML": 1 takes the texts of vorex_speak and
 * vorex_speak_wav as SSML documents, as `vorex --ssml`.
 * Refused: an unknown name, a SPEED not above 0 or not finite, an F0 not above 0 or not finite, a
 * non-finite other value, an SRATE that gives no usable sample rate, a THREADS outside its range. */
VOREX_API int vorex_set(vorex *v, const char *name, double value);
/* The value in force for a tuning name (or "LECTURA", "SENTENCES", "SSML", "THREADS"). */
VOREX_API int vorex_get(const vorex *v, const char *name, double *value);
/* Reads a voice file (.vrx) as `vorex -c` does; its bad lines are warnings for the message sink. */
VOREX_API int vorex_load_voice(vorex *v, const char *path);
/* The voices directory of SSML's `<voice name="NAME">`: NAME is the file NAME.vrx there (NAME of 1
 * to 64 bytes of a-z, 0-9, '_' and '-'), as `vorex -v NAME` finds it in VOREX_VOICES. A name is never
 * a path: a document only names voices. A found voice is read over the built-in voice (not over the
 * voice of vorex_load_voice) with the values vorex_set and vorex_load_environment gave, taken when
 * the document is spoken, as `-v NAME` reads it with those values in the environment: the same
 * samples as `VOREX_VOICES=dir vorex --ssml`. A name that is no voice there is a warning for the
 * message sink and its text is spoken in the engine's voice. Calling it again replaces the
 * directory; it fails (-1, the directory kept) for NULL or a path that is not a directory. */
VOREX_API int vorex_load_voices(vorex *v, const char *dir);
/* Reads a lexicon: UTF-8 lines "palabra = como se lee" ('#' comments), applied to the text before
 * it is read (whole words, without regard to case; a later line for the same word wins). Adds to
 * the lexicons read before; its bad lines are warnings for the message sink. */
VOREX_API int vorex_load_lexicon(vorex *v, const char *path);
/* "es-419" (the default): z, ce, ci sound /s/ and "$" is the peso; "es-ES": z, ce, ci sound /θ/, as
 * in central and northern Spain, and "$" is the dollar. Refused: any other name. */
VOREX_API int vorex_set_dialect(vorex *v, const char *dialect);
/* Takes the tuning values set in the process environment, as the command line does. */
VOREX_API int vorex_load_environment(vorex *v);
/* The kind of a message line. */
enum {
    VOREX_MSG_ERROR = 0,   /* the call fails; vorex_error gives the same line */
    VOREX_MSG_WARNING = 1, /* the call goes on ("aviso: ...", a skipped line of a file) */
    VOREX_MSG_REPORT = 2   /* what a song run made: its summary lines */
};
/* Receives each error, warning and report line with its kind, without the final newline, during the
 * calls on this engine. line is valid only during the callback. fn NULL: no sink. Installing this
 * sink or the one of vorex_on_message replaces the other. */
VOREX_API void vorex_on_message2(vorex *v, void (*fn)(void *ctx, int kind, const char *line), void *ctx);
/* The same lines without their kind. */
VOREX_API void vorex_on_message(vorex *v, void (*fn)(void *ctx, const char *line), void *ctx);

/* Speaks len bytes of UTF-8 text (cut at 99999 bytes with a warning, and at a NUL byte) at the
 * engine's SPEED and F0, handing the 16-bit mono samples at vorex_sample_rate() to fn in order, in
 * chunks of at most 2048: exactly the samples of `vorex "text" out.wav` with the same settings. fn
 * returns non-zero to stop; vorex_speak then returns 1 at once. In sentence mode fn gets the first
 * sentence's samples before the later sentences are read. With vorex_set(v, "SSML", 1) the text is
 * an SSML document (at most 99999 bytes, refused whole when longer); a document that is refused
 * returns -1 with its message. */
VOREX_API int vorex_speak(vorex *v, const char *text, size_t len,
                          int (*fn)(void *ctx, const int16_t *samples, size_t n), void *ctx);
/* Receives each mark of the text vorex_speak speaks, with its position in samples from the start of
 * the output (the first sample of the speech after it), in order between the chunks: every sample
 * before that position has been handed to the samples callback, none after it. A mark never changes
 * the samples. fn NULL: marks are not reported. */
VOREX_API void vorex_on_mark(vorex *v, void (*fn)(void *ctx, const char *name, uint64_t sample), void *ctx);
/* The same utterance as the bytes of the WAV file the command line writes. *wav is freed with
 * vorex_release. */
VOREX_API int vorex_speak_wav(vorex *v, const char *text, size_t len, unsigned char **wav, size_t *size);
/* The sample rate of speech with the current settings, Hz; -1 when SRATE gives no usable rate. */
VOREX_API int vorex_sample_rate(const vorex *v);
/* Renders a .tonsel song into a WAV file, as `vorex -s song wav [--stems DIR] [--no-int]`: stems_dir
 * NULL exports no stems, voice_only non-zero keeps only the sung channels. */
VOREX_API int vorex_song(vorex *v, const char *song_path, const char *wav_path, const char *stems_dir, int voice_only);
/* Renders len bytes of a .tonsel song (read as the command line reads a song file of those bytes;
 * its messages name it "cancion") and gives the WAV file's bytes in *wav, freed with vorex_release:
 * the bytes `vorex -s` writes for it. No song or WAV file is written (a long song keeps samples in
 * a nameless temporary file, as `vorex -s` does). The song's stems are not made. */
VOREX_API int vorex_song_wav(vorex *v, const char *text, size_t len, unsigned char **wav, size_t *size);
/* Frees memory the library handed over (vorex_speak_wav's and vorex_song_wav's WAV). NULL is allowed. */
VOREX_API void vorex_release(void *p);
/* The message of the last failed call on this engine, "" when the last call succeeded. The string
 * belongs to the engine: it stays valid, unchanged, until the next call on the same engine that
 * returns an int (each one clears or sets it) or vorex_free. */
VOREX_API const char *vorex_error(const vorex *v);
/* The library's version, e.g. "1.1.0". */
VOREX_API const char *vorex_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VOREX_H */
