// The pens of objects that start from a fixed content: a text box, a picture, a media clip and a
// polygon template. Each makes its object as a point at pen-down that the drag stretches out
// (the base pen's rules), so a constrained drag always gives a square box.
#pragma once

#include <vector>

#include "KOMObjectPenImpl.h"

class KGSImage;
class KMSMultimediaClip;
class KOMObjectFactoryImpl;

// Text boxes holding the pen's plain text, turned into rich text with the pen's font settings.
// While its own style draws nothing the pen outlines the box with a thin black frame.
class KOMTextObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMTextObjectPenImpl(const char16_t* text, KOMObjectFactory* factory);

    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;

protected:
    bool CreateObject(float x, float y, KOMObject** out) override;

private:
    std::u16string m_text;
};

// Pictures of the factory's shared image table. The pen's transparency is the only style and
// goes to every image it makes.
class KOMImageObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMImageObjectPenImpl(KGSImage* image, KOMObjectFactoryImpl* factory);
    bool IsValid() const { return m_image != nullptr; }

protected:
    ~KOMImageObjectPenImpl() override;
    bool CreateObject(float x, float y, KOMObject** out) override;

private:
    KDKPtr<KOMObjectFactoryImpl> m_shared;
    KGSImage* m_image = nullptr; // one reference of the table entry
};

// Multimedia objects of a shared clip, each taking its preview from the clip. Reports the
// multimedia type; the transparency is its only style.
class KOMMultimediaObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMMultimediaObjectPenImpl(KMSMultimediaClip* clip, KOMObjectFactoryImpl* factory);
    bool IsValid() const { return m_clip != nullptr; }

protected:
    ~KOMMultimediaObjectPenImpl() override;
    bool CreateObject(float x, float y, KOMObject** out) override;

private:
    KDKPtr<KOMObjectFactoryImpl> m_shared;
    KMSMultimediaClip* m_clip = nullptr; // one reference of the table entry
};

// Polygons of a template whose points only give the shape: the drag stretches it over the box.
class KOMPolygonObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMPolygonObjectPenImpl(const KOS_POINTF* points, uint32_t count, KOMObjectFactory* factory);

protected:
    bool CreateObject(float x, float y, KOMObject** out) override;

private:
    std::vector<KOS_POINTF> m_points;
};
