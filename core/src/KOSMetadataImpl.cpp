#include "KOSMetadataImpl.h"

#include <new>

#include "KOSStringImpl.h"

KOSMetadataImpl* KOSMetadataImpl::Create(KOSMapImpl* map)
{
    if (map == nullptr) map = KOSMapImpl::Create();
    if (map == nullptr) return nullptr;
    auto* store = new (std::nothrow) KOSMetadataImpl(map);
    if (store == nullptr) map->Release();
    return store;
}

bool KOSMetadataImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSMetadata, IID_KOSCollection, IID_KOSObject, IID_KOSInterface);
}

bool KOSMetadataImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOSObject* mapCopy = nullptr;
    if (!m_map->Clone(&mapCopy) || mapCopy == nullptr) return false;
    *out = Create(static_cast<KOSMapImpl*>(mapCopy));
    return *out != nullptr;
}

int32_t KOSMetadataImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    // Every KOSMetadata of this library is a KOSMetadataImpl; a store of another class
    // (the registry's) compares by its content through the collection interface.
    auto* theirs = dynamic_cast<KOSMetadataImpl*>(other);
    if (theirs != nullptr) return m_map->Compare(theirs->m_map);
    return KOSCompareIdentity(this, other);
}

void KOSMetadataImpl::SetValue(const char16_t* name, KOSObject* value)
{
    KOSStringImpl* key = KOSStringImpl::Create(name);
    if (key == nullptr) return;
    KOSObject* copy = nullptr;
    if (value != nullptr) value->Clone(&copy);
    m_map->SetAt(key, copy); // null is stored when the copy could not be made
    KOSSafeRelease(copy);
    key->Release();
}

void KOSMetadataImpl::RemoveValue(const char16_t* name)
{
    KOSStringImpl* key = KOSStringImpl::Create(name);
    if (key == nullptr) return;
    m_map->RemoveKey(key);
    key->Release();
}

bool KOSMetadataImpl::GetValue(const char16_t* name, KOSObject** out)
{
    *out = nullptr;
    KOSStringImpl* key = KOSStringImpl::Create(name);
    if (key == nullptr) return false;
    KOSInterface* stored = nullptr;
    bool found = m_map->Lookup(key, &stored);
    key->Release();
    if (found && stored != nullptr) static_cast<KOSObject*>(stored)->Clone(out);
    return found;
}
