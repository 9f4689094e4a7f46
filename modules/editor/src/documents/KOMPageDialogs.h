// The page dialogs a document manager runs over its host window: page settings (size), grid,
// page transition and page background. Page settings and background are stand-ins answered by a
// script (tests): without one a dialog answers as if cancelled. A script runs on the thread that runs the dialog, in
// place of its modal loop, and sets the dialog's report. A selection is the active view's
// selection object (its children the selected items), or null.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSWindow.h"

class KCSDevice;

class KSAPageSettingsDlg final : public KOMEditorCounted<KOSInterface> {
public:
    using Script = std::function<uint32_t(KSAPageSettingsDlg& dialog)>;
    static void SetScript(Script script);

    // `selection` and `device` may be null.
    KSAPageSettingsDlg(const char16_t* name, KOMDocumentObject* document, KOMObject* selection, bool useCurrentPage,
                       KCSDevice* device, float width, float height);
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    // 1 confirmed.
    uint32_t DoModal(KWSWindow* owner);
    void GetSize(float* width, float* height) const { *width = this->width, *height = this->height; }
    bool IsWidthChanged() const { return widthChanged; }
    bool IsHeightChanged() const { return heightChanged; }
    bool GetApplyToNewPages() const { return applyToNewPages; }
    // The pages to resize; one reference; false (null) when none were chosen.
    bool GetPages(KOSCollection** out);

    // What the dialog was given.
    std::u16string name;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMObject> selection;
    bool useCurrentPage;
    KCSDevice* device; // not referenced: valid during DoModal
    // Its report, the size starting as the template's.
    float width, height;
    bool widthChanged = false, heightChanged = false, applyToNewPages = false;
    KDKPtr<KOSCollection> pages;
};

// The grid settings and page transition dialogs are the editor's own modal dialogs.
#include "dialogs/KSAGridSettingsDlg.h"
#include "dialogs/KSAPageTransitionDlg.h"

class KSAPageBackgroundDlg final : public KOMEditorCounted<KOSInterface> {
public:
    using Script = std::function<uint32_t(KSAPageBackgroundDlg& dialog)>;
    static void SetScript(Script script);

    KSAPageBackgroundDlg(KOMDocumentObject* document, KOMObject* selection, bool useCurrentPage)
        : document(document), selection(selection), useCurrentPage(useCurrentPage)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t DoModal(KWSWindow* owner);
    // The page carrying the chosen fill colour, picture and placement mode; one reference.
    bool GetWorkingPage(KOMPageObject** out);
    bool IsFillChanged() const { return fillChanged; }
    bool IsPictureChanged() const { return pictureChanged; }
    bool IsModeChanged() const { return modeChanged; }
    bool GetApplyToNewPages() const { return applyToNewPages; }
    bool GetPages(KOSCollection** out);

    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMObject> selection;
    bool useCurrentPage;
    KDKPtr<KOMPageObject> workingPage;
    bool fillChanged = false, pictureChanged = false, modeChanged = false, applyToNewPages = false;
    KDKPtr<KOSCollection> pages;
};
