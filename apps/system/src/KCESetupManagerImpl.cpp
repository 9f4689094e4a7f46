#include "KCESetupManagerImpl.h"

#include "kpl/controls.h"
#include "kpl/input.h"
#include "kpl/monitor.h"

namespace {

using namespace kpl;

// The dialog's template: no caption, top-most tool window, 202 x 34 dialog units. The
// platform's dialog box reads no items from a template, so the two items are made from the
// table below when the dialog is initialised.
#pragma pack(push, 2)
struct ProgressTemplate {
    DLGTEMPLATE head;
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};
#pragma pack(pop)

struct DialogItem {
    int id;
    const char16_t* windowClass;
    DWORD style;
    short x, y, cx, cy;
};

constexpr DialogItem kItems[] = {
    {KCESetupManagerImpl::kTextId, WC_STATIC, WS_CHILD | WS_VISIBLE | SS_CENTER, 6, 7, 189, 8},
    {KCESetupManagerImpl::kProgressId, PROGRESS_CLASS, WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, 6, 18, 189, 8},
};

// Dialog units in pixels, with the base units of a dialog without a font.
int UnitsX(int units) { return units * LOWORD(GetDialogBaseUnits()) / 4; }
int UnitsY(int units) { return units * HIWORD(GetDialogBaseUnits()) / 8; }

// Moves the window to the middle of the primary monitor's work area.
void Centre(HWND window)
{
    RECT area{};
    RECT frame{};
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0) || !GetWindowRect(window, &frame)) return;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

KCESetupManagerImpl::KCESetupManagerImpl(KOSStringTable* strings, KCEMainThreadCall mainThread)
    : KCESetupManagerCommonImpl(strings, std::move(mainThread))
{
}

KCESetupManagerImpl::~KCESetupManagerImpl()
{
    if (m_dialog != nullptr) OnMainThread([this] { HideProgress(); });
}

bool KCESetupManagerImpl::ShowProgress(const char16_t* text)
{
    if (m_dialog == nullptr) {
        ProgressTemplate dialogTemplate{};
        dialogTemplate.head.style = WS_POPUP | DS_MODALFRAME;
        dialogTemplate.head.dwExtendedStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
        dialogTemplate.head.cx = 202;
        dialogTemplate.head.cy = 34;
        // WM_INITDIALOG remembers the dialog.
        CreateDialogIndirectParam(GetModuleHandle(nullptr), &dialogTemplate.head, nullptr, &DialogProc,
                                  reinterpret_cast<LPARAM>(this));
    }
    return SetProgressText(text);
}

bool KCESetupManagerImpl::SetProgressText(const char16_t* text)
{
    if (m_dialog != nullptr) SendMessage(GetDlgItem(m_dialog, kTextId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return true;
}

bool KCESetupManagerImpl::HideProgress()
{
    if (m_dialog != nullptr) {
        HWND dialog = m_dialog;
        m_dialog = nullptr;
        DestroyWindow(dialog);
    }
    return true;
}

void KCESetupManagerImpl::InitDialog(HWND dialog)
{
    SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    for (const DialogItem& item : kItems)
        CreateWindowEx(0, item.windowClass, u"", item.style, UnitsX(item.x), UnitsY(item.y), UnitsX(item.cx),
                       UnitsY(item.cy), dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)),
                       GetModuleHandle(nullptr), nullptr);
    HWND progress = GetDlgItem(dialog, kProgressId);
    SetWindowLongPtr(progress, GWL_STYLE, GetWindowLongPtr(progress, GWL_STYLE) | PBS_SMOOTH | PBS_MARQUEE);
    SendMessage(progress, PBM_SETMARQUEE, 1, 100);
    Centre(dialog);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    m_dialog = dialog;
}

INT_PTR KCESetupManagerImpl::DialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        reinterpret_cast<KCESetupManagerImpl*>(lParam)->InitDialog(dialog);
        return FALSE;
    }
    if (message == WM_CLOSE) {
        // Closed by hand: hidden until the next step shows it again.
        if (auto* manager = reinterpret_cast<KCESetupManagerImpl*>(GetWindowLongPtr(dialog, DWLP_USER)))
            manager->HideProgress();
        return TRUE;
    }
    return FALSE;
}
