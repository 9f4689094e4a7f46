#include "KMSMultimediaManagerImpl.h"

#include <algorithm>
#include <new>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaClipImpl.h"
#include "kos/KOSString.h"

namespace {

// Holds the manager's reference to a dropped player until the player-closed event is done.
class KOSEventTriggerCallbackImpl final : public KOSEventTriggerCallback {
public:
    explicit KOSEventTriggerCallbackImpl(KMSMultimediaPlayer* player) : m_player(player) {}
    void OnTriggered() override
    {
        m_player->Release();
        delete this;
    }

private:
    KMSMultimediaPlayer* m_player; // the reference the manager held
};

KMSMultimediaClipImpl* AsClip(KMSMultimediaClip* clip)
{
    if (clip == nullptr || clip->GetTypeId() == nullptr || *clip->GetTypeId() != IID_KMSMultimediaClip) return nullptr;
    return dynamic_cast<KMSMultimediaClipImpl*>(clip);
}

} // namespace

KMSMultimediaManagerImpl::KMSMultimediaManagerImpl()
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventSource(this, nullptr, &m_source);
}

KMSMultimediaManagerImpl::~KMSMultimediaManagerImpl()
{
    for (KMSMultimediaPlayer* player : m_players) player->Release();
}

uint32_t KMSMultimediaManagerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSMultimediaManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaManager*>(this);
    return true;
}

bool KMSMultimediaManagerImpl::GetSupportedTypes(uint32_t kinds, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || !list.IsValid()) return false;
    for (const std::u16string& name : KMSListSupportedTypes(kinds)) {
        KDKPtr<KOSString> text;
        if (!KDKObjectFactory->CreateString(name.c_str(), &text) || !text.IsValid()) return false;
        list->AddTail(text.Get());
    }
    *out = KMSHandOut(list);
    return true;
}

bool KMSMultimediaManagerImpl::IsSupportedType(const char16_t* extension)
{
    uint32_t kind = 0;
    return extension != nullptr && KMSGetSupportedType(extension, &kind);
}

bool KMSMultimediaManagerImpl::GetPlayers(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || !list.IsValid()) return false;
    {
        std::lock_guard lock(m_lock);
        for (KMSMultimediaPlayer* player : m_players) list->AddTail(player);
    }
    *out = KMSHandOut(list);
    return true;
}

bool KMSMultimediaManagerImpl::StoreClip(const GUID* id, KMS_CLIP_VERSION version, KMSMultimediaClip* clip)
{
    KMSMultimediaClipImpl* own = AsClip(clip);
    return own != nullptr && id != nullptr && own->Store(id, version);
}

bool KMSMultimediaManagerImpl::GetClipId(KMSMultimediaClip* clip, GUID* out)
{
    KMSMultimediaClipImpl* own = AsClip(clip);
    return own != nullptr && out != nullptr && own->GetId(out);
}

bool KMSMultimediaManagerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KMSHandOut(m_source);
    return *out != nullptr;
}

bool KMSMultimediaManagerImpl::AddPlayer(KMSMultimediaPlayer* player)
{
    if (player == nullptr) return false;
    {
        std::lock_guard lock(m_lock);
        m_players.push_back(player);
    }
    player->AddRef();
    KMS_PLAYER_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KMSEventCode(0, 0);
    record.player = player;
    record.playerAccessor = KOSEventAccessor;
    KMSCastEvent(m_source.Get(), &record);
    return true;
}

bool KMSMultimediaManagerImpl::RemovePlayer(KMSMultimediaPlayer* player)
{
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find(m_players.begin(), m_players.end(), player);
        if (found == m_players.end()) return false;
        m_players.erase(found);
    }
    KMS_PLAYER_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KMSEventCode(0, 1);
    record.player = player;
    record.playerAccessor = KOSEventAccessor;
    auto* trigger = new (std::nothrow) KOSEventTriggerCallbackImpl(player);
    if (trigger == nullptr) {
        player->Release();
        return true;
    }
    if (!m_source.IsValid() || !KDKEventFactory.IsValid()) {
        trigger->OnTriggered();
        return true;
    }
    record.context = m_source.Get();
    record.accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateTriggerEvent(&record, trigger, &event) || !event.IsValid()) {
        trigger->OnTriggered();
        return true;
    }
    m_source->Cast(event.Get());
    return true; // our reference to the event goes here; the last holder's release runs the trigger
}
