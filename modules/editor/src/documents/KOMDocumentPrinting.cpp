// The page dialogs (page size, grid, transition, background) and printing through the print
// window: what each handler hands its modal window and what it does with the report.
#include <memory>

#include "KOMDocumentManagerImpl.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMPageDialogs.h"
#include "KOMPaste.h"
#include "KOMPrintPage.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMTypes.h"
#include "kws/KWSPrintWindow.h"
#include "kws/KWSWindowFactory.h"

namespace {

// The children of a selection or page collection, in order.
std::vector<KDKPtr<KOMObject>> ChildrenOf(KOSInterface* container)
{
    std::vector<KDKPtr<KOMObject>> out;
    if (KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(container, IID_KOMGroupObject); group.IsValid()) {
        for (uint32_t i = 0, n = group->GetChildCount(); i < n; ++i) {
            KDKPtr<KOMObject> child;
            if (group->GetChild(i, &child) && child.IsValid()) out.push_back(child);
        }
        return out;
    }
    KDKPtr<KOSCollection> collection = KOMQuery<KOSCollection>(container, IID_KOSCollection);
    KDKPtr<KOSEnumeration> items;
    if (!collection.IsValid() || !collection->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        if (auto object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid()) out.push_back(object);
    }
    return out;
}

std::vector<KDKPtr<KOMPageObject>> PagesOf(KOSInterface* collection)
{
    std::vector<KDKPtr<KOMPageObject>> pages;
    for (const auto& object : ChildrenOf(collection))
        if (auto page = KOMQuery<KOMPageObject>(object.Get(), IID_KOMPageObject); page.IsValid()) pages.push_back(page);
    return pages;
}

} // namespace

KDKPtr<KOMObject> KOMDocumentManagerImpl::ActiveSelection(bool& isPageSelection, bool& isEmpty)
{
    isPageSelection = false;
    isEmpty = true;
    KDKPtr<KOMObject> selection;
    if (!m_activeView.IsValid() || !m_activeView->GetSelection(&selection) || !selection.IsValid()) return {};
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(selection.Get(), IID_KOMGroupObject);
    const uint32_t count = group.IsValid() ? group->GetChildCount() : 0;
    isEmpty = count == 0;
    isPageSelection = count != 0;
    for (uint32_t i = 0; i < count && isPageSelection; ++i) {
        KDKPtr<KOMObject> child;
        isPageSelection = group->GetChild(i, &child) && child.IsValid() && child->GetType() == KOM_TYPE_PAGE;
    }
    return selection;
}

bool KOMDocumentManagerImpl::ShowPageSettingsDialog()
{
    if (!HostEnabled() || !m_document.IsValid()) return true;
    bool pageSelection = false, empty = true;
    KDKPtr<KOMObject> selection = ActiveSelection(pageSelection, empty);
    KDKPtr<KOMGroupObject> group;
    if (!empty) group = KOMQuery<KOMGroupObject>(selection.Get(), IID_KOMGroupObject);
    KOS_POINTF first{}, size{};
    float rotation = 0;
    if (m_pageTemplate.IsValid()) m_pageTemplate->GetRect(&first, &size, &rotation);
    KSAPageSettingsDlg dialog(m_name.c_str(), m_document.Get(), group.Get(), !pageSelection, m_connectedDevice.Get(),
                              size.x, size.y);
    if (dialog.DoModal(m_hostWindow.Get()) != 1) return true;
    const KSAPageSize chosen = dialog.GetPageSize();
    const bool widthChanged = dialog.IsWidthChanged();
    const bool heightChanged = dialog.IsHeightChanged();
    KDKPtr<KOSList> pages;
    dialog.GetPages(&pages);
    // A side without a value keeps the page's own: no page gets a side of 0.
    const bool setWidth = widthChanged && chosen.width > 0;
    const bool setHeight = heightChanged && chosen.height > 0;
    m_document->BeginUndoGroup();
    for (const auto& page : ChildrenOf(pages.Get())) {
        KOS_POINTF topLeft{}, bottomRight{};
        float angle = 0;
        page->GetRect(&topLeft, &bottomRight, &angle);
        if (setWidth) bottomRight.x = chosen.width;
        if (setHeight) bottomRight.y = chosen.height;
        if (setWidth || setHeight) page->SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y, angle);
    }
    m_document->EndUndoGroup(0);
    // The template of new pages is no page of the notebook: an undo of the pages leaves it.
    if (dialog.IsSetNewPageSizeChecked() && (setWidth || setHeight) && m_pageTemplate.IsValid())
        m_pageTemplate->SetRect(0, 0, setWidth ? chosen.width : size.x, setHeight ? chosen.height : size.y, 0);
    if (setWidth || setHeight) RedrawViews();
    return true;
}

bool KOMDocumentManagerImpl::ShowGridDialog()
{
    if (!HostEnabled()) return true;
    auto dialog = std::make_unique<KSAGridSettingsDlg>(m_name.c_str());
    dialog->SetDisplayGrid(m_displayGrid);
    dialog->SetGridSpacing(m_gridSpacing);
    dialog->SetSnapToGrid(m_snapToGrid);
    dialog->SetSnapToAngle(m_snapToAngle);
    dialog->SetSaveSettings(false);
    if (dialog->DoModal(m_hostWindow.Get()) != 1) return true;
    m_displayGrid = dialog->GetDisplayGrid();
    m_gridSpacing = dialog->GetGridSpacing();
    m_snapToGrid = dialog->GetSnapToGrid();
    m_snapToAngle = dialog->GetSnapToAngle();
    if (dialog->GetSaveSettings())
        if (KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get())
            settings->SetGridSettings(m_snapToGrid, m_snapToAngle, m_displayGrid, m_gridSpacing, nullptr);
    InvalidateViewGraphics();
    RedrawViews();
    return true;
}

bool KOMDocumentManagerImpl::ShowPageTransitionDialog()
{
    if (!HostEnabled()) return true;
    bool pageSelection = false, empty = true;
    KDKPtr<KOMObject> selection = ActiveSelection(pageSelection, empty);
    auto dialog = std::make_unique<KSAPageTransitionDlg>(m_document.Get(), selection.Get(), m_pageTemplate.Get(),
                                                         !pageSelection);
    if (dialog->DoModal(m_hostWindow.Get()) == 1) RedrawViews();
    return true;
}

uint32_t KOMDocumentManagerImpl::BackgroundCopyMask(bool colour, bool picture, bool mode)
{
    uint32_t mask = 0;
    if (colour) mask |= KOM_PAGE_COPY_FILL;
    if (picture) mask |= KOM_PAGE_COPY_BACKGROUND | KOM_PAGE_COPY_OBJECTS | KOM_PAGE_COPY_REGIONS;
    // Any change carries the placement mode along.
    if (colour || picture || mode) mask |= KOM_PAGE_COPY_BACKGROUND_MODE;
    return mask;
}

bool KOMDocumentManagerImpl::ShowBackgroundDialog()
{
    if (!HostEnabled() || !m_document.IsValid()) return true;
    bool pageSelection = false, empty = true;
    KDKPtr<KOMObject> selection = ActiveSelection(pageSelection, empty);
    KDKPtr<KOMGroupObject> group;
    if (pageSelection) group = KOMQuery<KOMGroupObject>(selection.Get(), IID_KOMGroupObject);
    KSAPageBackgroundDlg dialog(m_document.Get(), group.Get(), !group.IsValid());
    if (dialog.DoModal(m_hostWindow.Get()) != 1) return true;
    KDKPtr<KOMPageObject> preview;
    if (!dialog.GetPreviewPage(&preview) || !preview.IsValid()) return true;
    const uint32_t mask = BackgroundCopyMask(dialog.IsApplyColor(), dialog.IsApplyBackground(), dialog.IsApplyMode());
    // The colour becomes a property the working page defines, so that it is copied.
    if (dialog.IsApplyColor()) preview->SetFillColor(preview->GetFillColor());
    KDKPtr<KOSList> pages;
    dialog.GetTargetPages(&pages);
    m_document->BeginUndoGroup();
    for (const auto& page : PagesOf(pages.Get())) CopyPageProperties(page.Get(), preview.Get(), mask);
    if (dialog.IsAlsoNewPages() && m_pageTemplate.IsValid()) {
        CopyPageProperties(m_pageTemplate.Get(), preview.Get(), mask);
        m_document->SetMetaData(u"PAGE_TEMPLATE_OBJECT", m_pageTemplate.Get(), 0);
    }
    m_document->EndUndoGroup(0);
    RedrawViews();
    return true;
}

bool KOMDocumentManagerImpl::PrintDocument()
{
    if (!HostEnabled() || !m_document.IsValid() || !KDKWindowFactory.IsValid()) return true;
    bool pageSelection = false, empty = true;
    KDKPtr<KOMObject> selection = ActiveSelection(pageSelection, empty);
    // The page numbers of the selected pages that are in the document, in selection order.
    std::vector<uint32_t> selected;
    if (pageSelection)
        for (const auto& page : ChildrenOf(selection.Get()))
            if (const int32_t index = m_document->GetChildIndex(page.Get()); index >= 0)
                selected.push_back(static_cast<uint32_t>(index) + 1);
    uint32_t allowed = KWS_PRINT_ALL | KWS_PRINT_PAGES;
    if (pageSelection) allowed |= KWS_PRINT_SELECTION;
    if (m_activeView.IsValid() && ScopeRule(5, 14)) allowed |= KWS_PRINT_CURRENT_PAGE;
    const uint32_t count = PageCount();
    KDKPtr<KWSPrintWindow> window;
    if (!KDKWindowFactory->CreatePrintWindow(1, count, allowed, &window) || !window.IsValid()) return true;
    const uint32_t currentNumber = static_cast<uint32_t>(CurrentPageIndex() + 1);
    if ((allowed & KWS_PRINT_CURRENT_PAGE) != 0) {
        window->SetRange(KWS_PRINT_CURRENT_PAGE);
        window->AddPage(currentNumber);
    } else if ((allowed & KWS_PRINT_SELECTION) != 0) {
        window->SetRange(KWS_PRINT_PAGES);
        for (const uint32_t n : selected) window->AddPage(n);
    } else {
        window->SetRange(KWS_PRINT_ALL);
    }
    if (window->DoModal(m_hostWindow.Get()) == 0) return true;
    std::vector<uint32_t> numbers;
    switch (window->GetRange()) {
    case KWS_PRINT_ALL:
        for (uint32_t n = 1; n <= count; ++n) numbers.push_back(n);
        break;
    case KWS_PRINT_SELECTION: numbers = selected; break;
    case KWS_PRINT_CURRENT_PAGE: numbers.push_back(currentNumber); break;
    case KWS_PRINT_PAGES:
        for (uint32_t i = 0, n = window->GetPageCount(); i < n; ++i) numbers.push_back(window->GetPageAt(i));
        break;
    default: break;
    }
    KDKPtr<KGSGraphics> graphics;
    KDKPtr<KGSPrinterGraphics> printer;
    if (!window->GetPrinterGraphics(&graphics) || !graphics.IsValid() ||
        !(printer = KOMQuery<KGSPrinterGraphics>(graphics.Get(), IID_KGSPrinterGraphics)).IsValid())
        return true;
    const std::u16string title = PrintTitle();
    printer->StartDocument(title.c_str());
    for (const uint32_t n : numbers) {
        KDKPtr<KOMObject> child;
        KDKPtr<KOMPageObject> page;
        if (n == 0 || !m_document->GetChild(n - 1, &child) || !child.IsValid() ||
            !(page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject)).IsValid())
            continue;
        PrintPage(printer.Get(), page.Get(), KOM_PRINT_FRAME | KOM_PRINT_TITLE | KOM_PRINT_PAGE_NUMBER, title.c_str(),
                  nullptr, static_cast<int32_t>(n));
    }
    printer->EndDocument();
    return true;
}
