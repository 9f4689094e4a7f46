// Iterator over an ordered container that hands out clones of its keys or elements.
// The clones stay alive in the iterator's own list until the iterator is destroyed.
#pragma once

#include "KOSListImpl.h"
#include "KOSRefCounted.h"

template <class Container, class Iterator, class KeyOf>
class KOSCloningEnumeration final : public KOSRefCounted<KOSEnumeration> {
public:
    KOSCloningEnumeration(Container* owner, Iterator begin, Iterator end, KOSListImpl* keep)
        : m_owner(owner), m_position(begin), m_end(end), m_keep(keep)
    {
        m_owner->AddRef();
    }
    ~KOSCloningEnumeration() override
    {
        m_keep->Release();
        m_owner->Release();
    }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEnumeration, IID_KOSInterface);
    }
    bool HasMoreElements() override { return m_position != m_end; }
    bool GetNextElement(KOSInterface** out) override
    {
        *out = nullptr;
        if (m_position == m_end) return false;
        KOSObject* clone = nullptr;
        KeyOf{}(*m_position++)->Clone(&clone);
        if (clone == nullptr) return false;
        m_keep->AddTail(clone); // the list holds the clone; the caller's pointer is borrowed
        clone->Release();
        *out = clone;
        return true;
    }

private:
    Container* m_owner;
    Iterator m_position;
    Iterator m_end;
    KOSListImpl* m_keep;
};
