// The common dialogs: colour and print (and their scripting for tests). Each is a modal dialog of
// the class "#32770" made by the layer on its own controls, centred over its owner's top window
// (else on the primary monitor's work area) and run by the dialog manager's modal loop on the
// calling thread.
#pragma once

#include <functional>

#include "kpl/clipboard.h"
#include "kpl/dragdrop.h"
#include "kpl/export.h"
#include "kpl/gdi.h"
#include "kpl/guid.h"
#include "kpl/types.h"
#include "kpl/window.h"

namespace kpl {

// A hook procedure of a dialog: it sees each message of the dialog first (WM_INITDIALOG with the
// dialog's structure as lParam, after the dialog made its controls); a non-zero answer keeps the
// dialog's own handling from it.
using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// ---- Colour ----

// Field order of CHOOSECOLORW; lStructSize is sizeof(CHOOSECOLORW).
struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors; // 16 entries, edited in place while the dialog runs
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    const char16_t* lpTemplateName;
};
inline constexpr DWORD CC_RGBINIT = 0x01;
inline constexpr DWORD CC_FULLOPEN = 0x02;
inline constexpr DWORD CC_ENABLEHOOK = 0x10;
inline constexpr DWORD CC_ANYCOLOR = 0x100;
// Control ids of the colour dialog: the red, green and blue fields (0 to 255) and the button that
// puts the colour into the selected custom entry (the next entry is selected after it).
inline constexpr int COLOR_RED = 706;
inline constexpr int COLOR_GREEN = 707;
inline constexpr int COLOR_BLUE = 708;
inline constexpr int COLOR_ADD = 712;

// ChooseColorW: the dialog shows 48 basic colours, the 16 custom colours of lpCustColors, the
// colour as red, green and blue fields and a preview; a click on a swatch takes its colour (a
// custom swatch also becomes the selected custom entry). OK stores the colour in rgbResult and
// answers true; Cancel and the close box answer false. Custom entries changed meanwhile stay
// changed either way. Starts with rgbResult under CC_RGBINIT, else black.
// Notes: templates (CC_ENABLETEMPLATE*) are not supported (false); CC_FULLOPEN and the
// solid-colour flags change nothing (every colour is offered).
KPL_API BOOL ChooseColorW(CHOOSECOLORW* choose);

// ---- Print ----

struct PRINTPAGERANGE {
    DWORD nFromPage;
    DWORD nToPage;
};

// The layout of a DEVNAMES block: offsets in characters from the block's start to the driver,
// device and output texts that follow.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};

inline constexpr GUID IID_IPrintDialogCallback = MakeGuid("{5852A2C3-6530-11D1-B6A3-0000F8757BF9}");

// The print dialog's callback object: HandleMessage sees every message of the dialog's lower
// page (the page range and copies, a child dialog of the general page, itself a child of the
// dialog); S_FALSE lets the dialog handle it.
class IPrintDialogCallback {
public:
    virtual HRESULT QueryInterface(const GUID& id, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT InitDone() = 0;
    virtual HRESULT SelectionChange() = 0;
    virtual HRESULT HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

protected:
    ~IPrintDialogCallback() = default;
};

// Field order of PRINTDLGEXW; lStructSize is sizeof(PRINTDLGEXW).
struct PRINTDLGEXW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;  // DEVMODEW (kpl/print.h)
    HGLOBAL hDevNames; // DEVNAMES and its texts
    HDC hDC;
    DWORD Flags;
    DWORD Flags2;
    DWORD ExclusionFlags;
    DWORD nPageRanges;
    DWORD nMaxPageRanges;
    PRINTPAGERANGE* lpPageRanges;
    DWORD nMinPage;
    DWORD nMaxPage;
    DWORD nCopies;
    void* hInstance;
    const char16_t* lpPrintTemplateName;
    IPrintDialogCallback* lpCallback;
    DWORD nPropertyPages;
    void* lphPropertyPages;
    DWORD nStartPage;
    DWORD dwResultAction;
};
inline constexpr DWORD PD_ALLPAGES = 0x0;
inline constexpr DWORD PD_SELECTION = 0x1;
inline constexpr DWORD PD_PAGENUMS = 0x2;
inline constexpr DWORD PD_NOSELECTION = 0x4;
inline constexpr DWORD PD_NOPAGENUMS = 0x8;
inline constexpr DWORD PD_RETURNDC = 0x100;
inline constexpr DWORD PD_CURRENTPAGE = 0x400000;
inline constexpr DWORD PD_NOCURRENTPAGE = 0x800000;
inline constexpr DWORD START_PAGE_GENERAL = 0xFFFFFFFF;
inline constexpr DWORD PD_RESULT_CANCEL = 0;
inline constexpr DWORD PD_RESULT_PRINT = 1;
inline constexpr DWORD PD_RESULT_APPLY = 2;
// Control ids: in the lower page the range choices All, Selection, Pages and Current page, the
// page list field ("1-3, 7") and the copies field; in the general page the printer list (the
// CUPS destinations, then "Print to file") and the file name field for printing to a file; in
// the dialog the Apply button.
inline constexpr int kPrintAllId = 1056;
inline constexpr int kPrintSelectionId = 1057;
inline constexpr int kPrintPagesId = 1058;
inline constexpr int kPrintCurrentPageId = 1059;
inline constexpr int kPrintPageListId = 1152;
inline constexpr int kPrintCopiesId = 1154;
inline constexpr int kPrintPrinterListId = 1139;
inline constexpr int kPrintFileNameId = 1153;
inline constexpr int kPrintApplyId = 0x3021;
// The printer list's entry for printing to a file.
inline constexpr const char16_t* kPrintToFileName = u"Print to file";

// PrintDlgExW: S_OK when the dialog ran, dwResultAction telling Print, Cancel or Apply (Apply then
// Cancel or the close box gives Apply). With Print or Apply: hDevNames names the chosen printer
// (driver "WINSPOOL", device the CUPS destination or "file:<path>"), hDevMode holds the copies
// in dmCopies (both blocks made anew when missing or too small; a replaced block is freed);
// with Print: Flags tell the range (PD_SELECTION, PD_PAGENUMS, PD_CURRENTPAGE, or none for all
// pages), lpPageRanges / nPageRanges the page ranges, nCopies the copies, and under PD_RETURNDC
// hDC a printer DC for the device mode. The page list must hold pages within nMinPage to nMaxPage
// and at most nMaxPageRanges ranges, else Print keeps the dialog open with the field focused.
// E_INVALIDARG for a wrong size, no owner window that exists, nPageRanges above nMaxPageRanges
// or no range array while page numbers are allowed.
// Notes: extra property pages, templates and the exclusion flags are not supported (E_INVALIDARG
// for pages or a template); collation is not offered.
KPL_API HRESULT PrintDlgExW(PRINTDLGEXW* print);

// ---- Scripts ----

enum class CommonDialogKind : UINT { Color = 1, Print = 5 };

struct CommonDialogRequest {
    HWND dialog; // the dialog's window, running in its modal loop
    HWND owner;
    CommonDialogKind kind;
};

// A script answers common dialogs instead of the user (for tests): it is called on the dialog's
// thread once the dialog runs, may drive the dialog's controls (texts, clicks), and answers the
// id of a command to send to the dialog (IDOK, IDCANCEL, a button's id) or 0 to leave the
// dialog to the input it gets. An empty script lets dialogs run for the user again.
using CommonDialogScript = std::function<int(const CommonDialogRequest&)>;
KPL_API void SetCommonDialogScript(CommonDialogScript script);

} // namespace kpl
