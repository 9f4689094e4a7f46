// KMSMultimediaManagerImpl: the module's registry of what goes on: the supported types, the
// open player proxies (one reference each) and the event source on which player events are cast
// a second time, so a listener need not register with each player.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kms/KMSMultimedia.h"

class KMSMultimediaManagerImpl final : public KMSMultimediaManager {
public:
    KMSMultimediaManagerImpl();

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetSupportedTypes(uint32_t kinds, KOSList** out) override;
    bool IsSupportedType(const char16_t* extension) override;
    bool GetPlayers(KOSList** out) override;
    bool StoreClip(const GUID* id, KMS_CLIP_VERSION version, KMSMultimediaClip* clip) override;
    bool Reserved1(void*) override { return false; }
    bool GetClipId(KMSMultimediaClip* clip, GUID* out) override;
    bool GetEventSource(KOSEventSource** out) override;

    // A proxy adds itself when it is made: listed with one reference, player-opened cast.
    bool AddPlayer(KMSMultimediaPlayer* player);
    // A proxy whose count fell to the manager's: unlisted, player-closed cast; the manager's
    // reference goes when the event has been handled. False for a player not listed.
    bool RemovePlayer(KMSMultimediaPlayer* player);
    // The source, borrowed; null when none was made.
    KOSEventSource* Source() const { return m_source.Get(); }

private:
    ~KMSMultimediaManagerImpl() override;

    std::atomic<uint32_t> m_refCount{1};
    std::mutex m_lock; // guards the list
    KDKPtr<KOSEventSource> m_source;
    std::vector<KMSMultimediaPlayer*> m_players; // one reference each
};
