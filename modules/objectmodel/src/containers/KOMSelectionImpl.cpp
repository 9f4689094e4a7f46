#include "KOMSelectionImpl.h"

#include "KOMGlobals.h"
#include "KOMLayerImpl.h"
#include "kgs/KGSGraphics.h"

KOMSelectionImpl::KOMSelectionImpl(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC,
                                   uint32_t colorD, KOMDocumentObject* document)
    : KOMMergedStyleImpl(KOM_TYPE_SELECTION, 0u, 0.0f, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0u, false),
      m_document(document), m_documentCore(KOMCoreOf(document)), m_handleSize(handleSize),
      m_colors{colorA, colorB, colorC, colorD}
{
}

KOMSelectionImpl* KOMSelectionImpl::Create(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC,
                                           uint32_t colorD, KOMDocumentObject* document)
{
    return new (std::nothrow) KOMSelectionImpl(handleSize, colorA, colorB, colorC, colorD, document);
}

bool KOMSelectionImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id == IID_KOMSelectionObject) {
        *out = static_cast<KOMSelectionObject*>(this);
        return true;
    }
    return KOMMergedStyleImpl::QueryOwnInterface(id, out);
}

bool KOMSelectionImpl::Clone(KOSObject** out)
{
    KOMCoreLock lock(this);
    auto* copy = Create(m_handleSize, m_colors[0], m_colors[1], m_colors[2], m_colors[3], m_document.Get());
    *out = copy != nullptr ? static_cast<KOMSelectionObject*>(copy) : nullptr;
    if (copy == nullptr) return false;
    for (auto& object : children) copy->InsertChild(static_cast<uint32_t>(copy->children.size()), object.Get(), false);
    copy->m_handleMode = m_handleMode;
    copy->m_objectModes = m_objectModes;
    return true;
}

KOSThreadSync* KOMSelectionImpl::GetLock() { return m_documentCore != nullptr ? m_documentCore->GetLock() : nullptr; }

void KOMSelectionImpl::SendNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (suppressNotifications > 0 || m_documentCore == nullptr) return;
    m_documentCore->SendNotification(record, phase);
}

bool KOMSelectionImpl::GetParent(KOMObject** out)
{
    *out = nullptr;
    return false;
}

void KOMSelectionImpl::NotifySelection(uint32_t code, KOMObject* object)
{
    NotifyChild(KOM_GROUP_SELECTION, code, object, 0, KOM_PHASE_AFTER);
}

bool KOMSelectionImpl::Tracking()
{
    return m_tracking;
}

void KOMSelectionImpl::GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation)
{
    KOMCoreLock lock(this);
    KOSRECT all{0, 0, 0, 0};
    for (size_t i = 0; i < children.size(); ++i) {
        KOS_POINTF a{}, b{};
        float r = 0;
        children[i]->GetRect(&a, &b, &r);
        const KOSRECT n = KOMNormalized(a.x, a.y, b.x, b.y);
        all = i == 0 ? n : KOMUnion(all, n);
    }
    if (topLeft != nullptr) *topLeft = {all.left, all.top};
    if (bottomRight != nullptr) *bottomRight = {all.right, all.bottom};
    if (rotation != nullptr) *rotation = 0;
}

void KOMSelectionImpl::SelectObject(KOMObject* object)
{
    KOMCoreLock lock(this);
    if (InsertChild(static_cast<uint32_t>(children.size()), object, false))
        NotifySelection(KOM_CODE_SELECTION_CHANGED, nullptr);
}

void KOMSelectionImpl::SelectObjects(KOSList* objects, uint32_t notify)
{
    KOMCoreLock lock(this);
    bool changed = false;
    for (auto& object : KOMObjectsOf(objects, false))
        changed = InsertChild(static_cast<uint32_t>(children.size()), object.Get(), false) || changed;
    if (changed && notify) NotifySelection(KOM_CODE_SELECTION_CHANGED, nullptr);
}

void KOMSelectionImpl::DeselectObjectAt(uint32_t index)
{
    KOMCoreLock lock(this);
    if (index >= children.size()) return;
    m_objectModes.erase(children[index]->GetId());
    RemoveChildAt(index, false);
    NotifySelection(KOM_CODE_SELECTION_CHANGED, nullptr);
}

void KOMSelectionImpl::DeselectObject(KOMObject* object)
{
    KOMCoreLock lock(this);
    const int32_t index = IndexOf(object);
    if (index >= 0) DeselectObjectAt(static_cast<uint32_t>(index));
}

void KOMSelectionImpl::DeselectAll()
{
    KOMCoreLock lock(this);
    if (children.empty()) return;
    children.clear();
    m_objectModes.clear();
    NotifySelection(KOM_CODE_SELECTION_CHANGED, nullptr);
}

void KOMSelectionImpl::SetHandleMode(uint32_t mode)
{
    KOMCoreLock lock(this);
    m_handleMode = mode;
    NotifySelection(KOM_CODE_HANDLE_MODE, nullptr);
}

uint32_t KOMSelectionImpl::GetHandleMode()
{
    KOMCoreLock lock(this);
    return m_handleMode;
}

uint32_t KOMSelectionImpl::GetObjectHandleMode(KOMObject* object)
{
    KOMCoreLock lock(this);
    if (object != nullptr) {
        auto it = m_objectModes.find(object->GetId());
        if (it != m_objectModes.end() && it->second != 0) return it->second;
    }
    return m_handleMode;
}

void KOMSelectionImpl::SetObjectHandleMode(KOMObject* object, uint32_t mode)
{
    if (object == nullptr) return;
    KOMCoreLock lock(this);
    m_objectModes[object->GetId()] = mode;
    NotifySelection(KOM_CODE_OBJECT_HANDLE_MODE, object);
}

float KOMSelectionImpl::PageUnits(float pixels, KOSTransform* view)
{
    if (view == nullptr) return pixels;
    KOS_POINTF a{0, 0}, b{1, 0};
    view->TransformPoint(&a);
    view->TransformPoint(&b);
    const float scale = std::hypot(b.x - a.x, b.y - a.y);
    return scale > KOM_TOLERANCE ? pixels / scale : pixels;
}

uint32_t KOMSelectionImpl::RotationMarks(const KOS_POINTF* handles, float size, uint32_t mode, KOS_POINTF* out)
{
    if (!(mode & KOM_HANDLE_ROTATE)) return 0;
    // The rotation handle lies two handle sizes beyond the top middle handle, away from the centre;
    // the angle marks lie every 45 degrees on the circle through it about the centre.
    const float cx = (handles[0].x + handles[4].x) * 0.5f, cy = (handles[0].y + handles[4].y) * 0.5f;
    const float dx = handles[1].x - cx, dy = handles[1].y - cy, length = std::hypot(dx, dy);
    out[0] = handles[1];
    if (length > KOM_TOLERANCE) out[0] = {handles[1].x + dx / length * 2 * size, handles[1].y + dy / length * 2 * size};
    if ((mode & KOM_HANDLE_ANGLE_MARKS) != KOM_HANDLE_ANGLE_MARKS) return 1;
    for (int i = 0; i < 8; ++i) out[1 + i] = KOMTurn(out[0].x, out[0].y, cx, cy, 45.0f * static_cast<float>(i));
    return 9;
}

int32_t KOMSelectionImpl::HandleAt(size_t index, float x, float y, KOSTransform* view)
{
    KOMObject* object = children[index].Get();
    const uint32_t mode = GetObjectHandleMode(object);
    if (mode & KOM_HANDLE_NO_HIT) return -1;
    KOS_POINTF handles[8];
    object->GetHandlePoints(handles);
    const float size = PageUnits(m_handleSize, view), half = size * 0.5f;
    const auto near = [&](const KOS_POINTF& p) { return std::fabs(p.x - x) <= half && std::fabs(p.y - y) <= half; };
    KOS_POINTF marks[9];
    const uint32_t count = RotationMarks(handles, size, mode, marks);
    if (count > 0 && near(marks[0])) return 0xFF;
    for (uint32_t i = 1; i < count; ++i)
        if (near(marks[i])) return static_cast<int32_t>(0xA0 + i - 1);
    if (mode & KOM_HANDLE_RESIZE)
        for (int32_t i = 0; i < 8; ++i)
            if (near(handles[i])) return i;
    return -1;
}

bool KOMSelectionImpl::HitTestHandles(float x, float y, uint32_t, KOSTransform* view, KOMObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    for (size_t i = children.size(); i-- > 0;)
        if (HandleAt(i, x, y, view) >= 0) {
            *out = children[i].Get();
            (*out)->AddRef();
            return true;
        }
    return false;
}

uint32_t KOMSelectionImpl::HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    KOMCoreLock lock(this);
    for (size_t i = children.size(); i-- > 0;) {
        const uint32_t index = static_cast<uint32_t>(i) << 16;
        const int32_t handle = HandleAt(i, x, y, transform);
        if (handle >= 0) return 2 | static_cast<uint32_t>(handle) << 8 | index;
        if ((children[i]->HitTest(x, y, hitMode, transform) & 0xFF) != 0) return 1 | index;
    }
    return 0;
}

KOSRECT* KOMSelectionImpl::GetUpdateRect(KOSRECT* out, KOSTransform* view)
{
    KOMCoreLock lock(this);
    *out = {0, 0, 0, 0};
    if (children.empty()) return out;
    KOSRECT all{};
    for (size_t i = 0; i < children.size(); ++i) {
        KOSRECT r{};
        children[i]->GetBoundingRect(&r);
        all = i == 0 ? r : KOMUnion(all, r);
    }
    const float margin = PageUnits(3 * m_handleSize + 4, view);
    *out = {std::floor(all.left - margin), std::floor(all.top - margin), std::ceil(all.right + margin),
            std::ceil(all.bottom + margin)};
    return out;
}

void KOMSelectionImpl::SetAnimating(bool animating)
{
    KOMCoreLock lock(this);
    m_tracking = animating;
    for (auto& object : children) object->SetAnimating(animating);
}

void KOMSelectionImpl::Move(float dx, float dy, uint32_t snapFlags, float gridStep)
{
    MoveSelection(nullptr, dx, dy, snapFlags, gridStep);
}

void KOMSelectionImpl::MoveSelection(KOMObject* anchor, float dx, float dy, uint32_t flags, float grid)
{
    KOMCoreLock lock(this);
    if (children.empty()) return;
    if ((flags & KOM_SELECTION_SNAP) && grid > 0.0f) {
        KOMObjectCoreImpl* core = KOMCoreOf(anchor != nullptr && IndexOf(anchor) >= 0 ? anchor : children[0].Get());
        if (core != nullptr) {
            const KOMCoreState g = core->GetStartGeometry();
            const KOSRECT r = KOMNormalized(g.x1 + dx, g.y1 + dy, g.x2 + dx, g.y2 + dy);
            const KOS_POINTF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
            float best = -1, ox = 0, oy = 0;
            for (const auto& c : corners) {
                const float sx = KOMSnap(c.x, grid) - c.x, sy = KOMSnap(c.y, grid) - c.y;
                if (best < 0 || sx * sx + sy * sy < best) {
                    best = sx * sx + sy * sy;
                    ox = sx;
                    oy = sy;
                }
            }
            dx += ox;
            dy += oy;
        }
    }
    BeginChanges();
    for (auto& object : children) object->Move(dx, dy, 0, 0.0f);
    EndChanges();
}

void KOMSelectionImpl::MoveSelectionHandle(KOMObject* object, uint32_t handle, float dx, float dy, uint32_t flags,
                                           float grid)
{
    KOMCoreLock lock(this);
    if (object == nullptr || IndexOf(object) < 0 || handle > 7) return;
    KOMObjectCoreImpl* core = KOMCoreOf(object);
    if (core == nullptr) return;
    if ((flags & KOM_SELECTION_KEEP_ASPECT) && handle % 2 == 0) {
        // Corner handles: the offset is projected so that the rectangle keeps the width/height
        // ratio of the geometry the resize starts from.
        const KOMCoreState g = core->GetStartGeometry();
        const float w = std::fabs(g.x2 - g.x1), h = std::fabs(g.y2 - g.y1);
        if (w > KOM_TOLERANCE && h > KOM_TOLERANCE) {
            const KOS_POINTF local = KOMTurn(dx, dy, 0, 0, -g.rotation);
            const float sxSign = (handle == 0 || handle == 6) ? -1.0f : 1.0f;
            const float sySign = (handle == 0 || handle == 2) ? -1.0f : 1.0f;
            const float scale = std::fmax((w + sxSign * local.x) / w, (h + sySign * local.y) / h);
            const KOS_POINTF fixed{sxSign * (scale * w - w), sySign * (scale * h - h)};
            const KOS_POINTF page = KOMTurn(fixed.x, fixed.y, 0, 0, g.rotation);
            dx = page.x;
            dy = page.y;
        }
    }
    if (!Tracking()) BeginChanges();
    object->MoveHandle(handle, dx, dy, flags & KOM_SELECTION_SNAP, grid);
    if (!Tracking()) EndChanges();
}

void KOMSelectionImpl::RotateSelection(KOMObject* object, float delta, uint32_t flags, float step)
{
    KOMCoreLock lock(this);
    KOMObjectCoreImpl* pivot = KOMCoreOf(object);
    if (pivot == nullptr || IndexOf(object) < 0) return;
    const KOMCoreState start = pivot->GetStartGeometry();
    const float cx = (start.x1 + start.x2) * 0.5f, cy = (start.y1 + start.y2) * 0.5f;
    BeginChanges();
    object->Rotate(delta, flags & KOM_SELECTION_SNAP_ANGLE, step);
    const float effective = pivot->state.rotation - start.rotation;
    for (auto& other : children) {
        if (other.Get() == object) continue;
        KOMObjectCoreImpl* core = KOMCoreOf(other.Get());
        if (core == nullptr) continue;
        const KOMCoreState g = core->GetStartGeometry();
        const float ox = (g.x1 + g.x2) * 0.5f, oy = (g.y1 + g.y2) * 0.5f;
        const KOS_POINTF turned = KOMTurn(ox, oy, cx, cy, effective);
        other->Rotate(effective, 0, 0.0f);
        other->Move(turned.x - ox, turned.y - oy, 0, 0.0f);
    }
    EndChanges();
}

void KOMSelectionImpl::Draw(KGSGraphics* graphics, uint32_t)
{
    if (graphics == nullptr) return;
    KOMCoreLock lock(this);
    KDKPtr<KOSTransform> world;
    graphics->GetTransform(&world);
    const float size = PageUnits(m_handleSize, world.Get()), half = size * 0.5f;
    const uint32_t frame = m_colors[0], fill = m_colors[1], handle = m_colors[2], rotation = m_colors[3];
    for (auto& object : children) {
        const uint32_t mode = GetObjectHandleMode(object.Get());
        KOS_POINTF h[8];
        object->GetHandlePoints(h);
        const KOS_POINTF corners[4] = {h[0], h[2], h[4], h[6]};
        if ((fill >> 24) != 0) graphics->FillPolygon(corners, 4, fill);
        if (mode & KOM_HANDLE_FRAME) graphics->DrawPolygon(corners, 4, frame, 0.0f, 0, 0, false);
        if (mode & KOM_HANDLE_RESIZE)
            for (const auto& p : h) {
                graphics->FillRectangle(p.x - half, p.y - half, p.x + half, p.y + half, handle);
                graphics->DrawRectangle(p.x - half, p.y - half, p.x + half, p.y + half, frame, 0.0f, 0, 0, false);
            }
        KOS_POINTF marks[9];
        const uint32_t count = RotationMarks(h, size, mode, marks);
        if (count > 0) {
            graphics->FillEllipse(marks[0].x - half, marks[0].y - half, marks[0].x + half, marks[0].y + half, rotation);
            graphics->DrawEllipse(marks[0].x - half, marks[0].y - half, marks[0].x + half, marks[0].y + half, frame,
                                  0.0f, 0, 0, false);
        }
        for (uint32_t i = 2; i < count; ++i) // the mark at 0 degrees is the rotation handle itself
            graphics->FillEllipse(marks[i].x - half * 0.5f, marks[i].y - half * 0.5f, marks[i].x + half * 0.5f,
                                  marks[i].y + half * 0.5f, rotation);
    }
}
