// What the palette's buttons, its colour area and its slider do: the current tool and its
// properties in the editor tools, the selection's properties while the selection tool is
// current, and interactive mode.
#include <cmath>

#include "KSAToolsTables.h"
#include "KSAToolsWindow.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kws/KWSColorWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kLineWidth = 0x1, kLineColor = 0x2, kLineStyle = 0x4, kFillColor = 0x10, kTransparency = 0x20;
constexpr uint8_t kLeftClick = 0x93, kRightClick = 0x94;
constexpr uint32_t kGrey = 0xFFACACAC;

struct ToolItem {
    const char16_t* name;
    uint32_t tool;
    uint32_t group; // 0: none
};

constexpr uint32_t kPenGroup = 0x40000002, kShapeGroup = 0x40000000, kZoomGroup = 0x40000001;

constexpr ToolItem kToolItems[] = {
    {u"TOOLBAR_ITEM_PEN", kPenGroup, 0},
    {u"TOOLBAR_ITEM_INK_PEN", 0x10001, kPenGroup},
    {u"TOOLBAR_ITEM_BRUSH_PEN", 0x10004, kPenGroup},
    {u"TOOLBAR_ITEM_HIGHLIGHTER", 0x10002, 0},
    {u"TOOLBAR_ITEM_SHAPE", kShapeGroup, 0},
    {u"TOOLBAR_ITEM_LINE_ARROW_NONE", 0x20001, kShapeGroup},
    {u"TOOLBAR_ITEM_LINE_ARROW_BEGIN", 0x20002, kShapeGroup},
    {u"TOOLBAR_ITEM_LINE_ARROW_END", 0x20004, kShapeGroup},
    {u"TOOLBAR_ITEM_LINE_ARROW_BOTH", 0x20008, kShapeGroup},
    {u"TOOLBAR_ITEM_RECTANGLE", 0x40001, kShapeGroup},
    {u"TOOLBAR_ITEM_ELLIPSE", 0x40002, kShapeGroup},
    {u"TOOLBAR_ITEM_RIGHT_TRIANGLE", 0x40004, kShapeGroup},
    {u"TOOLBAR_ITEM_EQUILATERAL_TRIANGLE", 0x40008, kShapeGroup},
    {u"TOOLBAR_ITEM_FIVE_POINT_STAR", 0x40010, kShapeGroup},
    {u"TOOLBAR_ITEM_HEXAGON", 0x40020, kShapeGroup},
    {u"TOOLBAR_ITEM_PENTAGON", 0x40040, kShapeGroup},
    {u"TOOLBAR_ITEM_SHAPE_RECOGNITION", 0x800001, kShapeGroup},
    {u"TOOLBAR_ITEM_TEXT", 0x80001, 0},
    {u"TOOLBAR_ITEM_FILL", KSA_TOOL_FILL, 0},
    {u"TOOLBAR_ITEM_ERASER", KSA_TOOL_ERASER, 0},
    {u"TOOLBAR_ITEM_SELECT", KSA_TOOL_SELECT, 0},
    {u"TOOLBAR_ITEM_ZOOM", kZoomGroup, 0},
    {u"TOOLBAR_ITEM_ZOOM_IN", 0x200002, kZoomGroup},
    {u"TOOLBAR_ITEM_ZOOM_OUT", 0x200004, kZoomGroup},
};

bool IsGroup(uint32_t tool) { return tool >= KSA_TOOL_GROUP_FIRST && tool <= KSA_TOOL_GROUP_LAST; }

// Calls `f` on every tool bar under `container`, depth-first.
template <class F>
void ForEachToolBar(KWSWindow* container, F&& f)
{
    if (container == nullptr) return;
    const uint32_t count = container->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (!container->GetElementAt(i, &child) || !child.IsValid()) continue;
        if (child->GetType() == KWS_TYPE_TOOL_BAR) {
            KDKPtr<KWSToolBarWindow> bar;
            if (child->QueryInterface(&IID_KWSToolBarWindow, reinterpret_cast<void**>(&bar)) && bar.IsValid() &&
                f(bar.Get()))
                return;
        }
        ForEachToolBar(child.Get(), f);
    }
}

} // namespace

void KSAToolsWindow::SetItemChecked(KWSWindow* container, uint16_t id, bool checked)
{
    ForEachToolBar(container, [&](KWSToolBarWindow* bar) {
        bar->SetItemChecked(id, checked);
        return false;
    });
}

void KSAToolsWindow::SetItemEnabled(KWSWindow* container, uint16_t id, bool enabled)
{
    ForEachToolBar(container, [&](KWSToolBarWindow* bar) {
        bar->SetItemEnabled(id, enabled);
        return false;
    });
}

bool KSAToolsWindow::IsItemChecked(KWSWindow* container, uint16_t id)
{
    bool checked = false;
    ForEachToolBar(container, [&](KWSToolBarWindow* bar) { return checked = checked || bar->IsItemChecked(id); });
    return checked;
}

void KSAToolsWindow::FillToolMaps()
{
    for (const ToolItem& item : kToolItems) {
        const uint16_t id = ItemId(item.name);
        if (id == KWS_NO_COMMAND_ID) continue;
        m_toolMap[id] = item.tool;
        if (item.group != 0) m_toolGroups[item.tool] = item.group;
    }
    for (const auto& [id, tool] : m_toolMap) m_toolIds[tool] = id;
    m_groupDefaults = {{kPenGroup, 0x10001}, {kShapeGroup, 0x40001}, {kZoomGroup, 0x200002}};
    const std::pair<const char16_t*, uint32_t> commands[] = {
        {u"TOOLBAR_ITEM_IMPORT_FILE", 0xC003}, {u"TOOLBAR_ITEM_SCREEN_CLIPPING", 0xA000}, {u"TOOLBAR_ITEM_ZOOM_FULL", 0x4002}};
    for (const auto& [name, command] : commands)
        if (const uint16_t id = ItemId(name); id != KWS_NO_COMMAND_ID) m_commandMap[id] = command;
    m_galleryId = ItemId(u"TOOLBAR_ITEM_GALLERY_BROWSER");
    m_rightClickId = ItemId(u"TOOLBAR_ITEM_RIGHT_CLICK");
    m_interactiveId = ItemId(u"TOOLBAR_ITEM_INTERACTIVE");
    m_screenMouseId = ItemId(u"TOOLBAR_ITEM_SCREEN_MOUSE");
    m_screenMarkupId = ItemId(u"TOOLBAR_ITEM_SCREEN_MARKUP");
    m_lineStyleId = ItemId(u"TOOLBAR_ITEM_LINE_STYLE");
    m_imageId = ItemId(u"TOOLBAR_ITEM_IMAGE");
    m_colorPickerId = ItemId(u"TOOLBAR_ITEM_COLOR_PICKER");
    m_transparencyId = ItemId(u"TOOLBAR_ITEM_TRANSPARENCY");
    const char16_t* levels[] = {u"TOOLBAR_ITEM_TRANSPARENCY_0",  u"TOOLBAR_ITEM_TRANSPARENCY_10",
                                u"TOOLBAR_ITEM_TRANSPARENCY_25", u"TOOLBAR_ITEM_TRANSPARENCY_50",
                                u"TOOLBAR_ITEM_TRANSPARENCY_75", u"TOOLBAR_ITEM_TRANSPARENCY_90"};
    for (size_t i = 0; i < 6; ++i) m_transparencyItems[i] = ItemId(levels[i]);
    const char16_t* styles[] = {u"TOOLBAR_ITEM_LINE_STYLE_SOLID", u"TOOLBAR_ITEM_LINE_STYLE_DASH",
                                u"TOOLBAR_ITEM_LINE_STYLE_DOT"};
    for (size_t i = 0; i < 3; ++i) m_lineStyleItems[i] = ItemId(styles[i]);
}

uint32_t KSAToolsWindow::ToolOfId(uint16_t id) const
{
    const auto it = m_toolMap.find(id);
    return it != m_toolMap.end() ? it->second : 0;
}

uint16_t KSAToolsWindow::GroupButtonOf(uint32_t tool) const
{
    const auto group = m_toolGroups.find(tool);
    if (group == m_toolGroups.end()) return KWS_NO_COMMAND_ID;
    const auto id = m_toolIds.find(group->second);
    return id != m_toolIds.end() ? id->second : KWS_NO_COMMAND_ID;
}

// ---- Commands ------------------------------------------------------------------------------------

void KSAToolsWindow::OnCommand(KWSWindow*, uint16_t command)
{
    if (m_window == nullptr) return;
    if (const auto tool = m_toolMap.find(command); tool != m_toolMap.end()) {
        uint32_t code = tool->second;
        if (IsGroup(code)) {
            const auto member = m_groupDefaults.find(code);
            if (member == m_groupDefaults.end()) return;
            code = member->second;
        }
        if (code == KSA_TOOL_FILL) SelectColorTarget(0);
        if (m_tools.IsValid()) m_tools->SetCurrentTool(code);
        return;
    }
    if (const auto editor = m_commandMap.find(command); editor != m_commandMap.end()) {
        if (m_tools.IsValid()) m_tools->SendCommand(editor->second, nullptr);
        return;
    }
    if (command == m_colorPickerId) {
        if (HasSupportedTarget() && m_picker != nullptr) {
            m_window->SetVisible(false);
            m_picker->StartPicking();
        }
        return;
    }
    for (size_t j = 0; j < m_transparencyItems.size(); ++j)
        if (command == m_transparencyItems[j]) {
            SetTransparency(KSA_TRANSPARENCY_LEVELS[j], true);
            return;
        }
    for (size_t j = 0; j < m_lineStyleItems.size(); ++j)
        if (command == m_lineStyleItems[j]) {
            SetLineStyle(static_cast<uint32_t>(j), true);
            return;
        }
    if (m_menuEntries.count(command) != 0) {
        LaunchApplication(command);
        return;
    }
    if (command == m_galleryId) {
        LaunchGallery();
        return;
    }
    if (command == m_rightClickId) {
        if (m_interactive != nullptr)
            m_interactive->SetClickCommand(m_interactive->GetClickCommand() == kRightClick ? kLeftClick : kRightClick);
        return;
    }
    if (command == m_interactiveId) {
        if (m_interactive == nullptr) return;
        if (m_interactive->IsEnabled()) {
            uint8_t choice = 0;
            if (m_links.interactiveBox && m_links.interactiveBox(m_window, &choice) == 1) {
                if (choice == 1) m_interactive->Reset();
                else m_interactive->SetEnabled(false);
            }
        } else if (!m_interactive->SetEnabled(true) && KDKWindowFactory.IsValid()) {
            KDKPtr<KWSMessageWindow> box;
            const char16_t* title = KDKGetString(u"STR_TOOLS_NAME");
            const char16_t* text = KDKGetString(u"STR_INTERACTIVE_ERROR");
            if (KDKWindowFactory->CreateMessageWindow(title != nullptr ? title : u"", text != nullptr ? text : u"",
                                                      KWS_MESSAGE_OK | KWS_MESSAGE_WARNING, &box) &&
                box.IsValid()) {
                KSADialogListener placement(m_window, box.Get(), 1);
                box->DoModal(m_window);
            }
        }
        return;
    }
    if (command == m_screenMouseId) ShowMouse();
    else if (command == m_screenMarkupId) ShowMarkup();
    else if (command == m_markupCommand && m_markupCommand != 0xFFFF) UpdateMarkupButtons();
}

void KSAToolsWindow::UpdateInteractiveButtons()
{
    if (m_interactive == nullptr) return;
    SetItemChecked(m_interactiveBar.Get(), m_rightClickId, m_interactive->GetClickCommand() == kRightClick);
    SetItemChecked(m_interactiveBar.Get(), m_interactiveId, m_interactive->IsEnabled());
}

// ---- Following the editor tools --------------------------------------------------------------------

void KSAToolsWindow::SyncFromCurrentTool()
{
    if (!m_tools.IsValid()) return;
    const uint32_t tool = m_tools->GetCurrentTool(nullptr);
    const auto found = m_toolIds.find(tool);
    if (found == m_toolIds.end()) return; // a tool without a palette item changes nothing
    const uint16_t id = found->second;
    if (id != m_currentToolId) {
        const uint16_t oldGroup = m_currentToolId != 0xFFFF ? GroupButtonOf(ToolOfId(m_currentToolId)) : KWS_NO_COMMAND_ID;
        const uint16_t newGroup = GroupButtonOf(tool);
        for (const KDKPtr<KWSWindow>& control : m_controls) {
            KDKPtr<KWSToolBarWindow> bar;
            if (!control->QueryInterface(&IID_KWSToolBarWindow, reinterpret_cast<void**>(&bar)) || !bar.IsValid())
                continue;
            if (m_currentToolId != 0xFFFF)
                bar->SetItemChecked(oldGroup != KWS_NO_COMMAND_ID ? oldGroup : m_currentToolId, false);
            if (newGroup == KWS_NO_COMMAND_ID) {
                bar->SetItemChecked(id, true);
            } else {
                KDKPtr<KGSImage> image;
                KDKPtr<KOSString> text;
                if (bar->GetItemImage(id, &image) && bar->GetItemText(id, &text) && image.IsValid() && text.IsValid()) {
                    bar->SetItemImage(newGroup, image.Get());
                    bar->SetItemText(newGroup, text->GetBuffer());
                }
                bar->SetItemChecked(newGroup, true);
            }
        }
        m_currentToolId = id;
        if (newGroup != KWS_NO_COMMAND_ID) m_groupDefaults[m_toolGroups[tool]] = tool;
    }
    uint32_t mask = KSA_PALETTE_PROPERTIES;
    float width = 0;
    uint32_t line = 0, fill = 0, style = 0;
    uint8_t opacity = 0;
    if (m_tools->GetCurrentToolLineWidth(&width)) SetLineWidth(width, false);
    else mask &= ~kLineWidth;
    if (m_tools->GetCurrentToolLineColor(&line)) SetColor(line, false, 1);
    else mask &= ~kLineColor;
    if (m_tools->GetCurrentToolFillColor(&fill)) SetColor(fill, false, 0);
    else mask &= ~kFillColor;
    if (m_tools->GetCurrentToolTransparency(&opacity)) SetTransparency(opacity, false);
    else mask &= ~kTransparency;
    if (m_tools->GetCurrentToolLineStyle(&style)) SetLineStyle(style, false);
    else mask &= ~kLineStyle;
    ApplyPropertyMasks(mask, mask);
}

void KSAToolsWindow::SyncFromSelection()
{
    if (!m_tools.IsValid() || m_tools->GetCurrentTool(nullptr) != KSA_TOOL_SELECT) return;
    const uint32_t supported = m_tools->GetSupportedProperties() & KSA_PALETTE_PROPERTIES;
    const uint32_t defined = m_tools->GetValidProperties() & KSA_PALETTE_PROPERTIES;
    const uint32_t both = supported & defined;
    if (both & kLineColor) SetColor(m_tools->GetLineColor(), false, 1);
    if (both & kFillColor) SetColor(m_tools->GetFillColor(), false, 0);
    if (supported & kLineWidth) SetLineWidth((defined & kLineWidth) ? m_tools->GetLineWidth() : 1.0f, false);
    if (both & kLineStyle) SetLineStyle(m_tools->GetLineStyle(), false);
    if (both & kTransparency) SetTransparency(m_tools->GetTransparency(), false);
    ApplyPropertyMasks(supported, defined);
}

void KSAToolsWindow::ApplyPropertyMasks(uint32_t supported, uint32_t defined)
{
    if (supported == m_supported && defined == m_defined) return;
    m_supported = supported;
    m_defined = defined;
    const bool line = (supported & kLineColor) != 0, fill = (supported & kFillColor) != 0;
    if (line != fill) m_colorTarget = line ? 1 : 0;
    SetItemEnabled(m_propertiesBar.Get(), m_lineStyleId, (supported & kLineStyle) != 0);
    if (m_slider.IsValid() && m_slider->IsEnabled() != ((supported & kLineWidth) != 0))
        m_slider->SetEnabled((supported & kLineWidth) != 0);
    SetItemEnabled(m_colorBar.Get(), m_colorPickerId, line || fill);
    if (supported & kTransparency) {
        SetItemEnabled(m_propertiesBar.Get(), m_transparencyId, true);
        if ((defined & kTransparency) == 0)
            for (uint16_t item : m_transparencyItems) SetItemChecked(m_propertiesBar.Get(), item, false);
    } else {
        SetItemEnabled(m_propertiesBar.Get(), m_transparencyId, false);
    }
    if (m_toolArea.IsValid()) m_toolArea->Redraw(1, nullptr);
}

// ---- Properties ----------------------------------------------------------------------------------

void KSAToolsWindow::Apply(uint32_t property, float width, uint32_t value)
{
    if (!m_tools.IsValid()) return;
    const bool selection = m_tools->GetCurrentTool(nullptr) == KSA_TOOL_SELECT;
    if (!selection) {
        switch (property) {
        case kLineWidth: m_tools->SetCurrentToolLineWidth(width); break;
        case kLineColor: m_tools->SetCurrentToolLineColor(value); break;
        case kFillColor: m_tools->SetCurrentToolFillColor(value); break;
        case kTransparency: m_tools->SetCurrentToolTransparency(static_cast<uint8_t>(value)); break;
        case kLineStyle: m_tools->SetCurrentToolLineStyle(value); break;
        default: break;
        }
        return;
    }
    switch (property) {
    case kLineWidth: m_tools->SetLineWidth(width); break;
    case kLineColor: m_tools->SetLineColor(value); break;
    case kFillColor: m_tools->SetFillColor(value); break;
    case kTransparency: m_tools->SetTransparency(static_cast<uint8_t>(value)); break;
    case kLineStyle: m_tools->SetLineStyle(value); return; // the masks stay
    default: return;
    }
    if ((m_defined & property) == 0) ApplyPropertyMasks(m_supported, m_defined | property);
}

void KSAToolsWindow::SetLineWidth(float width, bool apply)
{
    const float* table = KSAWidthTable(ToolOfId(m_currentToolId));
    if (apply) {
        Apply(kLineWidth, width, 0);
        return;
    }
    if (!m_slider.IsValid()) return;
    m_sliderUpdate = true;
    m_slider->SetRangePosition(static_cast<int32_t>(KSAWidthIndex(table, width)));
    m_sliderUpdate = false;
}

void KSAToolsWindow::OnRangeTrackEnd(KWSWindow* window, int32_t position)
{
    if (m_sliderUpdate || !m_slider.IsValid() || window == nullptr || window->GetID() != m_slider->GetID()) return;
    if (position < 0 || position > 7) return;
    SetLineWidth(KSAWidthTable(ToolOfId(m_currentToolId))[position], true);
}

void KSAToolsWindow::SetLineStyle(uint32_t style, bool apply)
{
    if (apply) Apply(kLineStyle, 0, style);
    for (uint32_t j = 0; j < m_lineStyleItems.size(); ++j)
        SetItemChecked(m_propertiesBar.Get(), m_lineStyleItems[j], j == style);
}

void KSAToolsWindow::SetTransparency(uint8_t opacity, bool apply)
{
    const uint32_t index = KSATransparencyIndex(opacity);
    if (apply) Apply(kTransparency, 0, KSA_TRANSPARENCY_LEVELS[index]);
    for (uint32_t j = 0; j < m_transparencyItems.size(); ++j)
        SetItemChecked(m_propertiesBar.Get(), m_transparencyItems[j], j == index);
}

void KSAToolsWindow::SetColor(uint32_t colour, bool apply, int32_t index)
{
    const uint32_t which = index < 0 ? m_colorTarget : static_cast<uint32_t>(index) & 1;
    if (m_colors[which] != colour) {
        m_colors[which] = colour;
        if (m_toolArea.IsValid()) {
            const KOSRECT& r = m_swatches[which];
            const float rect[4] = {r.left, r.top, r.right, r.bottom};
            m_toolArea->Redraw(1, rect);
        }
    }
    if (apply) Apply(which == 1 ? kLineColor : kFillColor, 0, colour);
}

void KSAToolsWindow::SelectColorTarget(uint32_t index)
{
    index &= 1;
    if (index == m_colorTarget) return;
    m_colorTarget = index;
    if (m_toolArea.IsValid()) m_toolArea->Redraw(1, nullptr);
}

bool KSAToolsWindow::HasSupportedTarget() const
{
    return (m_supported & (m_colorTarget == 1 ? kLineColor : kFillColor)) != 0;
}

void KSAToolsWindow::OpenColorDialog(int32_t index)
{
    const uint32_t which = index < 0 ? m_colorTarget : static_cast<uint32_t>(index) & 1;
    if ((m_supported & (which == 1 ? kLineColor : kFillColor)) == 0 || !KDKWindowFactory.IsValid()) return;
    KDKPtr<KWSColorWindow> dialog;
    if (!KDKWindowFactory->CreateColorWindow(m_colors[which], &dialog) || !dialog.IsValid()) return;
    uint32_t result = 0;
    {
        KSADialogListener placement(m_window, dialog.Get(), 0);
        result = dialog->DoModal(m_window);
    }
    if (result == 1) SetColor(dialog->GetColor(), true, static_cast<int32_t>(which));
}

// ---- The tool area ---------------------------------------------------------------------------------

void KSAToolsWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (window == nullptr || !m_toolArea.IsValid() || window->GetID() != m_toolArea->GetID()) return;
    if (HasSupportedTarget()) {
        for (uint32_t i = 0; i < 8; ++i) {
            if (!KDKPointInRect(x, y, m_presets[i])) continue;
            if (KSA_PRESET_COLORS[i] == KSA_MORE_COLORS) OpenColorDialog(-1);
            else SetColor(KSA_PRESET_COLORS[i], true, -1);
            return;
        }
    }
    if ((m_supported & kLineColor) && KDKPointInRect(x, y, m_swatches[1])) SelectColorTarget(1);
    else if ((m_supported & kFillColor) && KDKPointInRect(x, y, m_swatches[0])) SelectColorTarget(0);
}

void KSAToolsWindow::OnMouseDoubleClick(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (window == nullptr) return;
    if (m_title.IsValid() && window->GetID() == m_title->GetID()) {
        ToggleTitleSize();
        return;
    }
    if (!m_toolArea.IsValid() || window->GetID() != m_toolArea->GetID() || !HasSupportedTarget()) return;
    if (KDKPointInRect(x, y, m_swatches[1])) OpenColorDialog(1);
    else if (KDKPointInRect(x, y, m_swatches[0])) OpenColorDialog(0);
}

void KSAToolsWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (window == nullptr || graphics == nullptr || !KDKWindowSystem.IsValid()) return;
    if (m_toolArea.IsValid() && window->GetID() == m_toolArea->GetID()) {
        PaintToolArea(graphics);
    } else if (IsPaletteWindow(window)) {
        graphics->FillRectangle(update.left, update.top, update.right, update.bottom,
                                KDKWindowSystem->GetSystemColor(10));
    }
}

void KSAToolsWindow::PaintToolArea(KGSGraphics* graphics)
{
    float w = 0, h = 0;
    m_toolArea->GetClientSize(&w, &h);
    graphics->FillRectangle(0, 0, w, h, KDKWindowSystem->GetSystemColor(13));
    const uint32_t bits[2] = {kFillColor, kLineColor};
    for (uint32_t i = 0; i < 2; ++i) {
        const KOSRECT& r = m_swatches[i];
        const bool supported = (m_supported & bits[i]) != 0, defined = (m_defined & bits[i]) != 0;
        if (!supported) {
            graphics->FillRectangle(r.left, r.top, r.right, r.bottom, kGrey);
        } else if (!defined) {
            graphics->FillRectangle(r.left, r.top, r.right, r.bottom, 0x80ACACAC);
            const KDKString font = KDKGetDefaultFontName();
            graphics->DrawText(u"?", r.left, r.top, r.right, r.bottom, font.GetBuffer(), 14.0f, 1, 2, 0x12, 0xFF5C5C5C);
        } else if ((m_colors[i] >> 24) != 0) {
            graphics->FillRectangle(r.left, r.top, r.right, r.bottom, m_colors[i]);
        }
        graphics->DrawRectangle(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, 0xFFDEDEDE, 1.0f, 0, 0, true);
        const bool target = supported && m_colorTarget == i;
        graphics->DrawRectangle(r.left, r.top, r.right, r.bottom, target ? 0xFF000000 : kGrey, 1.0f, 0, 0, true);
    }
    const bool presets = HasSupportedTarget();
    for (uint32_t i = 0; i < 8; ++i) {
        const KOSRECT& r = m_presets[i];
        const uint32_t colour = KSA_PRESET_COLORS[i];
        if (!presets) {
            graphics->FillRectangle(r.left, r.top, r.right, r.bottom, kGrey);
        } else if ((colour >> 24) == 0) {
            const KOS_POINTF a[2] = {{r.left, r.top}, {r.right, r.bottom}}, b[2] = {{r.right, r.top}, {r.left, r.bottom}};
            graphics->DrawLines(a, 2, kGrey, 1.0f, 0, 0, 0, 0);
            graphics->DrawLines(b, 2, kGrey, 1.0f, 0, 0, 0, 0);
        } else if (colour == KSA_MORE_COLORS) {
            const float q = std::floor((r.right - r.left) / 4) + 1;
            const float x1 = r.left + 2, y1 = r.top + 2, x2 = x1 + q + 1, y2 = y1 + q + 1;
            graphics->FillRectangle(x1, y1, x1 + q, y1 + q, 0xFFFF0000);
            graphics->FillRectangle(x2, y1, x2 + q, y1 + q, 0xFF00FF00);
            graphics->FillRectangle(x1, y2, x1 + q, y2 + q, 0xFF0000FF);
            graphics->FillRectangle(x2, y2, x2 + q, y2 + q, 0xFFFF8000);
        } else {
            graphics->FillRectangle(r.left, r.top, r.right, r.bottom, colour);
        }
        graphics->DrawRectangle(r.left, r.top, r.right, r.bottom, kGrey, 1.0f, 0, 0, true);
    }
}
