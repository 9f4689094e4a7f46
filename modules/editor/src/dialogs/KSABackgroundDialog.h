// KSAPageBackgroundDlg: the modal page background dialog (layout LAYOUT_PAGE_BACKGROUND). It
// works on a private copy of a page, the preview page: the user sets its fill colour, its
// background picture (from a file, a recent entry, a drop onto the preview) and the picture's
// mode, and picks the pages to change. OK hands back the preview page as a template, flags that
// say which of its properties to apply, and the target pages.
//
// The preview page starts as a copy of the current page (or of the last selected page) with the
// objects of every layer and every region area taken out: only a page dropped onto the preview
// brings objects, which are then meant to be copied.
//
// Use: construct on the caller's stack, DoModal once, read, destroy. Handlers run on the window
// thread during DoModal and act only on this dialog's own windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KSARecentBackgrounds.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KSAPageBackgroundDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Called at the end of every dialog initialisation, on the window thread, with the running
    // dialog; tests drive the dialog through it. Null clears it.
    using ShownHook = std::function<void(KSAPageBackgroundDlg& dialog)>;
    static void SetShownHook(ShownHook hook);

    // `document` and `selectedPages` are borrowed for the dialog's life. Selected-pages mode
    // (`currentPageMode` false) needs at least one selected page.
    KSAPageBackgroundDlg(KOMDocumentObject* document, KOMGroupObject* selectedPages, bool currentPageMode);
    ~KSAPageBackgroundDlg() override;

    // 1 after OK; 2 after Cancel and when the dialog cannot be made.
    uint32_t DoModal(KWSWindow* owner);
    // The target pages, with a reference for the caller.
    bool GetTargetPages(KOSList** out);
    // The preview page (the template of the result), with a reference; false when there is none.
    bool GetPreviewPage(KOMPageObject** out);
    bool IsApplyColor() const { return m_applyColor; }
    bool IsApplyBackground() const { return m_applyBackground; }
    bool IsApplyMode() const { return m_applyMode; }
    bool IsAlsoNewPages() const { return m_alsoNewPages; }

    // The recent list's steps over this dialog's background drop-down.
    uint16_t AddRecent(const std::u16string& path, uint32_t mode) { return m_recent.Add(path, mode); }
    void RemoveRecent(const std::u16string& path) { m_recent.Remove(path); }
    void LoadRecentList() { m_recent.Load(); }
    void SaveRecentList() { m_recent.Save(); }

    // A picture file as an image object for a background; null when it is no picture or does
    // not load.
    static KOMObject* LoadBackgroundImage(const std::u16string& path);

    void OnInitDialog(KWSWindow* window) override;
    void OnCheckChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnDragEnter(KWSWindow* window, uint8_t keys, float x, float y, KWSClipboard* data, uint32_t effects,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t keys, float x, float y, KWSClipboard* data, uint32_t effects,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t keys, float x, float y, KWSClipboard* data, uint32_t effects,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t keys, float x, float y, KWSClipboard* data, uint32_t effects,
                uint32_t* effect) override;

private:
    friend struct KSAPageBackgroundDlgTestPeer;

    bool IsOwn(KWSWindow* window, KWSWindow* control) const;
    uint16_t ItemID(const char16_t* name) const;
    void InitFromPages();
    void ShowMode(uint32_t mode);
    // The mode of the mode drop-down, or `otherwise` when none of its four items is selected.
    uint32_t ReadMode(uint32_t otherwise) const;
    void RedrawPreview();
    void OnBackgroundSelected();
    void OnSetColor();
    void OnSetImage();
    void OnOK();
    void ReleaseControls();

    KOMDocumentObject* m_document;     // borrowed
    KOMGroupObject* m_selectedPages;   // borrowed, may be null
    KDKPtr<KOMPageObject> m_openingPage;
    KDKPtr<KOMPageObject> m_previewPage;
    bool m_currentPageMode;
    KDKPtr<KWSButtonWindow> m_newPagesBox;
    KDKPtr<KWSWindow> m_preview;
    KDKPtr<KWSListWindow> m_applyToList;
    KDKPtr<KWSListWindow> m_backgroundList;
    KDKPtr<KWSListWindow> m_modeList;
    uint16_t m_placeItem, m_stretchItem, m_tileItem, m_centerItem;
    uint16_t m_noneItem, m_currentItem, m_clearItem;
    bool m_applyColor = false, m_applyBackground = false, m_applyMode = false, m_alsoNewPages = false;
    KDKPtr<KOSList> m_targetPages;
    KDKPtr<KOMPageObject> m_dropPreviewPage;
    bool m_dropPreviewShown = false;
    std::u16string m_savedImagePath;
    std::u16string m_imagePath;
    KSARecentBackgrounds m_recent;
};
