#include "KSAPageSetupDialog.h"
#include "KSAModalDialogRun.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "KOMGeometryHelpers.h"
#include "KSAPagePreview.h"
#include "KOMHelperSupport.h"
#include "KOMPageQueries.h"
#include "kcs/KCSDeviceClass.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMTypes.h"
#include "kpl/format.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr float kPageSetupInchFactor = 20.0f;
constexpr float kPageSetupCentimetreFactor = 7.874016f; // 20 / 2.54 as a float
constexpr float kPageSetupNearZero = 0.0001f;
// Device classes with this style let the page size set the device's surface.
constexpr uint32_t kDeviceClassSizable = 2;

std::mutex g_pageSetupHookLock;
KSAPageSettingsDlg::ShownHook g_pageSetupHook;

// -1: the system's locale decides; 0 or 1: set by a test.
std::atomic<int> g_pageSetupInchLocale{-1};

bool PageSetupInchLocale()
{
    const int forced = g_pageSetupInchLocale.load();
    return forced < 0 ? IsDefaultLocale() : forced == 1;
}

bool PageSetupNearZero(float value) { return value > -kPageSetupNearZero && value < kPageSetupNearZero; }

// The leading number of a text as "%f" reads it; false when none.
bool PageSetupParseNumber(const std::u16string& text, float& out)
{
    std::string narrow;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
    if (i < text.size() && text[i] == u'+') ++i;
    for (; i < text.size() && text[i] < 0x80; ++i) narrow += static_cast<char>(text[i]);
    const auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), out);
    return result.ec == std::errc() && std::isfinite(out);
}

// The two integers of "%d,%d"; false when the text does not start with them.
bool PageSetupParsePair(const std::u16string& text, int& first, int& second)
{
    std::string narrow;
    for (const char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    const char* at = narrow.data();
    const char* end = at + narrow.size();
    auto skipSpace = [&] {
        while (at < end && (*at == ' ' || *at == '\t')) ++at;
    };
    skipSpace();
    auto r = std::from_chars(at, end, first);
    if (r.ec != std::errc()) return false;
    at = r.ptr;
    if (at == end || *at != ',') return false;
    ++at;
    skipSpace();
    r = std::from_chars(at, end, second);
    return r.ec == std::errc();
}

// The resource text with its "%ls" places filled in order (the text is data, never a format).
std::u16string PageSetupFill(std::u16string text, std::initializer_list<std::u16string> values)
{
    size_t from = 0;
    for (const auto& value : values) {
        const size_t at = text.find(u"%ls", from);
        if (at == std::u16string::npos) break;
        text.replace(at, 3, value);
        from = at + value.size();
    }
    return text;
}

std::u16string PageSetupText(KWSTextWindow* window)
{
    KDKPtr<KOSString> text;
    return window != nullptr && window->GetWindowText(&text) ? KOMText(text.Get()) : std::u16string();
}

KSAPageSize PageSetupBoundsSize(KOMObject* page)
{
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

} // namespace

void KSAPageSettingsDlg::SetShownHook(ShownHook hook)
{
    std::lock_guard hold(g_pageSetupHookLock);
    g_pageSetupHook = std::move(hook);
}

void KSAPageSettingsDlg::SetInchLocaleForTesting(const bool* inches)
{
    g_pageSetupInchLocale = inches == nullptr ? -1 : *inches ? 1 : 0;
}

KSAPageSettingsDlg::KSAPageSettingsDlg(const char16_t* caption, KOMDocumentObject* document,
                                       KOMGroupObject* selection, bool noPageSelection, KCSDevice* device,
                                       float newPageWidth, float newPageHeight)
    : m_caption(KOMText(caption)), m_document(document), m_selection(selection), m_noPageSelection(noPageSelection),
      m_device(device), m_newPageWidth(newPageWidth), m_newPageHeight(newPageHeight),
      m_unitFactor(PageSetupInchLocale() ? kPageSetupInchFactor : kPageSetupCentimetreFactor)
{
    KDKPtr<KOMPageObject> reference;
    if (m_noPageSelection) {
        if (m_document != nullptr) m_document->GetCurrentPage(&reference);
    } else if (m_selection != nullptr) {
        KDKPtr<KOMObject> last;
        const uint32_t count = m_selection->GetChildCount();
        if (count > 0) {
            if (m_selection->GetChild(count - 1, &last)) reference = KOMQuery<KOMPageObject>(last.Get(), IID_KOMPageObject);
        } else if (m_document != nullptr && m_document->GetChildCount() > 0 &&
                   m_document->GetChild(m_document->GetChildCount() - 1, &last)) {
            reference = KOMQuery<KOMPageObject>(last.Get(), IID_KOMPageObject);
        }
    }
    if (reference.IsValid()) {
        KDKPtr<KOSObject> copy;
        if (reference->Clone(&copy) && copy.IsValid()) m_previewPage = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject);
    }
    m_customId = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_COMMAND_ID;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_pages);
}

KSAPageSettingsDlg::~KSAPageSettingsDlg()
{
    ReleaseControls();
    ClearSizeEntries();
    if (m_customId != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_customId);
}

bool KSAPageSettingsDlg::GetPages(KOSList** out)
{
    *out = m_pages.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

uint32_t KSAPageSettingsDlg::DoModal(KWSWindow* owner)
{
    uint32_t result = 2;
    if (m_window != nullptr || !KDKWindowTable.IsValid() || !m_listener.IsValid()) return result;
    const uint32_t ended = KSARunModalLayout(u"LAYOUT_PAGE_SETUP", KSA_DIALOG_STYLE, m_window, m_listener.Get(), owner);
    result = ended == 1 ? 1 : 2;
    ReleaseControls();
    return result;
}

void KSAPageSettingsDlg::ReleaseControls()
{
    m_sizeList.Release();
    m_widthEdit.Release();
    m_widthUnits.Release();
    m_heightEdit.Release();
    m_heightUnits.Release();
    m_unitsList.Release();
    m_setNewPageSizeBox.Release();
    m_preview.Release();
    m_scopeList.Release();
}

bool KSAPageSettingsDlg::IsOwn(KWSWindow* window, KWSWindow* control) const
{
    return window != nullptr && control != nullptr && window->GetID() == control->GetID();
}

uint16_t KSAPageSettingsDlg::ItemID(const char16_t* name) const
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

void KSAPageSettingsDlg::OnInitDialog(KWSWindow* window)
{
    if (!IsOwn(window, m_window)) return;
    auto find = [&](const char16_t* name, const GUID& id, auto& out) {
        KDKPtr<KWSWindow> element;
        if (m_window->GetElement(name, true, &element) && element.IsValid())
            element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    };
    find(u"DROP_DOWN_SIZE_LIST", IID_KWSListWindow, m_sizeList);
    find(u"EDIT_PAGE_WIDTH", IID_KWSTextWindow, m_widthEdit);
    find(u"TEXT_PAGE_WIDTH_UNITS", IID_KWSTextWindow, m_widthUnits);
    find(u"EDIT_PAGE_HEIGHT", IID_KWSTextWindow, m_heightEdit);
    find(u"TEXT_PAGE_HEIGHT_UNITS", IID_KWSTextWindow, m_heightUnits);
    find(u"DROP_DOWN_PAGE_UNITS", IID_KWSListWindow, m_unitsList);
    find(u"CHECK_BOX_SET_NEW_PAGE_SIZE", IID_KWSButtonWindow, m_setNewPageSizeBox);
    m_window->GetElement(u"WINDOW_PREVIEW", true, &m_preview);
    find(u"DROP_DOWN_APPLY_TO", IID_KWSListWindow, m_scopeList);
    m_window->SetDropEnabled(true);
    m_window->SetDefaultButton(1);
    if (!PageSetupInchLocale() && m_unitsList.IsValid())
        m_unitsList->SetItemText(ItemID(u"ITEM_UNITS_INCHES"), KDKGetString(u"STR_PAGE_SIZE_CM"));
    if (!m_device.IsValid() && m_setNewPageSizeBox.IsValid())
        m_setNewPageSizeBox->SetWindowText(KDKGetString(u"STR_SET_NEW_PAGE_SIZE"));
    InitControls();

    ShownHook hook;
    {
        std::lock_guard hold(g_pageSetupHookLock);
        hook = g_pageSetupHook;
    }
    if (hook) hook(*this);
}

void KSAPageSettingsDlg::InitControls()
{
    CheckPagesAlike();
    InitScopeAndSize();
    FillSizeList();
    SelectSizeEntry(true);
}

void KSAPageSettingsDlg::CheckPagesAlike()
{
    m_pagesAlike = true;
    bool first = true;
    KSAPageSize size{};
    uint32_t fill = 0;
    KDKPtr<KOMObject> background;
    KSAForEachPage(m_document, [&](KOMPageObject* page) {
        if (!m_pagesAlike) return;
        const KSAPageSize pageSize = PageSetupBoundsSize(page);
        KDKPtr<KOMObject> pageBackground = KSAPageBackground(page);
        if (first) {
            first = false;
            size = pageSize;
            fill = page->GetFillColor();
            background = pageBackground;
            return;
        }
        if (pageSize.width != size.width || pageSize.height != size.height || page->GetFillColor() != fill ||
            !KSASameBackground(background.Get(), pageBackground.Get()))
            m_pagesAlike = false;
    });
    if (m_pagesAlike && m_setNewPageSizeBox.IsValid()) m_setNewPageSizeBox->SetChecked(true);
}

void KSAPageSettingsDlg::InitScopeAndSize()
{
    std::vector<KDKPtr<KOMPageObject>> working;
    const bool emptySelection = !m_noPageSelection && m_selection != nullptr && m_selection->GetChildCount() == 0;
    if (m_noPageSelection) {
        if (m_scopeList.IsValid()) {
            m_scopeList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_PAGE"));
            m_scopeList->RemoveItem(ItemID(u"ITEM_APPLY_TO_SELECTED_PAGES"));
        }
        KDKPtr<KOMPageObject> current;
        if (m_document != nullptr && m_document->GetCurrentPage(&current) && current.IsValid()) working.push_back(current);
    } else {
        if (m_scopeList.IsValid()) m_scopeList->RemoveItem(ItemID(u"ITEM_APPLY_TO_PAGE"));
        if (emptySelection) {
            if (m_scopeList.IsValid()) {
                m_scopeList->RemoveItem(ItemID(u"ITEM_APPLY_TO_SELECTED_PAGES"));
                m_scopeList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_NEW_PAGES"));
            }
            if (m_setNewPageSizeBox.IsValid()) {
                m_setNewPageSizeBox->SetChecked(true);
                m_setNewPageSizeBox->SetEnabled(false);
            }
            KSAForEachPage(m_document, [&](KOMPageObject* page) { working.emplace_back(page); });
        } else if (m_selection != nullptr) {
            if (m_scopeList.IsValid()) m_scopeList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_SELECTED_PAGES"));
            KSAForEachPage(m_selection, [&](KOMPageObject* page) { working.emplace_back(page); });
        }
    }

    float width = 0, height = 0;
    uint32_t fill = 0xFFFFFFFF, mode = 0;
    KDKPtr<KOMObject> background;
    for (size_t i = 0; i < working.size(); ++i) {
        KOMPageObject* page = working[i].Get();
        const KSAPageSize size = PageSetupBoundsSize(page);
        KDKPtr<KOMObject> pageBackground = KSAPageBackground(page);
        if (i == 0) {
            width = size.width;
            height = size.height;
            fill = page->GetFillColor();
            background = pageBackground;
            mode = page->GetBackgroundMode();
            continue;
        }
        if (size.width != width) width = 0;
        if (size.height != height) height = 0;
        if (page->GetFillColor() != fill) fill = 0xFFFFFFFF;
        if (!KSASameBackground(background.Get(), pageBackground.Get())) background.Release();
    }
    if (emptySelection && width == 0 && height == 0) {
        width = m_newPageWidth;
        height = m_newPageHeight;
    }
    if (m_pagesAlike) {
        if (m_setNewPageSizeBox.IsValid()) {
            m_setNewPageSizeBox->SetChecked(true);
            m_setNewPageSizeBox->SetEnabled(true);
        }
        if (m_scopeList.IsValid()) m_scopeList->SetSelectedItem(ItemID(u"ITEM_APPLY_TO_DOCUMENT"));
    }
    m_handlingChanges = false;
    SetPageWidth(width, true);
    SetPageHeight(height, true);
    if (m_previewPage.IsValid()) {
        m_previewPage->SetFillColor(fill);
        m_previewPage->SetBackground(background.Get(), mode);
    }
    m_handlingChanges = true;
}

void KSAPageSettingsDlg::ClearSizeEntries()
{
    for (auto* sizes : {&m_deviceSizes, &m_displaySizes}) {
        for (const auto& [id, size] : *sizes)
            if (id != m_customId && id != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid())
                KDKWindowSystem->FreeCommandID(id);
        sizes->clear();
    }
}

void KSAPageSettingsDlg::AddDeviceEntry(float widthInches, float heightInches)
{
    const std::u16string label = KOMText(KDKGetString(u"STR_PAGE_SIZE_DEVICE"));
    const std::u16string text =
        PageSetupInchLocale()
            ? kpl::Format(u"%ls %.0f\" x %.0f\"", label.c_str(), double(widthInches), double(heightInches))
            : kpl::Format(u"%ls %.0fcm x %.0fcm", label.c_str(), double(widthInches) * 2.54, double(heightInches) * 2.54);
    const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_COMMAND_ID;
    if (id == KWS_NO_COMMAND_ID) return;
    m_deviceSizes[id] = {widthInches * kPageSetupInchFactor, heightInches * kPageSetupInchFactor};
    if (m_sizeList.IsValid()) m_sizeList->AddItem(id, text.c_str(), nullptr);
}

void KSAPageSettingsDlg::FillSizeList()
{
    if (m_sizeList.IsValid()) m_sizeList->RemoveAllItems();
    ClearSizeEntries();
    if (m_device.IsValid()) {
        KDKPtr<KCSSimpleDevice> simple;
        if (m_device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)) && simple.IsValid()) {
            KDKPtr<KCSMountingStyle> style;
            if (simple->GetMountingStyle(&style) && style.IsValid()) {
                KDKPtr<KOSArray> shapes;
                if (style->GetSurfaceShapes(&shapes, false) && shapes.IsValid()) {
                    for (uint32_t i = 0, n = shapes->GetCount(); i < n; ++i) {
                        KOSInterface* item = nullptr; // borrowed
                        if (!shapes->GetAt(i, &item)) continue;
                        KDKPtr<KOSShape> shape = KOMQuery<KOSShape>(item, IID_KOSShape);
                        if (!shape.IsValid()) continue;
                        KOSRECT bounds{};
                        shape->GetBounds(&bounds);
                        AddDeviceEntry(bounds.right - bounds.left, bounds.bottom - bounds.top);
                    }
                }
                KCS_SIZEF minimum{}, maximum{};
                style->GetMinimumSize(&minimum);
                style->GetMaximumSize(&maximum);
                m_deviceMinimum = {minimum.width * kPageSetupInchFactor, minimum.height * kPageSetupInchFactor};
                m_deviceMaximum = {maximum.width * kPageSetupInchFactor, maximum.height * kPageSetupInchFactor};
            }
        } else {
            KDKPtr<KOSShape> shape;
            if (m_device->GetShape(&shape) && shape.IsValid()) {
                KOSRECT bounds{};
                shape->GetBounds(&bounds);
                AddDeviceEntry(bounds.right - bounds.left, bounds.bottom - bounds.top);
            }
        }
        KDKPtr<KCSDeviceClass> deviceClass;
        const bool sizable = m_device->GetDeviceClass(&deviceClass) && deviceClass.IsValid() &&
                             (deviceClass->GetStyle() & kDeviceClassSizable) != 0;
        if (!sizable && m_setNewPageSizeBox.IsValid()) {
            m_setNewPageSizeBox->SetChecked(false);
            m_setNewPageSizeBox->SetEnabled(false);
        }
    } else {
        const std::u16string display = KOMText(KDKGetString(u"STR_PAGE_SIZE_DISPLAY"));
        for (int n = 1;; ++n) {
            const char16_t* entry = KDKGetString(kpl::Format(u"STR_PAGE_SIZE_DISPLAY_%d", n).c_str());
            if (entry == nullptr) break;
            int width = 0, height = 0;
            if (!PageSetupParsePair(entry, width, height) || width <= 0 || height <= 0) continue;
            const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_COMMAND_ID;
            if (id == KWS_NO_COMMAND_ID) break;
            m_displaySizes[id] = {static_cast<float>(static_cast<unsigned>(width)),
                                  static_cast<float>(static_cast<unsigned>(height))};
            if (m_sizeList.IsValid())
                m_sizeList->AddItem(id, kpl::Format(u"%ls %dpx x %dpx", display.c_str(), width, height).c_str(), nullptr);
        }
        for (int n = 1;; ++n) {
            const char16_t* entry = KDKGetString(kpl::Format(u"STR_PAGE_SIZE_DEVICE_%d", n).c_str());
            if (entry == nullptr) break;
            int width = 0, height = 0;
            if (!PageSetupParsePair(entry, width, height) || width <= 0 || height <= 0) continue;
            AddDeviceEntry(static_cast<float>(width), static_cast<float>(height));
        }
    }
    m_displaySizes[m_customId] = {0, 0};
    if (m_sizeList.IsValid()) m_sizeList->AddItem(m_customId, KDKGetString(u"STR_PAGE_SIZE_CUSTOM"), nullptr);
}

void KSAPageSettingsDlg::SelectSizeEntry(bool withUnits)
{
    bool inchMode = false;
    uint16_t selected = KWS_NO_COMMAND_ID;
    for (const auto& [id, size] : m_displaySizes)
        if (id != m_customId && size.width == m_width && size.height == m_height) {
            selected = id;
            break;
        }
    if (selected == KWS_NO_COMMAND_ID)
        for (const auto& [id, size] : m_deviceSizes)
            if (size.width == m_width && size.height == m_height) {
                selected = id;
                inchMode = true;
                break;
            }
    if (selected == KWS_NO_COMMAND_ID) selected = m_customId;
    if (m_sizeList.IsValid()) m_sizeList->SetSelectedItem(selected);
    const bool custom = selected == m_customId;
    if (m_widthEdit.IsValid()) m_widthEdit->SetEnabled(custom);
    if (m_heightEdit.IsValid()) m_heightEdit->SetEnabled(custom);
    if (!withUnits) return;
    if (m_device.IsValid() && m_device->IsConnected()) inchMode = true;
    SetUnits(inchMode);
    if (m_unitsList.IsValid()) m_unitsList->SetSelectedItem(ItemID(inchMode ? u"ITEM_UNITS_INCHES" : u"ITEM_UNITS_POINTS"));
}

void KSAPageSettingsDlg::SetUnits(bool inchMode)
{
    // The labels are set on the first call too: the layout's texts name no unit.
    const bool widthChanged = m_widthChanged, heightChanged = m_heightChanged;
    const char16_t* label = !inchMode ? u"STR_PAGE_SIZE_POINTS" : PageSetupInchLocale() ? u"STR_PAGE_SIZE_INCHES" : u"STR_PAGE_SIZE_CM";
    for (KWSTextWindow* units : {m_widthUnits.Get(), m_heightUnits.Get()})
        if (units != nullptr) units->SetWindowText(KDKGetString(label));
    if (inchMode == m_inchMode) return;
    m_inchMode = inchMode;
    SetPageWidth(m_width, true);
    SetPageHeight(m_height, true);
    m_widthChanged = widthChanged;
    m_heightChanged = heightChanged;
}

std::u16string KSAPageSettingsDlg::TrimTrailingZeros(std::u16string text)
{
    const size_t n = text.size();
    if (n >= 1 && text[n - 1] == u'0') {
        if (n >= 2 && text[n - 2] == u'0') {
            if (n >= 4 && text[n - 3] == u'0' && text[n - 4] == u'.') return text.substr(0, n - 4);
            return text.substr(0, n - 2);
        }
        return text.substr(0, n - 1);
    }
    return text;
}

void KSAPageSettingsDlg::SetPageWidth(float value, bool show) { SetDimension(value, show, true); }
void KSAPageSettingsDlg::SetPageHeight(float value, bool show) { SetDimension(value, show, false); }

void KSAPageSettingsDlg::SetDimension(float value, bool show, bool width)
{
    (width ? m_width : m_height) = value;
    if (show) {
        std::u16string text;
        if (!PageSetupNearZero(value)) {
            (width ? m_widthChanged : m_heightChanged) = true;
            const double shown = m_inchMode ? double(value) / double(m_unitFactor) : double(value);
            text = TrimTrailingZeros(kpl::Format(u"%.3f", shown));
        }
        m_markingEdits = false;
        KDKPtr<KWSTextWindow>& edit = width ? m_widthEdit : m_heightEdit;
        if (edit.IsValid()) edit->SetWindowText(text.c_str());
        m_markingEdits = true;
    }
    UpdatePreviewSize();
}

void KSAPageSettingsDlg::UpdatePreviewSize()
{
    if (!m_previewPage.IsValid()) return;
    const float w = PageSetupNearZero(m_width) ? KOM_PAGE_WIDTH : m_width;
    const float h = PageSetupNearZero(m_height) ? KOM_PAGE_HEIGHT : m_height;
    m_previewPage->SetRect(0, 0, w, h, 0);
    if (m_preview.IsValid()) m_preview->Redraw(0, nullptr);
}

void KSAPageSettingsDlg::OnSizeSelected()
{
    m_handlingChanges = false;
    const uint16_t id = m_sizeList.IsValid() ? m_sizeList->GetSelectedItem() : KWS_NO_COMMAND_ID;
    if (id == m_customId) {
        if (m_widthEdit.IsValid()) m_widthEdit->SetEnabled(true);
        if (m_heightEdit.IsValid()) m_heightEdit->SetEnabled(true);
    } else {
        const KSAPageSize* found = nullptr;
        if (const auto d = m_deviceSizes.find(id); d != m_deviceSizes.end()) found = &d->second;
        else if (const auto p = m_displaySizes.find(id); p != m_displaySizes.end()) found = &p->second;
        if (found != nullptr) {
            const KSAPageSize size = *found;
            SetPageWidth(size.width, true);
            SetPageHeight(size.height, true);
        }
        if (m_widthEdit.IsValid()) m_widthEdit->SetEnabled(false);
        if (m_heightEdit.IsValid()) m_heightEdit->SetEnabled(false);
    }
    m_handlingChanges = true;
}

void KSAPageSettingsDlg::OnDimensionEdited(bool width)
{
    float value = 0;
    if (!PageSetupParseNumber(PageSetupText((width ? m_widthEdit : m_heightEdit).Get()), value)) value = 0;
    if (value < 0) value = 0;
    if (m_inchMode && value != 0) value *= m_unitFactor;
    const float minimum = width ? m_pageMinimum.width : m_pageMinimum.height;
    const float maximum = width ? m_pageMaximum.width : m_pageMaximum.height;
    if (value > maximum || value < minimum) value = 0;
    SetDimension(value, false, width);
}

void KSAPageSettingsDlg::OnEditTextChanged(KWSWindow* window)
{
    for (const bool width : {true, false}) {
        if (!IsOwn(window, (width ? m_widthEdit : m_heightEdit).Get())) continue;
        // The dialog's own writes go through SetDimension, which shows the value it keeps.
        if (!m_markingEdits) return;
        m_handlingChanges = false;
        OnDimensionEdited(width);
        m_handlingChanges = true;
        (width ? m_widthChanged : m_heightChanged) = true;
    }
}

void KSAPageSettingsDlg::OnCheckChanged(KWSWindow* window)
{
    if (!IsOwn(window, m_setNewPageSizeBox.Get()) || !m_device.IsValid()) return;
    FillSizeList();
    SelectSizeEntry(false);
}

void KSAPageSettingsDlg::OnSelectionChanged(KWSWindow* window)
{
    if (IsOwn(window, m_sizeList.Get())) {
        if (m_handlingChanges) OnSizeSelected();
    } else if (IsOwn(window, m_unitsList.Get())) {
        SetUnits(m_unitsList->GetSelectedItem() == ItemID(u"ITEM_UNITS_INCHES"));
    } else if (IsOwn(window, m_scopeList.Get())) {
        OnScopeChanged();
    }
}

void KSAPageSettingsDlg::OnScopeChanged()
{
    if (!m_setNewPageSizeBox.IsValid() || !m_scopeList.IsValid()) return;
    if (m_scopeList->GetSelectedItem() == ItemID(u"ITEM_APPLY_TO_NEW_PAGES")) {
        m_setNewPageSizeBox->SetChecked(true);
        m_setNewPageSizeBox->SetEnabled(false);
    } else {
        m_setNewPageSizeBox->SetEnabled(true);
    }
}

void KSAPageSettingsDlg::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (IsOwn(window, m_preview.Get()) && graphics != nullptr)
        KSADrawPagePreview(m_preview.Get(), graphics, m_previewPage.Get(), true);
}

bool KSAPageSettingsDlg::ValidateAndCollectPages()
{
    m_setNewPageSize = m_setNewPageSizeBox.IsValid() && m_setNewPageSizeBox->IsChecked();
    const bool deviceLimits = m_device.IsValid() && m_setNewPageSize;
    const KSAPageSize minimum = deviceLimits ? m_deviceMinimum : m_pageMinimum;
    const KSAPageSize maximum = deviceLimits ? m_deviceMaximum : m_pageMaximum;
    const bool valid = !(m_widthChanged && (m_width < minimum.width || m_width > maximum.width)) &&
                       !(m_heightChanged && (m_height < minimum.height || m_height > maximum.height));
    if (!valid) {
        auto shown = [&](float value) { return m_inchMode && value != 0 ? double(value) / double(m_unitFactor) : double(value); };
        std::u16string low, high;
        if (m_inchMode) {
            const std::u16string unit = KOMText(KDKGetString(PageSetupInchLocale() ? u"STR_PAGE_SIZE_INCHES" : u"STR_PAGE_SIZE_CM"));
            low = kpl::Format(u"%.2f x %.2f %ls", shown(minimum.width), shown(minimum.height), unit.c_str());
            high = kpl::Format(u"%.2f x %.2f %ls", shown(maximum.width), shown(maximum.height), unit.c_str());
        } else {
            const std::u16string unit = KOMText(KDKGetString(u"STR_PAGE_SIZE_POINTS"));
            low = kpl::Format(u"%.0f x %.0f %ls", shown(minimum.width), shown(minimum.height), unit.c_str());
            high = kpl::Format(u"%.0f x %.0f %ls", shown(maximum.width), shown(maximum.height), unit.c_str());
        }
        const std::u16string message = PageSetupFill(KOMText(KDKGetString(u"STR_PAGE_SIZE_GENERAL_ERROR")), {low, high});
        KDKPtr<KWSMessageWindow> box;
        if (KDKWindowFactory.IsValid() &&
            KDKWindowFactory->CreateMessageWindow(m_caption.c_str(), message.c_str(), 1, &box) && box.IsValid())
            box->DoModal(m_window);
        return false;
    }
    // Only a size with both sides gives the device a surface: a shape with a side of 0 is no
    // writing area.
    if (deviceLimits && !PageSetupNearZero(m_width) && !PageSetupNearZero(m_height) && KDKGeometryFactory.IsValid()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreateRectShape(0, 0, m_width / kPageSetupInchFactor, m_height / kPageSetupInchFactor, nullptr, &shape))
            m_device->SetShape(shape.Get());
    }
    // No selected scope item: no page.
    KSACollectScopePages(m_pages.Get(), m_scopeList.IsValid() ? m_scopeList->GetSelectedItem() : KWS_NO_ITEM, m_document,
                         m_selection);
    return true;
}

void KSAPageSettingsDlg::OnOK()
{
    if (ValidateAndCollectPages() && m_window != nullptr) m_window->EndModal(1);
}

void KSAPageSettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    // A pressed button (Escape and Return press Cancel and the default button) reports the
    // command as its own, not as the dialog's.
    if (!KSAIsDialogCommand(window, m_window)) return;
    switch (command) {
    case 1: OnOK(); break;
    case 2: m_window->EndModal(2); break;
    case 4: KDKShowHelp(u"CSH/Page Setup Dialog.htm"); break;
    default: break;
    }
}
