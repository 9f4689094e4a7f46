// The page transition dialog (layout "LAYOUT_PAGE_TRANSITION"): lists the ready-made transitions,
// one per page of the sample notebooks in the install's "transitions" folder (files whose names
// contain "page"), plays the selected one in its preview window, and on OK gives its steps
// (animation set 1) to the current page, the selected pages or every page, and optionally to the
// page template, in one undo step. Runs on the window thread; one object serves one command.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"
#include "kos/KOSEvent.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KSAPageTransitionDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // The first sample's item id; sample i is item 255 + i.
    static constexpr uint16_t kFirstSampleItem = 255;
    // The preview advances at most this often.
    static constexpr uint32_t kFrameInterval = 50;

    // `document`, `selection` (the active view's selection, may be null) and `pageTemplate` (may
    // be null) are borrowed and outlive the dialog. With `useCurrentPage` the document's current
    // page is the target of "this page".
    KSAPageTransitionDlg(KOMDocumentObject* document, KOMObject* selection, KOMPageObject* pageTemplate,
                         bool useCurrentPage);
    ~KSAPageTransitionDlg() override;

    // 1 when a transition was applied; 2 when cancelled, when no sample loads or when the dialog
    // cannot be made (nothing shown then).
    uint32_t DoModal(KWSWindow* parent);

    // Same step: set, kind and flags equal, start and duration within 0.0001, and the values the
    // kind uses (floats within 0.0001, colours exactly, the transparency byte exactly).
    static bool IsSameTransitionStep(const KOM_TRANSITION& a, const KOM_TRANSITION& b);
    // Both objects animate and have pairwise the same set 1 steps, in order.
    static bool IsSameTransition(KOMObject* a, KOMObject* b);
    // The sample's name: the text of the first STRING element below the XML value of its
    // "TRANSITION" metadata; empty without.
    static std::u16string SampleName(KOMObject* page);

    void OnEvent(KOSEvent* event) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSAPageTransitionDlgTestPeer;

    bool LoadSamples();
    void LoadSampleFile(const char16_t* path);
    void ReleaseSamples();
    bool GetSelectedSample(KOMPageObject** out);
    void OnOK();
    // The preview.
    void StartPreview();
    void UpdatePreview();
    void StopPreview();
    void ReleaseControls();

    KOMDocumentObject* m_document;   // borrowed
    KDKPtr<KOMPageObject> m_currentPage;
    KOMObject* m_selection;          // borrowed
    KOMPageObject* m_pageTemplate;   // borrowed
    KDKPtr<KWSListWindow> m_list;
    KDKPtr<KWSWindow> m_preview;
    KDKPtr<KWSButtonWindow> m_newPagesBox;
    KDKPtr<KWSListWindow> m_scope;
    KDKPtr<KOMDocumentObject> m_samples;
    KDKPtr<KDKEventManager> m_events;
    uint32_t m_lastFrame = 0;
    KDKPtr<KOSTimerEventSource> m_timer;
};
