#include "saver/music.h"

#include "package/names.h"
#include "saver/password.h"
#include "saver/saver.h"

#include <mmsystem.h>

namespace {

typedef MCIERROR(WINAPI* SendStringCall)(LPCSTR, LPSTR, UINT, HWND);
typedef MMRESULT(WINAPI* GetVolumeCall)(HANDLE, LPDWORD);
typedef MMRESULT(WINAPI* SetVolumeCall)(HANDLE, DWORD);

const char ALIAS[] = "slideshow_music";
// A play that ends sooner than this after it began is no loop but a file
// MCI cannot play to its end; it is not started again.
const DWORD SHORTEST_PLAY_MS = 250;

// The device's kind, by the extension make gives the file.
enum Kind { KIND_WAVE, KIND_MIDI, KIND_MPEG, KIND_OTHER };

// winmm while the music is open, with what it is played through.
HMODULE winmm;
SendStringCall send_string;
HWND notify_window;
DWORD play_started;
// The device volume changed for a WAV or MIDI file, to be given back:
// `set_volume` is null when none was.
SetVolumeCall set_volume;
DWORD old_volume;

Kind KindOf(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '.') dot = p;
    if (!dot) return KIND_OTHER;
    if (lstrcmpiA(dot, ".WAV") == 0) return KIND_WAVE;
    if (lstrcmpiA(dot, ".MID") == 0) return KIND_MIDI;
    if (lstrcmpiA(dot, ".MP3") == 0) return KIND_MPEG;
    return KIND_OTHER;
}

// One MCI command on the open music; 1 when MCI took it.
int Send(const char* command, HWND callback) {
    return send_string(command, nullptr, 0, callback) == 0;
}

int Play() {
    char command[64];
    wsprintfA(command, "seek %s to start", ALIAS);
    if (!Send(command, nullptr)) return 0;
    wsprintfA(command, "play %s notify", ALIAS);
    play_started = GetTickCount();
    return Send(command, notify_window);
}

// Through void (*)(): the generic function pointer type casts are meant for.
template <typename Call>
Call Find(const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(winmm, name)));
}

// Each channel of the system's volume for the device scaled to the user's.
// MCI has no volume command for WAV and MIDI devices; the first wave or
// MIDI output device, which the mappers play through on a system of one
// sound card, is the nearest there is.
void ScaleDeviceVolume(const char* get_name, const char* set_name) {
    GetVolumeCall get = Find<GetVolumeCall>(get_name);
    SetVolumeCall set = Find<SetVolumeCall>(set_name);
    DWORD volume = 0;
    if (!get || !set || get(nullptr, &volume) != MMSYSERR_NOERROR) return;
    DWORD left = LOWORD(volume) * DWORD(settings.volume) / slideshow::MAX_VOLUME;
    DWORD right = HIWORD(volume) * DWORD(settings.volume) / slideshow::MAX_VOLUME;
    if (set(nullptr, MAKELONG(left, right)) != MMSYSERR_NOERROR) return;
    set_volume = set;
    old_volume = volume;
}

void SetVolume(Kind kind) {
    if (settings.volume >= slideshow::MAX_VOLUME) return;
    if (kind == KIND_MPEG) {
        // mpegvideo's own volume runs from 0 to 1000.
        char command[64];
        wsprintfA(command, "setaudio %s volume to %d", ALIAS, settings.volume * 10);
        Send(command, nullptr);
    } else if (kind == KIND_WAVE) {
        ScaleDeviceVolume("waveOutGetVolume", "waveOutSetVolume");
    } else if (kind == KIND_MIDI) {
        ScaleDeviceVolume("midiOutGetVolume", "midiOutSetVolume");
    }
}

}  // namespace

void StartMusic(HWND window) {
    if (!settings.music[0] || settings.mute || settings.volume <= 0 || winmm) return;
    char path[MAX_PATH];
    lstrcpynA(path, data_directory, sizeof path);
    if (!AppendText(path, sizeof path, settings.music)) return;
    winmm = LoadSystemLibrary("winmm.dll");
    send_string = winmm ? Find<SendStringCall>("mciSendStringA") : nullptr;
    if (!send_string) {
        StopMusic();
        return;
    }
    notify_window = window;
    Kind kind = KindOf(settings.music);
    static const char* const TYPES[] = {" type waveaudio", " type sequencer", " type mpegvideo",
                                        ""};
    char command[MAX_PATH + 64];
    wsprintfA(command, "open \"%s\"%s alias %s", path, TYPES[kind], ALIAS);
    if (!Send(command, nullptr)) {
        // Opened by nothing: no device, or none for this kind of file.
        FreeLibrary(winmm);
        winmm = nullptr;
        return;
    }
    SetVolume(kind);
    if (!Play()) StopMusic();
}

void MusicNotified(WPARAM flags) {
    if (!winmm || flags != MCI_NOTIFY_SUCCESSFUL) return;
    if (GetTickCount() - play_started < SHORTEST_PLAY_MS || !Play()) StopMusic();
}

void StopMusic() {
    if (!winmm) return;
    if (send_string) {
        char command[64];
        wsprintfA(command, "close %s", ALIAS);
        Send(command, nullptr);
    }
    if (set_volume) set_volume(nullptr, old_volume);
    set_volume = nullptr;
    FreeLibrary(winmm);
    winmm = nullptr;
}
