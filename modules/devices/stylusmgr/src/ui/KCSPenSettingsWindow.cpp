#include "KCSPenSettingsWindow.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "KCSSettingsMath.h"
#include "KCSSettingsUi.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kws/KWSColorWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint16_t kNoPenRow = 0xFFFF;
constexpr uint32_t kNoPenColour = 0x1000000;

} // namespace

KCSPenSettingsWindow::KCSPenSettingsWindow(KCSPenManager* pens) : m_pens(pens)
{
    m_inches = KCSLocaleUsesInches();
    if (KDKEventFactory.IsValid()) m_penEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_PEN);
}

KCSPenSettingsWindow::~KCSPenSettingsWindow() { Release(); }

int32_t KCSPenSettingsWindow::DoModal(KWSWindow* parent)
{
    if (m_window != nullptr || m_pens == nullptr || !KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid() ||
        !m_listener.IsValid())
        return 2;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_PEN_SETTINGS", 0, 0, 0, 0, 160, 34, &m_window) ||
        m_window == nullptr)
        return 2;
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    Release();
    return result == 1 ? 1 : 2;
}

void KCSPenSettingsWindow::Release()
{
    if (m_events.IsValid() && m_pens != nullptr) {
        KDKPtr<KOSEventSource> source;
        if (m_pens->GetEventSource(&source) && source.IsValid()) m_events->Detach(source.Get());
    }
    for (const auto& [item, stylus] : m_styluses)
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(item);
    m_styluses.clear();
    m_pending.clear();
    m_strokes.clear();
    m_grid.Release();
    m_widthEdit.Release();
    m_slider.Release();
    m_palette.Release();
    m_sample.Release();
    m_moreColors.Release();
    m_defaults.Release();
    m_lastShown = -1;
    m_updating = m_modified = false;
    m_events.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

void KCSPenSettingsWindow::OnInitDialog(KWSWindow* window)
{
    if (!KCSSameWindow(window, m_window) || m_events.IsValid()) return;
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    m_grid = KCSElement<KWSGridWindow>(m_window, u"GRID_PEN_SELECTION", IID_KWSGridWindow);
    m_slider = KCSElement<KWSRangeWindow>(m_window, u"SLIDER_PEN_WIDTH", IID_KWSRangeWindow);
    m_window->GetElement(u"EDIT_PEN_WIDTH", true, &m_widthEdit);
    m_window->GetElement(u"WINDOW_PEN_COLOR", true, &m_palette);
    m_window->GetElement(u"WINDOW_INK_DISPLAY", true, &m_sample);
    m_window->GetElement(u"BUTTON_MORE_COLORS", true, &m_moreColors);
    m_window->GetElement(u"BUTTON_DEFAULTS", true, &m_defaults);
    m_moreColorsCommand = KDKWindowTable->GetCommandID(u"BUTTON_MORE_COLORS");
    m_defaultsCommand = KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS");
    if (m_grid.IsValid() && m_grid->GetColumnCount() > 0) {
        float w = 0, h = 0;
        m_grid->GetClientSize(&w, &h);
        m_grid->SetColumnWidth(m_grid->GetColumnID(0), w);
    }
    KDKPtr<KWSWindow> unit;
    if (!m_inches && m_window->GetElement(u"TEXT_PEN_MEASUREMENT", true, &unit) && unit.IsValid())
        unit->SetText(KCSStringOr(u"STR_CENTIMETERS", u"cm"));
    if (m_slider.IsValid()) m_slider->SetRange(KCS_PEN_STEP_MIN, KCS_PEN_STEP_MAX);
    for (KWSWindow* w : {static_cast<KWSWindow*>(m_grid.Get()), m_widthEdit.Get(), static_cast<KWSWindow*>(m_slider.Get()),
                         m_moreColors.Get(), m_palette.Get(), m_defaults.Get()})
        if (w != nullptr) w->SetEnabled(false);
    m_paletteEnabled = false;
    KDKPtr<KOSEventSource> source;
    if (m_pens->GetEventSource(&source) && source.IsValid()) m_events->Attach(source.Get());
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (m_pens->GetPens(0, 0, &list, 0) && list.IsValid() && list->GetEnumeration(&items) && items.IsValid())
        while (items->HasMoreElements()) {
            KOSInterface* element2 = nullptr; // borrowed
            KDKPtr<KCSStylus> stylus;
            if (items->GetNextElement(&element2) && element2 != nullptr &&
                element2->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) && stylus.IsValid() &&
                stylus->GetKind() == KCS_PEN_STYLUS)
                AddStylus(stylus.Get());
        }
    LoadSample();
}

uint16_t KCSPenSettingsWindow::RowOf(KCSPen* pen)
{
    for (const auto& [item, stylus] : m_styluses)
        if (pen != nullptr && stylus->GetUniqueID() == pen->GetUniqueID()) return item;
    return kNoPenRow;
}

void KCSPenSettingsWindow::AddStylus(KCSStylus* stylus)
{
    if (!m_grid.IsValid() || RowOf(stylus) != kNoPenRow) return;
    const uint16_t item = KDKWindowSystem->AllocateCommandID();
    m_styluses[item] = stylus;
    m_pending[item] = {stylus->GetWidth(), stylus->GetColor()};
    KDKPtr<KOSString> name;
    stylus->GetName(&name);
    KGSImage* icon = nullptr; // borrowed
    stylus->GetIcon(&icon);
    m_grid->AddItem(item, name.IsValid() ? name->GetBuffer() : u"", icon);
    m_grid->SetEnabled(true);
    if (m_defaults.IsValid()) m_defaults->SetEnabled(true);
}

void KCSPenSettingsWindow::RemoveStylus(KCSStylus* stylus)
{
    const uint16_t item = RowOf(stylus);
    if (item == kNoPenRow) return;
    m_grid->RemoveItem(item);
    m_styluses.erase(item);
    m_pending.erase(item);
    KDKWindowSystem->FreeCommandID(item);
    if (m_lastShown == item) m_lastShown = -1;
    if (m_grid->GetItemCount() == 0) {
        m_grid->SetEnabled(false);
        if (m_defaults.IsValid()) m_defaults->SetEnabled(false);
    }
    Update(-1, 0, true);
}

void KCSPenSettingsWindow::ReloadStylus(KCSStylus* stylus)
{
    const uint16_t item = RowOf(stylus);
    if (item == kNoPenRow) return;
    m_pending[item] = {stylus->GetWidth(), stylus->GetColor()};
    Update(-1, 0, true);
}

void KCSPenSettingsWindow::Update(int32_t step, uint32_t color, bool writeText)
{
    if (m_updating || m_window == nullptr) return;
    m_updating = true;
    bool redrawSample = false, redrawPalette = false;
    std::u16string text;
    const uint16_t row = m_grid.IsValid() ? m_grid->GetSelectedItem() : kNoPenRow;
    const auto pending = m_pending.find(row);
    if (pending != m_pending.end()) {
        KCSStylusData& data = pending->second;
        if (row != m_lastShown) {
            m_lastShown = row;
            redrawSample = true;
        }
        if (step == -1) step = KCSPenStep(data.width);
        if (color < kNoPenColour) {
            color = data.color;
        } else {
            redrawSample = true;
        }
        step = KCSClampPenStep(step);
        const float width = static_cast<float>(step) / 100.0f;
        if (std::fabs(width - data.width) >= 0.0001f || color != data.color) {
            data = {width, color};
            m_modified = true;
            redrawSample = true;
        }
        text = KCSFormatPenWidth(width, m_inches);
        for (KWSWindow* w : {m_widthEdit.Get(), static_cast<KWSWindow*>(m_slider.Get()), m_moreColors.Get()})
            if (w != nullptr) w->SetEnabled(true);
        if (!m_paletteEnabled && m_palette.IsValid()) {
            m_palette->SetEnabled(true);
            redrawPalette = true;
        }
        m_paletteEnabled = true;
    } else {
        m_lastShown = -1;
        for (KWSWindow* w : {m_widthEdit.Get(), static_cast<KWSWindow*>(m_slider.Get()), m_moreColors.Get()})
            if (w != nullptr) w->SetEnabled(false);
        if (m_paletteEnabled && m_palette.IsValid()) {
            m_palette->SetEnabled(false);
            redrawPalette = true;
        }
        m_paletteEnabled = false;
    }
    KDKPtr<KOSString> shown;
    if (writeText && m_widthEdit.IsValid() &&
        (!m_widthEdit->GetText(&shown) || !shown.IsValid() || text != shown->GetBuffer()))
        m_widthEdit->SetText(text.c_str());
    if (pending != m_pending.end() && m_slider.IsValid() && m_slider->GetRangePosition() != step)
        m_slider->SetRangePosition(step);
    if (redrawSample && m_sample.IsValid()) m_sample->Redraw(0, nullptr);
    if (redrawPalette && m_palette.IsValid()) m_palette->Redraw(0, nullptr);
    m_updating = false;
}

void KCSPenSettingsWindow::OnSelectionChanged(KWSWindow* window)
{
    if (KCSSameWindow(window, m_grid.Get())) Update(-1, 0, true);
}

void KCSPenSettingsWindow::OnRangeTrack(KWSWindow* window, int32_t position)
{
    if (KCSSameWindow(window, m_slider.Get())) Update(position, 0, true);
}

void KCSPenSettingsWindow::OnRangeTrackEnd(KWSWindow* window, int32_t position)
{
    if (KCSSameWindow(window, m_slider.Get())) Update(position, 0, true);
}

void KCSPenSettingsWindow::OnEditTextChanged(KWSWindow* window)
{
    if (m_updating || !KCSSameWindow(window, m_widthEdit.Get()) || !m_grid.IsValid() ||
        m_grid->GetSelectedItem() == kNoPenRow)
        return;
    KDKPtr<KOSString> text;
    m_widthEdit->GetText(&text);
    Update(KCSTypedPenStep(text.IsValid() ? text->GetBuffer() : u"", m_inches), 0, false);
}

void KCSPenSettingsWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!KCSSameWindow(window, m_palette.Get()) || !m_paletteEnabled) return;
    const int cell = KCSPaletteHit(x, y);
    if (cell >= 0)
        Update(-1, KCSPaletteColours[cell / KCS_PALETTE_COLUMNS][cell % KCS_PALETTE_COLUMNS], false);
}

void KCSPenSettingsWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KCSSameWindow(window, m_window)) return;
    if (command == m_moreColorsCommand && command != kNoPenRow) {
        const auto pending = m_pending.find(m_grid.IsValid() ? m_grid->GetSelectedItem() : kNoPenRow);
        KDKPtr<KWSColorWindow> colours;
        if (KDKWindowFactory.IsValid() &&
            KDKWindowFactory->CreateColorWindow(pending != m_pending.end() ? pending->second.color : 0, &colours) &&
            colours.IsValid() && colours->DoModal(m_window) == 1)
            Update(-1, colours->GetColor(), false);
    } else if (command == m_defaultsCommand && command != kNoPenRow) {
        for (auto& [item, stylus] : m_styluses) m_pending[item] = {stylus->GetDefaultWidth(), stylus->GetDefaultColor()};
        Update(-1, 0, true);
        m_modified = true;
    } else if (command == 1) {
        if (m_modified)
            for (auto& [item, stylus] : m_styluses) {
                const KCSStylusData& data = m_pending[item];
                if (std::fabs(data.width - stylus->GetWidth()) >= 0.0001f || data.color != stylus->GetColor()) {
                    stylus->SetWidth(data.width);
                    stylus->SetColor(data.color);
                }
            }
        m_window->EndModal(1);
    } else if (command == 2) {
        m_window->EndModal(2);
    } else if (command == 4) {
        KDKShowHelp(kHelpTopic);
    }
}

void KCSPenSettingsWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* data = event->GetData();
    if (m_window == nullptr || data == nullptr || KOSEventTypeOf(data->code) != (m_penEventType & 0xFFF) ||
        data->size < sizeof(KCS_PEN_NOTICE_DATA)) {
        KDKWindow<KWSModalDialogWindow>::OnEvent(event);
        return;
    }
    KCSPen* pen = static_cast<const KCS_PEN_NOTICE_DATA*>(data)->pen;
    KDKPtr<KCSStylus> stylus;
    if (pen == nullptr || pen->GetKind() != KCS_PEN_STYLUS ||
        !pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus)) || !stylus.IsValid())
        return;
    switch (data->code & 0xFFFF) {
    case KCS_PEN_ADDED: AddStylus(stylus.Get()); break;
    case KCS_PEN_REMOVED: RemoveStylus(stylus.Get()); break;
    case KCS_PEN_NOTICE_COLOR:
    case KCS_PEN_NOTICE_WIDTH: ReloadStylus(stylus.Get()); break;
    default: break;
    }
}

void KCSPenSettingsWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (KCSSameWindow(window, m_sample.Get())) LoadSample();
}

void KCSPenSettingsWindow::LoadSample()
{
    m_strokes.clear();
    if (!m_sample.IsValid()) return;
    const char16_t* countText = KDKGetString(u"STR_INK_DATA");
    if (countText == nullptr) return;
    const long count = std::clamp(std::strtol(kpl::ToUtf8(countText).c_str(), nullptr, 10), 0L, 1000L);
    float minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    for (long i = 0; i < count; ++i) {
        std::vector<KOS_POINTF> stroke;
        if (const char16_t* points = KDKGetString(kpl::Format(u"STR_INK_DATA_%d", static_cast<int>(i)).c_str())) {
            std::istringstream in(kpl::ToUtf8(points));
            std::string pair;
            while (in >> pair) {
                KOS_POINTF p{0, 0};
                if (std::sscanf(pair.c_str(), "%f,%f", &p.x, &p.y) != 2) continue;
                stroke.push_back(p);
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
        }
        m_strokes.push_back(std::move(stroke));
    }
    float w = 0, h = 0;
    m_sample->GetClientSize(&w, &h);
    if (maxX <= minX || maxY <= minY) return;
    const float scale = std::min(0.7f * w / (maxX - minX), 0.7f * h / (maxY - minY));
    for (auto& stroke : m_strokes)
        for (KOS_POINTF& p : stroke) {
            p.x = (p.x - (minX + maxX) / 2) * scale + 0.45f * w;
            p.y = (p.y - (minY + maxY) / 2) * scale + 0.45f * h;
        }
}

void KCSPenSettingsWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr) return;
    if (KCSSameWindow(window, m_sample.Get())) {
        float w = 0, h = 0;
        m_sample->GetClientSize(&w, &h);
        graphics->SetSmoothing(false);
        graphics->FillRectangle(0, 0, w, h, 0xFFFFFFFF);
        for (const float y : {0.33f * h, 0.66f * h}) {
            const KOS_POINTF line[2] = {{10, y}, {w - 10, y}};
            graphics->DrawLines(line, 2, 0x64FF0000, 2, 0, 0, 0, 0);
        }
        const auto pending = m_pending.find(m_grid.IsValid() ? m_grid->GetSelectedItem() : kNoPenRow);
        if (pending == m_pending.end()) return;
        graphics->SetSmoothing(true);
        for (const auto& stroke : m_strokes)
            if (stroke.size() > 1)
                graphics->DrawLines(stroke.data(), static_cast<uint32_t>(stroke.size()), pending->second.color,
                                    pending->second.width * 72, 0, 0, 0, 0);
    } else if (KCSSameWindow(window, m_palette.Get())) {
        const uint32_t back = KDKWindowSystem->GetSystemColor(13), off = KDKWindowSystem->GetSystemColor(12);
        graphics->FillRectangle(0, 0, 174, 66, back);
        for (int i = 0; i < KCS_PALETTE_ROWS; ++i)
            for (int j = 0; j < KCS_PALETTE_COLUMNS; ++j) {
                const float x = KCS_PALETTE_PITCH * j, y = KCS_PALETTE_PITCH * i;
                graphics->FillRectangle(x, y, x + KCS_PALETTE_CELL, y + KCS_PALETTE_CELL,
                                        m_paletteEnabled ? KCSPaletteColours[i][j] : off);
                graphics->DrawRectangle(x, y, x + KCS_PALETTE_CELL, y + KCS_PALETTE_CELL, 0xFFACACAC, 0, 0, 0, false);
            }
    }
}
