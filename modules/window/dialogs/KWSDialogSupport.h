// What the dialog kinds share: the in-memory template their native dialog box is made from, the
// tab order of the children they lay out, and the default button.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "KWSModuleState.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKPtr.h"
#include "kpl/window.h"
#include "kws/KWSWindow.h"

// A dialog template without items, menu or font, of the system dialog class, titled `title`:
// the fixed header followed by the three text fields. The position and size are read as dialog
// units. The words are kept in 32-bit units so that the header is aligned.
struct KWSDialogTemplate {
    std::vector<uint32_t> storage;
    const kpl::DLGTEMPLATE* Get() const { return reinterpret_cast<const kpl::DLGTEMPLATE*>(storage.data()); }
    // The bytes a template of that title takes: 24 + 2 per title character.
    static size_t SizeFor(size_t titleLength) { return 24 + 2 * titleLength; }
};
KWSDialogTemplate KWSBuildDialogTemplate(kpl::DWORD style, kpl::DWORD exStyle, int16_t x, int16_t y, int16_t cx,
                                         int16_t cy, std::u16string_view title);

class KWSLayoutCoreImpl;

// A modeless dialog box of the system dialog class made from such a template, run by the layout
// core's dialog procedure; `creator` is its creation parameter. The position and size become
// dialog units: the caller sets the real bounds afterwards.
kpl::HWND KWSCreateDialogBox(kpl::DWORD exStyle, const char16_t* title, kpl::DWORD style, int x, int y, int width,
                             int height, kpl::HWND parent, KWSLayoutCoreImpl* creator);

// The low 16 bits of a coordinate truncated toward zero; values beyond the 32-bit range are
// clamped first (the template's fields hold 16 bits).
int16_t KWSDialogUnitField(float value);


// Whether a window kind takes part in a dialog's tab order when it is laid out in the dialog.
bool KWSIsTabStopKind(uint32_t type);
// Sets (entering) or clears (leaving) WS_TABSTOP in the native style of the child's outer window
// when its kind takes part in the tab order, and WS_EX_CONTROLPARENT for dialogs and tab windows,
// so that navigation enters them. GUI thread.
enum class KWSTabOrder { Enter, Leave };
void KWSApplyTabStop(KWSWindow* child, KWSTabOrder change);

// The first element of `dialog` (in element order) that is a push or toggle button with that
// command id; empty when there is none. GUI thread.
KDKPtr<KWSWindow> KWSFindDefaultButton(KWSWindow* dialog, uint16_t command);
// Makes a push or toggle button the dialog's default button (BS_DEFPUSHBUTTON) and gives it the
// focus; false for a null window, another kind or a window without a native window. GUI thread.
bool KWSMakeDefaultButton(KWSWindow* button);

// The frame of a common dialog's run on the GUI thread: the system's activity (false: the dialog
// must not run), the owner's outer window handle (null without an owner), and the immediate
// repaint of the owner's top visible window once the dialog is gone.
bool KWSBeginDialogActivity();
void KWSEndDialogActivity();
kpl::HWND KWSDialogOwnerHandle(KWSWindow* owner);
void KWSRedrawOwnerNow(kpl::HWND owner);

// KWSModalWindow::DoModal of a common dialog: `self->RunModal(owner)` on the GUI thread, the
// dialog held meanwhile (its caller may let go of it while it runs).
template <class Face, class Impl>
uint32_t KWSDoModalOnGuiThread(Impl* self, KWSWindow* owner)
{
    uint32_t result = 0;
    KDKPtr<Face> running(self);
    KWSRunOnGuiThread([&] { result = self->RunModal(owner); });
    return result;
}
