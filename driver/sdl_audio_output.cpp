#include "sdl_audio_output.h"

#include <SDL.h>
#ifdef __linux__
#include <dlfcn.h>
#endif

#include "sound_driver.h"

namespace {

#ifdef __linux__
void SayNothing(const char*, int, const char*, int, const char*, ...) {}
#endif

// ALSA writes its own complaints to standard error (a missing card, an
// unknown default device) while SDL asks it for devices; the driver says
// what failed in its own words. ALSA allows an error handler to be set: one
// that says nothing is set before SDL loads the library (the same loaded
// copy is then the one SDL uses).
void QuietAlsaMessages() {
#ifdef __linux__
    static bool done = false;
    if (done) return;
    done = true;
    // Kept loaded for the life of the process: the handler stays set.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return; // no ALSA: nothing to quiet
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    const auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(SayNothing);
#endif
}

class SdlAudioOutput final : public AudioOutput {
  public:
    ~SdlAudioOutput() override {
        // The driver was made first, so it is still there to let go of us.
        if (SoundDriver::Instance().Output() == this) SoundDriver::Instance().SetOutput(nullptr);
        Close();
        Release();
    }

    std::vector<std::string> ListDevices() override {
        names_.clear();
        if (!StartAudio()) return {};
        // The default device first, by name when the system tells it.
        char* defaultName = nullptr;
        SDL_AudioSpec spec{};
        std::string first;
        if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName) {
            first = defaultName;
            SDL_free(defaultName);
        }
        std::vector<std::string> named;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name && first != name) named.emplace_back(name);
        }
        // Only outputs that exist are offered: a system that names no device
        // and no default has nothing to play on. With one device and no
        // default named, that device is the default.
        if (first.empty()) {
            if (named.empty()) return {};
            first = named.size() == 1 ? named.front() : "Default output";
            if (named.size() == 1) named.clear();
        }
        // SDL's stand-in drivers (chosen by SDL_AUDIODRIVER) name their one
        // device as a system's output; nobody hears either.
        const char* driver = SDL_GetCurrentAudioDriver();
        const std::string kind = driver ? driver : "";
        if (kind == "dummy")
            first = "SDL's dummy audio: nothing is heard";
        else if (kind == "disk")
            first = "SDL's disk audio: written to a file, not heard";
        std::vector<std::string> list{first};
        names_.push_back(""); // opened by no name: the system's default
        for (const std::string& name : named) {
            list.push_back(name);
            names_.push_back(name);
        }
        return list;
    }

    bool Open(int index, Renderer render, std::string& error) override {
        if (device_ != 0) return true;
        if (!StartAudio()) {
            error = SDL_GetError();
            return false;
        }
        if (index < 0 || index >= static_cast<int>(names_.size())) {
            error = "no such device";
            return false;
        }
        render_ = std::move(render);
        SDL_AudioSpec want{};
        want.freq = DriverSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = DriverChannels;
        want.samples = DriverBufferFrames;
        want.callback = &SdlAudioOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device plays.
        device_ = SDL_OpenAudioDevice(names_[index].empty() ? nullptr : names_[index].c_str(), 0,
                                      &want, &have, 0);
        if (device_ == 0) {
            error = SDL_GetError();
            render_ = nullptr;
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_); // waits for the callback to finish
        device_ = 0;
        render_ = nullptr;
    }

    bool IsOpen() const override { return device_ != 0; }
    void Lock() override {
        if (device_) SDL_LockAudioDevice(device_);
    }
    void Unlock() override {
        if (device_) SDL_UnlockAudioDevice(device_);
    }

    void Release() override {
        if (!startedAudio_) return;
        Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        startedAudio_ = false;
    }

  private:
    bool StartAudio() {
        if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
        QuietAlsaMessages();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        startedAudio_ = true;
        return true;
    }

    // SDL calls this on its audio thread with the device locked.
    static void Callback(void* self, Uint8* stream, int bytes) {
        auto* output = static_cast<SdlAudioOutput*>(self);
        const int frames = bytes / static_cast<int>(DriverChannels * sizeof(int16_t));
        if (output->render_)
            output->render_(reinterpret_cast<int16_t*>(stream), frames);
        else
            SDL_memset(stream, 0, static_cast<size_t>(bytes));
    }

    std::vector<std::string> names_;
    SDL_AudioDeviceID device_ = 0;
    Renderer render_;
    bool startedAudio_ = false;
};

} // namespace

void UseSdlAudioOutput() {
    // The driver first: statics end in reverse order, the output before it.
    SoundDriver& driver = SoundDriver::Instance();
    static SdlAudioOutput output;
    driver.SetOutput(&output);
}
