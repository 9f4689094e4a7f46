#include "KMSDirectShowPlayerImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaManagerImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kos/KOSString.h"

namespace {

// The controls' measures, from the images' sizes.
constexpr float kMargin = 10;
constexpr float kBarHeight = 29;
constexpr float kBarEnd = 4;
constexpr float kButtonSize = 32;
constexpr float kTrackHeight = 5;
constexpr float kThumbHalf = 6;
constexpr float kPosterSize = 64;
constexpr float kSoundSide = 100;
constexpr uint8_t kPosterOpacity = 200;
constexpr uint8_t kBarOpacity = 150;
constexpr uint32_t kHideAfter = 3000;
constexpr std::chrono::milliseconds kTimerPeriod{500};
constexpr std::chrono::milliseconds kFirstFrameLimit{5000};
constexpr uint32_t kClipIntersect = 3;

// The multimedia timer's clock, in milliseconds.
uint32_t TimeNow()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

} // namespace

KMSDirectShowPlayerImpl::KMSDirectShowPlayerImpl(KMSMultimediaPlayerImpl* owner) : m_owner(owner)
{
    if (!KDKGraphicsFactory.IsValid()) return;
    for (size_t i = 0; i < m_images.size(); ++i) {
        const KMSControlPixels image = KMSGetControlImage(static_cast<KMSControlImage>(i));
        KGSBitmapImage* made = nullptr;
        if (KDKGraphicsFactory->CreateBitmapImage(image.width, image.height, image.pixels.data(), &made))
            m_images[i].Attach(made);
    }
}

KMSDirectShowPlayerImpl::~KMSDirectShowPlayerImpl() { Close(); }

uint32_t KMSDirectShowPlayerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSDirectShowPlayerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaPlayer && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaPlayer*>(this);
    return true;
}

bool KMSDirectShowPlayerImpl::SetSize(KMS_SIZE)
{
    LayoutControls();
    return false;
}

bool KMSDirectShowPlayerImpl::ModifyFlags(uint32_t, uint32_t) { return true; }

uint32_t KMSDirectShowPlayerImpl::GetFlags() { return m_owner != nullptr ? m_owner->GetFlags() : 0; }

bool KMSDirectShowPlayerImpl::GetProperty(const char16_t*, KOSString** value)
{
    if (value != nullptr) *value = nullptr;
    return false;
}

bool KMSDirectShowPlayerImpl::GetEventSource(KOSEventSource** out)
{
    if (out != nullptr) *out = nullptr;
    return m_owner != nullptr && m_owner->GetEventSource(out);
}

uint32_t KMSDirectShowPlayerImpl::Open(KMSMultimediaClip* clip, const char16_t*)
{
    const int32_t kind = clip != nullptr ? clip->GetKind() : -1;
    if (kind != static_cast<int32_t>(KMS_MEDIA_VIDEO) && kind != static_cast<int32_t>(KMS_MEDIA_SOUND))
        return KMS_OPEN_FAILED;
    Close();
    clip->AddRef();
    m_clip.Attach(clip);
    m_stream.Attach(clip->OpenStream());
    if (m_stream.IsValid()) {
        m_source = std::make_unique<KMSIOMediaSource>(m_stream.Get());
        // The demux thread's news reaches the player on its own thread; a post names its player,
        // so work of a player that closed never reaches the next one of the proxy.
        KMSMultimediaPlayerImpl* owner = m_owner;
        KMSMultimediaPlayer* self = this;
        kpl::MediaPlayback::Events events;
        events.frame = [owner, self] {
            owner->Post([self](KMSMultimediaPlayer* real) {
                if (real == self) static_cast<KMSDirectShowPlayerImpl*>(real)->RequestRedraw();
            });
        };
        events.complete = [owner, self] {
            owner->Post([self](KMSMultimediaPlayer* real) {
                if (real == self) static_cast<KMSDirectShowPlayerImpl*>(real)->OnComplete();
            });
        };
        if (owner == nullptr) events = {};
        m_playback = kpl::MediaPlayback::Open(*m_source,
                                              kind == static_cast<int32_t>(KMS_MEDIA_VIDEO) ? kpl::MediaPlayback::Needs::Video
                                                                                            : kpl::MediaPlayback::Needs::Sound,
                                              std::move(events));
    }
    if (m_playback == nullptr) {
        Close();
        return KMS_OPEN_FAILED;
    }
    LayoutControls();
    if (m_playback->HasVideo()) {
        m_frame.assign(static_cast<size_t>(m_playback->Width()) * m_playback->Height(), 0);
        m_frameSerial = 0;
        // The first frame is cued while stopped; a clip that gives none in time is not played.
        if (!m_playback->WaitFirstFrame(kFirstFrameLimit)) {
            Close();
            return KMS_OPEN_FAILED;
        }
    }
    return KMS_OPEN_OK;
}

bool KMSDirectShowPlayerImpl::Close()
{
    KillTimer();
    m_playback.reset(); // joins its threads: nothing posts after this
    m_source.reset();
    if (m_stream.IsValid()) m_stream->Close();
    m_stream.Release();
    m_frame.clear();
    m_frame.shrink_to_fit();
    m_frameSerial = 0;
    m_frameImage.Release();
    m_clip.Release();
    return true;
}

bool KMSDirectShowPlayerImpl::IsPlaying() { return GetState() == 1; }

bool KMSDirectShowPlayerImpl::Play()
{
    if (m_playback == nullptr) return false;
    m_playback->SetRate(1.0);
    if (GetPosition() == GetDuration()) SetPosition(0);
    m_playback->Run();
    StartTimer();
    RequestRedraw();
    CastStateChanged();
    return true;
}

bool KMSDirectShowPlayerImpl::Pause()
{
    if (m_playback == nullptr) return false;
    m_playback->Pause();
    KillTimer();
    RequestRedraw();
    CastStateChanged();
    return true;
}

bool KMSDirectShowPlayerImpl::Stop()
{
    if (m_playback == nullptr) return false;
    m_playback->Stop();
    KillTimer();
    return true;
}

int32_t KMSDirectShowPlayerImpl::GetState()
{
    if (m_playback == nullptr) return -1;
    return static_cast<int32_t>(m_playback->GetState());
}

uint32_t KMSDirectShowPlayerImpl::GetDuration() { return m_playback != nullptr ? m_playback->GetDuration() : 0; }

bool KMSDirectShowPlayerImpl::SetPosition(uint32_t milliseconds)
{
    if (m_playback == nullptr) return false;
    // Also while stopped or paused the frame at the new position reaches the buffer.
    m_playback->Seek(milliseconds);
    return true;
}

uint32_t KMSDirectShowPlayerImpl::GetPosition() { return m_playback != nullptr ? m_playback->GetPosition() : 0; }

double KMSDirectShowPlayerImpl::GetRate() const { return m_playback != nullptr ? m_playback->GetRate() : 1.0; }

bool KMSDirectShowPlayerImpl::StepRate(double next)
{
    if (m_playback == nullptr) return false;
    m_playback->SetRate(next);
    return true;
}

bool KMSDirectShowPlayerImpl::FastForward()
{
    if (m_playback == nullptr) return false;
    const double rate = m_playback->GetRate();
    double next = rate;
    if (rate <= 1) next = 2;
    else if (rate == 2) next = 4;
    else if (rate == 4) next = 8;
    else if (rate == 8) next = 1;
    return StepRate(next);
}

bool KMSDirectShowPlayerImpl::Rewind()
{
    if (m_playback == nullptr) return false;
    const double rate = m_playback->GetRate();
    double next = rate;
    if (rate >= 1) next = -2;
    else if (rate == -2) next = -4;
    else if (rate == -4) next = -8;
    else if (rate == -8) next = 1;
    return StepRate(next);
}

void KMSDirectShowPlayerImpl::OnComplete()
{
    if (m_playback == nullptr) return;
    // Backwards, the start ends the play; forwards, the loop flag starts the clip again.
    if (m_playback->GetRate() > 0 && (GetFlags() & KMS_PLAYER_LOOP) != 0) SetPosition(0);
    else Stop();
    RequestRedraw();
}

void KMSDirectShowPlayerImpl::RequestRedraw()
{
    if (m_owner != nullptr) m_owner->RequestRedraw();
}

void KMSDirectShowPlayerImpl::CastStateChanged()
{
    if (m_owner == nullptr) return;
    KMS_PLAYER_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KMSEventCode(1, 0);
    record.player = m_owner;
    record.playerAccessor = KOSEventAccessor;
    KDKPtr<KOSEventSource> source;
    if (m_owner->GetEventSource(&source) && source.IsValid()) KMSCastEvent(source.Get(), &record);
    if (KMSModule().manager != nullptr && KMSModule().manager->Source() != nullptr) {
        KMS_PLAYER_EVENT_DATA second = record;
        KMSCastEvent(KMSModule().manager->Source(), &second);
    }
}

// The timer thread only posts; the tick runs on the player thread.
void KMSDirectShowPlayerImpl::StartTimer()
{
    if (m_timer.joinable()) return;
    m_lastActivity = TimeNow();
    {
        std::lock_guard lock(m_timerLock);
        m_timerRunning = true;
    }
    KMSMultimediaPlayerImpl* owner = m_owner;
    KMSMultimediaPlayer* self = this;
    if (owner == nullptr) return;
    m_timer = std::thread([this, owner, self] {
        std::unique_lock lock(m_timerLock);
        while (!m_timerWake.wait_for(lock, kTimerPeriod, [&] { return !m_timerRunning; })) {
            owner->Post([self](KMSMultimediaPlayer* real) {
                if (real == self) static_cast<KMSDirectShowPlayerImpl*>(real)->OnTimer();
            });
        }
    });
}

void KMSDirectShowPlayerImpl::KillTimer()
{
    {
        std::lock_guard lock(m_timerLock);
        m_timerRunning = false;
        m_timerWake.notify_all();
    }
    if (m_timer.joinable()) m_timer.join();
}

void KMSDirectShowPlayerImpl::OnTimer()
{
    if (m_playback != nullptr && !m_playback->HasVideo()) RequestRedraw(); // the thumb moves
    if (!m_pressed && Distance(TimeNow(), m_lastActivity) > kHideAfter) {
        m_controlsVisible = false;
        m_lastActivity = 0;
    }
}

KMS_SIZE KMSDirectShowPlayerImpl::GetVideoSize() const
{
    if (m_playback != nullptr && m_playback->HasVideo())
        return {static_cast<float>(m_playback->Width()), static_cast<float>(m_playback->Height())};
    if (m_playback == nullptr) return {0, 0};
    return {kSoundSide, kSoundSide};
}

// The left end at the left edge, the right end at the right edge and, between them, every row
// in the colour of that row of the middle column. Composed in memory: exact pixels, no line
// rounding of the drawing layer.
KDKPtr<KGSImage> KMSDirectShowPlayerImpl::Compose(uint32_t width, uint32_t height, KMSControlImage left,
                                                  KMSControlImage middle, KMSControlImage right)
{
    KDKPtr<KGSImage> result;
    const KMSControlPixels leftEnd = KMSGetControlImage(left), column = KMSGetControlImage(middle),
                           rightEnd = KMSGetControlImage(right);
    if (width == 0 || height == 0 || !KDKGraphicsFactory.IsValid()) return result;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
        if (y < column.height) std::fill(row, row + width, column.pixels[y * column.width]);
        for (uint32_t x = 0; x < leftEnd.width && x < width && y < leftEnd.height; ++x)
            row[x] = leftEnd.pixels[y * leftEnd.width + x];
        for (uint32_t x = 0; x < rightEnd.width && rightEnd.width <= width && y < rightEnd.height; ++x)
            row[width - rightEnd.width + x] = rightEnd.pixels[y * rightEnd.width + x];
    }
    KGSBitmapImage* image = nullptr;
    if (KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &image) && image != nullptr) result.Attach(image);
    return result;
}

void KMSDirectShowPlayerImpl::LayoutControls()
{
    const KMS_SIZE video = GetVideoSize();
    const float width = std::max(video.width, 2 * kMargin + 2 * kBarEnd + kButtonSize);
    const float height = std::max(video.height, 2 * kMargin + kBarHeight + std::trunc(kButtonSize * 0.5f));
    m_size = {width, height};
    m_bar = {kMargin, height - kMargin - kBarHeight, width - kMargin, height - kMargin};
    const float barWidth = m_bar.right - m_bar.left;
    const float buttonLeft = (barWidth - kButtonSize) / 2 + kMargin;
    const float buttonTop = height - kMargin - (kBarHeight + std::trunc(kButtonSize * 0.5f));
    m_button = {buttonLeft, buttonTop, buttonLeft + kButtonSize, buttonTop + kButtonSize};
    const float trackTop = m_button.bottom + (m_bar.bottom - m_button.bottom - kTrackHeight) / 2 - 2;
    m_track = {kMargin + kBarEnd + kMargin, trackTop, m_bar.right - kBarEnd - kMargin, trackTop + kTrackHeight};
    m_barImage = Compose(static_cast<uint32_t>(barWidth), static_cast<uint32_t>(kBarHeight), KMSControlImage::BarLeft,
                         KMSControlImage::BarMiddle, KMSControlImage::BarRight);
    const auto trackWidth = static_cast<uint32_t>(std::max(0.0f, m_track.right - m_track.left));
    m_playedImage = Compose(trackWidth, static_cast<uint32_t>(kTrackHeight), KMSControlImage::TrackLeft,
                            KMSControlImage::TrackPlayed, KMSControlImage::TrackRight);
    m_remainingImage = Compose(trackWidth, static_cast<uint32_t>(kTrackHeight), KMSControlImage::TrackLeft,
                               KMSControlImage::TrackRemaining, KMSControlImage::TrackRight);
}

KMSDirectShowPlayerImpl::Hit KMSDirectShowPlayerImpl::HitTestControls(float x, float y) const
{
    if (KDKPointInRect(x, y, m_button)) return Hit::Button;
    if (KDKPointInRect(x, y, m_bar)) return Hit::Bar;
    return Hit::None;
}

uint32_t KMSDirectShowPlayerImpl::PositionFromX(float x)
{
    const float span = m_track.right - m_track.left;
    if (span <= 0) return 0;
    const float clamped = std::clamp(x, m_track.left, m_track.right);
    return static_cast<uint32_t>((clamped - m_track.left) / span * static_cast<float>(GetDuration()));
}

void KMSDirectShowPlayerImpl::Draw(KGSGraphics* graphics)
{
    const auto width = static_cast<int32_t>(m_size.width), height = static_cast<int32_t>(m_size.height);
    if (graphics == nullptr || width == 0 || height == 0 || m_playback == nullptr) return;
    const bool playing = IsPlaying();
    const uint32_t positionAtStart = playing ? GetPosition() : 0;

    // The frame (only copied out of the buffer when the host draws), or the sound picture.
    KGSImage* picture = nullptr;
    if (m_playback->HasVideo()) {
        const auto vw = static_cast<uint32_t>(m_playback->Width()), vh = static_cast<uint32_t>(m_playback->Height());
        if (m_playback->CopyFrame(m_frame.data(), &m_frameSerial) || !m_frameImage.IsValid()) {
            if (m_frameImage.IsValid()) m_frameImage->SetPixels(m_frame.data());
            else if (KDKGraphicsFactory.IsValid()) KDKGraphicsFactory->CreateBitmapImage(vw, vh, m_frame.data(), &m_frameImage);
        }
        picture = m_frameImage.Get();
    } else {
        picture = m_images[static_cast<size_t>(KMSControlImage::SoundPicture)].Get();
    }
    if (picture != nullptr) {
        const auto vw = static_cast<float>(picture->GetWidth()), vh = static_cast<float>(picture->GetHeight());
        const float x = std::trunc((static_cast<float>(width) - vw) / 2), y = std::trunc((static_cast<float>(height) - vh) / 2);
        graphics->DrawImage(picture, 0, 0, vw, vh, x, y, x + vw, y + vh);
    }

    if (m_poster) {
        const uint8_t opacity = graphics->GetOpacity();
        graphics->SetOpacity(kPosterOpacity);
        graphics->DrawImageAt(m_images[static_cast<size_t>(KMSControlImage::Poster)].Get(),
                              std::trunc((static_cast<float>(width) - kPosterSize) / 2),
                              std::trunc((static_cast<float>(height) - kPosterSize) / 2));
        graphics->SetOpacity(opacity);
        return;
    }
    if (!m_controlsVisible) return;

    graphics->Save();
    const uint8_t opacity = graphics->GetOpacity();
    graphics->SetOpacity(kBarOpacity);
    if (m_barImage.IsValid()) graphics->DrawImageStretched(m_barImage.Get(), m_bar.left, m_bar.top, m_bar.right, m_bar.bottom);
    graphics->SetOpacity(opacity);
    graphics->Restore();

    const bool pressedOnButton = m_pressed && m_hitAtPress == Hit::Button && HitTestControls(m_pointer.x, m_pointer.y) == Hit::Button;
    KMSControlImage button = playing ? (pressedOnButton ? KMSControlImage::PausePressed : KMSControlImage::Pause)
                                     : (pressedOnButton ? KMSControlImage::PlayPressed : KMSControlImage::Play);
    if (KGSBitmapImage* image = m_images[static_cast<size_t>(button)].Get())
        graphics->DrawImageStretched(image, m_button.left, m_button.top, m_button.right, m_button.bottom);

    uint32_t position = playing && m_playback->HasVideo() ? positionAtStart : GetPosition();
    if (m_pressed && m_hitAtPress == Hit::Bar) position = PositionFromX(m_pointer.x);
    const uint32_t duration = GetDuration();
    float thumb = m_track.left;
    if (position != 0 && duration != 0)
        thumb = m_track.left + (m_track.right - m_track.left) * static_cast<float>(position) / static_cast<float>(duration);
    const float middle = (m_track.top + m_track.bottom) / 2;
    auto clipped = [&](KGSImage* image, float left, float right) {
        if (image == nullptr || !KDKGeometryFactory.IsValid()) return;
        KDKPtr<KOSShape> shape;
        if (!KDKGeometryFactory->CreateRectShape(left, m_track.top, right, m_track.bottom, nullptr, &shape)) return;
        graphics->Save();
        graphics->SetClip(shape.Get(), kClipIntersect);
        graphics->DrawImageStretched(image, m_track.left, m_track.top, m_track.right, m_track.bottom);
        graphics->Restore();
    };
    clipped(m_playedImage.Get(), m_track.left, thumb);
    clipped(m_remainingImage.Get(), thumb, m_track.right);
    if (KGSBitmapImage* image = m_images[static_cast<size_t>(KMSControlImage::Thumb)].Get())
        graphics->DrawImageAt(image, thumb - kThumbHalf, middle - kThumbHalf);
}

void KMSDirectShowPlayerImpl::OnMouseDown(uint8_t, float x, float y)
{
    if (m_poster) {
        m_poster = false;
        if (!IsPlaying()) Play();
    } else {
        if (m_controlsVisible) {
            m_hitAtPress = HitTestControls(x, y);
            if (m_hitAtPress == Hit::None) m_controlsVisible = false;
        } else {
            m_controlsVisible = true;
            m_hitAtPress = Hit::None;
        }
        if (m_controlsVisible) m_lastActivity = TimeNow();
    }
    m_pointer = {x, y};
    m_pressed = true;
    if (!IsPlaying()) RequestRedraw();
}

void KMSDirectShowPlayerImpl::OnMouseMove(uint8_t, float x, float y)
{
    if (m_pressed) m_pointer = {x, y};
    if (m_controlsVisible) m_lastActivity = TimeNow();
    if (!IsPlaying()) RequestRedraw();
}

void KMSDirectShowPlayerImpl::OnMouseUp(uint8_t, float x, float y)
{
    if (m_pressed) {
        m_pointer = {x, y};
        if (m_hitAtPress == Hit::Button && HitTestControls(x, y) == Hit::Button) {
            if (IsPlaying()) Pause();
            else Play();
        } else if (m_hitAtPress == Hit::Bar) {
            SetPosition(PositionFromX(x));
        }
        m_pressed = false;
        m_hitAtPress = Hit::None;
    }
    if (!IsPlaying()) RequestRedraw();
}
