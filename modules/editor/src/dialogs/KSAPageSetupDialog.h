// KSAPageSettingsDlg: the modal page setup dialog (layout LAYOUT_PAGE_SETUP). The user picks a
// preset size (the connected capture device's surface shapes, else the display and device sizes
// of the module's strings) or types a width and height in page units, inches or centimetres,
// chooses the pages it applies to and sees a preview of the page at that size.
//
// Page units: 20 to the inch, 20 / 2.54 to the centimetre; a display's pixels count as page
// units. A dimension of 0 means "no common value" (pages of different sizes, or an entry that is
// not a valid size); the preview draws it at 1024 x 768.
//
// Use: construct on the caller's stack, DoModal once, and only after a result of 1 read the size,
// the changed flags, the new-page-size state and the pages; destroy. Handlers run on the window
// thread during DoModal and act only on this dialog's own windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

struct KSAPageSize {
    float width;
    float height;
};

class KSAPageSettingsDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Called at the end of every dialog initialisation, on the window thread, with the running
    // dialog; tests drive the dialog through it. Null clears it.
    using ShownHook = std::function<void(KSAPageSettingsDlg& dialog)>;
    static void SetShownHook(ShownHook hook);
    // Tests: lengths as for the "en_us" locale (inches) or another one (centimetres), whatever
    // the system's locale; null goes back to the system's.
    static void SetInchLocaleForTesting(const bool* inches);

    // `document` and `selection` are borrowed for the dialog's life; `selection` (may be null)
    // is the active view's selection group. `noPageSelection`: the dialog works on the current
    // page. `device` (may be null) gets a reference. The new page size is the page template's.
    KSAPageSettingsDlg(const char16_t* caption, KOMDocumentObject* document, KOMGroupObject* selection,
                       bool noPageSelection, KCSDevice* device, float newPageWidth, float newPageHeight);
    ~KSAPageSettingsDlg() override;

    // 1 confirmed with a size that passed the check; 2 cancelled or not shown.
    uint32_t DoModal(KWSWindow* owner);
    KSAPageSize GetPageSize() const { return {m_width, m_height}; }
    bool IsWidthChanged() const { return m_widthChanged; }
    bool IsHeightChanged() const { return m_heightChanged; }
    bool IsSetNewPageSizeChecked() const { return m_setNewPageSize; }
    // The pages to resize, with a reference for the caller.
    bool GetPages(KOSList** out);

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnCheckChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // Drops the trailing zeros (and then the point) of a number written with three decimals.
    static std::u16string TrimTrailingZeros(std::u16string text);

private:
    friend struct KSAPageSettingsDlgTestPeer;

    bool IsOwn(KWSWindow* window, KWSWindow* control) const;
    void InitControls();
    void CheckPagesAlike();
    void InitScopeAndSize();
    void FillSizeList();
    void ClearSizeEntries();
    void AddDeviceEntry(float widthInches, float heightInches);
    void SelectSizeEntry(bool withUnits);
    void SetUnits(bool inchMode);
    void SetPageWidth(float value, bool show);
    void SetPageHeight(float value, bool show);
    void SetDimension(float value, bool show, bool width);
    void UpdatePreviewSize();
    void OnSizeSelected();
    void OnDimensionEdited(bool width);
    void OnScopeChanged();
    bool ValidateAndCollectPages();
    void OnOK();
    uint16_t ItemID(const char16_t* name) const;
    void ReleaseControls();

    std::u16string m_caption;
    KOMDocumentObject* m_document;  // borrowed
    KOMGroupObject* m_selection;    // borrowed, may be null
    KDKPtr<KOMPageObject> m_previewPage;
    bool m_noPageSelection;
    KDKPtr<KCSDevice> m_device;
    KDKPtr<KWSListWindow> m_sizeList;
    KDKPtr<KWSTextWindow> m_widthEdit;
    KDKPtr<KWSTextWindow> m_widthUnits;
    KDKPtr<KWSTextWindow> m_heightEdit;
    KDKPtr<KWSTextWindow> m_heightUnits;
    KDKPtr<KWSListWindow> m_unitsList;
    KDKPtr<KWSButtonWindow> m_setNewPageSizeBox;
    KDKPtr<KWSWindow> m_preview;
    KDKPtr<KWSListWindow> m_scopeList;
    std::map<uint16_t, KSAPageSize> m_deviceSizes;
    std::map<uint16_t, KSAPageSize> m_displaySizes;
    uint16_t m_customId;
    float m_newPageWidth, m_newPageHeight;
    bool m_pagesAlike = false;
    bool m_widthChanged = false, m_heightChanged = false;
    float m_width = 0, m_height = 0;
    KSAPageSize m_pageMinimum{240.0f, 240.0f};
    KSAPageSize m_pageMaximum{7680.0f, 7680.0f};
    KSAPageSize m_deviceMinimum{0, 0};
    KSAPageSize m_deviceMaximum{0, 0};
    bool m_handlingChanges = true;
    bool m_markingEdits = true;
    bool m_setNewPageSize = false;
    bool m_inchMode = false;
    KDKPtr<KOSList> m_pages;
    float m_unitFactor;
};
