#include "KVDDeviceManagerImpl.h"

#include <algorithm>

#include "KCSRegistryUtil.h"
#include "kdk/KDKCore.h"

namespace {

constexpr uint32_t kListValue = 0;
constexpr uint32_t kManagerValueIds[] = {kListValue};

std::vector<std::u16string> SubKeyNames(const std::u16string& path)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSRegistry> key = KCSOpenKey(path, false);
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (!key.IsValid() || !key->GetKeyNames(&list, 0) || !list.IsValid() || !list->GetEnumeration(&items))
        return names;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSString> name;
        if (items->GetNextElement(&item) && item != nullptr &&
            item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) && name.IsValid())
            names.emplace_back(name->GetBuffer());
    }
    return names;
}

} // namespace

KVDDeviceManagerImpl* KVDDeviceManagerImpl::Create(bool host)
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new KVDDeviceManagerImpl(host);
    manager->m_messages = KDKMessageFactory.Get();
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener) ||
        !KDKEventFactory->GetEventHost(&manager->m_eventHost)) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

std::vector<KVDDeviceManagerImpl::Entry> KVDDeviceManagerImpl::Snapshot()
{
    std::lock_guard lock(m_lock);
    return m_list;
}

bool KVDDeviceManagerImpl::GetDevices(KOSList** out, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const auto& entry : m_list) (*out)->AddTail(entry.device.Get());
    return true;
}

bool KVDDeviceManagerImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KVDHandOut(m_source);
    return true;
}

KDKPtr<KVDDevice> KVDDeviceManagerImpl::Master()
{
    std::lock_guard lock(m_lock);
    return KDKPtr<KVDDevice>(m_master.Get());
}

uint32_t KVDDeviceManagerImpl::NextStoredId()
{
    KDKPtr<KOSRegistry> key = KCSOpenKey(u"KVD\\VoteDevice", true);
    uint32_t next = 0;
    if (!key.IsValid()) return next;
    KCSReadU32(key.Get(), u"NextID", next);
    KCSWriteU32(key.Get(), u"NextID", next + 1);
    return next;
}

bool KVDDeviceManagerImpl::CreateDevice(const char16_t* name, uint32_t unitCode, uint32_t deviceId,
                                        const KVD_DEVICE_INFO* info, KVDDevice** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    {
        std::lock_guard lock(m_lock);
        for (const auto& entry : m_list)
            if (entry.unit != nullptr && entry.unit->GetDeviceID() == deviceId) {
                *out = KVDHandOut(entry.device);
                return true;
            }
        if (deviceId == KVD_MASTER_ID) deviceId = NextStoredId();
    }
    KVDDeviceImpl* device = KVDDeviceImpl::Create(this, name, unitCode, deviceId, info);
    if (device == nullptr) return false;
    List(device);
    RenumberHandsets();
    *out = device; // the creation's reference
    return true;
}

void KVDDeviceManagerImpl::CoreCreated()
{
    KDKPtr<KVDMasterDeviceImpl> made;
    {
        std::lock_guard lock(m_lock);
        if (++m_cores != 1) return;
        m_master.Attach(KVDMasterDeviceImpl::Create(m_host));
        if (!m_master.IsValid()) return;
        m_list.insert(m_list.begin(), Entry{KDKPtr<KVDDevice>(m_master.Get()), nullptr});
        made = m_master;
    }
    KDKPtr<KOSEventSource> source;
    if (made->GetEventSource(&source)) m_eventHost->AddListener(source.Get(), m_listener.Get());
    KVDCastDeviceEvent(m_source.Get(), made.Get(), KVD_GROUP_LIST, KVD_DEVICE_ADDED);
}

void KVDDeviceManagerImpl::CoreDestroyed()
{
    KDKPtr<KVDMasterDeviceImpl> master;
    {
        std::lock_guard lock(m_lock);
        if (--m_cores != 0 || !m_master.IsValid()) return;
        master = m_master;
        m_master.Release();
        std::erase_if(m_list, [](const Entry& entry) { return entry.unit == nullptr; });
    }
    KDKPtr<KOSEventSource> source;
    if (master->GetEventSource(&source)) m_eventHost->RemoveListener(source.Get(), m_listener.Get());
    auto* trigger = new KOSObjectReleaseEventTriggerImpl(master.Get());
    if (!KVDCastDeviceEvent(m_source.Get(), master.Get(), KVD_GROUP_LIST, KVD_DEVICE_REMOVED, trigger)) delete trigger;
}

void KVDDeviceManagerImpl::List(KVDDeviceImpl* device)
{
    bool merged = false;
    {
        std::lock_guard lock(m_lock);
        merged = device->GetUID() != KVD_MASTER_ID;
        if (merged) device->SetUID(m_rank++);
        m_list.push_back(Entry{KDKPtr<KVDDevice>(device), device});
        device->AddRef(); // the manager's own, dropped after KVD_DEVICE_REMOVED
        device->SetMerged(merged && m_master.IsValid());
        device->Listed() = true;
        if (device->Merged()) m_master->AddUnit(device);
    }
    KDKPtr<KOSEventSource> source;
    if (device->GetEventSource(&source)) m_eventHost->AddListener(source.Get(), m_listener.Get());
    if (m_host && merged) MarkListChanged();
    KVDCastDeviceEvent(m_source.Get(), device, KVD_GROUP_LIST, KVD_DEVICE_ADDED);
}

void KVDDeviceManagerImpl::RemoveDevice(KVDDeviceImpl* device)
{
    {
        std::lock_guard lock(m_lock);
        bool listed = true;
        if (!device->Listed().compare_exchange_strong(listed, false)) return;
        auto found = std::find_if(m_list.begin(), m_list.end(), [device](const Entry& e) { return e.unit == device; });
        if (found != m_list.end()) m_list.erase(found);
        if (device->Merged() && m_master.IsValid()) m_master->RemoveUnit(device);
    }
    KDKPtr<KOSEventSource> source;
    if (device->GetEventSource(&source)) m_eventHost->RemoveListener(source.Get(), m_listener.Get());
    source.Release();
    if (m_host) MarkListChanged();
    RenumberHandsets();
    // The manager's own reference goes with the event.
    auto* trigger = new KOSObjectReleaseEventTriggerImpl(device);
    device->Release();
    if (!KVDCastDeviceEvent(m_source.Get(), device, KVD_GROUP_LIST, KVD_DEVICE_REMOVED, trigger)) delete trigger;
}

void KVDDeviceManagerImpl::RenumberHandsets()
{
    if (!m_host) return;
    static std::mutex renumbering;
    std::lock_guard order(renumbering);
    const std::vector<Entry> devices = Snapshot();
    uint32_t total = 0;
    for (const auto& name : SubKeyNames(u"KVD\\VoteDevice\\Simple"))
        for (const auto& entry : devices)
            if (entry.unit != nullptr && entry.unit->GetUnitCode() != KVD_MASTER_ID && entry.unit->IdText() == name)
                total += entry.unit->Renumber(total, entry.unit->Merged());
}

void KVDDeviceManagerImpl::MarkListChanged()
{
    KDKPtr<KOSMessageObject> message;
    {
        std::lock_guard lock(m_lock);
        message = m_message;
    }
    if (!message.IsValid()) return;
    message->Lock();
    message->SetValueChanged(kListValue);
    message->Unlock();
}

void KVDDeviceManagerImpl::OnEvent(KOSEvent* event)
{
    uint32_t group = 0, code = 0;
    if (!KVDEventOf(event, group, code) || group != KVD_GROUP_DEVICE || code > KVD_CONNECTION_CHANGED) return;
    const auto* record = static_cast<const KVD_DEVICE_EVENT_DATA*>(event->GetData());
    KVDCastDeviceEvent(m_source.Get(), record->device, group, code);
}

bool KVDDeviceManagerImpl::Start()
{
    if (m_messages == nullptr || m_message.IsValid()) return true;
    KDKPtr<KOSMessageObject> message;
    if (!m_messages->CreateMessageObject(u"KVDManager", m_host ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT,
                                         this, kManagerValueIds, 1, &message))
        return true; // without a bus every process keeps its own devices
    std::lock_guard lock(m_lock);
    m_message = message;
    return true;
}

bool KVDDeviceManagerImpl::Stop()
{
    const std::vector<Entry> devices = Snapshot();
    for (auto entry = devices.rbegin(); entry != devices.rend(); ++entry)
        if (entry->unit != nullptr) entry->unit->StopAssessment();
    if (!m_host) MirrorRelease();
    KDKPtr<KOSMessageObject> message;
    {
        std::lock_guard lock(m_lock);
        message = m_message;
        m_message.Release();
    }
    return true;
}

void KVDDeviceManagerImpl::Shutdown()
{
    std::vector<Entry> devices;
    KDKPtr<KVDMasterDeviceImpl> master;
    std::set<KVDDeviceImpl*> mirrored;
    {
        std::lock_guard lock(m_lock);
        devices.swap(m_list);
        master = m_master;
        mirrored.swap(m_mirrored);
    }
    for (const auto& entry : devices) {
        if (entry.unit == nullptr) continue;
        KDKPtr<KOSEventSource> source;
        if (entry.unit->GetEventSource(&source)) m_eventHost->RemoveListener(source.Get(), m_listener.Get());
        bool listed = true;
        if (!entry.unit->Listed().compare_exchange_strong(listed, false)) continue;
        if (entry.unit->Merged() && master.IsValid()) master->RemoveUnit(entry.unit);
        entry.unit->Release(); // the manager's own
    }
    for (KVDDeviceImpl* device : mirrored) device->Release();
    devices.clear();
}

void KVDDeviceManagerImpl::MirrorRelease()
{
    const std::vector<Entry> devices = Snapshot();
    for (auto entry = devices.rbegin(); entry != devices.rend(); ++entry) {
        if (entry->unit == nullptr) continue; // the master device stays
        {
            std::lock_guard lock(m_lock);
            auto held = m_mirrored.find(entry->unit);
            if (held == m_mirrored.end()) continue;
            m_mirrored.erase(held);
        }
        entry->unit->Release();
    }
}

bool KVDDeviceManagerImpl::GetValue(uint32_t id, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!m_host || id != kListValue) return false;
    std::vector<KVD_MSGBUS_DEVICE> devices;
    {
        std::lock_guard lock(m_lock);
        for (const auto& entry : m_list)
            if (entry.unit != nullptr && entry.unit->GetUnitCode() != KVD_MASTER_ID)
                devices.push_back({entry.unit->GetUnitCode(), entry.unit->GetDeviceID()});
    }
    const std::vector<uint8_t> record = KVDMakeDeviceList(devices);
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateData(record.data(), static_cast<uint32_t>(record.size()), false, out);
}

bool KVDDeviceManagerImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    std::vector<KVD_MSGBUS_DEVICE> wanted;
    if (m_host || id != kListValue || !KVDReadDeviceList(data, size, wanted)) return false;
    std::vector<KVDDeviceImpl*> present;
    for (const auto& entry : Snapshot())
        if (entry.unit != nullptr) present.push_back(entry.unit);
    std::vector<KVD_MSGBUS_DEVICE> create;
    for (const auto& device : wanted) {
        auto found = std::find_if(present.begin(), present.end(), [&](KVDDeviceImpl* unit) {
            return unit->GetUnitCode() == device.unitCode && unit->GetDeviceID() == device.deviceId;
        });
        if (found != present.end())
            present.erase(found);
        else
            create.push_back(device);
    }
    for (auto unit = present.rbegin(); unit != present.rend(); ++unit) {
        {
            std::lock_guard lock(m_lock);
            auto held = m_mirrored.find(*unit);
            if (held == m_mirrored.end()) continue; // not one the bus made
            m_mirrored.erase(held);
        }
        (*unit)->Release();
    }
    for (const auto& device : create) {
        KVDDevice* made = nullptr;
        if (!CreateDevice(nullptr, device.unitCode, device.deviceId, nullptr, &made) || made == nullptr) continue;
        auto* unit = static_cast<KVDDeviceImpl*>(made);
        {
            std::lock_guard lock(m_lock);
            if (!m_mirrored.insert(unit).second) {
                made->Release(); // already held once
                continue;
            }
        }
        unit->LoadSettings();
    }
    return true;
}

void KVDDeviceManagerImpl::OnDisconnected()
{
    if (!m_host) MirrorRelease();
}

bool KVDDeviceManagerImpl::CreateNotificationData(KOSEvent*, KOSData** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

bool KVDDeviceManagerImpl::CreateNotificationEvent(const void*, uint32_t, KOSEvent** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}
