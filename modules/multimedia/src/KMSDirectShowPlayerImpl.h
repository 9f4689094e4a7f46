// KMSDirectShowPlayerImpl: the real player of sound and video clips, made by the player proxy on
// its "MediaPlayerThread" and called only there. The platform's MediaPlayback decodes the clip
// (its demux thread keeps the newest frame; its sound drives the clock); the player draws that
// frame, or the sound picture, centred in its own size with its on-picture controls: a
// play/pause button, a control bar and a seek track with a thumb.
//
// Two other threads act for the player: the playback's demux thread (a new frame, the end of the
// clip) and the player's 500 ms timer. Neither touches the player's state: both post their work
// to the player thread through the proxy (KMSMultimediaPlayerImpl::Post).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KMSControlImages.h"
#include "KMSIOMediaSource.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSGeometry.h"
#include "kpl/video.h"

class KMSMultimediaPlayerImpl;

class KMSDirectShowPlayerImpl final : public KMSMultimediaPlayer {
public:
    // `owner` is the proxy (not held: it outlives the player).
    explicit KMSDirectShowPlayerImpl(KMSMultimediaPlayerImpl* owner);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    KMS_SIZE GetSize() override { return m_size; }
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t set, uint32_t clear) override;
    uint32_t GetFlags() override;
    uint32_t Open(KMSMultimediaClip* clip, const char16_t* parameters) override;
    bool Close() override;
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    int32_t GetState() override;
    bool CanSeek() override { return m_playback != nullptr; }
    uint32_t GetDuration() override;
    bool SetPosition(uint32_t milliseconds) override;
    uint32_t GetPosition() override;
    bool FastForward() override;
    bool Rewind() override;
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void Draw(KGSGraphics* graphics) override;
    void OnMouseMove(uint8_t key, float x, float y) override;
    void OnMouseDown(uint8_t key, float x, float y) override;
    void OnMouseUp(uint8_t key, float x, float y) override;
    void OnMouseClick(uint8_t, float, float) override {}
    void OnMouseDoubleClick(uint8_t, float, float) override {}
    void OnKeyDown(uint8_t) override {}
    void OnKeyUp(uint8_t) override {}
    void OnChar(char16_t) override {}
    void OnFocusChanged(bool) override {}
    bool SetProperty(const char16_t*, const char16_t*) override { return false; }
    bool GetProperty(const char16_t*, KOSString** value) override;
    bool SendCommand(const char16_t*) override { return false; }
    bool GetEventSource(KOSEventSource** out) override;

    // The playback rate (1 after Play; FastForward and Rewind step it).
    double GetRate() const;
    // The layout rectangles of the controls (for hosts' tests).
    KOSRECT GetButtonRect() const { return m_button; }
    KOSRECT GetTrackRect() const { return m_track; }
    KOSRECT GetBarRect() const { return m_bar; }
    bool AreControlsVisible() const { return m_controlsVisible; }

private:
    enum class Hit { None, Button, Bar };
    ~KMSDirectShowPlayerImpl() override;

    KMS_SIZE GetVideoSize() const;
    void LayoutControls();
    KDKPtr<KGSImage> Compose(uint32_t width, uint32_t height, KMSControlImage left, KMSControlImage middle,
                             KMSControlImage right);
    Hit HitTestControls(float x, float y) const;
    uint32_t PositionFromX(float x);
    bool IsPlaying();
    void RequestRedraw();
    void CastStateChanged();
    bool StepRate(double next);
    void StartTimer();
    void KillTimer();
    // On the player thread, posted by the timer and the demux thread.
    void OnTimer();
    void OnComplete();

    std::atomic<uint32_t> m_refCount{1};
    KMSMultimediaPlayerImpl* m_owner;

    KDKPtr<KMSMultimediaClip> m_clip;
    KDKPtr<KOSIO> m_stream;
    std::unique_ptr<KMSIOMediaSource> m_source;
    std::unique_ptr<kpl::MediaPlayback> m_playback;

    KMS_SIZE m_size{0, 0};
    std::vector<uint32_t> m_frame; // video width x height
    uint64_t m_frameSerial = 0;
    KDKPtr<KGSBitmapImage> m_frameImage;

    KDKPtr<KGSImage> m_barImage;
    KDKPtr<KGSImage> m_playedImage;
    KDKPtr<KGSImage> m_remainingImage;
    std::array<KDKPtr<KGSBitmapImage>, static_cast<size_t>(KMSControlImage::Count)> m_images;

    bool m_pressed = false;
    bool m_poster = true;
    uint32_t m_lastActivity = 0;
    std::atomic<bool> m_controlsVisible{false}; // read by hosts' tests
    Hit m_hitAtPress = Hit::None;
    KOS_POINTF m_pointer{0, 0};
    KOSRECT m_button{0, 0, 0, 0};
    KOSRECT m_track{0, 0, 0, 0};
    KOSRECT m_bar{0, 0, 0, 0};

    // The 500 ms timer thread; it only posts ticks.
    std::thread m_timer;
    std::mutex m_timerLock;
    std::condition_variable m_timerWake;
    bool m_timerRunning = false;
};
