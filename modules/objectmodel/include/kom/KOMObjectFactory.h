// The object factory service and its two facets, the serializer manager and the ink recognition
// manager, with the serializer and recognizer interfaces they keep.
//
// Every Create... hands the new object out with one reference and returns true; false with null
// when it cannot be made.
#pragma once

#include "kom/KOMContainers.h"
#include "kos/KOSString.h"

class KGSImage;
class KMSMultimediaClip;
class KOMRegionArea;
class KOMAttachmentObject;
class KOMObjectPen;
class KOSData;
class KOSEventListener;

class KOMObjectFactory : public KOSInterface {
public:
    virtual bool CreateLine(float x1, float y1, float x2, float y2, float width, uint32_t lineColor, uint32_t lineStyle,
                            uint32_t lineCaps, uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateRectangle(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                                 uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateRotatedRectangle(float x1, float y1, float x2, float y2, float rotation, float width,
                                        uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                        uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateEllipse(float x1, float y1, float x2, float y2, float width, uint32_t lineColor,
                               uint32_t lineStyle, uint32_t fillColor, uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateRotatedEllipse(float x1, float y1, float x2, float y2, float rotation, float width,
                                      uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                      uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreatePolygon(float x1, float y1, float x2, float y2, float rotation, const KOS_POINTF* points,
                               uint32_t count, float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                               uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreatePolygonFromPen(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                      uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                      KOMObject** out) = 0;
    // No stroke for count 0 or a stroke kind (low 16 bits of the style) other than 0 and 1.
    virtual bool CreateStroke(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                              uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps, KOMObject** out) = 0;
    virtual bool CreateStrokeWithRect(float x1, float y1, float x2, float y2, float rotation, const KOS_POINTF* points,
                                      uint32_t count, float width, uint32_t lineColor, uint8_t transparency,
                                      uint32_t strokeStyle, KOSData* timeStamps, KOMObject** out) = 0;
    virtual bool CreateText(float x1, float y1, float x2, float y2, float width, uint32_t lineColor, uint32_t lineStyle,
                            uint32_t fillColor, uint8_t transparency, const char16_t* richText, KOMObject** out) = 0;
    virtual bool CreateRotatedText(float x1, float y1, float x2, float y2, float rotation, float width,
                                   uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                   const char16_t* richText, KOMObject** out) = 0;
    virtual bool CreateImage(float x1, float y1, float x2, float y2, float rotation, KGSImage* image,
                             uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateImageAt(float x, float y, KGSImage* image, uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateImageOpaque(float x1, float y1, float x2, float y2, float rotation, KGSImage* image,
                                   KOMObject** out) = 0;
    virtual bool CreateImageAtOpaque(float x, float y, KGSImage* image, KOMObject** out) = 0;
    virtual bool CreateMultimedia(float x1, float y1, float x2, float y2, float rotation, KMSMultimediaClip* clip,
                                  KGSImage* preview, uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateMultimediaAt(float x, float y, KMSMultimediaClip* clip, KGSImage* preview,
                                    uint8_t transparency, KOMObject** out) = 0;
    virtual bool CreateRegionArea(KOSShape* shape, const char16_t* name, const char16_t* value, uint32_t flags,
                                  KOMRegionArea** out) = 0;
    virtual bool CreateAttachment(const char16_t* sourcePath, bool directory, uint32_t options,
                                  KOMAttachmentObject** out) = 0;
    // Members that already have a parent are skipped.
    virtual bool CreateGroup(float x1, float y1, float x2, float y2, float rotation, KOSList* members,
                             KOMGroupObject** out) = 0;
    virtual bool CreateGroupFromList(KOSList* members, KOMGroupObject** out) = 0;
    virtual bool CreateCollection(KOSList* members, KOMGroupObject** out) = 0;
    virtual bool CreateCollectionInRect(float x1, float y1, float x2, float y2, float rotation, KOSList* members,
                                        KOMGroupObject** out) = 0;
    virtual bool CreateLayer(KOSList* objects, KOMLayerObject** out) = 0;
    // 0xFFFFFFFF (-1) as the fill colour: no colour, drawn white.
    virtual bool CreatePage(float width, float height, uint32_t fillColor, KOSList* layers, KOMPageObject** out) = 0;
    virtual bool CreateDocument(KOSList* pages, KOMDocumentObject** out) = 0;
    virtual bool CreateSelection(float handleSize, uint32_t colorA, uint32_t colorB, uint32_t colorC,
                                 uint32_t colorD, KOMDocumentObject* document, KOMSelectionObject** out) = 0;
    virtual bool CreateLinePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t lineCaps,
                               uint8_t transparency, KOMObjectPen** out) = 0;
    virtual bool CreateRectanglePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                    uint8_t transparency, KOMObjectPen** out) = 0;
    virtual bool CreateEllipsePen(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                  uint8_t transparency, KOMObjectPen** out) = 0;
    virtual bool CreatePolygonPen(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                  uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                  KOMObjectPen** out) = 0;
    virtual bool CreateStrokePen(float width, uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                                 uint32_t unused, KOMObjectPen** out) = 0;
    virtual bool CreateImagePen(KGSImage* image, uint8_t transparency, KOMObjectPen** out) = 0;
    virtual bool CreateImagePen(KGSImage* image, KOMObjectPen** out) = 0;
    virtual bool CreateTextPen(const char16_t* text, const char16_t* fontName, float fontSize, uint32_t textColor,
                               uint32_t fontStyle, uint32_t alignment, KOMObjectPen** out) = 0;
    virtual bool CreateMultimediaPen(KMSMultimediaClip* clip, uint8_t transparency, KOMObjectPen** out) = 0;
    // The type bit of the GUID: 0x10000 for the first, doubling; the same bit again for a known
    // GUID; 0 once every bit is handed out.
    virtual uint32_t RegisterObjectType(const GUID* type) = 0;
    // The number of the GUID: 160 for the first, then one more each; the same again for a known one.
    virtual uint32_t RegisterNamedId(const GUID* id) = 0;
};

// Serializer capabilities and mode flags.
enum : uint32_t {
    KOM_SERIALIZER_CAN_LOAD = 1,
    KOM_SERIALIZER_CAN_SAVE = 2,
    KOM_SERIALIZER_ASK_SIZE = 4,
    KOM_SERIALIZER_ASK_TEMPLATE = 8,
    KOM_SERIALIZER_PAGE_SELECTION = 0x400,
    KOM_SERIALIZER_WHOLE_DOCUMENT = 0x800,
};

// A save result every serializer may give besides 0 (written) and its own failures: nothing was
// written because the objects pass what the format holds; the file at the path is kept.
enum : uint32_t { KOM_SAVE_TOO_LARGE = 7 };

// A save that wrote its objects changed to fit the format says so to its progress listener at the
// end, before Save returns, on the thread that called it: a serializer status event (group 8,
// code 0) of state KOM_SAVE_STATE_TEXTS_CUT whose `current` counts the texts cut to what they show.
enum : uint32_t { KOM_SAVE_STATE_TEXTS_CUT = 3 };

class KOMSerializer : public KOSInterface {
public:
    // The format's extension, without a dot.
    virtual bool GetExtension(KOSString** out) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual uint32_t GetCapabilities() = 0;
    // For operation 1 (load) or 2 (save).
    virtual uint32_t GetModeFlags(uint32_t operation) = 0;
    virtual uint32_t Load(KOSList* documents, const char16_t* path, const char16_t* reserved,
                          KOSEventListener* progress, uint32_t flag) = 0;
    virtual uint32_t Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                          const char16_t* templateFolder, KOSEventListener* progress, uint32_t flag) = 0;
};

// Serializers are filed by their case-folded extension; the manager's events (group 7) go to the
// factory's listeners (KOSEventCaster on the factory object).
class KOMSerializerManager : public KOSInterface {
public:
    // Replaces an earlier serializer of the same extension; false without an extension.
    virtual bool AddSerializer(KOMSerializer* serializer) = 0;
    // False when no serializer was filed under the extension.
    virtual bool RemoveSerializer(const char16_t* extension) = 0;
    virtual bool GetSerializer(const char16_t* extension, KOMSerializer** out) = 0;
    // A new list, in registration order, of the serializers whose capabilities hold every
    // required and no excluded bit and whose mode flags for the lowest required capability share
    // a bit with `modeMask`. `flag` is not used.
    virtual bool GetSerializers(uint32_t required, uint32_t excluded, uint32_t modeMask, KOSList** out,
                                uint32_t flag) = 0;
    virtual bool SupportsExtension(const char16_t* extension, uint32_t capabilities, uint32_t mode) = 0;
};

class KOMInkRecognizer : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual uint32_t GetId() = 0;
    // 0 handwriting, 1 shapes.
    virtual uint32_t GetKind() = 0;
    virtual bool Recognize(KOSCollection* input, KOSList** out, uint32_t reserved1, uint32_t reserved2) = 0;
};

class KOMInkRecognitionManager : public KOSInterface {
public:
    // A new id from 1 for the recognizer.
    virtual bool AddRecognizer(KOMInkRecognizer* recognizer, uint32_t* id) = 0;
    virtual bool RemoveRecognizer(uint32_t id) = 0;
    virtual bool GetRecognizer(uint32_t id, KOMInkRecognizer** out) = 0;
    // The recognizers of that kind in registration order (only the first with `firstOnly`);
    // false and null when none matches.
    virtual bool GetRecognizers(uint32_t kind, KOSList** out, uint32_t firstOnly) = 0;
    // Whether `object` is an ink stroke or holds one, looking inside groups and collections.
    // `recognizer` and `flag` are not read.
    virtual bool CanRecognize(uint32_t recognizer, KOMObject* object, uint32_t flag) = 0;
    // Runs the recognizer over the ink strokes of `selection` (collections expanded): in one undo
    // step of `document`, the recognized strokes that lie in `layer` are removed, the results take
    // the place of the lowest of them (on top when none lay in the layer) and become the
    // selection. False when there is no such recognizer, no stroke, or no result.
    virtual bool RecognizeSelection(uint32_t recognizer, KOMSelectionObject* selection, KOMLayerObject* layer,
                                    KOMDocumentObject* document, uint32_t reserved, uint32_t flag) = 0;
};
