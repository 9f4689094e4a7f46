// KSAScreenRecorderImpl: KSAScreenRecorder over the capture library. It holds one capture handle
// from its construction to its destruction; without the library every operation does nothing
// and StartRecording answers false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KSACamtasiaImports.h"
#include "KSAScreenRecorder.h"

class KSAScreenRecorderImpl final : public KSAScreenRecorder {
public:
    // The path of the next recording file (called by each StartRecording).
    using PathMaker = std::function<std::u16string()>;
    // The sound capture devices, in their order.
    using DeviceLister = std::function<std::vector<std::string>()>;

    // How long StopRecording waits for the file: polled every 50 ms for at most 30 s.
    static constexpr std::chrono::milliseconds kStopPoll{50};
    static constexpr std::chrono::milliseconds kStopLimit{30000};

    // The installation's library, ALSA's capture devices.
    explicit KSAScreenRecorderImpl(PathMaker recordingPath);
    KSAScreenRecorderImpl(const std::string& libraryPath, PathMaker recordingPath, DeviceLister devices,
                          std::chrono::milliseconds stopLimit = kStopLimit);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    void SetDefaultOptions() override;
    void SetAudioQuality(uint32_t quality) override;
    void SetVideoQuality(uint32_t quality) override;
    void SetVideoFormat(uint32_t format) override;
    void DisableDisplayAcceleration() override;
    void RestoreDisplayAcceleration() override;
    void Reserved() override {}
    bool StartRecording(float left, float top, float right, float bottom) override;
    void PauseRecording() override;
    void ResumeRecording() override;
    void StopRecording(uint32_t unused) override;

private:
    ~KSAScreenRecorderImpl() override;
    // Calls the library function `name` with the handle and `args`; 0 when it cannot be called.
    template <class... Args>
    int32_t Call(const char* name, Args... args);
    // The same, followed by CamGetLastError when it fails.
    template <class... Args>
    int32_t Checked(const char* name, Args... args);
    void Log(const char16_t* format, const char16_t* argument = nullptr);

    std::atomic<uint32_t> m_refCount{1};
    KSACamtasiaImports m_library;
    uint32_t m_handle = 0;
    PathMaker m_recordingPath;
    DeviceLister m_devices;
    std::chrono::milliseconds m_stopLimit;
    std::u16string m_file; // of the last StartRecording
};
