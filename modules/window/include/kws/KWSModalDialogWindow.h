// The modal dialog window: a dialog whose children are placed by the layout engine and which a
// program runs modally over an owner window. The object exists before and after its native
// window: the dialog box exists only while DoModal runs, so children are made and added once the
// dialog is initialised (window event KWS_STATE_DIALOG_INITIALISED), or by the window table when
// the dialog was made from a LAYOUT entry.
//
// The object also answers IID_KWSDialogWindow (its modeless-dialog face, which has
// SetObjectProperties) and IID_KWSModalWindow; it does not answer IID_KWSLayoutWindow.
#pragma once

#include <cstdint>

#include "kws/KWSLayoutWindow.h"
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSModalDialogWindow, "{94FF3D0E-CB5E-4870-A8C1-13DCFC668F8E}");

class KWSModalDialogWindow : public KWSWindow {
public:
    // The layout operations of KWSLayoutWindow (without SetObjectProperties). Adding a child of a
    // kind that takes the keyboard makes it a tab stop; removing it takes it out of the tab order.
    virtual bool AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                           const KWS_LAYOUT_PROPERTIES* properties) = 0;
    virtual bool RemoveWindow(KWSWindow* window) = 0;
    virtual bool RemoveAllWindows() = 0;
    virtual bool GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out) = 0;
    virtual bool UpdateLayout(bool fit) = 0;
    // As KWSDialogWindow::SetDefaultButton and SetDefaultButtonByName.
    virtual bool SetDefaultButton(uint16_t command) = 0;
    virtual bool SetDefaultButtonByName(const char16_t* name) = 0;
    // Runs the dialog over `owner` (may be null) until it is ended, and answers the result given
    // to EndModal, 2 when the dialog was closed (its close box, Alt+F4) and no listener refused
    // the close, 0xFFFFFFFF when the dialog could not be made or is already running. The owner is
    // disabled during the run. Any thread may call it; the dialog runs on the GUI thread.
    virtual uint32_t DoModal(KWSWindow* owner) = 0;
    // Ends the running dialog with `result`; nothing happens when none runs. Always true.
    virtual bool EndModal(uint32_t result) = 0;
};
