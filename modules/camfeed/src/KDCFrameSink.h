// KDCFrameSink: the end of the camera's capture path. It takes the camera's packed YUYV pictures
// (one format, agreed at connection), converts each into 32-bit pixels 0xAARRGGBB (alpha 255,
// ITU-R BT.601 video range) kept in memory, and tells its owner that a new picture is there. The
// camera object reads the picture under the sink's lock.
//
// The format rank decides which YUYV size a camera without 1600 x 1200 runs at: the smaller the
// better (640 x 480 first, then 320, 176, 160, 384, 704, 768 wide, 640 wide at another height,
// any other size last). Only a type of the connector's best rank is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Calls `use` with the last picture (rows of `stride` pixels) under the lock, without a copy;
    // false (and no call) when there is none.
    template <class Use>
    bool UsePicture(Use&& use) const
    {
        std::lock_guard lock(m_lock);
        if (!m_hasPicture) return false;
        use(static_cast<const uint32_t*>(m_pixels.data()), m_type.width, m_type.height,
            static_cast<int>(PictureBytes(m_type.width, 1) / 2));
        return true;
    }

    // As UsePicture, but calls `use` only when the last picture is not the one numbered `*seen`,
    // and then sets `*seen` to its number (every picture of every sink has its own, never 0).
    // False when there is no picture.
    template <class Use>
    bool UseNewerPicture(uint64_t* seen, Use&& use) const
    {
        std::lock_guard lock(m_lock);
        if (!m_hasPicture) return false;
        if (*seen == m_number) return true;
        *seen = m_number;
        use(static_cast<const uint32_t*>(m_pixels.data()), m_type.width, m_type.height,
            static_cast<int>(PictureBytes(m_type.width, 1) / 2));
        return true;
    }

    // The conversion itself: `height` rows of (width + 1) / 2 pixel pairs, 4 bytes a pair in
    // `source`, 2 pixels a pair in `target`; rows follow each other without gaps.
    static void Convert(const uint8_t* source, uint32_t* target, int width, int height);
    // Bytes a picture of this size must hold: pairs x 4 x height.
    static size_t PictureBytes(int width, int height);

private:
    void SetState(State state);

    KDCFrameSinkCallback* m_callback;
    mutable std::mutex m_lock;
    State m_state = Stopped;
    bool m_connected = false;
    KDCVideoType m_type;
    std::vector<uint32_t> m_pixels;
    bool m_hasPicture = false;
    uint64_t m_number = 0;
};
