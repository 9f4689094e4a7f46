// The elements of an IWB page as document objects: geometry moved by the element's translation
// and the view box, style values as the object model keeps them, flags as metadata.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "KOMBECTASerializerImpl.h"
#include "KOMIWBLoad.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGraphicsDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObject.h"

namespace {

constexpr uint8_t kOneByte = 1;

struct Corners {
    float x1, y1, x2, y2;
};

// Where an element's box goes: scaled by (sx, sy), then moved by (dx, dy), the view box's move
// included. The object turns by the element's rotation about its own centre, so the move puts the
// box's centre where the element's whole transform (rotation about the SVG centre included) puts it.
struct Placement {
    float sx = 1, sy = 1, dx = 0, dy = 0;
    void Apply(Corners& c) const { c = {c.x1 * sx + dx, c.y1 * sy + dy, c.x2 * sx + dx, c.y2 * sy + dy}; }
};

// A point through the element's transform as SVG applies it (the operation written last first),
// with the scale that is kept.
KOS_POINTF Transformed(const KOSSVGTransform& t, float sx, float sy, KOS_POINTF p)
{
    for (int i = 2; i >= 0; --i) {
        if (t.order[i] == 's') {
            p = {p.x * sx, p.y * sy};
        } else if (t.order[i] == 't') {
            if (KOSIWBFileValue(t.translateX)) p.x += t.translateX;
            if (KOSIWBFileValue(t.translateY)) p.y += t.translateY;
        } else if (t.order[i] == 'r' && KOSIWBFileValue(t.angle) && KOSIWBFileValue(t.centerX) &&
                   KOSIWBFileValue(t.centerY)) {
            const double a = t.angle * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
            const double x = p.x - t.centerX, y = p.y - t.centerY;
            p = {static_cast<float>(x * c - y * s + t.centerX), static_cast<float>(x * s + y * c + t.centerY)};
        }
    }
    return p;
}

Placement PlacementOf(const KOMIWBLoadContext& context, KOSSVGElement* element, const Corners& box)
{
    Placement out;
    out.dx = context.originX, out.dy = context.originY;
    KOSSVGTransform* t = element->GetTransform();
    if (t == nullptr) return out;
    out.sx = t->scaleX, out.sy = t->scaleY;
    // A scale that throws the box out of the model's range is left out.
    if (!KOSIWBFileValue(box.x1 * out.sx) || !KOSIWBFileValue(box.y1 * out.sy) || !KOSIWBFileValue(box.x2 * out.sx) ||
        !KOSIWBFileValue(box.y2 * out.sy))
        out.sx = out.sy = 1;
    const KOS_POINTF centre{(box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2};
    const KOS_POINTF to = Transformed(*t, out.sx, out.sy, centre);
    if (KOSIWBFileValue(to.x) && KOSIWBFileValue(to.y)) {
        out.dx += to.x - centre.x * out.sx;
        out.dy += to.y - centre.y * out.sy;
    }
    return out;
}

void ApplyTransform(const KOMIWBLoadContext& context, KOSSVGElement* element, Corners& c)
{
    PlacementOf(context, element, c).Apply(c);
}

Corners BoxOf(KOSSVGElement* element)
{
    const KOSIWBRect r = element->GetBounds();
    return {r.left, r.top, r.right, r.bottom};
}

float Rotation(KOSSVGElement* element)
{
    const float angle = element->GetRotation();
    return KOSIWBFileValue(angle) ? angle : 0.0f;
}

void Marks(KOSSVGElement* element, KOMObject* object, bool clone)
{
    if (object == nullptr) return;
    if (element->GetLockedFlag() == 1) KOMIWBMarkLocked(object);
    if (clone && element->GetReplicateFlag() == 1) KOMIWBMarkClone(object);
}

KDKPtr<KOMObject> Hold(KOMObject* made)
{
    KDKPtr<KOMObject> out;
    out.Attach(made);
    return out;
}

// The points of an element whose box is `box`, placed as the box is; the object turns them.
std::vector<KOS_POINTF> Moved(const KOMIWBLoadContext& context, KOSSVGElement* element, const Corners& box,
                              const std::vector<KOS_POINTF>& points)
{
    const Placement placement = PlacementOf(context, element, box);
    std::vector<KOS_POINTF> out(points);
    for (KOS_POINTF& p : out) {
        Corners moved{p.x, p.y, p.x, p.y};
        placement.Apply(moved);
        p.x = moved.x1, p.y = moved.y1;
    }
    return out;
}

} // namespace

void KOMIWBMarkLocked(KOMObject* object)
{
    KDKPtr<KOSData> one;
    if (object != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&kOneByte, 1, false, &one))
        object->SetMetaData(u"LOCKED", one.Get(), 0);
}

void KOMIWBMarkClone(KOMObject* object)
{
    KDKPtr<KOSData> one;
    if (object == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateData(&kOneByte, 1, false, &one))
        return;
    object->SetMetaData(u"CLONE", one.Get(), 0);
    KOMIWBSetMetaText(object, u"ONDRAG", u"CLONE");
}

void KOMIWBSetMetaText(KOMObject* object, const char16_t* key, const std::u16string& value)
{
    KDKPtr<KOSString> text;
    if (object != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(value.c_str(), &text))
        object->SetMetaData(key, text.Get(), 0);
}

KDKPtr<KOMObject> KOMIWBConvertRectangle(KOMIWBLoadContext& context, KOSSVGRectangle* element)
{
    KOMObject* made = nullptr;
    if (element->GetRevealerFlag() == 1) {
        // A revealer covers the page whatever its own geometry, and slides aside on a click.
        context.factory->CreateRotatedRectangle(0, 0, context.pageWidth, context.pageHeight, 0, 0, 0xFF000000u, 0,
                                                0xFF808080u, 255, &made);
        KDKPtr<KOMObject> object = Hold(made);
        Marks(element, object.Get(), true);
        KOMIWBMarkLocked(object.Get());
        KOMIWBAddClickAnimation(object.Get());
        return object;
    }
    Corners c = BoxOf(element);
    ApplyTransform(context, element, c);
    context.factory->CreateRotatedRectangle(c.x1, c.y1, c.x2, c.y2, Rotation(element), element->GetStrokeWidth(),
                                            element->GetStrokeComponent(5), static_cast<uint32_t>(element->GetDashKind()),
                                            element->GetFillPacked(), 255, &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertCircle(KOMIWBLoadContext& context, KOSSVGCircle* element)
{
    Corners c = BoxOf(element);
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreateEllipse(c.x1, c.y1, c.x2, c.y2, element->GetStrokeWidth(), element->GetStrokeComponent(5),
                                   static_cast<uint32_t>(element->GetDashKind()), element->GetFillPacked(), 255, &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertEllipse(KOMIWBLoadContext& context, KOSSVGEllipse* element)
{
    Corners c = BoxOf(element);
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreateRotatedEllipse(c.x1, c.y1, c.x2, c.y2, Rotation(element), element->GetStrokeWidth(),
                                          element->GetStrokeComponent(5), static_cast<uint32_t>(element->GetDashKind()),
                                          element->GetFillPacked(), 255, &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertLine(KOMIWBLoadContext& context, KOSSVGLine* element)
{
    // A line has no rotation of its own: its ends go through the whole transform.
    KOS_POINTF a = element->GetStart(), b = element->GetEnd();
    Corners c{a.x, a.y, b.x, b.y};
    if (KOSSVGTransform* t = element->GetTransform(); t != nullptr && Rotation(element) != 0) {
        const Placement scale = PlacementOf(context, element, c);
        a = Transformed(*t, scale.sx, scale.sy, a), b = Transformed(*t, scale.sx, scale.sy, b);
        if (KOSIWBFileValue(a.x) && KOSIWBFileValue(a.y) && KOSIWBFileValue(b.x) && KOSIWBFileValue(b.y))
            c = {a.x + context.originX, a.y + context.originY, b.x + context.originX, b.y + context.originY};
        else
            ApplyTransform(context, element, c);
    } else {
        ApplyTransform(context, element, c);
    }
    KOMObject* made = nullptr;
    context.factory->CreateLine(c.x1, c.y1, c.x2, c.y2, element->GetStrokeWidth(), element->GetStrokeComponent(5),
                                static_cast<uint32_t>(element->GetDashKind()), static_cast<uint32_t>(element->GetLineEnds()),
                                element->GetStrokeAlpha(), &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertPolyline(KOMIWBLoadContext& context, KOSSVGPolyline* element)
{
    if (element->GetPointCount() == 0) return {};
    Corners c = BoxOf(element);
    const std::vector<KOS_POINTF> points = Moved(context, element, c, element->GetPoints());
    ApplyTransform(context, element, c);
    const uint8_t transparency = element->GetHighlightFlag() == 1 ? 127 : element->GetStrokeAlpha();
    KOMObject* made = nullptr;
    context.factory->CreateStrokeWithRect(c.x1, c.y1, c.x2, c.y2, Rotation(element), points.data(),
                                          static_cast<uint32_t>(points.size()), element->GetStrokeWidth(),
                                          element->GetStrokeComponent(5), transparency, 0, nullptr, &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertPolygon(KOMIWBLoadContext& context, KOSSVGPolygon* element)
{
    if (element->GetPointCount() == 0) return {};
    Corners c = BoxOf(element);
    const std::vector<KOS_POINTF> points = Moved(context, element, c, element->GetPoints());
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreatePolygon(c.x1, c.y1, c.x2, c.y2, Rotation(element), points.data(),
                                   static_cast<uint32_t>(points.size()), element->GetStrokeWidth(),
                                   element->GetStrokeComponent(5), static_cast<uint32_t>(element->GetDashKind()),
                                   element->GetFillPacked(), 255, &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), true);
    return object;
}

std::u16string KOMLowerCaseExtension(const std::u16string& path)
{
    const size_t dot = path.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
    for (char16_t& ch : ext)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return ext;
}

std::u16string KOMSniffImageExtension(const unsigned char* head, size_t size)
{
    const auto starts = [&](std::initializer_list<unsigned char> magic) {
        return size >= magic.size() && std::equal(magic.begin(), magic.end(), head);
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return u"png";
    if (starts({0xFF, 0xD8, 0xFF})) return u"jpg";
    if (starts({'G', 'I', 'F', '8'})) return u"gif";
    if (starts({'B', 'M'})) return u"bmp";
    if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return u"tif";
    if (starts({0xD7, 0xCD, 0xC6, 0x9A})) return u"wmf";
    if (size >= 44 && starts({0x01, 0x00, 0x00, 0x00}) && std::equal(head + 40, head + 44, " EMF")) return u"emf";
    return {};
}

KDKPtr<KGSImage> KOMLoadPackageImage(KOSZipFileIO* package, KGSImageManager* images, KOMPackageImageCache& cache,
                                     const std::u16string& path)
{
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    if (package == nullptr || images == nullptr || !KDKGraphicsFactory.IsValid()) return {};
    // Writers name pictures carelessly (JPEG bytes in "photo.png"): the first bytes choose the
    // decoder; the name only when they are of no kind known here.
    if (!package->OpenEntry(path.c_str())) return {};
    unsigned char head[64] = {};
    uint32_t got = 0;
    package->Read(head, 1, sizeof head, &got);
    package->CloseEntry();
    std::u16string extension = KOMSniffImageExtension(head, std::min<size_t>(got, sizeof head));
    if (extension.empty()) extension = KOMLowerCaseExtension(path);
    KDKPtr<KOSString> mime;
    if (!images->GetImageTypeForExtension(extension.c_str(), &mime) || !mime.IsValid()) return {};
    if (!package->OpenEntry(path.c_str())) return {};
    KDKPtr<KGSImage> image;
    if (!KDKGraphicsFactory->LoadImage(package, mime->GetBuffer(), &image)) image.Release();
    package->CloseEntry();
    if (image.IsValid()) cache.emplace(path, image);
    return image;
}

KDKPtr<KMSMultimediaClip> KOMOpenPackageClip(KOSZipFileIO* package, KOMPackageClipCache& cache,
                                            const std::u16string& path)
{
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    KDKPtr<KOSString> name;
    KDKPtr<KMSMultimediaClip> clip;
    if (package == nullptr || !KDKMultimediaFactory.IsValid() || !package->GetName(&name) || !name.IsValid() ||
        !KDKMultimediaFactory->CreateClip(name->GetBuffer(), path.c_str(), KOMLowerCaseExtension(path).c_str(), true,
                                          &clip) ||
        !clip.IsValid())
        return {};
    cache.emplace(path, clip);
    return clip;
}

KDKPtr<KGSImage> KOMIWBLoadImage(KOMIWBLoadContext& context, const std::u16string& path)
{
    if (auto it = context.imageCache.find(path); it != context.imageCache.end()) return it->second;
    if (!context.zipped) return {};
    return KOMLoadPackageImage(context.package.Get(), context.images, context.imageCache, path);
}

KDKPtr<KMSMultimediaClip> KOMIWBOpenPackageClip(KOMIWBLoadContext& context, const std::u16string& path)
{
    if (auto it = context.clipCache.find(path); it != context.clipCache.end()) return it->second;
    if (!context.zipped) return {};
    return KOMOpenPackageClip(context.package.Get(), context.clipCache, path);
}

KDKPtr<KOMObject> KOMIWBConvertImage(KOMIWBLoadContext& context, KOSSVGImage* element)
{
    KDKPtr<KGSImage> image = KOMIWBLoadImage(context, element->GetPath());
    if (!image.IsValid()) return {};
    Corners c = BoxOf(element);
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreateImage(c.x1, c.y1, c.x2, c.y2, Rotation(element), image.Get(), element->GetFillAlpha(), &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), false);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertMedia(KOMIWBLoadContext& context, KOSSVGMedia* element)
{
    KDKPtr<KMSMultimediaClip> clip = KOMIWBOpenPackageClip(context, element->GetPath());
    if (!clip.IsValid()) return {};
    Corners c = BoxOf(element);
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreateMultimedia(c.x1, c.y1, c.x2, c.y2, Rotation(element), clip.Get(), nullptr, 255, &made);
    return Hold(made);
}

KDKPtr<KOMObject> KOMIWBConvertText(KOMIWBLoadContext& context, KOSSVGText* element)
{
    Corners c = BoxOf(element);
    uint32_t fill = 0x00FFFFFFu;
    if (KOSSVGColor* background = element->GetBackgroundFill()) fill = background->GetPacked();
    std::u16string rtf;
    if (!element->ToRTF(rtf)) return {};
    // A text without a width runs to the page's right edge; one without a height takes its text's.
    if (std::fabs(c.x2 - c.x1) < 0.0001f) c.x2 = std::max(context.pageWidth, c.x1 + 1.0f);
    if (std::fabs(c.y2 - c.y1) < 0.0001f) c.y2 = c.y1 + 1.0f;
    element->SetBox(c.x1, c.y1, c.x2, c.y2);
    ApplyTransform(context, element, c);
    KOMObject* made = nullptr;
    context.factory->CreateRotatedText(c.x1, c.y1, c.x2, c.y2, Rotation(element), 0, 0x00FFFFFFu, 0, fill, 255,
                                       rtf.c_str(), &made);
    KDKPtr<KOMObject> object = Hold(made);
    Marks(element, object.Get(), false);
    return object;
}

KDKPtr<KOMObject> KOMIWBConvertElement(KOMIWBLoadContext& context, KOSObject* element)
{
    const GUID* type = element != nullptr ? element->GetTypeId() : nullptr;
    if (type == nullptr) return {};
    if (*type == IID_KOSSVGRectangle) return KOMIWBConvertRectangle(context, static_cast<KOSSVGRectangle*>(element));
    if (*type == IID_KOSSVGCircle) return KOMIWBConvertCircle(context, static_cast<KOSSVGCircle*>(element));
    if (*type == IID_KOSSVGEllipse) return KOMIWBConvertEllipse(context, static_cast<KOSSVGEllipse*>(element));
    if (*type == IID_KOSSVGLine) return KOMIWBConvertLine(context, static_cast<KOSSVGLine*>(element));
    if (*type == IID_KOSSVGPolyline) return KOMIWBConvertPolyline(context, static_cast<KOSSVGPolyline*>(element));
    if (*type == IID_KOSSVGPolygon) return KOMIWBConvertPolygon(context, static_cast<KOSSVGPolygon*>(element));
    if (*type == IID_KOSSVGImage) return KOMIWBConvertImage(context, static_cast<KOSSVGImage*>(element));
    if (*type == IID_KOSSVGText) return KOMIWBConvertText(context, static_cast<KOSSVGText*>(element));
    return {};
}

void KOMIWBConvertGroups(KOMIWBLoadContext& context, KOMLayerObject* layer, bool requireAll)
{
    if (layer == nullptr || !context.iwb->HasGroups()) return;
    for (const KDKPtr<KOSIWBGroup>& group : context.iwb->GetGroups()) {
        const std::vector<std::u16string>& members = group->GetMembers();
        if (members.empty()) continue;
        std::vector<KDKPtr<KOSObject>> found;
        for (const std::u16string& id : members) {
            if (auto it = context.pageElements.find(id); it != context.pageElements.end()) found.push_back(it->second);
        }
        if (found.empty() || (requireAll && found.size() < members.size())) continue;
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list) || !list.IsValid()) return;
        for (const KDKPtr<KOSObject>& element : found)
            if (KDKPtr<KOMObject> object = KOMIWBConvertElement(context, element.Get()); object.IsValid())
                list->AddTail(object.Get());
        if (list->GetCount() == 0) {
            group->ClearMembers();
            continue;
        }
        // The group's rectangle is its members' (as they lie after every translation).
        KDKPtr<KOMGroupObject> made;
        if (!context.factory->CreateGroupFromList(list.Get(), &made) || !made.IsValid()) continue;
        layer->AddObject(made.Get());
        group->ClearMembers();
    }
}
