// KOMEditor: the property editor shared by the editor tools and the text editor. It holds the
// line, fill and text properties that the palettes show for the current selection, and it is the
// style receiver into which objects and pens copy their style (KOMObject::GetStyle). Each
// implementation says which operations it keeps; the others answer false, 0 or do nothing.
//
// Property bits (one u32 mask, shared with objects and pens): line and fill 0x01 width,
// 0x02 line colour, 0x04 line style, 0x08 line ends, 0x10 fill colour, 0x20 transparency; text
// 0x100 font face, 0x200 font size, 0x400 text colour, 0x800 styles, 0x1000 alignment,
// 0x2000 bullet. Text style bits: 0x1 bold, 0x2 italic, 0x4 underline, 0x8 strikeout,
// 0x10 superscript, 0x20 subscript, with a mask of the bits that are uniform.
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOMEditor, "{1FC4E6EE-49B6-45DD-A044-929084C873D3}");

class KOMEditor : public KOSEventCaster {
public:
    // The properties the selection has, and those whose value is the same for all of it.
    virtual uint32_t GetSupportedProperties() = 0;
    virtual void SetSupportedProperties(uint32_t mask) = 0;
    virtual uint32_t GetValidProperties() = 0;
    virtual void SetValidProperties(uint32_t mask) = 0;

    virtual float GetLineWidth() = 0;
    virtual uint32_t GetLineColor() = 0;
    virtual uint32_t GetLineStyle() = 0;
    virtual uint32_t GetLineEnds() = 0;
    // Each setter stores the value, marks its bit valid and reports a change (a property event)
    // only when the bit was clear or the value differs; widths within 0.0001 count as equal.
    virtual void SetLineWidth(float width) = 0;
    virtual void SetLineColor(uint32_t argb) = 0;
    virtual void SetLineStyle(uint32_t style) = 0;
    virtual void SetLineEnds(uint32_t ends) = 0;
    virtual uint32_t GetFillColor() = 0;
    virtual void SetFillColor(uint32_t argb) = 0;
    virtual uint8_t GetTransparency() = 0;
    virtual void SetTransparency(uint8_t transparency) = 0;

    // A new string with the font face, one reference for the caller; false when there is none.
    virtual bool GetFontFace(KOSString** out) = 0;
    virtual float GetFontSize() = 0;
    virtual uint32_t GetTextColor() = 0;
    virtual uint32_t GetTextStyles() = 0;
    virtual uint32_t GetTextStyleMask() = 0;
    virtual uint32_t GetAlignment() = 0;
    virtual uint32_t GetBullet() = 0;
    // The face may be null (none).
    virtual void SetFontFace(const char16_t* face) = 0;
    virtual void SetFontSize(float size) = 0;
    virtual void SetTextColor(uint32_t argb) = 0;
    virtual void SetTextStyles(uint32_t styles, uint32_t mask) = 0;
    // 8 left, 0x10 centre, 0x20 right.
    virtual void SetAlignment(uint32_t alignment) = 0;
    virtual void SetBullet(uint32_t bullet) = 0;
};
