#include "KOMObjectCoreImpl.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"
#include "KOMStyleTransfer.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKObjectFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSString.h"

namespace {

KOSMap* CopyMap(KOSMap* source)
{
    if (source == nullptr) return nullptr;
    KOSObject* copy = nullptr;
    if (!KDKCloneCollection(source, &copy) || copy == nullptr) return nullptr;
    KOSMap* map = nullptr;
    copy->QueryInterface(&IID_KOSMap, reinterpret_cast<void**>(&map));
    copy->Release();
    return map;
}

KOSArray* CopyArray(KOSArray* source)
{
    if (source == nullptr) return nullptr;
    KOSObject* copy = nullptr;
    if (!KDKCloneCollection(source, &copy) || copy == nullptr) return nullptr;
    KOSArray* array = nullptr;
    copy->QueryInterface(&IID_KOSArray, reinterpret_cast<void**>(&array));
    copy->Release();
    return array;
}

KDKPtr<KOSString> MakeKey(const char16_t* name)
{
    KDKPtr<KOSString> key;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(name != nullptr ? name : u"", &key);
    return key;
}

int32_t CompareFloat(float a, float b)
{
    if (KOMNearlyEqual(a, b)) return 0;
    return a < b ? -1 : 1;
}

int32_t CompareU32(uint32_t a, uint32_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

uint32_t Blend(uint32_t from, uint32_t to, float p)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((from >> shift) & 0xFF), b = static_cast<float>((to >> shift) & 0xFF);
        const auto v = static_cast<uint32_t>(std::lround((1.0f - p) * a + p * b)) & 0xFF;
        out |= v << shift;
    }
    return out;
}

} // namespace

KOMObjectCoreImpl* KOMCoreOf(KOSInterface* object)
{
    if (object == nullptr) return nullptr;
    void* core = nullptr;
    if (!object->QueryInterface(&KOM_OBJECT_CORE_ID, &core)) return nullptr;
    return static_cast<KOMObjectCoreImpl*>(core);
}

namespace {
// The lock the innermost one-object KOMCoreLock of this thread holds, which outlives every scope
// nested in it: a nested scope of the same document neither locks again nor counts a reference.
thread_local KOSThreadSync* t_held = nullptr;
} // namespace

KOMCoreLock::KOMCoreLock(KOMObjectCoreImpl* core)
{
    KOSThreadSync* lock = core != nullptr ? core->GetLock() : nullptr;
    if (lock == nullptr || lock == t_held) return;
    m_first = lock;
    m_first->Lock();
    m_outer = t_held;
    m_holds = true;
    t_held = lock;
}

KOMCoreLock::KOMCoreLock(KOMObjectCoreImpl* a, KOMObjectCoreImpl* b)
{
    KOSThreadSync* la = a != nullptr ? a->GetLock() : nullptr;
    KOSThreadSync* lb = b != nullptr ? b->GetLock() : nullptr;
    if (la == lb) lb = nullptr;
    if (la != nullptr && lb != nullptr && reinterpret_cast<uintptr_t>(lb) < reinterpret_cast<uintptr_t>(la))
        std::swap(la, lb);
    m_first = la;
    m_second = lb;
    if (m_first.IsValid()) m_first->Lock();
    if (m_second.IsValid()) m_second->Lock();
}

KOMCoreLock::~KOMCoreLock()
{
    if (m_holds) t_held = m_outer;
    if (m_second.IsValid()) m_second->Unlock();
    if (m_first.IsValid()) m_first->Unlock();
}

KOMObjectCoreImpl::KOMObjectCoreImpl(uint32_t type, uint32_t options, float rotation, KOSMap* metadataToCopy,
                                     KOSArray* setsToCopy, float x1, float y1, float x2, float y2,
                                     uint32_t supported, KOSMap* internalMap)
    : m_type(type), m_id(KOMNextObjectId()), m_options(options), m_supported(supported)
{
    state.x1 = x1;
    state.y1 = y1;
    state.x2 = x2;
    state.y2 = y2;
    state.rotation = rotation;
    metadata.Attach(CopyMap(metadataToCopy));
    if (metadata.IsValid() && metadata->IsEmpty()) metadata.Release();
    sets.Attach(CopyArray(setsToCopy));
    if (internalMap != nullptr)
        m_internalMap = internalMap;
    else if (KDKObjectFactory.IsValid())
        KDKObjectFactory->CreateMap(&m_internalMap);
}

KOMObjectCoreImpl::~KOMObjectCoreImpl()
{
    // A queue entry still holding a lock is a caller's missing NextQueuedAnimationSet: give the
    // lock back rather than leave the document blocked.
    for (auto& entry : m_setQueue)
        if (entry.lock.IsValid()) entry.lock->Unlock();
}

uint32_t KOMObjectCoreImpl::ReleaseObject()
{
    const int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMObjectCoreImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if ((*id == IID_KOMObject || *id == IID_KOSObject || *id == IID_KOSInterface) && m_face != nullptr) {
        m_face->AddRef();
        *out = m_face;
        return true;
    }
    if (*id == IID_KOMAnimation && m_animationFace != nullptr) {
        m_animationFace->AddRef();
        *out = m_animationFace;
        return true;
    }
    return false;
}

int32_t KOMObjectCoreImpl::Compare(KOMObjectCoreImpl* other)
{
    if (other == this) return 0;
    if (other == nullptr) return 1;
    KOMCoreLock lock(this, other);
    const KOMCoreState &a = state, &b = other->state;
    int32_t c = CompareU32(m_type, other->m_type);
    if (c == 0) c = CompareFloat(a.x1, b.x1);
    if (c == 0) c = CompareFloat(a.y1, b.y1);
    if (c == 0) c = CompareFloat(a.x2, b.x2);
    if (c == 0) c = CompareFloat(a.y2, b.y2);
    if (c == 0) c = CompareFloat(a.rotation, b.rotation);
    if (c == 0) c = CompareU32(m_supported, other->m_supported);
    if (c == 0) c = CompareFloat(a.lineWidth, b.lineWidth);
    if (c == 0) c = CompareU32(a.lineColor, b.lineColor);
    if (c == 0) c = CompareU32(a.lineStyle, b.lineStyle);
    if (c == 0) c = CompareU32(a.lineCaps, b.lineCaps);
    if (c == 0) c = CompareU32(a.fillColor, b.fillColor);
    if (c == 0) c = CompareU32(a.transparency, b.transparency);
    return c;
}

KOSThreadSync* KOMObjectCoreImpl::GetLock() { return parent != nullptr ? parent->GetLock() : nullptr; }

void KOMObjectCoreImpl::SendNotification(KOS_EVENT_DATA* record, uint32_t phase)
{
    if (suppressNotifications > 0 || parent == nullptr) return;
    parent->SendNotification(record, phase);
}

void KOMObjectCoreImpl::NotifyChange(uint32_t group, uint32_t code, uint32_t phase)
{
    KOM_OBJECT_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(group, code);
    record.context = m_face;
    record.accessor = KOSEventAccessor;
    record.object = m_face;
    record.objectAccessor = KOSEventAccessor;
    SendNotification(&record, phase);
}

void KOMObjectCoreImpl::NotifyPropertyChange(uint32_t mask, uint32_t phase)
{
    KOM_PROPERTY_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_STYLE);
    record.context = m_face;
    record.accessor = KOSEventAccessor;
    record.object = m_face;
    record.objectAccessor = KOSEventAccessor;
    record.mask = mask;
    record.maskAccessor = KOMValueAccessor;
    SendNotification(&record, phase);
}

void KOMObjectCoreImpl::NotifyMetadataChange(const char16_t* name, uint32_t phase)
{
    KOM_METADATA_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_METADATA);
    record.context = m_face;
    record.accessor = KOSEventAccessor;
    record.object = m_face;
    record.objectAccessor = KOSEventAccessor;
    record.key = name;
    record.keyAccessor = KOSEventAccessor;
    SendNotification(&record, phase);
}

void KOMObjectCoreImpl::NotifyStructureChange(uint32_t code, uint32_t phase)
{
    NotifyChange(KOM_GROUP_STRUCTURE, code, phase);
}

KOMCoreState& KOMObjectCoreImpl::Reported() { return (m_ownSaved && m_currentSet == 0) ? m_own : state; }

uint32_t KOMObjectCoreImpl::GetDefinedProperties()
{
    KOMCoreLock lock(this);
    return definedMask;
}

void KOMObjectCoreImpl::ComputeOutline()
{
    KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    float grow = 0.0f;
    if (Supports(KOM_PROP_LINE_COLOR) && state.lineColor != 0) grow += state.lineWidth * 0.5f;
    if (CarriesAction()) grow += 12.0f;
    r = {r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
    m_bounds = KOMTurnedBounds(r, state.rotation);
}

void KOMObjectCoreImpl::RecomputeBounds()
{
    if (m_outlineValid) return;
    if (m_options & KOM_OPTION_EMPTY_BOUNDS)
        m_bounds = {0, 0, 0, 0};
    else
        ComputeOutline();
    m_bounds = KOMNormalized(m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom);
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    const KOS_POINTF flat[8] = {{r.left, r.top},     {cx, r.top},     {r.right, r.top}, {r.right, cy},
                                {r.right, r.bottom}, {cx, r.bottom}, {r.left, r.bottom}, {r.left, cy}};
    for (int i = 0; i < 8; ++i) m_handles[i] = KOMTurn(flat[i].x, flat[i].y, cx, cy, state.rotation);
    m_outlineValid = true;
}

KOSRECT* KOMObjectCoreImpl::GetBoundingRect(KOSRECT* out)
{
    KOMCoreLock lock(this);
    RecomputeBounds();
    *out = m_bounds;
    return out;
}

void KOMObjectCoreImpl::GetRect(KOS_POINTF* topLeft, KOS_POINTF* bottomRight, float* rotation)
{
    KOMCoreLock lock(this);
    const KOMCoreState& s = Reported();
    if (topLeft != nullptr) *topLeft = {s.x1, s.y1};
    if (bottomRight != nullptr) *bottomRight = {s.x2, s.y2};
    if (rotation != nullptr) *rotation = s.rotation;
}

void KOMObjectCoreImpl::GetHandlePoints(KOS_POINTF* out)
{
    KOMCoreLock lock(this);
    RecomputeBounds();
    std::memcpy(out, m_handles, sizeof(m_handles));
}

void KOMObjectCoreImpl::NormalizeAngle(float degrees)
{
    double r = std::fmod(static_cast<double>(state.rotation) + degrees, 360.0);
    if (r < 0) r += 360.0;
    float f = static_cast<float>(r);
    if (f >= 360.0f) f = 0.0f;
    state.rotation = f;
}

void KOMObjectCoreImpl::SetRect(float rotation, float x1, float y1, float x2, float y2)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    state.x1 = x1;
    state.y1 = y1;
    state.x2 = x2;
    state.y2 = y2;
    state.rotation = 0;
    NormalizeAngle(rotation);
    m_outlineValid = false;
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::StartGeometry(KOMCoreState* out)
{
    *out = state;
    if (m_animating) {
        out->x1 = m_saved.x1;
        out->y1 = m_saved.y1;
        out->x2 = m_saved.x2;
        out->y2 = m_saved.y2;
        out->rotation = m_saved.rotation;
    }
}

namespace {

// Moves handle `handle` of the geometry `g` by (dx, dy) in page coordinates, keeping the opposite
// handle where it is on the page.
void MoveHandleOf(KOMCoreState& g, uint32_t handle, float dx, float dy, uint32_t snapFlags, float grid)
{
    if (handle > 7) return;
    const KOSRECT r = KOMNormalized(g.x1, g.y1, g.x2, g.y2);
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    const bool left = handle == 0 || handle == 6 || handle == 7;
    const bool right = handle == 2 || handle == 3 || handle == 4;
    const bool top = handle == 0 || handle == 1 || handle == 2;
    const bool bottom = handle == 4 || handle == 5 || handle == 6;
    const float hx = left ? r.left : (right ? r.right : cx), hy = top ? r.top : (bottom ? r.bottom : cy);
    if (snapFlags & KOM_SNAP_GRID) {
        const KOS_POINTF page = KOMTurn(hx, hy, cx, cy, g.rotation);
        dx = KOMSnap(page.x + dx, grid) - page.x;
        dy = KOMSnap(page.y + dy, grid) - page.y;
    }
    const KOS_POINTF local = KOMTurn(dx, dy, 0, 0, -g.rotation);
    const float ax = left ? r.right : (right ? r.left : cx), ay = top ? r.bottom : (bottom ? r.top : cy);
    const KOS_POINTF anchorBefore = KOMTurn(ax, ay, cx, cy, g.rotation);
    float& leftEdge = g.x1 <= g.x2 ? g.x1 : g.x2;
    float& rightEdge = g.x1 <= g.x2 ? g.x2 : g.x1;
    float& topEdge = g.y1 <= g.y2 ? g.y1 : g.y2;
    float& bottomEdge = g.y1 <= g.y2 ? g.y2 : g.y1;
    if (left) leftEdge += local.x;
    if (right) rightEdge += local.x;
    if (top) topEdge += local.y;
    if (bottom) bottomEdge += local.y;
    const float ncx = (g.x1 + g.x2) * 0.5f, ncy = (g.y1 + g.y2) * 0.5f;
    const KOS_POINTF anchorAfter = KOMTurn(ax, ay, ncx, ncy, g.rotation);
    const float sx = anchorBefore.x - anchorAfter.x, sy = anchorBefore.y - anchorAfter.y;
    g.x1 += sx;
    g.x2 += sx;
    g.y1 += sy;
    g.y2 += sy;
}

} // namespace

void KOMObjectCoreImpl::MoveHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags, float gridStep)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    KOMCoreState g;
    StartGeometry(&g);
    MoveHandleOf(g, handle, dx, dy, snapFlags, gridStep);
    state.x1 = g.x1;
    state.y1 = g.y1;
    state.x2 = g.x2;
    state.y2 = g.y2;
    state.rotation = g.rotation;
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::DragHandle(uint32_t handle, float dx, float dy, uint32_t snapFlags)
{
    KOMCoreLock lock(this);
    MoveHandleOf(state, handle, dx, dy, snapFlags & ~KOM_SNAP_GRID, 0.0f);
    m_outlineValid = false;
}

void KOMObjectCoreImpl::Rotate(float angle, uint32_t snapFlags, float snapStep)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    KOMCoreState g;
    StartGeometry(&g);
    state.rotation = g.rotation;
    NormalizeAngle(angle);
    if ((snapFlags & KOM_SNAP_ANGLE) && snapStep > 0.0f) {
        state.rotation = KOMSnap(state.rotation, snapStep);
        if (std::fabs(state.rotation - 360.0f) < KOM_TOLERANCE) state.rotation = 0.0f;
    }
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::Move(float dx, float dy, uint32_t snapFlags, float gridStep)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    KOMCoreState g;
    StartGeometry(&g);
    if ((snapFlags & KOM_SNAP_GRID) && gridStep > 0.0f) {
        const KOSRECT r = KOMNormalized(g.x1 + dx, g.y1 + dy, g.x2 + dx, g.y2 + dy);
        const KOS_POINTF corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        float bestX = 0, bestY = 0, best = -1;
        for (const auto& c : corners) {
            const float ox = KOMSnap(c.x, gridStep) - c.x, oy = KOMSnap(c.y, gridStep) - c.y;
            const float d = ox * ox + oy * oy;
            if (best < 0 || d < best) {
                best = d;
                bestX = ox;
                bestY = oy;
            }
        }
        dx += bestX;
        dy += bestY;
    }
    state.x1 = g.x1 + dx;
    state.y1 = g.y1 + dy;
    state.x2 = g.x2 + dx;
    state.y2 = g.y2 + dy;
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

float KOMObjectCoreImpl::GetLineWidth()
{
    KOMCoreLock lock(this);
    return Reported().lineWidth;
}
uint32_t KOMObjectCoreImpl::GetLineColor()
{
    KOMCoreLock lock(this);
    return Reported().lineColor;
}
uint32_t KOMObjectCoreImpl::GetLineStyle()
{
    KOMCoreLock lock(this);
    return state.lineStyle;
}
uint32_t KOMObjectCoreImpl::GetLineCaps()
{
    KOMCoreLock lock(this);
    return state.lineCaps;
}
uint32_t KOMObjectCoreImpl::GetFillColor()
{
    KOMCoreLock lock(this);
    return Reported().fillColor;
}
uint8_t KOMObjectCoreImpl::GetTransparency()
{
    KOMCoreLock lock(this);
    return Reported().transparency;
}

#define KOM_STYLE_SETTER(bit, field, value, hook)                                                                     \
    if (!Supports(bit)) return;                                                                                       \
    KOMCoreLock lock(this);                                                                                           \
    NotifyPropertyChange(bit, KOM_PHASE_BEFORE);                                                                      \
    definedMask |= (bit);                                                                                             \
    state.field = (value);                                                                                            \
    m_outlineValid = false;                                                                                           \
    if (hook) {                                                                                                       \
        OnGeometryChanged();                                                                                          \
        m_outlineValid = false;                                                                                       \
    }                                                                                                                 \
    NotifyPropertyChange(bit, KOM_PHASE_AFTER)

void KOMObjectCoreImpl::SetLineWidth(float width, bool runHook)
{
    KOM_STYLE_SETTER(KOM_PROP_LINE_WIDTH, lineWidth, width, runHook);
}
void KOMObjectCoreImpl::SetLineColor(uint32_t argb, bool runHook)
{
    KOM_STYLE_SETTER(KOM_PROP_LINE_COLOR, lineColor, argb, runHook);
}
void KOMObjectCoreImpl::SetTransparency(uint8_t transparency, bool runHook)
{
    KOM_STYLE_SETTER(KOM_PROP_TRANSPARENCY, transparency, transparency, runHook);
}
void KOMObjectCoreImpl::SetLineStyle(uint32_t style) { KOM_STYLE_SETTER(KOM_PROP_LINE_STYLE, lineStyle, style, false); }
void KOMObjectCoreImpl::SetLineCaps(uint32_t caps) { KOM_STYLE_SETTER(KOM_PROP_LINE_CAPS, lineCaps, caps, false); }
void KOMObjectCoreImpl::SetFillColor(uint32_t argb) { KOM_STYLE_SETTER(KOM_PROP_FILL_COLOR, fillColor, argb, false); }
#undef KOM_STYLE_SETTER

bool KOMObjectCoreImpl::IsVisible()
{
    KOMCoreLock lock(this);
    return visible;
}

void KOMObjectCoreImpl::SetVisible(bool value)
{
    KOMCoreLock lock(this);
    if (visible == value) return;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    visible = value;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

bool KOMObjectCoreImpl::IsAnimating()
{
    KOMCoreLock lock(this);
    return m_animating;
}

void KOMObjectCoreImpl::SetAnimating(bool animating)
{
    KOMCoreLock lock(this);
    if (animating == m_animating) return;
    if (animating) {
        RecomputeBounds();
        m_saved = state;
        std::memcpy(m_savedHandles, m_handles, sizeof(m_handles));
        m_animating = true;
        return;
    }
    m_animating = false;
    RecomputeBounds();
    state.rotation = 0;
    state.x1 = m_saved.x1;
    state.y1 = m_saved.y1;
    state.x2 = m_saved.x2;
    state.y2 = m_saved.y2;
    NormalizeAngle(m_saved.rotation);
    OnGeometryChanged();
    m_outlineValid = false;
}

bool KOMObjectCoreImpl::GetParent(KOMObject** out)
{
    KOMCoreLock lock(this);
    *out = nullptr;
    if (parent == nullptr || parent->m_face == nullptr) return false;
    parent->m_face->AddRef();
    *out = parent->m_face;
    return true;
}

bool KOMObjectCoreImpl::GetMetaData(const char16_t* name, KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (!metadata.IsValid()) return false;
    KDKPtr<KOSString> key = MakeKey(name);
    KOSInterface* found = nullptr;
    if (!key.IsValid() || !metadata->Lookup(key.Get(), &found) || found == nullptr) return false;
    auto* element = static_cast<KOMDataElement*>(static_cast<KOSObject*>(found));
    return KDKCloneCollection(element->GetValue(), out);
}

void KOMObjectCoreImpl::SetMetaData(const char16_t* name, KOSObject* value, uint32_t flags)
{
    KOMCoreLock lock(this);
    if (!(flags & KOM_METADATA_NO_NOTIFY_BEFORE)) NotifyMetadataChange(name, KOM_PHASE_BEFORE);
    KDKPtr<KOSString> key = MakeKey(name);
    if (key.IsValid()) {
        if (value != nullptr) {
            KDKPtr<KOMDataElement> element;
            element.Attach(KOMDataElement::Create(value, flags & ~(KOM_METADATA_NO_NOTIFY_AFTER |
                                                                    KOM_METADATA_NO_NOTIFY_BEFORE)));
            if (element.IsValid() && (metadata.IsValid() || KDKObjectFactory->CreateMap(&metadata)))
                metadata->SetAt(key.Get(), element.Get());
        } else if (metadata.IsValid()) {
            metadata->RemoveKey(key.Get());
            if (metadata->IsEmpty()) metadata.Release();
        }
    }
    if (!(flags & KOM_METADATA_NO_NOTIFY_AFTER)) NotifyMetadataChange(name, KOM_PHASE_AFTER);
}

bool KOMObjectCoreImpl::GetMetaDataList(uint32_t required, uint32_t excluded, KOSList** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    if (!metadata.IsValid()) return false;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> keys;
    if (!KDKObjectFactory->CreateList(&list) || !metadata->GetEnumeration(&keys)) return false;
    while (keys->HasMoreElements()) {
        KOSInterface* key = nullptr;
        if (!keys->GetNextElement(&key) || key == nullptr) continue;
        KOSInterface* found = nullptr;
        if (!metadata->Lookup(static_cast<KOSObject*>(key), &found) || found == nullptr) continue;
        const uint32_t stored = static_cast<KOMDataElement*>(static_cast<KOSObject*>(found))->GetFlags();
        if ((stored & required) != required || (stored & excluded) != 0) continue;
        KDKPtr<KOSString> name;
        if (KDKObjectFactory->CreateString(static_cast<KOSString*>(static_cast<KOSObject*>(key))->GetBuffer(), &name))
            list->AddTail(name.Get());
    }
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KOMObjectCoreImpl::CarriesAction()
{
    if (m_options & KOM_OPTION_ACTION) return true;
    const bool leaf = m_type < KOM_TYPE_GROUP || m_type >= KOM_TYPE_CUSTOM_FIRST;
    if (!leaf || !metadata.IsValid()) return false;
    for (const char16_t* name : {u"ONCLICK", u"ONDRAG"}) {
        KDKPtr<KOSString> key = MakeKey(name);
        KOSInterface* found = nullptr;
        if (key.IsValid() && metadata->Lookup(key.Get(), &found) && found != nullptr) return true;
    }
    return false;
}

float KOMObjectCoreImpl::GetHitTolerance(float lineWidth, uint32_t hitMode, KOSTransform* transform)
{
    float w = lineWidth;
    if (transform != nullptr) {
        KOS_POINTF a{w, w}, o{0, 0};
        transform->TransformPoint(&a);
        transform->TransformPoint(&o);
        w = static_cast<float>(std::hypot(a.x - o.x, a.y - o.y) / std::sqrt(2.0));
    }
    if (hitMode & KOM_HIT_WIDE) w += 8.0f;
    return w * 0.5f + 2.0f;
}

uint32_t KOMObjectCoreImpl::HitTestRect(uint32_t hitMode, bool treatAsFilled, float x, float y,
                                        KOSTransform* transform)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    KOS_POINTF p = KOMTurn(x, y, cx, cy, -state.rotation);
    KOS_POINTF a{r.left, r.top}, b{r.right, r.bottom};
    if (transform != nullptr) {
        transform->TransformPoint(&p);
        transform->TransformPoint(&a);
        transform->TransformPoint(&b);
    }
    const KOSRECT t = KOMNormalized(a.x, a.y, b.x, b.y);
    const float tolerance = (Supports(KOM_PROP_LINE_COLOR) && state.lineColor != 0)
                                ? GetHitTolerance(state.lineWidth, hitMode, transform)
                                : 2.0f;
    const bool inside = KOMPointIn(t, p.x, p.y);
    // Distance to the outline: to the nearest side from inside, to the rectangle from outside.
    const float edge = inside ? std::fmin(std::fmin(p.x - t.left, t.right - p.x), std::fmin(p.y - t.top, t.bottom - p.y))
                              : std::hypot(std::fmax(0.0f, std::fmax(t.left - p.x, p.x - t.right)),
                                           std::fmax(0.0f, std::fmax(t.top - p.y, p.y - t.bottom)));
    if (inside && (treatAsFilled || (Supports(KOM_PROP_FILL_COLOR) && state.fillColor != 0) || (hitMode & KOM_HIT_WIDE)))
        return 1;
    if (edge <= tolerance) return 2;
    return 0;
}

bool KOMObjectCoreImpl::HitTestHook(float x, float y, uint32_t hitMode, KOSTransform* transform, uint32_t* code)
{
    KOM_HIT_TEST_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_HIT_TEST_HOOK);
    record.context = m_face;
    record.accessor = KOSEventAccessor;
    record.object = m_face;
    record.objectAccessor = KOSEventAccessor;
    record.x = x;
    record.y = y;
    record.hitMode = hitMode & ~1u;
    record.transform = transform;
    record.transformAccessor = KOSEventAccessor;
    record.stage = 3;
    record.hitCode = 0xFF;
    SendNotification(&record, KOM_PHASE_AFTER);
    if ((record.hitCode & 0xFF) == 0xFF) return false;
    *code = record.hitCode;
    return true;
}

uint32_t KOMObjectCoreImpl::HitTest(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    KOMCoreLock lock(this);
    if (!visible) return 0;
    uint32_t answer = 0;
    if (HitTestHook(x, y, hitMode, transform, &answer)) return answer;
    RecomputeBounds();
    // The wide hit mode reaches 4 further than the widest outline tolerance.
    const float margin = (hitMode & KOM_HIT_WIDE) ? 6.0f : 2.0f;
    const KOSRECT grown{m_bounds.left - margin, m_bounds.top - margin, m_bounds.right + margin,
                        m_bounds.bottom + margin};
    if (!KOMPointIn(grown, x, y)) return 0;
    constexpr uint32_t none = 0xFFFF0000;
    const bool point = KOMNearlyEqual(m_bounds.left, m_bounds.right) && KOMNearlyEqual(m_bounds.top, m_bounds.bottom);
    if (point) return none | 1;
    if (HitTestShape(x, y, hitMode, transform)) return none | 1;
    if (CarriesAction() && HitTestHighlightFrame(x, y, hitMode, transform)) return none | 1;
    return 0;
}

void KOMObjectCoreImpl::DrawHighlightFrame(KGSGraphics* graphics, uint32_t)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const KOSRECT f{r.left - 6, r.top - 6, r.right + 6, r.bottom + 6};
    if ((m_options & KOM_OPTION_ROTATE_CONTEXT) || std::fabs(state.rotation) < KOM_TOLERANCE) {
        graphics->DrawRectangle(f.left, f.top, f.right, f.bottom, 0x80000000, 1.0f, KGS_DASH_DASH, KGS_JOIN_MITER, false);
        return;
    }
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    const KOS_POINTF corners[4] = {KOMTurn(f.left, f.top, cx, cy, state.rotation),
                                   KOMTurn(f.right, f.top, cx, cy, state.rotation),
                                   KOMTurn(f.right, f.bottom, cx, cy, state.rotation),
                                   KOMTurn(f.left, f.bottom, cx, cy, state.rotation)};
    graphics->DrawPolygon(corners, 4, 0x80000000, 1.0f, KGS_DASH_DASH, KGS_JOIN_MITER, false);
}

void KOMObjectCoreImpl::NotifyDrawStage(KGSGraphics* graphics, uint32_t drawFlags, uint32_t stage)
{
    KOM_DRAW_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(KOM_GROUP_OBJECT, KOM_CODE_DRAW_HOOK);
    record.context = m_face;
    record.accessor = KOSEventAccessor;
    record.object = m_face;
    record.objectAccessor = KOSEventAccessor;
    record.graphics = graphics;
    record.graphicsAccessor = KOSEventAccessor;
    record.drawFlags = drawFlags;
    record.stage = stage;
    SendNotification(&record, KOM_PHASE_AFTER);
}

bool KOMPrependTransform(KGSGraphics* graphics, KOSTransform* local)
{
    if (graphics == nullptr || local == nullptr) return false;
    KDKPtr<KOSTransform> world;
    if (graphics->GetTransform(&world) && world.IsValid()) local->Multiply(world.Get());
    graphics->SetTransform(local);
    return true;
}

void KOMObjectCoreImpl::Draw(KGSGraphics* graphics, uint32_t drawFlags)
{
    if (graphics == nullptr) return;
    KOMCoreLock lock(this);
    if (!visible || state.transparency == 0) return;
    const bool container = m_type >= KOM_TYPE_GROUP && m_type < KOM_TYPE_CUSTOM_FIRST;
    if ((drawFlags & KOM_DRAW_INK_PASS) && !container && !(m_options & KOM_OPTION_INK)) return;
    RecomputeBounds();
    NotifyDrawStage(graphics, drawFlags, 0);
    graphics->Save();
    const uint8_t opacity = graphics->GetOpacity();
    if ((m_options & KOM_OPTION_ROTATE_CONTEXT) && std::fabs(state.rotation) >= KOM_TOLERANCE &&
        KDKGeometryFactory.IsValid()) {
        const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
        KDKPtr<KOSTransform> turn;
        if (KDKGeometryFactory->CreateRotationAt(state.rotation, (r.left + r.right) * 0.5, (r.top + r.bottom) * 0.5,
                                                 &turn))
            KOMPrependTransform(graphics, turn.Get());
    }
    graphics->SetOpacity(static_cast<uint8_t>(opacity * state.transparency / 255));
    NotifyDrawStage(graphics, drawFlags, 4);
    if (drawFlags != 0 && CarriesAction()) DrawHighlightFrame(graphics, drawFlags);
    const bool point = KOMNearlyEqual(m_bounds.left, m_bounds.right) && KOMNearlyEqual(m_bounds.top, m_bounds.bottom);
    if (point && !container) {
        const uint32_t color = (state.lineColor >> 24) != 0 ? state.lineColor : state.fillColor;
        const float radius = std::fmax(state.lineWidth * 0.5f, 0.5f);
        graphics->FillEllipse(m_bounds.left - radius, m_bounds.top - radius, m_bounds.left + radius,
                              m_bounds.top + radius, color);
    } else {
        DrawShape(graphics, drawFlags);
    }
    graphics->SetOpacity(opacity);
    graphics->Restore();
    NotifyDrawStage(graphics, drawFlags, 3);
}

void KOMObjectCoreImpl::GetStyle(KOMEditor* sink)
{
    KOMCoreLock lock(this);
    const KOMCoreState& s = Reported();
    ApplyStyleToSink(sink, definedMask, m_supported, s.lineWidth, s.lineColor, s.lineStyle, s.lineCaps, s.fillColor,
                     s.transparency);
}

bool KOMObjectCoreImpl::HitTestHighlightFrame(float x, float y, uint32_t, KOSTransform*)
{
    const KOSRECT r = KOMNormalized(state.x1, state.y1, state.x2, state.y2);
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    const KOS_POINTF p = KOMTurn(x, y, cx, cy, -state.rotation);
    const KOSRECT f{r.left - 6, r.top - 6, r.right + 6, r.bottom + 6};
    float d;
    if (KOMPointIn(f, p.x, p.y))
        d = std::fmin(std::fmin(p.x - f.left, f.right - p.x), std::fmin(p.y - f.top, f.bottom - p.y));
    else
        d = std::hypot(std::fmax(0.0f, std::fmax(f.left - p.x, p.x - f.right)),
                       std::fmax(0.0f, std::fmax(f.top - p.y, p.y - f.bottom)));
    return d <= 6.0f;
}

// Animation sets.

bool KOMObjectCoreImpl::EnsureSets()
{
    if (sets.IsValid()) return true;
    if (!KDKObjectFactory.IsValid()) return false;
    KDKPtr<KOSArray> made;
    if (!KDKObjectFactory->CreateArray(&made)) return false;
    for (int i = 0; i < 32; ++i) {
        KDKPtr<KOMTransitionSet> set;
        set.Attach(KOMTransitionSet::Create(nullptr, false));
        if (!set.IsValid()) return false;
        made->Add(static_cast<KOSObject*>(set.Get()));
    }
    sets = made;
    return true;
}

KOMTransitionSet* KOMObjectCoreImpl::Set(uint32_t index)
{
    if (!sets.IsValid() || index >= sets->GetCount()) return nullptr;
    KOSInterface* element = nullptr;
    if (!sets->GetAt(index, &element) || element == nullptr) return nullptr;
    return static_cast<KOMTransitionSet*>(static_cast<KOSObject*>(element));
}

bool KOMObjectCoreImpl::AddAnimationStep(const KOM_ANIMATION_STEP* step)
{
    if (step == nullptr || std::popcount(step->set) != 1) return false;
    KOMCoreLock lock(this);
    uint32_t needs = 0;
    switch (step->kind) {
    case KOM_ANIMATION_LINE_COLOR: needs = KOM_PROP_LINE_COLOR; break;
    case KOM_ANIMATION_LINE_WIDTH: needs = KOM_PROP_LINE_WIDTH; break;
    case KOM_ANIMATION_FILL_COLOR: needs = KOM_PROP_FILL_COLOR; break;
    case KOM_ANIMATION_TRANSPARENCY: needs = KOM_PROP_TRANSPARENCY; break;
    default: break;
    }
    if ((definedMask & needs) != needs) return false;
    if (!EnsureSets()) return false;
    KOMTransitionSet* set = Set(static_cast<uint32_t>(std::countr_zero(step->set)));
    if (set == nullptr || !set->CanAddStep(step)) return false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
    const bool added = set->AddStep(step);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
    return added;
}

bool KOMObjectCoreImpl::RemoveAnimationStep(const KOM_ANIMATION_STEP* step)
{
    if (step == nullptr || std::popcount(step->set) != 1) return false;
    KOMCoreLock lock(this);
    KOMTransitionSet* set = Set(static_cast<uint32_t>(std::countr_zero(step->set)));
    if (set == nullptr) return false;
    for (uint32_t i = 0; i < set->GetStepCount(); ++i) {
        KOM_ANIMATION_STEP existing{};
        if (set->GetStep(i, &existing) && std::memcmp(&existing, step, sizeof(existing)) == 0) {
            NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
            set->RemoveStepAt(i);
            NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
            return true;
        }
    }
    return false;
}

bool KOMObjectCoreImpl::RemoveAnimationStepAt(uint32_t setMask, uint32_t index)
{
    if (std::popcount(setMask) != 1) return false;
    KOMCoreLock lock(this);
    KOMTransitionSet* set = Set(static_cast<uint32_t>(std::countr_zero(setMask)));
    if (set == nullptr || index >= set->GetStepCount()) return false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
    set->RemoveStepAt(index);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
    return true;
}

void KOMObjectCoreImpl::RemoveAnimationSet(uint32_t mask)
{
    KOMCoreLock lock(this);
    if (GetAnimationStepCount(mask) == 0) return;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1)
            if (KOMTransitionSet* set = Set(i)) set->RemoveAllSteps();
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
}

uint32_t KOMObjectCoreImpl::GetAnimationStepCount(uint32_t mask)
{
    KOMCoreLock lock(this);
    uint32_t count = 0;
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1)
            if (KOMTransitionSet* set = Set(i)) count += set->GetStepCount();
    return count;
}

bool KOMObjectCoreImpl::GetAnimationStep(uint32_t mask, uint32_t index, KOM_ANIMATION_STEP* out)
{
    KOMCoreLock lock(this);
    for (uint32_t i = 0; i < 32; ++i) {
        if (!((mask >> i) & 1)) continue;
        KOMTransitionSet* set = Set(i);
        if (set == nullptr) continue;
        const uint32_t n = set->GetStepCount();
        if (index < n) return set->GetStep(index, out);
        index -= n;
    }
    return false;
}

bool KOMObjectCoreImpl::IsAnimationLooping(uint32_t mask)
{
    KOMCoreLock lock(this);
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1)
            if (KOMTransitionSet* set = Set(i); set != nullptr && set->looping) return true;
    return false;
}

void KOMObjectCoreImpl::SetAnimationLooping(uint32_t mask, bool looping)
{
    KOMCoreLock lock(this);
    if (!EnsureSets()) return;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1) Set(i)->looping = looping;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
}

namespace {
bool Playing(const KOMTransitionSet* set) { return set != nullptr && set->playStart > -0.9999f; }
} // namespace

bool KOMObjectCoreImpl::IsAnimationPlaying(uint32_t mask)
{
    KOMCoreLock lock(this);
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1)
            if (KOMTransitionSet* set = Set(i); Playing(set) && set->finishTime < -0.9999f) return true;
    return false;
}

bool KOMObjectCoreImpl::PlayAnimation(uint32_t mask, float time)
{
    KOMCoreLock lock(this);
    bool wasPlaying = false, started = false;
    for (uint32_t i = 0; i < 32; ++i)
        if (Playing(Set(i))) wasPlaying = true;
    for (uint32_t i = 0; i < 32; ++i) {
        if (!((mask >> i) & 1)) continue;
        KOMTransitionSet* set = Set(i);
        // A set that has run to its end may play again; one still running may not.
        const bool finished = set != nullptr && set->finishTime > -0.9999f;
        if (set == nullptr || set->GetStepCount() == 0 || (Playing(set) && !finished)) continue;
        set->playStart = time;
        set->finishTime = -1.0f;
        started = true;
    }
    if (started && !wasPlaying) {
        m_own = state;
        m_ownSaved = true;
    }
    return started;
}

void KOMObjectCoreImpl::ApplyStep(const KOM_ANIMATION_STEP& step, float p)
{
    if (std::fabs(p) < KOM_TOLERANCE) return;
    if (!(std::fabs(p - 1.0f) < KOM_TOLERANCE) && !(step.flags & KOM_ANIMATION_STEP_CONTINUOUS)) return;
    if (!(step.flags & KOM_ANIMATION_STEP_CONTINUOUS)) p = 1.0f;
    const KOMCoreState& own = m_own;
    const auto lerp = [p](float a, float b) { return (1.0f - p) * a + p * b; };
    switch (step.kind) {
    case KOM_ANIMATION_POSITION: {
        const float w = state.x2 - state.x1, h = state.y2 - state.y1;
        const float cx = lerp((own.x1 + own.x2) * 0.5f, step.value1.f);
        const float cy = lerp((own.y1 + own.y2) * 0.5f, step.value2.f);
        state.x1 = cx - w * 0.5f;
        state.x2 = cx + w * 0.5f;
        state.y1 = cy - h * 0.5f;
        state.y2 = cy + h * 0.5f;
        break;
    }
    case KOM_ANIMATION_ROTATION: state.rotation = lerp(own.rotation, step.value1.f); break;
    case KOM_ANIMATION_SCALE: {
        const float cx = (state.x1 + state.x2) * 0.5f, cy = (state.y1 + state.y2) * 0.5f;
        const float hw = (own.x2 - own.x1) * 0.5f * lerp(1.0f, step.value1.f);
        const float hh = (own.y2 - own.y1) * 0.5f * lerp(1.0f, step.value2.f);
        state.x1 = cx - hw;
        state.x2 = cx + hw;
        state.y1 = cy - hh;
        state.y2 = cy + hh;
        break;
    }
    case KOM_ANIMATION_LINE_COLOR: state.lineColor = Blend(own.lineColor, step.value1.u, p); break;
    case KOM_ANIMATION_LINE_WIDTH: state.lineWidth = lerp(own.lineWidth, step.value1.f); break;
    case KOM_ANIMATION_FILL_COLOR: state.fillColor = Blend(own.fillColor, step.value1.u, p); break;
    case KOM_ANIMATION_TRANSPARENCY:
        state.transparency = static_cast<uint8_t>(Blend(own.transparency, step.value1.u & 0xFF, p) & 0xFF);
        break;
    default: break;
    }
}

bool KOMObjectCoreImpl::UpdateAnimation(uint32_t mask, float time, KOSRECT* changed)
{
    KOMCoreLock lock(this);
    RecomputeBounds();
    const KOSRECT before = m_bounds;
    bool running = false, applied = false;
    for (uint32_t i = 0; i < 32; ++i) {
        if (!((mask >> i) & 1)) continue;
        KOMTransitionSet* set = Set(i);
        if (!Playing(set) || set->HasFinished(time)) continue;
        const float t = time - set->playStart;
        bool ended = true;
        for (uint32_t s = 0; s < set->GetStepCount(); ++s) {
            KOM_ANIMATION_STEP step{};
            if (!set->GetStep(s, &step)) continue;
            float p = 1.0f;
            if (t < step.start)
                p = 0.0f;
            else if (t < step.start + step.duration && step.duration > 0.0f)
                p = (t - step.start) / step.duration;
            if (t < step.start + step.duration) ended = false;
            ApplyStep(step, p);
            applied = true;
        }
        if (ended) {
            if (set->looping)
                set->playStart = time;
            else
                set->finishTime = time;
        }
        if (!ended || set->looping) running = true;
    }
    if (applied) {
        m_outlineValid = false;
        OnGeometryChanged();
        m_outlineValid = false;
        RecomputeBounds();
        NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
    }
    if (changed != nullptr) *changed = KOMUnion(before, m_bounds);
    return running;
}

void KOMObjectCoreImpl::StopAnimation(uint32_t mask, bool restore)
{
    KOMCoreLock lock(this);
    for (uint32_t i = 0; i < 32; ++i)
        if ((mask >> i) & 1)
            if (KOMTransitionSet* set = Set(i)) set->playStart = -1.0f;
    bool any = false;
    for (uint32_t i = 0; i < 32; ++i)
        if (Playing(Set(i))) any = true;
    if (any || !m_ownSaved) return;
    m_ownSaved = false;
    if (!restore) return;
    state = m_own;
    m_outlineValid = false;
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::QueueAnimationSet(uint32_t mask)
{
    KDKPtr<KOSThreadSync> lock = GetLock();
    if (lock.IsValid()) lock->Lock();
    m_setQueue.push_back({m_currentSet, lock});
    m_currentSet = mask;
}

void KOMObjectCoreImpl::NextQueuedAnimationSet()
{
    if (m_setQueue.empty()) return;
    QueuedSet entry = std::move(m_setQueue.front());
    m_setQueue.erase(m_setQueue.begin());
    m_currentSet = entry.mask;
    // The lock taken by the matching Queue, even when the object changed documents since.
    if (entry.lock.IsValid()) entry.lock->Unlock();
}

uint32_t KOMObjectCoreImpl::GetCurrentAnimationSet()
{
    KOMCoreLock lock(this);
    return m_currentSet;
}

// Module-internal copies and restores.

bool KOMObjectCoreImpl::CopyMetadata(KOSMap** out)
{
    *out = CopyMap(metadata.Get());
    return *out != nullptr;
}

bool KOMObjectCoreImpl::CopySets(KOSArray** out)
{
    *out = CopyArray(sets.Get());
    return *out != nullptr;
}

void KOMObjectCoreImpl::RestoreGeometry(const KOMCoreState& geometry, bool isVisible)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_BEFORE);
    state.x1 = geometry.x1;
    state.y1 = geometry.y1;
    state.x2 = geometry.x2;
    state.y2 = geometry.y2;
    state.rotation = geometry.rotation;
    visible = isVisible;
    m_outlineValid = false;
    OnGeometryChanged();
    m_outlineValid = false;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_CHANGED, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::RestoreStyle(const KOMCoreState& style, uint32_t defined, uint32_t mask)
{
    KOMCoreLock lock(this);
    NotifyPropertyChange(mask, KOM_PHASE_BEFORE);
    state.lineWidth = style.lineWidth;
    state.lineColor = style.lineColor;
    state.lineStyle = style.lineStyle;
    state.lineCaps = style.lineCaps;
    state.fillColor = style.fillColor;
    state.transparency = style.transparency;
    definedMask = defined;
    m_outlineValid = false;
    NotifyPropertyChange(mask, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::RestoreMetadataElement(const char16_t* name, KOMDataElement* element)
{
    KOMCoreLock lock(this);
    NotifyMetadataChange(name, KOM_PHASE_BEFORE);
    KDKPtr<KOSString> key = MakeKey(name);
    if (key.IsValid()) {
        if (element != nullptr) {
            if (metadata.IsValid() || KDKObjectFactory->CreateMap(&metadata)) metadata->SetAt(key.Get(), element);
        } else if (metadata.IsValid()) {
            metadata->RemoveKey(key.Get());
            if (metadata->IsEmpty()) metadata.Release();
        }
    }
    NotifyMetadataChange(name, KOM_PHASE_AFTER);
}

void KOMObjectCoreImpl::RestoreSets(KOSArray* restored)
{
    KOMCoreLock lock(this);
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_BEFORE);
    sets = restored;
    NotifyChange(KOM_GROUP_OBJECT, KOM_CODE_ANIMATION, KOM_PHASE_AFTER);
}
