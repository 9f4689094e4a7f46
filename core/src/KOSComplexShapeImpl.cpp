#include "KOSComplexShapeImpl.h"

#include <algorithm>
#include <new>

KOSComplexShapeImpl* KOSComplexShapeImpl::Create(KOSArray* shapes)
{
    KOSArrayImpl* members = KOSArrayImpl::Create();
    if (members == nullptr) return nullptr;
    auto* shape = new (std::nothrow) KOSComplexShapeImpl(members);
    if (shape == nullptr) {
        members->Release();
        return nullptr;
    }
    if (!CloneShapesInto(shapes, members)) KOSSafeRelease(shape);
    return shape;
}

KOSComplexShapeImpl::~KOSComplexShapeImpl() { m_members->Release(); }

bool KOSComplexShapeImpl::CloneShapesInto(KOSArray* shapes, KOSArray* target)
{
    const uint32_t count = shapes != nullptr ? shapes->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        KOSInterface* item = nullptr;
        KOSShape* shape = nullptr;
        if (!shapes->GetAt(i, &item) || item == nullptr ||
            !item->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&shape))) {
            continue;
        }
        KOSObject* clone = nullptr;
        bool cloned = shape->Clone(&clone);
        shape->Release();
        if (!cloned) return false;
        KOSShape* member = nullptr;
        clone->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&member));
        clone->Release();
        if (member == nullptr) continue;
        // Stored as the KOSShape pointer, so that MemberAt can turn it back.
        target->Add(member);
        member->Release();
    }
    return true;
}

KOSShape* KOSComplexShapeImpl::MemberAt(uint32_t index)
{
    KOSInterface* item = nullptr;
    m_members->GetAt(index, &item);
    return static_cast<KOSShape*>(item);
}

bool KOSComplexShapeImpl::Clone(KOSObject** out)
{
    KOSComplexShapeImpl* copy = Create(m_members);
    *out = copy;
    if (copy == nullptr) return false;
    CopyTransformTo(copy);
    return true;
}

int32_t KOSComplexShapeImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* theirs = static_cast<KOSComplexShape*>(other);
    if (int32_t c = CompareTransforms(theirs)) return c;
    KOSArray* theirMembers = nullptr;
    if (!theirs->GetGeometry(&theirMembers)) return KOSCompareIdentity(this, other);
    int32_t result = m_members->Compare(theirMembers);
    theirMembers->Release();
    return result;
}

void KOSComplexShapeImpl::SetGeometry(KOSArray* shapes, bool)
{
    m_members->Clear();
    CloneShapesInto(shapes, m_members);
    InvalidateBounds();
}

bool KOSComplexShapeImpl::GetGeometry(KOSArray** out)
{
    KOSArrayImpl* copy = KOSArrayImpl::Create();
    if (copy != nullptr && !CloneShapesInto(m_members, copy)) KOSSafeRelease(copy);
    *out = copy;
    return copy != nullptr;
}

bool KOSComplexShapeImpl::ContainsLocal(float x, float y)
{
    const uint32_t count = m_members->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (MemberAt(i)->Contains(x, y)) return true;
    }
    return false;
}

void KOSComplexShapeImpl::GetLocalBounds(KOSRECT* out)
{
    const uint32_t count = m_members->GetCount();
    KOSRECT r{0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        KOSRECT b;
        MemberAt(i)->GetBounds(&b);
        if (i == 0) {
            r = b;
            continue;
        }
        r.left = std::min(r.left, b.left);
        r.top = std::min(r.top, b.top);
        r.right = std::max(r.right, b.right);
        r.bottom = std::max(r.bottom, b.bottom);
    }
    *out = r;
}
