// KOMMultimediaObjectImpl: a media clip placed on a page, drawn as its preview picture stretched
// over the normalised rectangle. Clip and preview are shared instances of the factory's table.
// The object carries an action (core option 0x8), so it draws and hit-tests a highlight frame.
#pragma once

#include "KOMObjectImpl.h"
#include "kom/KOMMultimediaObject.h"

class KOMObjectFactoryImpl;

class KOMMultimediaObjectImpl final : public KOMObjectImpl<KOMMultimediaObject> {
public:
    enum class Size { AsGiven, GrowByPreview };

    // With `Size::GrowByPreview` the rectangle grows by the preview's pixel size from (x1, y1)
    // to (x2, y2). Without a preview the clip's picture is used, else a plain 100 x 100 one.
    KOMMultimediaObjectImpl(KOMObjectFactoryImpl* factory, KMSMultimediaClip* clip, KGSImage* preview, float x1,
                            float y1, float x2, float y2, float rotation, uint8_t transparency, Size size,
                            KOSMap* metadata = nullptr, KOSArray* sets = nullptr);

    // False when the clip or a preview could not be had.
    bool IsValid() const { return m_clip != nullptr && m_preview != nullptr; }

    bool GetClip(KMSMultimediaClip** out) override;
    bool GetPreviewImage(KGSImage** out) override;
    void SetPreviewImage(KGSImage* image) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;

protected:
    ~KOMMultimediaObjectImpl() override;
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    KDKPtr<KOMObjectFactoryImpl> m_factory;
    KMSMultimediaClip* m_clip = nullptr; // one reference of the factory's table entry
    KGSImage* m_preview = nullptr;       // likewise
};

// A new 100 x 100 picture filled with KOM_DEFAULT_PREVIEW_COLOR, with one reference; null when it
// cannot be made.
KGSImage* KOMMakeDefaultPreview();
