// KOMSMARTSerializerImpl: the object model's serializer of notebook lesson files ("notebook"),
// load only. A file is a zip package: "imsmanifest.xml" lists the page files, each an SVG
// document. Load builds one document with a page of one layer for each page file, holding the
// page's shapes, ink, texts, pictures and clips in drawing order.
//
// Results of Load: 0 with one document appended (it may have no pages); 1 without a document
// list; 2 when the file does not open as a zip package; 4 when the factory makes no document.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KOMIWBLoad.h"
#include "KOMSMARTAttributeReader.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

class KMSMultimediaClip;

// A page file inflating beyond this is not read (the manifest likewise).
inline constexpr uint64_t KOM_SMART_MAX_PAGE = 32ull << 20;
// Groups nested deeper than this are left out.
inline constexpr int KOM_SMART_MAX_DEPTH = 64;
// What the files copied beside one clip may come to.
inline constexpr size_t KOM_SMART_MAX_ATTACHMENT_FILES = 10000;
inline constexpr uint64_t KOM_SMART_MAX_ATTACHMENT_BYTES = 512ull << 20;
// Attachment folder numbers tried.
inline constexpr int KOM_SMART_MAX_ATTACHMENT_FOLDERS = 100000;

// The state of one load: the package, the caches and tables of the readers and the values that
// enclosing groups hand down.
struct KOM_SMART_CONTEXT {
    KDKPtr<KOSZipFileIO> zip;
    KOMPackageImageCache images;
    KOMPackageClipCache clips;
    std::map<std::u16string, KDKPtr<KOMObject>, std::less<>> defs;
    // The defs objects already placed: a later use gets a copy, so no object has two parents.
    std::set<KOMObject*> placedDefs;
    std::vector<std::u16string> pages;
    float offsetX = 0;
    float offsetY = 0;
    float scaleX = 0;
    float scaleY = 0;
    float rotation = 0;
    int depth = 0;
    uint32_t result = 4;
};

class KOMSMARTSerializerImpl final : public KOMSerializer {
public:
    KOMSMARTSerializerImpl(KOMObjectFactory* factory, KGSImageManager* images);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetExtension(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    uint32_t GetCapabilities() override { return 1; }
    uint32_t GetModeFlags(uint32_t) override { return 3072; }
    uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved, KOSEventListener* progress,
                  uint32_t flag) override;
    // Writing notebook lesson files is not supported.
    uint32_t Save(KOSCollection*, const char16_t*, uint32_t, uint32_t, const char16_t*, KOSEventListener*,
                  uint32_t) override
    {
        return 2;
    }

    // The page entry names of the manifest, in order.
    static std::vector<std::u16string> ReadManifest(KOSXMLDocument* manifest);
    static int ReadOrganizations(KOSXMLElement* manifest);

    KDKPtr<KOMPageObject> ReadPage(KOSXMLElement* svg, KOM_SMART_CONTEXT& context);
    KDKPtr<KGSImage> GetImage(const std::u16string& entry, KOM_SMART_CONTEXT& context);
    KDKPtr<KMSMultimediaClip> GetClip(const std::u16string& entry, KOM_SMART_CONTEXT& context);

    // The element readers: each answers the object made, or null.
    KDKPtr<KOMObject> ReadChild(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    void ReadDefs(KOSXMLElement* defs, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadGroup(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadLine(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadRect(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadEllipse(KOSXMLElement* element, KOM_SMART_CONTEXT& context, bool circle);
    KDKPtr<KOMObject> ReadPointObject(KOSXMLElement* element, KOM_SMART_CONTEXT& context, const std::u16string& tag);
    KDKPtr<KOMObject> ReadText(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadImage(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    KDKPtr<KOMObject> ReadMultimedia(KOSXMLElement* element, KOM_SMART_CONTEXT& context);
    // The RTF of a text element; `rect` grows with its runs from (-32767, ...) and the answer
    // counts the runs read.
    size_t ReadRichText(KOSXMLElement* element, std::u16string& rtf, float translateX, float translateY, float scaleX,
                        float scaleY, float editWidth, float editHeight, KOSRECT& rect);
    // Visibility and the product's attributes of a new object; null when there is none.
    KDKPtr<KOMObject> Finish(KOSXMLElement* element, KOMObject* object, KOM_SMART_CONTEXT& context);
    void ReadVisibility(KOSXMLElement* element, KOMObject* object);
    void ReadSmartAttributes(KOSXMLElement* element, KOMObject* object, KOM_SMART_CONTEXT& context);

    // A new folder "attachment_<N>" below "smart_attachments" of the process's temporary folder;
    // empty when none can be made.
    static std::u16string CreateAttachmentFolder();
    // Copies the package entries below the folder of `link` (but clips) into `folder`; answers
    // how many files were copied. Names that could leave the folder are passed over.
    static size_t CopyAttachmentFiles(KOSZipFileIO* zip, const std::u16string& link, const std::u16string& folder);

    const KOMSMARTAttributeReader& Attributes() const { return m_attributes; }

private:
    ~KOMSMARTSerializerImpl() override = default;
    void Log(uint32_t level, const char* function, const std::u16string& text);

    int32_t m_refCount = 1;
    KOMSMARTAttributeReader m_attributes;
    KDKPtr<KOMObjectFactory> m_factory;
    KDKPtr<KGSImageManager> m_images;
};

// The child nodes of `parent` that are elements, in order.
std::vector<KDKPtr<KOSXMLElement>> KOMSMARTChildElements(KOSXMLNode* parent);
std::u16string KOMSMARTTagName(KOSXMLElement* element);
// The offset rule of ellipses and pictures: a negative offset mirrors both edges of that axis.
void KOMSMARTMirrorBox(const KOM_SMART_CONTEXT& context, KOSRECT& rect);
