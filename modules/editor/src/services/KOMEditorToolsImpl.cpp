#include "KOMEditorToolsImpl.h"

#include <new>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

KOMMessageManagerImpl* MessageManager() { return KOMEditorModule().messageManager.Get(); }

} // namespace

KOMEditorToolsImpl::KOMEditorToolsImpl()
{
    for (const KOM_TOOL_NAME& t : KOM_TOOL_NAMES) {
        KOMPenValues& v = m_tools[t.tool];
        v.mask = t.properties;
        v.lineWidth = t.tool == KOM_TOOL_ERASER ? 20.0f : 3.0f;
        v.lineColor = 0xFF000000;
        v.fillColor = 0xFFFFFFFF;
    }
}

KOMEditorToolsImpl* KOMEditorToolsImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* tools = new (std::nothrow) KOMEditorToolsImpl();
    if (tools == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &tools->m_source)) {
        tools->Release();
        return nullptr;
    }
    return tools;
}

bool KOMEditorToolsImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

uint32_t KOMEditorToolsImpl::GetCurrentTool(uint32_t)
{
    std::lock_guard lock(m_lock);
    return m_currentTool;
}

void KOMEditorToolsImpl::SetCurrentTool(uint32_t tool)
{
    if (!KOMIsKnownTool(tool)) return;
    {
        std::lock_guard lock(m_lock);
        if (m_currentTool == tool) return;
        m_currentTool = tool;
    }
    if (KOMMessageManagerImpl* manager = MessageManager()) manager->OnCurrentToolChanged();
    CastToolsEvent(m_source.Get(), KOM_TOOLS_CURRENT_TOOL_SET);
}

bool KOMEditorToolsImpl::Store(uint32_t tool, const KOMPenValues& values)
{
    std::lock_guard lock(m_lock);
    auto it = m_tools.find(tool);
    if (it == m_tools.end()) return false;
    KOMPenValues& v = it->second;
    const uint32_t mask = values.mask & v.mask;
    bool changed = false;
    auto set = [&](uint32_t bit, auto& field, auto value) {
        if ((mask & bit) && field != value) {
            field = value;
            changed = true;
        }
    };
    set(KOM_PROPERTY_LINE_WIDTH, v.lineWidth, values.lineWidth);
    set(KOM_PROPERTY_LINE_COLOR, v.lineColor, values.lineColor);
    set(KOM_PROPERTY_LINE_STYLE, v.lineStyle, values.lineStyle);
    set(KOM_PROPERTY_LINE_ENDS, v.lineEnds, values.lineEnds);
    set(KOM_PROPERTY_FILL_COLOR, v.fillColor, values.fillColor);
    set(KOM_PROPERTY_TRANSPARENCY, v.transparency, values.transparency);
    return changed;
}

void KOMEditorToolsImpl::SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor,
                                           uint32_t lineStyle, uint32_t lineEnds, uint32_t fillColor,
                                           uint8_t transparency)
{
    if (tool == 0xFFFFFFFF) tool = GetCurrentTool(0);
    if (!Store(tool, {mask, width, lineColor, lineStyle, lineEnds, fillColor, transparency})) return;
    if (KOMMessageManagerImpl* manager = MessageManager()) manager->OnToolPropertiesChanged();
    CastToolsEvent(m_source.Get(), KOM_TOOLS_TOOL_PROPERTIES_SET);
}

void KOMEditorToolsImpl::SetCurrentToolLineWidth(float width)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_LINE_WIDTH, width, 0, 0, 0, 0, 0);
}
void KOMEditorToolsImpl::SetCurrentToolLineColor(uint32_t color)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_LINE_COLOR, 0, color, 0, 0, 0, 0);
}
void KOMEditorToolsImpl::SetCurrentToolLineStyle(uint32_t style)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_LINE_STYLE, 0, 0, style, 0, 0, 0);
}
void KOMEditorToolsImpl::SetCurrentToolLineEnds(uint32_t ends)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_LINE_ENDS, 0, 0, 0, ends, 0, 0);
}
void KOMEditorToolsImpl::SetCurrentToolFillColor(uint32_t color)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_FILL_COLOR, 0, 0, 0, 0, color, 0);
}
void KOMEditorToolsImpl::SetCurrentToolTransparency(uint8_t transparency)
{
    SetToolProperties(0xFFFFFFFF, KOM_PROPERTY_TRANSPARENCY, 0, 0, 0, 0, 0, transparency);
}

bool KOMEditorToolsImpl::GetToolLineWidth(uint32_t tool, float* out)
{
    return GetField(tool, KOM_PROPERTY_LINE_WIDTH, &KOMPenValues::lineWidth, out);
}
bool KOMEditorToolsImpl::GetToolLineColor(uint32_t tool, uint32_t* out)
{
    return GetField(tool, KOM_PROPERTY_LINE_COLOR, &KOMPenValues::lineColor, out);
}
bool KOMEditorToolsImpl::GetToolLineStyle(uint32_t tool, uint32_t* out)
{
    return GetField(tool, KOM_PROPERTY_LINE_STYLE, &KOMPenValues::lineStyle, out);
}
bool KOMEditorToolsImpl::GetToolLineEnds(uint32_t tool, uint32_t* out)
{
    return GetField(tool, KOM_PROPERTY_LINE_ENDS, &KOMPenValues::lineEnds, out);
}
bool KOMEditorToolsImpl::GetToolFillColor(uint32_t tool, uint32_t* out)
{
    return GetField(tool, KOM_PROPERTY_FILL_COLOR, &KOMPenValues::fillColor, out);
}
bool KOMEditorToolsImpl::GetToolTransparency(uint32_t tool, uint8_t* out)
{
    return GetField(tool, KOM_PROPERTY_TRANSPARENCY, &KOMPenValues::transparency, out);
}

void KOMEditorToolsImpl::SendCommand(uint32_t command, const char16_t* parameter)
{
    if (KOMMessageManagerImpl* manager = MessageManager()) manager->SendCommand(command, parameter);
}

void KOMEditorToolsImpl::SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor,
                                                uint32_t lineStyle, uint32_t lineEnds, uint32_t fillColor,
                                                uint8_t transparency)
{
    {
        std::lock_guard lock(m_lock);
        m_selection.supported = supported;
        m_selection.values = {valid, width, lineColor, lineStyle, lineEnds, fillColor, transparency};
    }
    if (KOMMessageManagerImpl* manager = MessageManager()) manager->OnSelectionPropertiesSet();
    CastToolsEvent(m_source.Get(), KOM_TOOLS_SELECTION_PROPERTIES_SET);
}

uint32_t KOMEditorToolsImpl::GetSupportedProperties()
{
    std::lock_guard lock(m_lock);
    return m_selection.supported;
}
uint32_t KOMEditorToolsImpl::GetValidProperties()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.mask;
}
float KOMEditorToolsImpl::GetLineWidth()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.lineWidth;
}
uint32_t KOMEditorToolsImpl::GetLineColor()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.lineColor;
}
uint32_t KOMEditorToolsImpl::GetLineStyle()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.lineStyle;
}
uint32_t KOMEditorToolsImpl::GetLineEnds()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.lineEnds;
}
uint32_t KOMEditorToolsImpl::GetFillColor()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.fillColor;
}
uint8_t KOMEditorToolsImpl::GetTransparency()
{
    std::lock_guard lock(m_lock);
    return m_selection.values.transparency;
}

void KOMEditorToolsImpl::SetSupportedProperties(uint32_t mask)
{
    std::lock_guard lock(m_lock);
    m_selection.supported = mask;
}

void KOMEditorToolsImpl::SetSelectionValue(uint32_t property, const KOMPenValues& values)
{
    {
        std::lock_guard lock(m_lock);
        KOMPenValues& v = m_selection.values;
        bool changed = (v.mask & property) == 0;
        auto set = [&](uint32_t bit, auto& field, auto value) {
            if (property == bit && field != value) {
                field = value;
                changed = true;
            }
        };
        set(KOM_PROPERTY_LINE_WIDTH, v.lineWidth, values.lineWidth);
        set(KOM_PROPERTY_LINE_COLOR, v.lineColor, values.lineColor);
        set(KOM_PROPERTY_LINE_STYLE, v.lineStyle, values.lineStyle);
        set(KOM_PROPERTY_LINE_ENDS, v.lineEnds, values.lineEnds);
        set(KOM_PROPERTY_FILL_COLOR, v.fillColor, values.fillColor);
        set(KOM_PROPERTY_TRANSPARENCY, v.transparency, values.transparency);
        if (!changed) return;
        v.mask |= property;
    }
    if (KOMMessageManagerImpl* manager = MessageManager()) manager->NotifySelectionPropertyChange(property);
    CastToolPropertiesEvent(m_source.Get(), static_cast<KOMEditorTools*>(this), property);
}

void KOMEditorToolsImpl::SetLineWidth(float width) { SetSelectionValue(KOM_PROPERTY_LINE_WIDTH, {0, width}); }
void KOMEditorToolsImpl::SetLineColor(uint32_t argb) { SetSelectionValue(KOM_PROPERTY_LINE_COLOR, {0, 0, argb}); }
void KOMEditorToolsImpl::SetLineStyle(uint32_t style) { SetSelectionValue(KOM_PROPERTY_LINE_STYLE, {0, 0, 0, style}); }
void KOMEditorToolsImpl::SetLineEnds(uint32_t caps) { SetSelectionValue(KOM_PROPERTY_LINE_ENDS, {0, 0, 0, 0, caps}); }
void KOMEditorToolsImpl::SetFillColor(uint32_t argb)
{
    SetSelectionValue(KOM_PROPERTY_FILL_COLOR, {0, 0, 0, 0, 0, argb});
}
void KOMEditorToolsImpl::SetTransparency(uint8_t transparency)
{
    SetSelectionValue(KOM_PROPERTY_TRANSPARENCY, {0, 0, 0, 0, 0, 0, transparency});
}
