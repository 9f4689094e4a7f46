#include "KWSFontWindowImpl.h"

#include <algorithm>
#include <cmath>

#include "KWSDialogSupport.h"
#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kpl/combobox.h"

using namespace kpl;

namespace {

constexpr uint32_t kNoColour = 0x00FFFFFF;

int ScreenPixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// a * b / c rounded half away from zero, in 64 bits.
LONG ScaleRounded(int64_t a, int64_t b, int64_t c)
{
    const int64_t product = a * b;
    const int64_t half = c / 2;
    const int64_t q = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<LONG>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

std::u16string FaceOf(const LOGFONTW& lf)
{
    std::u16string face;
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i] != 0; ++i) face += lf.lfFaceName[i];
    return face;
}

} // namespace

KWSFontWindowImpl::KWSFontWindowImpl(const char16_t* face, int32_t pointSize, uint32_t colour, uint32_t style,
                                     uint32_t styleMask)
    : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_face(face != nullptr ? face : u""), m_pointSize(pointSize),
      m_style(style), m_mask(styleMask), m_colour(colour)
{
    Register(KWS_TYPE_FONT_DIALOG, static_cast<KWSWindow*>(this));
}

bool KWSFontWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSFontWindow || *id == IID_KWSModalWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
        *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSFontWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KWSFontWindowImpl::DoModal(KWSWindow* owner) { return KWSDoModalOnGuiThread<KWSFontWindow>(this, owner); }

void KWSFontWindowImpl::SetFont(const char16_t* face, uint32_t pointSize, uint32_t colour, uint32_t style,
                                uint32_t styleMask)
{
    SetFaceName(face);
    SetPointSize(pointSize);
    SetColor(colour);
    SetFontStyle(style, styleMask);
}

void KWSFontWindowImpl::SetFaceName(const char16_t* face)
{
    std::lock_guard lock(m_lock);
    m_face = face != nullptr ? face : u"";
}

void KWSFontWindowImpl::SetPointSize(uint32_t pointSize)
{
    std::lock_guard lock(m_lock);
    m_pointSize = static_cast<int32_t>(std::min(pointSize, KWS_FONT_MAX_POINT_SIZE));
}

void KWSFontWindowImpl::SetColor(uint32_t colour)
{
    std::lock_guard lock(m_lock);
    m_colour = colour;
}

void KWSFontWindowImpl::SetFontStyle(uint32_t style, uint32_t styleMask)
{
    std::lock_guard lock(m_lock);
    m_style = style;
    m_mask = styleMask;
}

bool KWSFontWindowImpl::GetFont(int32_t* pointSize, uint32_t* colour, uint32_t* style, uint32_t* styleMask,
                                KOSString** face)
{
    if (pointSize != nullptr) *pointSize = GetPointSize();
    if (colour != nullptr) *colour = GetColor();
    if (style != nullptr) *style = GetFontStyle();
    if (styleMask != nullptr) *styleMask = GetFontStyleMask();
    return face != nullptr && GetFaceName(face);
}

bool KWSFontWindowImpl::GetFaceName(KOSString** out)
{
    std::u16string face;
    {
        std::lock_guard lock(m_lock);
        face = m_face;
    }
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(face.c_str(), out);
}

int32_t KWSFontWindowImpl::GetPointSize()
{
    std::lock_guard lock(m_lock);
    return m_pointSize;
}

uint32_t KWSFontWindowImpl::GetColor()
{
    std::lock_guard lock(m_lock);
    return m_colour;
}

uint32_t KWSFontWindowImpl::GetFontStyle()
{
    std::lock_guard lock(m_lock);
    return m_style;
}

uint32_t KWSFontWindowImpl::GetFontStyleMask()
{
    std::lock_guard lock(m_lock);
    return m_mask;
}

void KWSFontWindowImpl::AddToMask(uint32_t bits)
{
    std::lock_guard lock(m_lock);
    m_mask |= bits;
}

LOGFONTW KWSFontWindowImpl::StartFont(const std::u16string& face, int32_t pointSize, uint32_t style,
                                      uint32_t styleMask, int dpi)
{
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    lf.lfHeight = pointSize == -1 ? 0 : -ScaleRounded(pointSize, dpi, 72);
    const uint32_t shown = style & styleMask;
    if (shown & KWS_FONT_BOLD) lf.lfWeight = FW_BOLD;
    if (shown & KWS_FONT_ITALIC) lf.lfItalic = 1;
    if (shown & KWS_FONT_UNDERLINE) lf.lfUnderline = 1;
    if (shown & KWS_FONT_STRIKEOUT) lf.lfStrikeOut = 1;
    return lf;
}

uint32_t KWSFontWindowImpl::RunModal(KWSWindow* owner)
{
    if (!KWSBeginDialogActivity()) return 0;
    const HWND ownerHandle = KWSDialogOwnerHandle(owner);
    std::u16string face;
    int32_t pointSize = 0;
    uint32_t colour = 0, style = 0, mask = 0;
    {
        std::lock_guard lock(m_lock);
        face = m_face;
        pointSize = m_pointSize;
        colour = m_colour;
        style = m_style;
        mask = m_mask;
    }
    LOGFONTW lf = StartFont(face, pointSize, style, mask, ScreenPixelsPerInch());
    CHOOSEFONTW choose{};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = ownerHandle;
    choose.lpLogFont = &lf;
    choose.Flags = CF_SCREENFONTS | CF_ENABLEHOOK | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_FORCEFONTEXIST;
    choose.rgbColors = RGB(static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour));
    choose.lCustData = reinterpret_cast<LPARAM>(this);
    choose.lpfnHook = &KWSFontWindowImpl::HookProc;
    {
        std::lock_guard lock(m_lock);
        m_colourChosen = m_colour != kNoColour;
    }
    uint32_t result = 0;
    if (ChooseFontW(&choose)) {
        bool colourChosen = false;
        {
            std::lock_guard lock(m_lock);
            mask = m_mask; // the user's clicks may have added bits
            colourChosen = m_colourChosen;
        }
        uint32_t chosenStyle = 0;
        if ((mask & KWS_FONT_BOLD) && lf.lfWeight >= FW_BOLD) chosenStyle |= KWS_FONT_BOLD;
        if ((mask & KWS_FONT_ITALIC) && lf.lfItalic) chosenStyle |= KWS_FONT_ITALIC;
        if ((mask & KWS_FONT_UNDERLINE) && lf.lfUnderline) chosenStyle |= KWS_FONT_UNDERLINE;
        if ((mask & KWS_FONT_STRIKEOUT) && lf.lfStrikeOut) chosenStyle |= KWS_FONT_STRIKEOUT;
        const uint32_t chosenSize =
            (choose.Flags & CF_NOSIZESEL) || choose.iPointSize < 0 ? 0 : static_cast<uint32_t>(choose.iPointSize / 10);
        const uint32_t chosenColour = colourChosen ? 0xFF000000u | (static_cast<uint32_t>(GetRValue(choose.rgbColors)) << 16) |
                                                         (static_cast<uint32_t>(GetGValue(choose.rgbColors)) << 8) |
                                                         GetBValue(choose.rgbColors)
                                                   : colour;
        // A face longer than the structure holds comes back cut: the user kept it.
        std::u16string chosenFace = FaceOf(lf);
        if (face.size() >= LF_FACESIZE && chosenFace == face.substr(0, LF_FACESIZE - 1)) chosenFace = face;
        SetFont(chosenFace.c_str(), chosenSize, chosenColour, chosenStyle, mask);
        result = 1;
    }
    KWSEndDialogActivity();
    KWSRedrawOwnerNow(ownerHandle);
    return result;
}

UINT_PTR KWSFontWindowImpl::HookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<KWSFontWindowImpl*>(reinterpret_cast<const CHOOSEFONTW*>(lParam)->lCustData);
        KWSOwnMenuMark = false;
        if (self != nullptr && self->Subclass(dialog)) {
            self->PlaceWindow(0x22);
            KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, static_cast<KWSWindow*>(self), self->GetCaster());
        }
    }
    return 0;
}

uint32_t KWSFontWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_CLOSE:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: return KWS_PRE_DEFAULT;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const WORD notification = HIWORD(wParam);
        if (notification == BN_CLICKED && id == chx1) AddToMask(KWS_FONT_STRIKEOUT);
        else if (notification == BN_CLICKED && id == chx2) AddToMask(KWS_FONT_UNDERLINE);
        else if (notification == CBN_SELCHANGE && id == cmb2) AddToMask(KWS_FONT_BOLD | KWS_FONT_ITALIC);
        else if (notification == CBN_SELCHANGE && id == cmb4) {
            std::lock_guard lock(m_lock);
            m_colourChosen = true;
        }
        return KWS_PRE_DEFAULT;
    }
    default: return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
    }
}

bool KWSCreateFontWindow(const char16_t* face, float pointSize, uint32_t colour, uint32_t style, uint32_t styleMask,
                         KWSFontWindow** out)
{
    *out = nullptr;
    const int32_t size = std::isfinite(pointSize) && std::fabs(pointSize) < 2.0e9f
                             ? static_cast<int32_t>(std::lround(pointSize))
                             : -1;
    KWSRunOnGuiThread([&] { *out = new KWSFontWindowImpl(face, size, colour, style, styleMask); });
    return *out != nullptr;
}
