// The page dialogs a document manager runs over its host window: page settings (size), grid,
// page transition and page background. Grid and transition are stand-ins answered by a script
// (tests): without one a dialog answers as if cancelled. A script runs on the thread that runs the dialog, in
// place of its modal loop, and sets the dialog's report. A selection is the active view's
// selection object (its children the selected items), or null.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KOMEditorCounted.h"
#include "dialogs/KSABackgroundDialog.h"
#include "dialogs/KSAPageSetupDialog.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSWindow.h"

class KSAGridSettingsDlg final : public KOMEditorCounted<KOSInterface> {
public:
    using Script = std::function<uint32_t(KSAGridSettingsDlg& dialog)>;
    static void SetScript(Script script);

    explicit KSAGridSettingsDlg(const char16_t* name) : name(name != nullptr ? name : u"") {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t DoModal(KWSWindow* owner);
    void SetSnapToGrid(bool on) { snapToGrid = on; }
    void SetSnapToAngle(bool on) { snapToAngle = on; }
    void SetDisplayGrid(bool on) { displayGrid = on; }
    void SetSpacing(uint32_t value) { spacing = value; }
    void SetSaveSettings(bool on) { saveSettings = on; }
    bool GetSnapToGrid() const { return snapToGrid; }
    bool GetSnapToAngle() const { return snapToAngle; }
    bool GetDisplayGrid() const { return displayGrid; }
    uint32_t GetSpacing() const { return spacing; }
    bool GetSaveSettings() const { return saveSettings; }

    std::u16string name;
    bool snapToGrid = false, snapToAngle = false, displayGrid = false, saveSettings = false;
    uint32_t spacing = 0;
};

class KSAPageTransitionDlg final : public KOMEditorCounted<KOSInterface> {
public:
    using Script = std::function<uint32_t(KSAPageTransitionDlg& dialog)>;
    static void SetScript(Script script);

    KSAPageTransitionDlg(KOMDocumentObject* document, KOMObject* selection, KOMPageObject* pageTemplate,
                         bool useCurrentPage)
        : document(document), selection(selection), pageTemplate(pageTemplate), useCurrentPage(useCurrentPage)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    // The dialog applies the chosen transitions itself (the script does, here).
    uint32_t DoModal(KWSWindow* owner);

    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMObject> selection;
    KDKPtr<KOMPageObject> pageTemplate;
    bool useCurrentPage;
};
