#include "KOMEditorToolsImpl.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKSettings.h"
#include "kom/KOMObjectFactory.h"

namespace {

constexpr char16_t kToolsKey[] = u"Tools";
constexpr char16_t kLineWidth[] = u"Line Width";
constexpr char16_t kLineColor[] = u"Line Color";
constexpr char16_t kLineStyle[] = u"Line Style";
constexpr char16_t kFillColor[] = u"Fill Color";

// Outlines of the polygon tools, as (x, y) pairs.
constexpr KOS_POINTF kRightTriangle[] = {{0, 0}, {0, 10}, {10, 10}};
constexpr KOS_POINTF kEquilateralTriangle[] = {{5, 0}, {0, 10}, {10, 10}};
constexpr KOS_POINTF kFivePointStar[] = {{6.5f, 0},      {5, 4.66f},  {0, 4.66f},      {4, 7.66f}, {2.5f, 12.33f},
                                         {6.5f, 9.5f},   {10.4f, 12.33f}, {9, 7.66f}, {13, 4.66f}, {8, 4.66f}};
constexpr KOS_POINTF kHexagon[] = {{1.66f, 0}, {0, 3}, {1.66f, 6}, {5.33f, 6}, {7, 3}, {5.33f, 0}};
constexpr KOS_POINTF kPentagon[] = {{4.5f, 0}, {0, 3.33f}, {1.66f, 8.66f}, {7.33f, 8.66f}, {9, 3.33f}};

constexpr uint32_t kGroupA[] = {KOM_TOOL_PEN, KOM_TOOL_BRUSH};
constexpr uint32_t kGroupB[] = {KOM_TOOL_LINE,
                                KOM_TOOL_LINE_ARROW_BEGIN,
                                KOM_TOOL_LINE_ARROW_END,
                                KOM_TOOL_LINE_ARROW_BOTH,
                                KOM_TOOL_RECTANGLE,
                                KOM_TOOL_ELLIPSE,
                                KOM_TOOL_RIGHT_TRIANGLE,
                                KOM_TOOL_EQUILATERAL_TRIANGLE,
                                KOM_TOOL_FIVE_POINT_STAR,
                                KOM_TOOL_HEXAGON,
                                KOM_TOOL_PENTAGON,
                                KOM_TOOL_SHAPE_RECOGNITION};

uint32_t Family(uint32_t tool) { return tool >> 16; }

bool Contains(const uint32_t (&group)[2], uint32_t tool) { return tool == group[0] || tool == group[1]; }
bool InGroupB(uint32_t tool)
{
    for (uint32_t member : kGroupB)
        if (member == tool) return true;
    return false;
}

// Which tools answer each per-tool getter.
bool HasLineWidth(uint32_t tool) { return tool != KOM_TOOL_TEXT && tool != KOM_TOOL_FILL && Family(tool) != 0x20; }
bool HasLineColor(uint32_t tool) { return HasLineWidth(tool) && tool != KOM_TOOL_ERASER; }
bool HasLineStyle(uint32_t tool)
{
    return Family(tool) == 0x2 || Family(tool) == 0x4 || tool == KOM_TOOL_SHAPE_RECOGNITION;
}
bool HasLineEnds(uint32_t tool) { return Family(tool) == 0x2; }
bool HasFillColor(uint32_t tool) { return tool == KOM_TOOL_FILL || Family(tool) == 0x4 || Family(tool) == 0x80; }
bool HasTransparency(uint32_t tool)
{
    return tool == KOM_TOOL_PEN || tool == KOM_TOOL_BRUSH || Family(tool) == 0x2 || Family(tool) == 0x4 ||
           Family(tool) == 0x80;
}

bool SameWidth(float a, float b) { return std::fabs(a - b) < 0.0001f; }

// "0x%08X" of the key id.
std::u16string SubKeyName(uint32_t keyId)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) name.push_back(kHex[(keyId >> shift) & 0xF]);
    return name;
}

// The tool's sub-key below "Tools" (which is created when missing); null when it cannot be
// opened (or, with `create`, made).
KDKPtr<KOSRegistry> OpenToolKey(uint32_t keyId, bool create)
{
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kToolsKey);
    if (!key.IsValid()) return key;
    const std::u16string name = SubKeyName(keyId);
    if (!(create ? key->CreateChild(name.c_str()) : key->OpenChild(name.c_str()))) key.Release();
    return key;
}

// The pen a record builds; null for kind 0, an unknown kind or without an object factory.
KDKPtr<KOMObjectPen> MakePen(const KOM_PEN_INFO& r)
{
    KDKPtr<KOMObjectPen> pen;
    KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
    if (factory == nullptr) return pen;
    bool made = false;
    switch (r.kind) {
    case 0x1:
        made = factory->CreateLinePen(r.lineWidth, r.lineColor, r.lineStyle, r.lineEnds, r.transparency, &pen);
        break;
    case 0x2:
        made = factory->CreateRectanglePen(r.lineWidth, r.lineColor, r.lineStyle, r.fillColor, r.transparency, &pen);
        break;
    case 0x4:
        made = factory->CreateEllipsePen(r.lineWidth, r.lineColor, r.lineStyle, r.fillColor, r.transparency, &pen);
        break;
    case 0x8:
        made = factory->CreatePolygonPen(r.outline, r.outlineCount, r.lineWidth, r.lineColor, r.lineStyle, r.fillColor,
                                         r.transparency, &pen);
        break;
    case 0x10:
        made = factory->CreateTextPen(r.text.GetBuffer(), r.fontFace.GetBuffer(), r.fontSize, r.textColor, r.fontStyle,
                                      r.alignment, &pen);
        break;
    case 0x40:
        made = factory->CreateStrokePen(r.lineWidth, r.lineColor, r.transparency, r.strokeKind, 0, &pen);
        break;
    default:
        break;
    }
    if (!made) pen.Release();
    return pen;
}

// Copies the properties of `mask` from one record to another.
void CopyProperties(const KOM_PEN_INFO& from, uint32_t mask, KOM_PEN_INFO* to)
{
    if (mask & KOM_PROPERTY_LINE_WIDTH) to->lineWidth = from.lineWidth;
    if (mask & KOM_PROPERTY_LINE_COLOR) to->lineColor = from.lineColor;
    if (mask & KOM_PROPERTY_FILL_COLOR) to->fillColor = from.fillColor;
    if (mask & KOM_PROPERTY_TRANSPARENCY) to->transparency = from.transparency;
    if (mask & KOM_PROPERTY_LINE_STYLE) to->lineStyle = from.lineStyle;
}

} // namespace

KOMEditorToolsImpl* KOMEditorToolsImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* tools = new (std::nothrow) KOMEditorToolsImpl();
    if (tools == nullptr) return nullptr;
    if (!KDKEventFactory->CreateEventSource(static_cast<KOMEditorTools*>(tools), nullptr, &tools->m_source)) {
        tools->Release();
        return nullptr;
    }
    tools->FillTable();
    return tools;
}

KOMEditorToolsImpl::~KOMEditorToolsImpl() = default;

uint32_t KOMEditorToolsImpl::AcceptedProperties(uint32_t tool) { return KOMToolProperties(tool); }

uint32_t KOMEditorToolsImpl::KeyId(uint32_t tool)
{
    const uint32_t family = Family(tool);
    if (family == 0x2 || family == 0x4 || family == 0x80) return KOM_TOOL_RECTANGLE;
    if (family == 0x1 && tool != KOM_TOOL_HIGHLIGHTER) return KOM_TOOL_PEN;
    return tool;
}

bool KOMEditorToolsImpl::LoadSettings(uint32_t tool, KOM_PEN_INFO* r)
{
    auto line = [r](uint32_t kind, float width, uint32_t color, uint8_t transparency) {
        r->kind = kind;
        r->lineWidth = width;
        r->lineColor = color;
        r->transparency = transparency;
        r->lineStyle = 0;
        r->fillColor = 0;
    };
    const uint32_t family = Family(tool);
    if (tool == KOM_TOOL_PEN || tool == KOM_TOOL_BRUSH) {
        line(0x40, 4.0f, 0xFF000000, 255);
        r->strokeKind = tool == KOM_TOOL_BRUSH ? 1 : 0;
    } else if (tool == KOM_TOOL_HIGHLIGHTER) {
        line(0x40, 20.0f, 0xFFFFFF00, 127);
        r->strokeKind = 0;
    } else if (tool == KOM_TOOL_ERASER) {
        line(0x40, 20.0f, 0xFFFFFFFF, 255);
        r->strokeKind = 0;
    } else if (family == 0x2) {
        line(1, 4.0f, 0xFF000000, 255);
    } else if (tool == KOM_TOOL_RECTANGLE) {
        line(2, 4.0f, 0xFF000000, 255);
    } else if (tool == KOM_TOOL_ELLIPSE) {
        line(4, 4.0f, 0xFF000000, 255);
    } else if (family == 0x4) {
        line(8, 4.0f, 0xFF000000, 255);
    } else if (tool == KOM_TOOL_FILL) {
        r->fillColor = 0xFF000000;
    } else if (tool == KOM_TOOL_SHAPE_RECOGNITION) {
        line(0x40, 4.0f, 0xFF000000, 255);
        r->strokeKind = 0;
    }

    KDKPtr<KOSRegistry> key = OpenToolKey(KeyId(tool), false);
    if (!key.IsValid()) return false;
    KDKGetSettingValue(key, kLineWidth, r->lineWidth);
    KDKGetSettingValue(key, kLineColor, r->lineColor);
    KDKGetSettingValue(key, kLineStyle, r->lineStyle);
    KDKGetSettingValue(key, kFillColor, r->fillColor);
    return true;
}

void KOMEditorToolsImpl::FillTable()
{
    std::lock_guard lock(m_lock);
    auto loaded = [](uint32_t tool) {
        KOM_PEN_INFO r;
        LoadSettings(tool, &r);
        return r;
    };
    for (uint32_t tool : {KOM_TOOL_PEN, KOM_TOOL_HIGHLIGHTER, KOM_TOOL_BRUSH, KOM_TOOL_ERASER})
        m_tools[tool] = loaded(tool);

    KOM_PEN_INFO line = loaded(KOM_TOOL_LINE);
    const uint32_t lineTools[] = {KOM_TOOL_LINE, KOM_TOOL_LINE_ARROW_BEGIN, KOM_TOOL_LINE_ARROW_END,
                                  KOM_TOOL_LINE_ARROW_BOTH};
    for (uint32_t ends = 0; ends < 4; ++ends) {
        line.lineEnds = ends;
        m_tools[lineTools[ends]] = line;
    }

    m_tools[KOM_TOOL_RECTANGLE] = loaded(KOM_TOOL_RECTANGLE);
    m_tools[KOM_TOOL_ELLIPSE] = loaded(KOM_TOOL_ELLIPSE);
    struct Outline {
        uint32_t tool;
        const KOS_POINTF* points;
        uint32_t count;
    };
    const Outline outlines[] = {
        {KOM_TOOL_RIGHT_TRIANGLE, kRightTriangle, 3}, {KOM_TOOL_EQUILATERAL_TRIANGLE, kEquilateralTriangle, 3},
        {KOM_TOOL_FIVE_POINT_STAR, kFivePointStar, 10}, {KOM_TOOL_HEXAGON, kHexagon, 6},
        {KOM_TOOL_PENTAGON, kPentagon, 5}};
    for (const Outline& o : outlines) {
        KOM_PEN_INFO r = loaded(o.tool);
        r.outline = o.points;
        r.outlineCount = o.count;
        m_tools[o.tool] = r;
    }

    KOM_PEN_INFO text;
    text.kind = 0x10;
    text.fontFace = KDKGetDefaultFontName();
    text.fontSize = 18.0f;
    text.textColor = 0xFF000000;
    text.alignment = 8;
    m_tools[KOM_TOOL_TEXT] = text;

    m_tools[KOM_TOOL_FILL] = loaded(KOM_TOOL_FILL);
    m_tools[KOM_TOOL_SHAPE_RECOGNITION] = loaded(KOM_TOOL_SHAPE_RECOGNITION);
    for (uint32_t tool : {KOM_TOOL_SELECTION, KOM_TOOL_ZOOM_IN, KOM_TOOL_ZOOM_OUT}) m_tools[tool] = KOM_PEN_INFO{};
}

uint32_t KOMEditorToolsImpl::Resolve(uint32_t tool)
{
    if (tool != KOM_TOOL_CURRENT) return tool;
    std::lock_guard lock(m_lock);
    return m_currentTool;
}

bool KOMEditorToolsImpl::GetToolInfo(uint32_t tool, KOM_PEN_INFO* out)
{
    std::lock_guard lock(m_lock);
    auto it = m_tools.find(Resolve(tool));
    if (it == m_tools.end()) return false;
    *out = it->second;
    return true;
}

void KOMEditorToolsImpl::SetCurrentTool(uint32_t tool)
{
    bool known = false;
    {
        std::lock_guard lock(m_lock);
        if (tool == m_currentTool) return;
        m_pen.Release();
        m_currentTool = tool;
        auto it = m_tools.find(tool);
        known = it != m_tools.end();
        if (known && it->second.kind != 0) m_pen = MakePen(it->second);
    }
    if (!known) return;
    if (KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager(); manager.IsValid())
        manager->OnCurrentToolChanged();
    CastToolsEvent(m_source.Get(), KOM_TOOLS_CURRENT_TOOL_SET);
}

uint32_t KOMEditorToolsImpl::GetCurrentTool(KOMObjectPen** pen)
{
    std::lock_guard lock(m_lock);
    if (pen != nullptr && m_pen.IsValid()) {
        m_pen->AddRef();
        *pen = m_pen.Get();
    }
    return m_currentTool;
}

void KOMEditorToolsImpl::SetToolProperties(uint32_t tool, uint32_t mask, float width, uint32_t lineColor,
                                           uint32_t lineStyle, uint32_t, uint32_t fillColor, uint8_t transparency)
{
    bool current = false;
    {
        std::lock_guard lock(m_lock);
        tool = Resolve(tool);
        auto it = m_tools.find(tool);
        if (it == m_tools.end()) return;
        const uint32_t accepted = AcceptedProperties(tool);
        if (accepted == 0) return;
        const uint32_t apply = mask & accepted;

        KOM_PEN_INFO& r = it->second;
        if ((apply & KOM_PROPERTY_LINE_WIDTH) && !SameWidth(r.lineWidth, width)) r.lineWidth = width;
        if (apply & KOM_PROPERTY_LINE_COLOR) r.lineColor = lineColor;
        if (apply & KOM_PROPERTY_FILL_COLOR) r.fillColor = fillColor;
        if (apply & KOM_PROPERTY_TRANSPARENCY) r.transparency = transparency;
        if (apply & KOM_PROPERTY_LINE_STYLE) r.lineStyle = lineStyle;

        auto share = [&](uint32_t member) {
            auto m = m_tools.find(member);
            if (m != m_tools.end() && member != tool) CopyProperties(r, accepted, &m->second);
        };
        if (Contains(kGroupA, tool))
            for (uint32_t member : kGroupA) share(member);
        else if (InGroupB(tool))
            for (uint32_t member : kGroupB) share(member);

        current = tool == m_currentTool;
        if (current && m_pen.IsValid()) {
            if (apply & KOM_PROPERTY_LINE_WIDTH) m_pen->SetLineWidth(width);
            if (apply & KOM_PROPERTY_LINE_COLOR) m_pen->SetLineColor(lineColor);
            if (apply & KOM_PROPERTY_FILL_COLOR) m_pen->SetFillColor(fillColor);
            if (apply & KOM_PROPERTY_TRANSPARENCY) m_pen->SetTransparency(transparency);
            if (apply & KOM_PROPERTY_LINE_STYLE) m_pen->SetLineStyle(lineStyle);
        }
    }
    if (KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager(); manager.IsValid())
        manager->OnToolPropertiesChanged();
    if (current) CastToolsEvent(m_source.Get(), KOM_TOOLS_TOOL_PROPERTIES_SET);
}

void KOMEditorToolsImpl::StoreSetting(uint32_t tool, const char16_t* name, const void* value)
{
    KDKPtr<KOSRegistry> key = OpenToolKey(KeyId(Resolve(tool)), true);
    if (key.IsValid()) KDKWriteSettingBytes(key.Get(), name, value, 4);
}

void KOMEditorToolsImpl::SetToolLineWidth(uint32_t tool, float width)
{
    SetToolProperties(tool, KOM_PROPERTY_LINE_WIDTH, width, 0, 0, 0, 0, 0);
    StoreSetting(tool, kLineWidth, &width);
}

void KOMEditorToolsImpl::SetToolLineColor(uint32_t tool, uint32_t argb)
{
    SetToolProperties(tool, KOM_PROPERTY_LINE_COLOR, 0, argb, 0, 0, 0, 0);
    StoreSetting(tool, kLineColor, &argb);
}

void KOMEditorToolsImpl::SetToolLineStyle(uint32_t tool, uint32_t style)
{
    SetToolProperties(tool, KOM_PROPERTY_LINE_STYLE, 0, 0, style, 0, 0, 0);
    StoreSetting(tool, kLineStyle, &style);
}

void KOMEditorToolsImpl::SetToolLineEnds(uint32_t tool, uint32_t ends)
{
    // Tool 0xFFFFFFFF has the line family's bit too.
    if ((tool & 0x20000) != 0) SetToolProperties(tool, KOM_PROPERTY_LINE_ENDS, 0, 0, 0, ends, 0, 0);
}

void KOMEditorToolsImpl::SetToolFillColor(uint32_t tool, uint32_t argb)
{
    SetToolProperties(tool, KOM_PROPERTY_FILL_COLOR, 0, 0, 0, 0, argb, 0);
    StoreSetting(tool, kFillColor, &argb);
}

void KOMEditorToolsImpl::SetToolTransparency(uint32_t tool, uint8_t transparency)
{
    SetToolProperties(tool, KOM_PROPERTY_TRANSPARENCY, 0, 0, 0, 0, 0, transparency);
}

void KOMEditorToolsImpl::SetCurrentToolLineWidth(float width) { SetToolLineWidth(KOM_TOOL_CURRENT, width); }
void KOMEditorToolsImpl::SetCurrentToolLineColor(uint32_t argb) { SetToolLineColor(KOM_TOOL_CURRENT, argb); }
void KOMEditorToolsImpl::SetCurrentToolLineStyle(uint32_t style) { SetToolLineStyle(KOM_TOOL_CURRENT, style); }
void KOMEditorToolsImpl::SetCurrentToolLineEnds(uint32_t ends) { SetToolLineEnds(KOM_TOOL_CURRENT, ends); }
void KOMEditorToolsImpl::SetCurrentToolFillColor(uint32_t argb) { SetToolFillColor(KOM_TOOL_CURRENT, argb); }
void KOMEditorToolsImpl::SetCurrentToolTransparency(uint8_t transparency)
{
    SetToolTransparency(KOM_TOOL_CURRENT, transparency);
}

void KOMEditorToolsImpl::SetCurrentToolProperties(uint32_t mask, float width, uint32_t lineColor, uint32_t lineStyle,
                                                  uint32_t lineEnds, uint32_t fillColor, uint8_t transparency)
{
    SetToolProperties(KOM_TOOL_CURRENT, mask, width, lineColor, lineStyle, lineEnds, fillColor, transparency);
}

template <class T>
bool KOMEditorToolsImpl::GetField(uint32_t tool, bool (*readable)(uint32_t), T KOM_PEN_INFO::*field, T* out)
{
    std::lock_guard lock(m_lock);
    tool = Resolve(tool);
    auto it = m_tools.find(tool);
    if (out == nullptr || it == m_tools.end() || !readable(tool)) return false;
    *out = it->second.*field;
    return true;
}

bool KOMEditorToolsImpl::GetToolLineWidth(uint32_t tool, float* out)
{
    return GetField(tool, HasLineWidth, &KOM_PEN_INFO::lineWidth, out);
}
bool KOMEditorToolsImpl::GetToolLineColor(uint32_t tool, uint32_t* out)
{
    return GetField(tool, HasLineColor, &KOM_PEN_INFO::lineColor, out);
}
bool KOMEditorToolsImpl::GetToolLineStyle(uint32_t tool, uint32_t* out)
{
    return GetField(tool, HasLineStyle, &KOM_PEN_INFO::lineStyle, out);
}
bool KOMEditorToolsImpl::GetToolLineEnds(uint32_t tool, uint32_t* out)
{
    return GetField(tool, HasLineEnds, &KOM_PEN_INFO::lineEnds, out);
}
bool KOMEditorToolsImpl::GetToolFillColor(uint32_t tool, uint32_t* out)
{
    return GetField(tool, HasFillColor, &KOM_PEN_INFO::fillColor, out);
}
bool KOMEditorToolsImpl::GetToolTransparency(uint32_t tool, uint8_t* out)
{
    return GetField(tool, HasTransparency, &KOM_PEN_INFO::transparency, out);
}
bool KOMEditorToolsImpl::GetCurrentToolLineWidth(float* out) { return GetToolLineWidth(KOM_TOOL_CURRENT, out); }
bool KOMEditorToolsImpl::GetCurrentToolLineColor(uint32_t* out) { return GetToolLineColor(KOM_TOOL_CURRENT, out); }
bool KOMEditorToolsImpl::GetCurrentToolLineStyle(uint32_t* out) { return GetToolLineStyle(KOM_TOOL_CURRENT, out); }
bool KOMEditorToolsImpl::GetCurrentToolLineEnds(uint32_t* out) { return GetToolLineEnds(KOM_TOOL_CURRENT, out); }
bool KOMEditorToolsImpl::GetCurrentToolFillColor(uint32_t* out) { return GetToolFillColor(KOM_TOOL_CURRENT, out); }
bool KOMEditorToolsImpl::GetCurrentToolTransparency(uint8_t* out)
{
    return GetToolTransparency(KOM_TOOL_CURRENT, out);
}

void KOMEditorToolsImpl::SendCommand(uint32_t command, const char16_t* parameter)
{
    if (KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager(); manager.IsValid())
        manager->SendCommand(command, parameter);
}

void KOMEditorToolsImpl::SetSelectionProperties(uint32_t supported, uint32_t valid, float width, uint32_t lineColor,
                                                uint32_t lineStyle, uint32_t lineEnds, uint32_t fillColor,
                                                uint8_t transparency)
{
    {
        std::lock_guard lock(m_lock);
        m_supported = supported;
        m_valid = valid;
        m_lineWidth = width;
        m_lineColor = lineColor;
        m_lineStyle = lineStyle;
        m_lineEnds = lineEnds;
        m_fillColor = fillColor;
        m_transparency = transparency;
    }
    if (KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager(); manager.IsValid())
        manager->OnSelectionPropertiesSet();
    CastToolsEvent(m_source.Get(), KOM_TOOLS_SELECTION_PROPERTIES_SET);
}

bool KOMEditorToolsImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = m_source.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

#define KOM_SELECTION_GETTER(Type, Name, field) \
    Type KOMEditorToolsImpl::Name()              \
    {                                            \
        std::lock_guard lock(m_lock);            \
        return field;                            \
    }
KOM_SELECTION_GETTER(uint32_t, GetSupportedProperties, m_supported)
KOM_SELECTION_GETTER(uint32_t, GetValidProperties, m_valid)
KOM_SELECTION_GETTER(float, GetLineWidth, m_lineWidth)
KOM_SELECTION_GETTER(uint32_t, GetLineColor, m_lineColor)
KOM_SELECTION_GETTER(uint32_t, GetLineStyle, m_lineStyle)
KOM_SELECTION_GETTER(uint32_t, GetLineEnds, m_lineEnds)
KOM_SELECTION_GETTER(uint32_t, GetFillColor, m_fillColor)
KOM_SELECTION_GETTER(uint8_t, GetTransparency, m_transparency)
#undef KOM_SELECTION_GETTER

template <class T>
void KOMEditorToolsImpl::SetSelectionValue(uint32_t bit, T* field, T value)
{
    {
        std::lock_guard lock(m_lock);
        bool same = (m_valid & bit) != 0;
        if constexpr (std::is_same_v<T, float>)
            same = same && SameWidth(*field, value);
        else
            same = same && *field == value;
        if (same) return;
        m_valid |= bit;
        *field = value;
    }
    if (KDKPtr<KOMMessageManagerImpl> manager = KOMHeldMessageManager(); manager.IsValid())
        manager->NotifySelectionPropertyChange(bit);
    CastToolPropertiesEvent(m_source.Get(), static_cast<KOMEditor*>(this), bit);
}

void KOMEditorToolsImpl::SetLineWidth(float width) { SetSelectionValue(KOM_PROPERTY_LINE_WIDTH, &m_lineWidth, width); }
void KOMEditorToolsImpl::SetLineColor(uint32_t argb) { SetSelectionValue(KOM_PROPERTY_LINE_COLOR, &m_lineColor, argb); }
void KOMEditorToolsImpl::SetLineStyle(uint32_t style) { SetSelectionValue(KOM_PROPERTY_LINE_STYLE, &m_lineStyle, style); }
void KOMEditorToolsImpl::SetLineEnds(uint32_t ends) { SetSelectionValue(KOM_PROPERTY_LINE_ENDS, &m_lineEnds, ends); }
void KOMEditorToolsImpl::SetFillColor(uint32_t argb) { SetSelectionValue(KOM_PROPERTY_FILL_COLOR, &m_fillColor, argb); }
void KOMEditorToolsImpl::SetTransparency(uint8_t transparency)
{
    SetSelectionValue(KOM_PROPERTY_TRANSPARENCY, &m_transparency, transparency);
}
