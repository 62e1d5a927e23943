// Owners of OpenAL's objects: the playback and capture devices, a context,
// the ring's buffer names and a source name. Declared in the order they
// are made, they are released newest first. Each reads as the handle it
// owns, so OpenAL calls take it as they would the bare handle.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <memory>

struct PlaybackDeviceCloser {
    void operator()(ALCdevice *device) const { ::alcCloseDevice(device); }
};
struct CaptureDeviceCloser {
    void operator()(ALCdevice *device) const { ::alcCaptureCloseDevice(device); }
};
struct ContextDestroyer {
    void operator()(ALCcontext *context) const
    {
        // The context is current for the process; it is not left dangling.
        if (::alcGetCurrentContext() == context) ::alcMakeContextCurrent(NULL);
        ::alcDestroyContext(context);
    }
};

template <typename T, typename Release>
class ALCOwned {
public:
    ALCOwned() = default;
    explicit ALCOwned(T *handle) : m_handle(handle) {}
    void reset(T *handle) { m_handle.reset(handle); }
    operator T *() const { return m_handle.get(); }

private:
    std::unique_ptr<T, Release> m_handle;
};

using PlaybackDevice = ALCOwned<ALCdevice, PlaybackDeviceCloser>;
using CaptureDevice = ALCOwned<ALCdevice, CaptureDeviceCloser>;
using ALContext = ALCOwned<ALCcontext, ContextDestroyer>;

// Buffer names, generated into data() on the current context.
template <ALsizei N>
class ALBufferNames {
public:
    ALBufferNames() = default;
    ALBufferNames(const ALBufferNames &) = delete;
    ALBufferNames &operator=(const ALBufferNames &) = delete;
    ~ALBufferNames()
    {
        for (ALuint &buffer : m_names)
            if (::alIsBuffer(buffer)) ::alDeleteBuffers(1, &buffer);
    }
    operator ALuint *() { return m_names.data(); }
    const ALuint *begin() const { return m_names.data(); }
    const ALuint *end() const { return m_names.data() + N; }

private:
    std::array<ALuint, N> m_names{};
};

// A source name, generated into put(); stopped and emptied of its queue
// before it is deleted.
class ALSourceName {
public:
    ALSourceName() = default;
    ALSourceName(const ALSourceName &) = delete;
    ALSourceName &operator=(const ALSourceName &) = delete;
    ~ALSourceName()
    {
        if (!::alIsSource(m_name)) return;
        ::alSourceStop(m_name);
        ::alSourcei(m_name, AL_BUFFER, 0);
        ::alDeleteSources(1, &m_name);
    }
    ALuint *put() { return &m_name; }
    operator ALuint() const { return m_name; }

private:
    ALuint m_name = 0;
};
