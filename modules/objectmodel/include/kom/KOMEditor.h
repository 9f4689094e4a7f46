// The editor's style sink through which pens, objects and style transfers report a style.
// Declared here until the editor's tools declare it; the document manager is the editor's
// (modules/editor, kom/KOMDocumentManager.h).
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"

// A style receiver. Each setter marks its property bit as defined, stores the value and fires the
// editor's change event when the value changed.
class KOMEditor : public KOSInterface {
public:
    // KOM_PROP_... bits.
    virtual void SetSupportedProperties(uint32_t mask) = 0;
    virtual void SetLineWidth(float width) = 0;
    virtual void SetLineColor(uint32_t argb) = 0;
    virtual void SetLineStyle(uint32_t style) = 0;
    virtual void SetLineEnds(uint32_t caps) = 0;
    virtual void SetFillColor(uint32_t argb) = 0;
    virtual void SetTransparency(uint8_t transparency) = 0;
    // Text settings (bits 0x100 to 0x1000). The name may be null.
    virtual void SetFontName(const char16_t* name) = 0;
    virtual void SetFontSize(float size) = 0;
    virtual void SetTextColor(uint32_t argb) = 0;
    virtual void SetFontStyle(uint32_t style, uint32_t mask) = 0;
    virtual void SetTextAlignment(uint32_t alignment) = 0;
};
