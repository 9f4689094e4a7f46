#include "KMSAudioPlayerImpl.h"

#include "KMSAudioClipImpl.h"
#include "KMSModuleGlobals.h"
#include "kdk/KDKCore.h"

KMSAudioPlayerImpl::KMSAudioPlayerImpl()
{
    if (KDKThreadFactory.IsValid())
        KDKThreadFactory->CreateThread(this, u"Audio Asynchronous Play Thread", 4, 0, &m_thread);
}

KMSAudioPlayerImpl::~KMSAudioPlayerImpl()
{
    StopPlay();
    if (m_thread.IsValid()) m_thread->Stop();
}

uint32_t KMSAudioPlayerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSAudioPlayerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSAudioPlayer && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSAudioPlayer*>(this);
    return true;
}

void KMSAudioPlayerImpl::SetMixerMaker(MixerMaker maker)
{
    std::lock_guard lock(m_mixerLock);
    m_mixerMaker = std::move(maker);
}

std::unique_ptr<kpl::Mixer> KMSAudioPlayerImpl::OpenMixer()
{
    std::lock_guard lock(m_mixerLock);
    return m_mixerMaker ? m_mixerMaker() : kpl::Mixer::OpenMaster();
}

uint32_t KMSAudioPlayerImpl::GetVolume()
{
    std::lock_guard api(m_apiLock);
    auto mixer = OpenMixer();
    long minimum = 0, maximum = 0, value = 0;
    if (!mixer || !mixer->GetRange(&minimum, &maximum) || maximum <= 0 || !mixer->GetVolume(&value) || value < 0)
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value) * 100 / maximum);
}

bool KMSAudioPlayerImpl::IsMuted()
{
    std::lock_guard api(m_apiLock);
    auto mixer = OpenMixer();
    bool muted = false;
    return mixer && mixer->GetMute(&muted) && muted;
}

bool KMSAudioPlayerImpl::IsEnabled()
{
    std::lock_guard api(m_apiLock);
    std::lock_guard state(m_stateLock);
    return m_state != kDisabled;
}

bool KMSAudioPlayerImpl::SetVolume(uint32_t percent)
{
    std::lock_guard api(m_apiLock);
    auto mixer = OpenMixer();
    long minimum = 0, maximum = 0;
    if (!mixer || !mixer->GetRange(&minimum, &maximum)) return false;
    const long value = minimum + static_cast<long>(static_cast<int64_t>(maximum - minimum) * percent / 100);
    return mixer->SetVolume(value);
}

bool KMSAudioPlayerImpl::SetMute(bool mute)
{
    std::lock_guard api(m_apiLock);
    auto mixer = OpenMixer();
    return mixer && mixer->SetMute(mute);
}

bool KMSAudioPlayerImpl::SetEnabled(bool enable)
{
    std::lock_guard api(m_apiLock);
    if (enable) {
        std::lock_guard state(m_stateLock);
        if (m_state == kDisabled) m_state = kIdle;
        return true;
    }
    StopPlay();
    std::lock_guard state(m_stateLock);
    m_state = kDisabled;
    return true;
}

bool KMSAudioPlayerImpl::PlayClip(KMSAudioClip* clip, uint32_t flags)
{
    if (clip == nullptr) return false;
    std::lock_guard api(m_apiLock);
    KDKPtr<KOSObject> copy;
    if (!clip->Clone(&copy) || !copy.IsValid()) return false;
    Queue queue;
    queue.emplace_back(static_cast<KMSAudioClip*>(copy.Get()));
    return StartPlay(std::move(queue), flags);
}

bool KMSAudioPlayerImpl::PlayQueue(uint32_t flags)
{
    std::lock_guard api(m_apiLock);
    {
        std::lock_guard state(m_stateLock);
        if (m_state == kDisabled) return true;
    }
    const auto found = m_queues.find(std::this_thread::get_id());
    if (found == m_queues.end()) return false;
    if ((flags & KMS_PLAY_SYNCHRONOUS) != 0 && (flags & KMS_PLAY_REPEAT) != 0) return false;
    Queue queue = std::move(found->second);
    m_queues.erase(found);
    return StartPlay(std::move(queue), flags);
}

bool KMSAudioPlayerImpl::StartPlay(Queue queue, uint32_t flags)
{
    {
        std::lock_guard state(m_stateLock);
        if (m_state == kDisabled) return true;
    }
    if ((flags & KMS_PLAY_SYNCHRONOUS) != 0 && (flags & KMS_PLAY_REPEAT) != 0) return false;
    StopPlay();
    // The thread of an earlier play may still be ending.
    if (m_thread.IsValid()) m_thread->Stop();
    {
        std::lock_guard state(m_stateLock);
        m_current = std::move(queue);
        m_state = kPlaying;
        m_kind = kNone;
        m_loopEnded = false;
    }
    m_repeat = (flags & KMS_PLAY_REPEAT) != 0;
    if ((flags & KMS_PLAY_SYNCHRONOUS) != 0) return PlayLoop();
    if (m_thread.IsValid() && m_thread->Start()) return true;
    // No thread runs the loop: nothing plays, and a later Stop must not wait for a loop's end.
    std::lock_guard state(m_stateLock);
    m_current.clear();
    m_state = kIdle;
    return false;
}

uint32_t KMSAudioPlayerImpl::Run() { return PlayLoop() ? 1 : 0; }

KMSAudioPlayerImpl::Kind KMSAudioPlayerImpl::KindOf(KMSAudioClip* clip, Kind current)
{
    const GUID* type = clip->GetTypeId();
    if (type == nullptr) return current;
    if (*type == KMS_TYPE_SYSTEM_AUDIO_CLIP) return kSystemSound;
    if (*type == KMS_TYPE_IO_AUDIO_CLIP) {
        const std::u16string& extension = static_cast<KMSIOAudioClipImpl*>(clip)->GetExtension();
        if (extension == u"wav") return kWav;
        if (extension == u"mp3") return kMp3;
    }
    return current;
}

bool KMSAudioPlayerImpl::PlayOne(KMSAudioClip* clip, Kind kind)
{
    switch (kind) {
    case kSystemSound: {
        // The system sounds are short sounds of the module's own package.
        const char16_t* entry = static_cast<KMSSysAudioClipImpl*>(clip)->GetSoundEntry();
        KDKPtr<KOSIO> stream;
        if (entry == nullptr || !KDKModuleResource.IsValid() || !KDKModuleResource->OpenEntry(entry, &stream) ||
            !stream.IsValid())
            return false;
        return m_mp3.PlayStream(stream.Get());
    }
    case kMp3: return m_mp3.Play(clip);
    default: return false; // WAV clips are played by the media player, not here
    }
}

bool KMSAudioPlayerImpl::PlayLoop()
{
    bool result = true;
    for (;;) {
        KDKPtr<KMSAudioClip> clip;
        Kind kind = kNone;
        {
            std::lock_guard state(m_stateLock);
            if (m_state == kStopRequested || m_current.empty()) break;
            clip = m_current.front();
            m_current.pop_front();
            kind = KindOf(clip.Get(), static_cast<Kind>(m_kind));
            m_kind = kind;
            m_mp3.Arm();
        }
        result = PlayOne(clip.Get(), kind);
        if (m_repeat) {
            std::lock_guard state(m_stateLock);
            m_current.push_back(clip);
        }
    }
    m_mp3.Finish();
    std::lock_guard state(m_stateLock);
    m_current.clear();
    if (m_state == kStopRequested) {
        m_loopEnded = true;
        m_stopped.notify_all();
    } else {
        m_state = kIdle;
    }
    return result;
}

bool KMSAudioPlayerImpl::StopPlay()
{
    {
        std::unique_lock state(m_stateLock);
        if (m_state != kPlaying) return true;
        m_state = kStopRequested;
        if (m_kind == kMp3) m_mp3.Stop();
        m_stopped.wait(state, [&] { return m_loopEnded; });
        m_state = kIdle;
    }
    if (m_thread.IsValid()) m_thread->Stop();
    return true;
}

bool KMSAudioPlayerImpl::Stop()
{
    std::lock_guard api(m_apiLock);
    return StopPlay();
}

bool KMSAudioPlayerImpl::Enqueue(KMSAudioClip* clip)
{
    if (clip == nullptr) return false;
    std::lock_guard api(m_apiLock);
    KDKPtr<KOSObject> copy;
    if (!clip->Clone(&copy) || !copy.IsValid()) return false;
    m_queues[std::this_thread::get_id()].emplace_back(static_cast<KMSAudioClip*>(copy.Get()));
    return true;
}

bool KMSAudioPlayerImpl::ClearQueue()
{
    std::lock_guard api(m_apiLock);
    m_queues.erase(std::this_thread::get_id());
    return true;
}
