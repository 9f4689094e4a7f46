// The dialog manager: dialog boxes from in-memory templates, the dialog class and its default
// procedure, modal loops, and keyboard navigation among a dialog's controls.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/text.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl {
namespace {

using namespace ui;

constexpr const char16_t* kDialogClass = u"#32770";
constexpr WORD kBnClicked = 0;

struct DialogData {
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    WORD defaultId = 0;
    HWND savedFocus = nullptr;
};

std::unordered_map<HWND, std::shared_ptr<DialogData>>& Dialogs()
{
    static auto* map = new std::unordered_map<HWND, std::shared_ptr<DialogData>>;
    return *map;
}

std::shared_ptr<DialogData> DataOf(HWND dialog)
{
    std::lock_guard lk(S().lock);
    auto it = Dialogs().find(dialog);
    return it == Dialogs().end() ? nullptr : it->second;
}

void EnsureDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = DefDlgProc;
        wc.cbWndExtra = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        wc.lpszClassName = kDialogClass;
        RegisterClassEx(&wc);
    });
}

bool Usable(HWND h)
{
    return IsWindowVisible(h) && IsWindowEnabled(h);
}

// The dialog's controls in tab order: children in z-order, looking into WS_EX_CONTROLPARENT
// children instead of taking them.
void Flatten(HWND parent, std::vector<HWND>& out)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (Usable(c)) Flatten(c, out);
        } else {
            out.push_back(c);
        }
    }
}

// Reads a template text field: 0 (none), 0xFFFF + ordinal, or a NUL-terminated text.
enum class FieldKind { None, Ordinal, Text };
const WORD* ReadField(const WORD* p, FieldKind& kind, std::u16string& text)
{
    if (p[0] == 0) {
        kind = FieldKind::None;
        return p + 1;
    }
    if (p[0] == 0xFFFF) {
        kind = FieldKind::Ordinal;
        return p + 2;
    }
    kind = FieldKind::Text;
    const auto* s = reinterpret_cast<const char16_t*>(p);
    text.assign(s, StrLen16(s));
    return p + text.size() + 1;
}

} // namespace

namespace ui {
void EnsureSystemDialogClass() { EnsureDialogClass(); }
} // namespace ui

HWND CreateDialogIndirectParam(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent, DLGPROC proc,
                               LPARAM initParam)
{
    if (!dialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* words = reinterpret_cast<const WORD*>(dialogTemplate);
    if (words[0] == 1 && words[1] == 0xFFFF) {
        KPL_UI_UNSUPPORTED("extended dialog templates");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    DLGTEMPLATE header;
    std::memcpy(&header, dialogTemplate, sizeof(header));
    if (header.cdit != 0 || (header.style & DS_SETFONT)) {
        KPL_UI_UNSUPPORTED("dialog templates with items or a font");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const WORD* p = words + sizeof(DLGTEMPLATE) / sizeof(WORD);
    FieldKind menuKind, classKind, titleKind;
    std::u16string menu, className, title;
    p = ReadField(p, menuKind, menu);
    p = ReadField(p, classKind, className);
    ReadField(p, titleKind, title);
    if (menuKind != FieldKind::None || classKind == FieldKind::Ordinal) {
        KPL_UI_UNSUPPORTED("dialog templates with a menu or a class atom");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    EnsureDialogClass();
    // No font: the system font's base units, 8 by 16 pixels, make a dialog unit 2 by 2 pixels.
    int x = header.x * 2, y = header.y * 2;
    const int cx = header.cx * 2, cy = header.cy * 2;
    if (parent && !(header.style & WS_CHILD)) {
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        x += origin.x;
        y += origin.y;
    }
    HWND dialog = CreateWindowEx(header.dwExtendedStyle, classKind == FieldKind::Text ? className.c_str() : kDialogClass,
                                 title.c_str(), header.style & ~WS_VISIBLE, x, y, cx, cy, parent, nullptr, instance,
                                 nullptr);
    if (!dialog) return nullptr;
    {
        std::lock_guard lk(S().lock);
        Dialogs()[dialog] = std::make_shared<DialogData>();
    }
    SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HWND first = GetNextDlgTabItem(dialog, nullptr, false);
    const LRESULT r = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!IsWindow(dialog)) return nullptr;
    if (r && first) SetFocus(first);
    if (header.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC proc,
                               LPARAM initParam)
{
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    HWND dialog = CreateDialogIndirectParam(instance, dialogTemplate, ownerTop, proc, initParam);
    if (!dialog) return -1;
    std::shared_ptr<DialogData> data = DataOf(dialog);
    if (!data) return -1;
    data->modal = true;
    const bool disabledOwner = ownerTop && IsWindowEnabled(ownerTop);
    if (disabledOwner) EnableWindow(ownerTop, false);
    if (!data->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    while (!data->ended && IsWindow(dialog)) {
        MSG msg;
        const BOOL r = GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        if (r < 0) break;
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The owner is enabled before the dialog goes, so that it is the one activated next.
    if (disabledOwner) EnableWindow(ownerTop, true);
    const INT_PTR result = data->result;
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

bool EndDialog(HWND dialog, INT_PTR result)
{
    std::shared_ptr<DialogData> data = DataOf(dialog);
    if (!data) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    data->ended = true;
    data->result = result;
    PostMessage(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return true;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
    if (proc) {
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        if (message == WM_INITDIALOG) return handled;
        if (handled) return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    }
    std::shared_ptr<DialogData> data = DataOf(dialog);
    switch (message) {
    case DM_GETDEFID:
        return data && data->defaultId ? MAKELPARAM(data->defaultId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (data) data->defaultId = static_cast<WORD>(wParam);
        return TRUE;
    case WM_CLOSE:
        PostMessage(dialog, WM_COMMAND, MAKELPARAM(IDCANCEL, kBnClicked),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_NEXTDLGCTL: {
        HWND next = LOWORD(static_cast<uintptr_t>(lParam)) ? reinterpret_cast<HWND>(wParam)
                                                           : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (next) SetFocus(next);
        return 0;
    }
    case WM_ACTIVATE:
        if (!data) break;
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus)) data->savedFocus = focus;
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS: {
        HWND target = data && data->savedFocus && IsChild(dialog, data->savedFocus)
                          ? data->savedFocus
                          : GetNextDlgTabItem(dialog, nullptr, false);
        if (target) {
            SetFocus(target);
            return 0;
        }
        break;
    }
    case WM_NCDESTROY: {
        std::lock_guard lk(S().lock);
        Dialogs().erase(dialog);
        break;
    }
    default: break;
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

bool IsDialogMessage(HWND dialog, MSG* msg)
{
    if (!dialog || !msg || !msg->hwnd) return false;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
    if (msg->message == WM_KEYDOWN) {
        const LRESULT code =
            SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        HWND focus = GetFocus();
        switch (msg->wParam) {
        case VK_TAB:
            if (wantsAll || (code & DLGC_WANTTAB)) break;
            SendMessage(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (wantsAll || (code & DLGC_WANTARROWS)) break;
            HWND next = GetNextDlgGroupItem(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            if (next && next != focus) SetFocus(next);
            return true;
        }
        case VK_RETURN: {
            if (wantsAll) break;
            int id;
            if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                id = GetDlgCtrlID(focus);
            } else {
                const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
                id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
            }
            HWND button = GetDlgItem(dialog, id);
            if (button && !IsWindowEnabled(button)) return true;
            SendMessage(dialog, WM_COMMAND, MAKELPARAM(static_cast<WORD>(id), kBnClicked),
                        reinterpret_cast<LPARAM>(button));
            return true;
        }
        case VK_ESCAPE: {
            if (wantsAll) break;
            HWND button = GetDlgItem(dialog, IDCANCEL);
            if (button && !IsWindowEnabled(button)) return true;
            SendMessage(dialog, WM_COMMAND, MAKELPARAM(IDCANCEL, kBnClicked), reinterpret_cast<LPARAM>(button));
            return true;
        }
        default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return true;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous)
{
    std::vector<HWND> all;
    Flatten(dialog, all);
    if (all.empty()) return nullptr;
    auto stop = [](HWND h) { return Usable(h) && (GetWindowLongPtr(h, GWL_STYLE) & WS_TABSTOP); };
    const auto n = static_cast<ptrdiff_t>(all.size());
    ptrdiff_t start = previous ? 0 : n - 1; // with no control: the first (or last) stop
    auto it = std::find(all.begin(), all.end(), control);
    if (it != all.end()) start = it - all.begin();
    for (ptrdiff_t step = 1; step <= n; ++step) {
        const ptrdiff_t i = ((start + (previous ? -step : step)) % n + n) % n;
        if (stop(all[static_cast<size_t>(i)])) return all[static_cast<size_t>(i)];
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous)
{
    if (!control || !IsChild(dialog, control)) return GetNextDlgTabItem(dialog, nullptr, previous);
    HWND parent = GetAncestor(control, GA_PARENT);
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
    const auto pos = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), control) - siblings.begin());
    // The group: from the nearest WS_GROUP at or before the control up to the next WS_GROUP.
    size_t first = pos;
    while (first > 0 && !(GetWindowLongPtr(siblings[first], GWL_STYLE) & WS_GROUP)) --first;
    size_t last = pos + 1;
    while (last < siblings.size() && !(GetWindowLongPtr(siblings[last], GWL_STYLE) & WS_GROUP)) ++last;
    const size_t n = last - first;
    for (size_t step = 1; step < n; ++step) {
        const size_t offset = previous ? (pos - first + n - step) % n : (pos - first + step) % n;
        HWND h = siblings[first + offset];
        if (Usable(h)) return h;
    }
    return control;
}

HWND GetDlgItem(HWND dialog, int id)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongPtr(c, GWLP_ID) == id) return c;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELPARAM(8, 16)); }

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

} // namespace kpl
