// Pens: turn one press, drag and release gesture in page coordinates into one new document
// object. A pen has no lock and serves one thread (the view's window thread); only its reference
// count is atomic. The object a pen builds has no parent until the caller inserts it.
#pragma once

#include <cstdint>

#include "kom/KOMTypes.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"

class KGSGraphics;
class KOMEditor;
class KOMObject;

KOS_DEFINE_ID(IID_KOMObjectPen, "{08AC1951-DF94-400F-A655-5E0C5427C499}");
KOS_DEFINE_ID(IID_KOMTextObjectPen, "{653A9493-0779-412E-ADD7-0F8393E434A3}");

// Input flags of PenDown, PenMove and PenUp; other bits are ignored.
enum : uint32_t {
    KOM_PEN_FLAG_SNAP_TO_GRID = 1, // snap the point to the grid spacing passed with the call
    KOM_PEN_FLAG_CONSTRAIN = 4,    // lines stay horizontal, other shapes keep their aspect ratio
};

// Transparency of the preview of a pen whose own style would draw nothing.
inline constexpr uint8_t KOM_PEN_PREVIEW_TRANSPARENCY = 0x10;

// Text pen settings.
enum : uint32_t {
    KOM_PROP_FONT_NAME = 0x100,
    KOM_PROP_FONT_SIZE = 0x200,
    KOM_PROP_TEXT_COLOR = 0x400,
    KOM_PROP_FONT_STYLE = 0x800,
    KOM_PROP_TEXT_ALIGNMENT = 0x1000,
    KOM_PROP_ALL_TEXT = 0x1F00,
};

class KOMObjectPen : public KOSInterface {
public:
    // The type code of the objects the pen makes (KOM_TYPE_...).
    virtual uint32_t GetType() = 0;
    // `time` is the input's time stamp in milliseconds.
    virtual void PenDown(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) = 0;
    virtual void PenMove(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) = 0;
    // Hands the finished object to `out` with the pen's reference; false and null without one.
    virtual bool PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing) = 0;
    // Draws the preview.
    virtual void Draw(KGSGraphics* graphics, uint32_t drawFlags) = 0;
    // The area to repaint since the last call, grown by 4 and rounded outwards to whole units of
    // the view (window pixels with the view's page-to-window transform), in page units; returns
    // `out`.
    virtual KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform* transform) = 0;
    virtual uint32_t GetSupportedProperties() = 0;
    virtual float GetLineWidth() = 0;
    virtual uint32_t GetLineColor() = 0;
    virtual uint32_t GetLineStyle() = 0;
    virtual uint32_t GetLineCaps() = 0;
    virtual uint32_t GetFillColor() = 0;
    virtual uint8_t GetTransparency() = 0;
    // A setter whose property the pen does not support does nothing.
    virtual void SetLineWidth(float width) = 0;
    virtual void SetLineColor(uint32_t argb) = 0;
    virtual void SetLineStyle(uint32_t style) = 0;
    virtual void SetLineCaps(uint32_t caps) = 0;
    virtual void SetFillColor(uint32_t argb) = 0;
    virtual void SetTransparency(uint8_t transparency) = 0;
    // Copies the pen's settings into an editor's style sink.
    virtual void GetStyle(KOMEditor* sink) = 0;
};

class KOMTextObjectPen : public KOMObjectPen {
public:
    // With a stored name `out` receives a new copy; without one `out` is left as it is and the
    // result says whether it holds a string.
    virtual bool GetFontName(KOSString** out) = 0;
    virtual float GetFontSize() = 0;
    virtual uint32_t GetTextColor() = 0;
    virtual uint32_t GetFontStyle() = 0;
    virtual uint32_t GetTextAlignment() = 0;
    // Null or empty releases the stored name.
    virtual void SetFontName(const char16_t* name) = 0;
    virtual void SetFontSize(float size) = 0;
    virtual void SetTextColor(uint32_t argb) = 0;
    virtual void SetFontStyle(uint32_t style) = 0;
    virtual void SetTextAlignment(uint32_t alignment) = 0;
};
