#include "KOSApplicationManagerImpl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSDataImpl.h"
#include "KOSEventCasterControlImpl.h"
#include "KOSEventCasting.h"
#include "KOSListImpl.h"
#include "KOSMessagePacket.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRoot.h"
#include "kpl/process.h"

namespace {

// The value ids of the message object: 0 the system process's table, 1 a process's own
// application.
constexpr uint32_t kTableValue = 0;
constexpr uint32_t kOwnValue = 1;

void StoreInstanceRecord(uint8_t* at, const std::u16string& name, uint32_t processId)
{
    const size_t units = std::min<size_t>(name.size(), KOSApplicationManagerImpl::kSystemNameUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        at[2 * i] = static_cast<uint8_t>(name[i]);
        at[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    KOSStoreLittleEndianU32(at + 256, processId);
}

// False when the name does not end within its 128 units.
bool ReadInstanceRecord(const uint8_t* at, std::u16string* name, uint32_t* processId)
{
    name->clear();
    for (uint32_t i = 0; i < KOSApplicationManagerImpl::kSystemNameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
        if (unit == 0) {
            *processId = KOSLoadLittleEndianU32(at + 256);
            return true;
        }
        name->push_back(unit);
    }
    return false;
}

} // namespace

KOSApplicationManagerImpl* KOSApplicationManagerImpl::Create(const KOSApplicationContext& context)
{
    auto* manager = new (std::nothrow) KOSApplicationManagerImpl(context);
    if (manager != nullptr && !manager->m_caster) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

KOSApplicationManagerImpl::KOSApplicationManagerImpl(const KOSApplicationContext& context)
    : m_context(context), m_caster(KOSEventCasterControlImpl::Create())
{
    m_context.manager = this;
    m_systemProcess = kcore::g_root != nullptr && (kcore::g_root->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

void KOSApplicationManagerImpl::Setup()
{
    ReadPackages();
    // The system process's manager serves the bus even without a package: every program's manager
    // waits for its object as it starts. A program's manager without a package has nothing to
    // announce or to look up, and does not join.
    bool any = false;
    {
        std::lock_guard lock(m_lock);
        any = !m_applications.empty();
    }
    if (any || m_systemProcess) kcore::AddServiceCallback(this);
}

void KOSApplicationManagerImpl::ReadPackages()
{
    KOSRef<KOSFileSystem> files;
    KOSRef<KOSList> names;
    if (m_context.system == nullptr || !m_context.system->GetFileSystem(files.out()) ||
        !files->ChangeDirectory(KOS_FOLDER_APPS) || !files->GetFiles(u"*.kmf", names.out(), 0) || !names)
        return;
    KOSInterface* item = nullptr;
    while (names->TakeHead(&item)) {
        KOSRef<KOSString> name;
        item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(name.out()));
        item->Release();
        KOSRef<KOSString> path;
        if (!name || !files->GetFullPath(name->GetBuffer(), path.out()) || !path) continue;
        KOSRef<KOSApplicationImpl> application(KOSApplicationImpl::Create(m_context));
        if (!application || !application->SetupFromPackage(path->GetBuffer())) {
            KOS_LOG("KOSApplicationManagerImpl", 1044, "KOSApplicationManagerImpl::Setup", 2, this,
                    u"Failed to initialize app '%ls'", path->GetBuffer());
            continue;
        }
        std::lock_guard lock(m_lock);
        const std::u16string key = application->SystemName();
        m_applications[key] = std::move(application);
    }
}

void KOSApplicationManagerImpl::Shutdown()
{
    kcore::RemoveServiceCallback(this);
    std::map<std::u16string, KOSRef<KOSApplicationImpl>> applications;
    {
        std::lock_guard lock(m_lock);
        applications.swap(m_applications);
    }
}

bool KOSApplicationManagerImpl::GetApplications(KOSList** out, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSRef<KOSListImpl> list(KOSListImpl::Create());
    if (!list) return false;
    std::lock_guard lock(m_lock);
    for (auto& [name, application] : m_applications) list->AddTail(application.get());
    *out = list.release();
    return true;
}

bool KOSApplicationManagerImpl::GetApplication(const char16_t* systemName, KOSApplication** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (systemName == nullptr) return false;
    std::lock_guard lock(m_lock);
    auto it = m_applications.find(systemName);
    if (it == m_applications.end()) return false;
    it->second->AddRef();
    *out = it->second.get();
    return true;
}

bool KOSApplicationManagerImpl::GetCurrentApplication(KOSApplicationInstance** out)
{
    return FindInstance(kpl::GetCurrentProcessId(), out);
}

bool KOSApplicationManagerImpl::FindInstance(uint32_t processId, KOSApplicationInstance** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    for (auto& [name, application] : m_applications)
        if (application->FindInstance(processId, out)) return true;
    return false;
}

bool KOSApplicationManagerImpl::RemoveInstances(bool wait)
{
    std::lock_guard lock(m_lock);
    bool all = true;
    for (auto& [name, application] : m_applications) all = application->RemoveInstances(wait) && all;
    return all;
}

// ---- the bus side ----

KOSRef<KOSMessageObject> KOSApplicationManagerImpl::Object()
{
    std::lock_guard lock(m_serviceLock);
    return KOSRef<KOSMessageObject>::Hold(m_object.get());
}

std::vector<KOSRef<KOSApplicationImpl>> KOSApplicationManagerImpl::ApplicationList()
{
    std::vector<KOSRef<KOSApplicationImpl>> list;
    std::lock_guard lock(m_lock);
    for (auto& [name, application] : m_applications) list.push_back(KOSRef<KOSApplicationImpl>::Hold(application.get()));
    return list;
}

bool KOSApplicationManagerImpl::Start()
{
    KOSEventFactory* events = kcore::g_eventFactory;
    KOSRef<KOSMessageFactory> messages;
    {
        KOSInterface* service = nullptr;
        if (kcore::g_root != nullptr && kcore::g_root->GetService(&IID_KOSMessageFactory, &service))
            messages.reset(static_cast<KOSMessageFactory*>(service));
    }
    if (events == nullptr) return true;
    KOSRef<KOSEvent> tick;
    KOSRef<KOSTimerEventSource> timer;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> host;
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    if (!events->CreateEvent(&record, tick.out()) ||
        !events->CreateTimerEventSource(static_cast<KOSApplicationManager*>(this), kTickMilliseconds, true, tick.get(),
                                        timer.out()) ||
        !events->CreateEventListener(this, false, listener.out()) || !events->CreateEventHost(host.out()))
        return true;
    {
        std::lock_guard lock(m_serviceLock);
        m_tick = std::move(tick);
        m_timer = std::move(timer);
        m_listener = std::move(listener);
        m_host = std::move(host);
        m_host->AddListener(m_timer.get(), m_listener.get());
    }
    // Creating a client object waits for the host object's answer: outside the service lock.
    KOSRef<KOSMessageObject> object;
    const uint32_t ids[] = {kTableValue, kOwnValue};
    if (messages)
        messages->CreateMessageObject(u"KOSApplicationManager",
                                      m_systemProcess ? KOS_MESSAGE_OBJECT_HOST : KOS_MESSAGE_OBJECT_CLIENT, this,
                                      ids, 2, object.out());
    KOSRef<KOSEventListener> attached;
    {
        std::lock_guard lock(m_serviceLock);
        m_object = std::move(object);
        if (m_object) m_object->GetEventSource(m_objectSource.out());
        attached = KOSRef<KOSEventListener>::Hold(m_listener.get());
    }
    // An application's caster calls the listener under its own lock, and the listener takes the
    // service lock: the listener joins the casters holding neither of this manager's locks.
    for (auto& application : ApplicationList()) application->AddListener(attached.get());
    {
        std::lock_guard lock(m_serviceLock);
        if (m_timer) m_timer->Start();
    }
    // An own application recorded before the service ran is published now.
    if (KOSRef<KOSMessageObject> held = Object()) {
        held->Lock();
        if (m_ownProcessId != 0xFFFFFFFF) PublishOwn();
        held->Unlock();
    }
    return true;
}

bool KOSApplicationManagerImpl::Stop()
{
    KOSRef<KOSTimerEventSource> timer;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> host;
    KOSRef<KOSEvent> tick;
    KOSRef<KOSMessageObject> object;
    KOSRef<KOSEventSource> source;
    {
        std::lock_guard lock(m_serviceLock);
        timer = std::move(m_timer);
        listener = std::move(m_listener);
        host = std::move(m_host);
        tick = std::move(m_tick);
        object = std::move(m_object);
        source = std::move(m_objectSource);
    }
    if (timer) timer->Stop();
    if (listener)
        for (auto& application : ApplicationList()) application->RemoveListener(listener.get());
    if (host && timer && listener) host->RemoveListener(timer.get(), listener.get());
    host.reset();
    listener.reset();
    timer.reset();
    tick.reset();
    source.reset();
    object.reset();
    // Remote instances held only by this list end now, with their "ended" events.
    std::vector<KOSRef<KOSApplicationInstance>> remote;
    {
        std::lock_guard lock(m_lock);
        remote.swap(m_remote);
    }
    return true;
}

void KOSApplicationManagerImpl::PublishOwn()
{
    if (m_object) m_object->SetValueChanged(m_systemProcess ? kTableValue : kOwnValue);
}

void KOSApplicationManagerImpl::RecordOwnApplication(const std::u16string& systemName, uint32_t processId)
{
    KOSRef<KOSMessageObject> object = Object();
    if (object) object->Lock();
    bool changed;
    {
        std::lock_guard lock(m_lock);
        const std::u16string name = systemName.substr(0, kSystemNameUnits - 1);
        changed = name != m_ownName || processId != m_ownProcessId;
        m_ownName = name;
        m_ownProcessId = processId;
    }
    if (changed) {
        // A new own application: the table has yet to list it.
        std::lock_guard listing(m_listingLock);
        m_ownListed = false;
        m_listingWaited = false;
    }
    if (object) {
        object->SetValueChanged(m_systemProcess ? kTableValue : kOwnValue);
        object->Unlock();
    }
}

bool KOSApplicationManagerImpl::IsRemote(uint32_t processId)
{
    for (auto& instance : m_remote)
        if (instance->GetProcessId() == processId) return true;
    return false;
}

bool KOSApplicationManagerImpl::GetValue(uint32_t id, KOSData** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::vector<uint8_t> value;
    {
        std::lock_guard lock(m_lock);
        if (id == kTableValue && m_systemProcess) {
            const bool own = m_ownProcessId != 0xFFFFFFFF;
            const uint32_t count = static_cast<uint32_t>(m_remote.size()) + (own ? 1 : 0);
            value.assign(4 + kInstanceRecordSize * static_cast<size_t>(count), 0);
            KOSStoreLittleEndianU32(value.data(), count);
            uint8_t* at = value.data() + 4;
            if (own) {
                StoreInstanceRecord(at, m_ownName, m_ownProcessId);
                at += kInstanceRecordSize;
            }
            for (auto& instance : m_remote) {
                KOSRef<KOSApplication> application;
                KOSRef<KOSString> name;
                std::u16string text;
                if (instance->GetApplication(application.out()) && application->GetSystemName(name.out()))
                    text.assign(name->GetBuffer(), name->GetLength());
                StoreInstanceRecord(at, text, instance->GetProcessId());
                at += kInstanceRecordSize;
            }
        } else if (id == kOwnValue && !m_systemProcess) {
            value.assign(kInstanceRecordSize, 0);
            StoreInstanceRecord(value.data(), m_ownName, m_ownProcessId);
        } else {
            return false;
        }
    }
    return KOSDataImpl::Create(value.data(), static_cast<uint32_t>(value.size()), false, out);
}

bool KOSApplicationManagerImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (id == kOwnValue && m_systemProcess) {
        // A process announced its application. A record of another size is refused.
        std::u16string name;
        uint32_t processId = 0;
        if (size != kInstanceRecordSize || !ReadInstanceRecord(bytes, &name, &processId)) return true;
        KOSRef<KOSMessageObject> object = Object(); // before the manager lock: lock order
        std::lock_guard lock(m_lock);
        auto it = m_applications.find(name);
        if (IsRemote(processId) || it == m_applications.end()) return true;
        KOSRef<KOSApplicationInstance> instance;
        if (it->second->AddRemoteInstance(processId, instance.out())) {
            m_remote.push_back(std::move(instance));
            if (object) object->SetValueChanged(kTableValue);
        }
        return true;
    }
    if (id == kTableValue && !m_systemProcess) {
        // The system process's table: a count whose records do not fill the value exactly is
        // refused.
        if (size < 4) return false;
        const uint32_t count = KOSLoadLittleEndianU32(bytes);
        if (count > (size - 4) / kInstanceRecordSize || 4 + static_cast<uint64_t>(count) * kInstanceRecordSize != size)
            return false;
        std::vector<uint32_t> listed;
        std::vector<KOSRef<KOSApplicationInstance>> dropped;
        const uint32_t self = kpl::GetCurrentProcessId();
        {
            // Noted before the instances are added: a listener of their "started" events may
            // count instances on this thread.
            bool own = false;
            for (uint32_t i = 0; i < count && !own; ++i) {
                std::u16string name;
                uint32_t processId = 0;
                own = ReadInstanceRecord(bytes + 4 + static_cast<size_t>(i) * kInstanceRecordSize, &name, &processId) &&
                      processId == self;
            }
            std::lock_guard listing(m_listingLock);
            m_tableThread = std::this_thread::get_id();
            m_ownListed = m_ownListed || own;
        }
        m_listingChanged.notify_all();
        std::lock_guard lock(m_lock);
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string name;
            uint32_t processId = 0;
            if (!ReadInstanceRecord(bytes + 4 + static_cast<size_t>(i) * kInstanceRecordSize, &name, &processId))
                continue;
            listed.push_back(processId);
            if (processId == self || IsRemote(processId)) continue;
            auto it = m_applications.find(name);
            if (it == m_applications.end()) continue;
            KOSRef<KOSApplicationInstance> instance;
            if (it->second->AddRemoteInstance(processId, instance.out())) m_remote.push_back(std::move(instance));
        }
        m_tableOrder = listed;
        for (auto it = m_remote.begin(); it != m_remote.end();) {
            if (std::find(listed.begin(), listed.end(), (*it)->GetProcessId()) == listed.end()) {
                dropped.push_back(std::move(*it));
                it = m_remote.erase(it);
            } else {
                ++it;
            }
        }
        return false;
    }
    return id == kOwnValue;
}

void KOSApplicationManagerImpl::WaitForOwnListing(std::chrono::milliseconds limit)
{
    if (m_systemProcess) return;
    {
        std::lock_guard lock(m_lock);
        if (m_ownProcessId == 0xFFFFFFFF) return;
    }
    // Only a client of the system process's object gets its table.
    KOSRef<KOSMessageObject> object = Object();
    if (!object || !object->IsClient()) return;
    std::unique_lock listing(m_listingLock);
    if (m_listingWaited || m_ownListed || m_tableThread == std::this_thread::get_id()) return;
    m_listingWaited = true;
    m_listingChanged.wait_for(listing, limit, [this] { return m_ownListed; });
}

size_t KOSApplicationManagerImpl::TablePosition(uint32_t processId)
{
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_tableOrder.begin(), m_tableOrder.end(), processId);
    return static_cast<size_t>(it - m_tableOrder.begin());
}

void KOSApplicationManagerImpl::OnConnected()
{
    if (m_systemProcess) return;
    std::u16string name;
    uint32_t processId;
    {
        std::lock_guard lock(m_lock);
        name = m_ownName;
        processId = m_ownProcessId;
    }
    if (processId != 0xFFFFFFFF) RecordOwnApplication(name, processId);
}

void KOSApplicationManagerImpl::Sweep()
{
    KOSRef<KOSMessageObject> object = Object();
    if (!object) return;
    object->Lock();
    bool removed = false;
    std::vector<KOSRef<KOSApplicationInstance>> ended;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_remote.begin(); it != m_remote.end();) {
            auto* instance = static_cast<KOSApplicationInstanceImpl*>(it->get());
            if (!instance->IsRunning()) {
                ended.push_back(std::move(*it));
                it = m_remote.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    ended.clear(); // the instances end here, with their "ended" events
    if (removed) object->SetValueChanged(kTableValue);
    object->Unlock();
}

void KOSApplicationManagerImpl::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    bool isTick;
    {
        std::lock_guard lock(m_serviceLock);
        isTick = m_tick && event == m_tick.get();
    }
    if (isTick) {
        if (m_systemProcess) Sweep();
        return;
    }
    const uint32_t type = event->GetType();
    if (KOSEventTypeOf(type) != kcore::g_applicationEventType || KOSEventGroupOf(type) != 0) return;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KOS_OBJECT_EVENT_DATA)) return;
    auto* record = static_cast<const KOS_OBJECT_EVENT_DATA*>(data);
    auto* instance = record->subjectAccessor != nullptr
                         ? static_cast<KOSInterface*>(record->subjectAccessor(record->subject, 1))
                         : nullptr;
    KOSCastApplicationEvent(m_caster.get(), instance, static_cast<uint8_t>(KOSEventCodeOf(type)));
}

bool KOSApplicationManagerImpl::MakeActivationEvent(uint32_t processId, const std::u16string& text, KOSEvent** out)
{
    // The header, u32 process id, the text with its terminator, 2 unused bytes.
    const size_t size = sizeof(KOS_EVENT_DATA) + 4 + 2 * (text.size() + 1) + 2;
    std::vector<uint64_t> storage((size + 7) / 8, 0);
    auto* record = reinterpret_cast<KOS_EVENT_DATA*>(storage.data());
    record->size = static_cast<uint32_t>(size);
    record->code = KOSMakeEventCode(kcore::g_applicationManagerSetupEventType, 0, 0);
    {
        std::lock_guard lock(m_serviceLock);
        record->context = m_objectSource.get();
    }
    record->accessor = KOSEventAccessor;
    auto* bytes = reinterpret_cast<uint8_t*>(record) + sizeof(KOS_EVENT_DATA);
    std::memcpy(bytes, &processId, 4);
    std::memcpy(bytes + 4, text.data(), 2 * text.size());
    return kcore::g_eventFactory != nullptr && kcore::g_eventFactory->CreateEvent(record, out);
}

bool KOSApplicationManagerImpl::CastActivation(uint32_t processId, const char16_t* commandLine)
{
    KOSRef<KOSEventSource> source;
    {
        std::lock_guard lock(m_serviceLock);
        source = KOSRef<KOSEventSource>::Hold(m_objectSource.get());
    }
    KOSRef<KOSEvent> event;
    if (!source || !MakeActivationEvent(processId, commandLine != nullptr ? commandLine : u"", event.out()))
        return false;
    source->Cast(event.get());
    return true;
}

bool KOSApplicationManagerImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    if (event == nullptr || out == nullptr || event->GetType() != KOSMakeEventCode(kcore::g_applicationManagerSetupEventType, 0, 0))
        return false;
    const KOS_EVENT_DATA* data = event->GetData();
    const size_t fixed = sizeof(KOS_EVENT_DATA) + 4;
    if (data == nullptr || data->size < fixed + 2) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    uint32_t processId;
    std::memcpy(&processId, bytes + sizeof(KOS_EVENT_DATA), 4);
    std::u16string text;
    size_t at = fixed;
    for (;; at += 2) {
        if (at + 2 > data->size) return false; // the text does not end within the record
        char16_t unit;
        std::memcpy(&unit, bytes + at, 2);
        if (unit == 0) break;
        text.push_back(unit);
    }
    std::vector<uint8_t> notification(8 + 2 * (text.size() + 1) + 2, 0);
    KOSStoreLittleEndianU32(notification.data(), processId);
    KOSStoreLittleEndianU32(notification.data() + 4, static_cast<uint32_t>(text.size() + 1));
    for (size_t i = 0; i < text.size(); ++i) {
        notification[8 + 2 * i] = static_cast<uint8_t>(text[i]);
        notification[9 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    return KOSDataImpl::Create(notification.data(), static_cast<uint32_t>(notification.size()), false, out);
}

bool KOSApplicationManagerImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    // A notification whose text does not end within it is refused.
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < 10) return false;
    const uint32_t processId = KOSLoadLittleEndianU32(bytes);
    std::u16string text;
    for (uint32_t at = 8;; at += 2) {
        if (at + 2 > size) return false;
        const char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    if (processId == kpl::GetCurrentProcessId()) {
        KOSRef<KOSApplicationInstance> own;
        if (GetCurrentApplication(own.out())) own->Activate(text.c_str());
    }
    return MakeActivationEvent(processId, text, out);
}
