// A capture library that records its calls: each call appends one line "Name(arguments)" to a
// list the test reads with FakeCapCalls. FakeCapFail makes one function answer 0, and
// FakeCapNeverDone keeps the capture state from reaching "done".
#include <cstdint>
#include <cstdio>
#include <string>

#include "screencap.h"

namespace {

std::string g_calls;
std::string g_failing;
bool g_neverDone = false;

int32_t Record(const char* name, const std::string& arguments)
{
    g_calls += std::string(name) + "(" + arguments + ")\n";
    return g_failing == name ? 0 : 1;
}

std::string Numbers(std::initializer_list<long long> values)
{
    std::string text;
    for (long long v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* FakeCapCalls() { return g_calls.c_str(); }
__attribute__((visibility("default"))) void FakeCapReset(const char* failing, int neverDone)
{
    g_calls.clear();
    g_failing = failing != nullptr ? failing : "";
    g_neverDone = neverDone != 0;
}

__attribute__((visibility("default"))) uint32_t CamCreateCaptureW()
{
    Record("CamCreateCaptureW", "");
    return 7;
}
#define FAKE_HANDLE_ONLY(name) \
    __attribute__((visibility("default"))) int32_t name(uint32_t h) { return Record(#name, Numbers({h})); }
#define FAKE_HANDLE_INT(name) \
    __attribute__((visibility("default"))) int32_t name(uint32_t h, int32_t v) { return Record(#name, Numbers({h, v})); }
FAKE_HANDLE_ONLY(CamDestroyCapture)
FAKE_HANDLE_ONLY(CamGetLastError)
FAKE_HANDLE_ONLY(CamStartCapture)
FAKE_HANDLE_ONLY(CamPauseCapture)
FAKE_HANDLE_ONLY(CamResumeCapture)
FAKE_HANDLE_ONLY(CamStopCapture)
FAKE_HANDLE_ONLY(CamDisableDisplayAccel)
FAKE_HANDLE_ONLY(CamRestoreDisplayAccel)
FAKE_HANDLE_INT(CamSetFileSaveDialog)
FAKE_HANDLE_INT(CamSetCaptureLayeredWindows)
FAKE_HANDLE_INT(CamSetOptimalCaptureFrameRate)
FAKE_HANDLE_INT(CamSetAudioSource)
FAKE_HANDLE_INT(CamSetAudioCaptureDevice)

__attribute__((visibility("default"))) int32_t CamGetCaptureState(uint32_t h)
{
    Record("CamGetCaptureState", Numbers({h}));
    return g_neverDone ? CAM_STATE_STOPPING : CAM_STATE_DONE;
}
__attribute__((visibility("default"))) int32_t CamSetCaptureFrameRate(uint32_t h, int32_t rate, int32_t a, int32_t b)
{
    return Record("CamSetCaptureFrameRate", Numbers({h, rate, a, b}));
}
__attribute__((visibility("default"))) int32_t CamSetCaptureAppAudioFormat(uint32_t h, const CAM_WAVE_FORMAT* f)
{
    return Record("CamSetCaptureAppAudioFormat", Numbers({h, f->formatTag, f->channels, f->samplesPerSecond,
                                                          f->averageBytesPerSecond, f->blockAlign, f->bitsPerSample,
                                                          f->extraSize}));
}
__attribute__((visibility("default"))) int32_t CamSetAviVideoCodec(uint32_t h, uint32_t fourcc)
{
    return Record("CamSetAviVideoCodec", Numbers({h, fourcc}));
}
__attribute__((visibility("default"))) int32_t CamSetFileNameW(uint32_t h, const char16_t* path)
{
    std::string text;
    for (const char16_t* p = path; p != nullptr && *p != 0; ++p) text += static_cast<char>(*p);
    return Record("CamSetFileNameW", std::to_string(h) + "," + text);
}
__attribute__((visibility("default"))) int32_t CamSetInput(uint32_t h, int32_t kind, int32_t reserved, const CAM_RECT* r)
{
    return Record("CamSetInput", Numbers({h, kind, reserved, r->left, r->top, r->right, r->bottom}));
}
}
