// The element dispatcher of a page, groups and defs, the geometric shapes, visibility and the
// product's own attributes that become object metadata.
//
// Enclosing groups do not move their children: their translation mirrors the coordinates of
// lines, paths, polygons, polylines, ellipses and pictures (the offset rule), and their rotation
// turns only a group of class "metafile" as a whole.
#include <cmath>
#include <cstdlib>

#include "KOMSMARTSerializerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kos/KOSDebug.h"

namespace {

constexpr uint8_t kOneByte = 1;

// Lines: each end point mirrored by a non-zero offset.
void MirrorLineEnd(const KOM_SMART_CONTEXT& c, KOS_POINTF& p)
{
    if (c.offsetX != 0) p.x = std::fabs(c.offsetX) - p.x;
    if (c.offsetY != 0) p.y = std::fabs(c.offsetY) - p.y;
}

} // namespace

void KOMSMARTMirrorBox(const KOM_SMART_CONTEXT& c, KOSRECT& r)
{
    if (c.offsetX < 0) {
        r.left = -c.offsetX - r.left;
        r.right = -c.offsetX - r.right;
    }
    if (c.offsetY < 0) {
        r.top = -c.offsetY - r.top;
        r.bottom = -c.offsetY - r.bottom;
    }
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadChild(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    const std::u16string tag = KOMSMARTTagName(element);
    if (tag == u"g") return ReadGroup(element, context);
    if (tag == u"line") return ReadLine(element, context);
    if (tag == u"rect") return ReadRect(element, context);
    if (tag == u"circle") return ReadEllipse(element, context, true);
    if (tag == u"ellipse") return ReadEllipse(element, context, false);
    if (tag == u"path" || tag == u"polygon" || tag == u"polyline") return ReadPointObject(element, context, tag);
    if (tag == u"image") return ReadImage(element, context);
    if (tag == u"flash" || tag == u"video") return ReadMultimedia(element, context);
    if (tag == u"text") return ReadText(element, context);
    if (tag == u"defs") {
        ReadDefs(element, context);
        return {};
    }
    Log(KOS_LOG_FAILURE, "KOMSMARTSerializerImpl::ReadChild",
        u"SmartSerializer encountered an unknown tag: " + tag.substr(0, 4000));
    return {};
}

void KOMSMARTSerializerImpl::ReadDefs(KOSXMLElement* defs, KOM_SMART_CONTEXT& context)
{
    // Defs inside defs count as nesting too.
    if (context.depth >= KOM_SMART_MAX_DEPTH) return;
    ++context.depth;
    for (KDKPtr<KOSXMLElement>& entry : KOMSMARTChildElements(defs)) {
        const std::u16string id = KOMSMARTAttributeReader::Value(entry.Get(), u"id");
        if (id.empty()) continue;
        // The entry's last child element (white space and comments after it do not count).
        std::vector<KDKPtr<KOSXMLElement>> children = KOMSMARTChildElements(entry.Get());
        if (children.empty()) continue;
        KOSXMLElement* last = children.back().Get();
        KDKPtr<KOMObject> object = ReadChild(last, context);
        if (!object.IsValid()) continue;
        Log(KOS_LOG_TRACE, "KOMSMARTSerializerImpl::ReadDefs",
            u"Adding id(" + id.substr(0, 400) + u") for type(" + KOMSMARTTagName(last).substr(0, 400) +
                u") to <defs> table");
        context.defs[id] = object;
    }
    --context.depth;
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadGroup(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    // Nesting deeper than this is not read: the reader's stack stays bounded.
    if (context.depth >= KOM_SMART_MAX_DEPTH) return {};
    const float keptX = context.offsetX, keptY = context.offsetY;
    float tx = 0, ty = 0;
    m_attributes.ReadTranslate(element, tx, ty);
    const bool metafile = KOMSMARTAttributeReader::Value(element, u"class") == u"metafile";
    context.offsetX += metafile ? tx : -tx;
    context.offsetY += metafile ? ty : -ty;
    context.scaleX = context.scaleY = 0;
    m_attributes.ReadScale(element, context.scaleX, context.scaleY);
    context.rotation = 0;
    m_attributes.ReadRotate(element, context.rotation);

    KDKPtr<KOSList> members;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&members);
    ++context.depth;
    for (KDKPtr<KOSXMLElement>& child : KOMSMARTChildElements(element))
        if (KDKPtr<KOMObject> object = ReadChild(child.Get(), context); object.IsValid() && members.IsValid())
            members->AddTail(object.Get());
    --context.depth;

    // A group that holds nothing (all of it beyond the nesting bound, say) is no object: it could
    // only stand on the page as an empty, invisible box.
    KDKPtr<KOMGroupObject> group;
    if (members.IsValid() && !members->IsEmpty()) m_factory->CreateGroupFromList(members.Get(), &group);
    if (group.IsValid() && metafile && context.rotation != 0) group->Rotate(context.rotation, 0, 0);
    context.offsetX = keptX;
    context.offsetY = keptY;
    context.rotation = 0;
    return Finish(element, group.Get(), context);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::Finish(KOSXMLElement* element, KOMObject* object, KOM_SMART_CONTEXT& context)
{
    if (object == nullptr) return {};
    ReadVisibility(element, object);
    ReadSmartAttributes(element, object, context);
    return KDKPtr<KOMObject>(object);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadLine(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    KOS_POINTF from{}, to{};
    m_attributes.ReadLineEnds(element, from, to);
    KOMSMARTStyle s;
    m_attributes.ReadStyle(element, s);
    bool start = false, end = false;
    m_attributes.ReadArrows(element, start, end);
    MirrorLineEnd(context, from);
    MirrorLineEnd(context, to);
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateLine(from.x, from.y, to.x, to.y, s.width, s.line, s.dash, (start ? 1u : 0u) | (end ? 2u : 0u),
                               s.transparency, &object))
        return {};
    return Finish(element, object.Get(), context);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadRect(KOSXMLElement* element, KOM_SMART_CONTEXT& context)
{
    float x = 0, y = 0, w = 0, h = 0;
    m_attributes.ReadPosition(element, x, y);
    m_attributes.ReadSize(element, w, h);
    KOMSMARTStyle s;
    m_attributes.ReadStyle(element, s);
    // A rect filled with a defs entry stands for that entry's object.
    const std::u16string id = m_attributes.ReadUrlReference(element, u"fill");
    if (auto found = id.empty() ? context.defs.end() : context.defs.find(id);
        found != context.defs.end() && found->second.IsValid()) {
        KOMObject* defined = found->second.Get();
        if (context.placedDefs.insert(defined).second) return found->second;
        // Placed already: a copy, so that no object stands in two containers.
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> object;
        if (defined->Clone(&copy) && copy.IsValid())
            copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object));
        return object;
    }
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateRotatedRectangle(x, y, x + w, y + h, s.rotation, s.width, s.line, s.dash, s.fill,
                                           s.transparency, &object))
        return {};
    return Finish(element, object.Get(), context);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadEllipse(KOSXMLElement* element, KOM_SMART_CONTEXT& context, bool circle)
{
    KOSRECT r = circle ? m_attributes.ReadCircleRect(element) : m_attributes.ReadEllipseRect(element);
    KOMSMARTStyle s;
    m_attributes.ReadStyle(element, s);
    if (!circle) KOMSMARTMirrorBox(context, r);
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateRotatedEllipse(r.left, r.top, r.right, r.bottom, s.rotation, s.width, s.line, s.dash, s.fill,
                                         s.transparency, &object))
        return {};
    return Finish(element, object.Get(), context);
}

KDKPtr<KOMObject> KOMSMARTSerializerImpl::ReadPointObject(KOSXMLElement* element, KOM_SMART_CONTEXT& context,
                                                          const std::u16string& tag)
{
    std::vector<KOS_POINTF> points;
    if (tag == u"polyline") {
        if (!m_attributes.ReadPoints(element, 0, points)) return {};
    } else if (tag == u"polygon") {
        // The place left first is the closing point: the first point again, last.
        if (!m_attributes.ReadPoints(element, 1, points)) return {};
        points.push_back(points[1]);
        points.erase(points.begin());
    } else if (!m_attributes.ReadPathPoints(element, points)) {
        return {};
    }
    float tx = 0, ty = 0;
    m_attributes.ReadTranslate(element, tx, ty);
    tx += context.offsetX;
    ty += context.offsetY;
    KOSRECT r{32767.0f, 32767.0f, -32768.0f, -32768.0f};
    for (KOS_POINTF& p : points) {
        if (tx != 0) p.x = std::fabs(tx) - p.x;
        if (ty != 0) p.y = std::fabs(ty) - p.y;
        if (p.x < r.left) r.left = p.x;
        if (p.y < r.top) r.top = p.y;
        if (p.x > r.right) r.right = p.x;
        if (p.y > r.bottom) r.bottom = p.y;
    }
    KOMSMARTStyle s;
    m_attributes.ReadStyle(element, s);
    KDKPtr<KOMObject> object;
    const auto count = static_cast<uint32_t>(points.size());
    const bool made =
        tag == u"polyline"
            ? m_factory->CreateStrokeWithRect(r.left, r.top, r.right, r.bottom, s.rotation, points.data(), count,
                                              s.width, s.line, s.transparency, 0, nullptr, &object)
            : m_factory->CreatePolygon(r.left, r.top, r.right, r.bottom, s.rotation, points.data(), count, s.width,
                                       s.line, s.dash, s.fill, s.transparency, &object);
    if (!made) return {};
    return Finish(element, object.Get(), context);
}

void KOMSMARTSerializerImpl::ReadVisibility(KOSXMLElement* element, KOMObject* object)
{
    int32_t visible = 0;
    if (object != nullptr && m_attributes.ReadInt(element, u"visible", visible))
        object->SetVisible((visible & 0xFF) != 0);
}

void KOMSMARTSerializerImpl::ReadSmartAttributes(KOSXMLElement* element, KOMObject* object, KOM_SMART_CONTEXT& context)
{
    if (object == nullptr) return;
    int32_t locked = 0, cloner = 0;
    if (m_attributes.ReadInt(element, u"locked", locked) && locked > 0) KOMIWBMarkLocked(object);
    if (m_attributes.ReadInt(element, u"cloner", cloner) && cloner == 1) {
        KDKPtr<KOSData> one;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&kOneByte, 1, false, &one)) {
            object->SetMetaData(u"CLONE", one.Get(), 0);
            KOMIWBSetMetaText(object, u"ONCLICK", u"CLONE");
        }
    }
    const std::u16string link = m_attributes.ReadShortcut(element, context.pages);
    if (!link.empty()) {
        KOMIWBSetMetaText(object, u"HYPERLINK", link);
        KOMIWBSetMetaText(object, u"ONCLICK", u"HYPERLINK");
    }
    const std::u16string sound = KOMSMARTAttributeReader::Value(element, u"soundtoken");
    if (!sound.empty()) {
        // A click plays the sound only when its clip could be made.
        if (KDKPtr<KMSMultimediaClip> clip = GetClip(sound, context); clip.IsValid()) {
            object->SetMetaData(u"AUDIO", static_cast<KOSObject*>(clip.Get()), 0);
            KOMIWBSetMetaText(object, u"ONCLICK", u"AUDIO");
        }
    }
}
