#include "KOSMapImpl.h"

#include <cassert>
#include <new>

#include "KOSCloningEnumeration.h"

namespace {
struct MapKeyOf {
    KOSObject* operator()(const KOSMapImpl::Entries::value_type& entry) const { return entry.first; }
};
using KOSMapEnumerationImpl = KOSCloningEnumeration<KOSMapImpl, KOSMapImpl::Entries::const_iterator, MapKeyOf>;
} // namespace

KOSMapImpl* KOSMapImpl::Create() { return new (std::nothrow) KOSMapImpl(); }

KOSMapImpl::~KOSMapImpl() { Clear(); }

bool KOSMapImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSMap, IID_KOSCollection, IID_KOSObject, IID_KOSInterface);
}

bool KOSMapImpl::Clone(KOSObject** out)
{
    KOSMapImpl* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    for (const auto& [key, value] : m_entries) copy->SetAt(key, value);
    return true;
}

int32_t KOSMapImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* map = static_cast<KOSMap*>(other);
    if (int32_t c = KOSCountDifference(GetCount(), map->GetCount())) return c;
    // The other map's keys come as clones from its iterator; its values through Lookup.
    KOSEnumeration* theirs = nullptr;
    if (!map->GetEnumeration(&theirs) || theirs == nullptr) return KOSCompareIdentity(this, other);
    int32_t result = 0;
    for (const auto& [key, value] : m_entries) {
        KOSInterface* item = nullptr;
        theirs->GetNextElement(&item);
        auto* theirKey = static_cast<KOSObject*>(item);
        if ((result = key->Compare(theirKey)) != 0) break;
        KOSInterface* theirValue = nullptr;
        map->Lookup(theirKey, &theirValue);
        if ((result = KOSCompareElements(value, theirValue)) != 0) break;
    }
    theirs->Release();
    return result;
}

void KOSMapImpl::Clear()
{
    while (!m_entries.empty()) {
        auto it = m_entries.begin();
        KOSObject* key = it->first;
        KOSInterface* value = it->second;
        m_entries.erase(it);
        key->Release();
        KOSDrop(value);
    }
}

bool KOSMapImpl::GetEnumeration(KOSEnumeration** out)
{
    *out = nullptr;
    KOSListImpl* keep = KOSListImpl::Create();
    if (keep == nullptr) return true;
    *out = new (std::nothrow) KOSMapEnumerationImpl(this, m_entries.cbegin(), m_entries.cend(), keep);
    if (*out == nullptr) keep->Release();
    return true;
}

void KOSMapImpl::SetAt(KOSObject* key, KOSInterface* value)
{
    assert(key != nullptr);
    if (key == nullptr) return;
    // The new reference is taken before the old entry goes: value may be the value stored there.
    KOSHold(value);
    RemoveKey(key);
    KOSObject* clone = nullptr;
    if (!key->Clone(&clone) || clone == nullptr) {
        KOSDrop(value);
        return;
    }
    m_entries.emplace(clone, value);
}

void KOSMapImpl::RemoveKey(KOSObject* key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    KOSObject* storedKey = it->first;
    KOSInterface* value = it->second;
    m_entries.erase(it);
    storedKey->Release();
    KOSDrop(value);
}

bool KOSMapImpl::Lookup(KOSObject* key, KOSInterface** out)
{
    *out = nullptr;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    *out = it->second;
    return true;
}
