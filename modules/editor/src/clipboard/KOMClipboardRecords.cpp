#include "KOMClipboardRecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMHyperlinks.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMContainers.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSXML.h"
#include "kpl/metafile.h"
#include "kpl/text.h"
#include "kws/KWSClipboard.h"

namespace {

// Nesting of object and value records a payload may use; real documents stay far below.
constexpr uint32_t kMaxDepth = 32;
// Smallest encodings, to bound a count by the bytes left before anything is allocated.
constexpr size_t kMinObjectRecord = 69;
constexpr size_t kMinValueRecord = 16;
constexpr size_t kMinMetadataEntry = 6 + kMinValueRecord;
constexpr size_t kMinArea = 24 + 4 + 22 + 22 + 4;
// What a pasted attachment may hold.
constexpr size_t kMaxAttachmentEntries = 4096;
constexpr uint64_t kMaxAttachmentBytes = 256ull << 20;
constexpr int kMaxAttachmentFolders = 1000;

const char16_t* kFreePageLink = u"page://0xFFFFFFFF";

void LogFailure(const char* function, const char16_t* format, uint32_t value = 0)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, format, value);
}

std::u16string MimeTypeOf(const char16_t* extension)
{
    KDKPtr<KGSImageManager> images = KOMRootService<KGSImageManager>(IID_KGSImageManager);
    KDKPtr<KOSString> type;
    if (images.IsValid() && images->GetImageTypeForExtension(extension, &type) && type.IsValid())
        return KOMText(type.Get());
    return {};
}

bool ReadWholeStream(KOSIO* stream, std::vector<uint8_t>* out)
{
    uint32_t size = 0, done = 0;
    if (!stream->GetSize(&size) || !stream->SetPosition(0)) return false;
    out->resize(size);
    return size == 0 || (stream->Read(out->data(), 1, size, &done) && done == size);
}

KDKPtr<KOSIO> NewMemoryStream()
{
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateMemoryIO(&stream) || !stream->Open(nullptr, 7)) return {};
    return stream;
}

KDKPtr<KOMObjectFactory> ObjectFactory()
{
    KDKPtr<KOMObjectFactory> factory = KOMEditorModule().objectFactory;
    return factory.IsValid() ? factory : KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
}

bool IsAllZero(const GUID& id)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&id);
    for (size_t i = 0; i < sizeof id; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace

// ---- writing ----

void KOMClipboardWriter::U8(uint8_t value) { m_bytes.push_back(value); }
void KOMClipboardWriter::U32(uint32_t value) { Raw(&value, 4); }
void KOMClipboardWriter::F32(float value) { Raw(&value, 4); }
void KOMClipboardWriter::Raw(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void KOMClipboardWriter::String(const char16_t* text)
{
    const std::u16string value = KOMText(text);
    U32(static_cast<uint32_t>(value.size() + 1));
    Raw(value.c_str(), (value.size() + 1) * 2);
}

void KOMClipboardWriter::Points(const KOS_POINTF* points, uint32_t count)
{
    if (points == nullptr) count = 0;
    U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        F32(points[i].x);
        F32(points[i].y);
    }
}

void KOMClipboardWriter::SaveKOMObjectToMemoryIO(KOMObject* object)
{
    if (object == nullptr) return;
    const uint32_t type = object->GetType();
    if (type == KOM_TYPE_DOCUMENT || type == KOM_TYPE_SELECTION) return;

    KOS_POINTF a{}, b{};
    float angle = 0;
    KDKPtr<KOMObject> parent;
    KDKPtr<KOMGroupObject> group;
    if (object->GetParent(&parent) && parent.IsValid() && parent->GetType() == KOM_TYPE_GROUP)
        group = KOMQuery<KOMGroupObject>(parent.Get(), IID_KOMGroupObject);
    if (!group.IsValid() || !group->GetChildRectById(object->GetId(), &a, &b, &angle)) object->GetRect(&a, &b, &angle);
    U32(type);
    F32(a.x);
    F32(a.y);
    F32(b.x);
    F32(b.y);
    F32(angle);
    U32(object->GetSupportedProperties());
    U32(object->GetDefinedProperties());
    F32(object->GetLineWidth());
    U32(object->GetLineColor());
    U32(object->GetLineStyle());
    U32(object->GetLineCaps());
    U32(object->GetFillColor());
    U8(object->GetTransparency());
    SaveMetadata(object);
    SaveAnimation(object);

    switch (type) {
    case KOM_TYPE_POLYGON:
        if (KDKPtr<KOMVariablePointObject> points = KOMQuery<KOMVariablePointObject>(object, IID_KOMVariablePointObject);
            points.IsValid())
            Points(points->GetPoints(), points->GetPointCount());
        else
            U32(0);
        break;
    case KOM_TYPE_TEXT: {
        KDKPtr<KOSString> text;
        if (KDKPtr<KOMTextObject> box = KOMQuery<KOMTextObject>(object, IID_KOMTextObject); box.IsValid())
            box->GetText(&text);
        String(text.IsValid() ? text->GetBuffer() : u"");
        break;
    }
    case KOM_TYPE_IMAGE: {
        KGSImage* image = nullptr; // lent by the object
        if (KDKPtr<KOMImageObject> picture = KOMQuery<KOMImageObject>(object, IID_KOMImageObject); picture.IsValid())
            picture->GetImage(&image);
        SaveImageToMemoryIO(image);
        break;
    }
    case KOM_TYPE_STROKE: {
        KDKPtr<KOMStrokeObject> stroke = KOMQuery<KOMStrokeObject>(object, IID_KOMStrokeObject);
        U32(stroke.IsValid() ? stroke->GetStrokeStyle() : 0);
        KOSData* stamps = nullptr; // borrowed from the stroke
        KDKPtr<KOSData> empty;
        if (!stroke.IsValid() || !stroke->GetTimeStamps(&stamps) || stamps == nullptr) {
            if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateData(nullptr, 0, false, &empty);
            stamps = empty.Get();
        }
        SaveKOSObjectToMemoryIO(stamps);
        if (stroke.IsValid()) Points(stroke->GetPoints(), stroke->GetPointCount());
        else U32(0);
        break;
    }
    case KOM_TYPE_MULTIMEDIA: SaveMultimediaPartToMemoryIO(object); break;
    case KOM_TYPE_GROUP:
    case KOM_TYPE_LAYER:
    case KOM_TYPE_COLLECTION: SaveChildrenToMemoryIO(object); break;
    case KOM_TYPE_PAGE: SavePagePartToMemoryIO(object); break;
    default: break;
    }
    SaveRegionsToMemoryIO(object);
}

void KOMClipboardWriter::SaveMetadata(KOMObject* object)
{
    KDKPtr<KOSList> names;
    const size_t countAt = m_bytes.size();
    U32(0);
    if (!object->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &names, 1) || !names.IsValid()) return;
    uint32_t written = 0;
    KOMForEach(names.Get(), [&](KOSInterface* item) {
        KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString);
        KDKPtr<KOSObject> value;
        if (!name.IsValid() || !object->GetMetaData(name->GetBuffer(), &value) || !value.IsValid()) return;
        // A link to a page of the source document by id means nothing in another document. Only
        // the bytes change: the object keeps its link.
        if (name->IsEqual(u"HYPERLINK")) {
            KDKPtr<KOSString> link = KOMQuery<KOSString>(value.Get(), IID_KOSString);
            if (link.IsValid() && GetHyperlinkKind(link->GetBuffer()) == KOM_LINK_PAGE_ID) {
                KDKPtr<KOSString> free;
                if (KOMMakeString(kFreePageLink, &free)) value = free.Get();
            }
        }
        const size_t before = m_bytes.size();
        String(name->GetBuffer());
        const size_t valueAt = m_bytes.size();
        SaveKOSObjectToMemoryIO(value.Get());
        if (m_bytes.size() == valueAt) m_bytes.resize(before); // a value the format cannot carry
        else ++written;
    });
    std::memcpy(m_bytes.data() + countAt, &written, 4);
}

void KOMClipboardWriter::SaveAnimation(KOMObject* object)
{
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object, IID_KOMAnimation);
    if (!animation.IsValid()) {
        U32(0);
        U32(0);
        return;
    }
    const uint32_t count = animation->GetAnimationStepCount(0x7FFFFFFF);
    const size_t countAt = m_bytes.size();
    U32(0);
    uint32_t written = 0;
    std::vector<uint32_t> sets;
    for (uint32_t i = 0; i < count; ++i) {
        KOM_ANIMATION_STEP step{};
        if (!animation->GetAnimationStep(0x7FFFFFFF, i, &step)) continue;
        Raw(&step, sizeof step);
        ++written;
        if (std::find(sets.begin(), sets.end(), step.set) == sets.end()) sets.push_back(step.set);
    }
    std::memcpy(m_bytes.data() + countAt, &written, 4);
    U32(static_cast<uint32_t>(sets.size()));
    for (uint32_t mask : sets) {
        U32(mask);
        U8(animation->IsAnimationLooping(mask) ? 1 : 0);
    }
}

void KOMClipboardWriter::SaveChildrenToMemoryIO(KOMObject* object)
{
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(object, IID_KOMGroupObject);
    const size_t countAt = m_bytes.size();
    U32(0);
    if (!group.IsValid()) return;
    uint32_t written = 0;
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (!group->GetChild(i, &child) || !child.IsValid()) continue;
        const size_t before = m_bytes.size();
        SaveKOMObjectToMemoryIO(child.Get());
        if (m_bytes.size() != before) ++written;
    }
    std::memcpy(m_bytes.data() + countAt, &written, 4);
}

void KOMClipboardWriter::SavePagePartToMemoryIO(KOMObject* object)
{
    KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(object, IID_KOMPageObject);
    KDKPtr<KOMObject> background;
    U32(page.IsValid() ? page->GetBackgroundMode() : KOM_BACKGROUND_NONE);
    if (page.IsValid() && page->GetBackground(&background) && background.IsValid()) {
        U8(1);
        SaveKOMObjectToMemoryIO(background.Get());
    } else {
        U8(0);
    }
    SaveChildrenToMemoryIO(object);
}

void KOMClipboardWriter::SaveMultimediaPartToMemoryIO(KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
    KMSMultimediaClip* clip = nullptr; // lent by the object
    if (media.IsValid()) media->GetClip(&clip);
    SaveClipToMemoryIO(clip);
    KDKPtr<KGSImage> preview;
    if (media.IsValid()) media->GetPreviewImage(&preview);
    SaveImageToMemoryIO(preview.Get());
}

void KOMClipboardWriter::SaveClipToMemoryIO(KMSMultimediaClip* clip)
{
    GUID id{};
    KDKPtr<KMSMultimediaManager> manager = KOMRootService<KMSMultimediaManager>(IID_KMSMultimediaManager);
    if (clip != nullptr && manager.IsValid() && manager->GetClipId(clip, &id) && !IsAllZero(id)) {
        U8(1);
        Raw(&id, sizeof id);
        return;
    }
    U8(0);
    SaveClipByNameToMemoryIO(clip);
}

void KOMClipboardWriter::SaveClipByNameToMemoryIO(KMSMultimediaClip* clip)
{
    KDKPtr<KOSString> name;
    if (clip != nullptr) clip->GetExtension(&name);
    String(name.IsValid() ? name->GetBuffer() : u"");
    std::vector<uint8_t> path;
    KDKPtr<KOSIO> stream = NewMemoryStream();
    if (clip == nullptr || !stream.IsValid() || !clip->WriteTo(stream.Get(), u"FILENAME") ||
        !ReadWholeStream(stream.Get(), &path))
        path.clear();
    U32(static_cast<uint32_t>(path.size() / 2));
    Raw(path.data(), path.size() / 2 * 2);
}

void KOMClipboardWriter::SaveAttachmentToMemoryIO(KOSInterface* value)
{
    KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(value, IID_KOMAttachmentObject);
    KDKPtr<KOSString> path;
    attachment->GetPath(&path);
    U8(attachment->IsDirectory() ? 1 : 0);
    String(path.IsValid() ? path->GetBuffer() : u"");
}

void KOMClipboardWriter::SaveRegionsToMemoryIO(KOMObject* object)
{
    KDKPtr<KOMRegion> region = KOMQuery<KOMRegion>(object, IID_KOMRegion);
    KDKPtr<KOSList> areas;
    const size_t countAt = m_bytes.size();
    U32(0);
    if (!region.IsValid() || !region->GetAreas(&areas)) return;
    uint32_t written = 0;
    KOMForEach(areas.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMRegionArea> area = KOMQuery<KOMRegionArea>(item, IID_KOMRegionArea);
        KDKPtr<KOSShape> shape;
        if (!area.IsValid() || !area->GetShape(&shape) || !shape.IsValid()) return;
        const size_t before = m_bytes.size();
        SaveKOSShapeToMemoryIO(shape.Get());
        if (m_bytes.size() == before) return;
        U32(area->GetFlags());
        for (bool name : {true, false}) {
            KDKPtr<KOSString> text;
            if (name) area->GetName(&text);
            else area->GetValue(&text);
            Raw(&IID_KOSString, sizeof(GUID));
            String(text.IsValid() ? text->GetBuffer() : u"");
        }
        KDKPtr<KOSList> actions;
        std::vector<uint32_t> table;
        if (area->GetActions(&actions))
            KOMForEach(actions.Get(), [&](KOSInterface* entry) {
                KDKPtr<KOSData> data = KOMQuery<KOSData>(entry, IID_KOSData);
                uint32_t action = 0, accept = 0, reject = 0;
                if (!data.IsValid() || data->GetSize() < 4) return;
                std::memcpy(&action, data->GetBuffer(), 4);
                if (!area->GetEffectsForAction(action, &accept, &reject)) return;
                table.insert(table.end(), {action, accept, reject});
            });
        U32(static_cast<uint32_t>(table.size() / 3));
        for (uint32_t v : table) U32(v);
        ++written;
    });
    std::memcpy(m_bytes.data() + countAt, &written, 4);
}

void KOMClipboardWriter::SaveKOSShapeToMemoryIO(KOSShape* shape)
{
    if (shape == nullptr) return;
    const uint32_t kind = shape->GetShapeType();
    KDKPtr<KOSTransform> transform;
    if (shape->GetTransform(&transform) && transform.IsValid())
        LogFailure("KOMClipboardManagerImpl::SaveKOSShapeToMemoryIO",
                   u"Saving a KOSShape that contains a transform, saving the transform to the clipboard is not "
                   u"currently supported");
    const size_t before = m_bytes.size();
    Raw(&IID_KOSShape, sizeof(GUID));
    U32(kind);
    KOSRECT r{};
    switch (kind) {
    case KOS_SHAPE_RECT:
    case KOS_SHAPE_ELLIPSE:
        if (kind == KOS_SHAPE_RECT) {
            if (KDKPtr<KOSRectShape> s = KOMQuery<KOSRectShape>(shape, IID_KOSRectShape); s.IsValid()) s->GetGeometry(&r);
        } else if (KDKPtr<KOSEllipticShape> s = KOMQuery<KOSEllipticShape>(shape, IID_KOSEllipticShape); s.IsValid()) {
            s->GetGeometry(&r);
        }
        F32(r.left);
        F32(r.top);
        F32(r.right);
        F32(r.bottom);
        break;
    case KOS_SHAPE_POLYGON: {
        KDKPtr<KOSPolygonShape> polygon = KOMQuery<KOSPolygonShape>(shape, IID_KOSPolygonShape);
        std::vector<KOS_POINTF> points(polygon.IsValid() ? polygon->GetGeometry(nullptr, 0, 0) : 0);
        if (!points.empty()) points.resize(polygon->GetGeometry(points.data(), static_cast<uint32_t>(points.size()), 0));
        Points(points.data(), static_cast<uint32_t>(points.size()));
        break;
    }
    case KOS_SHAPE_COMPLEX: {
        KDKPtr<KOSComplexShape> complex = KOMQuery<KOSComplexShape>(shape, IID_KOSComplexShape);
        KDKPtr<KOSArray> members;
        const size_t countAt = m_bytes.size();
        U32(0);
        uint32_t written = 0;
        if (complex.IsValid() && complex->GetGeometry(&members))
            KOMForEach(members.Get(), [&](KOSInterface* item) {
                KDKPtr<KOSShape> member = KOMQuery<KOSShape>(item, IID_KOSShape);
                const size_t at = m_bytes.size();
                SaveKOSShapeToMemoryIO(member.Get());
                if (m_bytes.size() != at) ++written;
            });
        std::memcpy(m_bytes.data() + countAt, &written, 4);
        break;
    }
    default: m_bytes.resize(before); break;
    }
}

void KOMClipboardWriter::SaveImageToMemoryIO(KGSImage* image)
{
    const uint32_t width = image != nullptr ? image->GetWidth() : 0;
    const uint32_t height = image != nullptr ? image->GetHeight() : 0;
    const uint32_t flags = image != nullptr ? image->GetFlags() : 0;
    const uint64_t pixels = uint64_t{width} * height;
    KDKPtr<KGSBitmapImage> bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
    if (image == nullptr || (bitmap.IsValid() && pixels <= KOM_CLIPBOARD_RAW_PIXELS)) {
        U8(0);
        std::vector<uint32_t> buffer;
        try {
            buffer.resize(pixels);
        } catch (const std::bad_alloc&) {
            LogFailure("KOMClipboardManagerImpl::SaveImageToMemoryIO", u"Failed to allocate memory of size %d",
                       static_cast<uint32_t>(pixels * 4));
            buffer.clear();
        }
        if (buffer.empty() || !bitmap.IsValid() || !bitmap->GetPixels(buffer.data())) {
            U32(0);
            U32(0);
            U32(flags);
            return;
        }
        U32(width);
        U32(height);
        U32(flags);
        Raw(buffer.data(), buffer.size() * 4);
        return;
    }
    // Larger bitmaps go as PNG; vector images always as EMF, whatever their size, since they have
    // no pixels to write raw.
    U8(1);
    String(bitmap.IsValid() ? u"png" : u"emf");
    const size_t sizeAt = m_bytes.size();
    U32(0);
    std::vector<uint8_t> encoded;
    if (bitmap.IsValid()) {
        KDKPtr<KOSIO> stream = NewMemoryStream();
        const std::u16string mime = MimeTypeOf(u"png");
        if (!stream.IsValid() || !image->Save(stream.Get(), mime.empty() ? u"image/png" : mime.c_str()) ||
            !ReadWholeStream(stream.Get(), &encoded))
            encoded.clear();
    } else if (KDKPtr<KGSVectorImage> vector = KOMQuery<KGSVectorImage>(image, IID_KGSVectorImage); vector.IsValid()) {
        // The image manager reads EMF but does not write it: the metafile's own bytes are EMF.
        kpl::HENHMETAFILE metafile = nullptr;
        vector->GetMetafile(&metafile);
        if (metafile != nullptr) {
            encoded.resize(kpl::GetEnhMetaFileBits(metafile, 0, nullptr));
            if (!encoded.empty() &&
                kpl::GetEnhMetaFileBits(metafile, static_cast<kpl::UINT>(encoded.size()), encoded.data()) == 0)
                encoded.clear();
            kpl::DeleteEnhMetaFile(metafile);
        }
    }
    Raw(encoded.data(), encoded.size());
    const uint32_t size = static_cast<uint32_t>(encoded.size());
    std::memcpy(m_bytes.data() + sizeAt, &size, 4);
}

void KOMClipboardWriter::SaveKOSObjectToMemoryIO(KOSInterface* value)
{
    if (value == nullptr) return;
    if (KDKPtr<KOSString> text = KOMQuery<KOSString>(value, IID_KOSString); text.IsValid()) {
        Raw(&IID_KOSString, sizeof(GUID));
        String(text->GetBuffer());
    } else if (KDKPtr<KOSXMLElement> element = KOMQuery<KOSXMLElement>(value, IID_KOSXMLElement); element.IsValid()) {
        KDKPtr<KOSString> xml;
        ReadPropertyValue(u"XML", element.Get(), &xml);
        Raw(&IID_KOSXMLElement, sizeof(GUID));
        String(xml.IsValid() ? xml->GetBuffer() : u"");
    } else if (KDKPtr<KOSData> data = KOMQuery<KOSData>(value, IID_KOSData); data.IsValid()) {
        Raw(&IID_KOSData, sizeof(GUID));
        U32(data->GetSize());
        if (data->GetSize() > 0) Raw(data->GetBuffer(), data->GetSize());
    } else if (KDKPtr<KOSShape> shape = KOMQuery<KOSShape>(value, IID_KOSShape); shape.IsValid()) {
        SaveKOSShapeToMemoryIO(shape.Get());
    } else if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(value, IID_KOMObject); object.IsValid()) {
        const size_t before = m_bytes.size();
        Raw(&IID_KOMObject, sizeof(GUID));
        SaveKOMObjectToMemoryIO(object.Get());
        if (m_bytes.size() == before + sizeof(GUID)) m_bytes.resize(before);
    } else if (KDKPtr<KOSArray> array = KOMQuery<KOSArray>(value, IID_KOSArray); array.IsValid()) {
        Raw(&IID_KOSArray, sizeof(GUID));
        const size_t countAt = m_bytes.size();
        U32(0);
        uint32_t written = 0;
        for (uint32_t i = 0, n = array->GetCount(); i < n; ++i) {
            KOSInterface* item = nullptr; // borrowed
            const size_t at = m_bytes.size();
            if (array->GetAt(i, &item)) SaveKOSObjectToMemoryIO(item);
            if (m_bytes.size() != at) ++written;
        }
        std::memcpy(m_bytes.data() + countAt, &written, 4);
    } else if (KDKPtr<KOSList> list = KOMQuery<KOSList>(value, IID_KOSList); list.IsValid()) {
        Raw(&IID_KOSList, sizeof(GUID));
        const size_t countAt = m_bytes.size();
        U32(0);
        uint32_t written = 0;
        KOMForEach(list.Get(), [&](KOSInterface* item) {
            const size_t at = m_bytes.size();
            SaveKOSObjectToMemoryIO(item);
            if (m_bytes.size() != at) ++written;
        });
        std::memcpy(m_bytes.data() + countAt, &written, 4);
    } else if (KDKPtr<KMSMultimediaClip> clip = KOMQuery<KMSMultimediaClip>(value, IID_KMSMultimediaClip);
               clip.IsValid()) {
        Raw(&IID_KMSMultimediaClip, sizeof(GUID));
        U8(0);
        SaveClipByNameToMemoryIO(clip.Get());
    } else if (KOMQuery<KOMAttachmentObject>(value, IID_KOMAttachmentObject).IsValid()) {
        Raw(&IID_KOMAttachmentObject, sizeof(GUID));
        SaveAttachmentToMemoryIO(value);
    } else {
        LogFailure("KOMClipboardManagerImpl::SaveKOSObjectToMemoryIO", u"Save Failed! Invalid KOSObject type.\n");
    }
}

// ---- reading ----

struct KOMClipboardReader::Depth {
    explicit Depth(KOMClipboardReader& reader) : r(reader) { ok = ++r.m_depth <= kMaxDepth || r.Fail(); }
    ~Depth() { --r.m_depth; }
    KOMClipboardReader& r;
    bool ok;
};

bool KOMClipboardReader::Fail()
{
    m_failed = true;
    return false;
}

bool KOMClipboardReader::Take(void* out, size_t size)
{
    if (m_failed || size > Left()) return Fail();
    if (size > 0) std::memcpy(out, m_data + m_pos, size);
    m_pos += size;
    return true;
}

bool KOMClipboardReader::U8(uint8_t* out) { return Take(out, 1); }
bool KOMClipboardReader::ReadU32(uint32_t* out) { return Take(out, 4); }
bool KOMClipboardReader::F32(float* out) { return Take(out, 4); }
bool KOMClipboardReader::Finite(float* out) { return F32(out) && (std::isfinite(*out) || Fail()); }

bool KOMClipboardReader::Count(uint32_t* out, size_t minimumItemSize)
{
    return ReadU32(out) && (uint64_t{*out} * minimumItemSize <= Left() || Fail());
}

bool KOMClipboardReader::String(std::u16string* out)
{
    uint32_t n = 0;
    if (!Count(&n, 2) || n == 0) return Fail();
    out->resize(n);
    if (!Take(out->data(), size_t{n} * 2) || (*out)[n - 1] != 0) return Fail();
    out->resize(std::char_traits<char16_t>::length(out->c_str()));
    return true;
}

bool KOMClipboardReader::Points(std::vector<KOS_POINTF>* out)
{
    uint32_t n = 0;
    if (!Count(&n, 8)) return false;
    out->resize(n);
    for (KOS_POINTF& p : *out)
        if (!Finite(&p.x) || !Finite(&p.y)) return false;
    return true;
}

bool KOMClipboardReader::LoadKOMObjectFromMemory(KOMObject** out)
{
    *out = nullptr;
    Depth depth(*this);
    if (!depth.ok || m_failed) return false;
    KDKPtr<KOMObjectFactory> factory = ObjectFactory();

    uint32_t type = 0, skipped = 0, lineColor = 0, lineStyle = 0, caps = 0, fill = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, angle = 0, width = 0;
    uint8_t transparency = 0;
    if (!ReadU32(&type) || !Finite(&x1) || !Finite(&y1) || !Finite(&x2) || !Finite(&y2) || !Finite(&angle) ||
        !ReadU32(&skipped) || !ReadU32(&skipped) || !Finite(&width) || !ReadU32(&lineColor) || !ReadU32(&lineStyle) ||
        !ReadU32(&caps) || !ReadU32(&fill) || !U8(&transparency))
        return false;

    uint32_t count = 0;
    std::vector<std::pair<std::u16string, KDKPtr<KOSObject>>> metadata;
    if (!Count(&count, kMinMetadataEntry)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string name;
        KDKPtr<KOSObject> value;
        if (!String(&name)) return false;
        LoadKOSObjectFromMemory(&value);
        if (m_failed) return false;
        metadata.emplace_back(std::move(name), value);
    }
    std::vector<KOM_ANIMATION_STEP> steps;
    if (!Count(&count, sizeof(KOM_ANIMATION_STEP))) return false;
    steps.resize(count);
    for (KOM_ANIMATION_STEP& step : steps)
        if (!Take(&step, sizeof step)) return false;
    std::vector<std::pair<uint32_t, uint8_t>> sets;
    if (!Count(&count, 5)) return false;
    sets.resize(count);
    for (auto& [mask, looping] : sets)
        if (!ReadU32(&mask) || !U8(&looping)) return false;

    KDKPtr<KOMObject> object;
    const bool made = factory.IsValid();
    switch (type) {
    case KOM_TYPE_LINE:
        if (made) factory->CreateLine(x1, y1, x2, y2, width, lineColor, lineStyle, caps, transparency, &object);
        break;
    case KOM_TYPE_RECTANGLE:
    case KOM_TYPE_ELLIPSE:
        if (made && type == KOM_TYPE_RECTANGLE)
            factory->CreateRotatedRectangle(x1, y1, x2, y2, angle, width, lineColor, lineStyle, fill, transparency,
                                            &object);
        else if (made)
            factory->CreateRotatedEllipse(x1, y1, x2, y2, angle, width, lineColor, lineStyle, fill, transparency,
                                          &object);
        break;
    case KOM_TYPE_POLYGON: {
        std::vector<KOS_POINTF> points;
        if (!Points(&points)) return false;
        if (made)
            factory->CreatePolygon(x1, y1, x2, y2, angle, points.data(), static_cast<uint32_t>(points.size()), width,
                                   lineColor, lineStyle, fill, transparency, &object);
        break;
    }
    case KOM_TYPE_TEXT: {
        std::u16string text;
        if (!String(&text)) return false;
        if (made)
            factory->CreateRotatedText(x1, y1, x2, y2, angle, width, lineColor, lineStyle, fill, transparency,
                                       text.c_str(), &object);
        break;
    }
    case KOM_TYPE_IMAGE: {
        KDKPtr<KGSImage> image;
        LoadImageFromMemory(&image);
        if (m_failed) return false;
        if (made && image.IsValid()) factory->CreateImage(x1, y1, x2, y2, angle, image.Get(), transparency, &object);
        break;
    }
    case KOM_TYPE_STROKE: {
        uint32_t style = 0;
        KDKPtr<KOSObject> value;
        std::vector<KOS_POINTF> points;
        if (!ReadU32(&style)) return false;
        LoadKOSObjectFromMemory(&value);
        if (m_failed || !Points(&points)) return false;
        KDKPtr<KOSData> stamps = KOMQuery<KOSData>(value.Get(), IID_KOSData);
        if (value.IsValid() && !stamps.IsValid()) return Fail();
        if (made)
            factory->CreateStrokeWithRect(x1, y1, x2, y2, angle, points.data(), static_cast<uint32_t>(points.size()),
                                          width, lineColor, transparency, style, stamps.Get(), &object);
        break;
    }
    case KOM_TYPE_MULTIMEDIA: {
        KDKPtr<KMSMultimediaClip> clip;
        KDKPtr<KGSImage> preview;
        LoadClipFromMemory(&clip);
        if (m_failed) return false;
        LoadImageFromMemory(&preview);
        if (m_failed) return false;
        if (made && clip.IsValid() && preview.IsValid())
            factory->CreateMultimedia(x1, y1, x2, y2, angle, clip.Get(), preview.Get(), transparency, &object);
        break;
    }
    case KOM_TYPE_GROUP:
    case KOM_TYPE_COLLECTION:
    case KOM_TYPE_LAYER: {
        KDKPtr<KOSList> children;
        if (!LoadKOMObjectListFromMemory(&children, type)) return false;
        KDKPtr<KOMGroupObject> group;
        KDKPtr<KOMLayerObject> layer;
        if (!made) break;
        if (type == KOM_TYPE_GROUP) factory->CreateGroup(x1, y1, x2, y2, angle, children.Get(), &group);
        else if (type == KOM_TYPE_COLLECTION)
            factory->CreateCollectionInRect(x1, y1, x2, y2, angle, children.Get(), &group);
        else factory->CreateLayer(children.Get(), &layer);
        object = group.IsValid() ? static_cast<KOMObject*>(group.Get()) : static_cast<KOMObject*>(layer.Get());
        break;
    }
    case KOM_TYPE_PAGE: {
        uint32_t mode = 0;
        uint8_t hasBackground = 0;
        KDKPtr<KOMObject> background;
        KDKPtr<KOSList> layers;
        if (!ReadU32(&mode) || !U8(&hasBackground)) return false;
        if (hasBackground > 1) return Fail();
        if (hasBackground == 1 && !LoadKOMObjectFromMemory(&background)) return Fail();
        if (!LoadKOMObjectListFromMemory(&layers, type)) return false;
        KDKPtr<KOMPageObject> page;
        if (made && factory->CreatePage(x2, y2, fill, nullptr, &page) && page.IsValid()) {
            if (background.IsValid()) page->SetBackground(background.Get(), mode);
            if (layers.IsValid()) page->AddLayers(layers.Get());
            page->SetCurrentLayerAt(0);
            object = page.Get();
        }
        break;
    }
    default:
        // A custom type carries no type part, so the record can be passed over; it makes no
        // object. Any other type has a part whose length is unknown.
        if (type < KOM_TYPE_CUSTOM_FIRST) return Fail();
        break;
    }

    if (object.IsValid()) {
        for (auto& [name, value] : metadata)
            if (value.IsValid()) object->SetMetaData(name.c_str(), value.Get(), 0);
        if (KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object.Get(), IID_KOMAnimation);
            animation.IsValid() && (!steps.empty() || !sets.empty())) {
            for (const KOM_ANIMATION_STEP& step : steps) animation->AddAnimationStep(&step);
            for (auto& [mask, looping] : sets) animation->SetAnimationLooping(mask, looping != 0);
        }
    }
    if (!LoadRegionsFromMemory(object.Get())) return false;
    *out = object.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMClipboardReader::LoadKOMObjectListFromMemory(KOSList** out, uint32_t parentType)
{
    *out = nullptr;
    uint32_t n = 0;
    if (!Count(&n, kMinObjectRecord)) return false;
    if (n == 0) return true;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return Fail();
    for (uint32_t i = 0; i < n; ++i) {
        KDKPtr<KOMObject> child;
        // A record without an object leaves the rest of the list unread: nothing after it can
        // be trusted.
        if (!LoadKOMObjectFromMemory(&child)) return Fail();
        const uint32_t type = child->GetType();
        const bool container = type == KOM_TYPE_LAYER || type == KOM_TYPE_PAGE;
        if (parentType == KOM_TYPE_PAGE ? type != KOM_TYPE_LAYER : container) return Fail();
        list->AddTail(child.Get());
    }
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KOMClipboardReader::LoadKOSObjectFromMemory(KOSObject** out)
{
    *out = nullptr;
    Depth depth(*this);
    GUID id{};
    if (!depth.ok || !Take(&id, sizeof id)) return false;
    KDKPtr<KOSObject> value;
    const bool objects = KDKObjectFactory.IsValid();
    if (id == IID_KOSString || id == IID_KOSXMLElement) {
        std::u16string text;
        KDKPtr<KOSString> string;
        if (!String(&text)) return false;
        if (objects && KDKObjectFactory->CreateString(text.c_str(), &string)) {
            if (id == IID_KOSString) value = string.Get();
            else WritePropertyValue(u"XML", string.Get(), &value);
        }
    } else if (id == IID_KOSData) {
        uint32_t size = 0;
        if (!Count(&size, 1)) return false;
        KDKPtr<KOSData> data;
        if (size > 0 && objects && KDKObjectFactory->CreateData(m_data + m_pos, size, false, &data)) value = data.Get();
        m_pos += size;
    } else if (id == IID_KOSShape) {
        KDKPtr<KOSShape> shape;
        LoadKOSShapeFromMemory(&shape);
        value = shape.Get();
    } else if (id == IID_KOMObject) {
        KDKPtr<KOMObject> object;
        LoadKOMObjectFromMemory(&object);
        value = object.Get();
    } else if (id == IID_KOSArray || id == IID_KOSList) {
        uint32_t n = 0;
        if (!Count(&n, kMinValueRecord)) return false;
        KDKPtr<KOSArray> array;
        KDKPtr<KOSList> list;
        if (n > 0 && objects)
            (id == IID_KOSArray) ? (void)KDKObjectFactory->CreateArray(&array) : (void)KDKObjectFactory->CreateList(&list);
        for (uint32_t i = 0; i < n; ++i) {
            KDKPtr<KOSObject> item;
            LoadKOSObjectFromMemory(&item);
            if (m_failed) return false;
            if (!item.IsValid()) continue;
            if (array.IsValid()) array->Add(item.Get());
            if (list.IsValid()) list->AddTail(item.Get());
        }
        value = array.IsValid() ? static_cast<KOSObject*>(array.Get()) : static_cast<KOSObject*>(list.Get());
    } else if (id == IID_KMSMultimediaClip) {
        KDKPtr<KMSMultimediaClip> clip;
        LoadClipFromMemory(&clip);
        value = clip.Get();
    } else if (id == IID_KOMAttachmentObject) {
        LoadAttachmentFromMemory(&value);
    } else {
        LogFailure("KOMClipboardManagerImpl::LoadKOSObjectFromMemory", u"Load Failed! Invalid KOSObject type.\n");
        return Fail();
    }
    if (m_failed) return false;
    *out = value.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMClipboardReader::LoadKOSShapeFromMemory(KOSShape** out)
{
    *out = nullptr;
    uint32_t kind = 0;
    if (!ReadU32(&kind)) return false;
    KDKPtr<KOSShape> shape;
    const bool made = KDKGeometryFactory.IsValid();
    switch (kind) {
    case KOS_SHAPE_RECT:
    case KOS_SHAPE_ELLIPSE: {
        float l = 0, t = 0, r = 0, b = 0;
        if (!Finite(&l) || !Finite(&t) || !Finite(&r) || !Finite(&b)) return false;
        if (made && kind == KOS_SHAPE_RECT) KDKGeometryFactory->CreateRectShape(l, t, r, b, nullptr, &shape);
        else if (made) KDKGeometryFactory->CreateEllipticShape(l, t, r, b, nullptr, &shape);
        break;
    }
    case KOS_SHAPE_POLYGON: {
        std::vector<KOS_POINTF> points;
        if (!Points(&points)) return false;
        if (made && !points.empty())
            KDKGeometryFactory->CreatePolygonShape(points.data(), static_cast<uint32_t>(points.size()), nullptr, &shape);
        break;
    }
    case KOS_SHAPE_COMPLEX: {
        uint32_t n = 0;
        if (!Count(&n, 20)) return false;
        KDKPtr<KOSArray> members;
        if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateArray(&members);
        for (uint32_t i = 0; i < n; ++i) {
            Depth depth(*this);
            GUID id{};
            KDKPtr<KOSShape> member;
            if (!depth.ok || !Take(&id, sizeof id)) return false;
            if (id != IID_KOSShape) return Fail();
            LoadKOSShapeFromMemory(&member);
            if (m_failed) return false;
            if (member.IsValid() && members.IsValid()) members->Add(member.Get());
        }
        if (made && members.IsValid()) KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &shape, 0);
        break;
    }
    default: return Fail();
    }
    *out = shape.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

bool KOMClipboardReader::LoadImageFromMemory(KGSImage** out)
{
    *out = nullptr;
    uint8_t form = 0;
    if (!U8(&form)) return false;
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    if (form == 0) {
        uint32_t width = 0, height = 0, flags = 0;
        if (!ReadU32(&width) || !ReadU32(&height) || !ReadU32(&flags)) return false;
        if (width == 0 || height == 0) return false;
        const uint64_t pixels = uint64_t{width} * height;
        if (pixels > KOM_CLIPBOARD_RAW_PIXELS || pixels * 4 > Left()) return Fail();
        std::vector<uint32_t> buffer(pixels);
        Take(buffer.data(), pixels * 4);
        KDKPtr<KGSBitmapImage> bitmap;
        if (!graphics.IsValid() || !graphics->CreateBitmapImage(width, height, buffer.data(), &bitmap)) return false;
        bitmap->ModifyFlags(0, flags);
        *out = bitmap.Get();
        (*out)->AddRef();
        return true;
    }
    if (form != 1) return Fail();
    std::u16string name;
    uint32_t size = 0;
    if (!String(&name) || !Count(&size, 1)) return false;
    const uint8_t* bytes = m_data + m_pos;
    m_pos += size;
    const std::u16string mime = name.empty() ? std::u16string() : MimeTypeOf(name.c_str());
    KDKPtr<KOSIO> stream = NewMemoryStream();
    uint32_t done = 0;
    if (mime.empty() || !graphics.IsValid() || !stream.IsValid() || (size > 0 && !stream->Write(bytes, 1, size, &done)) ||
        !stream->SetPosition(0))
        return false;
    return graphics->LoadImage(stream.Get(), mime.c_str(), out) && *out != nullptr;
}

bool KOMClipboardReader::LoadClipFromMemory(KMSMultimediaClip** out)
{
    *out = nullptr;
    uint8_t form = 0;
    if (!U8(&form)) return false;
    if (form == 1) {
        GUID id{};
        if (!Take(&id, sizeof id)) return false;
        KDKPtr<KMSMultimediaFactory> media = KOMRootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
        return media.IsValid() && media->OpenClip(&id, out) && *out != nullptr;
    }
    if (form != 0) return Fail();
    return LoadClipByName(out);
}

bool KOMClipboardReader::LoadClipByName(KMSMultimediaClip** out)
{
    std::u16string name, path;
    uint32_t n = 0;
    if (!String(&name) || !Count(&n, 2)) return false;
    path.resize(n);
    if (!Take(path.data(), size_t{n} * 2)) return false;
    path.resize(std::char_traits<char16_t>::length(path.c_str()));
    KDKPtr<KMSMultimediaFactory> media = KOMRootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
    if (!media.IsValid() || path.empty()) return false;
    const size_t split = path.find(u"::");
    const std::u16string package = split == std::u16string::npos ? path : path.substr(0, split);
    const std::u16string entry = split == std::u16string::npos ? std::u16string() : path.substr(split + 2);
    if (m_foreign) {
        // Another process's path is read as an attachment is: a checked copy of our own.
        std::u16string copy;
        if (!(entry.empty() ? KOMCopyAttachmentSource(package, false, &copy)
                            : KOMExtractPackageEntry(package, entry, &copy))) {
            LogFailure("KOMClipboardReader::LoadClipByName", u"A clip of another program's records is not read.\n");
            return false;
        }
        return media->CreateClip(copy.c_str(), nullptr, name.c_str(), true, out) && *out != nullptr;
    }
    return media->CreateClip(package.c_str(), entry.empty() ? nullptr : entry.c_str(), name.c_str(), true, out) &&
           *out != nullptr;
}

bool KOMClipboardReader::LoadAttachmentFromMemory(KOSObject** out)
{
    *out = nullptr;
    uint8_t folder = 0;
    std::u16string source, destination;
    if (!U8(&folder) || !String(&source)) return false;
    if (folder > 1) return Fail();
    if (m_foreign && std::find(m_offered.begin(), m_offered.end(), source) == m_offered.end()) {
        LogFailure("KOMClipboardReader::LoadAttachmentFromMemory",
                   u"An attachment another program did not offer as a file is not taken.\n");
        return false;
    }
    KDKPtr<KOMObjectFactory> factory = ObjectFactory();
    KDKPtr<KOMAttachmentObject> attachment;
    if (!factory.IsValid() || !KOMCopyAttachmentSource(source, folder == 1, &destination) ||
        !factory->CreateAttachment(destination.c_str(), folder == 1, KOM_ATTACHMENT_MOVE, &attachment) ||
        !attachment.IsValid())
        return false;
    *out = attachment.Get();
    (*out)->AddRef();
    return true;
}

bool KOMClipboardReader::LoadRegionsFromMemory(KOMObject* object)
{
    uint32_t n = 0;
    if (!Count(&n, kMinArea)) return false;
    KDKPtr<KOMRegion> region = KOMQuery<KOMRegion>(object, IID_KOMRegion);
    // An object without areas carries 0; areas of an object that was not made are passed over.
    if (object != nullptr && !region.IsValid() && n != 0) return Fail();
    KDKPtr<KOMObjectFactory> factory = ObjectFactory();
    for (uint32_t i = 0; i < n; ++i) {
        KDKPtr<KOSObject> shapeValue, nameValue, valueValue;
        uint32_t flags = 0, actions = 0;
        LoadKOSObjectFromMemory(&shapeValue);
        if (m_failed || !ReadU32(&flags)) return false;
        LoadKOSObjectFromMemory(&nameValue);
        if (m_failed) return false;
        LoadKOSObjectFromMemory(&valueValue);
        if (m_failed || !Count(&actions, 12)) return false;
        std::vector<uint32_t> table(size_t{actions} * 3);
        for (uint32_t& v : table)
            if (!ReadU32(&v)) return false;
        KDKPtr<KOSShape> shape = KOMQuery<KOSShape>(shapeValue.Get(), IID_KOSShape);
        KDKPtr<KOSString> name = KOMQuery<KOSString>(nameValue.Get(), IID_KOSString);
        KDKPtr<KOSString> value = KOMQuery<KOSString>(valueValue.Get(), IID_KOSString);
        if (!shape.IsValid() || (nameValue.IsValid() && !name.IsValid()) || (valueValue.IsValid() && !value.IsValid()))
            return Fail();
        KDKPtr<KOMRegionArea> area;
        if (!region.IsValid() || !factory.IsValid() ||
            !factory->CreateRegionArea(shape.Get(), name.IsValid() ? name->GetBuffer() : u"",
                                       value.IsValid() ? value->GetBuffer() : u"", flags, &area) ||
            !area.IsValid())
            continue;
        for (size_t k = 0; k < table.size(); k += 3) area->SetEffectsForAction(table[k], table[k + 1], table[k + 2]);
        region->AddArea(area.Get());
    }
    return true;
}

// ---- attachment copies ----

namespace {

struct AttachmentBudget {
    size_t entries = 0;
    uint64_t bytes = 0;
};

// Opens `path` without following a link and checks that it is the user's own plain file or folder.
int OpenOwned(int at, const char* name, bool folder, struct stat* info)
{
    const int fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    if (fstat(fd, info) != 0 || info->st_uid != getuid() ||
        (folder ? !S_ISDIR(info->st_mode) : !S_ISREG(info->st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CopyOpenFile(int from, const struct stat& info, int toFolder, const char* name, AttachmentBudget& budget)
{
    if (++budget.entries > kMaxAttachmentEntries) return false;
    budget.bytes += static_cast<uint64_t>(info.st_size);
    if (budget.bytes > kMaxAttachmentBytes) return false;
    const int to = openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) return false;
    bool ok = true;
    uint64_t copied = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0) ok = false;
        if (n <= 0) break;
        copied += static_cast<uint64_t>(n);
        if (copied > static_cast<uint64_t>(info.st_size) || write(to, buffer, static_cast<size_t>(n)) != n) {
            ok = false; // grown while copied, or the disk is full
            break;
        }
    }
    return close(to) == 0 && ok;
}

bool CopyOpenFolder(int from, int toFolder, const char* name, AttachmentBudget& budget, uint32_t depth)
{
    if (++budget.entries > kMaxAttachmentEntries || depth > kMaxDepth) return false;
    if (mkdirat(toFolder, name, 0700) != 0) return false;
    const int to = openat(toFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int listFd = dup(from);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (list == nullptr && listFd >= 0) close(listFd);
    bool ok = to >= 0 && list != nullptr;
    while (ok) {
        const dirent* entry = readdir(list);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info {};
        if (fstatat(from, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISDIR(info.st_mode)) {
            const int child = OpenOwned(from, entry->d_name, true, &info);
            ok = child >= 0 && CopyOpenFolder(child, to, entry->d_name, budget, depth + 1);
            if (child >= 0) close(child);
        } else {
            const int child = OpenOwned(from, entry->d_name, false, &info);
            ok = child >= 0 && CopyOpenFile(child, info, to, entry->d_name, budget);
            if (child >= 0) close(child);
        }
    }
    if (list != nullptr) closedir(list);
    if (to >= 0) close(to);
    return ok;
}

// A new numbered folder "attachment_<n>" of the folder "clipboard" in the per-process temporary
// folder, where `files` is left; empty when none can be made.
std::u16string NewCopyFolder(KDKPtr<KOSFileSystem>& files)
{
    KDKPtr<KOSString> current;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP))
        return {};
    files->CreateDirectory(u"clipboard");
    if (!files->ChangeDirectoryPath(u"clipboard")) return {};
    for (int n = 0; n < kMaxAttachmentFolders; ++n) {
        const std::u16string name = u"attachment_" + kpl::FromUtf8(std::to_string(n));
        uint32_t attributes = 0;
        if (files->GetAttributes(name.c_str(), &attributes)) continue;
        if (files->CreateDirectory(name.c_str()) && files->ChangeDirectoryPath(name.c_str()) &&
            files->GetCurrentDirectory(&current))
            return KOMText(current.Get());
    }
    return {};
}

void RemoveCopyFolder(KOSFileSystem* files, const std::u16string& target)
{
    files->ChangeToParent();
    files->RemoveDirectory(target.c_str(), true);
}

// An absolute path without "/../", reached without a link on the way: its real path is itself.
bool IsDirectPath(const std::u16string& source, std::string& path)
{
    if (source.empty() || source.front() != u'/' || source.find(u"/../") != std::u16string::npos) return false;
    path = kpl::ToUtf8(source);
    char* real = realpath(path.c_str(), nullptr);
    const bool direct = real != nullptr && path == real;
    free(real);
    return direct;
}

} // namespace

bool KOMCopyAttachmentSource(const std::u16string& source, bool folder, std::u16string* destination)
{
    std::string from;
    if (!IsDirectPath(source, from)) return false;
    const std::string name = from.substr(from.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") return false;
    KDKPtr<KOSFileSystem> files;
    const std::u16string target = NewCopyFolder(files);
    if (target.empty()) return false;
    const std::string to = kpl::ToUtf8(target);
    struct stat info {};
    const int sourceFd = OpenOwned(AT_FDCWD, from.c_str(), folder, &info);
    const int targetFd = open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    AttachmentBudget budget;
    bool ok = sourceFd >= 0 && targetFd >= 0;
    // A folder's content goes straight into the numbered folder, which is then the attachment.
    if (ok && folder) {
        ok = rmdir(to.c_str()) == 0;
        const int parent = ok ? open(kpl::ToUtf8(KOMText(target.substr(0, target.find_last_of(u'/')).c_str())).c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : -1;
        const std::string leaf = to.substr(to.find_last_of('/') + 1);
        ok = parent >= 0 && CopyOpenFolder(sourceFd, parent, leaf.c_str(), budget, 0);
        if (parent >= 0) close(parent);
    } else if (ok) {
        ok = CopyOpenFile(sourceFd, info, targetFd, name.c_str(), budget);
    }
    if (sourceFd >= 0) close(sourceFd);
    if (targetFd >= 0) close(targetFd);
    if (!ok) {
        RemoveCopyFolder(files.Get(), target);
        return false;
    }
    *destination = folder ? target : target + u"/" + kpl::FromUtf8(name);
    return true;
}

bool KOMExtractPackageEntry(const std::u16string& package, const std::u16string& entry, std::u16string* destination)
{
    std::string from;
    if (entry.empty() || !IsDirectPath(package, from) || !KDKIOFactory.IsValid()) return false;
    std::u16string name = entry.substr(entry.find_last_of(u"/\\") == std::u16string::npos ? 0 : entry.find_last_of(u"/\\") + 1);
    if (name.empty() || name == u"." || name == u"..") name = u"clip";
    struct stat info {};
    const int packageFd = OpenOwned(AT_FDCWD, from.c_str(), false, &info);
    if (packageFd < 0) return false;
    // The zip stream reads the file checked, through its descriptor.
    KDKPtr<KOSZipFileIO> zip;
    const std::u16string opened = u"/proc/self/fd/" + kpl::FromUtf8(std::to_string(packageFd));
    uint32_t declared = 0;
    bool ok = KDKIOFactory->CreateZipFileIO(&zip) && zip.IsValid() && zip->Open(opened.c_str(), KOS_IO_READ) &&
              zip->OpenEntry(entry.c_str()) && zip->GetSize(&declared) && declared <= kMaxAttachmentBytes;
    KDKPtr<KOSFileSystem> files;
    const std::u16string target = ok ? NewCopyFolder(files) : std::u16string();
    const std::string path = kpl::ToUtf8(target) + "/" + kpl::ToUtf8(name);
    const int to = target.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = to >= 0;
    uint64_t inflated = 0;
    char buffer[65536];
    while (ok) {
        uint32_t got = 0;
        if (!zip->Read(buffer, 1, static_cast<uint32_t>(sizeof buffer), &got)) {
            ok = zip->GetLastError() == KOS_IO_ERROR_END;
            break;
        }
        inflated += got;
        ok = inflated <= kMaxAttachmentBytes && write(to, buffer, got) == static_cast<ssize_t>(got);
    }
    // The check sum is compared once the member was read to its end.
    ok = ok && zip->CloseEntry();
    if (to >= 0) ok = close(to) == 0 && ok;
    if (zip.IsValid() && zip->IsOpen()) zip->Close();
    close(packageFd);
    if (!ok) {
        if (!target.empty()) RemoveCopyFolder(files.Get(), target);
        return false;
    }
    *destination = target + u"/" + name;
    return true;
}

// ---- attachment files offered beside the records ----

namespace {

// Walks what the writer writes, for attachment values only.
class AttachmentWalk {
public:
    std::vector<std::u16string> paths;

    void Object(KOMObject* object)
    {
        if (object == nullptr) return;
        KDKPtr<KOSList> names;
        if (object->GetMetaDataList(0, KOM_METADATA_NOT_SAVED, &names, 1) && names.IsValid())
            KOMForEach(names.Get(), [&](KOSInterface* item) {
                KDKPtr<KOSString> name = KOMQuery<KOSString>(item, IID_KOSString);
                KDKPtr<KOSObject> value;
                if (name.IsValid() && object->GetMetaData(name->GetBuffer(), &value)) Value(value.Get());
            });
        if (KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(object, IID_KOMPageObject); page.IsValid()) {
            KDKPtr<KOMObject> background;
            if (page->GetBackground(&background)) Object(background.Get());
        }
        if (KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(object, IID_KOMGroupObject); group.IsValid())
            for (uint32_t i = 0, n = group->GetChildCount(); i < n; ++i) {
                KDKPtr<KOMObject> child;
                if (group->GetChild(i, &child)) Object(child.Get());
            }
    }

    void Value(KOSInterface* value)
    {
        if (value == nullptr) return;
        if (KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(value, IID_KOMAttachmentObject);
            attachment.IsValid()) {
            KDKPtr<KOSString> path;
            attachment->GetPath(&path);
            const std::u16string text = path.IsValid() ? KOMText(path.Get()) : std::u16string();
            if (!text.empty() && std::find(paths.begin(), paths.end(), text) == paths.end()) paths.push_back(text);
        } else if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(value, IID_KOMObject); object.IsValid()) {
            Object(object.Get());
        } else if (KDKPtr<KOSArray> array = KOMQuery<KOSArray>(value, IID_KOSArray); array.IsValid()) {
            for (uint32_t i = 0, n = array->GetCount(); i < n; ++i) {
                KOSInterface* item = nullptr; // borrowed
                if (array->GetAt(i, &item)) Value(item);
            }
        } else if (KDKPtr<KOSList> list = KOMQuery<KOSList>(value, IID_KOSList); list.IsValid()) {
            KOMForEach(list.Get(), [&](KOSInterface* item) { Value(item); });
        }
    }
};

} // namespace

std::vector<std::u16string> KOMAttachmentPaths(KOSCollection* objects)
{
    AttachmentWalk walk;
    KOMForEach(objects, [&](KOSInterface* item) { walk.Value(item); });
    return std::move(walk.paths);
}

void KOMOfferAttachmentFiles(KWSClipboard* clipboard, KOSCollection* objects, KWSWindow* host)
{
    if (clipboard != nullptr && !KOMAttachmentPaths(objects).empty())
        clipboard->SetDataForWindow(KWS_CLIPBOARD_FILE_LIST, nullptr, host);
}
