// Video and sound playback over FFmpeg's libraries: what the multimedia module's video player
// plays with.
//
// - VideoDecoder reads the first video stream of a MediaSource (our own AVIO reader) and hands
//   out each frame scaled to 32-bit pixels (0xAARRGGBB, alpha 255) at the stream's stated size.
// - MediaPlayback plays a whole clip: a demux thread reads the container, decodes the video into
//   a newest-frame buffer at the time of each frame and hands the sound to an AudioSink, whose
//   writes drive the clock (without sound, the monotonic clock does). Rates 2, 4 and 8 drop the
//   frames that are late and are muted; negative rates step back by key-frame seeks, muted too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"
#include "kpl/media.h"

namespace kpl {

// The largest picture a stream may state: a side of 8192 pixels and 8K UHD's pixel count. A
// damaged or hostile header stating more is refused before anything is allocated for it.
inline constexpr int kMaxVideoSide = 8192;
inline constexpr int64_t kMaxVideoPixels = 7680LL * 4320LL;

class KPL_API VideoDecoder {
public:
    // The first video stream of the source (borrowed: it must outlive the decoder); null when the
    // bytes hold no decodable video or state a size beyond the bounds above.
    static std::unique_ptr<VideoDecoder> Open(MediaSource& source);
    virtual ~VideoDecoder() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The container's stated length in milliseconds; 0 when unknown.
    virtual uint32_t GetDuration() const = 0;
    // Decodes the next frame into `pixels` (Width() x Height(), top row first) and its time in
    // milliseconds; false at the end or on an error that ends the stream.
    virtual bool Next(std::vector<uint32_t>& pixels, int64_t* milliseconds) = 0;
};

class KPL_API MediaPlayback {
public:
    enum class Needs { Video, Sound };
    // Called on the demux thread: a new frame is in the buffer; the clip reached its end (or, at
    // a negative rate, its start). Neither may call back into the playback.
    struct Events {
        std::function<void()> frame;
        std::function<void()> complete;
    };
    enum State : int { Stopped = 0, Running = 1, Paused = 2 };

    // Opens the clip's source (borrowed: it must outlive the playback). Needs::Video fails
    // without a video stream; Needs::Sound wants a sound or a video stream. Stopped at 0 and the
    // first frame cued (see WaitFirstFrame). Sound goes to AudioSink::Open(..., device).
    static std::unique_ptr<MediaPlayback> Open(MediaSource& source, Needs needs, Events events,
                                               const std::string& device = {});
    virtual ~MediaPlayback() = default;

    virtual bool HasVideo() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual uint32_t GetDuration() const = 0;
    // True once the first frame is in the buffer (at once without video); false when `limit`
    // passes first or the stream ended without a frame.
    virtual bool WaitFirstFrame(std::chrono::milliseconds limit) = 0;

    virtual void Run() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual State GetState() const = 0;
    // Moves to `milliseconds` (clamped to the length); the frame there reaches the buffer also
    // while stopped or paused.
    virtual void Seek(uint32_t milliseconds) = 0;
    virtual uint32_t GetPosition() const = 0;
    virtual void SetRate(double rate) = 0;
    virtual double GetRate() const = 0;

    // Copies the newest frame into `pixels` (Width() x Height()) when its serial differs from
    // `*serial`, which then takes the frame's; false when there is nothing newer.
    virtual bool CopyFrame(uint32_t* pixels, uint64_t* serial) = 0;
};

} // namespace kpl
