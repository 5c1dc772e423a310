/* Speaks a Spanish sentence into a WAV file through libvorex:
 *   cc hola.c $(pkg-config --cflags --libs vorex) -o hola && ./hola "Hola, mundo." hola.wav */
#include <stdio.h>
#include <string.h>
#include <vorex.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "uso: %s \"texto\" salida.wav\n", argv[0]);
        return 2;
    }
    vorex *v = vorex_new();
    unsigned char *wav = NULL;
    size_t size = 0;
    if (v == NULL || vorex_speak_wav(v, argv[1], strlen(argv[1]), &wav, &size) != 0) {
        fprintf(stderr, "%s\n", v ? vorex_error(v) : "memoria insuficiente");
        vorex_free(v);
        return 1;
    }
    FILE *f = fopen(argv[2], "wb");
    int ok = f != NULL && fwrite(wav, 1, size, f) == size;
    if (f != NULL && fclose(f) != 0) ok = 0;
    vorex_release(wav);
    vorex_free(v);
    return ok ? 0 : 1;
}
