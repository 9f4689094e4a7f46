// KOMEditorTools: the editor's current tool with its pen, the pen settings of every tool (line
// width, line colour, line style and fill colour kept per tool in the user's registry) and the
// line and fill properties of the selection as the palettes show them. One per process, found
// in the root under IID_KOMEditorTools; the views listen to its event source.
//
// Tool ids (KOM_TOOL_...): the high word is the family (0x1 pens, 0x2 lines, 0x4 shapes, 0x8
// text, 0x10 eraser, 0x20 selection and zoom, 0x40 fill, 0x80 shape recognition). The id
// 0xFFFFFFFF given to a per-tool operation names the current tool.
//
// Events on the source: the tools event (KOM_EVENT_TYPE_EDITOR_TOOLS, code 0 the current tool
// changed, 1 the settings of the current tool changed, 2 the selection properties were replaced)
// and the property event (the object model's type, group 5 code 0, KOM_PROPERTY_EVENT with this
// editor and the changed bit).
#pragma once

#include <cstdint>

#include "kom/KOMEditor.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSEvent.h"

class KOMObjectPen;

inline constexpr uint32_t KOM_TOOL_CURRENT = 0xFFFFFFFF;

class KOMEditorTools : public KOMEditor {
public:
    // Called by the screen capture window; no effect.
    virtual void OnScreenCaptureEnd() = 0;
    virtual void OnScreenCaptureStart() = 0;

    // Makes the tool current (an id without settings too) and makes its pen; the same tool again
    // does nothing.
    virtual void SetCurrentTool(uint32_t tool) = 0;
    // The current tool. With `pen` given and a pen existing, the pen with a reference for the
    // caller; otherwise `*pen` is left as it is.
    virtual uint32_t GetCurrentTool(KOMObjectPen** pen) = 0;

    // One property of a tool, then the value is stored in the registry (not for ends and
    // transparency, which live in memory).
    virtual void SetToolLineWidth(uint32_t tool, float width) = 0;
    virtual void SetToolLineColor(uint32_t tool, uint32_t argb) = 0;
    virtual void SetToolLineStyle(uint32_t tool, uint32_t style) = 0;
    // Only for the line tools (and the current tool); no tool keeps a changed line end.
    virtual void SetToolLineEnds(uint32_t tool, uint32_t ends) = 0;
    virtual void SetToolFillColor(uint32_t tool, uint32_t argb) = 0;
    virtual void SetToolTransparency(uint32_t tool, uint8_t transparency) = 0;
    // Applies the properties of `mask` that the tool accepts to it and to the tools linked with
    // it, and to the pen when the tool is current; nothing is stored in the registry.
    virtual void SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                                   uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) = 0;

    virtual void SetCurrentToolLineWidth(float width) = 0;
    virtual void SetCurrentToolLineColor(uint32_t argb) = 0;
    virtual void SetCurrentToolLineStyle(uint32_t style) = 0;
    virtual void SetCurrentToolLineEnds(uint32_t ends) = 0;
    virtual void SetCurrentToolFillColor(uint32_t argb) = 0;
    virtual void SetCurrentToolTransparency(uint8_t transparency) = 0;
    virtual void SetCurrentToolProperties(uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                                          uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) = 0;

    // False when the tool has no such setting or no settings at all.
    virtual bool GetToolLineWidth(uint32_t tool, float* out) = 0;
    virtual bool GetToolLineColor(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolLineStyle(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolLineEnds(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolFillColor(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolTransparency(uint32_t tool, uint8_t* out) = 0;
    virtual bool GetCurrentToolLineWidth(float* out) = 0;
    virtual bool GetCurrentToolLineColor(uint32_t* out) = 0;
    virtual bool GetCurrentToolLineStyle(uint32_t* out) = 0;
    virtual bool GetCurrentToolLineEnds(uint32_t* out) = 0;
    virtual bool GetCurrentToolFillColor(uint32_t* out) = 0;
    virtual bool GetCurrentToolTransparency(uint8_t* out) = 0;

    // Hands an editor command to the front document of the desktop (through the message
    // manager, when it exists). The parameter may be null.
    virtual void SendCommand(uint32_t command, const char16_t* parameter) = 0;

    // Replaces the selection's properties as the views report them.
    virtual void SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor,
                                        uint32_t lineStyle, uint32_t lineEnds, uint32_t fillColor,
                                        uint8_t transparency) = 0;
    // The event source with a reference for the caller; true when there is one.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
