// KDCFrameSink: the end of the camera's capture path. It takes the camera's packed YUYV pictures
// (one format, agreed at connection), converts each into 32-bit pixels 0xAARRGGBB (alpha 255,
// ITU-R BT.601 video range) kept in memory, and tells its owner that a new picture is there.
// A picture is converted into a buffer of its own and then made the newest in one short step; a
// reader takes the newest and reads it outside the lock, so neither the capture nor the painter
// waits for the other's work on a picture.
//
// The format rank decides which YUYV size a camera without 1600 x 1200 runs at: the smaller the
// better (640 x 480 first, then 320, 176, 160, 384, 704, 768 wide, 640 wide at another height,
// any other size last). Only a type of the connector's best rank is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Called on the capture thread after each converted picture, outside the sink's lock.
class KDCFrameSinkCallback {
public:
    virtual ~KDCFrameSinkCallback() = default;
    virtual void OnFrame() = 0;
};

// The packed YUYV four-character code, the one type the sink accepts.
inline constexpr uint32_t KDC_FOURCC_YUY2 = 'Y' | 'U' << 8 | 'Y' << 16 | static_cast<uint32_t>('V') << 24;

struct KDCVideoType {
    uint32_t fourcc = KDC_FOURCC_YUY2;
    int width = 0;
    int height = 0;
};

enum class KDCConnectResult {
    Ok,
    NotStopped,       // the sink is paused or running
    AlreadyConnected, // a type is agreed already
    TypeNotAccepted,  // not YUY2 of a usable size, or not of the connector's best rank
};

class KDCFrameSink {
public:
    enum State : int { Stopped = 0, Paused = 1, Running = 2 };

    explicit KDCFrameSink(KDCFrameSinkCallback* callback) : m_callback(callback) {}
    KDCFrameSink(const KDCFrameSink&) = delete;
    KDCFrameSink& operator=(const KDCFrameSink&) = delete;

    // -1 for a type the sink cannot take; else the rank (smaller is better).
    static int Rank(const KDCVideoType& type);
    // The smallest rank among `types` that is not -1; -1 when none ranks.
    static int BestRank(const std::vector<KDCVideoType>& types);
    // The first of `types` with the best rank; -1 when none ranks.
    static int BestIndex(const std::vector<KDCVideoType>& types);

    // Agrees on `type` with a connector whose best rank is `connectorBestRank` (-1: unknown).
    KDCConnectResult Connect(const KDCVideoType& type, int connectorBestRank);
    // False when not stopped or not connected.
    bool Disconnect();
    bool IsConnected() const;
    KDCVideoType ConnectionType() const;

    void Stop() { SetState(Stopped); }
    void Pause() { SetState(Paused); }
    void Run() { SetState(Running); }
    State GetState() const;

    // One picture from the capture thread: converted with the agreed size, then the callback.
    // A picture shorter than the conversion reads, or one arriving unconnected, is dropped.
    void Receive(const uint8_t* data, size_t size);

    // Copies the last picture (rows of Stride() pixels) under the lock; false when there is none.
    bool CopyPicture(std::vector<uint32_t>* pixels, int* width, int* height, int* stride) const;
    bool HasPicture() const;
    // Calls `use` with the last picture (rows of `stride` pixels), without a copy and outside
    // the lock (the picture stays as it is while `use` runs); false (and no call) when there is
    // none.
    template <class Use>
    bool UsePicture(Use&& use) const
    {
        const Picture picture = Newest();
        if (!picture.pixels) return false;
        use(static_cast<const uint32_t*>(picture.pixels->data()), picture.width, picture.height, picture.stride);
        return true;
    }

    // As UsePicture, but calls `use` only when the last picture is not the one numbered `*seen`,
    // and then sets `*seen` to its number (every picture of every sink has its own, never 0).
    // False when there is no picture.
    template <class Use>
    bool UseNewerPicture(uint64_t* seen, Use&& use) const
    {
        const Picture picture = Newest();
        if (!picture.pixels) return false;
        if (*seen == picture.number) return true;
        *seen = picture.number;
        use(static_cast<const uint32_t*>(picture.pixels->data()), picture.width, picture.height, picture.stride);
        return true;
    }

    // The conversion itself: `height` rows of (width + 1) / 2 pixel pairs, 4 bytes a pair in
    // `source`, 2 pixels a pair in `target`; rows follow each other without gaps.
    static void Convert(const uint8_t* source, uint32_t* target, int width, int height);
    // Bytes a picture of this size must hold: pairs x 4 x height.
    static size_t PictureBytes(int width, int height);

private:
    using Pixels = std::vector<uint32_t>;
    struct Picture {
        std::shared_ptr<const Pixels> pixels; // null: none
        int width = 0, height = 0, stride = 0;
        uint64_t number = 0;
    };
    void SetState(State state);
    // The newest picture, held for the caller.
    Picture Newest() const;

    KDCFrameSinkCallback* m_callback;
    mutable std::mutex m_lock;
    State m_state = Stopped;
    bool m_connected = false;
    KDCVideoType m_type;
    Picture m_newest;
    // Buffers a picture is converted into: one that no reader holds any more is used again.
    std::vector<std::shared_ptr<Pixels>> m_buffers;
    // Receive runs on one capture thread at a time.
    std::mutex m_receiving;
};
