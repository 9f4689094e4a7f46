#include "KOMCollectionImpl.h"

#include "KOMLayerImpl.h"

KOMCollectionImpl::KOMCollectionImpl()
    : KOMMergedStyleImpl(KOM_TYPE_COLLECTION, 0u, 0.0f, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0u, false)
{
}

KOMCollectionImpl* KOMCollectionImpl::Create(KOSList* members)
{
    auto* collection = new (std::nothrow) KOMCollectionImpl();
    if (collection == nullptr) return nullptr;
    bool first = true;
    KOSRECT box{0, 0, 0, 0};
    for (auto& member : KOMObjectsOf(members, false)) {
        if (!collection->InsertChild(static_cast<uint32_t>(collection->children.size()), member.Get(), false))
            continue;
        KOS_POINTF a{}, b{};
        float rotation = 0;
        member->GetRect(&a, &b, &rotation);
        const KOSRECT r = KOMTurnedBounds(KOMNormalized(a.x, a.y, b.x, b.y), rotation);
        box = first ? r : KOMUnion(box, r);
        first = false;
    }
    collection->SetFrame(box.left, box.top, box.right, box.bottom, 0);
    return collection;
}

void KOMCollectionImpl::SetFrame(float x1, float y1, float x2, float y2, float rotation)
{
    state.x1 = x1;
    state.y1 = y1;
    state.x2 = x2;
    state.y2 = y2;
    state.rotation = rotation;
    InvalidateOutline();
}

bool KOMCollectionImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    auto* collection = new (std::nothrow) KOMCollectionImpl();
    if (collection == nullptr) return false;
    for (auto& member : children) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> object;
        if (!member->Clone(&copy) || !copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object))) {
            collection->Release();
            return false;
        }
        collection->InsertChild(static_cast<uint32_t>(collection->children.size()), object.Get(), false);
    }
    collection->state = state;
    *out = static_cast<KOMGroupObject*>(collection);
    return true;
}

void KOMCollectionImpl::BeginChanges()
{
    if (!children.empty())
        if (KOMObjectCoreImpl* core = KOMCoreOf(children.front().Get())) core->NotifyStructureChange(1, KOM_PHASE_BEFORE);
}

void KOMCollectionImpl::EndChanges()
{
    if (!children.empty())
        if (KOMObjectCoreImpl* core = KOMCoreOf(children.front().Get())) core->NotifyStructureChange(1, KOM_PHASE_AFTER);
}

void KOMCollectionImpl::MapMembers(const KOMCoreState& target)
{
    const KOSRECT from = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const float fw = from.right - from.left, fh = from.bottom - from.top;
    const float sx = fw < KOM_TOLERANCE ? 1.0f : (target.x2 - target.x1) / fw;
    const float sy = fh < KOM_TOLERANCE ? 1.0f : (target.y2 - target.y1) / fh;
    const float turn = target.rotation - state.rotation;
    const float tcx = (target.x1 + target.x2) * 0.5f, tcy = (target.y1 + target.y2) * 0.5f;
    BeginChanges();
    for (auto& member : children) {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        member->GetRect(&a, &b, &rotation);
        KOMCoreState m{};
        m.x1 = target.x1 + (a.x - from.left) * sx;
        m.y1 = target.y1 + (a.y - from.top) * sy;
        m.x2 = target.x1 + (b.x - from.left) * sx;
        m.y2 = target.y1 + (b.y - from.top) * sy;
        const float cx = (m.x1 + m.x2) * 0.5f, cy = (m.y1 + m.y2) * 0.5f;
        const KOS_POINTF c = KOMTurn(cx, cy, tcx, tcy, turn);
        member->SetRect(m.x1 + c.x - cx, m.y1 + c.y - cy, m.x2 + c.x - cx, m.y2 + c.y - cy, rotation + turn);
    }
    EndChanges();
    state.x1 = target.x1;
    state.y1 = target.y1;
    state.x2 = target.x2;
    state.y2 = target.y2;
    state.rotation = target.rotation;
    InvalidateOutline();
}

void KOMCollectionImpl::SetRect(float x1, float y1, float x2, float y2, float rotation)
{
    KOMCoreState target = state;
    target.x1 = x1;
    target.y1 = y1;
    target.x2 = x2;
    target.y2 = y2;
    target.rotation = rotation;
    MapMembers(target);
}

void KOMCollectionImpl::MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep)
{
    // The core works out the new rectangle on the collection's own state; the members follow.
    const KOMCoreState before = state;
    KOMGroupObjectCoreImpl::MoveHandle(handle, dx, dy, snapFlags, gridStep);
    const KOMCoreState target = state;
    state = before;
    MapMembers(target);
}

void KOMCollectionImpl::Rotate(float angle, uint32_t snapFlags, float snapStep)
{
    const KOMCoreState before = state;
    KOMGroupObjectCoreImpl::Rotate(angle, snapFlags, snapStep);
    const KOMCoreState target = state;
    state = before;
    MapMembers(target);
}

void KOMCollectionImpl::Move(float dx, float dy, uint32_t snapFlags, float gridStep)
{
    const KOMCoreState before = state;
    KOMGroupObjectCoreImpl::Move(dx, dy, snapFlags, gridStep);
    const float ox = state.x1 - before.x1, oy = state.y1 - before.y1;
    BeginChanges();
    for (auto& member : children) member->Move(ox, oy, 0, 0.0f);
    EndChanges();
    InvalidateOutline();
}

void KOMCollectionImpl::SetAnimating(bool animating)
{
    for (auto& member : children) member->SetAnimating(animating);
    KOMGroupObjectCoreImpl::SetAnimating(animating);
}
