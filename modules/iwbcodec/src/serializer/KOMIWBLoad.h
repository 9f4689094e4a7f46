// The state of one IWB load and the conversion of the document model's elements into document
// objects. Everything here belongs to one load on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KOSIWBObjectFactory.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSIO.h"

class KGSImageManager;
class KMSMultimediaClip;

// A link to a page, resolved once every page is read: by the page's number when the file wrote
// "page://N", else by the page the target (with its "#") names.
struct KOMIWBPendingLink {
    KDKPtr<KOMObject> object;
    std::u16string target;
    int64_t pageNumber = -1;
};

struct KOMIWBLoadContext {
    KOMObjectFactory* factory = nullptr;
    KGSImageManager* images = nullptr;
    KDKPtr<KOSIWBObjectFactory> model;
    KDKPtr<KOSZipFileIO> package;
    bool zipped = false;
    std::map<std::u16string, KDKPtr<KGSImage>, std::less<>> imageCache;
    std::map<std::u16string, KDKPtr<KMSMultimediaClip>, std::less<>> clipCache;
    KDKPtr<KOSIWBDocument> iwb;
    KOSEventListener* listener = nullptr;
    // The container read elements are added to, and the svg:g whose values children take over.
    KOSSVGContainer* container = nullptr;
    KOSSVGGroup* styleGroup = nullptr;
    KOSSVGPage* page = nullptr;
    // Every element of the page being read by its id, at any depth: IWB groups name them.
    std::map<std::u16string, KDKPtr<KOSObject>, std::less<>> pageElements;
    std::vector<KOMIWBPendingLink> pendingLinks;
    // The view-box translation: the negated corner of the view box.
    float originX = 0;
    float originY = 0;
    float pageWidth = 0;
    float pageHeight = 0;
    int depth = 0;
    // The folder files that links name are copied into (made on first use), and their number.
    std::string linkFolder;
};

// The conversions: each answers the new object (null when none was made).
KDKPtr<KOMObject> KOMIWBConvertRectangle(KOMIWBLoadContext& context, KOSSVGRectangle* element);
KDKPtr<KOMObject> KOMIWBConvertCircle(KOMIWBLoadContext& context, KOSSVGCircle* element);
KDKPtr<KOMObject> KOMIWBConvertEllipse(KOMIWBLoadContext& context, KOSSVGEllipse* element);
KDKPtr<KOMObject> KOMIWBConvertLine(KOMIWBLoadContext& context, KOSSVGLine* element);
KDKPtr<KOMObject> KOMIWBConvertPolyline(KOMIWBLoadContext& context, KOSSVGPolyline* element);
KDKPtr<KOMObject> KOMIWBConvertPolygon(KOMIWBLoadContext& context, KOSSVGPolygon* element);
KDKPtr<KOMObject> KOMIWBConvertImage(KOMIWBLoadContext& context, KOSSVGImage* element);
KDKPtr<KOMObject> KOMIWBConvertMedia(KOMIWBLoadContext& context, KOSSVGMedia* element);
KDKPtr<KOMObject> KOMIWBConvertText(KOMIWBLoadContext& context, KOSSVGText* element);
// Any element the page container holds, by its type.
KDKPtr<KOMObject> KOMIWBConvertElement(KOMIWBLoadContext& context, KOSObject* element);
// Makes the IWB groups whose members are on the page (all of them with `requireAll`) into group
// objects on `layer`.
void KOMIWBConvertGroups(KOMIWBLoadContext& context, KOMLayerObject* layer, bool requireAll);
// The picture of a package entry, shared by every element that names it; null when missing.
KDKPtr<KGSImage> KOMIWBLoadImage(KOMIWBLoadContext& context, const std::u16string& path);

// Package readers shared with the other importers of zip packages. Each serves one load on one
// thread; the caches hold what was read under the entry name.
using KOMPackageImageCache = std::map<std::u16string, KDKPtr<KGSImage>, std::less<>>;
using KOMPackageClipCache = std::map<std::u16string, KDKPtr<KMSMultimediaClip>, std::less<>>;
// The text after the last '.' of `path` with ASCII letters lower-cased; empty without a '.'.
std::u16string KOMLowerCaseExtension(const std::u16string& path);
// The file extension ("png", "jpg"...) of the picture whose first bytes are `head`; empty when
// they are of no kind known here.
std::u16string KOMSniffImageExtension(const unsigned char* head, size_t size);
// The picture of the package entry `path`, read once (the type by its first bytes, else by its
// extension); null when the entry is missing, of no known type or unreadable.
KDKPtr<KGSImage> KOMLoadPackageImage(KOSZipFileIO* package, KGSImageManager* images, KOMPackageImageCache& cache,
                                     const std::u16string& path);
// The clip of the package entry `path`, made once; null without a multimedia system or when the
// content cannot be used.
KDKPtr<KMSMultimediaClip> KOMOpenPackageClip(KOSZipFileIO* package, KOMPackageClipCache& cache,
                                            const std::u16string& path);
// Copies `stream` from its position to its end into `into` and rewinds `into`; false on a read
// or write error or when more than `limit` bytes come.
bool KOMReadBoundedStream(KOSIO* stream, KOSIO* into, uint64_t limit);
// The clip of a package entry, shared likewise; null without a multimedia system.
KDKPtr<KMSMultimediaClip> KOMIWBOpenPackageClip(KOMIWBLoadContext& context, const std::u16string& path);
void KOMIWBMarkLocked(KOMObject* object);
void KOMIWBMarkClone(KOMObject* object);
// "HYPERLINK" (or "AUDIO" with a clip) and the matching "ONCLICK".
void KOMIWBSetMetaText(KOMObject* object, const char16_t* key, const std::u16string& value);
