#include "KOSArrayImpl.h"

#include <cassert>
#include <new>

#include "KOSCollectionUtil.h"

namespace {

class KOSArrayEnumerationImpl final : public KOSRefCounted<KOSEnumeration> {
public:
    explicit KOSArrayEnumerationImpl(KOSArray* array) : m_array(array) { m_array->AddRef(); }
    ~KOSArrayEnumerationImpl() override { m_array->Release(); }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEnumeration, IID_KOSInterface);
    }
    bool HasMoreElements() override { return m_position < m_array->GetCount(); }
    bool GetNextElement(KOSInterface** out) override
    {
        bool ok = m_array->GetAt(m_position, out);
        ++m_position;
        return ok;
    }

private:
    KOSArray* m_array;
    uint32_t m_position = 0;
};

} // namespace

KOSArrayImpl* KOSArrayImpl::Create() { return new (std::nothrow) KOSArrayImpl(); }

KOSArrayImpl::~KOSArrayImpl() { SetSize(0); }

bool KOSArrayImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSArray, IID_KOSCollection, IID_KOSObject, IID_KOSInterface);
}

bool KOSArrayImpl::Clone(KOSObject** out)
{
    KOSArrayImpl* copy = Create();
    *out = copy;
    if (copy == nullptr) return false;
    for (KOSInterface* item : m_items) copy->Add(item);
    return true;
}

int32_t KOSArrayImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* a = static_cast<KOSArray*>(other);
    if (int32_t c = KOSCountDifference(GetCount(), a->GetCount())) return c;
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        KOSInterface* theirs = nullptr;
        a->GetAt(i, &theirs);
        if (int32_t c = KOSCompareElements(m_items[i], theirs)) return c;
    }
    return 0;
}

bool KOSArrayImpl::GetEnumeration(KOSEnumeration** out)
{
    *out = new (std::nothrow) KOSArrayEnumerationImpl(this);
    return true;
}

void KOSArrayImpl::SetSize(uint32_t size)
{
    while (m_items.size() > size) {
        KOSInterface* last = m_items.back();
        m_items.pop_back();
        KOSDrop(last);
    }
    m_items.resize(size, nullptr);
}

void KOSArrayImpl::Add(KOSInterface* obj) { m_items.push_back(KOSHold(obj)); }

void KOSArrayImpl::InsertAt(uint32_t index, KOSInterface* obj)
{
    assert(index <= m_items.size());
    if (index > m_items.size()) return;
    m_items.insert(m_items.begin() + index, KOSHold(obj));
}

void KOSArrayImpl::SetAt(uint32_t index, KOSInterface* obj)
{
    assert(index < m_items.size());
    if (index >= m_items.size()) return;
    // Take the new reference first: obj may be the element being replaced.
    KOSHold(obj);
    KOSInterface* old = m_items[index];
    m_items[index] = obj;
    KOSDrop(old);
}

void KOSArrayImpl::RemoveAt(uint32_t index)
{
    assert(index < m_items.size());
    if (index >= m_items.size()) return;
    KOSInterface* old = m_items[index];
    m_items.erase(m_items.begin() + index);
    KOSDrop(old);
}

bool KOSArrayImpl::GetAt(uint32_t index, KOSInterface** out)
{
    *out = nullptr;
    if (index >= m_items.size()) return false;
    *out = m_items[index];
    return true;
}
