// KSAScreenRecorder: the recorder's screen capture, over the capture library. The settings are
// the recorder's values: audio quality 0 (none) to 3, video quality 0 to 2 (1, 3, 5 frames a
// second) or 3 (the library's own rate), video format 0 (lossless) or 1 (compact). Other values
// change nothing.
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"

class KSAScreenRecorder : public KOSInterface {
public:
    virtual void SetDefaultOptions() = 0;
    virtual void SetAudioQuality(uint32_t quality) = 0;
    virtual void SetVideoQuality(uint32_t quality) = 0;
    virtual void SetVideoFormat(uint32_t format) = 0;
    virtual void DisableDisplayAcceleration() = 0;
    virtual void RestoreDisplayAcceleration() = 0;
    virtual void Reserved() = 0;
    // Records the screen region (pixels; fractions are cut off) into the next recording file;
    // false when the capture did not start.
    virtual bool StartRecording(float left, float top, float right, float bottom) = 0;
    virtual void PauseRecording() = 0;
    virtual void ResumeRecording() = 0;
    // Ends the capture and waits until its file is complete, for a bounded time: a capture that
    // does not finish by then is abandoned and its file deleted. `unused` is not used.
    virtual void StopRecording(uint32_t unused) = 0;
};
