#include "KSAPageSelectionWindow.h"

#include <set>

#include "KOMHelperSupport.h"
#include "KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowTable.h"

namespace {

// The picture sizes of the size items, in the order of m_sizeItems.
constexpr const char16_t* kPictureSizeItemNames[4] = {u"ITEM_SIZE_ORIGINAL", u"ITEM_SIZE_SMALL", u"ITEM_SIZE_MEDIUM",
                                               u"ITEM_SIZE_LARGE"};
constexpr uint32_t kPictureSizes[4][2] = {{0, 0}, {448, 336}, {640, 480}, {1024, 768}};

// A number of the range syntax, 0 for none; a value past `limit` is capped at limit + 1, which
// is out of every range.
uint64_t PageNumberValue(const std::u16string& digits, uint64_t limit)
{
    uint64_t value = 0;
    for (char16_t c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        if (value > limit) return limit + 1;
    }
    return value;
}

} // namespace

bool KSAParsePageRange(const char16_t* text, uint32_t count, std::vector<uint32_t>& pages)
{
    pages.clear();
    std::set<uint32_t> chosen;
    const std::u16string all = text != nullptr ? text : u"";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(u',', start);
        if (end == std::u16string::npos) end = all.size();
        const std::u16string token = all.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        std::u16string first, second;
        bool beforeDash = true;
        for (char16_t c : token) {
            if (c >= u'0' && c <= u'9') (beforeDash ? first : second) += c;
            else if (c == u'-' && beforeDash) beforeDash = false;
            else return false;
        }
        const uint64_t from = PageNumberValue(first, count);
        const uint64_t to = second.empty() ? from : PageNumberValue(second, count);
        if (from == 0 || from > count || to == 0 || to > count) return false;
        for (uint64_t n = from; n <= to; ++n) chosen.insert(static_cast<uint32_t>(n));
    }
    if (chosen.empty()) return false;
    pages.assign(chosen.begin(), chosen.end());
    return true;
}

KSAPageSelectionWindow::KSAPageSelectionWindow(KOMDocumentObject* document, bool pageChoiceEnabled,
                                               bool pictureSizeEnabled)
    : m_document(document), m_pageChoiceEnabled(pageChoiceEnabled), m_pictureSizeEnabled(pictureSizeEnabled)
{
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_chosen);
    for (int i = 0; i < 4; ++i)
        m_sizeItems[i] = KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(kPictureSizeItemNames[i]) : KWS_NO_COMMAND_ID;
}

KSAPageSelectionWindow::~KSAPageSelectionWindow() = default;

uint32_t KSAPageSelectionWindow::DoModal(KWSWindow* owner)
{
    m_pictureWidth = 640;
    m_pictureHeight = 480;
    const uint32_t result =
        KSARunModalLayout(u"LAYOUT_PAGE_SELECTION", KSA_DIALOG_STYLE, m_window, m_listener.Get(), owner);
    ReleaseControls();
    return result;
}

void KSAPageSelectionWindow::ReleaseControls()
{
    m_allPages.Release();
    m_currentPage.Release();
    m_customPages.Release();
    m_rangeEdit.Release();
    m_sizeList.Release();
}

bool KSAPageSelectionWindow::GetObjects(KOSList** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    KDKPtr<KOSEnumeration> items;
    if (m_chosen.IsValid() && m_chosen->GetEnumeration(&items)) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            (*out)->AddTail(item);
        }
    }
    return true;
}

void KSAPageSelectionWindow::OnInitDialog(KWSWindow* window)
{
    if (!KSAIsWindow(window, m_window)) return;
    m_allPages = KSAFindElement<KWSButtonWindow>(m_window, u"RADIO_ALL_PAGES", IID_KWSButtonWindow);
    m_currentPage = KSAFindElement<KWSButtonWindow>(m_window, u"RADIO_CURRENT_PAGE", IID_KWSButtonWindow);
    m_customPages = KSAFindElement<KWSButtonWindow>(m_window, u"RADIO_CUSTOM_PAGES", IID_KWSButtonWindow);
    m_rangeEdit = KSAFindElement<KWSTextWindow>(m_window, u"EDIT_CUSTOM_PAGES", IID_KWSTextWindow);
    m_sizeList = KSAFindElement<KWSListWindow>(m_window, u"DROP_DOWN_PICTURE_SIZE", IID_KWSListWindow);
    if (!m_pageChoiceEnabled) {
        for (KWSWindow* control : std::initializer_list<KWSWindow*>{m_allPages.Get(), m_currentPage.Get(),
                                                                    m_customPages.Get(), m_rangeEdit.Get()})
            if (control != nullptr) control->SetEnabled(false);
    } else if (m_allPages.IsValid()) {
        m_allPages->SetChecked(true);
    }
    if (m_sizeList.IsValid()) {
        if (!m_pictureSizeEnabled) m_sizeList->SetEnabled(false);
        else m_sizeList->SetItemSelected(m_sizeItems[2], true);
    }
    m_window->SetDefaultButton(1);
}

void KSAPageSelectionWindow::OnEditTextChanged(KWSWindow* window)
{
    if (!m_rangeEdit.IsValid() || !KSAIsWindow(window, m_rangeEdit.Get())) return;
    if (m_allPages.IsValid()) m_allPages->SetChecked(false);
    if (m_currentPage.IsValid()) m_currentPage->SetChecked(false);
    if (m_customPages.IsValid()) m_customPages->SetChecked(true);
}

void KSAPageSelectionWindow::OnSelectionChanged(KWSWindow* window)
{
    if (!m_sizeList.IsValid() || !KSAIsWindow(window, m_sizeList.Get())) return;
    const uint16_t item = m_sizeList->GetSelectedItem();
    for (int i = 0; i < 4; ++i) {
        if (item == KWS_NO_COMMAND_ID || item != m_sizeItems[i]) continue;
        m_pictureWidth = kPictureSizes[i][0];
        m_pictureHeight = kPictureSizes[i][1];
    }
}

void KSAPageSelectionWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window)) return;
    switch (command) {
    case 1: OnOK(); break;
    case 2: m_window->EndModal(2); break;
    case 4: KDKShowHelp(u"CSH/Select Pages Dialog.htm"); break;
    default: break;
    }
}

void KSAPageSelectionWindow::OnOK()
{
    if (CollectPages()) m_window->EndModal(1);
}

bool KSAPageSelectionWindow::CollectPages()
{
    if (!m_chosen.IsValid() || !m_document.IsValid()) return false;
    m_chosen->Clear();
    auto checked = [](const KDKPtr<KWSButtonWindow>& radio) { return radio.IsValid() && radio->IsChecked(); };
    // Without the page choice only the whole document can be written.
    if (!m_pageChoiceEnabled || checked(m_allPages)) {
        m_chosen->AddTail(m_document.Get());
        return true;
    }
    if (checked(m_currentPage)) {
        KDKPtr<KOMPageObject> page;
        if (!m_document->GetCurrentPage(&page) || !page.IsValid()) return false;
        m_chosen->AddTail(page.Get());
        return true;
    }
    if (!checked(m_customPages)) return false;
    KDKPtr<KOSString> text;
    if (m_rangeEdit.IsValid()) m_rangeEdit->GetWindowText(&text);
    std::vector<uint32_t> pages;
    if (!KSAParsePageRange(text.IsValid() ? text->GetBuffer() : u"", m_document->GetChildCount(), pages)) {
        if (m_rangeEdit.IsValid()) m_rangeEdit->SetFocus();
        KDKMessageBox(m_window, KOMResourceString(u"STR_PAGE_SELECTION_WINDOW").c_str(),
                      KOMResourceString(u"STR_INVALID_PAGE_RANGE").c_str(), KWS_MESSAGE_OK);
        return false;
    }
    for (uint32_t n : pages) {
        KDKPtr<KOMObject> page;
        if (m_document->GetChild(n - 1, &page) && page.IsValid()) m_chosen->AddTail(page.Get());
    }
    return true;
}
