// Flipchart objects into document objects: strokes and polygons from annotations and
// connectors, text from text annotations, pictures, clips, groups and page backgrounds, with the
// objects' locks, sounds and links as metadata.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <vector>

#include "KOMPrometheanSerializerImpl.h"
#include "KPSContainer.h"
#include "KPSRtfText.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kos/KOSDebug.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kpl/codecs.h"

namespace {

constexpr int16_t kTypeFlipChartPage = 2;
constexpr int16_t kTypeAnnotation = 3;
constexpr int16_t kTypeConnector = 7;
constexpr int16_t kTypeImage = 9;
constexpr int16_t kTypeText = 11;
constexpr int16_t kTypeGroup = 18;
constexpr int16_t kTypeBackground = 29;
constexpr int16_t kTypeMultimedia = 253;

KDKPtr<KOSString> NewString(const QString& text)
{
    KDKPtr<KOSString> string;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(reinterpret_cast<const char16_t*>(text.utf16()), &string);
    return string;
}

void SetText(KOMObject* object, const char16_t* key, const QString& value)
{
    KDKPtr<KOSString> string = NewString(value);
    if (string.IsValid()) object->SetMetaData(key, string.Get(), 0);
}

QString Lower(const QString& path)
{
    const int dot = path.lastIndexOf('.');
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

// The outline as the factory takes it.
std::vector<KOS_POINTF> ToPoints(const QList<QPointF>& points)
{
    std::vector<KOS_POINTF> out;
    out.reserve(static_cast<size_t>(points.size()));
    for (const QPointF& p : points) out.push_back({static_cast<float>(p.x()), static_cast<float>(p.y())});
    return out;
}

KDKPtr<KGSImage> FromQImage(const QImage& loaded)
{
    KDKPtr<KGSImage> image;
    if (loaded.isNull() || !KDKGraphicsFactory.IsValid()) return image;
    const QImage argb = loaded.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint32_t> pixels(static_cast<size_t>(argb.width()) * static_cast<size_t>(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
        std::copy(row, row + argb.width(), pixels.begin() + static_cast<ptrdiff_t>(y) * argb.width());
    }
    KDKPtr<KGSBitmapImage> bitmap;
    if (KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(argb.width()), static_cast<uint32_t>(argb.height()),
                                              pixels.data(), &bitmap) &&
        bitmap.IsValid())
        image = bitmap.Get();
    return image;
}

// The picture drawn mirrored into a bitmap of its own size; null when it cannot be drawn.
KDKPtr<KGSImage> Mirrored(KGSImage* image, bool horizontal, bool vertical)
{
    KDKPtr<KGSImage> out;
    if (!KDKGraphicsFactory.IsValid() || !KDKGeometryFactory.IsValid()) return out;
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    KDKPtr<KGSGraphics> graphics;
    KDKPtr<KOSTransform> scaling, translation, both;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics) || !graphics.IsValid() ||
        !KDKGeometryFactory->CreateScaling(horizontal ? -1 : 1, vertical ? -1 : 1, &scaling) ||
        !KDKGeometryFactory->CreateTranslation(horizontal ? width : 0, vertical ? height : 0, &translation) ||
        !KDKGeometryFactory->CreateCopy(scaling.Get(), translation.Get(), &both) || !both.IsValid())
        return out;
    graphics->SetTransform(both.Get());
    graphics->DrawImageAt(image, 0, 0);
    KGSImage* drawn = nullptr; // lent by the context
    if (graphics->GetImage(&drawn)) out = drawn;
    return out;
}

} // namespace

QImage KOMReadBoundedImage(const QString& path)
{
    // The size comes from the file's header: a picture that states more pixels than the graphics
    // system's decoders take (or no size) is refused before anything is decoded.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) > kpl::codecs::kMaxImagePixels)
        return {};
    return reader.read();
}

QImage KOMConvertBmp(const QString& path, const QColor& key, bool keyed)
{
    const QImage loaded = KOMReadBoundedImage(path);
    if (loaded.isNull()) return {};
    QImage argb = loaded.convertToFormat(QImage::Format_ARGB32);
    const QVector<QRgb> table = loaded.colorTable();
    const QRgb match = !table.isEmpty() ? table.front() : key.isValid() ? key.rgb() : qRgb(0, 0, 0);
    if (keyed) {
        for (int y = 0; y < argb.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qRed(row[x]) == qRed(match) && qGreen(row[x]) == qGreen(match) && qBlue(row[x]) == qBlue(match))
                    row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), 0);
        }
    }
    return argb;
}

QString KOMFlipchartConverter::FilePath(const QString& name) const
{
    // Resource names come from the file: only a plain name in the working folder is followed,
    // never a path out of it, and never a link (the load writes only regular files there).
    if (!KPSIsPlainEntryName(name)) return {};
    const QString folder = QDir(m_folder).canonicalPath();
    if (folder.isEmpty()) return {};
    const QString path = folder + "/" + name;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    return QDir::toNativeSeparators(path);
}

KDKPtr<KGSImage> KOMFlipchartConverter::LoadImageFile(const QString& path, const QColor& key, bool keyed) const
{
    const QString extension = Lower(path);
    if (extension == "bmp") return FromQImage(KOMConvertBmp(path, key, keyed));
    // The graphics system's reader for the type when it has one, else Qt's.
    KDKPtr<KGSImage> image;
    const KDKString mimeType = KDKGetImageMimeType(reinterpret_cast<const char16_t*>(extension.utf16()));
    KDKPtr<KOSIO> stream;
    if (!mimeType.IsEmpty() && KDKGraphicsFactory.IsValid() && KDKIOFactory.IsValid() &&
        KDKIOFactory->CreateFileIO(&stream) && stream.IsValid() &&
        stream->Open(reinterpret_cast<const char16_t*>(path.utf16()), KOS_IO_READ)) {
        if (!KDKGraphicsFactory->LoadImage(stream.Get(), mimeType.GetBuffer(), &image)) image.Release();
        stream->Close();
    }
    if (!image.IsValid()) image = FromQImage(KOMReadBoundedImage(path));
    return image;
}

KDKPtr<KMSMultimediaClip> KOMFlipchartConverter::CreateClip(const QString& path) const
{
    KDKPtr<KMSMultimediaClip> clip;
    if (KDKMultimediaFactory.IsValid() &&
        !KDKMultimediaFactory->CreateClip(reinterpret_cast<const char16_t*>(path.utf16()), nullptr,
                                          reinterpret_cast<const char16_t*>(Lower(path).utf16()), true, &clip))
        clip.Release();
    return clip;
}

KDKPtr<KOMDocumentObject> KOMFlipchartConverter::CreateFlipChart(KPSNode* chart)
{
    KDKPtr<KOMDocumentObject> document;
    if (!m_factory->CreateDocument(nullptr, &document) || !document.IsValid()) return {};
    for (KPSNode* child : chart->GetChildren()) {
        if (child->GetObject() == nullptr || child->GetObject()->GetType() != kTypeFlipChartPage) continue;
        KDKPtr<KOMPageObject> page = CreatePage(child);
        if (page.IsValid()) document->AddPage(page.Get());
    }
    document->SetCurrentPageAt(0);
    document->ClearUndo();
    return document;
}

KDKPtr<KOMPageObject> KOMFlipchartConverter::CreatePage(KPSNode* node)
{
    const auto* flipPage = dynamic_cast<const KPSPage*>(node->GetObject());
    if (flipPage == nullptr) return {};
    std::vector<KPSNode*> children = node->GetChildren();
    SortByDrawingOrder(children);
    uint32_t colour = kKPSOpaqueWhite;
    for (KPSNode* child : children)
        if (auto* background = dynamic_cast<KPSBackground*>(child->GetObject())) {
            colour = background->GetBackgroundColor();
            break;
        }
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    if (!m_factory->CreatePage(flipPage->GetWidth(), flipPage->GetHeight(), colour, nullptr, &page) ||
        !page.IsValid() || !m_factory->CreateLayer(nullptr, &layer) || !layer.IsValid())
        return {};
    for (KPSNode* child : children) {
        if (child->GetObject() == nullptr) continue;
        if (auto* background = dynamic_cast<KPSBackground*>(child->GetObject())) {
            CreateBackground(*background, page.Get());
            continue;
        }
        KDKPtr<KOMObject> object = CreateFromNode(child);
        if (object.IsValid()) layer->AddObject(object.Get());
    }
    page->AddLayer(layer.Get());
    page->SetCurrentLayer(layer.Get());
    return page;
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateFromNode(KPSNode* node)
{
    KPSPrometheanObject* object = node->GetObject();
    if (object == nullptr) return {};
    switch (object->GetType()) {
    case kTypeConnector:
        if (!node->GetChildren().empty()) return CreateGroupObject(node);
        if (auto* connector = dynamic_cast<KPSConnector*>(object)) return CreateAnnotation(*connector, true);
        return {};
    case kTypeAnnotation:
        if (auto* annotation = dynamic_cast<KPSAnnotation*>(object); annotation != nullptr && !annotation->InkTypeIsTwo())
            return CreateAnnotation(*annotation, false);
        return {};
    case kTypeText:
        if (auto* text = dynamic_cast<KPSTextAnnotation*>(object)) return CreateTextAnnotation(*text);
        return {};
    case kTypeImage:
        if (auto* image = dynamic_cast<KPSImageAnnotation*>(object)) return CreateImageAnnotation(*image);
        return {};
    case kTypeGroup:
        return CreateGroupObject(node);
    case kTypeMultimedia:
        if (auto* media = dynamic_cast<KPSMultimedia*>(object)) return CreateMultimedia(*media);
        return {};
    default:
        return {};
    }
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateAnnotation(KPSAnnotation& annotation, bool connector)
{
    QList<QPointF> points;
    annotation.GetPoints(points);
    if (points.isEmpty()) return {};
    // Without a transform the points are used as they are, at scale 1.
    const KPSTransform* transform = annotation.GetTransform();
    if (transform != nullptr) transform->ApplyToPoints(points, annotation.GetRotation());
    KPSRect bounds;
    KPSTransform::GetBounds(points, bounds);
    const std::vector<KOS_POINTF> array = ToPoints(points);

    double width = annotation.GetPenWidth();
    uint32_t line = kKPSOpaqueBlack, fill = 0;
    int32_t style = 0;
    const bool styled = annotation.GetLineStyle(style);
    annotation.GetLineColor(line);
    if (!styled) {
        width = 0;
        style = 0;
        line &= 0x00FFFFFFu;
    }
    annotation.GetFillColor(fill);
    int32_t fillFlag = 0;
    if (annotation.GetFillFlag(fillFlag) && fillFlag == 0) fill = 0;
    if (transform != nullptr) {
        QPointF scale;
        transform->GetScale(scale);
        width *= std::max(scale.x(), scale.y());
    }
    const bool stroke = !connector || !static_cast<KPSConnector&>(annotation).IsClosedPath();
    KDKPtr<KOMObject> object;
    const auto count = static_cast<uint32_t>(array.size());
    const bool made =
        stroke ? m_factory->CreateStrokeWithRect(bounds.left, bounds.top, bounds.right, bounds.bottom, 0, array.data(),
                                                 count, static_cast<float>(width), line, 255, 0, nullptr, &object)
               : m_factory->CreatePolygon(bounds.left, bounds.top, bounds.right, bounds.bottom, 0, array.data(), count,
                                          static_cast<float>(width), line, static_cast<uint32_t>(style), fill, 255,
                                          &object);
    if (!made || !object.IsValid()) return {};
    object->SetVisible(annotation.IsVisible());
    ApplyObjectProperties(annotation, object.Get());
    return object;
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateTextAnnotation(KPSTextAnnotation& text)
{
    KPSRect rect{0, 0, 100, 100};
    text.GetPositionRect(rect);
    uint32_t line = kKPSOpaqueBlack, fill = 0;
    int32_t style = 0;
    text.GetLineColor(line);
    text.GetFillColor(fill);
    const KPSInk* ink = text.GetInk();
    if (ink == nullptr || !ink->InkFlag10IsOne()) fill = 0;
    if (!text.GetLineStyle(style)) {
        style = 0;
        line &= 0x00FFFFFFu;
    }
    KPSRect placed;
    text.GetPlacement(rect.left, rect.top, rect.right, rect.bottom, placed);
    const std::u16string rtf = CreateRtfText(text);
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateRotatedText(placed.left, placed.top, placed.right, placed.bottom, text.GetRotation(), 1.0f,
                                      line, static_cast<uint32_t>(style), fill, 255, rtf.c_str(), &object) ||
        !object.IsValid())
        return {};
    object->SetVisible(text.IsVisible());
    ApplyObjectProperties(text, object.Get());
    return object;
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateImageAnnotation(KPSImageAnnotation& image)
{
    KPSRect rect;
    image.GetPositionRect(rect);
    QString name;
    for (const KPSPrometheanObject* resource : image.GetResources()) {
        name = m_registry.FindResourceIndexEntry(resource->GetId()).fileName;
        if (!name.isEmpty()) break;
    }
    if (name.isEmpty()) return {};
    uint32_t keyArgb = 0;
    QColor key;
    if (image.GetColor40Argb(keyArgb)) key = QColor::fromRgba(keyArgb);
    const QString path = FilePath(name);
    if (path.isEmpty()) return {};
    KDKPtr<KGSImage> picture = LoadImageFile(path, key, image.GetBoolProperty(39));
    if (!picture.IsValid()) {
        if (KDKDebug.IsValid())
            KDKDebug->LogText(__FILE__, __LINE__, "KOMPrometheanSerializerImpl::CreateImageAnnotation", KOS_LOG_FAILURE,
                              KOS_LOG_RING, 0, nullptr,
                              QString("Failed to read image: %1").arg(path).left(4096).toUtf8().constData());
        return {};
    }
    const KPSTransform* transform = image.GetTransform();
    bool horizontal = false, vertical = false;
    QPointF scale(1, 1);
    if (transform != nullptr) {
        horizontal = transform->IsMirroredHorizontally();
        vertical = transform->IsMirroredVertically();
        transform->GetScale(scale);
    }
    const QRectF scaled = QTransform::fromScale(scale.x(), scale.y())
                              .mapRect(QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)));
    KPSRect placed;
    image.GetPlacement({static_cast<float>(scaled.left()), static_cast<float>(scaled.top()),
                        static_cast<float>(scaled.right()), static_cast<float>(scaled.bottom())},
                       placed);
    if (horizontal || vertical) {
        KDKPtr<KGSImage> mirrored = Mirrored(picture.Get(), horizontal, vertical);
        if (mirrored.IsValid()) picture = mirrored;
    }
    KDKPtr<KOMObject> object;
    if (!m_factory->CreateImage(placed.left, placed.top, placed.right, placed.bottom, image.GetRotation(),
                                picture.Get(), 255, &object) ||
        !object.IsValid())
        return {};
    object->SetVisible(image.IsVisible());
    ApplyObjectProperties(image, object.Get());
    return object;
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateMultimedia(KPSMultimedia& media)
{
    const QString name = m_registry.FindResourceIndexEntry(static_cast<int32_t>(media.GetClipNumber())).fileName;
    const QString clipPath = FilePath(name);
    if (clipPath.isEmpty()) return {};
    KDKPtr<KMSMultimediaClip> clip = CreateClip(clipPath);
    // Without a position the clip sits at the origin in its own size.
    KPSRect rect{0, 0, 0, 0};
    media.GetPositionRect(rect);
    KPSRect placed;
    media.GetPlacement(rect, placed);
    QString idText;
    const QString previewName = media.GetResourceString(3, idText);
    KDKPtr<KGSImage> preview;
    if (!previewName.isEmpty() && !idText.isEmpty())
        preview = LoadImageFile(FilePath(idText + "." + previewName.split('.').last()), QColor(), false);
    KDKPtr<KOMObject> object;
    if (placed.right <= placed.left || placed.bottom <= placed.top) {
        if (!m_factory->CreateMultimediaAt(placed.left, placed.top, clip.Get(), preview.Get(), 255, &object))
            return {};
    } else if (!m_factory->CreateMultimedia(placed.left, placed.top, placed.right, placed.bottom, media.GetRotation(),
                                            clip.Get(), preview.Get(), 255, &object)) {
        return {};
    }
    if (!object.IsValid()) return {};
    object->SetVisible(media.IsVisible());
    return object;
}

KDKPtr<KOMObject> KOMFlipchartConverter::CreateGroupObject(KPSNode* node)
{
    KDKPtr<KOSList> members;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&members) || !members.IsValid()) return {};
    // A connector's node groups the connector itself with the objects hung below it.
    std::vector<KPSNode*> children = node->GetChildren();
    const bool connector = node->GetObject() != nullptr && node->GetObject()->GetType() == kTypeConnector;
    if (connector) children.insert(children.begin(), node);
    SortByDrawingOrder(children);
    for (KPSNode* child : children) {
        KDKPtr<KOMObject> object;
        if (child == node) {
            if (auto* c = dynamic_cast<KPSConnector*>(node->GetObject())) object = CreateAnnotation(*c, true);
        } else {
            object = CreateFromNode(child);
        }
        if (object.IsValid()) members->AddTail(object.Get());
    }
    KDKPtr<KOMGroupObject> group;
    if (!m_factory->CreateGroupFromList(members.Get(), &group) || !group.IsValid()) return {};
    KDKPtr<KOMObject> out;
    out = group.Get();
    return out;
}

void KOMFlipchartConverter::CreateBackground(KPSBackground& background, KOMPageObject* page)
{
    for (KPSPrometheanObject* resource : background.GetResources()) {
        auto* image = dynamic_cast<KPSImageAnnotation*>(resource);
        if (image == nullptr) continue;
        KDKPtr<KOMObject> object = CreateImageAnnotation(*image);
        if (!object.IsValid()) continue;
        page->SetBackground(object.Get(), static_cast<uint32_t>(image->GetBackgroundImageMode()));
        return;
    }
}

void KOMFlipchartConverter::ApplyObjectProperties(const KPSPrometheanObject& from, KOMObject* to)
{
    if (from.GetBoolProperty(18) && KDKObjectFactory.IsValid()) {
        const uint8_t one = 1;
        KDKPtr<KOSData> locked;
        if (KDKObjectFactory->CreateData(&one, 1, false, &locked) && locked.IsValid())
            to->SetMetaData(u"LOCKED", locked.Get(), 0);
    }
    const auto* reference = dynamic_cast<const KPSResourceReference*>(from.GetReferencedByAt(0));
    if (reference != nullptr) {
        const QString kind = reference->GetResourceFilePath().value(0);
        const QString named = reference->GetResourceFileLocation(m_registry);
        const QString location = named.isEmpty() ? QString() : FilePath(named);
        if (kind == "audio") {
            // A name refused by FilePath gives no sound; an unnamed one falls back to the bare name.
            const QString sound = !named.isEmpty() ? location : reference->GetResourceFileName();
            if (sound.isEmpty() || (named.isEmpty() && !KPSIsPlainEntryName(sound))) return;
            KDKPtr<KMSMultimediaClip> clip = CreateClip(sound);
            if (clip.IsValid()) {
                to->SetMetaData(u"AUDIO", clip.Get(), 0);
                SetText(to, u"ONCLICK", "AUDIO");
            }
        } else if (kind == "text") {
            SetText(to, u"HYPERLINK", reference->GetResourceFileName());
            SetText(to, u"ONCLICK", "HYPERLINK");
        }
    }
    ApplyActions(from, to);
}

void KOMFlipchartConverter::ApplyActions(const KPSPrometheanObject& from, KOMObject* to)
{
    for (size_t i = 0; i < from.GetActionRefCount(); ++i) {
        const auto* action = dynamic_cast<const KPSAction*>(m_registry.GetObject(from.GetActionRefAt(i)));
        if (action == nullptr) continue;
        SetText(to, u"HYPERLINK", action->GetLinkTarget());
        SetText(to, u"ONCLICK", "HYPERLINK");
    }
}
