#include "KOSSetImpl.h"

#include <cassert>
#include <new>

#include "KOSCloningEnumeration.h"
#include "KOSCoreGlobals.h"

namespace {

struct SetKeyOf {
    KOSObject* operator()(KOSObject* element) const { return element; }
};
using KOSSetEnumerationImpl = KOSCloningEnumeration<KOSSetImpl, KOSSetImpl::Elements::const_iterator, SetKeyOf>;

// Walks a collection, handing each element that is a KOSObject to `f` (which returns false to
// stop); logs every other element with `line`, `function` and `text`.
template <class F>
void ForEachObject(KOSSetImpl* set, KOSCollection* c, uint32_t line, const char* function, const char16_t* text,
                   F f)
{
    KOSEnumeration* e = nullptr;
    if (c == nullptr || !c->GetEnumeration(&e) || e == nullptr) return;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KOSObject* obj = nullptr;
        if (item != nullptr && item->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&obj))) {
            bool goOn = f(obj);
            obj->Release();
            if (!goOn) break;
        } else {
            KOS_LOG("KOSSetImpl", line, function, KOS_LOG_FAILURE, set, text);
        }
    }
    e->Release();
}

} // namespace

KOSSetImpl* KOSSetImpl::Create() { return new (std::nothrow) KOSSetImpl(); }

KOSSetImpl::~KOSSetImpl() { Clear(); }

bool KOSSetImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSSet, IID_KOSCollection, IID_KOSObject, IID_KOSInterface);
}

bool KOSSetImpl::Clone(KOSObject** out)
{
    KOSSetImpl* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    for (KOSObject* element : m_elements) copy->Add(element);
    return true;
}

int32_t KOSSetImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* set = static_cast<KOSSet*>(other);
    if (int32_t c = KOSCountDifference(GetCount(), set->GetCount())) return c;
    KOSEnumeration* theirs = nullptr;
    if (!set->GetEnumeration(&theirs) || theirs == nullptr) return KOSCompareIdentity(this, other);
    int32_t result = 0;
    for (KOSObject* mine : m_elements) {
        KOSInterface* item = nullptr;
        theirs->GetNextElement(&item);
        if ((result = KOSCompareElements(mine, item)) != 0) break;
    }
    theirs->Release();
    return result;
}

void KOSSetImpl::Clear()
{
    while (!m_elements.empty()) {
        KOSObject* element = *m_elements.begin();
        m_elements.erase(m_elements.begin());
        element->Release();
    }
}

bool KOSSetImpl::GetEnumeration(KOSEnumeration** out)
{
    *out = nullptr;
    KOSListImpl* keep = KOSListImpl::Create();
    if (keep == nullptr) return true;
    *out = new (std::nothrow) KOSSetEnumerationImpl(this, m_elements.cbegin(), m_elements.cend(), keep);
    if (*out == nullptr) keep->Release();
    return true;
}

void KOSSetImpl::Add(KOSObject* obj)
{
    assert(obj != nullptr);
    if (obj == nullptr || m_elements.count(obj) != 0) return;
    obj->AddRef();
    m_elements.insert(obj);
}

void KOSSetImpl::AddCollection(KOSCollection* c)
{
    ForEachObject(this, c, 330, "KOSSetImpl::AddCollection", u"Passed non KOSObject list to KOSSet::Add\n",
                  [this](KOSObject* obj) {
                      Add(obj);
                      return true;
                  });
}

void KOSSetImpl::Remove(KOSObject* obj)
{
    auto it = m_elements.find(obj);
    if (it == m_elements.end()) return;
    KOSObject* element = *it;
    m_elements.erase(it);
    element->Release();
}

void KOSSetImpl::RemoveCollection(KOSCollection* c)
{
    ForEachObject(this, c, 367, "KOSSetImpl::RemoveCollection", u"Passed non KOSObject list to KOSSet::Remove\n",
                  [this](KOSObject* obj) {
                      Remove(obj);
                      return true;
                  });
}

bool KOSSetImpl::Contains(KOSObject* obj) { return obj != nullptr && m_elements.count(obj) != 0; }

bool KOSSetImpl::ContainsCollection(KOSCollection* c)
{
    bool all = true;
    ForEachObject(this, c, 405, "KOSSetImpl::ContainsCollection",
                  u"Passed non KOSObject list to KOSSet::Contains\n", [this, &all](KOSObject* obj) {
                      all = Contains(obj);
                      return all;
                  });
    return all;
}
