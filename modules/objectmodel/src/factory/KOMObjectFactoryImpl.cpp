#include "KOMObjectFactoryImpl.h"

#include <algorithm>
#include <new>

#include "KOMCollectionImpl.h"
#include "KOMDocumentImpl.h"
#include "KOMGlobals.h"
#include "KOMAttachmentObjectImpl.h"
#include "KOMImageObjectImpl.h"
#include "KOMMultimediaObjectImpl.h"
#include "KOMRegionAreaImpl.h"
#include "KOMGroupImpl.h"
#include "KOMLayerImpl.h"
#include "KOMPageImpl.h"
#include "KOMSelectionImpl.h"
#include "KOMBrushStrokeObjectImpl.h"
#include "KOMPolygonObjectImpl.h"
#include "KOMShapeObjects.h"
#include "KOMStrokeObjectCoreImpl.h"
#include "KOMTextObjectImpl.h"
#include "KOMContentPens.h"
#include "KOMStrokePens.h"
#include "kdk/KDKCore.h"

namespace {

std::u16string Fold(const char16_t* text)
{
    std::u16string out = text != nullptr ? text : u"";
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

template <class T>
bool Fail(T** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

template <class Face, class T>
bool HandOut(T* made, Face** out)
{
    *out = made;
    return made != nullptr;
}

} // namespace

KOMObjectFactoryImpl* KOMObjectFactoryImpl::Create()
{
    auto* factory = new (std::nothrow) KOMObjectFactoryImpl();
    if (factory == nullptr) return nullptr;
    if (!factory->Initialize()) {
        factory->Release();
        return nullptr;
    }
    return factory;
}

bool KOMObjectFactoryImpl::Initialize()
{
    return KDKEventFactory.IsValid() && KDKEventFactory->CreateEventCaster(&m_caster);
}

KOMObjectFactoryImpl::KOMObjectFactoryImpl() = default;

KOMObjectFactoryImpl::~KOMObjectFactoryImpl()
{
    for (KOSObject* resource : m_resources) resource->Release();
}

KOSObject* KOMObjectFactoryImpl::AddImageReference(KOSObject* resource)
{
    if (resource == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (KOSObject* shared : m_resources)
        if (shared->Compare(resource) == 0) {
            shared->AddRef();
            return shared;
        }
    KOSObject* copy = nullptr;
    if (!resource->Clone(&copy) || copy == nullptr) return nullptr;
    m_resources.push_back(copy);
    copy->AddRef();
    return copy;
}

void KOMObjectFactoryImpl::ReleaseImageReference(KOSObject* resource)
{
    if (resource == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) {
        if ((*it)->Compare(resource) != 0) continue;
        KOSObject* shared = *it;
        // Release answers the count left: 1 is the table's own reference.
        if (shared->Release() == 1) {
            m_resources.erase(it);
            shared->Release();
        }
        return;
    }
}

uint32_t KOMObjectFactoryImpl::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KOMObjectFactoryImpl::Release()
{
    const int32_t n = --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMObjectFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOMObjectFactory || *id == IID_KOSInterface)
        *out = static_cast<KOMObjectFactory*>(this);
    else if (*id == IID_KOMSerializerManager)
        *out = static_cast<KOMSerializerManager*>(this);
    else if (*id == IID_KOMInkRecognitionManager)
        *out = static_cast<KOMInkRecognitionManager*>(this);
    else if (*id == IID_KOSEventCaster)
        *out = static_cast<KOSEventCaster*>(this);
    if (*out == nullptr) return false;
    AddRef();
    return true;
}

namespace {

// A new object handed out with its one reference; false and null when memory ran out.
template <class T, class... Args>
bool Make(KOMObject** out, Args&&... args)
{
    if (out == nullptr) return false;
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    *out = made;
    return made != nullptr;
}

bool IsStrokeKind(uint32_t strokeStyle)
{
    const uint32_t kind = strokeStyle & KOM_STROKE_KIND_MASK;
    return kind == KOM_STROKE_INK || kind == KOM_STROKE_BRUSH;
}

} // namespace

bool KOMObjectFactoryImpl::CreateLine(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                      uint32_t lineStyle, uint32_t lineCaps, uint8_t transparency, KOMObject** out)
{
    return Make<KOMLineObjectImpl>(out, x1, y1, x2, y2, width, lineColor, lineStyle, lineCaps, transparency);
}
bool KOMObjectFactoryImpl::CreateRectangle(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                           uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                           KOMObject** out)
{
    return Make<KOMRectObjectImpl>(out, x1, y1, x2, y2, 0.0f, width, lineColor, lineStyle, fillColor, transparency);
}
bool KOMObjectFactoryImpl::CreateRotatedRectangle(float x1, float y1, float x2, float y2, float rotation, float width,
                                                  uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                                  uint8_t transparency, KOMObject** out)
{
    return Make<KOMRectObjectImpl>(out, x1, y1, x2, y2, rotation, width, lineColor, lineStyle, fillColor,
                                   transparency);
}
bool KOMObjectFactoryImpl::CreateEllipse(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                         uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOMObject** out)
{
    return Make<KOMEllipseObjectImpl>(out, x1, y1, x2, y2, 0.0f, width, lineColor, lineStyle, fillColor,
                                      transparency);
}
bool KOMObjectFactoryImpl::CreateRotatedEllipse(float x1, float y1, float x2, float y2, float rotation, float width,
                                                uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                                uint8_t transparency, KOMObject** out)
{
    return Make<KOMEllipseObjectImpl>(out, x1, y1, x2, y2, rotation, width, lineColor, lineStyle, fillColor,
                                      transparency);
}
bool KOMObjectFactoryImpl::CreatePolygon(float x1, float y1, float x2, float y2, float rotation,
                                         const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                         uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOMObject** out)
{
    return Make<KOMPolygonObjectImpl>(out, x1, y1, x2, y2, rotation, points, count, width, lineColor, lineStyle,
                                      fillColor, transparency);
}
bool KOMObjectFactoryImpl::CreatePolygonFromPen(const KOS_POINTF* points, uint32_t count, float width,
                                                uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                                uint8_t transparency, KOMObject** out)
{
    return Make<KOMPolygonObjectImpl>(out, points, count, width, lineColor, lineStyle, fillColor, transparency);
}
bool KOMObjectFactoryImpl::CreateStroke(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                        uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps,
                                        KOMObject** out)
{
    if (count == 0 || points == nullptr || !IsStrokeKind(strokeStyle)) return Fail(out);
    if ((strokeStyle & KOM_STROKE_KIND_MASK) == KOM_STROKE_BRUSH)
        return Make<KOMBrushStrokeObjectImpl>(out, points, count, width, lineColor, transparency, strokeStyle,
                                              timeStamps);
    return Make<KOMStrokeObjectImpl>(out, points, count, width, lineColor, transparency, strokeStyle, timeStamps);
}
bool KOMObjectFactoryImpl::CreateStrokeWithRect(float x1, float y1, float x2, float y2, float rotation,
                                                const KOS_POINTF* points, uint32_t count, float width,
                                                uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                                                KOSData* timeStamps, KOMObject** out)
{
    if (count == 0 || points == nullptr || !IsStrokeKind(strokeStyle)) return Fail(out);
    if ((strokeStyle & KOM_STROKE_KIND_MASK) == KOM_STROKE_BRUSH)
        return Make<KOMBrushStrokeObjectImpl>(out, x1, y1, x2, y2, rotation, points, count, width, lineColor,
                                              transparency, strokeStyle, timeStamps);
    return Make<KOMStrokeObjectImpl>(out, x1, y1, x2, y2, rotation, points, count, width, lineColor, transparency,
                                     strokeStyle, timeStamps);
}
bool KOMObjectFactoryImpl::CreateText(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                      uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                      const char16_t* richText, KOMObject** out)
{
    return CreateRotatedText(x1, y1, x2, y2, 0.0f, width, lineColor, lineStyle, fillColor, transparency, richText,
                             out);
}
bool KOMObjectFactoryImpl::CreateRotatedText(float x1, float y1, float x2, float y2, float rotation, float width,
                                             uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                             uint8_t transparency, const char16_t* richText, KOMObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    auto* text = new (std::nothrow) KOMTextObjectImpl(x1, y1, x2, y2, rotation, width, lineColor, lineStyle,
                                                      fillColor, transparency, richText);
    if (text == nullptr) return false;
    if (!text->IsValid()) {
        text->Release();
        return false;
    }
    *out = text;
    return true;
}
namespace {

// A leaf handed out only when it holds its shared resources.
template <class T>
bool HandOutLeaf(T* made, KOMObject** out)
{
    if (out == nullptr) {
        if (made != nullptr) made->Release();
        return false;
    }
    *out = nullptr;
    if (made == nullptr) return false;
    if (!made->IsValid()) {
        made->Release();
        return false;
    }
    *out = made;
    return true;
}

} // namespace

bool KOMObjectFactoryImpl::CreateImage(float x1, float y1, float x2, float y2, float rotation, KGSImage* image,
                                       uint8_t transparency, KOMObject** out)
{
    if (image == nullptr) return Fail(out);
    return HandOutLeaf(new (std::nothrow) KOMImageObjectImpl(this, image, x1, y1, x2, y2, rotation, transparency),
                        out);
}
bool KOMObjectFactoryImpl::CreateImageAt(float x, float y, KGSImage* image, uint8_t transparency, KOMObject** out)
{
    if (image == nullptr) return Fail(out);
    return HandOutLeaf(new (std::nothrow) KOMImageObjectImpl(this, image, transparency, x, y), out);
}
bool KOMObjectFactoryImpl::CreateImageOpaque(float x1, float y1, float x2, float y2, float rotation, KGSImage* image,
                                             KOMObject** out)
{
    return CreateImage(x1, y1, x2, y2, rotation, image, 255, out);
}
bool KOMObjectFactoryImpl::CreateImageAtOpaque(float x, float y, KGSImage* image, KOMObject** out)
{
    return CreateImageAt(x, y, image, 255, out);
}
bool KOMObjectFactoryImpl::CreateMultimedia(float x1, float y1, float x2, float y2, float rotation,
                                            KMSMultimediaClip* clip, KGSImage* preview, uint8_t transparency,
                                            KOMObject** out)
{
    if (clip == nullptr) return Fail(out);
    return HandOutLeaf(new (std::nothrow) KOMMultimediaObjectImpl(this, clip, preview, x1, y1, x2, y2, rotation,
                                                                  transparency,
                                                                  KOMMultimediaObjectImpl::Size::AsGiven),
                       out);
}
bool KOMObjectFactoryImpl::CreateMultimediaAt(float x, float y, KMSMultimediaClip* clip, KGSImage* preview,
                                              uint8_t transparency, KOMObject** out)
{
    if (clip == nullptr) return Fail(out);
    return HandOutLeaf(new (std::nothrow) KOMMultimediaObjectImpl(this, clip, preview, x, y, x, y, 0.0f, transparency,
                                                                  KOMMultimediaObjectImpl::Size::GrowByPreview),
                       out);
}
bool KOMObjectFactoryImpl::CreateRegionArea(KOSShape* shape, const char16_t* name, const char16_t* value,
                                            uint32_t flags, KOMRegionArea** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (shape == nullptr) return false;
    auto* area = new (std::nothrow) KOMRegionAreaImpl(shape, name, value, flags);
    if (area == nullptr) return false;
    if (!area->IsValid()) {
        area->Release();
        return false;
    }
    *out = area;
    return true;
}
bool KOMObjectFactoryImpl::CreateAttachment(const char16_t* sourcePath, bool directory, uint32_t options,
                                            KOMAttachmentObject** out)
{
    if (out == nullptr) return false;
    *out = KOMAttachmentObjectImpl::Create(sourcePath, directory, options);
    return *out != nullptr;
}
namespace {

// A new pen of the type with the style set through its own setters, so that what the type does
// not support is dropped.
bool MakeShapePen(KOMObjectPenImpl* pen, float width, uint32_t lineColor, uint32_t lineStyle, uint32_t lineCaps,
                  uint32_t fillColor, uint8_t transparency, KOMObjectPen** out)
{
    if (out == nullptr) {
        if (pen != nullptr) pen->Release();
        return false;
    }
    *out = pen;
    if (pen == nullptr) return false;
    pen->SetLineWidth(width);
    pen->SetLineColor(lineColor);
    pen->SetLineStyle(lineStyle);
    pen->SetLineCaps(lineCaps);
    pen->SetFillColor(fillColor);
    pen->SetTransparency(transparency);
    return true;
}

} // namespace

bool KOMObjectFactoryImpl::CreateLinePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t lineCaps,
                                         uint8_t transparency, KOMObjectPen** out)
{
    return MakeShapePen(new (std::nothrow) KOMObjectPenImpl(KOM_TYPE_LINE, this), width, lineColor, lineStyle,
                        lineCaps, 0, transparency, out);
}
bool KOMObjectFactoryImpl::CreateRectanglePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                              uint8_t transparency, KOMObjectPen** out)
{
    return MakeShapePen(new (std::nothrow) KOMObjectPenImpl(KOM_TYPE_RECTANGLE, this), width, lineColor, lineStyle, 0,
                        fillColor, transparency, out);
}
bool KOMObjectFactoryImpl::CreateEllipsePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                            uint8_t transparency, KOMObjectPen** out)
{
    return MakeShapePen(new (std::nothrow) KOMObjectPenImpl(KOM_TYPE_ELLIPSE, this), width, lineColor, lineStyle, 0,
                        fillColor, transparency, out);
}
bool KOMObjectFactoryImpl::CreatePolygonPen(const KOS_POINTF* points, uint32_t count, float width,
                                            uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                            uint8_t transparency, KOMObjectPen** out)
{
    return MakeShapePen(new (std::nothrow) KOMPolygonObjectPenImpl(points, count, this), width, lineColor, lineStyle,
                        0, fillColor, transparency, out);
}
bool KOMObjectFactoryImpl::CreateStrokePen(float width, uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                                           uint32_t, KOMObjectPen** out)
{
    KOMObjectPenImpl* pen = nullptr;
    switch (strokeStyle & KOM_STROKE_KIND_MASK) {
    case KOM_STROKE_INK:
        pen = new (std::nothrow) KOMStrokeObjectPenImpl(strokeStyle, this);
        break;
    case KOM_STROKE_BRUSH:
        pen = new (std::nothrow) KOMBrushObjectPenImpl(strokeStyle, this);
        break;
    default:
        return Fail(out);
    }
    return MakeShapePen(pen, width, lineColor, 0, 0, 0, transparency, out);
}
namespace {

// A pen of a shared resource, handed out only when it holds its resource.
template <class Pen>
bool HandOutResourcePen(Pen* pen, uint8_t transparency, KOMObjectPen** out)
{
    if (out == nullptr || pen == nullptr || !pen->IsValid()) {
        if (pen != nullptr) pen->Release();
        return Fail(out);
    }
    pen->SetTransparency(transparency);
    *out = pen;
    return true;
}

} // namespace

bool KOMObjectFactoryImpl::CreateImagePen(KGSImage* image, uint8_t transparency, KOMObjectPen** out)
{
    if (image == nullptr) return Fail(out);
    return HandOutResourcePen(new (std::nothrow) KOMImageObjectPenImpl(image, this), transparency, out);
}
bool KOMObjectFactoryImpl::CreateImagePen(KGSImage* image, KOMObjectPen** out) { return CreateImagePen(image, 255, out); }
bool KOMObjectFactoryImpl::CreateTextPen(const char16_t* text, const char16_t* fontName, float fontSize,
                                         uint32_t textColor, uint32_t fontStyle, uint32_t alignment,
                                         KOMObjectPen** out)
{
    auto* pen = new (std::nothrow) KOMTextObjectPenImpl(text, this);
    if (!MakeShapePen(pen, 0.0f, 0, 0, 0, 0, 255, out)) return false;
    pen->SetFontName(fontName);
    pen->SetFontSize(fontSize);
    pen->SetTextColor(textColor);
    pen->SetFontStyle(fontStyle);
    pen->SetTextAlignment(alignment);
    return true;
}
bool KOMObjectFactoryImpl::CreateMultimediaPen(KMSMultimediaClip* clip, uint8_t transparency, KOMObjectPen** out)
{
    if (clip == nullptr) return Fail(out);
    return HandOutResourcePen(new (std::nothrow) KOMMultimediaObjectPenImpl(clip, this), transparency, out);
}

// Containers.

bool KOMObjectFactoryImpl::CreateGroupFromList(KOSList* members, KOMGroupObject** out)
{
    return HandOut(static_cast<KOMGroupObject*>(KOMGroupImpl::CreateFromList(members)), out);
}

bool KOMObjectFactoryImpl::CreateGroup(float x1, float y1, float x2, float y2, float rotation, KOSList* members,
                                       KOMGroupObject** out)
{
    if (!CreateGroupFromList(members, out)) return false;
    (*out)->SetRect(x1, y1, x2, y2, rotation);
    return true;
}

bool KOMObjectFactoryImpl::CreateCollection(KOSList* members, KOMGroupObject** out)
{
    return HandOut(static_cast<KOMGroupObject*>(KOMCollectionImpl::Create(members)), out);
}

bool KOMObjectFactoryImpl::CreateCollectionInRect(float x1, float y1, float x2, float y2, float rotation,
                                                  KOSList* members, KOMGroupObject** out)
{
    KOMCollectionImpl* collection = KOMCollectionImpl::Create(members);
    if (collection != nullptr) collection->SetFrame(x1, y1, x2, y2, rotation);
    return HandOut(static_cast<KOMGroupObject*>(collection), out);
}

bool KOMObjectFactoryImpl::CreateLayer(KOSList* objects, KOMLayerObject** out)
{
    return HandOut(static_cast<KOMLayerObject*>(KOMLayerImpl::Create(objects)), out);
}

bool KOMObjectFactoryImpl::CreatePage(float width, float height, uint32_t fillColor, KOSList* layers,
                                      KOMPageObject** out)
{
    return HandOut(static_cast<KOMPageObject*>(KOMPageImpl::Create(width, height, fillColor, layers)), out);
}

bool KOMObjectFactoryImpl::CreateDocument(KOSList* pages, KOMDocumentObject** out)
{
    return HandOut(static_cast<KOMDocumentObject*>(KOMDocumentImpl::Create(pages)), out);
}

bool KOMObjectFactoryImpl::CreateSelection(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC,
                                           uint32_t colorD, KOMDocumentObject* document, KOMSelectionObject** out)
{
    return HandOut(static_cast<KOMSelectionObject*>(
                       KOMSelectionImpl::Create(handleSize, colorA, colorB, colorC, colorD, document)),
                   out);
}

uint32_t KOMObjectFactoryImpl::RegisterObjectType(const GUID* type)
{
    if (type == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [guid, bit] : m_objectTypes)
        if (guid == *type) return bit;
    // Once the top bit is handed out there is none left: later types get 0.
    const uint32_t bit = m_nextTypeBit;
    if (bit == 0) return 0;
    m_objectTypes.emplace_back(*type, bit);
    m_nextTypeBit = bit << 1;
    return bit;
}

uint32_t KOMObjectFactoryImpl::RegisterNamedId(const GUID* id)
{
    if (id == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [guid, number] : m_namedIds)
        if (guid == *id) return number;
    m_namedIds.emplace_back(*id, m_nextNamedId);
    return m_nextNamedId++;
}

// Serializer manager.

void KOMObjectFactoryImpl::CastEvent(uint32_t group, uint32_t code, KOSInterface* subject, const char16_t* extension,
                                     uint32_t id)
{
    if (!m_caster.IsValid() || !KDKEventFactory.IsValid()) return;
    KOM_MANAGER_RECORD record{};
    record.size = sizeof(record);
    record.code = KOMEventCode(group, code);
    record.context = static_cast<KOMObjectFactory*>(this);
    record.accessor = KOSEventAccessor;
    record.object = subject;
    record.objectAccessor = KOSEventAccessor;
    record.extension = extension;
    record.extensionAccessor = KOSEventAccessor;
    record.id = id;
    record.idAccessor = KOMValueAccessor;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) m_caster->Cast(event.Get());
}

KOMSerializer* KOMObjectFactoryImpl::FindSerializer(const std::u16string& extension)
{
    for (auto& [key, serializer] : m_serializers)
        if (key == extension) return serializer.Get();
    return nullptr;
}

bool KOMObjectFactoryImpl::AddSerializer(KOMSerializer* serializer)
{
    if (serializer == nullptr) return false;
    KDKPtr<KOSString> extension;
    if (!serializer->GetExtension(&extension) || !extension.IsValid()) return false;
    const std::u16string key = Fold(extension->GetBuffer());
    KDKPtr<KOMSerializer> held(serializer);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        std::erase_if(m_serializers, [&](const auto& entry) { return entry.first == key; });
        m_serializers.emplace_back(key, held);
    }
    CastEvent(KOM_GROUP_SERIALIZER, 0, serializer, key.c_str(), 0);
    return true;
}

bool KOMObjectFactoryImpl::RemoveSerializer(const char16_t* extension)
{
    const std::u16string key = Fold(extension);
    KDKPtr<KOMSerializer> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (auto it = m_serializers.begin(); it != m_serializers.end(); ++it)
            if (it->first == key) {
                removed = it->second;
                m_serializers.erase(it);
                break;
            }
    }
    if (!removed.IsValid()) return false;
    CastEvent(KOM_GROUP_SERIALIZER, 1, removed.Get(), key.c_str(), 0);
    return true;
}

bool KOMObjectFactoryImpl::GetSerializer(const char16_t* extension, KOMSerializer** out)
{
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *out = FindSerializer(Fold(extension));
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

namespace {

// The operation a capability mask asks about: its lowest bit (1 load, 2 save, ...).
uint32_t OperationOf(uint32_t capabilities) { return capabilities & (~capabilities + 1); }

bool Serves(KOMSerializer* serializer, uint32_t required, uint32_t excluded, uint32_t mode)
{
    const uint32_t capabilities = serializer->GetCapabilities();
    if ((capabilities & required) != required || (capabilities & excluded) != 0) return false;
    return (serializer->GetModeFlags(OperationOf(required)) & mode) != 0;
}

} // namespace

bool KOMObjectFactoryImpl::GetSerializers(uint32_t required, uint32_t excluded, uint32_t modeMask, KOSList** out,
                                          uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [key, serializer] : m_serializers)
        if (Serves(serializer.Get(), required, excluded, modeMask)) (*out)->AddTail(serializer.Get());
    return true;
}

bool KOMObjectFactoryImpl::SupportsExtension(const char16_t* extension, uint32_t capabilities, uint32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    KOMSerializer* serializer = FindSerializer(Fold(extension));
    return serializer != nullptr && Serves(serializer, capabilities, 0, mode);
}

// Recognition manager.

bool KOMObjectFactoryImpl::AddRecognizer(KOMInkRecognizer* recognizer, uint32_t* id)
{
    if (recognizer == nullptr) return false;
    uint32_t assigned = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        assigned = m_nextRecognizerId++;
        m_recognizers.emplace_back(assigned, KDKPtr<KOMInkRecognizer>(recognizer));
    }
    if (id != nullptr) *id = assigned;
    CastEvent(KOM_GROUP_RECOGNIZER, 0, recognizer, nullptr, assigned);
    return true;
}

bool KOMObjectFactoryImpl::RemoveRecognizer(uint32_t id)
{
    KDKPtr<KOMInkRecognizer> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (auto it = m_recognizers.begin(); it != m_recognizers.end(); ++it)
            if (it->first == id) {
                removed = it->second;
                m_recognizers.erase(it);
                break;
            }
    }
    if (removed.IsValid()) CastEvent(KOM_GROUP_RECOGNIZER, 1, removed.Get(), nullptr, id);
    return true;
}

bool KOMObjectFactoryImpl::GetRecognizer(uint32_t id, KOMInkRecognizer** out)
{
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [key, recognizer] : m_recognizers)
        if (key == id) {
            *out = recognizer.Get();
            (*out)->AddRef();
            return true;
        }
    return false;
}

bool KOMObjectFactoryImpl::GetRecognizers(uint32_t kind, KOSList** out, uint32_t firstOnly)
{
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [key, recognizer] : m_recognizers) {
        if (recognizer->GetKind() != kind) continue;
        list->AddTail(recognizer.Get());
        if (firstOnly) break;
    }
    if (list->IsEmpty()) return false;
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KOMObjectFactoryImpl::CanRecognize(uint32_t, KOMObject* object, uint32_t)
{
    if (object == nullptr) return false;
    if (object->GetType() == KOM_TYPE_STROKE) return true;
    const uint32_t type = object->GetType();
    if (type != KOM_TYPE_GROUP && type != KOM_TYPE_COLLECTION && type != KOM_TYPE_SELECTION) return false;
    KDKPtr<KOMGroupObject> container;
    if (!object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&container))) return false;
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (container->GetChild(i, &child) && CanRecognize(0, child.Get(), 0)) return true;
    }
    return false;
}

bool KOMObjectFactoryImpl::RecognizeSelection(uint32_t recognizerId, KOMSelectionObject* selection,
                                              KOMLayerObject* layer, KOMDocumentObject* document, uint32_t, uint32_t)
{
    if (selection == nullptr || layer == nullptr) return false;
    KDKPtr<KOMInkRecognizer> recognizer;
    if (!GetRecognizer(recognizerId, &recognizer)) return false;
    // The input: a list of the selected objects, each collection replaced by its members.
    KDKPtr<KOSList> selected;
    if (!KDKObjectFactory->CreateList(&selected)) return false;
    for (uint32_t i = 0; i < selection->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (selection->GetChild(i, &child)) selected->AddTail(child.Get());
    }
    const std::vector<KDKPtr<KOMObject>> inputs = KOMObjectsOf(selected.Get(), true);
    KDKPtr<KOSList> inputList;
    if (!KDKObjectFactory->CreateList(&inputList)) return false;
    for (auto& input : inputs) inputList->AddTail(input.Get());
    if (std::none_of(inputs.begin(), inputs.end(), [this](const auto& i) { return CanRecognize(0, i.Get(), 0); }))
        return false;
    KDKPtr<KOSList> results;
    if (!recognizer->Recognize(inputList.Get(), &results, 0, 1) || !results.IsValid() || results->IsEmpty())
        return false;

    const auto isInput = [&](KOMObject* o) {
        return std::any_of(inputs.begin(), inputs.end(), [o](const auto& i) { return i.Get() == o; });
    };
    std::vector<KDKPtr<KOMObject>> sources, made;
    for (auto& object : inputs)
        if (object->GetType() == KOM_TYPE_STROKE && layer->GetChildIndex(object.Get()) >= 0) sources.push_back(object);
    for (auto& result : KOMObjectsOf(results.Get(), false))
        if (!isInput(result.Get())) made.push_back(result);

    if (document != nullptr) document->BeginUndoGroup();
    uint32_t place = layer->GetChildCount();
    for (auto& source : sources) place = std::min(place, static_cast<uint32_t>(layer->GetChildIndex(source.Get())));
    for (auto& source : sources) layer->RemoveObject(source.Get());
    if (place > layer->GetChildCount()) place = layer->GetChildCount();
    KDKPtr<KOSList> newSelection;
    KDKObjectFactory->CreateList(&newSelection);
    for (auto& result : made) {
        layer->InsertObject(place++, result.Get());
        if (newSelection.IsValid()) newSelection->AddTail(result.Get());
    }
    selection->DeselectAll();
    selection->SelectObjects(newSelection.Get(), 1);
    if (document != nullptr) document->EndUndoGroup(0);
    return true;
}

bool KOMObjectFactoryImpl::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}
bool KOMObjectFactoryImpl::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}
bool KOMObjectFactoryImpl::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}
