// KOMEditorToolsImpl: the process's editor tools. The tool table holds one KOM_PEN_INFO per tool
// id, filled at construction from the built-in defaults and the user's registry ("Tools" under
// the Applications section, one sub-key "0x%08X" per key id). Tools of one linked group (PEN and
// BRUSH; the line and shape tools with SHAPE_RECOGNITION) share their settings and their key.
// Message-manager notices and events go out after the lock is released.
#pragma once

#include <map>
#include <mutex>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObjectPen.h"

// The settings of one tool, copied by value into and out of the tool table.
struct KOM_PEN_INFO {
    uint32_t kind = 0; // object the pen builds: 0 none, 1 line, 2 rectangle, 4 ellipse, 8 polygon, 0x10 text, 0x40 ink
    float lineWidth = 0.0f;
    uint32_t lineColor = 0;
    uint32_t lineStyle = 0;
    uint32_t lineEnds = 0; // 0 none, 1 arrow at the start, 2 at the end, 3 both
    uint32_t fillColor = 0;
    uint8_t transparency = 0;
    KDKString text;
    KDKString fontFace;
    float fontSize = 0.0f;
    uint32_t fontStyle = 0;
    uint32_t textColor = 0;
    uint32_t alignment = 0;
    const KOS_POINTF* outline = nullptr; // constant table, not owned
    uint32_t outlineCount = 0;
    uint32_t strokeKind = 0; // 0 plain ink stroke, 1 brush stroke
};

class KOMEditorToolsImpl final : public KOMEditorCounted<KOMEditorTools> {
public:
    // Reads the tool settings from the registry. Null without an event factory.
    static KOMEditorToolsImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(static_cast<KOMEditorTools*>(this), id, out, IID_KOMEditorTools, IID_KOMEditor, IID_KOSInterface);
    }

    // KOSEventCaster: listeners use GetEventSource instead.
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }

    // KOMEditor: the selection properties.
    uint32_t GetSupportedProperties() override;
    void SetSupportedProperties(uint32_t) override {}
    uint32_t GetValidProperties() override;
    void SetValidProperties(uint32_t) override {}
    float GetLineWidth() override;
    uint32_t GetLineColor() override;
    uint32_t GetLineStyle() override;
    uint32_t GetLineEnds() override;
    void SetLineWidth(float width) override;
    void SetLineColor(uint32_t argb) override;
    void SetLineStyle(uint32_t style) override;
    void SetLineEnds(uint32_t ends) override;
    uint32_t GetFillColor() override;
    void SetFillColor(uint32_t argb) override;
    uint8_t GetTransparency() override;
    void SetTransparency(uint8_t transparency) override;
    // The text properties belong to the text editor.
    bool GetFontFace(KOSString**) override { return false; }
    float GetFontSize() override { return 0.0f; }
    uint32_t GetTextColor() override { return 0; }
    uint32_t GetTextStyles() override { return 0; }
    uint32_t GetTextStyleMask() override { return 0; }
    uint32_t GetAlignment() override { return 0; }
    uint32_t GetBullet() override { return 0; }
    void SetFontFace(const char16_t*) override {}
    void SetFontSize(float) override {}
    void SetTextColor(uint32_t) override {}
    void SetTextStyles(uint32_t, uint32_t) override {}
    void SetAlignment(uint32_t) override {}
    void SetBullet(uint32_t) override {}

    // KOMEditorTools.
    void OnScreenCaptureEnd() override {}
    void OnScreenCaptureStart() override {}
    void SetCurrentTool(uint32_t tool) override;
    uint32_t GetCurrentTool(KOMObjectPen** pen) override;
    void SetToolLineWidth(uint32_t tool, float width) override;
    void SetToolLineColor(uint32_t tool, uint32_t argb) override;
    void SetToolLineStyle(uint32_t tool, uint32_t style) override;
    void SetToolLineEnds(uint32_t tool, uint32_t ends) override;
    void SetToolFillColor(uint32_t tool, uint32_t argb) override;
    void SetToolTransparency(uint32_t tool, uint8_t transparency) override;
    void SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                           uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) override;
    void SetCurrentToolLineWidth(float width) override;
    void SetCurrentToolLineColor(uint32_t argb) override;
    void SetCurrentToolLineStyle(uint32_t style) override;
    void SetCurrentToolLineEnds(uint32_t ends) override;
    void SetCurrentToolFillColor(uint32_t argb) override;
    void SetCurrentToolTransparency(uint8_t transparency) override;
    void SetCurrentToolProperties(uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle, uint32_t lineEnds,
                                  uint32_t fillColor, uint8_t transparency) override;
    bool GetToolLineWidth(uint32_t tool, float* out) override;
    bool GetToolLineColor(uint32_t tool, uint32_t* out) override;
    bool GetToolLineStyle(uint32_t tool, uint32_t* out) override;
    bool GetToolLineEnds(uint32_t tool, uint32_t* out) override;
    bool GetToolFillColor(uint32_t tool, uint32_t* out) override;
    bool GetToolTransparency(uint32_t tool, uint8_t* out) override;
    bool GetCurrentToolLineWidth(float* out) override;
    bool GetCurrentToolLineColor(uint32_t* out) override;
    bool GetCurrentToolLineStyle(uint32_t* out) override;
    bool GetCurrentToolLineEnds(uint32_t* out) override;
    bool GetCurrentToolFillColor(uint32_t* out) override;
    bool GetCurrentToolTransparency(uint8_t* out) override;
    void SendCommand(uint32_t command, const char16_t* parameter) override;
    void SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor, uint32_t lineStyle,
                                uint32_t lineEnds, uint32_t fillColor, uint8_t transparency) override;
    bool GetEventSource(KOSEventSource** out) override;

    // A copy of the tool's record; false when it has none.
    bool GetToolInfo(uint32_t tool, KOM_PEN_INFO* out);

    // The properties SetToolProperties lets a tool change, and the registry key id of a tool.
    static uint32_t AcceptedProperties(uint32_t tool);
    static uint32_t KeyId(uint32_t tool);

private:
    KOMEditorToolsImpl() = default;
    ~KOMEditorToolsImpl() override;

    void FillTable();
    // The built-in defaults of a tool, then the values its registry sub-key holds; false when the
    // sub-key does not exist.
    static bool LoadSettings(uint32_t tool, KOM_PEN_INFO* info);
    // Writes one value of the tool's registry sub-key, creating the key when missing.
    void StoreSetting(uint32_t tool, const char16_t* name, const void* value);
    uint32_t Resolve(uint32_t tool);
    // One readable property of a tool (`readable` says which tools answer it).
    template <class T>
    bool GetField(uint32_t tool, bool (*readable)(uint32_t), T KOM_PEN_INFO::*field, T* out);
    // One selection property (its bit, the stored field, the new value).
    template <class T>
    void SetSelectionValue(uint32_t bit, T* field, T value);

    std::recursive_mutex m_lock;
    KDKPtr<KOSEventSource> m_source;
    std::map<uint32_t, KOM_PEN_INFO> m_tools;
    uint32_t m_currentTool = KOM_TOOL_SELECTION;
    KDKPtr<KOMObjectPen> m_pen;
    uint32_t m_supported = 0;
    uint32_t m_valid = 0;
    float m_lineWidth = 0.0f;
    uint32_t m_lineColor = 0;
    uint32_t m_lineStyle = 0;
    uint32_t m_lineEnds = 0;
    uint32_t m_fillColor = 0;
    uint8_t m_transparency = 255;
};
