// mciSendStringA: the media command strings, carried out on the devices
// open under their aliases.
#include "winmm/command.h"
#include "winmm/device.h"
#include "winmm/file_error.h"
#include "winmm/mixer.h"
#include "winmm/notice.h"
#include "winmm/testing.h"
#include "winmm/trouble.h"

#include "winmm/media_control.h"

#include "kernel32/winpath.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

namespace winmm {
namespace {

// A device open under its alias.
struct OpenDevice {
    MCIDEVICEID id = 0;
    std::string alias;
    bool paused = false;  // changes with the mixer locked, like the voice
    Voice voice;
};

// Commands may come from any thread; they run one at a time.
std::recursive_mutex g_commandMutex;
// The open devices outlive every static destructor: at the end of the
// process the audio thread, or a thread that holds the commands, may still
// reach them.
std::vector<std::unique_ptr<OpenDevice>>& g_open = *new std::vector<std::unique_ptr<OpenDevice>>;
MCIDEVICEID g_nextId = 1;

std::mutex g_observerMutex;
std::function<void(const std::string&, MCIERROR)> g_commandObserver;
std::function<void()> g_changeHandler;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

OpenDevice* Find(const std::string& alias) {
    for (auto& device : g_open)
        if (SameName(device->alias, alias)) return device.get();
    return nullptr;
}

// 0 for a regular file, else the error of opening what the path names.
MCIERROR CheckFile(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return FileOpenError(errno);
    return S_ISREG(st.st_mode) ? 0 : MCIERR_FILE_NOT_FOUND;
}

const DeviceOps* FindType(const std::string& type) {
    for (const DeviceOps* const* ops = kDevices; *ops; ++ops)
        if (SameName((*ops)->type, type)) return *ops;
    return nullptr;
}

// The device type for a file named without "type", from its extension.
std::string TypeFromExtension(const std::string& element) {
    size_t dot = element.find_last_of('.');
    size_t slash = element.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = element.substr(dot + 1);
    if (SameName(ext, "wav")) return "waveaudio";
    if (SameName(ext, "mid") || SameName(ext, "midi") || SameName(ext, "rmi")) return "sequencer";
    return "";
}

// The caller's return buffer.
class Reply {
public:
    Reply(LPSTR buffer, UINT size) : buffer_(buffer), size_(size) {}
    // MCIERR_PARAM_OVERFLOW when the text and its terminator do not fit; no
    // buffer at all takes any answer.
    MCIERROR Set(const std::string& text) {
        if (!buffer_ || size_ == 0) return 0;
        if (text.size() + 1 > size_) return MCIERR_PARAM_OVERFLOW;
        std::memcpy(buffer_, text.c_str(), text.size() + 1);
        return 0;
    }

private:
    LPSTR buffer_;
    UINT size_;
};

const char* ModeWord(const OpenDevice& device) {
    if (device.voice.playing) return "playing";
    return device.paused ? "paused" : "stopped";
}

// A command other than play that asked for "notify": it replaces the notice
// pending on the device and is itself done at once.
void NotifyDone(OpenDevice* device, HWND callback) {
    Settle(&device->voice.notice, MCI_NOTIFY_SUPERSEDED, device->id);
    PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, device->id);
}

void CloseDevice(OpenDevice* device, bool notify, HWND callback);

// At the end of the process every device still open is closed, as the
// platform closes a process's media devices, so that nothing it holds is
// left behind; what still sounds fades out within a bound, then the output
// stops, before the devices' static state goes. Waits a bound for the
// command lock: if a command or the courier's close still runs on another
// thread after it, the devices are left to that thread and the process's
// end, out of the mix.
// How long the end of the process waits for a command that another thread
// runs: the courier's closes take a few milliseconds.
constexpr int kExitLockWaitMs = 200;

void EndAtExit() {
    SetIdleAction(nullptr);  // the courier closes nothing from now on
    SetCloseAction(nullptr);
    // The courier holds the command lock for a moment while it closes an
    // idle device or songs that rang out: wait that long, no longer.
    std::unique_lock<std::recursive_mutex> lock(g_commandMutex, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitLockWaitMs);
    while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!lock.owns_lock()) {
        // Still held: the devices stay to that thread (they outlive the
        // process's end), and the output takes nothing more from them.
        Mixer::Instance().LeaveVoicesAtExit();
        return;
    }
    while (!g_open.empty()) {
        g_open.back()->voice.notice = {};
        CloseDevice(g_open.back().get(), false, nullptr);
    }
    Mixer::Instance().EndAtExit();
}

// On the notice courier, when songs that rang out wait for their close; a
// running command closes them itself when it ends.
void CloseRungOutSongs() {
    std::unique_lock<std::recursive_mutex> lock(g_commandMutex, std::try_to_lock);
    if (lock.owns_lock()) Mixer::Instance().CloseFinishedTails();
}

// On the notice courier, when the sound device has been idle a while.
void CloseIdleDevice() {
    std::unique_lock<std::recursive_mutex> lock(g_commandMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        Mixer::Instance().CloseIdleDevice();
    } else {
        // A command is running: look again a little later.
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        WatchIdle(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
}

MCIERROR Open(const Command& c, Reply* reply, HWND callback) {
    static bool closesAtExit =
        (std::atexit(EndAtExit), SetIdleAction(CloseIdleDevice), SetCloseAction(CloseRungOutSongs), true);
    (void)closesAtExit;
    const std::string alias = c.alias.empty() ? c.device : c.alias;
    if (Find(alias)) return c.alias.empty() ? MCIERR_DEVICE_OPEN : MCIERR_DUPLICATE_ALIAS;
    const std::string type = c.type.empty() ? TypeFromExtension(c.device) : c.type;
    const DeviceOps* ops = FindType(type);
    if (!ops) return MCIERR_INVALID_DEVICE_NAME;
    const std::string hostPath = winpath::ToHost(c.device);
    if (MCIERROR err = CheckFile(hostPath)) return err;

    DeviceSong* song = nullptr;
    if (MCIERROR err = ops->open(hostPath, kRenderFormat, &song)) {
        if (song) ops->close(song);
        return err;
    }
    if (!song) return MCIERR_INTERNAL;
    auto device = std::make_unique<OpenDevice>();
    device->id = g_nextId++;
    device->alias = alias;
    device->voice.ops = ops;
    device->voice.song = song;
    device->voice.id = device->id;
    if (MCIERROR err = reply->Set(std::to_string(device->id))) {
        ops->close(song);
        return err;
    }
    Mixer& mixer = Mixer::Instance();
    mixer.Lock();
    mixer.Add(&device->voice);
    if (c.notify) PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, device->id);
    mixer.Unlock();
    g_open.push_back(std::move(device));
    return 0;
}

// Why an open failed, in the words of one line on stderr.
std::string WhyNotOpened(const Command& c, MCIERROR error) {
    const std::string type = c.type.empty() ? TypeFromExtension(c.device) : c.type;
    const bool wave = SameName(type, "waveaudio");
    switch (error) {
        case MCIERR_FILE_NOT_FOUND: return "the file was not found";
        case MCIERR_FILE_READ: return "the file cannot be read";
        case MCIERR_INVALID_FILE:
            return wave ? "the file is not a valid wave file" : "the file is not a valid MIDI file";
        case MCIERR_WAVE_OUTPUTSUNSUITABLE: return "no sound output can play the file's format";
        case MCIERR_CANNOT_LOAD_DRIVER: return "no General MIDI SoundFont could be loaded";
        case MCIERR_OUT_OF_MEMORY: return "there is not enough memory for its sounds";
        case MCIERR_INVALID_DEVICE_NAME: return "the kind of file is not known";
        case MCIERR_PARAM_OVERFLOW: return "the answer does not fit";
        default: return "media error " + std::to_string(error);
    }
}

void SayNotOpened(const Command& c, MCIERROR error) {
    const std::string why = WhyNotOpened(c, error);
    std::fprintf(stderr, "velmora: cannot open %s: %s\n", c.device.c_str(), why.c_str());
    std::fflush(stderr);
    ReportTrouble(winpath::ToHost(c.device), why);
}

// Whether a command text only asks (a status query), which changes no mode.
bool OnlyAsks(std::string_view text) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos) return true;
    std::string_view verb = text.substr(at, 6);
    return SameName(std::string(verb), "status");
}

void CloseDevice(OpenDevice* device, bool notify, HWND callback) {
    Mixer& mixer = Mixer::Instance();
    mixer.Lock();
    // Out of the voices without a halt: what still sounds rings out in the
    // mix (released, if it was playing), and the mixer closes the song when
    // it is quiet; the close resets the synthesiser then.
    const bool ringsOn = mixer.Retire(&device->voice);
    Settle(&device->voice.notice, MCI_NOTIFY_ABORTED, device->id);
    if (notify) PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, device->id);
    mixer.Unlock();
    // Out of the mixer, so the audio thread no longer sees it.
    if (!ringsOn) device->voice.ops->close(device->voice.song);
    for (auto it = g_open.begin(); it != g_open.end(); ++it) {
        if (it->get() == device) {
            g_open.erase(it);
            break;
        }
    }
}

MCIERROR Play(const Command& c, OpenDevice* device, HWND callback) {
    Voice& voice = device->voice;
    const uint32_t length = voice.ops->length_ms(voice.song);
    if ((c.hasFrom && c.from > length) || (c.hasTo && c.to > length)) return MCIERR_OUTOFRANGE;
    const uint32_t end = c.hasTo ? c.to : length;
    if (!c.hasFrom && voice.ops->position_ms(voice.song) > end) return MCIERR_OUTOFRANGE;

    Mixer& mixer = Mixer::Instance();
    if (c.hasFrom) {
        mixer.Halt(&voice);
        voice.ops->seek_ms(voice.song, c.from);
    }
    if (c.notify) {
        Settle(&voice.notice, MCI_NOTIFY_SUPERSEDED, device->id);
        voice.notice = {callback != nullptr, callback};
    } else if (c.hasFrom || c.hasTo) {
        Settle(&voice.notice, MCI_NOTIFY_ABORTED, device->id);
    }
    device->paused = false;
    mixer.Start(&voice, end);
    return 0;
}

MCIERROR Status(const Command& c, OpenDevice* device, Reply* reply) {
    const Voice& voice = device->voice;
    switch (c.item) {
        case StatusItem::Length:
            return reply->Set(std::to_string(voice.ops->length_ms(voice.song)));
        case StatusItem::Position:
            return reply->Set(std::to_string(voice.ops->position_ms(voice.song)));
        case StatusItem::Mode:
            return reply->Set(ModeWord(*device));
        case StatusItem::Ready:
        case StatusItem::MediaPresent:
            return reply->Set("true");
        case StatusItem::TimeFormat:
            return reply->Set("milliseconds");
        case StatusItem::StartPosition:
            return reply->Set("0");
    }
    return MCIERR_INTERNAL;
}

// A command to an open device, with the mixer locked.
MCIERROR Control(const Command& c, OpenDevice* device, Reply* reply, HWND callback) {
    Mixer& mixer = Mixer::Instance();
    Voice& voice = device->voice;
    MCIERROR err = 0;
    switch (c.verb) {
        case Verb::Play:
            return Play(c, device, callback);
        case Verb::Pause:
            if (voice.playing) {
                mixer.Halt(&voice);
                device->paused = true;
                if (!voice.ops->pause_keeps_notice) Settle(&voice.notice, MCI_NOTIFY_ABORTED, device->id);
            }
            break;
        case Verb::Resume:
            if (device->paused) {
                device->paused = false;
                mixer.Start(&voice, voice.end_ms);
            }
            break;
        case Verb::Stop:
            mixer.Halt(&voice);
            device->paused = false;
            Settle(&voice.notice, MCI_NOTIFY_ABORTED, device->id);
            break;
        case Verb::Seek: {
            const uint32_t length = voice.ops->length_ms(voice.song);
            uint32_t to = c.seekTarget == SeekTarget::Start ? 0
                          : c.seekTarget == SeekTarget::End ? length
                                                            : c.seekTo;
            if (to > length) return MCIERR_OUTOFRANGE;
            mixer.Halt(&voice);
            device->paused = false;
            Settle(&voice.notice, MCI_NOTIFY_ABORTED, device->id);
            voice.ops->seek_ms(voice.song, to);
            break;
        }
        case Verb::Set:
            break;  // milliseconds, the one time format, is always in force
        case Verb::Status:
            err = Status(c, device, reply);
            break;
        case Verb::Open:
        case Verb::Close:
            return MCIERR_INTERNAL;
    }
    if (err == 0 && c.notify) NotifyDone(device, callback);
    return err;
}

// A seek's slow part (a wave file that cannot seek is decoded again), done
// before the mixer is locked so that the audio thread never waits for it;
// the seek under the lock then only swaps it in.
void PrepareSeekTo(const OpenDevice* device, uint32_t ms) {
    const Voice& voice = device->voice;
    if (voice.ops->prepare_seek) voice.ops->prepare_seek(voice.song, ms);
}

void PrepareSeek(const Command& c, OpenDevice* device) {
    const Voice& voice = device->voice;
    if (!voice.ops->prepare_seek) return;
    const uint32_t length = voice.ops->length_ms(voice.song);
    if (c.verb == Verb::Play && c.hasFrom && c.from <= length) {
        PrepareSeekTo(device, c.from);
    } else if (c.verb == Verb::Seek) {
        uint32_t to = c.seekTarget == SeekTarget::Start ? 0 : c.seekTarget == SeekTarget::End ? length : c.seekTo;
        if (to <= length) PrepareSeekTo(device, to);
    }
}

MCIERROR Execute(std::string_view text, Reply* reply, HWND callback) {
    Command c;
    if (MCIERROR err = ParseCommand(text, &c)) return err;
    Mixer& mixer = Mixer::Instance();
    // Every command checks that the output is still there (a sound device
    // can go away at any time).
    if (mixer.output()) mixer.EnsureOutput();

    if (c.verb == Verb::Open) {
        MCIERROR err = Open(c, reply, callback);
        // Play sends its open while a song may still be open under the
        // alias; that refusal is part of how resuming works, not a song
        // that cannot be opened.
        if (err && err != MCIERR_DUPLICATE_ALIAS && err != MCIERR_DEVICE_OPEN) SayNotOpened(c, err);
        return err;
    }
    if (c.verb == Verb::Close && SameName(c.device, "all")) {
        while (!g_open.empty()) CloseDevice(g_open.back().get(), false, nullptr);
        if (c.notify) PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, 0);
        return 0;
    }
    OpenDevice* device = Find(c.device);
    if (!device) return MCIERR_INVALID_DEVICE_NAME;
    // The output starts when the first song plays. One that cannot start
    // (no thread for it) fails the command; the next play tries again.
    if (c.verb == Verb::Play || c.verb == Verb::Resume) {
        mixer.EnsureOutput();
        if (!mixer.output()) return MCIERR_HARDWARE;
    }
    if (c.verb == Verb::Close) {
        CloseDevice(device, c.notify, callback);
        return 0;
    }
    PrepareSeek(c, device);
    mixer.Lock();
    MCIERROR err = Control(c, device, reply, callback);
    mixer.Unlock();
    return err;
}

}  // namespace
}  // namespace winmm

MCIERROR WINAPI mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback) {
    using namespace winmm;
    if (returnString && returnLength > 0) returnString[0] = '\0';
    std::string_view text;
    MCIERROR result;
    {
        std::lock_guard<std::recursive_mutex> lock(g_commandMutex);
        if (!command) {
            result = MCIERR_MISSING_PARAMETER;
        } else {
            // Bounded: a text with no terminator in reach is refused whole.
            text = std::string_view(command, strnlen(command, kMaxCommandLength + 1));
            Reply reply(returnString, returnLength);
            result = Execute(text, &reply, callback);
        }
        // Songs whose ring-out ended while the command ran (the courier
        // leaves them to the command).
        Mixer::Instance().CloseFinishedTails();
    }
    std::function<void(const std::string&, MCIERROR)> observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_commandObserver;
    }
    if (observer) observer(std::string(text), result);
    if (!OnlyAsks(text)) {
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> lock(g_observerMutex);
            changed = g_changeHandler;
        }
        if (changed) changed();
    }
    return result;
}

MCIDEVICEID WINAPI mciGetDeviceIDA(LPCSTR device) {
    using namespace winmm;
    if (!device) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_commandMutex);
    const OpenDevice* open = Find(device);
    return open ? open->id : 0;
}

namespace winmm {

MediaState MediaStateOf(const std::string& alias) {
    using namespace winmm;
    std::lock_guard<std::recursive_mutex> lock(g_commandMutex);
    MediaState state;
    OpenDevice* device = Find(alias);
    if (!device) return state;
    Mixer& mixer = Mixer::Instance();
    mixer.Lock();
    const Voice& voice = device->voice;
    state.open = true;
    state.playing = voice.playing;
    state.paused = !voice.playing && device->paused;
    state.positionMs = voice.ops->position_ms(voice.song);
    state.lengthMs = voice.ops->length_ms(voice.song);
    mixer.Unlock();
    return state;
}

bool SeekMedia(const std::string& alias, uint32_t ms) {
    using namespace winmm;
    {
        std::lock_guard<std::recursive_mutex> lock(g_commandMutex);
        OpenDevice* device = Find(alias);
        if (!device) return false;
        Voice& voice = device->voice;
        // The length is fixed once the song is open; the commands are held
        // off, so nothing else seeks meanwhile.
        const uint32_t to = std::min(ms, voice.ops->length_ms(voice.song));
        PrepareSeekTo(device, to);
        Mixer& mixer = Mixer::Instance();
        mixer.Lock();
        const bool wasPlaying = voice.playing;
        mixer.Halt(&voice);
        voice.ops->seek_ms(voice.song, to);
        // The play's own end and notice go on from the new place.
        if (wasPlaying) mixer.Start(&voice, voice.end_ms);
        mixer.Unlock();
    }
    return true;
}

bool StopMediaAtStart(const std::string& alias) {
    std::lock_guard<std::recursive_mutex> lock(winmm::g_commandMutex);
    if (!winmm::Find(alias)) return false;
    std::string command = "seek " + alias + " to start";
    return mciSendStringA(command.c_str(), nullptr, 0, nullptr) == 0;
}

void SetMediaChangeHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(winmm::g_observerMutex);
    winmm::g_changeHandler = std::move(handler);
}

void SetOutputGain(double gain) {
    // No number at all (NaN) changes nothing: it would make every sample
    // NaN, which the output turns into full scale. The rest, infinities
    // included, is held to 0..1.
    if (std::isnan(gain)) return;
    winmm::Mixer::Instance().SetGain(float(gain < 0 ? 0 : gain > 1 ? 1 : gain));
}

double OutputGain() { return winmm::Mixer::Instance().gain(); }

}  // namespace winmm

namespace winmm_testing {

void SetCommandObserver(std::function<void(const std::string&, MCIERROR)> observer) {
    std::lock_guard<std::mutex> lock(winmm::g_observerMutex);
    winmm::g_commandObserver = std::move(observer);
}

void UseManualClock() {
    std::lock_guard<std::recursive_mutex> lock(winmm::g_commandMutex);
    winmm::Mixer::Instance().ChooseManualClock();
}

void AdvanceClock(unsigned milliseconds) { winmm::AdvanceManualClock(milliseconds); }

void UseCapture(const std::string& path, int blockFrames) {
    std::lock_guard<std::recursive_mutex> lock(winmm::g_commandMutex);
    winmm::Mixer::Instance().ChooseCapture(path);
    winmm::SetCaptureBlockFrames(blockFrames);
}

void SetMixerLockObserver(void (*observer)()) { winmm::Mixer::Instance().WatchLock(observer); }

void HoldCommandsOnAnotherThread(unsigned milliseconds) {
    std::promise<void> held;
    std::future<void> holding = held.get_future();
    std::thread([milliseconds, &held] {
        std::lock_guard<std::recursive_mutex> lock(winmm::g_commandMutex);
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }).detach();
    holding.wait();
}

void LeaveClosedSongsOutOfTheMix(bool leave) { winmm::Mixer::Instance().LeaveTailsOutOfTheMix(leave); }

void Reset() {
    using namespace winmm;
    std::lock_guard<std::recursive_mutex> lock(g_commandMutex);
    Mixer& mixer = Mixer::Instance();
    mixer.LeaveTailsOutOfTheMix(false);
    mixer.Lock();
    for (auto& device : g_open) {
        device->voice.notice = {};
        mixer.Halt(&device->voice);
        mixer.Remove(&device->voice);
    }
    mixer.Unlock();
    for (auto& device : g_open) device->voice.ops->close(device->voice.song);
    g_open.clear();
    g_nextId = 1;
    mixer.ForgetOutput();
}

}  // namespace winmm_testing
