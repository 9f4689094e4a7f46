// The print dialog: a general page (the printer list with "Print to file" and its file name)
// holding the lower page (page range and copies) whose messages the caller's callback sees, and
// the Print, Cancel and Apply buttons.
#include <cstring>
#include <string>
#include <vector>

#include "dialogs_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/print.h"

namespace kpl {
namespace dialogs {
namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 400;
constexpr const char16_t* kDriver = u"WINSPOOL";
constexpr const char16_t* kFilePrefix = u"file:";

struct PrintRun {
    PRINTDLGEXW* pd = nullptr;
    std::vector<std::u16string> printers; // the CUPS destinations, then "Print to file"
    HWND page = nullptr;
    HWND lower = nullptr;
    DWORD action = PD_RESULT_CANCEL;
    bool building = false;
};

std::u16string DeviceOf(HGLOBAL names)
{
    const auto* block = names ? static_cast<const char16_t*>(GlobalLock(names)) : nullptr;
    if (!block) return std::u16string();
    const size_t units = GlobalSize(names) / sizeof(char16_t);
    DEVNAMES header{};
    std::u16string device;
    if (units >= 4) {
        std::memcpy(&header, block, sizeof(header));
        for (size_t i = header.wDeviceOffset; i < units && block[i] != 0; ++i) device += block[i];
    }
    GlobalUnlock(names);
    return device;
}

// A block of at least `bytes`: the given one when large enough, else a new zeroed one (the given
// one freed). Null when none can be made.
HGLOBAL Fit(HGLOBAL block, size_t bytes)
{
    if (block && GlobalSize(block) >= bytes) return block;
    if (block) GlobalFree(block);
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
}

bool StoreDevice(PRINTDLGEXW& pd, const std::u16string& device, int copies)
{
    const size_t driverLength = std::char_traits<char16_t>::length(kDriver);
    const size_t deviceOffset = 4 + driverLength + 1;
    const size_t outputOffset = deviceOffset + device.size() + 1;
    if (outputOffset + 1 > 0xFFFF) return false;
    pd.hDevNames = Fit(pd.hDevNames, (outputOffset + 1) * sizeof(char16_t));
    auto* names = pd.hDevNames ? static_cast<char16_t*>(GlobalLock(pd.hDevNames)) : nullptr;
    if (!names) return false;
    std::memset(names, 0, GlobalSize(pd.hDevNames));
    const DEVNAMES header{4, static_cast<WORD>(deviceOffset), static_cast<WORD>(outputOffset), 0};
    std::memcpy(names, &header, sizeof(header));
    std::memcpy(names + 4, kDriver, driverLength * sizeof(char16_t));
    std::memcpy(names + deviceOffset, device.data(), device.size() * sizeof(char16_t));
    GlobalUnlock(pd.hDevNames);

    const bool fresh = !pd.hDevMode || GlobalSize(pd.hDevMode) < sizeof(DEVMODEW);
    pd.hDevMode = Fit(pd.hDevMode, sizeof(DEVMODEW));
    auto* mode = pd.hDevMode ? static_cast<DEVMODEW*>(GlobalLock(pd.hDevMode)) : nullptr;
    if (!mode) return false;
    if (fresh || mode->dmSize < offsetof(DEVMODEW, dmCopies) + sizeof(mode->dmCopies)) {
        std::memset(mode, 0, sizeof(DEVMODEW));
        mode->dmSize = sizeof(DEVMODEW);
    }
    std::memset(mode->dmDeviceName, 0, sizeof(mode->dmDeviceName));
    std::memcpy(mode->dmDeviceName, device.data(), std::min<size_t>(device.size(), 31) * sizeof(char16_t));
    mode->dmFields |= DM_COPIES;
    mode->dmCopies = static_cast<int16_t>(copies);
    GlobalUnlock(pd.hDevMode);
    return true;
}

int CopiesOf(const PRINTDLGEXW& pd)
{
    int copies = pd.nCopies > 0 && pd.nCopies <= 0x7FFF ? static_cast<int>(pd.nCopies) : 1;
    if (const auto* mode = pd.hDevMode ? static_cast<const DEVMODEW*>(GlobalLock(pd.hDevMode)) : nullptr) {
        if (GlobalSize(pd.hDevMode) >= sizeof(DEVMODEW) && (mode->dmFields & DM_COPIES) && mode->dmCopies > 0)
            copies = mode->dmCopies;
        GlobalUnlock(pd.hDevMode);
    }
    return copies;
}

// "1-3, 7, 9-10" into ranges; false for anything else.
bool ParsePages(const std::u16string& text, std::vector<PRINTPAGERANGE>& ranges)
{
    ranges.clear();
    size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && text[i] == u' ') ++i;
    };
    auto number = [&](DWORD* out) {
        blanks();
        unsigned long long n = 0;
        const size_t start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n <= 0xFFFFFFFFull) n = n * 10 + (text[i++] - u'0');
        if (i == start || n > 0xFFFFFFFFull) return false;
        *out = static_cast<DWORD>(n);
        blanks();
        return true;
    };
    while (true) {
        PRINTPAGERANGE r{};
        if (!number(&r.nFromPage)) return false;
        r.nToPage = r.nFromPage;
        if (i < text.size() && text[i] == u'-') {
            ++i;
            if (!number(&r.nToPage)) return false;
        }
        ranges.push_back(r);
        if (i == text.size()) return true;
        if (text[i] != u',') return false;
        ++i;
    }
}

std::u16string FormatPages(const PRINTDLGEXW& pd)
{
    std::u16string text;
    for (DWORD i = 0; pd.lpPageRanges && i < pd.nPageRanges; ++i) {
        if (!text.empty()) text += u", ";
        text += NumberText(pd.lpPageRanges[i].nFromPage);
        if (pd.lpPageRanges[i].nToPage != pd.lpPageRanges[i].nFromPage) text += u"-" + NumberText(pd.lpPageRanges[i].nToPage);
    }
    return text;
}

void Check(HWND dialog, int id, bool on)
{
    SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void BuildLower(HWND lower, PrintRun& run)
{
    const PRINTDLGEXW& pd = *run.pd;
    run.building = true;
    AddControl(lower, WC_BUTTON, u"Page range", BS_GROUPBOX, 10, 4, 250, 150, -1);
    AddControl(lower, WC_BUTTON, u"All", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 20, 24, 200, 22, kPrintAllId);
    HWND selection = AddControl(lower, WC_BUTTON, u"Selection", BS_AUTORADIOBUTTON, 20, 48, 200, 22, kPrintSelectionId);
    HWND current =
        AddControl(lower, WC_BUTTON, u"Current page", BS_AUTORADIOBUTTON, 20, 72, 200, 22, kPrintCurrentPageId);
    HWND pages = AddControl(lower, WC_BUTTON, u"Pages:", BS_AUTORADIOBUTTON, 20, 96, 80, 22, kPrintPagesId);
    HWND list = AddControl(lower, WC_EDIT, FormatPages(pd).c_str(), WS_TABSTOP | WS_BORDER | WS_GROUP | ES_AUTOHSCROLL,
                           104, 96, 146, 22, kPrintPageListId);
    AddControl(lower, WC_STATIC, u"Number of copies:", SS_LEFT, 276, 24, 140, 20, -1);
    AddControl(lower, WC_EDIT, NumberText(static_cast<DWORD>(CopiesOf(pd))).c_str(), WS_TABSTOP | WS_BORDER | WS_GROUP,
               276, 48, 80, 22, kPrintCopiesId);
    if (pd.Flags & PD_NOSELECTION) EnableWindow(selection, false);
    if (pd.Flags & PD_NOCURRENTPAGE) EnableWindow(current, false);
    if (pd.Flags & PD_NOPAGENUMS) {
        EnableWindow(pages, false);
        EnableWindow(list, false);
    }
    int chosen = kPrintAllId;
    if (pd.Flags & PD_CURRENTPAGE) chosen = kPrintCurrentPageId;
    else if (pd.Flags & PD_SELECTION) chosen = kPrintSelectionId;
    else if (pd.Flags & PD_PAGENUMS) chosen = kPrintPagesId;
    Check(lower, chosen, true);
    run.building = false;
}

void BuildPage(HWND page, PrintRun& run)
{
    AddControl(page, WC_STATIC, u"Printer:", SS_LEFT, 10, 8, 200, 18, -1);
    HWND list = AddControl(page, WC_LISTBOX, u"", LBS_NOTIFY | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_GROUP, 10, 28,
                           kWidth - 20, 100, kPrintPrinterListId);
    for (const std::u16string& name : run.printers) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    AddControl(page, WC_STATIC, u"File name:", SS_LEFT, 10, 138, 80, 20, -1);
    HWND file = AddControl(page, WC_EDIT, u"", WS_TABSTOP | WS_BORDER | WS_GROUP | ES_AUTOHSCROLL, 96, 136,
                           kWidth - 106, 22, kPrintFileNameId);

    // The printer to start with: the one the device names block names, else the default one.
    std::u16string device = DeviceOf(run.pd->hDevNames);
    if (device.empty()) {
        char16_t name[256] = {};
        DWORD size = 256;
        if (GetDefaultPrinterW(name, &size)) device = name;
    }
    size_t index = 0;
    if (device.rfind(kFilePrefix, 0) == 0) {
        index = run.printers.size() - 1;
        SetWindowText(file, device.substr(std::char_traits<char16_t>::length(kFilePrefix)).c_str());
    } else {
        for (size_t i = 0; i + 1 < run.printers.size(); ++i) {
            if (run.printers[i] == device) index = i;
        }
    }
    SendMessage(list, LB_SETCURSEL, index, 0);
    EnableWindow(file, index + 1 == run.printers.size());
}

// The chosen printer as a device name; empty when "Print to file" has no file name.
std::u16string ChosenDevice(const PrintRun& run)
{
    const LRESULT index = SendMessage(GetDlgItem(run.page, kPrintPrinterListId), LB_GETCURSEL, 0, 0);
    const size_t i = index >= 0 && static_cast<size_t>(index) < run.printers.size() ? static_cast<size_t>(index) : 0;
    if (i + 1 < run.printers.size()) return run.printers[i];
    const std::u16string file = ReadText(run.page, kPrintFileNameId);
    return file.empty() ? std::u16string() : kFilePrefix + file;
}

// Reads the dialog into the structure; false (with the offending field focused) when a field is
// not acceptable.
bool Collect(PrintRun& run, bool print)
{
    PRINTDLGEXW& pd = *run.pd;
    const std::u16string device = ChosenDevice(run);
    if (device.empty()) {
        SetFocus(GetDlgItem(run.page, kPrintFileNameId));
        return false;
    }
    long long copies = 0;
    if (!ReadNumber(run.lower, kPrintCopiesId, &copies) || copies < 1 || copies > 0x7FFF) {
        SetFocus(GetDlgItem(run.lower, kPrintCopiesId));
        return false;
    }
    std::vector<PRINTPAGERANGE> ranges;
    DWORD range = PD_ALLPAGES;
    if (IsChecked(run.lower, kPrintSelectionId)) range = PD_SELECTION;
    else if (IsChecked(run.lower, kPrintCurrentPageId)) range = PD_CURRENTPAGE;
    else if (IsChecked(run.lower, kPrintPagesId)) range = PD_PAGENUMS;
    if (print && range == PD_PAGENUMS) {
        bool ok = ParsePages(ReadText(run.lower, kPrintPageListId), ranges) && ranges.size() <= pd.nMaxPageRanges;
        for (const PRINTPAGERANGE& r : ranges)
            ok = ok && r.nFromPage <= r.nToPage && r.nFromPage >= pd.nMinPage && r.nToPage <= pd.nMaxPage;
        if (!ok) {
            SetFocus(GetDlgItem(run.lower, kPrintPageListId));
            return false;
        }
    }
    if (!StoreDevice(pd, device, static_cast<int>(copies))) return false;
    if (!print) return true;
    pd.Flags = (pd.Flags & ~(PD_SELECTION | PD_PAGENUMS | PD_CURRENTPAGE)) | range;
    if (range == PD_PAGENUMS) {
        std::copy(ranges.begin(), ranges.end(), pd.lpPageRanges);
        pd.nPageRanges = static_cast<DWORD>(ranges.size());
    }
    pd.nCopies = static_cast<DWORD>(copies);
    return true;
}

INT_PTR LowerProc(HWND lower, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) SetWindowLongPtr(lower, DWLP_USER, lParam);
    auto* run = reinterpret_cast<PrintRun*>(GetWindowLongPtr(lower, DWLP_USER));
    if (!run) return FALSE;
    IPrintDialogCallback* callback = run->pd->lpCallback;
    if (message == WM_INITDIALOG) {
        run->lower = lower;
        BuildLower(lower, *run);
    } else if (message == WM_COMMAND && LOWORD(wParam) == kPrintPageListId && HIWORD(wParam) == EN_CHANGE &&
               !run->building && IsWindowEnabled(GetDlgItem(lower, kPrintPagesId))) {
        for (int id : {kPrintAllId, kPrintSelectionId, kPrintCurrentPageId}) Check(lower, id, false);
        Check(lower, kPrintPagesId, true); // typing pages chooses them
    }
    if (callback) {
        LRESULT result = 0;
        if (callback->HandleMessage(lower, message, wParam, lParam, &result) == S_OK) {
            SetWindowLongPtr(lower, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* run = reinterpret_cast<PrintRun*>(GetWindowLongPtr(page, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(page, DWLP_USER, lParam);
        run = reinterpret_cast<PrintRun*>(lParam);
        run->page = page;
        BuildPage(page, *run);
        run->lower = CreateChildDialog(page, RECT{0, 170, kWidth, 340}, LowerProc, lParam);
        return FALSE;
    }
    if (run && message == WM_COMMAND && LOWORD(wParam) == kPrintPrinterListId && HIWORD(wParam) == LBN_SELCHANGE) {
        const LRESULT index = SendMessage(GetDlgItem(page, kPrintPrinterListId), LB_GETCURSEL, 0, 0);
        EnableWindow(GetDlgItem(page, kPrintFileNameId), static_cast<size_t>(index) + 1 == run->printers.size());
        return TRUE;
    }
    return FALSE;
}

INT_PTR PrintProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* run = reinterpret_cast<PrintRun*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        run = reinterpret_cast<PrintRun*>(lParam);
        CreateChildDialog(dialog, RECT{0, 0, kWidth, 340}, PageProc, lParam);
        AddControl(dialog, WC_BUTTON, u"Print", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kWidth - 270, 352, 80, 28, IDOK);
        AddControl(dialog, WC_BUTTON, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - 180, 352, 80, 28, IDCANCEL);
        AddControl(dialog, WC_BUTTON, u"Apply", BS_PUSHBUTTON | WS_TABSTOP, kWidth - 90, 352, 80, 28, kPrintApplyId);
        SetFocus(GetDlgItem(dialog, IDOK));
        if (run->pd->lpCallback) run->pd->lpCallback->InitDone();
        RequestScript(dialog);
        return FALSE;
    }
    if (!run) return FALSE;
    if (HandleScriptRequest(dialog, message, run->pd->hwndOwner, CommonDialogKind::Print)) return TRUE;
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        if (Collect(*run, true)) {
            run->action = PD_RESULT_PRINT;
            EndDialog(dialog, 1);
        }
        return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case kPrintApplyId:
        if (Collect(*run, false)) run->action = PD_RESULT_APPLY;
        return TRUE;
    default: return FALSE;
    }
}

} // namespace
} // namespace dialogs

HRESULT PrintDlgExW(PRINTDLGEXW* pd)
{
    if (!pd || pd->lStructSize != sizeof(PRINTDLGEXW) || (pd->hwndOwner && !IsWindow(pd->hwndOwner)) ||
        pd->nPageRanges > pd->nMaxPageRanges || (!(pd->Flags & PD_NOPAGENUMS) && !pd->lpPageRanges) ||
        pd->nPropertyPages != 0 || pd->lpPrintTemplateName != nullptr)
        return E_INVALIDARG;
    dialogs::PrintRun run;
    run.pd = pd;
    run.printers = EnumPrinterNames();
    run.printers.push_back(kPrintToFileName);
    pd->dwResultAction = PD_RESULT_CANCEL;
    pd->hDC = nullptr;
    const INT_PTR result = dialogs::RunModal(pd->hwndOwner, u"Print", SIZE{dialogs::kWidth, dialogs::kHeight}, 0,
                                             dialogs::PrintProc, reinterpret_cast<LPARAM>(&run));
    if (result < 0) return E_UNEXPECTED;
    pd->dwResultAction = run.action;
    if (run.action == PD_RESULT_PRINT && (pd->Flags & PD_RETURNDC)) {
        const std::u16string device = dialogs::DeviceOf(pd->hDevNames);
        const void* mode = pd->hDevMode ? GlobalLock(pd->hDevMode) : nullptr;
        pd->hDC = CreateDCW(nullptr, device.c_str(), nullptr, mode);
        if (mode) GlobalUnlock(pd->hDevMode);
    }
    return S_OK;
}

} // namespace kpl
