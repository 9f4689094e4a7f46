#include "KWSFormattedEditWindowImpl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "KWSClipboardBlocks.h"
#include "KWSEditWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowFactoryImpl.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kws/KWSFontWindow.h"
#include "kpl/clipboard.h"
#include "kpl/gdi.h"
#include "kpl/richedit.h"
#include "kpl/text.h"

using namespace kpl;

namespace {

// Windows styles by the own flags (no-wrap, auto-size).
constexpr DWORD kStyleWrapped = WS_VSCROLL | ES_WANTRETURN | ES_AUTOVSCROLL | ES_MULTILINE;    // 0x201044
constexpr DWORD kStyleUnwrapped = kStyleWrapped | WS_HSCROLL | ES_AUTOHSCROLL;                 // 0x3010C4
constexpr DWORD kStyleGrowDown = ES_WANTRETURN | ES_MULTILINE;                                 // 0x1004
constexpr DWORD kStyleGrowBoth = ES_WANTRETURN | ES_AUTOHSCROLL | ES_MULTILINE;                // 0x1084
constexpr uint32_t kMenuStyle = 0x10001002;
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;

DWORD NativeStyle(bool noWrap, bool autoSize)
{
    if (autoSize) return noWrap ? kStyleGrowBoth : kStyleGrowDown;
    return noWrap ? kStyleUnwrapped : kStyleWrapped;
}

uint32_t ArgbOf(COLORREF c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
COLORREF ColorRefOf(uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16); }

DWORD StreamToBytes(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb)
{
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(cb));
    *pcb = cb;
    return 0;
}

struct BytesIn {
    const std::string* bytes;
    size_t offset = 0;
};

DWORD StreamFromBytes(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb)
{
    auto* in = reinterpret_cast<BytesIn*>(cookie);
    const size_t n = std::min(static_cast<size_t>(std::max<LONG>(cb, 0)), in->bytes->size() - in->offset);
    std::copy_n(in->bytes->data() + in->offset, n, buffer);
    in->offset += n;
    *pcb = static_cast<LONG>(n);
    return 0;
}

KOSString* NewString(std::u16string_view text)
{
    KOSString* out = nullptr;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(std::u16string(text).c_str(), &out);
    return out;
}

} // namespace

struct KWSFormattedEditWindowImpl::CharQuery {
    DWORD mask = 0;
    CHARFORMAT2W format{};
};

KWSFormattedEditWindowImpl::KWSFormattedEditWindowImpl(const char16_t* name, float x, float y, float width,
                                                       float height, uint32_t style, uint32_t placement,
                                                       KWSWindow* parent, const char16_t* text,
                                                       KOSTransform* transform)
    : m_autoSize((style & KWS_FORMATTED_EDIT_AUTOSIZE) != 0),
      m_noWrap((style & KWS_FORMATTED_EDIT_NOWRAP) != 0),
      m_background(ArgbOf(GetSysColor(COLOR_WINDOW))),
      m_growWhileTyping(m_autoSize && m_noWrap)
{
    if (transform != nullptr) {
        KDKPtr<KOSObject> copy;
        if (transform->Clone(&copy) && copy.IsValid())
            copy->QueryInterface(&IID_KOSTransform, reinterpret_cast<void**>(&m_transform));
    }
    if (!m_transform.IsValid() && KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateIdentity(&m_transform);
    m_controlClass = MSFTEDIT_CLASS;
    Create(this, style, KWS_TYPE_FORMATTED_EDIT, name, x, y, width, height, placement, parent, false, MSFTEDIT_CLASS,
           NativeStyle(m_noWrap, m_autoSize), 0, 0);
    SetWindowText(text);
    Send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(ENM_CHANGE | ENM_SELCHANGE | (m_autoSize ? ENM_REQUESTRESIZE : 0)));
}

KWSFormattedEditWindowImpl::~KWSFormattedEditWindowImpl() = default;

bool KWSFormattedEditWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSFormattedEditWindow || *id == IID_KWSEditWindow || *id == IID_KWSTextWindow) {
        AddRef();
        *out = static_cast<KWSFormattedEditWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

LRESULT KWSFormattedEditWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = GetWindowHandle();
    if (!IsCreated() || hwnd == nullptr) return 0;
    return SendMessage(hwnd, message, wParam, lParam);
}

// ---- Window and text operations ------------------------------------------------------------------

bool KWSFormattedEditWindowImpl::SetVisible(bool visible)
{
    Marshal(false, [&] {
        if (m_fontDialog != nullptr) m_fontDialog->Close();
        return true;
    });
    return CoreSetVisible(visible);
}

bool KWSFormattedEditWindowImpl::SetSize(float width, float height)
{
    const bool done = CoreSetSize(width, height);
    const RECT r{0, 0, static_cast<LONG>(std::ceil(width)), static_cast<LONG>(std::ceil(height))};
    Send(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return done;
}

void KWSFormattedEditWindowImpl::GetClientSize(float* width, float* height)
{
    *width = *height = 0;
    RECT r{};
    if (IsCreated() && GetClientRect(GetWindowHandle(), &r)) {
        *width = static_cast<float>(r.right - r.left);
        *height = static_cast<float>(r.bottom - r.top);
    }
}

void KWSFormattedEditWindowImpl::SetWindowText(const char16_t* text)
{
    KWSTextWindowCommon::SetWindowText(text);
    Send(EM_REQUESTRESIZE);
}

void KWSFormattedEditWindowImpl::SetReadOnly(bool readOnly) { Send(EM_SETREADONLY, readOnly ? TRUE : FALSE); }

bool KWSFormattedEditWindowImpl::IsReadOnly()
{
    return IsCreated() && (GetWindowLongPtr(GetWindowHandle(), GWL_STYLE) & ES_READONLY) != 0;
}

bool KWSFormattedEditWindowImpl::SetTextLimit(int32_t characters)
{
    Send(EM_LIMITTEXT, static_cast<WPARAM>(static_cast<uint32_t>(characters)));
    return true;
}

int32_t KWSFormattedEditWindowImpl::GetTextLimit() { return static_cast<int32_t>(Send(EM_GETLIMITTEXT)); }

void KWSFormattedEditWindowImpl::GetSelection(int32_t* start, int32_t* end)
{
    DWORD from = 0, to = 0;
    const LRESULT packed = Send(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const auto a = static_cast<int32_t>(from), b = static_cast<int32_t>(to);
    if (!IsCreated() || packed == -1 || a == -1 || b == -1) {
        *start = *end = -1;
        return;
    }
    *start = a;
    *end = b;
}

bool KWSFormattedEditWindowImpl::SetSelection(int32_t start, int32_t end)
{
    Send(EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), static_cast<LPARAM>(end));
    return true;
}

// (start, end) as in every edit window, so that one slot of KWSEditWindow means one thing.
KOSString* KWSFormattedEditWindowImpl::GetTextRange(int32_t start, int32_t end)
{
    return Marshal(static_cast<KOSString*>(nullptr), [&] { return KWSShownTextRange(this, start, end); });
}

bool KWSFormattedEditWindowImpl::ReplaceSelection(const char16_t* text)
{
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
    return true;
}

// ---- RTF ---------------------------------------------------------------------------------------

bool KWSFormattedEditWindowImpl::GetRtf(KOSString** out)
{
    return Marshal(false, [&] {
        std::string bytes;
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&bytes), 0, StreamToBytes};
        SendMessage(GetWindowHandle(), EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
        if (bytes.empty()) return false;
        const std::u16string text = KWSConvertLineBreaks(Utf8ToUtf16Lossy(bytes), false);
        KOSString* made = NewString(text);
        if (made == nullptr) return false;
        *out = made;
        return true;
    });
}

void KWSFormattedEditWindowImpl::StreamRtfIn(const char16_t* rtf, bool selection)
{
    const std::u16string native = KWSConvertLineBreaks(rtf != nullptr ? rtf : u"", true);
    std::string bytes;
    Utf16ToUtf8(native, bytes);
    BytesIn in{&bytes};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&in), 0, StreamFromBytes};
    SendMessage(GetWindowHandle(), EM_STREAMIN, selection ? (SFF_SELECTION | SF_RTF) : SF_RTF,
                reinterpret_cast<LPARAM>(&stream));
    SendMessage(GetWindowHandle(), EM_REQUESTRESIZE, 0, 0);
}

bool KWSFormattedEditWindowImpl::SetRtf(const char16_t* rtf)
{
    Marshal(false, [&] {
        StreamRtfIn(rtf, false);
        return true;
    });
    return true;
}

bool KWSFormattedEditWindowImpl::ReplaceSelectionRtf(const char16_t* rtf)
{
    Marshal(false, [&] {
        StreamRtfIn(rtf, true);
        return true;
    });
    return true;
}

// ---- Character formats -------------------------------------------------------------------------

WPARAM KWSFormattedEditWindowImpl::GetFormatScope()
{
    if (!IsCreated()) return SCF_ALL;
    return Send(WM_GETTEXTLENGTH) == 0 ? SCF_ALL : SCF_SELECTION;
}

int32_t KWSFormattedEditWindowImpl::SetCharFormat(DWORD mask, DWORD effects, auto&& fill)
{
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = mask;
    f.dwEffects = effects;
    fill(f);
    return static_cast<int32_t>(Send(EM_SETCHARFORMAT, GetFormatScope(), reinterpret_cast<LPARAM>(&f)));
}

KWSFormattedEditWindowImpl::CharQuery KWSFormattedEditWindowImpl::QueryCharFormat()
{
    CharQuery q;
    q.format.cbSize = sizeof q.format;
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&q.format));
    q.mask = q.format.dwMask;
    return q;
}

int32_t KWSFormattedEditWindowImpl::SetTextColor(uint32_t argb)
{
    return SetCharFormat(CFM_COLOR, 0, [&](CHARFORMAT2W& f) { f.crTextColor = ColorRefOf(argb); });
}

uint32_t KWSFormattedEditWindowImpl::GetTextColor()
{
    const CharQuery q = QueryCharFormat();
    return (q.mask & CFM_COLOR) ? (0xFF000000u | ArgbOf(q.format.crTextColor)) : 0xFFFFFFu;
}

int32_t KWSFormattedEditWindowImpl::SetFontName(const char16_t* face)
{
    return SetCharFormat(CFM_FACE | CFM_CHARSET, 0, [&](CHARFORMAT2W& f) {
        const std::u16string_view name = face != nullptr ? std::u16string_view(face) : std::u16string_view();
        const size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
        std::copy_n(name.begin(), n, f.szFaceName);
        f.szFaceName[n] = 0;
        // Font families on Linux carry no character set: every one counts as ANSI (0).
        f.bCharSet = 0;
    });
}

bool KWSFormattedEditWindowImpl::GetFontName(KOSString** out)
{
    *out = nullptr;
    const CharQuery q = QueryCharFormat();
    if (!(q.mask & CFM_FACE)) return false;
    *out = NewString(q.format.szFaceName);
    return *out != nullptr;
}

int32_t KWSFormattedEditWindowImpl::SetFontStyle(uint32_t style, uint32_t mask)
{
    DWORD effects = style & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
    if (style & KWS_FONT_STYLE_SUPERSCRIPT) effects |= CFE_SUPERSCRIPT;
    else if (style & KWS_FONT_STYLE_SUBSCRIPT) effects |= CFE_SUBSCRIPT;
    DWORD cfm = mask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
    if (mask & (KWS_FONT_STYLE_SUPERSCRIPT | KWS_FONT_STYLE_SUBSCRIPT)) cfm |= CFM_SUBSCRIPT;
    return SetCharFormat(cfm, effects, [](CHARFORMAT2W&) {});
}

uint32_t KWSFormattedEditWindowImpl::GetFontStyle()
{
    const CharQuery q = QueryCharFormat();
    const DWORD e = q.format.dwEffects;
    uint32_t style = q.mask & e & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
    if (q.mask & CFM_SUBSCRIPT) {
        if (e & CFE_SUPERSCRIPT) style |= KWS_FONT_STYLE_SUPERSCRIPT;
        if (e & CFE_SUBSCRIPT) style |= KWS_FONT_STYLE_SUBSCRIPT;
    }
    return style;
}

uint32_t KWSFormattedEditWindowImpl::GetFontStyleMask()
{
    const CharQuery q = QueryCharFormat();
    uint32_t mask = q.mask & 0xF;
    if (q.mask & CFM_SUBSCRIPT) {
        if (q.format.dwEffects & CFE_SUPERSCRIPT) mask |= KWS_FONT_STYLE_SUPERSCRIPT;
        else if (q.format.dwEffects & CFE_SUBSCRIPT) mask |= KWS_FONT_STYLE_SUBSCRIPT;
    }
    return mask;
}

int32_t KWSFormattedEditWindowImpl::SetFontSize(int32_t points)
{
    return SetCharFormat(CFM_SIZE, 0, [&](CHARFORMAT2W& f) { f.yHeight = points * 20; });
}

int32_t KWSFormattedEditWindowImpl::GetFontSize()
{
    const CharQuery q = QueryCharFormat();
    return (q.mask & CFM_SIZE) ? q.format.yHeight / 20 : 0;
}

// ---- Paragraph formats -------------------------------------------------------------------------

int32_t KWSFormattedEditWindowImpl::SetAlignment(int32_t alignment)
{
    PARAFORMAT2 f{};
    f.cbSize = sizeof(PARAFORMAT);
    f.dwMask = PFM_ALIGNMENT;
    f.wAlignment = alignment == 1 ? PFA_RIGHT : alignment == 2 ? PFA_CENTER : PFA_LEFT;
    return static_cast<int32_t>(Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f)));
}

int32_t KWSFormattedEditWindowImpl::GetAlignment()
{
    PARAFORMAT2 f{};
    f.cbSize = sizeof(PARAFORMAT);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
    if (!(f.dwMask & PFM_ALIGNMENT)) return -1;
    switch (f.wAlignment) {
    case PFA_LEFT: return 0;
    case PFA_RIGHT: return 1;
    case PFA_CENTER: return 2;
    default: return -1;
    }
}

int32_t KWSFormattedEditWindowImpl::SetBullet(int32_t bullet)
{
    PARAFORMAT2 f{};
    f.cbSize = sizeof(PARAFORMAT);
    f.dwMask = PFM_NUMBERING;
    f.wNumbering = bullet == 1 ? PFN_BULLET : 0;
    return static_cast<int32_t>(Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f)));
}

int32_t KWSFormattedEditWindowImpl::IsBullet()
{
    PARAFORMAT2 f{};
    f.cbSize = sizeof(PARAFORMAT);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
    if (!(f.dwMask & PFM_NUMBERING)) return -1;
    return f.wNumbering == PFN_BULLET ? 1 : 0;
}

// ---- Clipboard, undo, background ---------------------------------------------------------------

int32_t KWSFormattedEditWindowImpl::Copy() { return static_cast<int32_t>(Send(WM_COPY)); }
int32_t KWSFormattedEditWindowImpl::Cut() { return static_cast<int32_t>(Send(WM_CUT)); }
bool KWSFormattedEditWindowImpl::CanPaste() { return Send(EM_CANPASTE) != 0; }
int32_t KWSFormattedEditWindowImpl::Paste() { return static_cast<int32_t>(Send(WM_PASTE)); }
int32_t KWSFormattedEditWindowImpl::Delete() { return static_cast<int32_t>(Send(WM_CLEAR)); }
bool KWSFormattedEditWindowImpl::CanUndo() { return Send(EM_CANUNDO) != 0; }
bool KWSFormattedEditWindowImpl::Undo() { return Send(EM_UNDO) != 0; }
bool KWSFormattedEditWindowImpl::CanRedo() { return Send(EM_CANREDO) != 0; }
bool KWSFormattedEditWindowImpl::Redo() { return Send(EM_REDO) != 0; }

bool KWSFormattedEditWindowImpl::SetBackgroundColor(uint32_t argb)
{
    return Marshal(false, [&] {
        SendMessage(GetWindowHandle(), EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorRefOf(argb)));
        m_background = argb;
        return true;
    });
}

uint32_t KWSFormattedEditWindowImpl::GetBackgroundColor()
{
    return Marshal(uint32_t{0}, [&] { return m_background; });
}

bool KWSFormattedEditWindowImpl::IsPasteBlocked()
{
    const HWND hwnd = GetWindowHandle();
    if (!OpenClipboard(hwnd)) return false;
    bool blocked = false;
    if (auto block = static_cast<HGLOBAL>(GetClipboardData(RegisterClipboardFormatW(CF_RTF)))) {
        std::u16string rtf;
        blocked = !KWSScanRtfControlWords(block, &rtf);
    }
    CloseClipboard();
    return blocked;
}

// ---- Zoom and size -----------------------------------------------------------------------------

void KWSFormattedEditWindowImpl::SetZoom()
{
    // The screen scale as the graphics manager gives it: 96 over the screen's vertical dots per inch.
    const int dpi = GetDeviceCaps(nullptr, LOGPIXELSY);
    const double screenScale = dpi > 0 ? 96.0 / dpi : 1.0;
    const double scale = m_transform.IsValid() ? m_transform->GetScaleX() : 1.0;
    const double zoom = std::clamp(screenScale * scale, kMinZoom, kMaxZoom);
    uint32_t numerator = 1, denominator = 1;
    KDKDoubleToRational(zoom, &numerator, &denominator);
    SendMessage(GetWindowHandle(), EM_SETZOOM, numerator, static_cast<LPARAM>(denominator));
}

float KWSFormattedEditWindowImpl::MeasureContentWidth()
{
    const HWND hwnd = GetWindowHandle();
    auto xOf = [&](int index) {
        return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(SendMessage(hwnd, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0))));
    };
    const int x0 = xOf(0);
    int widest = 0;
    const auto lines = static_cast<int>(SendMessage(hwnd, EM_GETLINECOUNT, 0, 0));
    for (int line = 0; line < lines; ++line) {
        const auto first = static_cast<int>(SendMessage(hwnd, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
        const auto length = static_cast<int>(SendMessage(hwnd, EM_LINELENGTH, static_cast<WPARAM>(first), 0));
        int previous = xOf(first);
        int extent = 0;
        for (int i = 0; i < length; ++i) {
            const int next = xOf(first + i + 1);
            extent = std::max(extent, 2 * next - previous);
            previous = next;
        }
        widest = std::max(widest, extent);
    }
    RECT client{}, format{};
    GetClientRect(hwnd, &client);
    SendMessage(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    return static_cast<float>(widest - x0 + ((client.right - client.left) - (format.right - format.left)));
}

void KWSFormattedEditWindowImpl::ResizeClient(int width, int height)
{
    if (m_resizing) return;
    m_resizing = true;
    const HWND hwnd = GetWindowHandle();
    RECT client{};
    GetClientRect(hwnd, &client);
    const int dw = width != -1 ? width - (client.right - client.left) : 0;
    const int dh = height != -1 ? height - (client.bottom - client.top) : 0;
    if (dw != 0 || dh != 0) {
        const HWND outer = GetHandle();
        RECT r{};
        GetWindowRect(outer, &r);
        SetWindowPos(outer, nullptr, 0, 0, (r.right - r.left) + dw, (r.bottom - r.top) + dh,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_resizing = false;
}

void KWSFormattedEditWindowImpl::OnRequestResize(const RECT& wanted)
{
    const int height = wanted.bottom - wanted.top;
    int width = -1;
    if (m_noWrap) width = std::max(static_cast<int>(wanted.right - wanted.left), static_cast<int>(std::ceil(MeasureContentWidth())));
    ResizeClient(width, height);
}

void KWSFormattedEditWindowImpl::GrowWhileTyping(WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = GetWindowHandle();
    m_resizePending = true;
    m_growWhileTyping = false;
    SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
    SendMessage(hwnd, WM_CHAR, wParam, lParam);
    if (m_resizePending) SendMessage(hwnd, EM_REQUESTRESIZE, 0, 0);
    SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    m_growWhileTyping = true;
}

// ---- Commands and the context menu -------------------------------------------------------------

bool KWSFormattedEditWindowImpl::RunCommand(uint16_t id)
{
    const KWSEditMenuResources* set = KWSEditMenu();
    if (set == nullptr) return false;
    using R = KWSEditMenuResources;
    auto is = [&](int command) { return id == set->ids[command]; };
    if (is(R::SelectAll)) SetSelection(0, -1);
    else if (is(R::Cut)) Cut();
    else if (is(R::Copy)) Copy();
    else if (is(R::Paste)) Paste();
    else if (is(R::Delete)) Delete();
    else if (is(R::Undo)) Undo();
    else if (is(R::Redo)) Redo();
    else if (is(R::Font)) ShowFontDialog();
    else if (is(R::AlignLeft)) SetAlignment(0);
    else if (is(R::AlignCentre)) SetAlignment(2);
    else if (is(R::AlignRight)) SetAlignment(1);
    else return is(R::AlignParagraph);
    return true;
}

void KWSFormattedEditWindowImpl::ShowContextMenu(LPARAM screenPoint)
{
    KWSEditMenuResources* set = KWSEditMenu();
    if (set == nullptr) return;
    const HWND hwnd = GetWindowHandle();
    int32_t start = -1, end = -1;
    GetSelection(&start, &end);
    POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(screenPoint))),
                static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(screenPoint)))};
    if (point.x == -1 && point.y == -1) {
        const auto at = static_cast<uintptr_t>(SendMessage(hwnd, EM_POSFROMCHAR, static_cast<WPARAM>(std::max(end, 0)), 0));
        point = POINT{static_cast<int16_t>(LOWORD(at)), static_cast<int16_t>(HIWORD(at))};
    } else {
        ScreenToClient(hwnd, &point);
        const auto index = static_cast<int32_t>(SendMessage(hwnd, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&point)));
        if (index < start || index > end) SendMessage(hwnd, EM_SETSEL, static_cast<WPARAM>(index), index);
    }

    using R = KWSEditMenuResources;
    KWSWindowFactoryImpl* factory = set->factory;
    if (!m_defaultMenu.IsValid()) {
        const uint16_t separators[3] = {factory->AllocateCommandID(), factory->AllocateCommandID(),
                                        factory->AllocateCommandID()};
        if (factory->CreateMenuWindow(u"DEFAULT_MENU", kMenuStyle, this, &m_defaultMenu) && m_defaultMenu.IsValid()) {
            auto text = [&](int c) { return set->texts[c].IsValid() ? set->texts[c]->GetBuffer() : u""; };
            KWSMenuWindow* menu = m_defaultMenu.Get();
            menu->AddItem(set->ids[R::Undo], text(R::Undo), set->images[R::UndoImage].Get());
            menu->AddItem(set->ids[R::Redo], text(R::Redo), set->images[R::RedoImage].Get());
            menu->AddItem(separators[0], nullptr, nullptr);
            menu->AddItem(set->ids[R::Cut], text(R::Cut), set->images[R::CutImage].Get());
            menu->AddItem(set->ids[R::Copy], text(R::Copy), set->images[R::CopyImage].Get());
            menu->AddItem(set->ids[R::Paste], text(R::Paste), set->images[R::PasteImage].Get());
            menu->AddItem(set->ids[R::Delete], text(R::Delete), set->images[R::DeleteImage].Get());
            menu->AddItem(separators[1], nullptr, nullptr);
            menu->AddItem(set->ids[R::Font], text(R::Font), set->images[R::FontImage].Get());
            menu->AddItem(set->ids[R::AlignParagraph], text(R::AlignParagraph), nullptr);
            menu->AddChildItem(set->ids[R::AlignParagraph], set->ids[R::AlignLeft], text(R::AlignLeft),
                               set->images[R::AlignLeftImage].Get());
            menu->AddChildItem(set->ids[R::AlignParagraph], set->ids[R::AlignCentre], text(R::AlignCentre),
                               set->images[R::AlignCentreImage].Get());
            menu->AddChildItem(set->ids[R::AlignParagraph], set->ids[R::AlignRight], text(R::AlignRight),
                               set->images[R::AlignRightImage].Get());
            menu->AddItem(separators[2], nullptr, nullptr);
            menu->AddItem(set->ids[R::SelectAll], text(R::SelectAll), nullptr);
        }
        for (uint16_t id : separators) factory->FreeCommandID(id);
        if (!m_defaultMenu.IsValid()) return;
    }
    KWSMenuWindow* menu = m_defaultMenu.Get();
    GetSelection(&start, &end);
    const bool selected = start != end;
    const int32_t alignment = GetAlignment();
    menu->SetItemEnabled(set->ids[R::Undo], CanUndo());
    menu->SetItemEnabled(set->ids[R::Redo], CanRedo());
    menu->SetItemEnabled(set->ids[R::Cut], selected);
    menu->SetItemEnabled(set->ids[R::Copy], selected);
    menu->SetItemEnabled(set->ids[R::Delete], selected);
    menu->SetItemEnabled(set->ids[R::Paste], CanPaste());
    menu->SetItemChecked(set->ids[R::AlignLeft], alignment == 0);
    menu->SetItemChecked(set->ids[R::AlignCentre], alignment == 2);
    menu->SetItemChecked(set->ids[R::AlignRight], alignment == 1);
    m_menuBusy = true;
    ShowPopupMenu(menu, static_cast<float>(point.x), static_cast<float>(point.y));
    m_menuBusy = false;
}

void KWSFormattedEditWindowImpl::ShowFontDialog()
{
    KWSEditMenuResources* set = KWSEditMenu();
    if (set == nullptr) return;
    KDKPtr<KOSString> face;
    GetFontName(&face);
    KDKPtr<KWSFontWindow> dialog;
    if (!set->factory->CreateFontWindow(face.IsValid() ? face->GetBuffer() : u"", static_cast<float>(GetFontSize()),
                                        GetTextColor(), GetFontStyle(), GetFontStyleMask(), &dialog) ||
        !dialog.IsValid())
        return;
    m_fontDialog = dialog.Get();
    KDKPtr<KWSWindow> self(this); // held while the dialog runs
    if (dialog->DoModal(this) == 1) {
        KDKPtr<KOSString> name;
        dialog->GetFaceName(&name);
        const int32_t size = dialog->GetPointSize();
        const uint32_t colour = dialog->GetColor();
        const uint32_t style = dialog->GetFontStyle();
        const uint32_t mask = dialog->GetFontStyleMask();
        if (name.IsValid() && name->GetBuffer()[0] != 0) SetFontName(name->GetBuffer());
        if (size != 0) SetFontSize(size);
        if (colour != 0xFFFFFF) SetTextColor(colour);
        SetFontStyle(style, mask);
        SetFocus();
    }
    m_fontDialog = nullptr;
}

// ---- Messages and events -----------------------------------------------------------------------

void KWSFormattedEditWindowImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (KOSEventGroupOf(data->code) == KWS_FAMILY_COMMAND && KOSEventCodeOf(data->code) == KWS_COMMAND_COMMAND)
        RunCommand(static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command);
    KWSTextWindowCommon::OnEvent(event);
}

uint32_t KWSFormattedEditWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                  LRESULT* result)
{
    SeeMessage(hwnd, message);
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_SETFOCUS:
        SetZoom();
        return KWS_PRE_CONTINUE;
    case WM_KEYDOWN:
        if (wParam == 'V' && IsPasteBlocked()) {
            *result = 0;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    case EM_CANPASTE:
        if (IsPasteBlocked()) {
            *result = 0;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    case WM_CHAR:
        if (m_growWhileTyping) {
            GrowWhileTyping(wParam, lParam);
            *result = 0;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || header->hwndFrom != hwnd) return KWS_PRE_CONTINUE;
        if (header->code == EN_SELCHANGE) {
            KWSRaiseTextEvent(1, this, GetCaster());
        } else if (header->code == EN_REQUESTRESIZE) {
            m_resizePending = false;
            if (m_autoSize) OnRequestResize(reinterpret_cast<const REQRESIZE*>(lParam)->rc);
        }
        return KWS_PRE_CONTINUE;
    }
    case WM_CONTEXTMENU:
        ShowContextMenu(lParam);
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_STYLECHANGED: {
        const auto* change = reinterpret_cast<const STYLESTRUCT*>(lParam);
        if (static_cast<int>(wParam) == GWL_STYLE && change != nullptr &&
            ((change->styleOld ^ change->styleNew) & ES_READONLY) != 0) {
            KWSRaiseTextEvent(2, this, GetCaster());
            return KWS_PRE_DEFAULT;
        }
        return KWS_PRE_CONTINUE;
    }
    case WM_COMMAND: {
        const WORD code = HIWORD(static_cast<uintptr_t>(wParam));
        *result = 0;
        if (code == EN_CHANGE) {
            KWSRaiseTextEvent(0, this, GetCaster());
        } else if (code == 0 && m_menuBusy) {
            // The menu is still up: the command runs once it has closed.
            PostMessage(hwnd, WM_COMMAND, wParam, lParam);
            return KWS_PRE_DEFAULT;
        } else if (code == 0) {
            RunCommand(LOWORD(static_cast<uintptr_t>(wParam)));
        }
        return KWS_PRE_HANDLED;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
