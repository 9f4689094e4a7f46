#include "KOMGeometryHelpers.h"

#include <cmath>
#include <utility>

#include "KOMHelperSupport.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKGeometry.h"
#include "kgs/KGSImage.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindow.h"

namespace {

constexpr uint32_t kHorizontalBar = 0x1000000;

bool Near(float a, float b) { return std::fabs(static_cast<double>(a) - b) < KDK_GEOMETRY_TOLERANCE; }

struct Geometry {
    KOS_POINTF a{};
    KOS_POINTF b{};
    float angle = 0;
};

Geometry ReadGeometry(KOMObject* object)
{
    Geometry g;
    object->GetRect(&g.a, &g.b, &g.angle);
    return g;
}

// The object's geometry while animation set 1 is current.
Geometry ReadUntransformed(KOMObject* object)
{
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object, IID_KOMAnimation);
    if (animation.IsValid()) animation->QueueAnimationSet(1);
    const Geometry g = ReadGeometry(object);
    if (animation.IsValid()) animation->NextQueuedAnimationSet();
    return g;
}

float ScrollPosition(KWSWindow* window, uint32_t which)
{
    KDKPtr<KWSRangeWindow> bar;
    if (!window->GetScrollBar(which, &bar) || !bar.IsValid() || !bar->IsVisible()) return 0;
    return static_cast<float>(bar->GetRangePosition());
}

bool IsCollection(KOSInterface* item, KDKPtr<KOMGroupObject>& group)
{
    KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
    if (!object.IsValid() || object->GetType() != KOM_TYPE_COLLECTION) return false;
    group = KOMQuery<KOMGroupObject>(item, IID_KOMGroupObject);
    return group.IsValid();
}

void Append(KOSInterface* item, KOSList** out)
{
    if (*out == nullptr && !KDKObjectFactory->CreateList(out)) return;
    (*out)->AddTail(item);
}

void ExpandInto(KOSInterface* item, KOSList** out)
{
    KDKPtr<KOMGroupObject> group;
    if (!IsCollection(item, group)) {
        Append(item, out);
        return;
    }
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> member;
        if (group->GetChild(i, &member) && member.IsValid()) ExpandInto(member.Get(), out);
    }
}

} // namespace

void NormalizeRect(KOSRECT* rect)
{
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
}

void GetVisibleRect(KOSRECT* out, KWSWindow* window)
{
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    const float x = ScrollPosition(window, kHorizontalBar);
    const float y = ScrollPosition(window, KWS_SCROLL_BAR_VERTICAL);
    *out = {x, y, x + width, y + height};
}

KOSTransform* FitRectKeepingAspect(const KOSRECT* s, const KOSRECT* t)
{
    const float right = t->right + 1, bottom = t->bottom + 1;
    const float sx = (right - t->left) / (s->right - s->left);
    const float sy = (bottom - t->top) / (s->bottom - s->top);
    // A source without width or height has no scale to fit it with.
    if (!std::isfinite(sx) || !std::isfinite(sy)) return nullptr;
    float k, left, top;
    if (sy > sx) {
        k = sx;
        left = t->left;
        top = std::floor(((bottom - t->top) - (s->bottom - s->top) * k) / 2 + t->top);
    } else {
        k = sy;
        top = t->top;
        left = std::floor(((right - t->left) - (s->right - s->left) * k) / 2 + t->left);
    }
    KOSTransform* transform = nullptr;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateScaling(k, k, &transform)) return nullptr;
    transform->Translate(left, top);
    return transform;
}

KOSTransform* CreateRotationTransform(const KOSRECT* rect, float angle)
{
    if (Near(angle, 0) || !KDKGeometryFactory.IsValid()) return nullptr;
    const KOS_POINTF middle = KDKMidPoint(rect->left, rect->top, rect->right, rect->bottom);
    KOSTransform* transform = nullptr;
    KDKGeometryFactory->CreateRotationAt(angle, middle.x, middle.y, &transform);
    return transform;
}

void SetPageSize(KOMObject* object, float x, float y)
{
    const Geometry g = ReadGeometry(object);
    object->SetRect(g.a.x, g.a.y, x, y, g.angle);
}

void GetObjectUntransformedBounds(KOSRECT* out, KOMObject* object)
{
    const Geometry g = ReadUntransformed(object);
    *out = {g.a.x, g.a.y, g.b.x, g.b.y};
}

bool HaveSameRect(KOMObject* a, KOMObject* b)
{
    const Geometry ga = ReadUntransformed(a), gb = ReadUntransformed(b);
    return Near(ga.a.x, gb.a.x) && Near(ga.a.y, gb.a.y) && Near(ga.b.x, gb.b.x) && Near(ga.b.y, gb.b.y) &&
           Near(ga.angle, gb.angle);
}

void GetObjectsBounds(KOSRECT* out, KOSCollection* objects)
{
    *out = {0, 0, 0, 0};
    KDKPtr<KOSEnumeration> items;
    if (objects == nullptr || !objects->GetEnumeration(&items) || !items.IsValid()) return;
    bool first = true;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
        if (!object.IsValid()) continue;
        KOSRECT bounds;
        GetObjectUntransformedBounds(&bounds, object.Get());
        if (first) *out = bounds;
        else KDKUnionRect(out, *out, bounds);
        first = false;
    }
}

void FitObjectToPage(KOMPageObject* page, KOMObject* object, bool centre)
{
    if (object == nullptr) return;
    Geometry p;
    p.b = {KOM_PAGE_WIDTH, KOM_PAGE_HEIGHT};
    if (page != nullptr) p = ReadGeometry(page);
    float pageWidth = std::fabs(p.b.x - p.a.x), pageHeight = std::fabs(p.b.y - p.a.y);
    if (Near(pageWidth, 0) || Near(pageHeight, 0)) {
        pageWidth = KOM_PAGE_WIDTH;
        pageHeight = KOM_PAGE_HEIGHT;
    }
    Geometry o = ReadGeometry(object);
    const float width = std::fabs(o.b.x - o.a.x), height = std::fabs(o.b.y - o.a.y);
    const float limitWidth = 0.9f * pageWidth, limitHeight = 0.9f * pageHeight;
    if (width > limitWidth || height > limitHeight) {
        const float kx = width > limitWidth ? limitWidth / width : 1.0f;
        const float ky = height > limitHeight ? limitHeight / height : 1.0f;
        const float k = std::min(kx, ky);
        const KOS_POINTF before = KDKMidPoint(o.a.x, o.a.y, o.b.x, o.b.y);
        o.a = {o.a.x * k, o.a.y * k};
        o.b = {o.b.x * k, o.b.y * k};
        const KOS_POINTF after = KDKMidPoint(o.a.x, o.a.y, o.b.x, o.b.y);
        const float dx = before.x - after.x, dy = before.y - after.y;
        o.a = {o.a.x + dx, o.a.y + dy};
        o.b = {o.b.x + dx, o.b.y + dy};
        object->SetRect(o.a.x, o.a.y, o.b.x, o.b.y, o.angle);
    }
    if (centre) {
        const KOS_POINTF pageMiddle = KDKMidPoint(p.a.x, p.a.y, p.b.x, p.b.y);
        const KOS_POINTF middle = KDKMidPoint(o.a.x, o.a.y, o.b.x, o.b.y);
        const float dx = pageMiddle.x - middle.x, dy = pageMiddle.y - middle.y;
        object->SetRect(o.a.x + dx, o.a.y + dy, o.b.x + dx, o.b.y + dy, o.angle);
    }
}

KOMObject* CreateImageObject(KGSImage* image, uint32_t flags)
{
    KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (image == nullptr || !factory.IsValid()) return nullptr;
    const bool bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage).IsValid();
    const bool mayShrink = bitmap && (flags & (KOM_IMAGE_NO_SHRINK | KOM_IMAGE_NO_SHRINK_2)) == 0 &&
                           (flags & KOM_IMAGE_PLACE_KIND_MASK) == KOM_IMAGE_PLACE_SHRINK;
    float limitWidth = 0, limitHeight = 0;
    switch (flags & KOM_IMAGE_SIZE_CLASS_MASK) {
    case KOM_IMAGE_SIZE_640: limitWidth = 640, limitHeight = 480; break;
    case KOM_IMAGE_SIZE_1024: limitWidth = KOM_PAGE_WIDTH, limitHeight = KOM_PAGE_HEIGHT; break;
    default: break;
    }
    KOMObject* out = nullptr;
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    if (mayShrink && limitWidth > 0 && (w > limitWidth + 30 || h > limitHeight + 30)) {
        const float k = std::min(limitWidth / w, limitHeight / h);
        factory->CreateImageOpaque(0, 0, std::ceil(w * k), std::ceil(h * k), 0, image, &out);
    } else {
        factory->CreateImageAtOpaque(0, 0, image, &out);
    }
    return out;
}

bool CollectObjectsRecursive(KOMObject* object, KOSList** out)
{
    if (object != nullptr) ExpandInto(object, out);
    return *out != nullptr;
}

bool ExpandCollections(KOSCollection* objects, KOSList** out)
{
    KDKPtr<KOSEnumeration> items;
    if (objects != nullptr && objects->GetEnumeration(&items) && items.IsValid()) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            if (item != nullptr) ExpandInto(item, out);
        }
    }
    return *out != nullptr;
}

float DeviceToPageLength(float length) { return length * KOM_DEVICE_TO_PAGE; }

KOS_POINTF DeviceToPagePoint(float x, float y) { return {x * KOM_DEVICE_TO_PAGE, y * KOM_DEVICE_TO_PAGE}; }

bool GetDevicePageSize(KCSDevice* device, float* width, float* height)
{
    *width = 0;
    *height = 0;
    KDKPtr<KOSShape> shape;
    if (device == nullptr || !device->GetShape(&shape) || !shape.IsValid()) return false;
    KOSRECT bounds{};
    shape->GetBounds(&bounds);
    *width = DeviceToPageLength(bounds.right) - DeviceToPageLength(bounds.left);
    *height = DeviceToPageLength(bounds.bottom) - DeviceToPageLength(bounds.top);
    return true;
}
