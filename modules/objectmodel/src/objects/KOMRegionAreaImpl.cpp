#include "KOMRegionAreaImpl.h"

#include <new>

#include "kdk/KDKCore.h"
#include "kdk/KDKObject.h"
#include "kos/KOSDebug.h"
#include "kos/KOSObjectFactory.h"

namespace {

// Region area ids: one count for the module, from 1.
std::atomic<uint32_t> g_nextAreaId{1};

KOSString* NewString(const std::u16string& text)
{
    KOSString* out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(text.c_str(), &out)) return nullptr;
    return out;
}

int32_t CompareText(const std::u16string& a, const std::u16string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

KOMRegionAreaImpl::KOMRegionAreaImpl(KOSShape* shape, const char16_t* name, const char16_t* value, uint32_t flags)
    : m_id(g_nextAreaId.fetch_add(1)), m_name(name != nullptr ? name : u""), m_value(value != nullptr ? value : u""),
      m_flags(NormalizeFlags(flags))
{
    KDKPtr<KOSObject> copy;
    if (shape != nullptr && shape->Clone(&copy) && copy.IsValid())
        copy->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&m_shape));
}

uint32_t KOMRegionAreaImpl::NormalizeFlags(uint32_t flags)
{
    if (flags == 0) return 0;
    uint32_t out = KOM_AREA_FLAG_SET;
    out |= ((flags & 0x00200000) && (flags & 0x00020000)) ? KOM_AREA_LAYOUT_ANCHOR_B : KOM_AREA_LAYOUT_ANCHOR_A;
    out |= flags & KOM_AREA_FLAG_KEEP;
    out |= (flags & KOM_AREA_LAYOUT_TILE_VERTICAL) ? KOM_AREA_LAYOUT_TILE_VERTICAL : KOM_AREA_LAYOUT_TILE_HORIZONTAL;
    out |= flags & KOM_AREA_FLAG_ONE;
    return out;
}

uint32_t KOMRegionAreaImpl::AddRef() { return ++m_refCount; }

uint32_t KOMRegionAreaImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KOMRegionAreaImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOMRegionArea || *id == IID_KOSObject || *id == IID_KOSInterface) {
        *out = static_cast<KOMRegionArea*>(this);
        AddRef();
        return true;
    }
    return false;
}

bool KOMRegionAreaImpl::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    auto* copy = new (std::nothrow) KOMRegionAreaImpl(m_shape.Get(), m_name.c_str(), m_value.c_str(), m_flags);
    if (copy == nullptr) return false;
    if (!copy->IsValid()) {
        copy->Release();
        return false;
    }
    for (const auto& [action, effects] : m_actions) copy->SetEffectsForAction(action, effects.first, effects.second);
    *out = static_cast<KOMRegionArea*>(copy);
    return true;
}

int32_t KOMRegionAreaImpl::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    auto* area = dynamic_cast<KOMRegionAreaImpl*>(other);
    if (area == nullptr || *other->GetTypeId() != IID_KOMRegionArea)
        return KDKAddressOrder(static_cast<KOSObject*>(this), other) > 0 ? 1 : -1;
    if (m_flags != area->m_flags) return static_cast<int32_t>(m_flags - area->m_flags);
    if (int32_t c = m_shape->Compare(area->m_shape.Get()); c != 0) return c;
    if (int32_t c = CompareText(m_name, area->m_name); c != 0) return c;
    if (int32_t c = CompareText(m_value, area->m_value); c != 0) return c;
    if (m_actions == area->m_actions) return 0;
    return m_actions < area->m_actions ? -1 : 1;
}

void KOMRegionAreaImpl::SetEffectsForAction(uint32_t action, uint32_t acceptEffect, uint32_t rejectEffect)
{
    if (acceptEffect == KOM_AREA_EFFECT_GO_CORRECT) {
        if (KDKDebug.IsValid())
            KDKDebug->Log("KOMRegionAreaImpl", 189, "KOMRegionAreaImpl::SetEffectsForAction", KOS_LOG_FAILURE,
                          KOS_LOG_RING, 0, this, u"KOMRegionAreaImpl::SetEffectsForAction -->dwAccept can't be GO_CORRECT");
        return;
    }
    m_actions[action] = {acceptEffect, rejectEffect};
}

bool KOMRegionAreaImpl::GetShape(KOSShape** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSObject> copy;
    if (!m_shape->Clone(&copy) || !copy.IsValid()) return false;
    return copy->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(out));
}

bool KOMRegionAreaImpl::GetName(KOSString** out)
{
    if (out == nullptr) return false;
    *out = NewString(m_name);
    return *out != nullptr;
}

bool KOMRegionAreaImpl::GetValue(KOSString** out)
{
    if (out == nullptr) return false;
    *out = NewString(m_value);
    return *out != nullptr;
}

bool KOMRegionAreaImpl::GetActions(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return false;
    for (const auto& entry : m_actions) {
        KDKPtr<KOSData> data;
        if (!KDKObjectFactory->CreateData(&entry.first, 4, false, &data)) return false;
        list->AddTail(data.Get());
    }
    *out = list.Get();
    list->AddRef();
    return true;
}

bool KOMRegionAreaImpl::GetEffectsForAction(uint32_t action, uint32_t* acceptEffect, uint32_t* rejectEffect)
{
    const auto entry = m_actions.find(action);
    if (entry == m_actions.end()) return false;
    if (acceptEffect != nullptr) *acceptEffect = entry->second.first;
    if (rejectEffect != nullptr) *rejectEffect = entry->second.second;
    return true;
}
