#include "KISManagerHostBus.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKCore.h"

std::array<int32_t, 3> KISDeviceTriple(KCSDevice* device)
{
    KDKPtr<KCSDeviceClass> deviceClass;
    const bool hasClass = device->GetDeviceClass(&deviceClass) && deviceClass.IsValid();
    return {hasClass ? static_cast<int32_t>(deviceClass->GetProductID()) : 0, static_cast<int32_t>(device->GetDeviceID()),
            static_cast<int32_t>(device->GetNetID())};
}

KOSMessageObjectCallback* KISManagerHost::BusCallback()
{
    if (!m_busSide) m_busSide = std::make_unique<BusSide>(*this);
    return m_busSide.get();
}

KISBusState KISManagerHost::CurrentValues()
{
    KISBusState now;
    now.flags = m_flags;
    now.clickCommand = m_clickCommand;
    now.scale = m_scale;
    now.monitor = m_monitor;
    if (m_current.IsValid()) now.device = KISDeviceTriple(m_current.Get());
    return now;
}

void KISManagerHost::PublishValues()
{
    const KISBusState now = CurrentValues();
    uint32_t marks = m_forcedValues;
    m_forcedValues = 0;
    {
        std::lock_guard lock(m_publishedLock);
        const KISBusState& was = m_published;
        if (now.flags != was.flags) marks |= 1u << KIS_VALUE_FLAGS;
        if (now.clickCommand != was.clickCommand) marks |= 1u << KIS_VALUE_CLICK_COMMAND;
        if (now.scale != was.scale) marks |= 1u << KIS_VALUE_SCALE;
        if (now.device != was.device) marks |= 1u << KIS_VALUE_DEVICE;
        if (now.monitor != was.monitor) marks |= 1u << KIS_VALUE_MONITOR;
        m_published = now;
    }
    for (uint32_t id = 0; id < KIS_VALUE_COUNT; ++id)
        if (marks & (1u << id)) m_object->SetValueChanged(id);
}

void KISManagerHost::StartBus(KOSMessageFactory* factory)
{
    if (factory == nullptr) factory = KDKMessageFactory.Get();
    if (factory == nullptr) return;
    {
        KISStateLock lock(*this);
        if (m_object.IsValid()) return;
        // A client greeting while the object is being made reads the state as it is now.
        const KISBusState now = CurrentValues();
        std::lock_guard published(m_publishedLock);
        m_published = now;
        m_forcedValues = 0;
    }
    // Made outside the state lock: creation waits for the bus, whose thread may need that lock.
    const uint32_t ids[] = {KIS_VALUE_FLAGS, KIS_VALUE_CLICK_COMMAND, KIS_VALUE_SCALE, KIS_VALUE_DEVICE, KIS_VALUE_MONITOR};
    KDKPtr<KOSMessageObject> object;
    if (!factory->CreateMessageObject(KIS_MESSAGE_OBJECT_NAME, KOS_MESSAGE_OBJECT_HOST, BusCallback(), ids, KIS_VALUE_COUNT,
                                      &object) ||
        !object.IsValid())
        return;
    KDKPtr<KOSEventSource> source;
    object->GetEventSource(&source);
    KISStateLock lock(*this);
    m_object = object;
    m_objectSource = source;
}

void KISManagerHost::StopBus()
{
    KDKPtr<KOSMessageObject> object;
    KDKPtr<KOSEventSource> source;
    {
        KISStateLock lock(*this);
        object = m_object;
        source = m_objectSource;
        m_object.Release();
        m_objectSource.Release();
    }
    // The object's last reference ends its bus traffic, outside the state lock.
}
