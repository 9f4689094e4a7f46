#include "KWSModalDialogWindowImpl.h"

#include <utility>

#include "KWSModuleHelpers.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowTableImpl.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"

using namespace kpl;

namespace {

bool BeginActivity() { return !KDKSystem.IsValid() || KDKSystem->BeginActivity(); }
void EndActivity()
{
    if (KDKSystem.IsValid()) KDKSystem->EndActivity();
}

} // namespace

KWSModalDialogWindowImpl::KWSModalDialogWindowImpl(const char16_t* caption, float x, float y, float width,
                                                   float height, uint32_t style, uint32_t placement)
    : m_caption(caption != nullptr ? caption : u""), m_x(x), m_y(y), m_width(width), m_height(height),
      m_style(style)
{
    InitLayout(placement);
    Register(KWS_TYPE_MODAL_DIALOG, MainFace());
    AttachRoot(MainFace());
}

bool KWSModalDialogWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSDialogWindow) {
        *out = DialogFace();
    } else if (*id == IID_KWSModalWindow) {
        *out = static_cast<KWSModalWindow*>(this);
    } else if (*id == IID_KWSModalDialogWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
               *id == IID_KOSInterface) {
        *out = MainFace();
    } else {
        *out = nullptr;
        return false;
    }
    AddRef();
    return true;
}

// ---- Layout and default button -----------------------------------------------------------------

bool KWSModalDialogWindowImpl::AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                                         const KWS_LAYOUT_PROPERTIES* properties)
{
    return Marshal(false, [&] {
        KWSApplyTabStop(window, KWSTabOrder::Enter);
        return _AddWindow(window, positionWindow, position, properties);
    });
}

bool KWSModalDialogWindowImpl::RemoveWindow(KWSWindow* window)
{
    return Marshal(false, [&] {
        KWSApplyTabStop(window, KWSTabOrder::Leave);
        return KWSLayoutCoreImpl::RemoveWindow(window);
    });
}

bool KWSModalDialogWindowImpl::RemoveAllWindows()
{
    return Marshal(false, [&] { return KWSLayoutCoreImpl::RemoveAllWindows(); });
}

bool KWSModalDialogWindowImpl::SetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES properties)
{
    return Marshal(false, [&] { return SetWindowProperties(window, properties); });
}

bool KWSModalDialogWindowImpl::GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out)
{
    return Marshal(false, [&] { return KWSLayoutCoreImpl::GetObjectProperties(window, out); });
}

bool KWSModalDialogWindowImpl::UpdateLayout(bool fit)
{
    return Marshal(false, [&] { return KWSLayoutCoreImpl::UpdateLayout(fit); });
}

bool KWSModalDialogWindowImpl::SetDefaultButton(uint16_t command)
{
    return Marshal(false, [&] { return KWSMakeDefaultButton(KWSFindDefaultButton(MainFace(), command).Get()); });
}

bool KWSModalDialogWindowImpl::SetDefaultButtonByName(const char16_t* name)
{
    return Marshal(false, [&] {
        KDKPtr<KWSWindow> button;
        return name != nullptr && GetElement(name, true, &button) && KWSMakeDefaultButton(button.Get());
    });
}

void KWSModalDialogWindowImpl::SetLayoutEntry(KOSXMLElement* entry, KWSWindowTable* table)
{
    m_entry = entry;
    m_table = table;
}

// ---- The run -----------------------------------------------------------------------------------

uint32_t KWSModalDialogWindowImpl::DoModal(KWSWindow* owner)
{
    uint32_t result = 0;
    KDKPtr<KWSModalDialogWindow> running(this); // the caller may let go of the dialog while it runs
    KWSRunOnGuiThread([&] { result = RunModal(owner); });
    return result;
}

bool KWSModalDialogWindowImpl::EndModal(uint32_t result)
{
    KWSRunOnGuiThread([&] {
        if (m_dialog != nullptr) EndDialog(m_dialog, static_cast<INT_PTR>(result));
    });
    return true;
}

KWSDialogTemplate KWSModalDialogWindowImpl::BuildTemplate() const
{
    DWORD ex = WS_EX_CONTROLPARENT | KWSNativeExStyleOf(m_style);
    return KWSBuildDialogTemplate(KWSNativeStyleOf(m_style) | WS_POPUP | DS_MODALFRAME, ex, KWSDialogUnitField(m_x),
                                  KWSDialogUnitField(m_y), KWSDialogUnitField(m_width), KWSDialogUnitField(m_height),
                                  m_caption);
}

uint32_t KWSModalDialogWindowImpl::RunModal(KWSWindow* owner)
{
    // One run at a time: a second dialog box could not be adopted by the core, and nothing could
    // end it.
    if (IsRunning()) return 0xFFFFFFFF;
    m_running = true;
    const bool activity = BeginActivity();
    const KWSDialogTemplate dialogTemplate = BuildTemplate();

    KDKPtr<KWSWindow> ownerHold(owner); // kept alive until it is enabled again
    KWSWindowCoreImpl* ownerCore = KWSWindowCoreImpl::FromWindow(owner);
    const HWND ownerHandle = ownerCore != nullptr ? ownerCore->GetHandle() : nullptr;
    bool disabledOwner = false;
    bool ownerActive = false;
    if (ownerHandle != nullptr) {
        if (owner->IsEnabled()) {
            EnableWindow(ownerHandle, false);
            disabledOwner = true;
        }
        ownerActive = owner->IsActive();
    }

    const INT_PTR answer = DialogBoxIndirectParam(nullptr, dialogTemplate.Get(), ownerHandle,
                                                  &KWSModalDialogWindowImpl::DialogProc, reinterpret_cast<LPARAM>(this));
    m_dialog = nullptr;
    m_closing = false;

    if (disabledOwner && IsWindow(ownerHandle)) EnableWindow(ownerHandle, true);
    if (ownerActive && IsWindow(ownerHandle)) {
        KDKForceForegroundWindow(ownerHandle);
        kpl::SetFocus(ownerHandle);
    }
    if (activity) EndActivity();
    // Without an owner the whole desktop is redrawn.
    const HWND top = ownerHandle != nullptr && IsWindow(ownerHandle) ? KWSTopVisibleAncestor(ownerHandle) : nullptr;
    RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INTERNALPAINT);
    m_running = false;
    return static_cast<uint32_t>(answer);
}

INT_PTR KWSModalDialogWindowImpl::DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG && lParam != 0) reinterpret_cast<KWSModalDialogWindowImpl*>(lParam)->InitDialog(hwnd);
    return FALSE;
}

void KWSModalDialogWindowImpl::InitDialog(HWND hwnd)
{
    m_dialog = hwnd;
    if (!Subclass(hwnd)) return;
    if (m_entry.IsValid()) {
        // The entry's windows are made inside the dialog; the dialog answers to its own text as
        // the layout's name.
        if (auto* table = dynamic_cast<KWSWindowTableImpl*>(m_table.Get())) {
            std::u16string text;
            KDKPtr<KOSString> shown;
            if (GetText(&shown) && shown.IsValid()) text = shown->GetBuffer();
            table->BuildLayout(DialogFace(), m_entry.Get(), text.c_str());
        }
    }
    if ((GetStyle() & KWS_STYLE_SIZING_FRAME) == 0) KWSLayoutCoreImpl::UpdateLayout(true);
    KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, MainFace(), GetCaster());
    KDKPtr<KWSWindow> parent;
    if (GetParent(&parent) && parent.IsValid()) return;
    // No owner the window system knows: bring the dialog in front of everything once.
    SetTopMost(true);
    BringToForeground();
    SetTopMost(false);
}

uint32_t KWSModalDialogWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (hwnd != nullptr && hwnd == GetHandle()) {
        if (message == WM_DESTROY) {
            KWSLayoutCoreImpl::RemoveAllWindows();
        } else if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0 &&
                                             GetDlgItem(hwnd, IDCANCEL) == nullptr)) {
            // The close request (Escape as well, in a dialog without a Cancel button, which the
            // dialog manager turns into the Cancel command) is asked once; a refusal keeps the
            // dialog running, otherwise the run ends with the Cancel id and its end destroys the
            // dialog box.
            *result = 0;
            if (m_closing) return KWS_PRE_HANDLED;
            m_closing = true;
            const bool allowed = KWSRaiseCloseQuery(MainFace(), GetCaster());
            if (allowed) EndDialog(hwnd, IDCANCEL);
            else m_closing = false;
            return KWS_PRE_HANDLED;
        }
    }
    return KWSLayoutCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

bool KWSCreateModalDialogWindow(const char16_t* caption, float x, float y, float width, float height, uint32_t style,
                                uint32_t placement, KWSModalDialogWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread(
        [&] { *out = new KWSModalDialogWindowImpl(caption, x, y, width, height, style, placement); });
    return *out != nullptr;
}

bool KWSSetModalDialogLayout(KWSModalDialogWindow* dialog, KOSXMLElement* entry, KWSWindowTable* table)
{
    auto* impl = dynamic_cast<KWSModalDialogWindowImpl*>(dialog);
    if (impl == nullptr) return false;
    KWSRunOnGuiThread([&] { impl->SetLayoutEntry(entry, table); });
    return true;
}
