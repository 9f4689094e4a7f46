// The palette: building and laying it out, placing it on the monitors, closing it and routing
// the events of the other modules to it.
#include "KSAToolsWindow.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KSAInteractiveMessageWindow.h"
#include "KSAToolsIds.h"
#include "KSAToolsTables.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSDebug.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// Window styles of the palette's windows.
constexpr uint32_t kPaletteStyle = 0x1644A0 | KWS_STYLE_TOPMOST;
constexpr uint32_t kChildStyle = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_VISIBLE;
constexpr uint32_t kToolAreaStyle = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_VISIBLE;
constexpr uint32_t kSliderStyle = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_VISIBLE | KWS_STYLE_DISABLED;
constexpr uint32_t kGroupedRowStyle = KWS_TOOLBAR_NO_DROP_DOWN_ARROWS | KWS_STYLE_FORWARD_EVENTS;
constexpr uint32_t kRowStyle = KWS_STYLE_FORWARD_EVENTS;
// The window system's colours: button face, button shadow.
constexpr uint32_t kFaceColor = 13;
constexpr uint32_t kFrameColor = 10;

constexpr char16_t kSettingsKey[] = u"Tools";
constexpr char16_t kLocationValue[] = u"Window Location";

struct KSA_WINDOW_LOCATION {
    float x;
    float y;
};

} // namespace

uint16_t KSAToolsWindow::ItemId(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

KSAToolsWindow::KSAToolsWindow(KOMEditorTools* tools, KSAInteractiveMode* interactive, const KSA_TOOLS_LINKS& links)
    : m_tools(tools), m_interactive(interactive), m_links(links)
{
    if (KDKEventFactory.IsValid()) {
        m_toolsEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_EDITOR_TOOLS) & 0xFFF;
        m_interactiveEventType = KDKEventFactory->GetEventType(&KIS_EVENT_TYPE_MANAGER) & 0xFFF;
        m_applicationEventType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_APPLICATION) & 0xFFF;
        m_pickerEventType = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_COLOR_PICKER) & 0xFFF;
    }
    m_systemEventType = m_windowEventType & 0xFFF;
    // 1. The colour picker.
    if (m_links.picker) m_picker = m_links.picker();
    // 2. The window.
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateWindow(u"", 0, 0, 200, 200, kPaletteStyle, 0, nullptr, &m_window) ||
        m_window == nullptr)
        return;
    if (const char16_t* name = KDKGetString(u"STR_TOOLS_NAME")) m_window->SetText(name);
    if (KDKPtr<KGSImage> icon; KDKGetImage(u"IMAGE_TOOLS", &icon)) m_window->SetIcon(icon.Get());

    // 3. The title, 4. the stacked controls, 5. the tool area.
    BuildTitle();
    KOS_POINTF at{0, 0};
    float width = 0, height = 0;
    if (m_title.IsValid()) Stack(m_title.Get(), 1.0f, false, at, width, height);
    m_selectionBar = BuildToolBarGroup(u"TOOLBAR_SELECTION_TOOLS", true, KWS_NO_COMMAND_ID);
    Stack(m_selectionBar.Get(), 1.0f, false, at, width, height);
    m_editBar = BuildToolBarGroup(u"TOOLBAR_EDIT_TOOLS", true, ItemId(u"TOOLBAR_ITEM_IMAGE"));
    Stack(m_editBar.Get(), 1.0f, false, at, width, height);
    m_colorBar = BuildToolBarGroup(u"TOOLBAR_APP_COLOR", true, KWS_NO_COMMAND_ID);
    Stack(m_colorBar.Get(), 1.0f, false, at, width, height);
    BuildToolArea(at.y, width);
    Stack(m_toolArea.Get(), 0.0f, false, at, width, height);
    m_propertiesBar = BuildToolBarGroup(u"TOOLBAR_PROPERTIES_EX_TOOLS", false, KWS_NO_COMMAND_ID);
    Stack(m_propertiesBar.Get(), 1.0f, false, at, width, height);
    m_applicationsBar = BuildToolBarGroup(u"TOOLBAR_APPLICATIONS_TOOLS", false, KWS_NO_COMMAND_ID);
    {
        // The applications menu hangs on the group's last row.
        KDKPtr<KWSWindow> lastRow;
        for (auto& control : m_controls) {
            KDKPtr<KWSWindow> parent, container;
            if (control->GetParent(&parent) && parent.IsValid() && parent->GetParent(&container) &&
                container.Get() == m_applicationsBar.Get())
                lastRow = control;
        }
        BuildApplicationsMenu(lastRow.Get(), ItemId(u"TOOLBAR_ITEM_APPLICATIONS"));
    }
    Stack(m_applicationsBar.Get(), 1.0f, false, at, width, height);
    m_interactiveBar = BuildToolBarGroup(u"TOOLBAR_INTERACTIVE_TOOLS", false, KWS_NO_COMMAND_ID);
    Stack(m_interactiveBar.Get(), 1.0f, false, at, width, height);
    m_markupBar = BuildToolBarGroup(u"TOOLBAR_MARKUP_TOOLS", false, KWS_NO_COMMAND_ID);
    Stack(m_markupBar.Get(), 1.0f, true, at, width, height);

    // 6. The final size.
    float titleHeight = 0;
    if (m_title.IsValid()) {
        float tw = 0;
        m_title->GetSize(&tw, &titleHeight);
        m_title->SetSize(width, titleHeight);
    }
    float outerW = 0, outerH = 0, clientW = 0, clientH = 0;
    m_window->GetSize(&outerW, &outerH);
    m_window->GetClientSize(&clientW, &clientH);
    const float frameW = outerW - clientW, frameH = outerH - clientH;
    m_window->SetSize(width + frameW, height + frameH);
    m_fullSize = {width + frameW, height + frameH};
    m_titleSize = {width + frameW, titleHeight + frameH};

    // 7. The tool maps, 8. the listeners, 9. the items the masks enable.
    FillToolMaps();
    StartListening();
    SetItemEnabled(m_colorBar.Get(), m_colorPickerId, false);
    SetItemEnabled(m_propertiesBar.Get(), m_lineStyleId, false);
    SetItemEnabled(m_propertiesBar.Get(), m_transparencyId, false);
    // 10. Markup tracking, 11. the first state.
    SetUpMarkupTracking();
    UpdateMarkupButtons();
    SyncFromCurrentTool();
    SyncFromSelection();
    ShowPalette(true, true);
    if (m_picker != nullptr && m_listener.IsValid()) m_picker->AddListener(m_listener.Get());
}

KSAToolsWindow::~KSAToolsWindow()
{
    // Every source lets go of the palette before its window closes: the window's destruction
    // and events queued meanwhile must not reach a palette that is being deleted.
    if (m_picker != nullptr && m_listener.IsValid()) m_picker->RemoveListener(m_listener.Get());
    m_picker.reset();
    if (m_markup.IsValid() && m_listener.IsValid()) m_markup->RemoveListener(m_listener.Get());
    if (m_markupCommand != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_markupCommand);
    m_markupCommand = 0xFFFF;
    m_markup.Release();
    StopListening();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
    }
    if (KDKWindowSystem.IsValid())
        for (const auto& entry : m_menuEntries) KDKWindowSystem->FreeCommandID(entry.first);
    m_menuEntries.clear();
    m_eventManager.Release();
    m_controls.clear();
    m_rowAreas.clear();
    m_slider.Release();
    for (KDKPtr<KWSWindow>* w : {std::addressof(m_title), std::addressof(m_selectionBar), std::addressof(m_editBar),
                                 std::addressof(m_colorBar), std::addressof(m_toolArea), std::addressof(m_propertiesBar),
                                 std::addressof(m_applicationsBar), std::addressof(m_interactiveBar),
                                 std::addressof(m_markupBar)})
        w->Release();
    if (m_window != nullptr) {
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSAToolsWindow::AddRef() { return ++m_refCount; }

uint32_t KSAToolsWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAToolsWindow::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// ---- Building ----------------------------------------------------------------------------------

void KSAToolsWindow::BuildTitle()
{
    KDKPtr<KGSImage> picture;
    if (!KDKGetImage(u"IMAGE_APP_TITLE", &picture) || !KDKGraphicsFactory.IsValid()) return;
    const uint32_t w = picture->GetWidth(), h = picture->GetHeight();
    KDKPtr<KGSGraphics> graphics;
    if (w == 0 || h == 0 || !KDKGraphicsFactory->CreateBitmapGraphics(w, h, &graphics)) return;
    graphics->FillRectangle(0, 0, static_cast<float>(w), static_cast<float>(h),
                            KDKWindowSystem->GetSystemColor(kFaceColor) | 0xFF000000);
    graphics->DrawImageStretched(picture.Get(), 0, 0, static_cast<float>(w), static_cast<float>(h));
    KGSImage* bitmap = nullptr; // lent by the context
    if (!graphics->GetImage(&bitmap) || bitmap == nullptr) return;
    KDKWindowFactory->CreateImageWindow(u"WINDOW_TOOL_AREA", 0, 0, static_cast<float>(w), static_cast<float>(h),
                                        kChildStyle, 0, m_window, bitmap, &m_title);
}

void KSAToolsWindow::Stack(KWSWindow* control, float gap, bool last, KOS_POINTF& at, float& width, float& height)
{
    if (control == nullptr) return;
    float cw = 0, ch = 0;
    control->GetSize(&cw, &ch);
    control->SetPosition(at.x, at.y);
    at.y += ch + gap;
    height += ch;
    if (!last) height += gap;
    width = std::max(width, cw);
}

KDKPtr<KWSWindow> KSAToolsWindow::BuildToolBarGroup(const char16_t* name, bool grouped, uint16_t marked)
{
    KDKPtr<KWSWindow> container;
    if (!KDKWindowTable.IsValid()) return container;
    KDKPtr<KWSToolBarWindow> source;
    if (!KDKWindowTable->CreateToolBarWindow(name, KWS_TOOLBAR_VERTICAL, 0, 0, 4, m_window, 4, &source) ||
        !source.IsValid())
        return container;
    KDKPtr<KWSTreeWindow> sourceTree;
    source->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&sourceTree));
    if (!KDKWindowFactory->CreateWindow(u"WINDOW_TOOL_AREA", 0, 0, 200, 200, kChildStyle, 0, m_window, &container)) {
        source->Close();
        return container;
    }
    uint32_t rowStyle = grouped ? kGroupedRowStyle : kRowStyle;
    struct Row {
        KDKPtr<KWSWindow> area;
        KDKPtr<KWSToolBarWindow> bar;
    };
    std::vector<Row> rows;
    const uint16_t count = sourceTree.IsValid() ? sourceTree->GetChildCount(KWS_TREE_ROOT) : 0;
    // Copies an item's drop-down items, with theirs.
    auto copyChildren = [&](auto& self, KWSToolBarWindow* bar, uint16_t parent) -> void {
        const uint16_t n = sourceTree->GetChildCount(parent);
        for (uint16_t i = 0; i < n; ++i) {
            const uint16_t id = sourceTree->GetChildItem(parent, i);
            KDKPtr<KOSString> text;
            KDKPtr<KGSImage> image;
            source->GetItemText(id, &text);
            source->GetItemImage(id, &image);
            const char16_t* label = text.IsValid() && text->GetLength() > 0 ? text->GetBuffer() : nullptr;
            bar->AddChildItem(parent, id, label, image.Get());
            self(self, bar, id);
        }
    };
    for (uint16_t index = 0; index < count; ++index) {
        const uint16_t id = sourceTree->GetChildItem(KWS_TREE_ROOT, index);
        if (index % 2 == 0) {
            if (marked != KWS_NO_COMMAND_ID && index + 1 < count &&
                (id == marked || sourceTree->GetChildItem(KWS_TREE_ROOT, index + 1) == marked))
                rowStyle &= ~KWS_TOOLBAR_NO_DROP_DOWN_ARROWS;
            Row row;
            KDKWindowFactory->CreateWindow(u"WINDOW_TOOL_SUB_AREA", 0, 0, 200, 200, kChildStyle, 0, container.Get(),
                                           &row.area);
            if (row.area.IsValid())
                KDKWindowFactory->CreateToolBarWindow(u"WINDOW_TOOL_LEFT", rowStyle, 0, 0, KWS_DOCK_TOP,
                                                      row.area.Get(), KWS_DOCK_TOP, &row.bar);
            rows.push_back(std::move(row));
        }
        KWSToolBarWindow* bar = rows.back().bar.Get();
        if (bar == nullptr) continue;
        KDKPtr<KOSString> text;
        KDKPtr<KGSImage> image;
        source->GetItemText(id, &text);
        source->GetItemImage(id, &image);
        bar->AddItem(id, text.IsValid() ? text->GetBuffer() : nullptr, image.Get());
        copyChildren(copyChildren, bar, id);
    }
    // Rows: first at their ideal heights, then shown and packed by their client heights.
    float y = 0, widest = 0;
    for (Row& row : rows) {
        if (!row.bar.IsValid()) continue;
        float w = 0, h = 0;
        row.bar->GetIdealSize(&w, &h);
        row.area->SetBounds(0, y, w, h);
        y += h;
        widest = std::max(widest, w);
    }
    float packed = 0;
    for (Row& row : rows) {
        if (!row.bar.IsValid()) continue;
        row.bar->SetVisible(true);
        row.area->SetPosition(0, packed);
        float w = 0, h = 0;
        row.bar->GetClientSize(&w, &h);
        packed += h;
        m_controls.emplace_back(row.bar.Get());
        m_rowAreas.push_back(row.area);
    }
    container->SetSize(widest, y);
    source->Close();
    return container;
}

void KSAToolsWindow::BuildToolArea(float y, float width)
{
    if (!KDKWindowFactory->CreateWindow(u"WINDOW_TOOL_AREA", 0, y, width, 50.0f, kToolAreaStyle, 0, m_window,
                                        &m_toolArea))
        return;
    const float W = width;
    m_swatches[1] = {std::floor(W / 2 - 18), 2, std::floor(W / 2 - 18) + 24, 26};
    m_swatches[0] = {std::floor(W / 2 - 6), 14, std::floor(W / 2 - 6) + 24, 38};
    if (KDKWindowFactory->CreateSliderWindow(u"WINDOW_TOOL_SLIDER", 0, 40, W, 25.0f, kSliderStyle, 0,
                                             m_toolArea.Get(), 0, 7, 0, &m_slider) &&
        m_slider.IsValid()) {
        m_slider->SetLineSize(1);
        m_controls.emplace_back(m_slider.Get());
    }
    const int perRow = std::max(1, static_cast<int>(std::lround((W - 2) / 14.0f)));
    const float x0 = std::floor((W - (14.0f * perRow - 2)) / 2);
    for (int i = 0; i < 8; ++i) {
        const float x = x0 + 14.0f * (i % perRow), top = 67.0f + 14.0f * (i / perRow);
        m_presets[i] = {x, top, x + 12, top + 12};
    }
    const int rows = (8 + perRow - 1) / perRow;
    m_toolArea->SetSize(W, 67.0f + 12.0f + 14.0f * (rows - 1) + 2.0f);
}

void KSAToolsWindow::StartListening()
{
    if (m_window == nullptr || !m_listener.IsValid()) return;
    m_window->AddListener(m_listener.Get());
    m_eventManager.Attach(new KDKEventManager(m_window, m_listener.Get()));
    if (m_tools.IsValid() && m_tools->GetEventSource(&m_toolsSource) && m_toolsSource.IsValid())
        m_eventManager->Attach(m_toolsSource.Get());
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetEventCaster(&m_systemCaster) && m_systemCaster.IsValid())
        m_systemCaster->AddListener(m_listener.Get());
    if (m_interactive != nullptr) {
        if (m_interactive->GetEventSource(&m_interactiveSource) && m_interactiveSource.IsValid())
            m_eventManager->Attach(m_interactiveSource.Get());
        UpdateInteractiveButtons();
    }
}

void KSAToolsWindow::StopListening()
{
    if (m_eventManager.IsValid()) {
        if (m_interactiveSource.IsValid()) m_eventManager->Detach(m_interactiveSource.Get());
        if (m_toolsSource.IsValid()) m_eventManager->Detach(m_toolsSource.Get());
    }
    if (m_systemCaster.IsValid() && m_listener.IsValid()) m_systemCaster->RemoveListener(m_listener.Get());
    m_interactiveSource.Release();
    m_toolsSource.Release();
    m_systemCaster.Release();
}

// ---- Placement -----------------------------------------------------------------------------------

int32_t KSAToolsWindow::MonitorOfWindow(KWSWindow* window) { return KSAMonitorOfWindow(window); }

void KSAToolsWindow::ShowPalette(bool placeOnMonitor, bool restorePosition)
{
    if (m_window == nullptr || !KDKWindowSystem.IsValid()) return;
    if (restorePosition) {
        KSA_WINDOW_LOCATION saved{};
        if (KDKGetSettingValue(KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSettingsKey),
                               kLocationValue, saved) &&
            std::isfinite(saved.x) && std::isfinite(saved.y)) {
            m_window->SetPosition(saved.x, saved.y);
            restorePosition = false;
        }
    }
    float width = 0, height = 0;
    m_window->GetSize(&width, &height);
    if (placeOnMonitor) {
        const int32_t current = MonitorOfWindow(m_window);
        int32_t target = restorePosition ? KWS_MONITOR_PRIMARY : current;
        if (m_interactive != nullptr && m_interactive->GetMonitor() != -1) target = m_interactive->GetMonitor();
        if (target != current) {
            KDKWindowSystem->SetDefaultMonitor(target);
            const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
            const KOS_POINTF place = KSAMonitorPlace(work, height);
            m_window->SetPosition(place.x, place.y);
        }
    }
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, MonitorOfWindow(m_window));
    float x = 0, y = 0;
    m_window->GetPosition(&x, &y);
    const KOS_POINTF inside = KSAKeepInside({x, y}, width, height, work);
    if (inside.x != x || inside.y != y) m_window->SetPosition(inside.x, inside.y);
    m_window->SetVisible(true);
}

void KSAToolsWindow::ToggleTitleSize()
{
    float w = 0, h = 0;
    m_window->GetSize(&w, &h);
    if (std::fabs(w - m_fullSize.x) > 0.0001f || std::fabs(h - m_fullSize.y) > 0.0001f) {
        m_window->SetSize(m_fullSize.x, m_fullSize.y);
        ShowPalette(false, false);
    } else {
        m_window->SetSize(m_titleSize.x, m_titleSize.y);
    }
}

// ---- Closing -------------------------------------------------------------------------------------

bool KSAToolsWindow::IsPaletteWindow(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAToolsWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!IsPaletteWindow(window) || cancel == nullptr || *cancel) return;
    if (KDKSystem.IsValid() && !KDKSystem->IsIdle()) {
        *cancel = true;
        return;
    }
    float x = 0, y = 0;
    m_window->GetPosition(&x, &y);
    KDKSetSettingValue(KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kSettingsKey),
                       kLocationValue, KSA_WINDOW_LOCATION{x, y});
}

void KSAToolsWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (!IsPaletteWindow(window) || !m_links.requestShutdown) return;
    // The stop releases the program's reference while this handler runs.
    AddRef();
    m_links.requestShutdown();
    Release();
}

void KSAToolsWindow::OnActivationChanged(KWSWindow* window)
{
    if (!IsPaletteWindow(window) || !KDKDebug.IsValid()) return;
    KDKDebug->Log(__FILE__, __LINE__, "KSAToolsWindow::OnWindowActiveChanged", 0, KOS_LOG_RING, 0, this, u"%ls",
                  u"KSAToolsWindow::OnWindowActiveChanged\n");
}

// ---- Events --------------------------------------------------------------------------------------

void KSAToolsWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_eventManager.IsValid() && KDKEventManager::HandleWindowEvent(event, m_eventManager.Get())) return;
    // The wrapper's own deregistration leaves m_window null; events after that concern nobody.
    if (m_window == nullptr) return;
    KDKWindow<KWSWindow>::OnEvent(event);
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code), group = KOSEventGroupOf(code), sub = KOSEventCodeOf(code);
    if (type == m_toolsEventType && group == 0) {
        OnToolsEvent(sub);
    } else if (type == m_interactiveEventType) {
        OnInteractiveEvent(group, sub);
    } else if (type == m_applicationEventType && group == 0 && (sub == 0 || sub == 1)) {
        if (m_markupCommand != 0xFFFF && KDKWindowSystem.IsValid())
            KDKWindowSystem->PostCommand(m_window, m_markupCommand);
    } else if (type == m_pickerEventType && group == 0) {
        OnPickerEvent(sub);
    } else if (type == m_systemEventType && group == KWS_FAMILY_DISPLAY && sub == 0) {
        ShowPalette(false, false);
    }
}

void KSAToolsWindow::OnToolsEvent(uint32_t code)
{
    if (code == KOM_TOOLS_CURRENT_TOOL_SET || code == KOM_TOOLS_TOOL_PROPERTIES_SET) SyncFromCurrentTool();
    else if (code == KOM_TOOLS_SELECTION_PROPERTIES_SET) SyncFromSelection();
}

void KSAToolsWindow::OnInteractiveEvent(uint32_t group, uint32_t code)
{
    if (group == 1) {
        if (code == 0) m_window->SetVisible(false);
        else if (code == 1) ShowPalette(true, false);
        else if (code == 2) ShowPalette(false, false);
    } else if (group == 0 && (code == 2 || code == 4)) {
        UpdateInteractiveButtons();
    }
}

void KSAToolsWindow::OnPickerEvent(uint32_t code)
{
    if (code == 0) {
        ShowPalette(false, false);
    } else if (code == 2) {
        ShowPalette(false, false);
        if (m_picker != nullptr) SetColor(m_picker->GetColor(), true, -1);
    }
}

// ---- Dialog placement ------------------------------------------------------------------------------

KSADialogListener::KSADialogListener(KWSWindow* owner, KWSWindow* dialog, uint32_t mode)
    : m_owner(owner), m_dialog(dialog), m_mode(mode)
{
    if (!KDKEventFactory.IsValid() || m_dialog == nullptr) return;
    m_windowEventType = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW) & 0xFFF;
    if (KDKEventFactory->CreateEventListener(this, false, &m_listener) && m_listener.IsValid())
        m_dialog->AddListener(m_listener.Get());
}

KSADialogListener::~KSADialogListener()
{
    if (m_listener.IsValid() && m_dialog != nullptr) m_dialog->RemoveListener(m_listener.Get());
}

void KSADialogListener::OnEvent(KOSEvent* event)
{
    if (event == nullptr || m_owner == nullptr || m_dialog == nullptr || !KDKWindowSystem.IsValid()) return;
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != m_windowEventType || KOSEventGroupOf(code) != KWS_FAMILY_STATE ||
        KOSEventCodeOf(code) != KWS_STATE_DIALOG_INITIALISED)
        return;
    KWSWindow* source = KDKGetEventWindow(event->GetData());
    if (source == nullptr || source->GetID() != m_dialog->GetID()) return;
    float ox = 0, oy = 0, ow = 0, oh = 0, dw = 0, dh = 0;
    m_owner->GetPosition(&ox, &oy);
    m_owner->GetSize(&ow, &oh);
    m_dialog->GetSize(&dw, &dh);
    const KOSRECT work =
        KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KSAToolsWindow::MonitorOfWindow(m_owner));
    if (m_mode == 0) {
        float x = ox + ow;
        if (work.right < x + dw) x = ox - dw;
        m_dialog->SetPosition(x, oy + (oh - dh) / 2);
    } else if (m_mode == 1) {
        m_dialog->SetPosition(work.left + (work.right - work.left) / 2 - dw / 2,
                              work.top + (work.bottom - work.top) / 2 - dh / 2);
    }
}
