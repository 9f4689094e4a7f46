// The page selection dialog of page-wise exports (layout "LAYOUT_PAGE_SELECTION"): all pages, the
// current page or typed page numbers and ranges ("1-3,5"), and the picture size. After OK the
// chosen objects are the document itself, its current page or the named pages in ascending order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

// Reads a page list of a document of `count` pages: tokens between commas (empty ones skipped),
// each "n" or "from-to" or "from-" with decimal numbers from 1 to `count`. A range whose end is
// below its start adds nothing. Any other character, a number of 0 or past the count (overflow
// included), or a list that names no page is invalid: false and `pages` empty. Otherwise the page
// numbers, ascending and each once.
bool KSAParsePageRange(const char16_t* text, uint32_t count, std::vector<uint32_t>& pages);

class KSAPageSelectionWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Holds a reference on `document`. The page choice and the picture size are offered only
    // when enabled.
    KSAPageSelectionWindow(KOMDocumentObject* document, bool pageChoiceEnabled, bool pictureSizeEnabled);
    ~KSAPageSelectionWindow() override;

    // 1 after OK, 2 after Cancel or when the dialog cannot be made.
    uint32_t DoModal(KWSWindow* owner);
    // A new list with the chosen objects (empty before a confirmed run); false without a core.
    bool GetObjects(KOSList** out);
    // The chosen picture size in pixels: 640 x 480 unless chosen, 0 x 0 for the pages' own size.
    void GetSize(float* width, float* height) const
    {
        *width = static_cast<float>(m_pictureWidth);
        *height = static_cast<float>(m_pictureHeight);
    }

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void OnOK();
    // Fills the chosen objects from the radio buttons and the range; false (nothing chosen) when
    // no choice is made or the range is invalid, which the user is told.
    bool CollectPages();
    void ReleaseControls();

    KDKPtr<KOMDocumentObject> m_document;
    bool m_pageChoiceEnabled;
    bool m_pictureSizeEnabled;
    KDKPtr<KWSButtonWindow> m_allPages;
    KDKPtr<KWSButtonWindow> m_currentPage;
    KDKPtr<KWSButtonWindow> m_customPages;
    KDKPtr<KWSTextWindow> m_rangeEdit;
    KDKPtr<KWSListWindow> m_sizeList;
    uint16_t m_sizeItems[4];
    KDKPtr<KOSList> m_chosen;
    uint32_t m_pictureWidth = 640;
    uint32_t m_pictureHeight = 480;
};
