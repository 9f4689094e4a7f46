// KOMObjectFactoryImpl: the one object factory of the module. Answers KOMObjectFactory, and with
// facets of the same object KOMSerializerManager and KOMInkRecognitionManager; it also casts the
// managers' events (groups 7 and 9) to the listeners added through KOSEventCaster.
//
// One re-entrant lock guards the registries; events are cast after it is released.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSEvent.h"

// Manager events: serializer +16, extension text +24 (group 7); recognizer +16, id +24 (group 9).
struct KOM_MANAGER_RECORD : KOM_OBJECT_RECORD {
    const char16_t* extension;
    KOSEventAccessorProc extensionAccessor;
    uint32_t id;
    KOMValueAccessorProc idAccessor;
};

class KOMObjectFactoryImpl : public KOMObjectFactory,
                             public KOMSerializerManager,
                             public KOMInkRecognitionManager,
                             public KOSEventCaster {
public:
    // Count 1; null when memory runs out or no event caster can be made.
    static KOMObjectFactoryImpl* Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Leaf objects and pens come with their own types; until a type exists its creator answers
    // false and null.
    bool CreateLine(float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t, KOMObject** out) override;
    bool CreateRectangle(float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t,
                         KOMObject** out) override;
    bool CreateRotatedRectangle(float, float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t,
                                KOMObject** out) override;
    bool CreateEllipse(float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t,
                       KOMObject** out) override;
    bool CreateRotatedEllipse(float, float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t,
                              KOMObject** out) override;
    bool CreatePolygon(float, float, float, float, float, const KOS_POINTF*, uint32_t, float, uint32_t, uint32_t,
                       uint32_t, uint8_t, KOMObject** out) override;
    bool CreatePolygonFromPen(const KOS_POINTF*, uint32_t, float, uint32_t, uint32_t, uint32_t, uint8_t,
                              KOMObject** out) override;
    bool CreateStroke(const KOS_POINTF*, uint32_t, float, uint32_t, uint8_t, uint32_t, KOSData*,
                      KOMObject** out) override;
    bool CreateStrokeWithRect(float, float, float, float, float, const KOS_POINTF*, uint32_t, float, uint32_t, uint8_t,
                              uint32_t, KOSData*, KOMObject** out) override;
    bool CreateText(float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t, const char16_t*,
                    KOMObject** out) override;
    bool CreateRotatedText(float, float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint8_t,
                           const char16_t*, KOMObject** out) override;
    bool CreateImage(float, float, float, float, float, KGSImage*, uint8_t, KOMObject** out) override;
    bool CreateImageAt(float, float, KGSImage*, uint8_t, KOMObject** out) override;
    bool CreateImageOpaque(float, float, float, float, float, KGSImage*, KOMObject** out) override;
    bool CreateImageAtOpaque(float, float, KGSImage*, KOMObject** out) override;
    bool CreateMultimedia(float, float, float, float, float, KMSMultimediaClip*, KGSImage*, uint8_t,
                          KOMObject** out) override;
    bool CreateMultimediaAt(float, float, KMSMultimediaClip*, KGSImage*, uint8_t, KOMObject** out) override;
    bool CreateRegionArea(KOSShape*, const char16_t*, const char16_t*, uint32_t, KOMRegionArea** out) override;
    bool CreateAttachment(const char16_t*, bool, uint32_t, KOMAttachmentObject** out) override;
    bool CreateGroup(float x1, float y1, float x2, float y2, float rotation, KOSList* members,
                     KOMGroupObject** out) override;
    bool CreateGroupFromList(KOSList* members, KOMGroupObject** out) override;
    bool CreateCollection(KOSList* members, KOMGroupObject** out) override;
    bool CreateCollectionInRect(float x1, float y1, float x2, float y2, float rotation, KOSList* members,
                                KOMGroupObject** out) override;
    bool CreateLayer(KOSList* objects, KOMLayerObject** out) override;
    bool CreatePage(float width, float height, uint32_t fillColor, KOSList* layers, KOMPageObject** out) override;
    bool CreateDocument(KOSList* pages, KOMDocumentObject** out) override;
    bool CreateSelection(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC, uint32_t colorD,
                         KOMDocumentObject* document, KOMSelectionObject** out) override;
    bool CreateLinePen(float, uint32_t, uint32_t, uint32_t, uint8_t, KOMObjectPen** out) override;
    bool CreateRectanglePen(float, uint32_t, uint32_t, uint32_t, uint8_t, KOMObjectPen** out) override;
    bool CreateEllipsePen(float, uint32_t, uint32_t, uint32_t, uint8_t, KOMObjectPen** out) override;
    bool CreatePolygonPen(const KOS_POINTF*, uint32_t, float, uint32_t, uint32_t, uint32_t, uint8_t,
                          KOMObjectPen** out) override;
    bool CreateStrokePen(float, uint32_t, uint8_t, uint32_t, uint32_t, KOMObjectPen** out) override;
    bool CreateImagePen(KGSImage*, uint8_t, KOMObjectPen** out) override;
    bool CreateImagePen(KGSImage*, KOMObjectPen** out) override;
    bool CreateTextPen(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t,
                       KOMObjectPen** out) override;
    bool CreateMultimediaPen(KMSMultimediaClip*, uint8_t, KOMObjectPen** out) override;
    uint32_t RegisterObjectType(const GUID* type) override;
    uint32_t RegisterNamedId(const GUID* id) override;

    bool AddSerializer(KOMSerializer* serializer) override;
    bool RemoveSerializer(const char16_t* extension) override;
    bool GetSerializer(const char16_t* extension, KOMSerializer** out) override;
    bool GetSerializers(uint32_t required, uint32_t excluded, uint32_t modeMask, KOSList** out,
                        uint32_t flag) override;
    bool SupportsExtension(const char16_t* extension, uint32_t capabilities, uint32_t mode) override;

    bool AddRecognizer(KOMInkRecognizer* recognizer, uint32_t* id) override;
    bool RemoveRecognizer(uint32_t id) override;
    bool GetRecognizer(uint32_t id, KOMInkRecognizer** out) override;
    bool GetRecognizers(uint32_t kind, KOSList** out, uint32_t firstOnly) override;
    bool CanRecognize(uint32_t recognizer, KOMObject* object, uint32_t flag) override;
    bool RecognizeSelection(uint32_t recognizer, KOMSelectionObject* selection, KOMLayerObject* layer,
                            KOMDocumentObject* document, uint32_t reserved, uint32_t flag) override;

    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    // The shared instance equal to `resource` (images and clips alike, by KOSObject::Compare),
    // with a reference for the caller; a clone of it becomes the shared instance when there is
    // none. Null when the clone cannot be made.
    KOSObject* AddImageReference(KOSObject* resource);
    // Gives back one reference to the shared instance equal to `resource`; the table forgets it
    // when only its own reference is left.
    void ReleaseImageReference(KOSObject* resource);

protected:
    KOMObjectFactoryImpl();
    virtual ~KOMObjectFactoryImpl();
    // Makes the event caster; false without an event factory.
    bool Initialize();

private:
    // Casts a manager event (object-model type) to the factory's listeners.
    void CastEvent(uint32_t group, uint32_t code, KOSInterface* subject, const char16_t* extension, uint32_t id);
    KOMSerializer* FindSerializer(const std::u16string& extension);

    std::atomic<int32_t> m_refCount{1};
    std::recursive_mutex m_lock;
    std::vector<std::pair<GUID, uint32_t>> m_objectTypes;
    std::vector<std::pair<GUID, uint32_t>> m_namedIds;
    uint32_t m_nextTypeBit = 0x10000;
    uint32_t m_nextNamedId = 160;

    // Serializers: in registration order, and by case-folded extension.
    std::vector<std::pair<std::u16string, KDKPtr<KOMSerializer>>> m_serializers;
    // Recognizers by id, in registration order.
    std::vector<std::pair<uint32_t, KDKPtr<KOMInkRecognizer>>> m_recognizers;
    uint32_t m_nextRecognizerId = 1;
    KDKPtr<KOSEventCasterControl> m_caster;
    // The shared images and clips, each with the table's own reference.
    std::vector<KOSObject*> m_resources;
};
