// The screen-capture library "screencap": records a region of the X screen, and optionally the
// sound of an ALSA capture device, into an AVI file. Every function takes the handle that
// CamCreateCaptureW gave and answers non-zero on success (0 for an unknown handle).
//
// A capture is set up (file name, region, frame rate, codec, audio), started, paused and resumed
// any number of times, and stopped; the file is finished on the capture's own thread, and
// CamGetCaptureState answers CAM_STATE_DONE once it is complete.
#pragma once

#include <cstdint>

extern "C" {

// A PCM wave format: tag 1, channels, samples per second, average bytes per second, block
// alignment, bits per sample and 0 extra bytes.
struct CAM_WAVE_FORMAT {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// The region argument of CamSetInput: screen pixels, right and bottom excluded.
struct CAM_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Codecs of CamSetAviVideoCodec: lossless (ZMBV in the file) and compact (MPEG-4 part 2).
inline constexpr uint32_t CAM_CODEC_LOSSLESS = 0x63637374; // 'tscc'
inline constexpr uint32_t CAM_CODEC_COMPACT = 0x6376736D;  // 'msvc'
// The region kind of CamSetInput.
inline constexpr int32_t CAM_INPUT_REGION = 2;
// CamGetCaptureState: idle, recording, paused, stopping, the file complete.
inline constexpr int32_t CAM_STATE_IDLE = 0;
inline constexpr int32_t CAM_STATE_RECORDING = 1;
inline constexpr int32_t CAM_STATE_PAUSED = 2;
inline constexpr int32_t CAM_STATE_STOPPING = 4;
inline constexpr int32_t CAM_STATE_DONE = 8;
// The frame rate of CamSetOptimalCaptureFrameRate(handle, 1).
inline constexpr int32_t CAM_OPTIMAL_FRAME_RATE = 15;

uint32_t CamCreateCaptureW();
int32_t CamDestroyCapture(uint32_t handle);
// The last error of the handle: 0 none, otherwise an AVERROR or -1.
int32_t CamGetLastError(uint32_t handle);
int32_t CamSetFileSaveDialog(uint32_t handle, int32_t on);
int32_t CamSetCaptureLayeredWindows(uint32_t handle, int32_t on);
int32_t CamSetOptimalCaptureFrameRate(uint32_t handle, int32_t on);
int32_t CamSetCaptureFrameRate(uint32_t handle, int32_t rate, int32_t numerator, int32_t denominator);
int32_t CamSetAudioSource(uint32_t handle, int32_t source);
int32_t CamSetCaptureAppAudioFormat(uint32_t handle, const CAM_WAVE_FORMAT* format);
int32_t CamSetAviVideoCodec(uint32_t handle, uint32_t fourcc);
int32_t CamSetFileNameW(uint32_t handle, const char16_t* path);
// The index of the device in the ALSA capture device list (KSACaptureDevices).
int32_t CamSetAudioCaptureDevice(uint32_t handle, int32_t device);
int32_t CamSetInput(uint32_t handle, int32_t kind, int32_t reserved, const CAM_RECT* region);
int32_t CamStartCapture(uint32_t handle);
int32_t CamPauseCapture(uint32_t handle);
int32_t CamResumeCapture(uint32_t handle);
int32_t CamStopCapture(uint32_t handle);
int32_t CamGetCaptureState(uint32_t handle);
int32_t CamDisableDisplayAccel(uint32_t handle);
int32_t CamRestoreDisplayAccel(uint32_t handle);
}
