#include "KISExclusiveEventHook.h"

#include <cstring>
#include <vector>

#include "kdk/KDKCore.h"

KISExclusiveEventHook* KISExclusiveEventHook::Create(KOSEventSource* deviceSource, uint32_t deviceType)
{
    if (deviceSource == nullptr || !KDKEventFactory.IsValid()) return nullptr;
    auto* hook = new KISExclusiveEventHook;
    hook->m_deviceSource = deviceSource;
    hook->m_deviceType = deviceType;
    KDKPtr<KOSEventProcessor> processor;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &hook->m_source) ||
        !deviceSource->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) ||
        !processor.IsValid() || !processor->AddHook(hook)) {
        hook->Release();
        return nullptr;
    }
    hook->m_attached = true;
    return hook;
}

void KISExclusiveEventHook::Detach()
{
    if (!m_attached) return;
    m_attached = false;
    KDKPtr<KOSEventProcessor> processor;
    if (m_deviceSource->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) &&
        processor.IsValid())
        processor->RemoveHook(this);
}

bool KISExclusiveEventHook::OnEvent(KOSEvent* event)
{
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (m_deviceType & 0xFFF)) return true;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KOS_EVENT_DATA)) return true;
    // The copy names the hook's source as its source.
    std::vector<uint8_t> copy(data->size);
    std::memcpy(copy.data(), data, data->size);
    auto* record = reinterpret_cast<KOS_EVENT_DATA*>(copy.data());
    record->context = m_source.Get();
    record->accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> again;
    if (KDKEventFactory->CreateEvent(record, &again)) m_source->Cast(again.Get());
    return !(KOSEventGroupOf(code) == 2 && KOSEventCodeOf(code) < 4);
}
