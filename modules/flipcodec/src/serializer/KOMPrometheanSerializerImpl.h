// KOMPrometheanSerializerImpl: the object model's serializer of flipchart files ("flipchart"),
// load only. Load unpacks the file into a new private folder of the process's temporary folder,
// reads its object model and builds one notebook: a page of one layer for each flipchart page,
// holding the page's ink, shapes, text, pictures, clips and groups in drawing order.
//
// Results of Load: 0 with one document appended; 1 for an empty path, a file that cannot be
// opened, no working folder or no document; 4 when the file holds no flipchart (a header alone,
// no node tree); any other value is the container reader's own.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

#include "KPSObjects.h"
#include "KPSObjectRegistry.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"

class KGSImage;
class KMSMultimediaClip;

inline constexpr uint32_t kKOMFlipchartNoFlipchart = 4;

// The steps that turn the flipchart objects of one load into document objects. The working
// folder holds the file's unpacked entries; every object is made through `factory`.
class KOMFlipchartConverter {
public:
    KOMFlipchartConverter(KOMObjectFactory* factory, QString folder, KPSObjectRegistry& registry)
        : m_factory(factory), m_folder(std::move(folder)), m_registry(registry)
    {
    }

    // The document of the flipchart node: its page children in their order; null when the
    // factory makes no document.
    KDKPtr<KOMDocumentObject> CreateFlipChart(KPSNode* chart);
    KDKPtr<KOMPageObject> CreatePage(KPSNode* page);

    KDKPtr<KOMObject> CreateFromNode(KPSNode* node);
    KDKPtr<KOMObject> CreateAnnotation(KPSAnnotation& annotation, bool connector);
    KDKPtr<KOMObject> CreateTextAnnotation(KPSTextAnnotation& text);
    KDKPtr<KOMObject> CreateImageAnnotation(KPSImageAnnotation& image);
    KDKPtr<KOMObject> CreateMultimedia(KPSMultimedia& media);
    KDKPtr<KOMObject> CreateGroupObject(KPSNode* node);
    void CreateBackground(KPSBackground& background, KOMPageObject* page);
    void ApplyObjectProperties(const KPSPrometheanObject& from, KOMObject* to);
    void ApplyActions(const KPSPrometheanObject& from, KOMObject* to);

    // The picture of a working-folder file; a BMP is keyed first (ConvertBmp). Null when it
    // cannot be read.
    KDKPtr<KGSImage> LoadImageFile(const QString& path, const QColor& key, bool keyed) const;
    KDKPtr<KMSMultimediaClip> CreateClip(const QString& path) const;
    // The path of a file of the working folder.
    QString FilePath(const QString& name) const;

private:
    KOMObjectFactory* m_factory;
    QString m_folder;
    KPSObjectRegistry& m_registry;
};

// A picture file read by Qt; null when it cannot be read or its header states no size or more
// pixels than kpl::codecs::kMaxImagePixels (checked before decoding).
QImage KOMReadBoundedImage(const QString& path);

// A BMP picture keyed for transparency: with `keyed`, every pixel of the key colour (the first
// palette entry of a paletted picture, else `key`) becomes transparent. Null image when the file
// cannot be read.
QImage KOMConvertBmp(const QString& path, const QColor& key, bool keyed);

class KOMPrometheanSerializerImpl final : public KOMSerializer {
public:
    explicit KOMPrometheanSerializerImpl(KOMObjectFactory* factory);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return 1; }
    uint32_t GetModeFlags(uint32_t) override { return 3072; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // Writing flipcharts is not supported.
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 2;
    }

    // A new folder "flipchart-<n>" (mode 0700) in the process's temporary folder; empty when
    // none can be made.
    static QString CreateWorkFolder();

private:
    ~KOMPrometheanSerializerImpl() override = default;

    int32_t m_refCount = 1;
    KDKPtr<KOMObjectFactory> m_factory;
};
