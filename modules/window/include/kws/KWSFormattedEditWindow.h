// KWSFormattedEditWindow: a multi-line rich text field (face, size, colour, bold, italic,
// underline, strikeout, super- and subscript, paragraph alignment, bullets) whose content moves
// in and out as RTF. Colours are 0xAARRGGBB; read colours always have alpha 0xFF.
#pragma once

#include <cstdint>

#include "kws/KWSTextWindow.h"

KOS_DEFINE_ID(IID_KWSFormattedEditWindow, "{0A96EE6A-B34F-45E3-BB82-740FF3E51063}");

// Own style flags of the formatted edit window.
inline constexpr uint32_t KWS_FORMATTED_EDIT_NOWRAP = 0x10000000;   // lines are not wrapped
inline constexpr uint32_t KWS_FORMATTED_EDIT_AUTOSIZE = 0x20000000; // no scroll bars; grows with its content

// KWS_FONT_STYLE bits.
inline constexpr uint32_t KWS_FONT_STYLE_BOLD = 0x01;
inline constexpr uint32_t KWS_FONT_STYLE_ITALIC = 0x02;
inline constexpr uint32_t KWS_FONT_STYLE_UNDERLINE = 0x04;
inline constexpr uint32_t KWS_FONT_STYLE_STRIKEOUT = 0x08;
inline constexpr uint32_t KWS_FONT_STYLE_SUPERSCRIPT = 0x10;
inline constexpr uint32_t KWS_FONT_STYLE_SUBSCRIPT = 0x20;

// The ranges of KWSEditWindow::GetTextRange are (start, end) here as in every edit window.
class KWSFormattedEditWindow : public KWSEditWindow {
public:
    // RTF of the whole text without any CR; the string is the caller's. False (out untouched)
    // when the control streamed out nothing.
    virtual bool GetRtf(KOSString** out) = 0;
    // Replaces the whole text; null counts as empty.
    virtual bool SetRtf(const char16_t* rtf) = 0;
    virtual bool ReplaceSelectionRtf(const char16_t* rtf) = 0;
    // Character formats apply to the whole text while it is empty, else to the selection (an
    // empty selection: to what is typed next there). Queries read the selection.
    virtual int32_t SetTextColor(uint32_t argb) = 0;
    // 0xFFFFFF when the selection mixes colours.
    virtual uint32_t GetTextColor() = 0;
    // At most 31 characters of the name are used.
    virtual int32_t SetFontName(const char16_t* face) = 0;
    // Null and false when the selection mixes faces.
    virtual bool GetFontName(KOSString** out) = 0;
    virtual int32_t SetFontStyle(uint32_t style, uint32_t mask) = 0;
    // The bits set throughout the selection.
    virtual uint32_t GetFontStyle() = 0;
    // The bits alike over the selection (a selection without super- or subscript has neither).
    virtual uint32_t GetFontStyleMask() = 0;
    virtual int32_t SetFontSize(int32_t points) = 0;
    // 0 when the selection mixes sizes.
    virtual int32_t GetFontSize() = 0;
    // 0 left, 1 right, 2 centre.
    virtual int32_t SetAlignment(int32_t alignment) = 0;
    // -1 when the selected paragraphs differ, or for another alignment.
    virtual int32_t GetAlignment() = 0;
    // 1 bullets, anything else none.
    virtual int32_t SetBullet(int32_t bullet) = 0;
    // 1 or 0; -1 when the selected paragraphs differ.
    virtual int32_t IsBullet() = 0;
    virtual int32_t Copy() = 0;
    virtual int32_t Cut() = 0;
    // False while the clipboard holds RTF with pictures, objects, drawings or tables.
    virtual bool CanPaste() = 0;
    virtual int32_t Paste() = 0;
    virtual int32_t Delete() = 0;
    virtual bool CanUndo() = 0;
    virtual bool Undo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool Redo() = 0;
    virtual bool SetBackgroundColor(uint32_t argb) = 0;
    virtual uint32_t GetBackgroundColor() = 0;
};
