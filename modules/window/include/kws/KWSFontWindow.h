// KWSFontWindow: the font dialog. Made by KWSWindowFactory::CreateFontWindow; run with
// KWSModalWindow::DoModal (1 when the user confirmed a font, which is then stored, else 0). The
// style mask says which style bits are meaningful: bits outside it are neither shown nor
// returned, and the user's changes to the style list, underline or strikeout add theirs, also
// in a run that is then cancelled.
#pragma once

#include <cstdint>

#include "kos/KOSString.h"
#include "kws/KWSModalWindow.h"

KOS_DEFINE_ID(IID_KWSFontWindow, "{58650025-4574-4E2B-80CD-B308BCD34B67}");

// Style bits (and mask bits).
enum : uint32_t {
    KWS_FONT_BOLD = 0x1,
    KWS_FONT_ITALIC = 0x2,
    KWS_FONT_UNDERLINE = 0x4,
    KWS_FONT_STRIKEOUT = 0x8,
};

// The largest point size SetPointSize keeps.
inline constexpr uint32_t KWS_FONT_MAX_POINT_SIZE = 1638;

class KWSFontWindow : public KWSModalWindow {
public:
    // SetFaceName, SetPointSize, SetColor and SetFontStyle in this order.
    virtual void SetFont(const char16_t* face, uint32_t pointSize, uint32_t colour, uint32_t style,
                         uint32_t styleMask) = 0;
    // Null stores an empty face.
    virtual void SetFaceName(const char16_t* face) = 0;
    // A size above KWS_FONT_MAX_POINT_SIZE (compared without sign, so -1 too) is stored as that.
    virtual void SetPointSize(uint32_t pointSize) = 0;
    // 0xAARRGGBB; 0x00FFFFFF means no colour given (kept after a run in which the colour list was
    // left alone). A chosen colour is opaque.
    virtual void SetColor(uint32_t colour) = 0;
    virtual void SetFontStyle(uint32_t style, uint32_t styleMask) = 0;
    // The four values, then GetFaceName's answer.
    virtual bool GetFont(int32_t* pointSize, uint32_t* colour, uint32_t* style, uint32_t* styleMask,
                         KOSString** face) = 0;
    virtual bool GetFaceName(KOSString** out) = 0;
    // -1 when no size was given at creation; 0 after a confirmed run without a size.
    virtual int32_t GetPointSize() = 0;
    virtual uint32_t GetColor() = 0;
    virtual uint32_t GetFontStyle() = 0;
    virtual uint32_t GetFontStyleMask() = 0;
};
