// The rich edit control ("RICHEDIT50W"): multi-line text with character and paragraph formats,
// many levels of undo and redo, RTF streaming and the clipboard as "Rich Text Format" and text.
// The class exists once the controls are registered (InitCommonControlsEx, or the first window).
//
// Character positions count one unit per paragraph break; WM_GETTEXT and WM_GETTEXTLENGTH give
// each break as CR LF. Format requests take the CHARFORMAT2W and PARAFORMAT / PARAFORMAT2
// records below; the masks of a query answer name the properties that are alike over the whole
// selection.
#pragma once

#include <cstdint>

#include "kpl/commdlg.h"
#include "kpl/controls.h"

namespace kpl {

inline constexpr const char16_t* MSFTEDIT_CLASS = u"RICHEDIT50W";
// The clipboard format name of RTF (RegisterClipboardFormatW).
inline constexpr const char16_t* CF_RTF = u"Rich Text Format";

constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SETRECT = 0x00B3;
constexpr UINT EM_CANPASTE = WM_USER + 50;
constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
constexpr UINT EM_GETPARAFORMAT = WM_USER + 61;
constexpr UINT EM_REQUESTRESIZE = WM_USER + 65;
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
constexpr UINT EM_SETPARAFORMAT = WM_USER + 71;
constexpr UINT EM_STREAMIN = WM_USER + 73;
constexpr UINT EM_STREAMOUT = WM_USER + 74;
constexpr UINT EM_REDO = WM_USER + 84;
constexpr UINT EM_CANREDO = WM_USER + 85;
constexpr UINT EM_GETZOOM = WM_USER + 224;
constexpr UINT EM_SETZOOM = WM_USER + 225;

// Notifications (WM_NOTIFY) and the event mask that enables them and EN_CHANGE (WM_COMMAND).
constexpr UINT EN_REQUESTRESIZE = 0x0701;
constexpr UINT EN_SELCHANGE = 0x0702;
constexpr DWORD ENM_NONE = 0;
constexpr DWORD ENM_CHANGE = 0x00000001;
constexpr DWORD ENM_REQUESTRESIZE = 0x00040000;
constexpr DWORD ENM_SELCHANGE = 0x00080000;

struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};

constexpr WORD SEL_EMPTY = 0x0000;
constexpr WORD SEL_TEXT = 0x0001;
constexpr WORD SEL_MULTICHAR = 0x0004;

struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp;
};

// rc: the client rectangle the content asks for (the current width, the content's height).
struct REQRESIZE {
    NMHDR nmhdr;
    RECT rc;
};

// EM_SETCHARFORMAT wParam; EM_GETCHARFORMAT takes SCF_DEFAULT or SCF_SELECTION.
constexpr WPARAM SCF_DEFAULT = 0x0000;
constexpr WPARAM SCF_SELECTION = 0x0001;
constexpr WPARAM SCF_ALL = 0x0004;

constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_STRIKEOUT = 0x00000008;
constexpr DWORD CFM_SUBSCRIPT = 0x00030000;
constexpr DWORD CFM_SUPERSCRIPT = CFM_SUBSCRIPT;
constexpr DWORD CFM_CHARSET = 0x08000000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFE_BOLD = 0x00000001;
constexpr DWORD CFE_ITALIC = 0x00000002;
constexpr DWORD CFE_UNDERLINE = 0x00000004;
constexpr DWORD CFE_STRIKEOUT = 0x00000008;
constexpr DWORD CFE_SUBSCRIPT = 0x00010000;
constexpr DWORD CFE_SUPERSCRIPT = 0x00020000;
constexpr DWORD CFE_AUTOCOLOR = 0x40000000;

// 116 bytes. Of its fields the control reads and answers the face, charset, height (twips),
// colour and the effects of the masks above; the rest are kept as zero.
struct CHARFORMAT2W {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char16_t szFaceName[LF_FACESIZE];
    WORD wWeight;
    int16_t sSpacing;
    COLORREF crBackColor;
    DWORD lcid;
    DWORD dwReserved;
    int16_t sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bUnderlineColor;
};
static_assert(sizeof(CHARFORMAT2W) == 116);

constexpr DWORD PFM_ALIGNMENT = 0x00000008;
constexpr DWORD PFM_NUMBERING = 0x00000020;
constexpr WORD PFA_LEFT = 1;
constexpr WORD PFA_RIGHT = 2;
constexpr WORD PFA_CENTER = 3;
constexpr WORD PFA_JUSTIFY = 4;
constexpr WORD PFN_BULLET = 1;
constexpr int MAX_TAB_STOPS = 32;

// 156 bytes; PARAFORMAT2 (188) extends it. The control reads and answers the alignment and the
// numbering (none or bullets); a record of either size is accepted.
struct PARAFORMAT {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    int16_t cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
};
static_assert(sizeof(PARAFORMAT) == 156);

struct PARAFORMAT2 : PARAFORMAT {
    LONG dySpaceBefore;
    LONG dySpaceAfter;
    LONG dyLineSpacing;
    int16_t sStyle;
    BYTE bLineSpacingRule;
    BYTE bOutlineLevel;
    WORD wShadingWeight;
    WORD wShadingStyle;
    WORD wNumberingStart;
    WORD wNumberingStyle;
    WORD wNumberingTab;
    WORD wBorderSpace;
    WORD wBorderWidth;
    WORD wBorders;
};
static_assert(sizeof(PARAFORMAT2) == 188);

// EM_STREAMIN / EM_STREAMOUT: wParam a format, lParam an EDITSTREAM. The callback moves at most
// `cb` bytes through `buffer`, stores the count in `*pcb` and answers 0 to go on (any other
// value stops the stream and lands in dwError).
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb);
struct EDITSTREAM {
    DWORD_PTR dwCookie;
    DWORD dwError;
    EDITSTREAMCALLBACK pfnCallback;
};
// SF_TEXT bytes are UTF-8 (SF_TEXT | SF_UNICODE: UTF-16); SF_RTF is RTF. SFF_SELECTION streams
// the selection only.
constexpr WPARAM SF_TEXT = 0x0001;
constexpr WPARAM SF_RTF = 0x0002;
constexpr WPARAM SF_UNICODE = 0x0010;
constexpr WPARAM SFF_SELECTION = 0x8000;

} // namespace kpl
