#include "KCSDeviceSettingsWindow.h"

#include <algorithm>
#include <cmath>

#include "KCSPenSettingsWindow.h"
#include "KCSSettingsMath.h"
#include "KCSSettingsUi.h"
#include "KCSSurfaceDialogs.h"
#include "kcs/KCSDeviceSettings.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_DEVICE_SETTINGS";
constexpr uint16_t kNoItem = 0xFFFF;
constexpr float kStyleTolerance = 0.0001f;

uint16_t NewItemId() { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0; }

void FreeItemId(uint16_t id)
{
    if (id != 0 && id != kNoItem && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

KDKPtr<KOSRectShape> RectShape(const KOSRECT& r)
{
    KDKPtr<KOSShape> shape;
    KDKPtr<KOSRectShape> rect;
    if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape))
        shape->QueryInterface(&IID_KOSRectShape, reinterpret_cast<void**>(&rect));
    return rect;
}

template <class T>
KDKPtr<T> At(KOSArray* array, uint32_t index, const GUID& id)
{
    KOSInterface* held = nullptr;
    KDKPtr<T> typed;
    if (array != nullptr && index < array->GetCount() && array->GetAt(index, &held) && held != nullptr)
        held->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// The mounting style's name as the lists show it.
std::u16string StyleName(KCSMountingStyle* style)
{
    KDKPtr<KOSString> name;
    std::u16string text = style != nullptr && style->GetName(&name) && name.IsValid() ? name->GetBuffer() : u"";
    std::u16string upper = text;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    std::u16string key = kpl::Format(u"STR_MOUNTING_STYLE_%ls", upper.c_str());
    if (key.size() > 255) key.resize(255);
    if (const char16_t* localized = KDKGetString(key.c_str())) return localized;
    if (!text.empty()) {
        std::u16string shown = text;
        for (size_t i = 0; i < shown.size(); ++i) {
            char16_t& c = shown[i];
            if (i == 0 && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            if (i > 0 && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return shown;
    }
    return std::u16string(KCSStringOr(u"STR_MOUNTING_STYLE", u"")) + u" 0";
}

bool SameShape(KOSShape* a, KOSShape* b)
{
    if (a == nullptr || b == nullptr) return false;
    const KOSRECT x = KCSShapeBounds(a), y = KCSShapeBounds(b);
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

bool KCSDeviceData::Fill(KCSDevice* device, bool defaults, KCSDeviceData* out)
{
    *out = KCSDeviceData{};
    if (device == nullptr) return false;
    out->device = device;
    KDKPtr<KCSSimpleDevice> simple;
    KDKPtr<KCSDeviceClass> deviceClass;
    KDKPtr<KOSShape> shape;
    if (!device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)) || !simple.IsValid() ||
        !device->GetDeviceClass(&deviceClass) || !deviceClass.IsValid()) {
        device->GetShape(&shape);
        out->shape = RectShape(KCSShapeBounds(shape.Get()));
        return true;
    }
    deviceClass->GetMountingStyles(&out->styles, 0);
    out->customSize = (deviceClass->GetStyle() & KCS_CLASS_STORES_SHAPE) != 0;
    KGSImage* image = nullptr; // borrowed from the class
    if (deviceClass->GetDisplayImage(&image)) out->image = image;
    KDKPtr<KOSShape> form;
    if (deviceClass->GetForm(&form) && form.IsValid()) out->form = KCSShapeBounds(form.Get());
    if (defaults) {
        deviceClass->GetDefaultMountingStyle(&out->style);
        if (out->style.IsValid()) out->style->GetSurfaceShape(&shape);
    } else {
        simple->GetMountingStyle(&out->style);
        device->GetShape(&shape);
    }
    out->shape = RectShape(KCSShapeBounds(shape.Get()));
    return true;
}

float KCSDeviceData::Width() const
{
    const KOSRECT r = KCSShapeBounds(shape.Get());
    return r.right - r.left;
}

float KCSDeviceData::Height() const
{
    const KOSRECT r = KCSShapeBounds(shape.Get());
    return r.bottom - r.top;
}

// ---- page ---------------------------------------------------------------------------------------

KCSDeviceSettingsWindow::KCSDeviceSettingsWindow(KCSDeviceManager* devices, KCSDeviceFactory* factory,
                                                 KCSPenManager* pens)
    : m_devices(devices), m_factory(factory), m_pens(pens)
{
    if (m_devices == nullptr || !m_listener.IsValid() || !KDKCreateSettingsPage(kLayout, m_settingsWindow, m_window))
        return;
    m_inches = KCSLocaleUsesInches();
    m_deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    m_deviceList = KCSElement<KWSListWindow>(m_window, u"DROP_DOWN_DEVICES", IID_KWSListWindow);
    m_sizeList = KCSElement<KWSListWindow>(m_window, u"DROP_DOWN_SURFACE_SIZES", IID_KWSListWindow);
    m_styleList = KCSElement<KWSListWindow>(m_window, u"DROP_DOWN_MOUNTING_STYLES", IID_KWSListWindow);
    if (!m_deviceList.IsValid() || !m_sizeList.IsValid() || !m_styleList.IsValid()) {
        // A package without the page's lists: no page.
        m_deviceList.Release();
        m_sizeList.Release();
        m_styleList.Release();
        m_events.Release();
        m_window->Release();
        m_window = nullptr;
        m_settingsWindow.Release();
        return;
    }
    m_window->GetElement(u"EDIT_SURFACE_WIDTH", true, &m_widthEdit);
    m_window->GetElement(u"EDIT_SURFACE_HEIGHT", true, &m_heightEdit);
    m_window->GetElement(u"WINDOW_DEVICE_DISPLAY", true, &m_display);
    m_window->GetElement(u"BUTTON_PENS", true, &m_pensButton);
    m_window->GetElement(u"BUTTON_SETTINGS", true, &m_settingsButton);
    m_window->GetElement(u"BUTTON_DEFAULTS", true, &m_defaultsButton);
    m_window->GetElement(u"BUTTON_AUTO_SIZE", true, &m_autoSizeButton);
    m_window->GetElement(u"BUTTON_EXTENDED_SURFACE", true, &m_combineButton);
    if (!m_inches)
        for (const char16_t* name : {u"TEXT_SURFACE_WIDTH_MEASUREMENT", u"TEXT_SURFACE_HEIGHT_MEASUREMENT"}) {
            KDKPtr<KWSWindow> unit;
            if (m_window->GetElement(name, true, &unit) && unit.IsValid())
                unit->SetText(KCSStringOr(u"STR_CENTIMETERS", u"cm"));
        }
    m_settingsCommand = KDKWindowTable->GetCommandID(u"BUTTON_SETTINGS");
    m_defaultsCommand = KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS");
    m_autoSizeCommand = KDKWindowTable->GetCommandID(u"BUTTON_AUTO_SIZE");
    m_combineCommand = KDKWindowTable->GetCommandID(u"BUTTON_EXTENDED_SURFACE");
    m_pensCommand = KDKWindowTable->GetCommandID(u"BUTTON_PENS");
    m_window->AddListener(m_listener.Get());
    m_settingsWindow->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_DEVICES", &image);
    m_settingsWindow->AddPage(KCSStringOr(u"STR_DEVICE_SETTINGS", u""), image.Get(), m_window);

    Refresh(true);
    KDKPtr<KOSEventSource> source;
    if (m_devices->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (m_devices->GetDevices(0, 0, &list, 1) && list.IsValid() && list->GetEnumeration(&items) && items.IsValid())
        while (items->HasMoreElements()) {
            KOSInterface* element = nullptr; // borrowed from the list
            KDKPtr<KCSDevice> device;
            if (items->GetNextElement(&element) && element != nullptr &&
                element->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&device)) && device.IsValid())
                AddDevice(device.Get());
        }
}

KCSDeviceSettingsWindow::~KCSDeviceSettingsWindow()
{
    if (m_window == nullptr) return;
    KDKPtr<KOSEventSource> source;
    if (m_devices->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    m_window->RemoveListener(m_listener.Get());
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    ClearSizeItems();
    ClearStyleItems();
    for (const auto& [item, record] : m_records) FreeItemId(item);
    m_records.clear();
    m_items.clear();
    m_deviceList.Release();
    m_sizeList.Release();
    m_styleList.Release();
    m_widthEdit.Release();
    m_heightEdit.Release();
    m_display.Release();
    m_pensButton.Release();
    m_settingsButton.Release();
    m_defaultsButton.Release();
    m_autoSizeButton.Release();
    m_combineButton.Release();
    m_events.Release();
    m_settingsWindow.Release();
    m_window->Release();
    m_window = nullptr;
}

KCSDeviceData* KCSDeviceSettingsWindow::Selected()
{
    if (!m_deviceList.IsValid()) return nullptr;
    const auto it = m_records.find(m_deviceList->GetSelectedItem());
    return it != m_records.end() ? &it->second : nullptr;
}

uint16_t KCSDeviceSettingsWindow::ItemOf(KCSDevice* device)
{
    const auto it = device != nullptr ? m_items.find(device->GetUniqueID()) : m_items.end();
    return it != m_items.end() ? it->second : kNoItem;
}

void KCSDeviceSettingsWindow::EnableApply()
{
    if (m_settingsWindow.IsValid() && !m_settingsWindow->IsApplyEnabled()) m_settingsWindow->SetApplyEnabled(true);
}

// ---- devices ------------------------------------------------------------------------------------

void KCSDeviceSettingsWindow::AddDevice(KCSDevice* device)
{
    if (device == nullptr || !device->IsConnected()) return;
    if (device->GetRelationship() != 0) {
        if (m_display.IsValid()) m_display->Redraw(0, nullptr);
        return;
    }
    if (ItemOf(device) != kNoItem) return;
    KCSDeviceData record;
    if (!KCSDeviceData::Fill(device, false, &record)) return;
    const uint16_t item = NewItemId();
    if (item == 0) return;
    m_items[device->GetUniqueID()] = item;
    KDKPtr<KOSString> name;
    device->GetName(&name);
    const char16_t* text = name.IsValid() ? name->GetBuffer() : u"";
    // Devices with a mounting style come before those without one.
    uint16_t before = kNoItem;
    if (record.style.IsValid())
        for (uint16_t i = 0; i < m_deviceList->GetItemCount() && before == kNoItem; ++i) {
            const auto it = m_records.find(m_deviceList->GetItemID(i));
            if (it != m_records.end() && !it->second.style.IsValid()) before = i;
        }
    m_records[item] = std::move(record);
    if (before != kNoItem)
        m_deviceList->InsertItem(before, item, text, nullptr);
    else
        m_deviceList->AddItem(item, text, nullptr);
    m_deviceList->SetEnabled(m_deviceList->GetItemCount() > 0);
    if (m_deviceList->GetSelectedItem() == kNoItem) m_deviceList->SetSelectedItem(item);
    Refresh(true);
}

void KCSDeviceSettingsWindow::RemoveDevice(KCSDevice* device)
{
    const uint16_t item = ItemOf(device);
    if (item == kNoItem) {
        if (m_display.IsValid()) m_display->Redraw(0, nullptr);
        return;
    }
    m_deviceList->RemoveItem(item);
    m_records.erase(item);
    m_items.erase(device->GetUniqueID());
    FreeItemId(item);
    if (m_lastShown == item) m_lastShown = -1;
    if (m_deviceList->GetItemCount() == 0) m_deviceList->SetEnabled(false);
    Refresh(true);
}

void KCSDeviceSettingsWindow::UpdateDevice(KCSDevice* device)
{
    const uint16_t item = ItemOf(device);
    if (item == kNoItem) return;
    KCSDeviceData::Fill(device, false, &m_records[item]);
    Refresh(true);
}

// ---- lists ----------------------------------------------------------------------------------------

void KCSDeviceSettingsWindow::ClearSizeItems()
{
    if (m_sizeList.IsValid()) m_sizeList->RemoveAllItems();
    for (uint16_t id : m_sizeItems) FreeItemId(id);
    m_sizeItems.clear();
    FreeItemId(m_customItem);
    m_customItem = kNoItem;
}

void KCSDeviceSettingsWindow::ClearStyleItems()
{
    if (m_styleList.IsValid()) m_styleList->RemoveAllItems();
    for (uint16_t id : m_styleItems) FreeItemId(id);
    m_styleItems.clear();
}

void KCSDeviceSettingsWindow::FillSizes(const KCSDeviceData& record)
{
    ClearSizeItems();
    KDKPtr<KOSArray> shapes;
    if (record.style.IsValid() && record.style->GetSurfaceShapes(&shapes, 0) && shapes.IsValid())
        for (uint32_t i = 0; i < shapes->GetCount(); ++i) {
            const KDKPtr<KOSShape> shape = At<KOSShape>(shapes.Get(), i, IID_KOSShape);
            const KOSRECT r = KCSShapeBounds(shape.Get());
            const std::u16string width = KCSFormatSurfaceSize(r.right - r.left, m_inches);
            const std::u16string height = KCSFormatSurfaceSize(r.bottom - r.top, m_inches);
            std::u16string text = kpl::Format(
                KCSStringOr(m_inches ? u"STR_SURFACE_SIZE_INCHES" : u"STR_SURFACE_SIZE_CENTIMETERS", u"%ls x %ls"),
                width.c_str(), height.c_str());
            if (text.size() > 255) text.resize(255);
            const uint16_t id = NewItemId();
            m_sizeItems.push_back(id);
            m_sizeList->AddItem(id, text.c_str(), nullptr);
        }
    if (record.customSize) {
        m_customItem = NewItemId();
        m_sizeList->AddItem(m_customItem, KCSStringOr(u"STR_CUSTOM", u"Custom"), nullptr);
    }
}

void KCSDeviceSettingsWindow::FillLists(const KCSDeviceData& record)
{
    ClearStyleItems();
    for (uint32_t i = 0; record.styles.IsValid() && i < record.styles->GetCount(); ++i) {
        const KDKPtr<KCSMountingStyle> style = At<KCSMountingStyle>(record.styles.Get(), i, IID_KCSMountingStyle);
        const uint16_t id = NewItemId();
        m_styleItems.push_back(id);
        m_styleList->AddItem(id, StyleName(style.Get()).c_str(), nullptr);
    }
    FillSizes(record);
}

void KCSDeviceSettingsWindow::UpdateCombineButton(KCSDeviceData* record)
{
    if (!m_combineButton.IsValid()) return;
    if (record != nullptr && record->device->GetChildCount() > 0) {
        m_combineButton->SetText(KCSStringOr(u"STR_SPLIT", u"STR_SPLIT"));
        m_combineButton->SetEnabled(true);
        return;
    }
    uint32_t free = 0;
    for (const auto& [item, r] : m_records)
        if (!r.device->HasParent() && r.device->GetChildCount() == 0) ++free;
    m_combineButton->SetText(KCSStringOr(u"STR_COMBINE", u"STR_COMBINE"));
    m_combineButton->SetEnabled(record != nullptr && free > 1);
}

void KCSDeviceSettingsWindow::Refresh(bool fillEdits)
{
    if (m_refreshing || m_window == nullptr) return;
    m_refreshing = true;
    if (m_deviceList->GetSelectedItem() == kNoItem && m_deviceList->GetItemCount() > 0)
        m_deviceList->SetSelectedItem(m_deviceList->GetItemID(0));
    KCSDeviceData* record = Selected();
    if (record != nullptr) {
        const uint16_t item = m_deviceList->GetSelectedItem();
        if (item != m_lastShown) FillLists(*record);
        // The size item: the custom one stays when chosen; else the preset equal to the pending shape.
        const bool customChosen = m_customItem != kNoItem && m_sizeList->GetSelectedItem() == m_customItem;
        if (!customChosen) {
            uint16_t match = kNoItem;
            KDKPtr<KOSArray> shapes;
            if (record->style.IsValid() && record->style->GetSurfaceShapes(&shapes, 0) && shapes.IsValid())
                for (uint32_t i = 0; i < shapes->GetCount() && i < m_sizeItems.size() && match == kNoItem; ++i)
                    if (SameShape(At<KOSShape>(shapes.Get(), i, IID_KOSShape).Get(), record->shape.Get()))
                        match = m_sizeItems[i];
            if (match == kNoItem) match = m_customItem;
            if (match != kNoItem) m_sizeList->SetSelectedItem(match);
        }
        const bool custom = m_customItem != kNoItem && m_sizeList->GetSelectedItem() == m_customItem;
        if (fillEdits) {
            const std::u16string width = KCSFormatSurfaceSize(record->Width(), m_inches);
            const std::u16string height = KCSFormatSurfaceSize(record->Height(), m_inches);
            for (auto [edit, text] : {std::pair{m_widthEdit.Get(), &width}, std::pair{m_heightEdit.Get(), &height}}) {
                KDKPtr<KOSString> shown;
                if (edit != nullptr && (!edit->GetText(&shown) || !shown.IsValid() || *text != shown->GetBuffer()))
                    edit->SetText(text->c_str());
            }
        }
        if (m_widthEdit.IsValid()) m_widthEdit->SetEnabled(custom);
        if (m_heightEdit.IsValid()) m_heightEdit->SetEnabled(custom);
        for (uint32_t i = 0; record->styles.IsValid() && i < record->styles->GetCount() && i < m_styleItems.size(); ++i) {
            const KDKPtr<KCSMountingStyle> style = At<KCSMountingStyle>(record->styles.Get(), i, IID_KCSMountingStyle);
            if (style.IsValid() && record->style.IsValid() && style->Compare(record->style.Get()) == 0) {
                m_styleList->SetSelectedItem(m_styleItems[i]);
                break;
            }
        }
        m_sizeList->SetEnabled(m_sizeList->GetItemCount() > 1);
        m_styleList->SetEnabled(m_styleList->GetItemCount() > 1);
        const uint32_t alignment = record->style.IsValid() ? record->style->GetAlignment() : 0;
        if (m_autoSizeButton.IsValid())
            m_autoSizeButton->SetEnabled(record->customSize && (alignment & 0x7) != 0 && (alignment & 0x70) != 0);
        KDKPtr<KCSDeviceSettings> settings;
        if (m_settingsButton.IsValid())
            m_settingsButton->SetEnabled(
                record->device->QueryDeviceInterface(&IID_KCSDeviceSettings, reinterpret_cast<void**>(&settings)) &&
                settings.IsValid());
        if (m_defaultsButton.IsValid()) m_defaultsButton->SetEnabled(record->device->GetChildCount() == 0);
        if (m_pensButton.IsValid()) m_pensButton->SetEnabled(true);
        UpdateCombineButton(record);
        m_lastShown = item;
    } else {
        ClearSizeItems();
        ClearStyleItems();
        for (KWSWindow* edit : {m_widthEdit.Get(), m_heightEdit.Get()})
            if (edit != nullptr) {
                edit->SetText(u"");
                edit->SetEnabled(false);
            }
        m_sizeList->SetEnabled(false);
        m_styleList->SetEnabled(false);
        for (KWSWindow* button : {m_pensButton.Get(), m_settingsButton.Get(), m_autoSizeButton.Get(), m_defaultsButton.Get()})
            if (button != nullptr) button->SetEnabled(false);
        UpdateCombineButton(nullptr);
        m_lastShown = -1;
    }
    if (m_display.IsValid()) m_display->Redraw(0, nullptr);
    m_refreshing = false;
}

// ---- user input ------------------------------------------------------------------------------------

void KCSDeviceSettingsWindow::SetSurfaceSize(float width, float height)
{
    KCSDeviceData* record = Selected();
    if (record == nullptr || !record->shape.IsValid() || !record->style.IsValid()) return;
    KOSRECT rect{0, 0, 0, 0};
    record->shape->GetGeometry(&rect);
    KCS_SIZEF minimum{0, 0}, maximum{0, 0};
    record->style->GetMinimumSize(&minimum);
    record->style->GetMaximumSize(&maximum);
    bool changed = false;
    const KOSRECT sized = KCSSurfaceSized(rect, width, height, minimum, maximum, &changed);
    record->shape->SetGeometry(sized.left, sized.top, sized.right, sized.bottom);
    if (changed) EnableApply();
}

void KCSDeviceSettingsWindow::OnEditTextChanged(KWSWindow* window)
{
    if (m_refreshing || window == nullptr || !m_widthEdit.IsValid() || !m_heightEdit.IsValid() ||
        !m_widthEdit->IsEnabled() || !m_heightEdit->IsEnabled())
        return;
    if (window->GetID() != m_widthEdit->GetID() && window->GetID() != m_heightEdit->GetID()) return;
    KDKPtr<KOSString> width, height;
    m_widthEdit->GetText(&width);
    m_heightEdit->GetText(&height);
    SetSurfaceSize(KCSParseSurfaceSize(width.IsValid() ? width->GetBuffer() : u"", m_inches),
                   KCSParseSurfaceSize(height.IsValid() ? height->GetBuffer() : u"", m_inches));
    Refresh(false);
}

void KCSDeviceSettingsWindow::OnSelectionChanged(KWSWindow* window)
{
    if (m_refreshing || window == nullptr || m_window == nullptr) return;
    KCSDeviceData* record = Selected();
    if (window->GetID() == m_deviceList->GetID()) {
        Refresh(true);
        return;
    }
    if (record == nullptr) return;
    if (window->GetID() == m_sizeList->GetID()) {
        const uint16_t chosen = m_sizeList->GetSelectedItem();
        const auto at = std::find(m_sizeItems.begin(), m_sizeItems.end(), chosen);
        KDKPtr<KOSArray> shapes;
        if (chosen != m_customItem && at != m_sizeItems.end() && record->style.IsValid() &&
            record->style->GetSurfaceShapes(&shapes, 0)) {
            const KDKPtr<KOSShape> shape =
                At<KOSShape>(shapes.Get(), static_cast<uint32_t>(at - m_sizeItems.begin()), IID_KOSShape);
            if (shape.IsValid() && !SameShape(shape.Get(), record->shape.Get())) {
                record->shape = RectShape(KCSShapeBounds(shape.Get()));
                EnableApply();
            }
        }
        Refresh(true);
    } else if (window->GetID() == m_styleList->GetID()) {
        const auto at = std::find(m_styleItems.begin(), m_styleItems.end(), m_styleList->GetSelectedItem());
        if (at == m_styleItems.end()) return;
        const KDKPtr<KCSMountingStyle> style = At<KCSMountingStyle>(
            record->styles.Get(), static_cast<uint32_t>(at - m_styleItems.begin()), IID_KCSMountingStyle);
        if (style.IsValid() && (!record->style.IsValid() || style->Compare(record->style.Get()) != 0)) {
            record->style = style;
            KCS_SIZEF minimum{0, 0}, maximum{0, 0};
            style->GetMinimumSize(&minimum);
            style->GetMaximumSize(&maximum);
            const float w = record->Width(), h = record->Height();
            if (w < minimum.width - kStyleTolerance || w > maximum.width + kStyleTolerance ||
                h < minimum.height - kStyleTolerance || h > maximum.height + kStyleTolerance) {
                KDKPtr<KOSShape> shape;
                style->GetSurfaceShape(&shape);
                record->shape = RectShape(KCSShapeBounds(shape.Get()));
            }
            FillSizes(*record);
            EnableApply();
        }
        Refresh(true);
    }
}

void KCSDeviceSettingsWindow::ApplyChanges(uint16_t command)
{
    const bool write = (command == kCommandOk || command == kCommandApply) && m_settingsWindow->IsApplyEnabled();
    for (auto& [item, record] : m_records) {
        KDKPtr<KCSSimpleDevice> simple;
        if (!record.device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)) || !simple.IsValid())
            continue;
        if (write) {
            KDKPtr<KCSMountingStyle> current;
            simple->GetMountingStyle(&current);
            if (record.style.IsValid() && (!current.IsValid() || current->Compare(record.style.Get()) != 0))
                simple->SetMountingStyle(record.style.Get());
            KDKPtr<KOSShape> shape;
            record.device->GetShape(&shape);
            if (record.shape.IsValid() && !SameShape(shape.Get(), record.shape.Get()))
                record.device->SetShape(record.shape.Get());
        }
        KCSDeviceData::Fill(record.device.Get(), false, &record);
    }
}

bool KCSDeviceSettingsWindow::Combine(const std::vector<KDKPtr<KCSDevice>>& devices, uint32_t columns,
                                      const char16_t* name)
{
    if (m_factory == nullptr || devices.empty() || columns == 0 || !KDKGeometryFactory.IsValid()) return false;
    std::vector<KCS_SIZEF> sizes;
    for (const auto& device : devices) {
        KDKPtr<KOSShape> shape;
        device->GetShape(&shape);
        const KOSRECT r = KCSShapeBounds(shape.Get());
        sizes.push_back({r.right - r.left, r.bottom - r.top});
    }
    std::vector<KOS_POINTF> offsets;
    const KCS_SIZEF whole = KCSCombinedLayout(sizes, columns, &offsets);
    KDKPtr<KOSShape> shape;
    KDKPtr<KCSDevice> combined;
    if (!KDKGeometryFactory->CreateRectShape(0, 0, whole.width, whole.height, nullptr, &shape) ||
        !m_factory->CreateVirtualDevice(name, u"", shape.Get(), 0xFFFFFFFF, 0, 0x13, &combined) || !combined.IsValid())
        return false;
    for (size_t i = 0; i < devices.size(); ++i) {
        KDKPtr<KOSTransform> place;
        KDKGeometryFactory->CreateTranslation(offsets[i].x, offsets[i].y, &place);
        devices[i]->SetParent(combined.Get(), 6, place.Get());
    }
    return true;
}

void KCSDeviceSettingsWindow::CombineOrSplit()
{
    KCSDeviceData* record = Selected();
    if (record == nullptr) return;
    if (record->device->GetChildCount() > 0) {
        KDKPtr<KWSMessageWindow> ask;
        if (!KDKWindowFactory.IsValid() ||
            !KDKWindowFactory->CreateMessageWindow(KCSStringOr(u"STR_SPLIT_SURFACE_TITLE", u""),
                                                   KCSStringOr(u"STR_SPLIT_SURFACE_MESSAGE", u""), 3, &ask) ||
            !ask.IsValid() || ask->DoModal(m_window) != 1)
            return;
        KDKPtr<KCSDevice> combined = record->device;
        combined->ModifyStyle(KCS_STYLE_PERSISTENT, 0);
        KDKPtr<KOSArray> children;
        if (combined->GetChildren(&children, 0) && children.IsValid())
            for (uint32_t i = 0; i < children->GetCount(); ++i)
                if (const KDKPtr<KCSDevice> child = At<KCSDevice>(children.Get(), i, IID_KCSDevice); child.IsValid())
                    child->SetParent(nullptr, 0, nullptr);
    } else {
        KCSExtendedSurfaceWindow dialog(m_devices);
        if (dialog.DoModal(m_window) != 1) return;
        const auto [rows, columns] = dialog.Tiling();
        const std::vector<KDKPtr<KCSDevice>> chosen = dialog.Chosen();
        const std::u16string name = dialog.Name();
        if (rows != 0 && chosen.size() == static_cast<size_t>(rows) * columns && !name.empty())
            Combine(chosen, columns, name.c_str());
    }
}

void KCSDeviceSettingsWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_window == nullptr || window == nullptr) return;
    const bool fromSettings = window->GetID() == m_settingsWindow->GetID();
    const bool fromPage = window->GetID() == m_window->GetID();
    if (fromSettings && (command == kCommandOk || command == kCommandCancel || command == kCommandApply)) {
        ApplyChanges(command);
        Refresh(true);
        return;
    }
    if (fromSettings && command == kCommandHelp) {
        if (m_window->IsVisible() && m_settingsWindow->IsVisible()) KDKShowHelp(kHelpTopic);
        return;
    }
    if (!fromPage && !fromSettings) return;
    KCSDeviceData* record = Selected();
    if (command == m_settingsCommand && command != kNoItem && record != nullptr) {
        KDKPtr<KCSDeviceSettings> settings;
        if (record->device->QueryDeviceInterface(&IID_KCSDeviceSettings, reinterpret_cast<void**>(&settings)) &&
            settings.IsValid())
            settings->ShowSettings(m_window);
    } else if (command == m_defaultsCommand && command != kNoItem && record != nullptr) {
        KCSDeviceData::Fill(record->device.Get(), true, record);
        FillSizes(*record);
        Refresh(true);
        EnableApply();
    } else if (command == m_autoSizeCommand && command != kNoItem && record != nullptr) {
        KCSAutoSizeWindow measure(*record);
        if (measure.DoModal(m_window) == 1) {
            SetSurfaceSize(measure.MeasuredWidth(), measure.MeasuredHeight());
            Refresh(true);
        }
    } else if (command == m_pensCommand && command != kNoItem) {
        KCSPenSettingsWindow pens(m_pens);
        pens.DoModal(m_window);
    } else if (command == m_combineCommand && command != kNoItem) {
        ApplyChanges(kCommandApply);
        CombineOrSplit();
        Refresh(true);
    }
}

// ---- events and display -------------------------------------------------------------------------

void KCSDeviceSettingsWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* data = event->GetData();
    if (m_window == nullptr || data == nullptr || KOSEventTypeOf(data->code) != (m_deviceEventType & 0xFFF) ||
        data->size < sizeof(KCS_DEVICE_NOTICE_DATA)) {
        KDKWindow<KWSDialogWindow>::OnEvent(event);
        return;
    }
    KCSDevice* device = static_cast<const KCS_DEVICE_NOTICE_DATA*>(data)->device;
    if (device == nullptr) return;
    const KDKPtr<KCSDevice> hold(device);
    switch (data->code & 0xFFFF) {
    case KCS_DEVICE_ADDED: AddDevice(device); break;
    case KCS_DEVICE_REMOVED: RemoveDevice(device); break;
    case KCS_NOTICE_CONNECTION:
        if (device->IsConnected())
            AddDevice(device);
        else
            RemoveDevice(device);
        break;
    case KCS_NOTICE_SHAPE:
    case KCS_NOTICE_MOUNTING_STYLE: UpdateDevice(device); break;
    case KCS_NOTICE_PLACEMENT:
        if (device->GetRelationship() != 0)
            RemoveDevice(device);
        else
            AddDevice(device);
        // A combined surface changes with its members.
        Refresh(true);
        break;
    default: break;
    }
}

void KCSDeviceSettingsWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || window == nullptr || !m_display.IsValid() || window->GetID() != m_display->GetID()) return;
    float width = 0, height = 0;
    m_display->GetClientSize(&width, &height);
    graphics->SetSmoothing(false);
    graphics->FillRectangle(0, 0, width, height, KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(12) : 0);
    if (m_deviceList.IsValid() && m_deviceList->GetItemCount() == 0) {
        // Why everything on the page is grey, in the system's button text colour.
        constexpr uint32_t kTextColour = 11;
        if (const char16_t* why = KDKGetString(u"STR_NO_DEVICES")) {
            const KDKString font = KDKGetDefaultFontName();
            graphics->DrawText(why, 8, 8, width - 8, height - 8, font.GetBuffer(), 9, 0, 0,
                               KGS_ALIGN_VCENTER | KGS_ALIGN_HCENTER,
                               KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(kTextColour) : 0xFF000000);
        }
        return;
    }
    KCSDeviceData* record = Selected();
    if (record == nullptr || record->Width() <= 0 || record->Height() <= 0) return;
    const KOSRECT b = KCSShapeBounds(record->shape.Get());
    const float scale = std::min(width / (record->Width() * 1.1f), height / (record->Height() * 1.1f));
    auto mapX = [&](float x) { return (x - (b.left + b.right) / 2) * scale + width / 2; };
    auto mapY = [&](float y) { return (y - (b.top + b.bottom) / 2) * scale + height / 2; };
    auto draw = [&](const KCSDeviceData& shown, float dx, float dy) {
        const KOSRECT r = KCSShapeBounds(shown.shape.Get());
        graphics->SetSmoothing(false);
        graphics->FillRectangle(mapX(r.left + dx), mapY(r.top + dy), mapX(r.right + dx), mapY(r.bottom + dy),
                                shown.style.IsValid() ? 0xFFFFFFFF : 0x80FFFFFF);
        graphics->DrawRectangle(mapX(r.left + dx), mapY(r.top + dy), mapX(r.right + dx), mapY(r.bottom + dy),
                                0xFF000000, 0, 0, 0, false);
        if (shown.image.IsValid() && shown.style.IsValid()) {
            const KOS_POINTF d = KCSAlignmentOffset(shown.form, r, shown.style->GetAlignment());
            graphics->SetSmoothing(true);
            graphics->DrawImageStretched(shown.image.Get(), mapX(shown.form.left + d.x + dx),
                                         mapY(shown.form.top + d.y + dy), mapX(shown.form.right + d.x + dx),
                                         mapY(shown.form.bottom + d.y + dy));
        }
    };
    draw(*record, 0, 0);
    // The members of a combined surface, each at its place in it.
    KDKPtr<KOSArray> children;
    if (!record->device->GetChildren(&children, 0) || !children.IsValid()) return;
    for (uint32_t i = 0; i < children->GetCount(); ++i) {
        const KDKPtr<KCSDevice> child = At<KCSDevice>(children.Get(), i, IID_KCSDevice);
        KCSDeviceData member;
        KDKPtr<KOSTransform> place;
        if (!child.IsValid() || (child->GetRelationship() & KCS_REL_REGION) != 0 || !child->IsConnected() ||
            !KCSDeviceData::Fill(child.Get(), false, &member))
            continue;
        const bool placed = child->GetTransform(&place) && place.IsValid();
        draw(member, placed ? static_cast<float>(place->GetTranslateX()) : 0,
             placed ? static_cast<float>(place->GetTranslateY()) : 0);
    }
}
