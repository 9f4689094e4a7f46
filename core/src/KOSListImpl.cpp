#include "KOSListImpl.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "KOSCollectionUtil.h"

namespace {

class KOSListEnumerationImpl final : public KOSRefCounted<KOSEnumeration> {
public:
    explicit KOSListEnumerationImpl(KOSListImpl* list) : m_list(list), m_position(list->Items().begin())
    {
        m_list->AddRef();
    }
    ~KOSListEnumerationImpl() override { m_list->Release(); }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEnumeration, IID_KOSInterface);
    }
    bool HasMoreElements() override { return m_position != m_list->Items().end(); }
    bool GetNextElement(KOSInterface** out) override
    {
        assert(HasMoreElements());
        *out = *m_position++;
        return true;
    }

private:
    KOSListImpl* m_list;
    std::list<KOSInterface*>::const_iterator m_position;
};

} // namespace

KOSListImpl* KOSListImpl::Create() { return new (std::nothrow) KOSListImpl(); }

KOSListImpl::~KOSListImpl() { Clear(); }

bool KOSListImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSList, IID_KOSCollection, IID_KOSObject, IID_KOSInterface);
}

bool KOSListImpl::Clone(KOSObject** out)
{
    KOSListImpl* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    for (KOSInterface* item : m_items) copy->AddTail(item);
    return true;
}

int32_t KOSListImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* list = static_cast<KOSList*>(other);
    if (int32_t c = KOSCountDifference(GetCount(), list->GetCount())) return c;
    KOSEnumeration* theirs = nullptr;
    if (!list->GetEnumeration(&theirs) || theirs == nullptr) return KOSCompareIdentity(this, other);
    int32_t result = 0;
    for (KOSInterface* mine : m_items) {
        KOSInterface* item = nullptr;
        theirs->GetNextElement(&item);
        if ((result = KOSCompareElements(mine, item)) != 0) break;
    }
    theirs->Release();
    return result;
}

void KOSListImpl::Clear()
{
    while (!m_items.empty()) RemoveHead();
}

bool KOSListImpl::GetEnumeration(KOSEnumeration** out)
{
    *out = new (std::nothrow) KOSListEnumerationImpl(this);
    return *out != nullptr;
}

void KOSListImpl::AddTail(KOSInterface* obj) { m_items.push_back(KOSHold(obj)); }

void KOSListImpl::AddHead(KOSInterface* obj) { m_items.push_front(KOSHold(obj)); }

std::list<KOSInterface*>::iterator KOSListImpl::FindItem(KOSInterface* obj)
{
    return std::find(m_items.begin(), m_items.end(), obj);
}

bool KOSListImpl::InsertBefore(KOSInterface* ref, KOSInterface* obj)
{
    auto it = FindItem(ref);
    if (it == m_items.end()) return false;
    m_items.insert(it, KOSHold(obj));
    return true;
}

bool KOSListImpl::InsertAfter(KOSInterface* ref, KOSInterface* obj)
{
    auto it = FindItem(ref);
    if (it == m_items.end()) return false;
    m_items.insert(std::next(it), KOSHold(obj));
    return true;
}

void KOSListImpl::Remove(KOSInterface* obj)
{
    auto it = FindItem(obj);
    if (it == m_items.end()) return;
    m_items.erase(it);
    KOSDrop(obj);
}

void KOSListImpl::RemoveHead()
{
    assert(!m_items.empty());
    if (m_items.empty()) return;
    KOSInterface* item = m_items.front();
    m_items.pop_front();
    KOSDrop(item);
}

void KOSListImpl::RemoveTail()
{
    assert(!m_items.empty());
    if (m_items.empty()) return;
    KOSInterface* item = m_items.back();
    m_items.pop_back();
    KOSDrop(item);
}

bool KOSListImpl::GetHead(KOSInterface** out)
{
    if (m_items.empty()) return false;
    *out = m_items.front();
    return true;
}

bool KOSListImpl::GetTail(KOSInterface** out)
{
    if (m_items.empty()) return false;
    *out = m_items.back();
    return true;
}

bool KOSListImpl::TakeHead(KOSInterface** out)
{
    if (m_items.empty()) return false;
    *out = m_items.front();
    m_items.pop_front();
    return true;
}

bool KOSListImpl::TakeTail(KOSInterface** out)
{
    if (m_items.empty()) return false;
    *out = m_items.back();
    m_items.pop_back();
    return true;
}
