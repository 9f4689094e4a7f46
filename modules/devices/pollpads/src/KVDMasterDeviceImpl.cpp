#include "KVDMasterDeviceImpl.h"

#include <algorithm>

#include "KVDDeviceImpl.h"
#include "KVDEvents.h"
#include "KVDValueObjects.h"
#include "kdk/KDKCore.h"

KVDMasterDeviceImpl* KVDMasterDeviceImpl::Create(bool host)
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* master = new KVDMasterDeviceImpl(host);
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &master->m_source) ||
        !KDKEventFactory->CreateEventListener(master, false, &master->m_listener) ||
        !KDKEventFactory->CreateEventHost(&master->m_eventHost)) {
        master->Release();
        return nullptr;
    }
    return master;
}

KVDMasterDeviceImpl::~KVDMasterDeviceImpl()
{
    for (const auto& unit : m_units) {
        KDKPtr<KOSEventSource> source;
        if (unit->GetEventSource(&source) && m_eventHost.IsValid())
            m_eventHost->RemoveListener(source.Get(), m_listener.Get());
    }
}

std::vector<KDKPtr<KVDDeviceImpl>> KVDMasterDeviceImpl::Units()
{
    std::lock_guard lock(m_lock);
    return m_units;
}

bool KVDMasterDeviceImpl::GetName(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"KVDMasterDevice", out);
}

uint32_t KVDMasterDeviceImpl::GetCapabilities()
{
    std::lock_guard lock(m_lock);
    if (m_units.empty()) return 0;
    uint32_t capabilities = 0xFFFFFFFF;
    for (const auto& unit : m_units) capabilities &= unit->GetCapabilities();
    return capabilities;
}

uint32_t KVDMasterDeviceImpl::GetButtons()
{
    std::lock_guard lock(m_lock);
    if (m_units.empty()) return 0;
    uint32_t buttons = 0xFFFFFFFF;
    for (const auto& unit : m_units) buttons = std::min(buttons, unit->GetButtons());
    return buttons;
}

uint32_t KVDMasterDeviceImpl::GetUnitCount()
{
    std::lock_guard lock(m_lock);
    uint32_t count = 0;
    for (const auto& unit : m_units) count += unit->GetUnitCount();
    return count;
}

bool KVDMasterDeviceImpl::QueryDeviceInterface(const GUID*, void** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

bool KVDMasterDeviceImpl::IsConnected()
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_units.begin(), m_units.end(), [](const auto& unit) { return unit->IsConnected(); });
}

bool KVDMasterDeviceImpl::StartAssessment(KVDAssessment* assessment)
{
    std::lock_guard lock(m_lock);
    if (m_units.empty() || (!m_host && !m_started.empty())) return false;
    bool any = false;
    for (const auto& unit : m_units) {
        if (!unit->StartAssessment(assessment)) continue;
        m_started[unit.Get()] = false;
        any = true;
    }
    return any;
}

bool KVDMasterDeviceImpl::StopAssessment()
{
    std::lock_guard lock(m_lock);
    if (m_units.empty() || (!m_host && m_started.empty())) return false;
    bool any = false;
    for (const auto& unit : m_units) {
        // The entry stays: the unit's stopped event takes it out.
        if (!m_host && m_started.count(unit.Get()) == 0) continue;
        if (unit->StopAssessment()) any = true;
    }
    return any;
}

KDKPtr<KVDDeviceImpl> KVDMasterDeviceImpl::UnitOf(uint32_t handset)
{
    std::lock_guard lock(m_lock);
    for (const auto& unit : m_units) {
        const uint32_t base = unit->HandsetBase();
        const uint32_t count = unit->GetUnitCount();
        if (count != 0 && handset >= base && handset - base < count) return unit;
    }
    return {};
}

bool KVDMasterDeviceImpl::GetResponses(uint32_t handset, KOSCollection** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KVDDeviceImpl> unit = UnitOf(handset);
    KDKPtr<KOSCollection> found;
    KDKPtr<KOSEnumeration> items;
    KDKPtr<KOSList> copies;
    if (!unit.IsValid()) return false;
    const uint32_t base = unit->HandsetBase();
    if (!unit->GetResponses(handset - base, &found) || !found.IsValid() || !found->GetEnumeration(&items) ||
        !KDKObjectFactory->CreateList(&copies))
        return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KVDResponse> response;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KVDResponse, reinterpret_cast<void**>(&response)))
            continue;
        KDKPtr<KVDResponse> copy = KVDCopyResponse(response.Get());
        copy->SetHandset(response->GetHandset() + base);
        copies->AddTail(copy.Get());
    }
    *out = KVDHandOut(copies);
    return true;
}

bool KVDMasterDeviceImpl::UpdateFeedback(KOSCollection* feedback, uint32_t)
{
    if (feedback == nullptr) return false;
    bool result = true;
    for (const auto& unit : Units()) {
        const uint32_t base = unit->HandsetBase();
        const uint32_t count = unit->GetUnitCount();
        KDKPtr<KOSList> mine;
        KDKPtr<KOSEnumeration> items;
        if (!KDKObjectFactory->CreateList(&mine) || !feedback->GetEnumeration(&items)) return false;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            KDKPtr<KVDFeedback> entry;
            if (!items->GetNextElement(&item) || item == nullptr ||
                !item->QueryInterface(&IID_KVDFeedback, reinterpret_cast<void**>(&entry)))
                continue;
            const uint32_t handset = entry->GetHandset();
            if (handset < base || handset - base >= count) continue;
            KDKPtr<KVDFeedback> copy;
            copy.Attach(new KVDFeedbackImpl);
            copy->SetHandset(handset - base);
            copy->SetState(entry->GetState());
            copy->SetValue(entry->GetValue());
            mine->AddTail(copy.Get());
        }
        if (!mine->IsEmpty() && !unit->UpdateFeedback(mine.Get(), 1)) result = false;
    }
    return result;
}

bool KVDMasterDeviceImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = KVDHandOut(m_source);
    return true;
}

void KVDMasterDeviceImpl::AddUnit(KVDDeviceImpl* unit)
{
    KDKPtr<KOSEventSource> source;
    {
        std::lock_guard lock(m_lock);
        m_units.emplace_back(unit);
    }
    if (unit->GetEventSource(&source)) m_eventHost->AddListener(source.Get(), m_listener.Get());
    CastConnectionChanged();
}

void KVDMasterDeviceImpl::RemoveUnit(KVDDeviceImpl* unit)
{
    KDKPtr<KOSEventSource> source;
    if (unit->GetEventSource(&source)) m_eventHost->RemoveListener(source.Get(), m_listener.Get());
    KDKPtr<KVDDeviceImpl> held;
    {
        std::lock_guard lock(m_lock);
        auto found = std::find_if(m_units.begin(), m_units.end(), [unit](const auto& u) { return u.Get() == unit; });
        if (found == m_units.end()) return;
        held = *found; // released after the lock
        m_units.erase(found);
        m_started.erase(unit);
    }
    held.Release();
    CastConnectionChanged();
}

void KVDMasterDeviceImpl::CastConnectionChanged()
{
    KVDCastDeviceEvent(m_source.Get(), this, KVD_GROUP_DEVICE, KVD_CONNECTION_CHANGED);
}

void KVDMasterDeviceImpl::OnEvent(KOSEvent* event)
{
    uint32_t group = 0, code = 0;
    if (!KVDEventOf(event, group, code) || event->GetData()->context == m_source.Get()) return;
    const auto* record = static_cast<const KVD_DEVICE_EVENT_DATA*>(event->GetData());
    if (group == KVD_GROUP_DEVICE) {
        if (code == KVD_CONNECTION_CHANGED) CastConnectionChanged();
        return;
    }
    if (group != KVD_GROUP_ASSESSMENT) return;
    if (code == KVD_RESPONSE) {
        KVDResponse* response = static_cast<const KVD_RESPONSE_EVENT_DATA*>(event->GetData())->response;
        uint32_t base = 0;
        for (const auto& unit : Units())
            if (static_cast<KVDDevice*>(unit.Get()) == record->device) base = unit->HandsetBase();
        KDKPtr<KVDResponse> copy = KVDCopyResponse(response);
        if (!copy.IsValid()) return;
        copy->SetHandset(response->GetHandset() + base);
        KVDCastResponse(m_source.Get(), this, copy.Get());
        return;
    }
    if (code != KVD_ASSESSMENT_STARTED && code != KVD_ASSESSMENT_STOPPED) return;
    bool cast = true;
    {
        std::lock_guard lock(m_lock);
        auto found = m_started.find(record->device);
        if (code == KVD_ASSESSMENT_STARTED && found != m_started.end() && !found->second) {
            found->second = true;
            cast = std::all_of(m_started.begin(), m_started.end(), [](const auto& entry) { return entry.second; });
        } else if (code == KVD_ASSESSMENT_STOPPED && found != m_started.end() && found->second) {
            m_started.erase(found);
            cast = m_started.empty();
        }
    }
    if (cast) KVDCastDeviceEvent(m_source.Get(), this, group, code);
}
