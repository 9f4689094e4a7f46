// KOMEditorTools: the editor's current tool, the pen properties of every tool and the
// properties of the selection, shared by every view of the process (and, through the message
// manager, by every process of the desktop). Its selection face is the object model's style
// receiver (KOMEditor): the selection setters report to the views and the other processes.
#pragma once

#include <cstdint>

#include "kom/KOMEditor.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSEvent.h"

class KOMEditorTools : public KOMEditor {
public:
    // The tools' event source (tools events and property events); one reference.
    virtual bool GetEventSource(KOSEventSource** out) = 0;

    virtual uint32_t GetCurrentTool(uint32_t flag) = 0;
    // Makes the tool current and tells the message manager; an unknown id is refused.
    virtual void SetCurrentTool(uint32_t tool) = 0;
    // Keeps only the properties of `mask` that the tool takes (KOMToolProperties); an unknown
    // tool changes nothing. 0xFFFFFFFF names the current tool.
    virtual void SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                                   uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) = 0;
    // One property of the current tool.
    virtual void SetCurrentToolLineWidth(float width) = 0;
    virtual void SetCurrentToolLineColor(uint32_t color) = 0;
    virtual void SetCurrentToolLineStyle(uint32_t style) = 0;
    virtual void SetCurrentToolLineEnds(uint32_t ends) = 0;
    virtual void SetCurrentToolFillColor(uint32_t color) = 0;
    virtual void SetCurrentToolTransparency(uint8_t transparency) = 0;
    // False when the tool does not take that property.
    virtual bool GetToolLineWidth(uint32_t tool, float* out) = 0;
    virtual bool GetToolLineColor(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolLineStyle(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolLineEnds(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolFillColor(uint32_t tool, uint32_t* out) = 0;
    virtual bool GetToolTransparency(uint32_t tool, uint8_t* out) = 0;

    // Hands an editor command to the front document of the desktop (through the message
    // manager, when it exists). The parameter may be null.
    virtual void SendCommand(uint32_t command, const char16_t* parameter) = 0;

    // The selection's properties as a whole (as the views report them).
    virtual void SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor,
                                        uint32_t lineStyle, uint32_t lineEnds, uint32_t fillColor,
                                        uint8_t transparency) = 0;
    virtual uint32_t GetSupportedProperties() = 0;
    virtual uint32_t GetValidProperties() = 0;
    virtual float GetLineWidth() = 0;
    virtual uint32_t GetLineColor() = 0;
    virtual uint32_t GetLineStyle() = 0;
    virtual uint32_t GetLineEnds() = 0;
    virtual uint32_t GetFillColor() = 0;
    virtual uint8_t GetTransparency() = 0;
};
