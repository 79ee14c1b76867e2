/* For benchmarks, preloaded into a program that plays through SDL
 * (LD_PRELOAD=libfirst_sound_shim.so FIRST_SOUND_FILE=path): wraps the
 * audio callback the program gives SDL_OpenAudioDevice and writes, once,
 * the wall-clock time (CLOCK_REALTIME, ns since the epoch) at which the
 * first callback that carried a sample above -48 dBFS returned. The same
 * measure for velmora and for the fluidsynth player, so their first sounds
 * compare. 16-bit and float samples. */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static SDL_AudioCallback real_callback;
static SDL_AudioFormat format;
static int done;

static void write_time(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const char *path = getenv("FIRST_SOUND_FILE");
    FILE *f = path ? fopen(path, "w") : NULL;
    if (!f) return;
    fprintf(f, "first_sound_unix_ns %lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    fclose(f);
}

static void callback(void *userdata, Uint8 *stream, int len) {
    real_callback(userdata, stream, len);
    if (done) return;
    int audible = 0;
    if (SDL_AUDIO_ISFLOAT(format) && SDL_AUDIO_BITSIZE(format) == 32) {
        const float *s = (const float *)stream;
        for (int i = 0; i < len / 4 && !audible; ++i) audible = fabsf(s[i]) >= 1.0f / 256;
    } else if (SDL_AUDIO_BITSIZE(format) == 16) {
        const Sint16 *s = (const Sint16 *)stream;
        for (int i = 0; i < len / 2 && !audible; ++i) audible = s[i] >= 128 || s[i] <= -128;
    }
    if (audible) {
        done = 1;
        write_time();
    }
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char *device, int iscapture, const SDL_AudioSpec *desired,
                                      SDL_AudioSpec *obtained, int allowed_changes) {
    typedef SDL_AudioDeviceID (*open_fn)(const char *, int, const SDL_AudioSpec *, SDL_AudioSpec *, int);
    open_fn real = (open_fn)dlsym(RTLD_NEXT, "SDL_OpenAudioDevice");
    if (!real || !desired || !desired->callback || iscapture) {
        return real ? real(device, iscapture, desired, obtained, allowed_changes) : 0;
    }
    SDL_AudioSpec want = *desired;
    SDL_AudioSpec have;
    real_callback = desired->callback;
    want.callback = callback;
    /* The format is what SDL delivers to the callback: keep it fixed. */
    SDL_AudioDeviceID id = real(device, iscapture, &want, &have, allowed_changes & ~SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    format = have.format;
    if (obtained) *obtained = have;
    return id;
}
