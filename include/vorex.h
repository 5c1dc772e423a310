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
 * without the final newline. Messages are never printed: install a sink with vorex_on_message.
 * Link with -lvorex (pkg-config vorex, or CMake: find_package(vorex) and the target vorex::vorex).
 */
#ifndef VOREX_H
#define VOREX_H

#include <stddef.h>
#include <stdint.h>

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
 * extended reading), 0 (the default) does not. Refused: an unknown name, a SPEED not above 0 or not
 * finite, an F0 not above 0 or not finite, a non-finite other value, an SRATE that gives no usable
 * sample rate. */
VOREX_API int vorex_set(vorex *v, const char *name, double value);
/* The value in force for a tuning name (or "LECTURA"). */
VOREX_API int vorex_get(const vorex *v, const char *name, double *value);
/* Reads a voice file (.vrx) as `vorex -c` does; its bad lines are warnings for the message sink. */
VOREX_API int vorex_load_voice(vorex *v, const char *path);
/* Takes the tuning values set in the process environment, as the command line does. */
VOREX_API int vorex_load_environment(vorex *v);
/* Receives each warning and error line (and a song's summary lines), without the final newline,
 * during the calls on this engine. fn NULL: no sink. */
VOREX_API void vorex_on_message(vorex *v, void (*fn)(void *ctx, const char *line), void *ctx);

/* Speaks len bytes of UTF-8 text (cut at 99999 bytes with a warning, and at a NUL byte) at the
 * engine's SPEED and F0, handing the 16-bit mono samples at vorex_sample_rate() to fn in order, in
 * chunks: exactly the samples of `vorex "text" out.wav` with the same settings. fn returns non-zero
 * to stop; vorex_speak then returns 1 at once. */
VOREX_API int vorex_speak(vorex *v, const char *text, size_t len,
                          int (*fn)(void *ctx, const int16_t *samples, size_t n), void *ctx);
/* The same utterance as the bytes of the WAV file the command line writes. *wav is freed with
 * vorex_release. */
VOREX_API int vorex_speak_wav(vorex *v, const char *text, size_t len, unsigned char **wav, size_t *size);
/* The sample rate of speech with the current settings, Hz; -1 when SRATE gives no usable rate. */
VOREX_API int vorex_sample_rate(const vorex *v);
/* Renders a .tonsel song into a WAV file, as `vorex -s song wav [--stems DIR] [--no-int]`: stems_dir
 * NULL exports no stems, voice_only non-zero keeps only the sung channels. */
VOREX_API int vorex_song(vorex *v, const char *song_path, const char *wav_path, const char *stems_dir,
                         int voice_only);
/* Frees memory the library handed over (vorex_speak_wav's WAV). NULL is allowed. */
VOREX_API void vorex_release(void *p);
/* The message of the last failed call on this engine, "" when the last call succeeded. */
VOREX_API const char *vorex_error(const vorex *v);
/* The library's version, e.g. "1.1.0". */
VOREX_API const char *vorex_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VOREX_H */
