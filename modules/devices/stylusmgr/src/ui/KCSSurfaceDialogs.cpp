#include "KCSSurfaceDialogs.h"

#include <algorithm>
#include <cmath>

#include "KCSModuleState.h"
#include "KCSSettingsMath.h"
#include "KCSSettingsUi.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint16_t kDialogOk = 1;
constexpr uint16_t kDialogCancel = 2;
constexpr uint16_t kDialogHelp = 4;
constexpr uint32_t kNameLimit = 220;

// A bull's-eye in the square (x1, y1)-(x2, y2): red, a white ring inset by `first`, a red centre
// inset by a further `second`.
void BullsEye(KGSGraphics* g, float x1, float y1, float x2, float y2, float first, float second)
{
    g->SetSmoothing(true);
    g->FillEllipse(x1, y1, x2, y2, 0xFFFF0000);
    g->FillEllipse(x1 + first, y1 + first, x2 - first, y2 - first, 0xFFFFFFFF);
    const float inner = first + second;
    g->FillEllipse(x1 + inner, y1 + inner, x2 - inner, y2 - inner, 0xFFFF0000);
}

} // namespace

// ---- hook -------------------------------------------------------------------------------------------

KCSExclusiveEventHook* KCSExclusiveEventHook::Create(KOSEventSource* source, KOSEventListener* listener)
{
    if (source == nullptr || listener == nullptr) return nullptr;
    auto* hook = new KCSExclusiveEventHook;
    hook->m_source = source;
    hook->m_listener = listener;
    hook->m_deviceType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE) : 0;
    KDKPtr<KOSEventProcessor> processor;
    if (!source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) || !processor.IsValid() ||
        !processor->AddHook(hook)) {
        hook->Release();
        return nullptr;
    }
    hook->m_attached = true;
    return hook;
}

uint32_t KCSExclusiveEventHook::Release()
{
    const uint32_t n = --m_refs;
    if (n == 0) delete this;
    return n;
}

bool KCSExclusiveEventHook::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    *out = static_cast<KOSEventHook*>(this);
    AddRef();
    return true;
}

void KCSExclusiveEventHook::Detach()
{
    if (!m_attached) return;
    m_attached = false;
    KDKPtr<KOSEventProcessor> processor;
    if (m_source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(&processor)) && processor.IsValid())
        processor->RemoveHook(this);
}

bool KCSExclusiveEventHook::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return true;
    m_listener->OnEvent(event);
    const uint32_t code = event->GetType();
    return !(KOSEventTypeOf(code) == (m_deviceType & 0xFFF) && KOSEventGroupOf(code) == 2);
}

// ---- alignment ------------------------------------------------------------------------------------

KDKPtr<KOSTransform> KCSAlignmentTransform(const KCSDeviceData& record)
{
    KDKPtr<KOSTransform> transform, style;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateTranslation(0, 0, &transform)) return {};
    if (record.style.IsValid() && record.style->GetTransform(&style) && style.IsValid()) transform->Multiply(style.Get());
    if (record.shape.IsValid() && record.style.IsValid()) {
        const KOS_POINTF d =
            KCSAlignmentOffset(record.form, KCSShapeBounds(record.shape.Get()), record.style->GetAlignment());
        transform->Translate(d.x, d.y);
    }
    if (transform->IsIdentity()) return {};
    return transform;
}

// ---- auto size -------------------------------------------------------------------------------------

KCSAutoSizeWindow::KCSAutoSizeWindow(const KCSDeviceData& record) : m_record(record)
{
    m_deviceType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE) : 0;
    if (m_record.device.IsValid()) {
        m_savedStyle = m_record.device->GetStyle();
        m_record.device->ModifyStyle(0, KCS_STYLE_ANYWHERE);
    }
}

KCSAutoSizeWindow::~KCSAutoSizeWindow()
{
    if (m_hook != nullptr) {
        m_hook->Detach();
        m_hook->Release();
    }
    if (m_record.device.IsValid() && (m_savedStyle & KCS_STYLE_ANYWHERE) == 0)
        m_record.device->ModifyStyle(KCS_STYLE_ANYWHERE, 0);
}

int32_t KCSAutoSizeWindow::DoModal(KWSWindow* parent)
{
    if (m_window != nullptr || !m_record.device.IsValid() || !KDKWindowTable.IsValid() || !m_listener.IsValid())
        return kDialogCancel;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_AUTO_SIZE", 0, 0, 0, 0, 160, 34, &m_window) ||
        m_window == nullptr)
        return kDialogCancel;
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    m_ready = false;
    if (m_hook != nullptr) {
        m_hook->Detach();
        m_hook->Release();
        m_hook = nullptr;
    }
    m_display.Release();
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
    return result == kDialogOk ? kDialogOk : kDialogCancel;
}

void KCSAutoSizeWindow::OnInitDialog(KWSWindow* window)
{
    if (!KCSSameWindow(window, m_window) || m_ready) return;
    m_window->GetElement(u"WINDOW_AUTO_SIZE_DISPLAY", true, &m_display);
    KDKPtr<KOSEventSource> source;
    if (m_record.device->GetEventSource(&source) && source.IsValid())
        m_hook = KCSExclusiveEventHook::Create(source.Get(), m_listener.Get());
    m_ready = true;
}

void KCSAutoSizeWindow::Post(uint16_t command)
{
    if (m_window != nullptr && KDKWindowSystem.IsValid()) KDKWindowSystem->PostCommand(m_window, command);
}

bool KCSAutoSizeWindow::Measure(float x, float y)
{
    KCSDeviceData fresh;
    if (!KCSDeviceData::Fill(m_record.device.Get(), false, &fresh)) return false;
    KOS_POINTF p{x, y};
    if (const KDKPtr<KOSTransform> now = KCSAlignmentTransform(fresh); now.IsValid()) now->InverseTransformPoint(&p);
    if (const KDKPtr<KOSTransform> pending = KCSAlignmentTransform(m_record); pending.IsValid())
        pending->TransformPoint(&p);
    const uint32_t alignment = m_record.style.IsValid() ? m_record.style->GetAlignment() : 0;
    const KCS_SIZEF size = KCSMeasuredSize(p.x, p.y, KCSShapeBounds(m_record.shape.Get()), alignment);
    m_width = size.width;
    m_height = size.height;
    return true;
}

void KCSAutoSizeWindow::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || KOSEventTypeOf(data->code) != (m_deviceType & 0xFFF)) {
        KDKWindow<KWSModalDialogWindow>::OnEvent(event);
        return;
    }
    if (!m_ready) return;
    const uint32_t groupAndCode = data->code & 0xFFFF;
    if (groupAndCode == KCS_NOTICE_CONNECTION && !m_record.device->IsConnected()) {
        Post(kDialogCancel);
    } else if (groupAndCode == KCS_INPUT_UP && data->size >= sizeof(KCS_INPUT_EVENT_DATA)) {
        const auto* input = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
        Post(Measure(input->x, input->y) ? kDialogOk : kDialogCancel);
    }
}

void KCSAutoSizeWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KCSSameWindow(window, m_window) || !m_ready) return;
    if (command == kDialogOk || command == kDialogCancel) m_window->EndModal(command);
}

void KCSAutoSizeWindow::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (g == nullptr || !KCSSameWindow(window, m_display.Get())) return;
    float width = 0, height = 0;
    m_display->GetClientSize(&width, &height);
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, width, height, KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(12) : 0);
    const KOSRECT b = KCSShapeBounds(m_record.shape.Get());
    const float w = b.right - b.left, h = b.bottom - b.top;
    if (w <= 0 || h <= 0) return;
    const float scale = std::min(width / (w * 1.2f), height / (h * 1.2f));
    auto mapX = [&](float x) { return (x - (b.left + b.right) / 2) * scale + width / 2; };
    auto mapY = [&](float y) { return (y - (b.top + b.bottom) / 2) * scale + height / 2; };
    g->FillRectangle(mapX(b.left), mapY(b.top), mapX(b.right), mapY(b.bottom),
                     m_record.style.IsValid() ? 0xFFFFFFFF : 0x80FFFFFF);
    g->DrawRectangle(mapX(b.left), mapY(b.top), mapX(b.right), mapY(b.bottom), 0xFF000000, 0, 0, 0, false);
    const uint32_t alignment = m_record.style.IsValid() ? m_record.style->GetAlignment() : 0;
    const float side = 0.1f * std::min(w, h);
    const float cx = (alignment & KCS_ALIGN_RIGHT) != 0 ? b.left : b.right;
    const float cy = (alignment & KCS_ALIGN_BOTTOM) != 0 ? b.top : b.bottom;
    const float x1 = mapX(cx - side / 2), y1 = mapY(cy - side / 2), x2 = mapX(cx + side / 2), y2 = mapY(cy + side / 2);
    BullsEye(g, x1, y1, x2, y2, 0.1f * (x2 - x1), 0.2f * (x2 - x1));
}

// ---- extended surface -------------------------------------------------------------------------------

KCSExtendedSurfaceWindow::KCSExtendedSurfaceWindow(KCSDeviceManager* devices) : m_devices(devices)
{
    m_deviceType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE) : 0;
}

KCSExtendedSurfaceWindow::~KCSExtendedSurfaceWindow() { ReleaseAll(); }

void KCSExtendedSurfaceWindow::ReleaseAll()
{
    m_ready = false;
    std::vector<std::pair<KDKPtr<KCSDevice>, KCSExclusiveEventHook*>> hooked;
    {
        std::lock_guard lock(m_lock);
        hooked.swap(m_hooked);
    }
    for (auto& [device, hook] : hooked) {
        hook->Detach();
        hook->Release();
    }
    for (const auto& [item, tiling] : m_tilings)
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(item);
    m_tilings.clear();
    if (m_chosenCommand != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_chosenCommand);
    m_chosenCommand = 0xFFFF;
    m_styles.Release();
    m_display.Release();
    m_ok.Release();
    m_nameEdit.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

int32_t KCSExtendedSurfaceWindow::DoModal(KWSWindow* parent)
{
    if (m_window != nullptr || m_devices == nullptr || !KDKWindowTable.IsValid() || !m_listener.IsValid())
        return kDialogCancel;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_EXTENDED_SURFACE", 0, 0, 0, 0, 160, 34, &m_window) ||
        m_window == nullptr)
        return kDialogCancel;
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    ReleaseAll();
    return result == kDialogOk ? kDialogOk : kDialogCancel;
}

std::vector<KDKPtr<KCSDevice>> KCSExtendedSurfaceWindow::Chosen()
{
    std::lock_guard lock(m_lock);
    return m_chosen;
}

std::u16string KCSExtendedSurfaceWindow::Name()
{
    std::lock_guard lock(m_lock);
    return m_name;
}

void KCSExtendedSurfaceWindow::OnInitDialog(KWSWindow* window)
{
    if (!KCSSameWindow(window, m_window) || m_ready) return;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (m_devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 0) && list.IsValid() && list->GetEnumeration(&items))
        while (items->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed
            KDKPtr<KCSDevice> device;
            KDKPtr<KOSEventSource> source;
            if (!items->GetNextElement(&element) || element == nullptr ||
                !element->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) || !device.IsValid() ||
                device->HasParent() || device->GetChildCount() > 0 || !device->GetEventSource(&source))
                continue;
            if (KCSExclusiveEventHook* hook = KCSExclusiveEventHook::Create(source.Get(), m_listener.Get())) {
                std::lock_guard lock(m_lock);
                m_hooked.emplace_back(device, hook);
            }
        }
    m_styles = KCSElement<KWSListWindow>(m_window, u"DROP_DOWN_EXTENDED_SURFACE_STYLES", IID_KWSListWindow);
    m_window->GetElement(u"WINDOW_EXTENDED_SURFACE_DISPLAY", true, &m_display);
    m_window->GetElement(u"BUTTON_OK", true, &m_ok);
    m_window->GetElement(u"EDIT_EXTENDED_SURFACE_NAME", true, &m_nameEdit);
    if (m_nameEdit.IsValid()) {
        m_nameEdit->SetEnabled(false);
        KDKPtr<KWSEditWindow> text;
        if (m_nameEdit->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&text)) && text.IsValid())
            text->SetTextLimit(kNameLimit);
    }
    if (m_ok.IsValid()) m_ok->SetEnabled(false);
    m_chosenCommand = KDKWindowSystem->AllocateCommandID();
    size_t hooked = 0;
    {
        std::lock_guard lock(m_lock);
        hooked = m_hooked.size();
    }
    const char16_t* format = KDKGetString(u"STR_EXTENDED_SURFACE_TILING");
    for (const auto& tiling : KCSTilings(static_cast<uint32_t>(hooked))) {
        const uint16_t item = KDKWindowSystem->AllocateCommandID();
        std::u16string text = kpl::Format(format != nullptr ? format : u"%d x %d", tiling.first, tiling.second);
        if (text.size() > 255) text.resize(255);
        m_tilings.emplace_back(item, tiling);
        if (m_styles.IsValid()) m_styles->AddItem(item, text.c_str(), nullptr);
    }
    if (m_styles.IsValid() && !m_tilings.empty()) m_styles->SetSelectedItem(m_tilings.front().first);
    SelectTiling();
    m_ready = true;
}

void KCSExtendedSurfaceWindow::SelectTiling()
{
    const uint16_t selected = m_styles.IsValid() ? m_styles->GetSelectedItem() : 0xFFFF;
    {
        std::lock_guard lock(m_lock);
        m_rows = m_columns = 0;
        for (const auto& [item, tiling] : m_tilings)
            if (item == selected) std::tie(m_rows, m_columns) = tiling;
        m_chosen.clear();
        m_name.clear();
    }
    if (m_nameEdit.IsValid()) {
        m_nameEdit->SetText(u"");
        m_nameEdit->SetEnabled(false);
    }
    if (m_ok.IsValid()) m_ok->SetEnabled(false);
    if (m_display.IsValid()) m_display->Redraw(0, nullptr);
}

void KCSExtendedSurfaceWindow::OnSelectionChanged(KWSWindow* window)
{
    if (m_ready && KCSSameWindow(window, m_styles.Get())) SelectTiling();
}

bool KCSExtendedSurfaceWindow::Choose(KCSDevice* device)
{
    if (device == nullptr) return false;
    std::lock_guard lock(m_lock);
    const uint32_t id = device->GetUniqueID();
    const bool hooked = std::any_of(m_hooked.begin(), m_hooked.end(),
                                    [&](const auto& entry) { return entry.first->GetUniqueID() == id; });
    const bool chosen = std::any_of(m_chosen.begin(), m_chosen.end(),
                                    [&](const KDKPtr<KCSDevice>& d) { return d->GetUniqueID() == id; });
    if (!hooked || chosen || m_chosen.size() >= static_cast<size_t>(m_rows) * m_columns) return false;
    m_chosen.emplace_back(device);
    return true;
}

void KCSExtendedSurfaceWindow::Post(uint16_t command)
{
    if (m_window != nullptr && command != 0xFFFF && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_window, command);
}

void KCSExtendedSurfaceWindow::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || KOSEventTypeOf(data->code) != (m_deviceType & 0xFFF)) {
        KDKWindow<KWSModalDialogWindow>::OnEvent(event);
        return;
    }
    if (!m_ready) return;
    const uint32_t groupAndCode = data->code & 0xFFFF;
    if (groupAndCode == KCS_INPUT_COMMAND && data->size >= sizeof(KCS_COMMAND_EVENT_DATA)) {
        const auto* command = static_cast<const KCS_COMMAND_EVENT_DATA*>(data);
        if (command->command == 0 && Choose(command->device)) Post(m_chosenCommand);
    } else if ((groupAndCode >> 8) == 1 && data->size >= sizeof(KCS_DEVICE_NOTICE_DATA)) {
        KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
        if (device != nullptr && !device->IsConnected()) Post(kDialogCancel);
    }
}

void KCSExtendedSurfaceWindow::OnEditTextChanged(KWSWindow* window)
{
    if (!m_ready || !KCSSameWindow(window, m_nameEdit.Get())) return;
    KDKPtr<KOSString> text;
    m_nameEdit->GetText(&text);
    std::u16string name = text.IsValid() ? text->GetBuffer() : u"";
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    if (m_ok.IsValid()) m_ok->SetEnabled(!name.empty());
    if (!name.empty()) m_window->SetDefaultButton(kDialogOk);
    std::lock_guard lock(m_lock);
    m_name = name;
}

void KCSExtendedSurfaceWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KCSSameWindow(window, m_window)) return;
    if (command == kDialogOk || command == kDialogCancel) {
        m_window->EndModal(command);
    } else if (command == kDialogHelp) {
        if (m_window->IsVisible()) KDKShowHelp(kHelpTopic);
    } else if (command == m_chosenCommand) {
        bool full = false;
        {
            std::lock_guard lock(m_lock);
            full = m_rows != 0 && m_chosen.size() == static_cast<size_t>(m_rows) * m_columns;
        }
        if (full && m_nameEdit.IsValid()) m_nameEdit->SetEnabled(true);
        if (m_display.IsValid()) m_display->Redraw(0, nullptr);
    }
}

void KCSExtendedSurfaceWindow::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (g == nullptr || !KCSSameWindow(window, m_display.Get())) return;
    float width = 0, height = 0;
    m_display->GetClientSize(&width, &height);
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, width, height, KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(12) : 0);
    uint32_t rows = 0, columns = 0;
    size_t chosen = 0;
    {
        std::lock_guard lock(m_lock);
        rows = m_rows;
        columns = m_columns;
        chosen = m_chosen.size();
    }
    if (rows == 0 || columns == 0) return;
    const float cell = std::min(std::floor((width - 4) / columns), std::floor((height - 4) / rows));
    if (cell <= 0) return;
    const float x0 = std::floor((width - columns * cell) / 2), y0 = std::floor((height - rows * cell) / 2);
    for (uint32_t k = 0; k < rows * columns; ++k) {
        const float x = x0 + (k % columns) * cell, y = y0 + (k / columns) * cell;
        g->SetSmoothing(false);
        g->FillRectangle(x, y, x + cell, y + cell, k < chosen ? 0x80FFFFFF : 0xFFFFFFFF);
        if (k == chosen)
            BullsEye(g, x + 2, y + 2, x + cell - 2, y + cell - 2, std::ceil(cell * 0.1f), std::ceil(cell * 0.2f));
        g->SetSmoothing(false);
        g->DrawRectangle(x, y, x + cell, y + cell, 0xFF000000, 0, 0, 0, false);
    }
}
