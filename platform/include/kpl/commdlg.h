// The common dialogs: colour, font, file open and save, and print (and their scripting for
// tests). Each is a modal dialog of
// the class "#32770" made by the layer on its own controls, centred over its owner's top window
// (else on the primary monitor's work area) and run by the dialog manager's modal loop on the
// calling thread.
#pragma once

#include <functional>

#include "kpl/clipboard.h"
#include "kpl/controls.h"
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

// ---- Font ----

inline constexpr int LF_FACESIZE = 32;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

// Field order of LOGFONTW. lfHeight below 0 is the character height in pixels, above 0 the cell
// height, 0 none given.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];
};

// Field order of CHOOSEFONTW; lStructSize is sizeof(CHOOSEFONTW).
struct CHOOSEFONTW {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTW* lpLogFont;
    int iPointSize; // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    const char16_t* lpTemplateName;
    void* hInstance;
    char16_t* lpszStyle;
    WORD nFontType;
    int nSizeMin;
    int nSizeMax;
};
inline constexpr DWORD CF_SCREENFONTS = 0x1;
inline constexpr DWORD CF_ENABLEHOOK = 0x8;
inline constexpr DWORD CF_ENABLETEMPLATE = 0x10;
inline constexpr DWORD CF_ENABLETEMPLATEHANDLE = 0x20;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x40;
inline constexpr DWORD CF_EFFECTS = 0x100;
inline constexpr DWORD CF_LIMITSIZE = 0x2000;
inline constexpr DWORD CF_FORCEFONTEXIST = 0x10000;
inline constexpr DWORD CF_NOSIZESEL = 0x200000;
inline constexpr WORD BOLD_FONTTYPE = 0x100;
inline constexpr WORD ITALIC_FONTTYPE = 0x200;
inline constexpr WORD REGULAR_FONTTYPE = 0x400;
inline constexpr WORD SCREEN_FONTTYPE = 0x2000;
// Control ids of the font dialog: the strikeout and underline boxes, the face field with its
// list of installed families, the style list ("Regular", "Italic", "Bold", "Bold Italic"), the
// size field with its list of sizes, and the colour list.
inline constexpr int chx1 = 1040;
inline constexpr int chx2 = 1041;
inline constexpr int cmb1 = 1136;
inline constexpr int cmb2 = 1137;
inline constexpr int cmb3 = 1138;
inline constexpr int cmb4 = 1139;

// ChooseFontW: under CF_INITTOLOGFONTSTRUCT the dialog starts from lpLogFont (face, weight 600
// or more as bold, italic, and the size in points from lfHeight at the screen's LOGPIXELSY;
// lfHeight 0 leaves the size empty), else regular without face or size. Under CF_EFFECTS it
// offers strikeout, underline and the sixteen standard colours (rgbColors; another colour is
// offered as "Custom"). OK fills lpLogFont (lfHeight from the size, lfWeight 400 or 700,
// italic, underline, strikeout, the face cut to 31 characters), iPointSize (tenths),
// rgbColors, nFontType, adds CF_NOSIZESEL when the size is empty, and answers true; Cancel and
// the close box answer false and change nothing. OK keeps the dialog open, its field focused,
// for a size that is not a number of points (one decimal allowed) or lies outside nSizeMin to
// nSizeMax under CF_LIMITSIZE, and under CF_FORCEFONTEXIST for a face that is not installed.
// Notes: templates are not supported (false); every face is a screen font; lpszStyle is not
// used.
KPL_API BOOL ChooseFontW(CHOOSEFONTW* choose);

// ---- File open and save ----

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Field order of OPENFILENAMEW; lStructSize is sizeof(OPENFILENAMEW). Paths use '/'.
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    void* hInstance;
    // Pairs of a description and its patterns ("*.png;*.jpg"), each text ended by a zero; one
    // more zero ends the list.
    const char16_t* lpstrFilter;
    char16_t* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based
    char16_t* lpstrFile;
    DWORD nMaxFile;
    char16_t* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char16_t* lpstrInitialDir;
    const char16_t* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char16_t* lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    const char16_t* lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x8;
inline constexpr DWORD OFN_ENABLEHOOK = 0x20;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x40;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x80;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;

// The notices the hook's child dialog receives as WM_NOTIFY, with hdr.hwndFrom the file dialog.
struct OFNOTIFYW {
    NMHDR hdr;
    OPENFILENAMEW* lpOFN;
    char16_t* pszFile;
};
inline constexpr UINT CDN_INITDONE = static_cast<UINT>(-601);
inline constexpr UINT CDN_SELCHANGE = static_cast<UINT>(-602);
inline constexpr UINT CDN_FOLDERCHANGE = static_cast<UINT>(-603);
inline constexpr UINT CDN_FILEOK = static_cast<UINT>(-606);
inline constexpr UINT CDN_TYPECHANGE = static_cast<UINT>(-607);

// Control ids of the file dialog: the file list (folders first, shown with a final '/'), the
// file name field, the type list (cmb1), the field showing the folder and the button that goes
// up to its parent.
inline constexpr int lst1 = 1120;
inline constexpr int edt1 = 1152;
inline constexpr int kFileFolderId = 1137;
inline constexpr int kFileUpId = 1281;

inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
// The reason the last file dialog of the thread answered false: 0 for a cancel,
// FNERR_BUFFERTOOSMALL, or CDERR_INITIALIZATION (2) for a structure it refused.
inline constexpr DWORD CDERR_INITIALIZATION = 0x2;
KPL_API DWORD CommDlgExtendedError();

// GetOpenFileNameW and GetSaveFileNameW: a dialog that lists the folders and the files of the
// folder that match the chosen type, with a field for the name. It starts in the folder of a
// path in lpstrFile, else lpstrInitialDir, else the current folder, with the name part of
// lpstrFile in the field and the type nFilterIndex chosen. A double click, or a folder's name
// typed in the field, opens a folder. OK takes the field's name (relative to the folder, or a
// whole path), with "." and lpstrDefExt added when it has no extension (in an open dialog, only
// when the name without it does not exist); it is refused (the field selected and focused) when
// its folder is missing, in an open dialog under OFN_FILEMUSTEXIST when the file is missing, in
// a save dialog under OFN_OVERWRITEPROMPT when the user does not want to replace the file
// (MessageBoxW asks), and when the hook answers CDN_FILEOK with a non-zero DWLP_MSGRESULT. Under
// OFN_ALLOWMULTISELECT the list takes several files ("a" "b" in the field); two or more give
// lpstrFile as the folder, a zero, each name and a zero, and a final zero. One file gives its
// whole path, nFileOffset the start of its name and nFileExtension the start of its extension
// (0 without one); lpstrFileTitle the name; nFilterIndex the chosen type. Answers true; false for
// Cancel or the close box (CommDlgExtendedError 0) or when lpstrFile cannot hold the result
// (FNERR_BUFFERTOOSMALL; its first character then holds the size needed, when that fits).
// Under OFN_ENABLEHOOK lpfnHook is the procedure of a child dialog of the file dialog: it gets
// WM_INITDIALOG with the structure as lParam, then CDN_INITDONE, CDN_SELCHANGE,
// CDN_FOLDERCHANGE, CDN_TYPECHANGE (nFilterIndex already changed) and CDN_FILEOK (the result in
// lpstrFile). The process's current folder is never changed.
// Notes: templates are not supported (false); the dialog is not resizable; custom filters,
// the read-only box and the places bar are not offered; hidden (dot) entries are not listed.
KPL_API BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
KPL_API BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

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

enum class CommonDialogKind : UINT { Color = 1, Font = 2, Open = 3, Save = 4, Print = 5 };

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
