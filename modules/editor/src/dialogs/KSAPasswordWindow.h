// The notebook password dialog (layout "LAYOUT_NOTEBOOK_PASSWORD": the masked edit
// "EDIT_PASSWORD", OK and Cancel). The document manager shows one for each password request of
// a load and tries the load again with what was typed.
//
// The typed text lives in one core string, taken from the edit when the user confirms; every
// copy (the edit's text, the held string, the string of a replaced answer) is overwritten before
// its memory goes back. Runs on the window thread; one object serves one request.
#pragma once

#include <cstdint>

#include "kdk/KDKWindow.h"
#include "kos/KOSString.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAPasswordWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    KSAPasswordWindow();
    ~KSAPasswordWindow() override;

    // Runs the dialog over `parent` (may be null): 1 confirmed, 2 cancelled or not shown (the
    // layout is missing, the dialog could not be made).
    uint32_t DoModal(KWSWindow* parent);
    // A new string with the confirmed password (empty before a confirmed run, or when none could
    // be made); the caller owns it, and overwrites it before releasing it. Null only without a core.
    KOSString* GetPassword();

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    // Takes the edit's text as the password and empties the edit.
    void TakeTypedText();

    KDKPtr<KWSTextWindow> m_edit;
    KOSString* m_password = nullptr; // owned, never null with a core
};
