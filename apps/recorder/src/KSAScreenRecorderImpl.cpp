#include "KSAScreenRecorderImpl.h"

#include <filesystem>
#include <thread>

#include "KSARecordingDevices.h"
#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"
#include "screencap.h"

namespace {

// The wave format of each audio quality from 1 on.
constexpr CAM_WAVE_FORMAT kAudioFormats[] = {
    {1, 1, 11025, 11025, 1, 8, 0},
    {1, 1, 22050, 22050, 1, 8, 0},
    {1, 2, 44100, 176400, 4, 16, 0},
};
constexpr int32_t kFixedRates[] = {1, 3, 5};
constexpr uint32_t kCodecs[] = {CAM_CODEC_LOSSLESS, CAM_CODEC_COMPACT};

} // namespace

KSAScreenRecorderImpl::KSAScreenRecorderImpl(PathMaker recordingPath)
    : KSAScreenRecorderImpl(KSACamtasiaImports::InstalledPath(), std::move(recordingPath), KSACaptureDevices)
{
}

KSAScreenRecorderImpl::KSAScreenRecorderImpl(const std::string& libraryPath, PathMaker recordingPath,
                                             DeviceLister devices, std::chrono::milliseconds stopLimit)
    : m_library(libraryPath), m_recordingPath(std::move(recordingPath)), m_devices(std::move(devices)),
      m_stopLimit(stopLimit)
{
    if (auto create = m_library.Lookup<uint32_t (*)()>("CamCreateCaptureW")) m_handle = create();
}

KSAScreenRecorderImpl::~KSAScreenRecorderImpl()
{
    if (m_library.IsLoaded()) Call("CamDestroyCapture");
}

uint32_t KSAScreenRecorderImpl::AddRef() { return ++m_refCount; }

uint32_t KSAScreenRecorderImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAScreenRecorderImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

template <class... Args>
int32_t KSAScreenRecorderImpl::Call(const char* name, Args... args)
{
    auto function = m_library.Lookup<int32_t (*)(uint32_t, Args...)>(name);
    return function != nullptr ? function(m_handle, args...) : 0;
}

template <class... Args>
int32_t KSAScreenRecorderImpl::Checked(const char* name, Args... args)
{
    const int32_t result = Call(name, args...);
    if (result == 0) Call("CamGetLastError");
    return result;
}

void KSAScreenRecorderImpl::Log(const char16_t* format, const char16_t* argument)
{
    if (!KDKDebug.IsValid()) return;
    if (argument != nullptr)
        KDKDebug->Log("KSAScreenRecorderWinImpl", __LINE__, "KSAScreenRecorderImpl::StartRecording", 2, 2, 0, this,
                      format, argument);
    else
        KDKDebug->Log("KSAScreenRecorderWinImpl", __LINE__, "KSAScreenRecorderImpl::StartRecording", 2, 2, 0, this,
                      u"%ls", format);
}

void KSAScreenRecorderImpl::SetDefaultOptions()
{
    Checked("CamSetFileSaveDialog", int32_t{0});
    Checked("CamSetCaptureLayeredWindows", int32_t{1});
    Checked("CamSetOptimalCaptureFrameRate", int32_t{1});
}

void KSAScreenRecorderImpl::SetAudioQuality(uint32_t quality)
{
    if (quality == 0) {
        Checked("CamSetAudioSource", int32_t{0});
    } else if (quality <= 3) {
        Checked("CamSetAudioSource", int32_t{1});
        Checked("CamSetCaptureAppAudioFormat", &kAudioFormats[quality - 1]);
    }
}

void KSAScreenRecorderImpl::SetVideoQuality(uint32_t quality)
{
    if (quality <= 2) {
        Checked("CamSetOptimalCaptureFrameRate", int32_t{0});
        Checked("CamSetCaptureFrameRate", kFixedRates[quality], int32_t{1}, int32_t{1});
    } else if (quality == 3) {
        Checked("CamSetOptimalCaptureFrameRate", int32_t{1});
    }
}

void KSAScreenRecorderImpl::SetVideoFormat(uint32_t format)
{
    if (format <= 1) Checked("CamSetAviVideoCodec", kCodecs[format]);
}

void KSAScreenRecorderImpl::DisableDisplayAcceleration() { Call("CamDisableDisplayAccel"); }

void KSAScreenRecorderImpl::RestoreDisplayAcceleration() { Call("CamRestoreDisplayAccel"); }

bool KSAScreenRecorderImpl::StartRecording(float left, float top, float right, float bottom)
{
    bool result = true;
    // 1. The file.
    m_file = m_recordingPath ? m_recordingPath() : std::u16string();
    if (Call("CamSetFileNameW", m_file.c_str()) == 0) {
        Log(u"Failed to set capture file name to '%ls'", m_file.c_str());
        result = false;
    }
    // 2. The sound device, when there is one to choose.
    const int device = KSAFindRecordingDevice(m_devices ? m_devices() : std::vector<std::string>());
    if (device >= 0 && Call("CamSetAudioCaptureDevice", int32_t{device}) == 0) {
        Log(u"Failed to set audio capture device");
        result = false;
    }
    // 3-5. The region, cut to whole pixels, and the start.
    const CAM_RECT region{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)};
    bool started = false;
    if (!result || Call("CamSetInput", CAM_INPUT_REGION, int32_t{0}, &region) == 0)
        Log(u"Failed to set capture region");
    else
        started = Call("CamStartCapture") != 0;
    // 6.
    if (!started) {
        Log(u"Failed to start capture");
        result = false;
    }
    return result;
}

void KSAScreenRecorderImpl::PauseRecording() { Checked("CamPauseCapture"); }

void KSAScreenRecorderImpl::ResumeRecording() { Checked("CamResumeCapture"); }

void KSAScreenRecorderImpl::StopRecording(uint32_t)
{
    Call("CamStopCapture");
    const auto deadline = std::chrono::steady_clock::now() + m_stopLimit;
    while (m_library.IsLoaded() && Call("CamGetCaptureState") != CAM_STATE_DONE) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The file would never be complete: nobody may play or keep it.
            std::error_code ignored;
            if (!m_file.empty()) std::filesystem::remove(std::filesystem::path(m_file), ignored);
            return;
        }
        std::this_thread::sleep_for(kStopPoll);
    }
}
