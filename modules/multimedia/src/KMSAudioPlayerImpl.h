// KMSAudioPlayerImpl: the module's one player of short sounds. It plays one clip or the calling
// thread's queue, on the caller's thread (KMS_PLAY_SYNCHRONOUS) or on its own thread "Audio
// Asynchronous Play Thread", repeating the queue until Stop with KMS_PLAY_REPEAT; and it reads
// and sets the loudspeaker volume and mute through the platform mixer.
//
// States: 0 disabled, 1 idle, 2 stop requested, 3 playing. The API lock serialises every
// operation (a synchronous play holds it until it ends); the play loop takes only the state lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "KMSMp3PlayerImpl.h"
#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSThread.h"
#include "kpl/media.h"

class KMSAudioPlayerImpl final : public KMSAudioPlayer, public KOSThreadCallback {
public:
    // Makes the mixer each volume or mute operation opens anew; tests put in a fake one.
    using MixerMaker = std::function<std::unique_ptr<kpl::Mixer>()>;

    KMSAudioPlayerImpl();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    uint32_t GetVolume() override;
    bool IsMuted() override;
    bool IsEnabled() override;
    bool SetVolume(uint32_t percent) override;
    bool SetMute(bool mute) override;
    bool SetEnabled(bool enable) override;
    // Flags KMS_PLAY_SYNCHRONOUS and KMS_PLAY_REPEAT together are refused: such a play could never
    // be stopped.
    bool PlayClip(KMSAudioClip* clip, uint32_t flags) override;
    bool PlayQueue(uint32_t flags) override;
    bool Stop() override;
    bool Enqueue(KMSAudioClip* clip) override;
    bool ClearQueue() override;

    // The play thread's body.
    uint32_t Run() override;

    void SetMixerMaker(MixerMaker maker);

private:
    enum State : uint32_t { kDisabled = 0, kIdle = 1, kStopRequested = 2, kPlaying = 3 };
    enum Kind : uint32_t { kNone = 0, kSystemSound = 1, kWav = 2, kMp3 = 3 };
    using Queue = std::deque<KDKPtr<KMSAudioClip>>;

    ~KMSAudioPlayerImpl() override;

    bool StartPlay(Queue queue, uint32_t flags);
    bool PlayLoop();
    bool StopPlay();
    bool PlayOne(KMSAudioClip* clip, Kind kind);
    static Kind KindOf(KMSAudioClip* clip, Kind current);
    std::unique_ptr<kpl::Mixer> OpenMixer();

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOSThread> m_thread;
    std::recursive_mutex m_apiLock;
    std::mutex m_stateLock;
    std::condition_variable m_stopped; // the loop ended on a stop request
    bool m_loopEnded = false;
    uint32_t m_state = kIdle;
    uint32_t m_kind = kNone;
    std::map<std::thread::id, Queue> m_queues;
    Queue m_current;
    bool m_repeat = false;
    KMSMp3PlayerImpl m_mp3;
    MixerMaker m_mixerMaker;
    std::mutex m_mixerLock;
};
