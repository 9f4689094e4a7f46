// KOMImageObjectImpl: a picture of the factory's shared image table drawn over the object's
// rectangle. Only the transparency is a style; the picture never changes after construction.
#pragma once

#include "KOMObjectImpl.h"
#include "kom/KOMImageObject.h"

class KOMObjectFactoryImpl;

class KOMImageObjectImpl final : public KOMObjectImpl<KOMImageObject> {
public:
    // At a point: the rectangle is the picture's pixel size, one unit per pixel.
    KOMImageObjectImpl(KOMObjectFactoryImpl* factory, KGSImage* image, uint8_t transparency, float x, float y);
    // In a rectangle, as given.
    KOMImageObjectImpl(KOMObjectFactoryImpl* factory, KGSImage* image, float x1, float y1, float x2, float y2,
                       float rotation, uint8_t transparency, KOSMap* metadata = nullptr, KOSArray* sets = nullptr);

    // False when the shared picture could not be had (no image, or no memory for its copy).
    bool IsValid() const { return m_image != nullptr; }

    bool GetImage(KGSImage** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;

protected:
    ~KOMImageObjectImpl() override;
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    void InitImage(KGSImage* image, uint8_t transparency);

    KDKPtr<KOMObjectFactoryImpl> m_factory;
    KGSImage* m_image = nullptr; // one reference of the factory's table entry
};

// Sets FIXED_ASPECT_RATIO to the one-byte value 1 (flags 0).
void KOMSetFixedAspectRatio(KOMObject* object);
