// The modal dialog window: a layout window whose native window is a system dialog box made from
// an in-memory template while DoModal runs (the object lives without a window before and after).
// At WM_INITDIALOG the core adopts the dialog box, a dialog made from a window table's LAYOUT
// entry builds its children, the dialog is fitted to its content (unless it has a sizing frame)
// and the dialog-initialised event is cast. Buttons and the dialog keys reach the program as
// command events; the program ends the dialog with EndModal.
//
// One object, three faces: KWSModalDialogWindow (the main one), KWSDialogWindow (the modeless
// dialog's interface, which the window table fills) and KWSModalWindow (so that code running
// common dialogs can run this one alike).
#pragma once

#include <string>

#include "KWSDialogSupport.h"
#include "KWSLayoutCoreImpl.h"
#include "KWSWindowBase.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSXML.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSModalWindow.h"
#include "kws/KWSWindowTable.h"

class KWSModalDialogWindowImpl final : public KWSWindowBase<KWSModalDialogWindow, KWSLayoutCoreImpl>,
                                       public KWSDialogWindow,
                                       public KWSModalWindow {
    using Base = KWSWindowBase<KWSModalDialogWindow, KWSLayoutCoreImpl>;

public:
    // Called on the GUI thread (the factory's creator). A null caption gives an empty title.
    KWSModalDialogWindowImpl(const char16_t* caption, float x, float y, float width, float height, uint32_t style,
                             uint32_t placement);

    // The main face for the window ids, the other faces for their own; null for IID_KWSLayoutWindow.
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t AddRef() override { return Base::AddRef(); }
    uint32_t Release() override { return Base::Release(); }
    bool AddListener(KOSEventListener* listener) override { return Base::AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return Base::RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return Base::HasListener(listener); }

    // KWSWindow, once for all three faces.
    uint32_t GetID() override { return Base::GetID(); }
    uint32_t GetType() override { return Base::GetType(); }
    bool GetText(KOSString** out) override { return Base::GetText(out); }
    bool SetText(const char16_t* text) override { return Base::SetText(text); }
    uint32_t GetStyle() override { return Base::GetStyle(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override { return Base::ModifyStyle(remove, add); }
    bool SetVisible(bool visible) override { return Base::SetVisible(visible); }
    bool IsVisible() override { return Base::IsVisible(); }
    bool SetEnabled(bool enabled) override { return Base::SetEnabled(enabled); }
    bool IsEnabled() override { return Base::IsEnabled(); }
    bool SetCloseEnabled(bool enabled) override { return Base::SetCloseEnabled(enabled); }
    bool IsCloseEnabled() override { return Base::IsCloseEnabled(); }
    bool SetSize(float width, float height) override { return Base::SetSize(width, height); }
    bool SetMinimumSize(float width, float height) override { return Base::SetMinimumSize(width, height); }
    bool SetMaximumSize(float width, float height) override { return Base::SetMaximumSize(width, height); }
    bool SetPosition(float x, float y) override { return Base::SetPosition(x, y); }
    bool SetBounds(float x, float y, float width, float height) override { return Base::SetBounds(x, y, width, height); }
    void GetSize(float* width, float* height) override { Base::GetSize(width, height); }
    void GetClientSize(float* width, float* height) override { Base::GetClientSize(width, height); }
    void GetMinimumSize(float* width, float* height) override { Base::GetMinimumSize(width, height); }
    void GetMaximumSize(float* width, float* height) override { Base::GetMaximumSize(width, height); }
    void GetPosition(float* x, float* y) override { Base::GetPosition(x, y); }
    bool BringForward() override { return Base::BringForward(); }
    bool SendBackward() override { return Base::SendBackward(); }
    bool SendToBack() override { return Base::SendToBack(); }
    bool BringToFront() override { return Base::BringToFront(); }
    bool SetTopMost(bool topMost) override { return Base::SetTopMost(topMost); }
    bool IsTopMost() override { return Base::IsTopMost(); }
    bool SetFullScreen(bool on, int32_t monitor) override { return Base::SetFullScreen(on, monitor); }
    bool IsFullScreen() override { return Base::IsFullScreen(); }
    bool SetShowState(uint32_t state) override { return Base::SetShowState(state); }
    uint32_t GetShowState() override { return Base::GetShowState(); }
    bool SetFocus() override { return Base::SetFocus(); }
    bool HasFocus() override { return Base::HasFocus(); }
    bool BringToForeground() override { return Base::BringToForeground(); }
    bool IsActive() override { return Base::IsActive(); }
    bool Close() override { return Base::Close(); }
    bool ShowPopupMenu(KWSWindow* menu, float x, float y) override { return Base::ShowPopupMenu(menu, x, y); }
    bool GetScrollBar(uint32_t which, KWSRangeWindow** out) override { return Base::GetScrollBar(which, out); }
    bool SetParent(KWSWindow* parent) override { return Base::SetParent(parent); }
    bool GetParent(KWSWindow** out) override { return Base::GetParent(out); }
    bool GetOwner(KWSWindow** out) override { return Base::GetOwner(out); }
    bool CreateGraphics(KGSGraphics** out) override { return Base::CreateGraphics(out); }
    bool Redraw(uint32_t flags, const float* rect) override { return Base::Redraw(flags, rect); }
    bool SetOpacity(uint8_t alpha) override { return Base::SetOpacity(alpha); }
    bool SetIcon(KGSImage* image) override { return Base::SetIcon(image); }
    bool SetCursor(KGSImage* image, float hotSpotX, float hotSpotY) override
    {
        return Base::SetCursor(image, hotSpotX, hotSpotY);
    }
    bool AddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command) override
    {
        return Base::AddHotKey(key, control, alt, shift, command);
    }
    bool RemoveHotKey(uint8_t key, bool control, bool alt, bool shift) override
    {
        return Base::RemoveHotKey(key, control, alt, shift);
    }
    bool SetHotKeysEnabled(bool enabled) override { return Base::SetHotKeysEnabled(enabled); }
    bool AreHotKeysEnabled() override { return Base::AreHotKeysEnabled(); }
    bool AddToolTip(const char16_t* text, const float* rect) override { return Base::AddToolTip(text, rect); }
    bool RemoveToolTips() override { return Base::RemoveToolTips(); }
    uint32_t DoDragDrop(KWSClipboard* data, uint32_t allowedEffects) override
    {
        return Base::DoDragDrop(data, allowedEffects);
    }
    bool SetDropEnabled(bool enabled) override { return Base::SetDropEnabled(enabled); }
    bool IsDropEnabled() override { return Base::IsDropEnabled(); }
    uint32_t GetElementCount() override { return Base::GetElementCount(); }
    bool GetElementAt(uint32_t index, KWSWindow** out) override { return Base::GetElementAt(index, out); }
    bool GetElement(const char16_t* name, bool deep, KWSWindow** out) override
    {
        return Base::GetElement(name, deep, out);
    }

    // The layout operations, on the GUI thread; false while the dialog is not running.
    bool AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                   const KWS_LAYOUT_PROPERTIES* properties) override;
    bool RemoveWindow(KWSWindow* window) override;
    bool RemoveAllWindows() override;
    bool SetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES properties) override;
    bool GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out) override;
    bool UpdateLayout(bool fit) override;
    bool SetDefaultButton(uint16_t command) override;
    bool SetDefaultButtonByName(const char16_t* name) override;
    uint32_t DoModal(KWSWindow* owner) override;
    bool EndModal(uint32_t result) override;

    // The GUI-thread body of DoModal.
    uint32_t RunModal(KWSWindow* owner) override;
    // Mouse-leave tracking; on the dialog box itself, WM_DESTROY empties the layout and WM_CLOSE
    // ends the run with 2 unless a listener of the close request refuses it.
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    // The template the next run makes its dialog box from.
    KWSDialogTemplate BuildTemplate() const;
    // Keeps the window table's LAYOUT entry the dialog builds its children from when it opens,
    // and the table (a reference on each; earlier ones are released). GUI thread.
    void SetLayoutEntry(KOSXMLElement* entry, KWSWindowTable* table);
    // Whether DoModal is running now. GUI thread.
    bool IsRunning() const { return m_running; }

private:
    ~KWSModalDialogWindowImpl() override = default;
    static kpl::INT_PTR DialogProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void InitDialog(kpl::HWND hwnd);
    KWSDialogWindow* DialogFace() { return static_cast<KWSDialogWindow*>(this); }
    KWSWindow* MainFace() { return static_cast<KWSModalDialogWindow*>(this); }

    std::u16string m_caption;
    float m_x, m_y, m_width, m_height;
    uint32_t m_style;
    KDKPtr<KOSXMLElement> m_entry;
    KDKPtr<KWSWindowTable> m_table;
    bool m_running = false;           // inside RunModal
    bool m_closing = false;           // a close request is being asked
    kpl::HWND m_dialog = nullptr;     // the running dialog box, from WM_INITDIALOG to the run's end
};

// KWSWindowFactory::CreateModalDialogWindow: a new modal dialog made on the GUI thread.
bool KWSCreateModalDialogWindow(const char16_t* caption, float x, float y, float width, float height, uint32_t style,
                                uint32_t placement, KWSModalDialogWindow** out);
// The window table's part of a modal dialog made from a LAYOUT entry: see SetLayoutEntry. False
// for a window that is not a modal dialog of this module.
bool KWSSetModalDialogLayout(KWSModalDialogWindow* dialog, KOSXMLElement* entry, KWSWindowTable* table);
