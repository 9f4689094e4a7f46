#include "KOMGroupObjectCoreImpl.h"

#include <algorithm>
#include <cmath>

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"
#include "kgs/KGSClipBounds.h"

namespace {

// The part of the context's user space that drawing can reach, grown by two device pixels for
// antialiased edges; false when the context cannot tell, and then no child is left out.
bool ReachableArea(KGSGraphics* graphics, KOSRECT* out)
{
    KDKPtr<KGSClipBounds> clip;
    if (!graphics->QueryInterface(&IID_KGSClipBounds, reinterpret_cast<void**>(&clip)) || !clip.IsValid() ||
        !clip->GetClipBounds(out))
        return false;
    float pixel = 1.0f;
    KDKPtr<KOSTransform> world;
    if (graphics->GetTransform(&world) && world.IsValid()) {
        KOS_POINTF p[3] = {{0, 0}, {1, 0}, {0, 1}};
        world->TransformPoints(p, 3);
        const float shortest =
            std::min(std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), std::hypot(p[2].x - p[0].x, p[2].y - p[0].y));
        if (shortest < KOM_TOLERANCE) return false;
        pixel = 1.0f / shortest;
    }
    *out = {out->left - 2 * pixel, out->top - 2 * pixel, out->right + 2 * pixel, out->bottom + 2 * pixel};
    return true;
}

// Whether a child draws nothing inside `area`. Only leaf objects of the kinds whose drawing keeps
// within their bounding rectangle are judged, with room for what reaches beyond it: miter corners
// and line ends (a few line widths) and the frame of an object with an action. Text, clips,
// containers and objects of other modules are always drawn.
bool LiesOutside(KOMObject* child, const KOSRECT& area)
{
    switch (child->GetType()) {
    case KOM_TYPE_LINE:
    case KOM_TYPE_RECTANGLE:
    case KOM_TYPE_ELLIPSE:
    case KOM_TYPE_POLYGON:
    case KOM_TYPE_IMAGE:
    case KOM_TYPE_STROKE: break;
    default: return false;
    }
    KOSRECT b{};
    child->GetBoundingRect(&b);
    // No bounds at all: nothing to judge by.
    if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) return false;
    const float reach = 8.0f + 6.0f * std::fabs(child->GetLineWidth());
    return b.right + reach < area.left || b.left - reach > area.right || b.bottom + reach < area.top ||
           b.top - reach > area.bottom;
}

} // namespace

KOMGroupObjectCoreImpl::KOMGroupObjectCoreImpl(uint32_t type, uint32_t options, float rotation, KOSMap* metadata,
                                               KOSArray* sets, float x1, float y1, float x2, float y2,
                                               uint32_t supported, bool owningChildren)
    : KOMObjectCoreImpl(type, options, rotation, metadata, sets, x1, y1, x2, y2, supported, nullptr),
      owning(owningChildren)
{
}

KOMGroupObjectCoreImpl::~KOMGroupObjectCoreImpl()
{
    if (!owning) return;
    for (auto& child : children)
        if (KOMObjectCoreImpl* core = KOMCoreOf(child.Get()); core != nullptr && core->parent == this)
            core->parent = nullptr;
}

void KOMGroupObjectCoreImpl::OnChildNotification(KOS_EVENT_DATA*, uint32_t) {}

bool KOMGroupObjectCoreImpl::GetChildBaseShape(uint32_t, KOM_BASE_SHAPE*) { return false; }

bool KOMGroupObjectCoreImpl::ReservedHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

void KOMGroupObjectCoreImpl::SendNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (suppressNotifications > 0) return;
    if (phase == KOM_PHASE_AFTER) InvalidateOutline();
    OnChildNotification(record, phase);
    if (parent != nullptr) parent->SendNotification(record, phase);
}

void KOMGroupObjectCoreImpl::NotifyChild(uint32_t group, uint32_t code, KOMObject* child, uint32_t index,
                                         uint32_t phase)
{
    KOM_CHILD_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(group, code);
    record.context = Face();
    record.accessor = KOSEventAccessor;
    record.object = Face();
    record.objectAccessor = KOSEventAccessor;
    record.child = child;
    record.childAccessor = KOSEventAccessor;
    record.index = index;
    record.indexAccessor = KOMValueAccessor;
    SendNotification(&record, phase);
}

bool KOMGroupObjectCoreImpl::InsertChild(uint32_t index, KOMObject* child, bool notify)
{
    if (child == nullptr) return false;
    KOMCoreLock lock(this);
    KOMObjectCoreImpl* core = KOMCoreOf(child);
    if (core == nullptr || core == this) return false;
    if (owning && core->parent != nullptr) return false;
    if (!owning && IndexOf(child) >= 0) return false;
    if (index > children.size()) index = static_cast<uint32_t>(children.size());
    KDKPtr<KOMObject> held(child);
    if (notify) NotifyChild(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_ADDED, child, index, KOM_PHASE_BEFORE);
    children.insert(children.begin() + index, held);
    if (owning) core->parent = this;
    OnChildInserted(index, core);
    InvalidateOutline();
    if (notify) NotifyChild(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_ADDED, child, index, KOM_PHASE_AFTER);
    return true;
}

bool KOMGroupObjectCoreImpl::RemoveChildAt(uint32_t index, bool notify)
{
    KOMCoreLock lock(this);
    if (index >= children.size()) return false;
    KDKPtr<KOMObject> child = children[index];
    KOMObjectCoreImpl* core = KOMCoreOf(child.Get());
    if (notify) NotifyChild(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_REMOVED, child.Get(), index, KOM_PHASE_BEFORE);
    OnChildRemoving(index, core);
    children.erase(children.begin() + index);
    if (owning && core != nullptr && core->parent == this) core->parent = nullptr;
    OnChildRemoved(index, core);
    InvalidateOutline();
    if (notify) NotifyChild(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_REMOVED, child.Get(), index, KOM_PHASE_AFTER);
    return true;
}

void KOMGroupObjectCoreImpl::Reorder(const std::vector<KDKPtr<KOMObject>>& order, bool notify)
{
    KOMCoreLock lock(this);
    if (order.size() != children.size()) return;
    std::vector<KOMObject*> moved;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].Get() != children[i].Get()) moved.push_back(order[i].Get());
    if (moved.empty()) return;
    // One announcement carries the whole old order for the undo history.
    if (notify) NotifyChild(KOM_GROUP_ORDER, KOM_CODE_REORDERED, moved.front(), 0, KOM_PHASE_BEFORE);
    children = order;
    if (notify)
        for (KOMObject* object : moved) NotifyChild(KOM_GROUP_ORDER, KOM_CODE_REORDERED, object, 0, KOM_PHASE_AFTER);
}

int32_t KOMGroupObjectCoreImpl::IndexOf(KOMObject* child)
{
    KOMCoreLock lock(this);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].Get() == child) return static_cast<int32_t>(i);
    return -1;
}

uint32_t KOMGroupObjectCoreImpl::ChildCount()
{
    KOMCoreLock lock(this);
    return static_cast<uint32_t>(children.size());
}

bool KOMGroupObjectCoreImpl::ChildAt(uint32_t index, KOMObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (index >= children.size()) return false;
    *out = children[index].Get();
    (*out)->AddRef();
    return true;
}

bool KOMGroupObjectCoreImpl::ChildRectById(uint32_t id, KOS_POINTF* topLeft, KOS_POINTF* bottomRight,
                                           float* rotation)
{
    KOMCoreLock lock(this);
    KOM_BASE_SHAPE base{};
    if (GetChildBaseShape(id, &base)) {
        *topLeft = {base.x1, base.y1};
        *bottomRight = {base.x2, base.y2};
        *rotation = base.rotation;
        return true;
    }
    for (auto& child : children)
        if (child->GetId() == id) {
            child->GetRect(topLeft, bottomRight, rotation);
            return true;
        }
    return false;
}

uint32_t KOMGroupObjectCoreImpl::HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    KOMCoreLock lock(this);
    if (!visible) return 0;
    uint32_t answer = 0;
    if (HitTestHook(x, y, hitMode, transform, &answer)) return answer;
    for (size_t i = children.size(); i-- > 0;) {
        if (!children[i]->IsVisible()) continue;
        const uint32_t code = children[i]->HitTest(x, y, hitMode, transform);
        if ((code & 0xFF) != 0) return (code & 0xFFFF) | static_cast<uint32_t>(i) << 16;
    }
    return 0;
}

bool KOMGroupObjectCoreImpl::HitTestChildrenOf(float x, float y, uint32_t hitMode, KOSTransform* transform,
                                               KOMObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    const uint32_t code = HitTest(x, y, hitMode, transform);
    if ((code & 0xFF) == 0) return false;
    return ChildAt(code >> 16, out);
}

void KOMGroupObjectCoreImpl::ComputeOutline()
{
    if (children.empty()) {
        m_bounds = {0, 0, 0, 0};
        return;
    }
    KOSRECT all{};
    for (size_t i = 0; i < children.size(); ++i) {
        KOSRECT r{};
        children[i]->GetBoundingRect(&r);
        all = i == 0 ? r : KOMUnion(all, r);
    }
    m_bounds = all;
}

int32_t KOMGroupObjectCoreImpl::Compare(KOMObjectCoreImpl* other)
{
    int32_t c = KOMObjectCoreImpl::Compare(other);
    if (c != 0 || other == this) return c;
    auto* group = dynamic_cast<KOMGroupObjectCoreImpl*>(other);
    if (group == nullptr) return 1;
    KOMCoreLock lock(this, other);
    if (children.size() != group->children.size()) return children.size() < group->children.size() ? -1 : 1;
    for (size_t i = 0; i < children.size(); ++i)
        if ((c = children[i]->Compare(group->children[i].Get())) != 0) return c;
    return 0;
}

void KOMGroupObjectCoreImpl::DrawShape(KGSGraphics* graphics, uint32_t drawFlags)
{
    NotifyDrawStage(graphics, drawFlags, 1);
    // Children that would land wholly outside the clip are left out: a rebuild of a small area of
    // a page of many objects then draws only the few that reach into it.
    KOSRECT area{};
    const bool cull = ReachableArea(graphics, &area);
    for (auto& child : children)
        if (!cull || !LiesOutside(child.Get(), area)) child->Draw(graphics, drawFlags);
    NotifyDrawStage(graphics, drawFlags, 2);
}
