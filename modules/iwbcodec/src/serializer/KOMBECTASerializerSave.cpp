// Saving pages as an IWB package: each object becomes an element of the document model (with its
// record, group membership and link), pictures become entries of the package, and the model
// writes itself into content.xml last. The package is written beside the target and put in its
// place only once complete.
#include <algorithm>
#include <cmath>
#include <new>

#include "KOMBECTASerializerImpl.h"
#include "KOSIWBObjectFactory.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGraphicsDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMContainers.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObject.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSIO.h"
#include "kos/KOSXML.h"
#include "kpl/format.h"
#include "kpl/replace_file.h"
#include "kpl/text.h"

namespace {

KOS_DEFINE_ID(IID_KGSVectorImageType, "{110778D6-9273-41E3-B800-33A7F310F40D}");

struct SaveContext {
    KGSImageManager* images = nullptr;
    KDKPtr<KOSIWBObjectFactory> model;
    KDKPtr<KOSZipFileIO> package;
    std::vector<KDKPtr<KGSImage>> writtenImages;
    std::vector<KDKPtr<KMSMultimediaClip>> writtenClips;
    KDKPtr<KOSIWBDocument> iwb;
    KOSSVGPage* page = nullptr;
    KOSIWBGroup* group = nullptr;
    // The object ids of the pages saved, in order: page links name their index.
    std::vector<uint32_t> pageIds;
    bool failed = false;
};

struct Geometry {
    float x = 0, y = 0, width = 0, height = 0, rotation = 0;
};

template <class T>
KDKPtr<T> Query(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> out;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// The rectangle the object's group records for it, or the object's own.
Geometry GetObjectGeometry(KOMObject* object)
{
    KOS_POINTF a{}, b{};
    float rotation = 0;
    KDKPtr<KOMObject> parent;
    bool fromGroup = false;
    if (object->GetParent(&parent) && parent.IsValid() && parent->GetType() == KOM_TYPE_GROUP)
        if (KDKPtr<KOMGroupObject> group = Query<KOMGroupObject>(parent.Get(), IID_KOMGroupObject); group.IsValid())
            fromGroup = group->GetChildRectById(object->GetId(), &a, &b, &rotation);
    if (!fromGroup) object->GetRect(&a, &b, &rotation);
    return {a.x, a.y, b.x - a.x, b.y - a.y, rotation};
}

// A negative width or height made positive, the corner moved; 1 flipped across, 2 up and down, 3 both.
int32_t NormalizeRect(Geometry& g)
{
    int32_t flip = 0;
    if (g.width < 0) g.x += g.width, g.width = -g.width, flip |= 1;
    if (g.height < 0) g.y += g.height, g.height = -g.height, flip |= 2;
    return flip;
}

bool Contains(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

// The object's element record, made on first need.
struct Record {
    KDKPtr<KOSIWBElementExt> ext;
    // Set once the record is attached: attaching applies a flip to the element's box, which is
    // written unflipped.
    const char16_t* flip = nullptr;
    void SetFlip(SaveContext& c, int32_t code)
    {
        if (code == 0) return;
        Get(c);
        flip = code == 1 ? u"horizontal" : code == 2 ? u"vertical" : u"both";
    }
    void Attach(SaveContext& c, KOSSVGElement* element)
    {
        if (!ext.IsValid()) return;
        ext->SetRef(element->GetId());
        element->AttachExtension(ext.Get());
        if (flip != nullptr) ext->SetFlip(flip);
        c.iwb->AddExtension(KOS_IWB_ELEMENT_EXTENSION, element->GetId(), ext.Get());
    }
    KOSIWBElementExt* Get(SaveContext& c)
    {
        if (!ext.IsValid()) c.model->CreateElementExt(&ext);
        return ext.Get();
    }
};

void ConvertObjectFlags(SaveContext& c, KOMObject* object, Record& record)
{
    KDKPtr<KOSList> names;
    if (!object->GetMetaDataList(0, 4, &names) || !names.IsValid()) return;
    KDKPtr<KOSEnumeration> e;
    if (!names->GetEnumeration(&e) || !e.IsValid()) return;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        KDKPtr<KOSString> name = Query<KOSString>(item, IID_KOSString);
        if (!name.IsValid()) continue;
        const std::u16string_view key = name->GetBuffer();
        if (key == u"LOCKED") record.Get(c)->SetLocked(u"true");
        else if (key == u"CLONE") record.Get(c)->SetReplicate(u"true");
    }
}

std::u16string MetaText(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(key, &value) || !value.IsValid()) return {};
    KDKPtr<KOSString> text = Query<KOSString>(value.Get(), IID_KOSString);
    return text.IsValid() ? std::u16string(text->GetBuffer()) : std::u16string();
}

// The index among the saved pages of the page an in-memory page link names, or -1.
int32_t SavedPageIndex(const SaveContext& c, const std::u16string& link)
{
    constexpr std::u16string_view kScheme = u"page://0x";
    if (link.compare(0, kScheme.size(), kScheme) != 0) return -1;
    uint64_t id = 0;
    size_t at = kScheme.size();
    for (; at < link.size() && at < kScheme.size() + 8; ++at) {
        const char16_t ch = link[at];
        const int digit = ch >= u'0' && ch <= u'9' ? ch - u'0'
                          : ch >= u'a' && ch <= u'f' ? ch - u'a' + 10
                          : ch >= u'A' && ch <= u'F' ? ch - u'A' + 10
                                                     : -1;
        if (digit < 0) break;
        id = id * 16 + static_cast<uint64_t>(digit);
    }
    if (at == kScheme.size()) return -1;
    const auto found = std::find(c.pageIds.begin(), c.pageIds.end(), static_cast<uint32_t>(id));
    return found == c.pageIds.end() ? -1 : static_cast<int32_t>(found - c.pageIds.begin());
}

// Wraps `element` in an svg:a for the object's "HYPERLINK": web and file addresses external,
// page links internal ("#page<N>"); anything else is not written.
KDKPtr<KOSObject> ConvertAudioLink(SaveContext& c, KOMObject* object, KOSSVGElement* element);

KDKPtr<KOSObject> ConvertLinks(SaveContext& c, KOMObject* object, KOSSVGElement* element)
{
    std::u16string link = MetaText(object, u"HYPERLINK");
    if (link.empty()) return ConvertAudioLink(c, object, element);
    const char16_t* fileKind = nullptr;
    if (Contains(link, u"file://")) {
        link = link.substr(link.find(u"file://") + 7);
        fileKind = u"external";
    } else if (link.compare(0, 7, u"http://") == 0 || link.compare(0, 8, u"https://") == 0 || Contains(link, u"www.")) {
        fileKind = u"external";
    } else if (Contains(link, u"page://")) {
        const int32_t index = SavedPageIndex(c, link);
        if (index < 0) return {};
        link = kpl::Format(u"#page%d", static_cast<int>(index));
        fileKind = u"internal";
    } else {
        return {};
    }
    KDKPtr<KOSSVGLink> a;
    if (!c.model->CreateLink(&a, link.c_str(), nullptr) || !a.IsValid()) return {};
    KDKPtr<KOSIWBLinkExt> record;
    if (c.model->CreateLinkExt(&record, fileKind, a->GetId().c_str()) && record.IsValid()) {
        a->SetLinkExtension(record.Get());
        c.iwb->AddExtension(KOS_IWB_LINK_EXTENSION, a->GetId(), record.Get());
    }
    a->AddChild(element);
    return KDKPtr<KOSObject>(static_cast<KOSObject*>(a.Get()));
}

bool WriteMediaEntry(SaveContext& c, KMSMultimediaClip* clip, KOSSVGMedia* element);

// An object that plays a sound on a click: an svg:a to the sound's entry around the element.
KDKPtr<KOSObject> ConvertAudioLink(SaveContext& c, KOMObject* object, KOSSVGElement* element)
{
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(u"AUDIO", &value) || !value.IsValid()) return {};
    KDKPtr<KMSMultimediaClip> clip = Query<KMSMultimediaClip>(value.Get(), IID_KMSMultimediaClip);
    KDKPtr<KOSSVGMedia> audio;
    if (!clip.IsValid() || !c.model->CreateAudio(&audio, nullptr) || !audio.IsValid() ||
        !WriteMediaEntry(c, clip.Get(), audio.Get()))
        return {};
    KDKPtr<KOSSVGLink> a;
    if (!c.model->CreateLink(&a, audio->GetPath().c_str(), nullptr) || !a.IsValid()) return {};
    a->AddChild(element);
    return KDKPtr<KOSObject>(static_cast<KOSObject*>(a.Get()));
}

// The steps every element takes: rotation, group membership, record, link; the result goes on
// the page.
bool Place(SaveContext& c, KOMObject* object, KOSSVGElement* element, Record& record, float rotation,
           bool rotate = true)
{
    if (rotate && KOSIWBFileValue(rotation) && rotation != 0) element->SetRotation(rotation);
    if (c.group != nullptr) c.group->AddMember(element->GetId());
    ConvertObjectFlags(c, object, record);
    record.Attach(c, element);
    KDKPtr<KOSObject> placed = ConvertLinks(c, object, element);
    return c.page->AddChild(placed.IsValid() ? placed.Get() : static_cast<KOSObject*>(element));
}

void ArrowEnds(SaveContext& c, Record& record, uint32_t caps)
{
    if (caps & 1) record.Get(c)->SetLineShapeStart(u"arrow");
    if (caps & 2) record.Get(c)->SetLineShapeEnd(u"arrow");
}

// The 1-based number of `item` among those written, or the next number when it is new (`known`
// false).
template <class T>
size_t EntryNumber(const std::vector<KDKPtr<T>>& written, T* item, bool& known)
{
    for (size_t i = 0; i < written.size(); ++i)
        if (written[i].Get() == item || written[i]->Compare(item) == 0) {
            known = true;
            return i + 1;
        }
    known = false;
    return written.size() + 1;
}

// The picture as an entry of the package, once per picture; the element names it.
bool WriteImageEntry(SaveContext& c, KGSImage* image, KOSSVGMedia* element)
{
    bool known = false;
    const size_t number = EntryNumber(c.writtenImages, image, known);
    const GUID* type = image->GetTypeId();
    const char16_t* extension = (type != nullptr && *type == IID_KGSVectorImageType) ? u"emf"
                                : (image->GetFlags() & 1) != 0                      ? u"jpg"
                                                                                    : u"png";
    element->AppendNumber(static_cast<int32_t>(number));
    element->SetExtension(extension);
    if (known) return true;
    KDKPtr<KOSString> mime;
    if (c.images == nullptr || !c.images->GetImageTypeForExtension(extension, &mime) || !mime.IsValid()) return false;
    // A picture that cannot be written fails the save: the package would name a missing entry.
    if (!c.package->OpenEntry(element->GetPath().c_str())) return false;
    const bool written = image->Save(c.package.Get(), mime->GetBuffer());
    const bool closed = c.package->CloseEntry();
    if (!written || !closed) return false;
    c.writtenImages.emplace_back(image);
    return true;
}

// The clip as an entry of the package, once per clip; the element names it. A clip that cannot be
// written fails: the element would name a missing entry.
bool WriteMediaEntry(SaveContext& c, KMSMultimediaClip* clip, KOSSVGMedia* element)
{
    bool known = false;
    const size_t number = EntryNumber(c.writtenClips, clip, known);
    KDKPtr<KOSString> extension;
    if (!clip->GetExtension(&extension) || !extension.IsValid()) return false;
    element->AppendNumber(static_cast<int32_t>(number));
    element->SetExtension(extension->GetBuffer());
    if (known) return true;
    if (!c.package->OpenEntry(element->GetPath().c_str())) return false;
    const bool written = clip->WriteTo(c.package.Get(), nullptr);
    const bool closed = c.package->CloseEntry();
    if (!written || !closed) return false;
    c.writtenClips.emplace_back(clip);
    return true;
}

KDKPtr<KOSSVGImage> ImageElement(SaveContext& c, KOMObject* object, const Geometry& g)
{
    KDKPtr<KOMImageObject> picture = Query<KOMImageObject>(object, IID_KOMImageObject);
    KGSImage* image = nullptr; // lent by the object
    KDKPtr<KOSSVGImage> element;
    if (!picture.IsValid() || !picture->GetImage(&image) || image == nullptr ||
        !c.model->CreateImage(&element, g.x, g.y, g.width, g.height, nullptr, nullptr, false) || !element.IsValid() ||
        !WriteImageEntry(c, image, element.Get()))
        return {};
    return element;
}

bool WriteImage(SaveContext& c, KOMObject* object)
{
    Geometry g = GetObjectGeometry(object);
    const int32_t flip = NormalizeRect(g);
    KDKPtr<KOSSVGImage> element = ImageElement(c, object, g);
    if (!element.IsValid()) return false;
    Record record;
    record.SetFlip(c, flip);
    return Place(c, object, element.Get(), record, g.rotation);
}

bool WriteShape(SaveContext& c, KOMObject* object)
{
    Geometry g = GetObjectGeometry(object);
    Record record;
    const uint32_t type = object->GetType();
    const float width = object->GetLineWidth();
    const uint32_t line = object->GetLineColor(), fill = object->GetFillColor();
    if (type == KOM_TYPE_LINE) {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        object->GetRect(&a, &b, &rotation);
        KDKPtr<KOSSVGLine> element;
        if (!c.model->CreateLine(&element, a.x, a.y, b.x, b.y) || !element.IsValid()) return false;
        element->SetStroke(width, line);
        ArrowEnds(c, record, object->GetLineCaps());
        return Place(c, object, element.Get(), record, 0, false);
    }
    if (type == KOM_TYPE_STROKE) {
        KDKPtr<KOMVariablePointObject> stroke = Query<KOMVariablePointObject>(object, IID_KOMStrokeObject);
        if (!stroke.IsValid() || stroke->GetPointCount() == 0) return true;
        std::vector<KOS_POINTF> points(stroke->GetPoints(), stroke->GetPoints() + stroke->GetPointCount());
        KDKPtr<KOSSVGPolyline> element;
        if (!c.model->CreatePolyline(&element, std::move(points)) || !element.IsValid()) return false;
        element->SetStroke(width, line);
        if (object->GetTransparency() == 127) record.Get(c)->SetHighlight(u"true");
        ArrowEnds(c, record, object->GetLineCaps());
        return Place(c, object, element.Get(), record, g.rotation);
    }
    NormalizeRect(g);
    if (type == KOM_TYPE_POLYGON) {
        KDKPtr<KOMVariablePointObject> polygon = Query<KOMVariablePointObject>(object, IID_KOMVariablePointObject);
        if (!polygon.IsValid() || polygon->GetPointCount() == 0) return true;
        const KOS_POINTF* p = polygon->GetPoints();
        const uint32_t n = polygon->GetPointCount();
        // The points spread over the object's rectangle; an extent of 0 keeps its scale.
        float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (uint32_t i = 1; i < n; ++i) {
            minX = std::min(minX, p[i].x), maxX = std::max(maxX, p[i].x);
            minY = std::min(minY, p[i].y), maxY = std::max(maxY, p[i].y);
        }
        const float sx = maxX - minX > 0 ? g.width / (maxX - minX) : 1.0f;
        const float sy = maxY - minY > 0 ? g.height / (maxY - minY) : 1.0f;
        std::vector<KOS_POINTF> points(n);
        for (uint32_t i = 0; i < n; ++i) points[i] = {(p[i].x - minX) * sx + g.x, (p[i].y - minY) * sy + g.y};
        KDKPtr<KOSSVGPolygon> element;
        if (!c.model->CreatePolygon(&element, std::move(points)) || !element.IsValid()) return false;
        element->SetStroke(width, line);
        element->SetFillPacked(fill);
        return Place(c, object, element.Get(), record, g.rotation);
    }
    if (type == KOM_TYPE_ELLIPSE) {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        object->GetRect(&a, &b, &rotation);
        if (b.x - a.x == b.y - a.y) {
            KDKPtr<KOSSVGCircle> element;
            if (!c.model->CreateCircle(&element, g.x + g.height / 2, g.y + g.height / 2, g.height / 2) ||
                !element.IsValid())
                return false;
            element->SetStroke(width, line);
            element->SetFillPacked(fill);
            return Place(c, object, element.Get(), record, 0, false);
        }
        KDKPtr<KOSSVGEllipse> element;
        if (!c.model->CreateEllipse(&element, g.x + g.width / 2, g.y + g.height / 2, g.width / 2, g.height / 2) ||
            !element.IsValid())
            return false;
        element->SetStroke(width, line);
        element->SetFillPacked(fill);
        return Place(c, object, element.Get(), record, g.rotation);
    }
    KDKPtr<KOSSVGRectangle> element;
    if (!c.model->CreateRectangle(&element, g.x, g.y, g.width, g.height) || !element.IsValid()) return false;
    element->SetStroke(width, line);
    element->SetFillPacked(fill);
    return Place(c, object, element.Get(), record, g.rotation);
}

bool WriteText(SaveContext& c, KOMObject* object)
{
    KDKPtr<KOMTextObject> text = Query<KOMTextObject>(object, IID_KOMTextObject);
    KDKPtr<KOSString> rtf;
    if (!text.IsValid() || !text->GetText(&rtf) || !rtf.IsValid()) return false;
    Geometry g = GetObjectGeometry(object);
    NormalizeRect(g);
    KDKPtr<KOSSVGText> element;
    if (!c.model->CreateText(&element, g.x, g.y, g.width, g.height) || !element.IsValid()) return false;
    element->FromRTF(rtf->GetBuffer(), c.iwb.Get());
    Record record;
    return Place(c, object, element.Get(), record, g.rotation);
}

// A clip: svg:video naming the clip's entry, in an svg:switch with its preview picture for
// programs that play no clips.
bool WriteMultimedia(SaveContext& c, KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media = Query<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
    KMSMultimediaClip* clip = nullptr; // lent by the object
    if (!media.IsValid() || !media->GetClip(&clip) || clip == nullptr) return true;
    Geometry g = GetObjectGeometry(object);
    const int32_t flip = NormalizeRect(g);
    KDKPtr<KOSSVGMedia> video;
    KDKPtr<KOSSVGSwitch> choice;
    if (!c.model->CreateVideo(&video, g.x, g.y, g.width, g.height, nullptr, nullptr, false) || !video.IsValid() ||
        !c.model->CreateSwitch(&choice) || !choice.IsValid() || !WriteMediaEntry(c, clip, video.Get()))
        return false;
    if (KOSIWBFileValue(g.rotation) && g.rotation != 0) video->SetRotation(g.rotation);
    if (c.group != nullptr) c.group->AddMember(video->GetId());
    Record record;
    ConvertObjectFlags(c, object, record);
    record.SetFlip(c, flip);
    record.Attach(c, video.Get());
    KDKPtr<KOSObject> linked = ConvertLinks(c, object, video.Get());
    choice->AddChild(linked.IsValid() ? linked.Get() : static_cast<KOSObject*>(video.Get()));
    KDKPtr<KGSImage> preview;
    if (media->GetPreviewImage(&preview) && preview.IsValid()) {
        KDKPtr<KOSSVGImage> picture;
        if (!c.model->CreateImage(&picture, g.x, g.y, static_cast<float>(preview->GetWidth()),
                                  static_cast<float>(preview->GetHeight()), nullptr, nullptr, false) ||
            !picture.IsValid() || !WriteImageEntry(c, preview.Get(), picture.Get()))
            return false;
        KDKPtr<KOSIWBElementExt> locked;
        if (c.model->CreateElementExt(&locked) && locked.IsValid()) {
            locked->SetLocked(u"true");
            locked->SetRef(picture->GetId());
            picture->AttachExtension(locked.Get());
        }
        choice->AddChild(picture.Get());
    }
    return c.page->AddChild(choice.Get());
}

bool WriteObject(SaveContext& c, KOMObject* object);

bool WriteChildren(SaveContext& c, KOMObject* container)
{
    KDKPtr<KOMGroupObject> group = Query<KOMGroupObject>(container, IID_KOMGroupObject);
    if (!group.IsValid()) return true;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child) && child.IsValid() && !WriteObject(c, child.Get())) return false;
    }
    return true;
}

bool WriteObject(SaveContext& c, KOMObject* object)
{
    switch (object->GetType()) {
    case KOM_TYPE_LINE:
    case KOM_TYPE_RECTANGLE:
    case KOM_TYPE_ELLIPSE:
    case KOM_TYPE_POLYGON:
    case KOM_TYPE_STROKE: return WriteShape(c, object);
    case KOM_TYPE_TEXT: return WriteText(c, object);
    case KOM_TYPE_IMAGE: return WriteImage(c, object);
    case KOM_TYPE_MULTIMEDIA: return WriteMultimedia(c, object);
    case KOM_TYPE_GROUP: {
        // Nested groups flatten into the outermost one.
        KDKPtr<KOSIWBGroup> made;
        const bool outer = c.group == nullptr;
        if (outer) {
            if (!c.model->CreateIWBGroup(&made) || !made.IsValid()) return false;
            c.iwb->AddGroup(made.Get());
            c.group = made.Get();
        }
        const bool ok = WriteChildren(c, object);
        if (outer) c.group = nullptr;
        return ok;
    }
    default: return true; // kinds the format has no element for are left out
    }
}

bool WritePage(SaveContext& c, KOMObject* pageObject)
{
    KDKPtr<KOMPageObject> page = Query<KOMPageObject>(pageObject, IID_KOMPageObject);
    if (!page.IsValid()) return false;
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    const float width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    KDKPtr<KOSSVGPage> svgPage;
    if (!c.model->CreatePage(&svgPage, nullptr) || !svgPage.IsValid()) return false;
    const uint32_t fill = page->GetFillColor();
    svgPage->SetBackgroundColor(fill);
    c.page = svgPage.Get();
    // The background picture first, then the colour, before the page's objects.
    KDKPtr<KOMObject> background;
    if (page->GetBackground(&background) && background.IsValid() && background->GetType() == KOM_TYPE_IMAGE) {
        Geometry g = GetObjectGeometry(background.Get());
        NormalizeRect(g);
        const uint32_t mode = page->GetBackgroundMode();
        if (mode == 0x22) g.x = bounds.left + width / 2 - g.width / 2, g.y = bounds.top + height / 2 - g.height / 2;
        KDKPtr<KOSSVGImage> element = ImageElement(c, background.Get(), g);
        if (!element.IsValid()) return false;
        KDKPtr<KOSIWBElementExt> record;
        if (c.model->CreateElementExt(&record) && record.IsValid()) {
            record->SetBackground(u"true");
            record->SetBackgroundPosture(mode == 0x10000 ? u"stretched-to-fill" : mode == 0x20000 ? u"repeated" : u"none");
            record->SetRef(element->GetId());
            element->AttachExtension(record.Get());
            c.iwb->AddExtension(KOS_IWB_ELEMENT_EXTENSION, element->GetId(), record.Get());
        }
        svgPage->AddChild(element.Get());
    }
    if (fill != 0xFFFFFFFFu) {
        KDKPtr<KOSSVGRectangle> element;
        KDKPtr<KOSIWBElementExt> record;
        if (!c.model->CreateRectangle(&element, bounds.left, bounds.top, width, height) || !element.IsValid() ||
            !c.model->CreateElementExt(&record) || !record.IsValid())
            return false;
        element->SetFillPacked(fill);
        record->SetBackground(u"true");
        record->SetRef(element->GetId());
        element->AttachExtension(record.Get());
        c.iwb->AddExtension(KOS_IWB_ELEMENT_EXTENSION, element->GetId(), record.Get());
        svgPage->AddChild(element.Get());
    }
    c.iwb->AddPage(svgPage.Get());
    for (uint32_t i = 0; i < page->GetChildCount(); ++i) {
        KDKPtr<KOMObject> layer;
        if (!page->GetChild(i, &layer) || !layer.IsValid() || !WriteChildren(c, layer.Get())) return false;
    }
    c.iwb->GrowTo(width, height);
    c.page = nullptr;
    return true;
}

bool WriteContent(SaveContext& c)
{
    KDKPtr<KOSXMLDocument> xml;
    KDKPtr<KOSXMLElement> root;
    if (!KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&xml) || !xml.IsValid() ||
        !KDKXMLFactory->CreateElement(u"iwb", &root) || !root.IsValid() || !xml->AppendChild(root.Get()) ||
        !c.iwb->Serialize(root.Get()))
        return false;
    // The markup of a page of strokes repeats itself: zlib's fastest level packs it nearly as well
    // in a fraction of the time.
    c.package->SetCompressionLevel(1);
    if (!c.package->OpenEntry(u"content.xml")) return false;
    const bool saved = xml->Save(c.package.Get());
    return c.package->CloseEntry() && saved;
}

} // namespace

uint32_t KOMBECTASerializerImpl::Save(KOSCollection* objects, const char16_t* path, uint32_t, uint32_t,
                                      const char16_t*, KOSEventListener*, uint32_t)
{
    if (objects == nullptr || path == nullptr || *path == 0 || objects->GetCount() == 0 || !KDKIOFactory.IsValid() ||
        !KDKObjectFactory.IsValid())
        return KOM_IWB_FAILED;
    std::vector<KDKPtr<KOMObject>> items;
    {
        KDKPtr<KOSEnumeration> e;
        if (!objects->GetEnumeration(&e) || !e.IsValid()) return KOM_IWB_FAILED;
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (!e->GetNextElement(&item)) break;
            items.push_back(Query<KOMObject>(item, IID_KOMObject));
        }
    }
    if (items.empty() || !items[0].IsValid()) return KOM_IWB_FAILED;
    std::vector<KDKPtr<KOMObject>> pages;
    if (items[0]->GetType() == KOM_TYPE_DOCUMENT) {
        KDKPtr<KOMGroupObject> document = Query<KOMGroupObject>(items[0].Get(), IID_KOMGroupObject);
        for (uint32_t i = 0; document.IsValid() && i < document->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (document->GetChild(i, &child) && child.IsValid() && child->GetType() == KOM_TYPE_PAGE)
                pages.push_back(child);
        }
    } else if (items[0]->GetType() == KOM_TYPE_PAGE) {
        pages = items;
    } else {
        return KOM_IWB_NOT_OBJECTS;
    }
    if (pages.empty()) return KOM_IWB_FAILED;

    SaveContext c;
    c.images = m_images;
    c.model.Attach(new (std::nothrow) KOSIWBObjectFactory);
    if (!c.model.IsValid() || !c.model->CreateIWBDocument(&c.iwb, true) || !c.iwb.IsValid()) return KOM_IWB_FAILED;
    for (const KDKPtr<KOMObject>& page : pages) c.pageIds.push_back(page.IsValid() ? page->GetId() : 0);
    // The package goes to a new file beside the target and replaces it only once complete.
    kpl::FileReplacement replacement;
    if (!replacement.Begin(kpl::ToUtf8(path))) return KOM_IWB_FAILED;
    if (!KDKIOFactory->CreateZipFileIO(&c.package) || !c.package.IsValid() ||
        !c.package->OpenDescriptor(replacement.Descriptor(), path, KOS_IO_WRITE | KOS_IO_CREATE))
        return KOM_IWB_FAILED;
    bool ok = true;
    try {
        // Every object of the list must be a page (the first decided it).
        for (const KDKPtr<KOMObject>& page : pages)
            if (ok) ok = page.IsValid() && page->GetType() == KOM_TYPE_PAGE && WritePage(c, page.Get());
        ok = ok && WriteContent(c);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = c.package->Close() && ok;
    c.package.Release();
    if (!ok || !replacement.Commit()) return KOM_IWB_FAILED;
    return KOM_IWB_OK;
}
