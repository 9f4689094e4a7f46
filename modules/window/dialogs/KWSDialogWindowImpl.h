// The modeless dialog window: a layout window whose native window is a system dialog box made at
// construction from an in-memory template. It stays open next to the program's other windows;
// the GUI thread's message hook hands its keys to the dialog manager (tab order, default button),
// and closing it destroys it through the core's ordinary close handling.
#pragma once

#include "KWSLayoutWindowBase.h"
#include "kws/KWSDialogWindow.h"

class KWSDialogWindowImpl final : public KWSLayoutWindowBase<KWSDialogWindow> {
public:
    // Called on the GUI thread (the factory's creator). Not framed; a top-level dialog when
    // `parent` is null.
    KWSDialogWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                        uint32_t placement, KWSWindow* parent);

    bool QueryInterface(const GUID* id, void** out) override;
    // Children that take the keyboard become tab stops when added and stop being tab stops when
    // removed.
    bool AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                   const KWS_LAYOUT_PROPERTIES* properties) override;
    bool RemoveWindow(KWSWindow* window) override;
    bool SetDefaultButton(uint16_t command) override;
    bool SetDefaultButtonByName(const char16_t* name) override;

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The dialog's native window is a modeless dialog box of the system dialog class; any other
    // window the core makes (its hidden owner) is made as usual.
    kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title, kpl::DWORD style,
                             int x, int y, int width, int height, kpl::HWND parent) override;

    // The class the dialog's native window has.
    static constexpr const char16_t* kDialogClass = u"#32770";

private:
    ~KWSDialogWindowImpl() override = default;
};

// KWSWindowFactory::CreateDialogWindow: a new modeless dialog made on the GUI thread.
bool KWSCreateDialogWindow(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                           uint32_t placement, KWSWindow* parent, KWSDialogWindow** out);
