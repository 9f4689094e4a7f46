// KOMEditorToolsImpl: the current tool, one set of pen properties per tool (each tool keeps
// only the properties it takes) and the selection's properties. Changes go to the message
// manager, which shares them with the other processes, and are cast on the tools' source.
#pragma once

#include <map>
#include <mutex>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorTools.h"
#include "messages/KOMMessageRecords.h"

class KOMEditorToolsImpl final : public KOMEditorCounted<KOMEditorTools> {
public:
    // Null without an event factory.
    static KOMEditorToolsImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMEditorTools, IID_KOSInterface);
    }
    bool GetEventSource(KOSEventSource** out) override;
    uint32_t GetCurrentTool(uint32_t flag) override;
    void SetCurrentTool(uint32_t tool) override;
    void SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                           uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) override;
    void SetCurrentToolLineWidth(float width) override;
    void SetCurrentToolLineColor(uint32_t color) override;
    void SetCurrentToolLineStyle(uint32_t style) override;
    void SetCurrentToolLineEnds(uint32_t ends) override;
    void SetCurrentToolFillColor(uint32_t color) override;
    void SetCurrentToolTransparency(uint8_t transparency) override;
    bool GetToolLineWidth(uint32_t tool, float* out) override;
    bool GetToolLineColor(uint32_t tool, uint32_t* out) override;
    bool GetToolLineStyle(uint32_t tool, uint32_t* out) override;
    bool GetToolLineEnds(uint32_t tool, uint32_t* out) override;
    bool GetToolFillColor(uint32_t tool, uint32_t* out) override;
    bool GetToolTransparency(uint32_t tool, uint8_t* out) override;
    void SendCommand(uint32_t command, const char16_t* parameter) override;
    void SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor, uint32_t lineStyle,
                                uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) override;
    uint32_t GetSupportedProperties() override;
    uint32_t GetValidProperties() override;
    float GetLineWidth() override;
    uint32_t GetLineColor() override;
    uint32_t GetLineStyle() override;
    uint32_t GetLineEnds() override;
    uint32_t GetFillColor() override;
    uint8_t GetTransparency() override;

    // KOMEditor: the selection's setters. A change marks the property valid, goes to the
    // message manager and is cast as a property event. The text properties are not the tools'.
    void SetSupportedProperties(uint32_t mask) override;
    void SetLineWidth(float width) override;
    void SetLineColor(uint32_t argb) override;
    void SetLineStyle(uint32_t style) override;
    void SetLineEnds(uint32_t caps) override;
    void SetFillColor(uint32_t argb) override;
    void SetTransparency(uint8_t transparency) override;
    void SetFontName(const char16_t*) override {}
    void SetFontSize(float) override {}
    void SetTextColor(uint32_t) override {}
    void SetFontStyle(uint32_t, uint32_t) override {}
    void SetTextAlignment(uint32_t) override {}

private:
    KOMEditorToolsImpl();
    // Stores the properties of `values.mask` the tool takes; true when one changed.
    bool Store(uint32_t tool, const KOMPenValues& values);
    // One property of a tool; false when the tool does not take it.
    template <class T>
    bool GetField(uint32_t tool, uint32_t property, T KOMPenValues::*field, T* out)
    {
        std::lock_guard lock(m_lock);
        auto it = m_tools.find(tool);
        if (it == m_tools.end() || (it->second.mask & property) == 0) return false;
        *out = it->second.*field;
        return true;
    }
    void SetSelectionValue(uint32_t property, const KOMPenValues& values);

    std::recursive_mutex m_lock;
    uint32_t m_currentTool = KOM_TOOL_PEN;
    std::map<uint32_t, KOMPenValues> m_tools;
    KOMSelectionValue m_selection;
    KDKPtr<KOSEventSource> m_source;
};
