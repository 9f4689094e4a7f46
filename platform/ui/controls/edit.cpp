// The "Edit" class: a single-line or multi-line text field with a caret, selection, one level
// of undo, the clipboard commands and password masking.
#include <algorithm>
#include <optional>
#include <vector>

#include "controls_internal.h"
#include "kpl/caret.h"
#include "kpl/clipboard.h"
#include "kpl/error.h"
#include "kpl/input.h"

namespace kpl::controls {
namespace {

constexpr int kDefaultLimit = 30000;
constexpr int kMargin = 2;
constexpr DWORD kUnsupportedStyles = ES_UPPERCASE | ES_LOWERCASE | ES_OEMCONVERT | ES_NUMBER;

struct EditState {
    std::u16string text; // multi-line controls hold CR LF line breaks
    int anchor = 0;      // the selection runs from the anchor to the caret
    int caret = 0;
    int limit = kDefaultLimit;
    char16_t password = 0;
    bool modified = false;
    bool canUndo = false;
    std::u16string undoText;
    int undoAnchor = 0;
    int undoCaret = 0;
    int firstLine = 0; // multi-line: the top visible line
    int xOffset = 0;   // pixels scrolled to the left
    bool dragging = false;
    std::optional<gdiplus::Font> font; // set by WM_SETFONT; the UI font without one
    int lineHeight = 0;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }
bool MultiLine(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
bool ReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }
int Length(const EditState& st) { return static_cast<int>(st.text.size()); }
int SelStart(const EditState& st) { return std::min(st.anchor, st.caret); }
int SelEnd(const EditState& st) { return std::max(st.anchor, st.caret); }

// The width and height `text` takes on one line in the field's font.
SIZE Measure(const EditState& st, std::u16string_view text)
{
    if (!st.font) return MeasureText(text);
    if (text.empty()) return {0, 0};
    gdiplus::Bitmap scratch(1, 1);
    auto g = gdiplus::Graphics::FromImage(&scratch);
    if (!g) return {0, 0};
    gdiplus::StringFormat format;
    format.flags = gdiplus::StringFormatFlagsNoWrap;
    gdiplus::RectF box{};
    g->MeasureString(text.data(), static_cast<int>(text.size()), *st.font, {0, 0, 0, 0}, format, &box);
    return {static_cast<LONG>(box.Width + 0.999f), static_cast<LONG>(box.Height + 0.999f)};
}

int LineHeightOf(const EditState& st)
{
    static const int uiHeight = std::max<int>(14, MeasureText(u"Ay").cy + 1);
    return st.font ? std::max<int>(1, Measure(st, u"Ay").cy + 1) : uiHeight;
}
int LineHeight(const EditState& st) { return st.lineHeight; }

int Inset(HWND hwnd)
{
    return ((StyleOf(hwnd) & WS_BORDER) || (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) ? 1 : 0;
}

// Line starts (character indexes). A single-line control has one line whatever it holds.
std::vector<int> LineStarts(HWND hwnd, const EditState& st)
{
    std::vector<int> starts{0};
    if (!MultiLine(hwnd)) return starts;
    for (size_t i = 0; i + 1 < st.text.size(); ++i)
        if (st.text[i] == u'\r' && st.text[i + 1] == u'\n') starts.push_back(static_cast<int>(i + 2));
    return starts;
}

// The end of line `line` (before its CR LF).
int LineEnd(const EditState& st, const std::vector<int>& starts, size_t line)
{
    return line + 1 < starts.size() ? starts[line + 1] - 2 : Length(st);
}

size_t LineOf(const std::vector<int>& starts, int index)
{
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin() - 1);
}

// What the field shows of [from, to): the password character in place of every character.
std::u16string Shown(const EditState& st, int from, int to)
{
    if (to <= from) return {};
    if (st.password) return std::u16string(static_cast<size_t>(to - from), st.password);
    return st.text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

int TextWidth(const EditState& st, int from, int to) { return to > from ? Measure(st, Shown(st, from, to)).cx : 0; }

RECT TextArea(HWND hwnd)
{
    RECT r = ClientRect(hwnd);
    const int inset = Inset(hwnd) + kMargin;
    return RECT{r.left + inset, r.top + Inset(hwnd) + 1, r.right - inset, r.bottom - Inset(hwnd)};
}

int VisibleLines(HWND hwnd, const EditState& st)
{
    const RECT a = TextArea(hwnd);
    return std::max(1, static_cast<int>(a.bottom - a.top) / LineHeight(st));
}

// The client x of the start of the line [begin, end): ES_CENTER centres a line narrower than
// the text area; a wider one starts at the area's left, scrolled like any other.
LONG LineLeft(HWND hwnd, const EditState& st, int begin, int end)
{
    const RECT a = TextArea(hwnd);
    LONG left = a.left - st.xOffset;
    if (StyleOf(hwnd) & ES_CENTER) left += std::max<LONG>(0, (a.right - a.left - TextWidth(st, begin, end)) / 2);
    return left;
}

// The client position of character `index` (its left edge on its line's top).
POINT PosOf(HWND hwnd, const EditState& st, int index)
{
    const std::vector<int> starts = LineStarts(hwnd, st);
    const size_t line = LineOf(starts, index);
    const RECT a = TextArea(hwnd);
    return POINT{LineLeft(hwnd, st, starts[line], LineEnd(st, starts, line)) + TextWidth(st, starts[line], index),
                 a.top + (static_cast<int>(line) - st.firstLine) * LineHeight(st)};
}

// The character boundary nearest to a client point.
int IndexAt(HWND hwnd, const EditState& st, POINT p)
{
    const std::vector<int> starts = LineStarts(hwnd, st);
    const RECT a = TextArea(hwnd);
    const int row = st.firstLine + (p.y < a.top ? -1 : static_cast<int>(p.y - a.top) / LineHeight(st));
    const size_t line = static_cast<size_t>(std::clamp(row, 0, static_cast<int>(starts.size()) - 1));
    const int begin = starts[line];
    const int end = LineEnd(st, starts, line);
    const int x = p.x - LineLeft(hwnd, st, begin, end);
    int previous = 0;
    for (int i = begin; i < end; ++i) {
        const int right = TextWidth(st, begin, i + 1);
        if (x < (previous + right) / 2) return i;
        previous = right;
    }
    return end;
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, true); }

void PlaceCaret(HWND hwnd, const EditState& st)
{
    if (!HasFocus(hwnd)) return;
    const POINT p = PosOf(hwnd, st, st.caret);
    SetCaretPos(p.x, p.y);
}

// Scrolls so that the caret is in view.
void ScrollToCaret(HWND hwnd, EditState* st)
{
    const std::vector<int> starts = LineStarts(hwnd, *st);
    const int line = static_cast<int>(LineOf(starts, st->caret));
    const int visible = VisibleLines(hwnd, *st);
    if (line < st->firstLine) st->firstLine = line;
    else if (line >= st->firstLine + visible) st->firstLine = line - visible + 1;
    const RECT a = TextArea(hwnd);
    const int width = std::max<int>(1, a.right - a.left);
    const int x = TextWidth(*st, starts[static_cast<size_t>(line)], st->caret);
    if (x < st->xOffset) st->xOffset = std::max(0, x - width / 3);
    else if (x > st->xOffset + width - 1) st->xOffset = x - width + width / 3;
    PlaceCaret(hwnd, *st);
}

void SetSelection(HWND hwnd, EditState* st, int anchor, int caret)
{
    st->anchor = std::clamp(anchor, 0, Length(*st));
    st->caret = std::clamp(caret, 0, Length(*st));
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
}

void RememberUndo(EditState* st)
{
    st->undoText = st->text;
    st->undoAnchor = st->anchor;
    st->undoCaret = st->caret;
    st->canUndo = true;
}

enum class Origin { User, Program };

// Replaces the selection with `text`. Line breaks of a single-line field end the insertion; the
// text limit cuts what the user enters. False when nothing could be inserted.
bool Replace(HWND hwnd, EditState* st, std::u16string text, bool undoable, Origin origin)
{
    if (!MultiLine(hwnd)) {
        const size_t br = text.find_first_of(u"\r\n");
        if (br != std::u16string::npos) text.resize(br);
    }
    const int start = SelStart(*st);
    const int end = SelEnd(*st);
    const int room = std::max(0, st->limit - (Length(*st) - (end - start)));
    bool full = false;
    if (static_cast<int>(text.size()) > room) {
        text.resize(static_cast<size_t>(room));
        // Never split a CR LF pair.
        if (!text.empty() && text.back() == u'\r') text.pop_back();
        full = true;
    }
    if (text.empty() && start == end) {
        if (full) NotifyCommand(hwnd, EN_MAXTEXT);
        return false;
    }
    if (undoable) RememberUndo(st);
    st->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
    st->anchor = st->caret = start + static_cast<int>(text.size());
    st->modified = true;
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
    NotifyCommand(hwnd, EN_UPDATE);
    NotifyCommand(hwnd, EN_CHANGE);
    if (full && origin == Origin::User) NotifyCommand(hwnd, EN_MAXTEXT);
    return true;
}

bool CopySelection(HWND hwnd, const EditState& st)
{
    if (st.password || SelStart(st) == SelEnd(st)) return false;
    std::u16string text = st.text.substr(static_cast<size_t>(SelStart(st)), static_cast<size_t>(SelEnd(st) - SelStart(st)));
    if (!OpenClipboard(hwnd)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    bool done = false;
    if (auto* bytes = static_cast<char16_t*>(GlobalLock(block))) {
        std::copy(text.begin(), text.end(), bytes);
        bytes[text.size()] = 0;
        GlobalUnlock(block);
        done = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    if (!done && block) GlobalFree(block);
    CloseClipboard();
    return done;
}

void Paste(HWND hwnd, EditState* st)
{
    if (ReadOnly(hwnd) || !OpenClipboard(hwnd)) return;
    std::u16string text;
    if (auto block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
        if (const auto* bytes = static_cast<const char16_t*>(GlobalLock(block))) {
            const size_t units = GlobalSize(block) / sizeof(char16_t);
            text.assign(bytes, std::find(bytes, bytes + units, u'\0'));
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    Replace(hwnd, st, std::move(text), true, Origin::User);
}

bool Undo(HWND hwnd, EditState* st)
{
    if (!st->canUndo) return false;
    std::swap(st->text, st->undoText);
    std::swap(st->anchor, st->undoAnchor);
    std::swap(st->caret, st->undoCaret);
    st->anchor = std::clamp(st->anchor, 0, Length(*st));
    st->caret = std::clamp(st->caret, 0, Length(*st));
    st->modified = true;
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
    NotifyCommand(hwnd, EN_UPDATE);
    NotifyCommand(hwnd, EN_CHANGE);
    return true;
}

// One step of the caret by a key; CR LF counts as one step.
int StepLeft(const EditState& st, int i)
{
    if (i >= 2 && st.text[static_cast<size_t>(i - 1)] == u'\n' && st.text[static_cast<size_t>(i - 2)] == u'\r') return i - 2;
    return std::max(0, i - 1);
}

int StepRight(const EditState& st, int i)
{
    if (i + 1 < Length(st) && st.text[static_cast<size_t>(i)] == u'\r' && st.text[static_cast<size_t>(i + 1)] == u'\n') return i + 2;
    return std::min(Length(st), i + 1);
}

// The caret moved `lines` lines up or down, keeping its horizontal position.
int LineMove(HWND hwnd, const EditState& st, int lines)
{
    const POINT p = PosOf(hwnd, st, st.caret);
    return IndexAt(hwnd, st, POINT{p.x, p.y + lines * LineHeight(st) + LineHeight(st) / 2});
}

void KeyDown(HWND hwnd, EditState* st, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const std::vector<int> starts = LineStarts(hwnd, *st);
    const size_t line = LineOf(starts, st->caret);
    int to = -1;
    switch (key) {
    case VK_LEFT:
        to = !shift && !control && st->anchor != st->caret ? SelStart(*st) : control ? WordLeft(st->text, st->caret) : StepLeft(*st, st->caret);
        break;
    case VK_RIGHT:
        to = !shift && !control && st->anchor != st->caret ? SelEnd(*st) : control ? WordRight(st->text, st->caret) : StepRight(*st, st->caret);
        break;
    case VK_UP: to = MultiLine(hwnd) ? LineMove(hwnd, *st, -1) : StepLeft(*st, st->caret); break;
    case VK_DOWN: to = MultiLine(hwnd) ? LineMove(hwnd, *st, 1) : StepRight(*st, st->caret); break;
    case VK_PRIOR: to = LineMove(hwnd, *st, -VisibleLines(hwnd, *st)); break;
    case VK_NEXT: to = LineMove(hwnd, *st, VisibleLines(hwnd, *st)); break;
    case VK_HOME: to = control ? 0 : starts[line]; break;
    case VK_END: to = control ? Length(*st) : LineEnd(*st, starts, line); break;
    case VK_DELETE:
        if (ReadOnly(hwnd)) return;
        if (shift) {
            SendMessage(hwnd, WM_CUT, 0, 0);
            return;
        }
        if (st->anchor == st->caret) {
            if (st->caret >= Length(*st)) return;
            st->anchor = StepRight(*st, st->caret);
        }
        Replace(hwnd, st, {}, true, Origin::User);
        return;
    case VK_INSERT:
        if (control) SendMessage(hwnd, WM_COPY, 0, 0);
        else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
        return;
    default: return;
    }
    SetSelection(hwnd, st, shift ? st->anchor : to, to);
}

void Char(HWND hwnd, EditState* st, char16_t c)
{
    switch (c) {
    case 0x01: SetSelection(hwnd, st, 0, Length(*st)); return; // Ctrl+A
    case 0x03: SendMessage(hwnd, WM_COPY, 0, 0); return;
    case 0x16: SendMessage(hwnd, WM_PASTE, 0, 0); return;
    case 0x18: SendMessage(hwnd, WM_CUT, 0, 0); return;
    case 0x1A: SendMessage(hwnd, WM_UNDO, 0, 0); return;
    default: break;
    }
    if (ReadOnly(hwnd)) return;
    if (c == u'\b') {
        if (st->anchor == st->caret) {
            if (st->caret == 0) return;
            st->anchor = StepLeft(*st, st->caret);
        }
        Replace(hwnd, st, {}, true, Origin::User);
        return;
    }
    if (c == u'\r' || c == u'\n') {
        if (MultiLine(hwnd)) Replace(hwnd, st, u"\r\n", true, Origin::User);
        return;
    }
    if (c < 0x20 && c != u'\t') return;
    if (c == u'\t' && !MultiLine(hwnd)) return;
    Replace(hwnd, st, std::u16string(1, c), true, Origin::User);
}

// One line of the field's text in its font, from the top left of `r`.
void DrawLine(Painter& p, const EditState& st, std::u16string_view text, const RECT& r, gdiplus::ARGB colour)
{
    if (!st.font) {
        p.Text(text, r, colour, HAlign::Left, VAlign::Top, Wrap::No);
        return;
    }
    if (text.empty() || r.right <= r.left || r.bottom <= r.top) return;
    gdiplus::StringFormat format;
    format.flags |= gdiplus::StringFormatFlagsNoWrap;
    p.G().DrawString(text.data(), static_cast<int>(text.size()), *st.font,
                     {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                      static_cast<float>(r.bottom - r.top)},
                     format, colour);
}

void PaintEdit(HWND hwnd, HDC dc)
{
    auto* st = StateOf<EditState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT r = ClientRect(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool readOnly = ReadOnly(hwnd);
    p.Fill(r, SysArgb(enabled && !readOnly ? COLOR_WINDOW : COLOR_BTNFACE));
    const RECT a = TextArea(hwnd);
    const std::vector<int> starts = LineStarts(hwnd, *st);
    const bool showSelection = HasFocus(hwnd) || (StyleOf(hwnd) & ES_NOHIDESEL);
    const int selStart = SelStart(*st), selEnd = SelEnd(*st);
    const gdiplus::ARGB textColour = SysArgb(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    for (size_t line = static_cast<size_t>(std::max(0, st->firstLine)); line < starts.size(); ++line) {
        const LONG top = a.top + (static_cast<LONG>(line) - st->firstLine) * LineHeight(*st);
        if (top >= a.bottom) break;
        const int begin = starts[line];
        const int end = LineEnd(*st, starts, line);
        const LONG left = LineLeft(hwnd, *st, begin, end);
        const RECT lineRect{left, top, std::max<LONG>(a.right, left + TextWidth(*st, begin, end) + 1), top + LineHeight(*st)};
        DrawLine(p, *st, Shown(*st, begin, end), lineRect, textColour);
        const int from = std::max(selStart, begin), to = std::min(selEnd, end);
        if (showSelection && from < to) {
            // The selected run drawn again in the highlight colours over its own background.
            const RECT sel{left + TextWidth(*st, begin, from), top, left + TextWidth(*st, begin, to), top + LineHeight(*st)};
            p.Fill(sel, SysArgb(COLOR_HIGHLIGHT));
            DrawLine(p, *st, Shown(*st, from, to), {sel.left, sel.top, sel.right + 1, sel.bottom},
                     SysArgb(COLOR_HIGHLIGHTTEXT));
        }
    }
    if (Inset(hwnd)) p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNHIGHLIGHT));
}


} // namespace

// Follows the Edit control: single-line (scrolling sideways) and multi-line (ES_MULTILINE, lines
// broken at CR LF) text, selection by keys and mouse, the caret while focused, one level of undo,
// WM_CUT / WM_COPY / WM_PASTE / WM_CLEAR / WM_UNDO with the clipboard's Unicode text, the text
// limit (30000 at first), read-only fields and a password character. EN_CHANGE and EN_UPDATE
// follow every change of the text except WM_SETTEXT of a multi-line control; EN_SETFOCUS,
// EN_KILLFOCUS and EN_MAXTEXT as on Windows. ES_CENTER centres each line narrower than the field.
// WM_SETFONT: this layer has no font handles, so wParam is a `const gdiplus::Font*`, copied by
// the field (null returns to the UI font), and LOWORD(lParam) redraws; WM_GETFONT answers the
// field's copy, or null while it shows the UI font.
// Notes: case-converting, OEM and number-only styles fail creation (ERROR_NOT_SUPPORTED);
// multi-line text is not wrapped at the field's width; there are no scroll bars (the field
// scrolls with the caret and the mouse wheel); a password field never copies to the clipboard;
// WM_CONTEXTMENU goes to DefWindowProc (the control has no menu of its own).
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<EditState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (static_cast<DWORD>(cs->style) & kUnsupportedStyles) {
            KPL_CONTROLS_UNSUPPORTED("edit control style");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        auto* state = new EditState;
        state->lineHeight = LineHeightOf(*state);
        if (static_cast<DWORD>(cs->style) & ES_PASSWORD) state->password = u'*';
        if (cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) state->text = cs->lpszName;
        SetState(hwnd, state);
        return TRUE;
    }
    case WM_NCDESTROY:
        if (HasFocus(hwnd)) DestroyCaret();
        SetState<EditState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintEdit(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintEdit(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills the whole field
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (MultiLine(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        st->text = text ? text : u"";
        st->anchor = st->caret = 0;
        st->firstLine = st->xOffset = 0;
        st->canUndo = false;
        st->modified = false;
        PlaceCaret(hwnd, *st);
        Redraw(hwnd);
        if (!MultiLine(hwnd)) {
            NotifyCommand(hwnd, EN_UPDATE);
            NotifyCommand(hwnd, EN_CHANGE);
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0) return 0;
        const size_t copied = std::min(st->text.size(), static_cast<size_t>(wParam - 1));
        st->text.copy(buffer, copied);
        buffer[copied] = 0;
        return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH:
        return Length(*st);
    case WM_SETFOCUS:
        CreateCaret(hwnd, nullptr, 1, LineHeight(*st));
        PlaceCaret(hwnd, *st);
        ShowCaret(hwnd);
        Redraw(hwnd);
        NotifyCommand(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        DestroyCaret();
        Redraw(hwnd);
        NotifyCommand(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        Redraw(hwnd);
        return 0;
    case WM_SIZE:
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return 0;
    case WM_STYLECHANGED:
        PlaceCaret(hwnd, *st);
        Redraw(hwnd);
        return 0;
    case WM_SETFONT: {
        const auto* font = reinterpret_cast<const gdiplus::Font*>(wParam);
        if (font) st->font = *font;
        else st->font.reset();
        st->lineHeight = LineHeightOf(*st);
        const bool focused = HasFocus(hwnd);
        if (focused) CreateCaret(hwnd, nullptr, 1, LineHeight(*st)); // the caret takes the new line's height
        ScrollToCaret(hwnd, st);
        if (focused) ShowCaret(hwnd);
        if (LOWORD(static_cast<uintptr_t>(lParam))) Redraw(hwnd);
        return 0;
    }
    case WM_GETFONT:
        return st->font ? reinterpret_cast<LRESULT>(&*st->font) : 0;
    case WM_LBUTTONDOWN: {
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        const int at = IndexAt(hwnd, *st, PointOf(lParam));
        SetSelection(hwnd, st, (wParam & MK_SHIFT) ? st->anchor : at, at);
        st->dragging = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->dragging) {
            const int at = IndexAt(hwnd, *st, PointOf(lParam));
            if (at != st->caret) SetSelection(hwnd, st, st->anchor, at);
        }
        return 0;
    case WM_LBUTTONUP:
        if (st->dragging) {
            st->dragging = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        st->dragging = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        const auto [begin, end] = WordAt(st->text, IndexAt(hwnd, *st, PointOf(lParam)));
        SetSelection(hwnd, st, begin, end);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        if (!MultiLine(hwnd)) return 0;
        const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
        const int lines = static_cast<int>(LineStarts(hwnd, *st).size());
        st->firstLine = std::clamp(st->firstLine - 3 * notches, 0, std::max(0, lines - VisibleLines(hwnd, *st)));
        PlaceCaret(hwnd, *st);
        Redraw(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        KeyDown(hwnd, st, wParam);
        return 0;
    case WM_CHAR:
        Char(hwnd, st, static_cast<char16_t>(wParam));
        return 0;
    case WM_CUT:
        if (ReadOnly(hwnd) || !CopySelection(hwnd, *st)) return 0;
        Replace(hwnd, st, {}, true, Origin::User);
        return 0;
    case WM_COPY:
        CopySelection(hwnd, *st);
        return 0;
    case WM_PASTE:
        Paste(hwnd, st);
        return 0;
    case WM_CLEAR:
        if (!ReadOnly(hwnd) && st->anchor != st->caret) Replace(hwnd, st, {}, true, Origin::User);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        return Undo(hwnd, st) ? TRUE : FALSE;
    case EM_CANUNDO:
        return st->canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        st->canUndo = false;
        st->undoText.clear();
        return 0;
    case EM_GETSEL:
        return AnswerGetSel(SelStart(*st), SelEnd(*st), wParam, lParam);
    case EM_SETSEL: {
        const auto start = static_cast<intptr_t>(static_cast<int>(wParam));
        const auto end = static_cast<intptr_t>(static_cast<int>(lParam));
        if (start == -1) {
            SetSelection(hwnd, st, st->caret, st->caret); // drops the selection, keeps the caret
            return 0;
        }
        const int from = start < 0 ? Length(*st) : static_cast<int>(std::min<intptr_t>(start, Length(*st)));
        const int to = end < 0 ? Length(*st) : static_cast<int>(std::min<intptr_t>(end, Length(*st)));
        SetSelection(hwnd, st, from, to);
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        Replace(hwnd, st, text ? text : u"", wParam != 0, Origin::Program);
        return 0;
    }
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return TRUE;
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(hwnd);
        const DWORD wanted = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
        if (wanted != style) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
        return TRUE;
    }
    case EM_LIMITTEXT:
        st->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        return st->limit;
    case EM_SETPASSWORDCHAR:
        st->password = static_cast<char16_t>(wParam);
        {
            const DWORD style = StyleOf(hwnd);
            const DWORD wanted = st->password ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD);
            if (wanted != style) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
        }
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return 0;
    case EM_GETPASSWORDCHAR:
        return st->password;
    case EM_GETMODIFY:
        return st->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        st->modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(LineStarts(hwnd, *st).size());
    case EM_GETFIRSTVISIBLELINE:
        return MultiLine(hwnd) ? st->firstLine : 0;
    case EM_LINEINDEX: {
        const std::vector<int> starts = LineStarts(hwnd, *st);
        const auto line = static_cast<intptr_t>(static_cast<int>(wParam));
        if (line == -1) return starts[LineOf(starts, st->caret)];
        return line >= 0 && static_cast<size_t>(line) < starts.size() ? starts[static_cast<size_t>(line)] : -1;
    }
    case EM_LINEFROMCHAR: {
        const std::vector<int> starts = LineStarts(hwnd, *st);
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        return static_cast<LRESULT>(LineOf(starts, index < 0 ? SelStart(*st) : static_cast<int>(std::min<intptr_t>(index, Length(*st)))));
    }
    case EM_LINELENGTH: {
        const std::vector<int> starts = LineStarts(hwnd, *st);
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        const size_t line = LineOf(starts, index < 0 ? st->caret : static_cast<int>(std::min<intptr_t>(index, Length(*st))));
        return LineEnd(*st, starts, line) - starts[line];
    }
    case EM_POSFROMCHAR: {
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        if (index < 0 || index > Length(*st)) return -1;
        const POINT p = PosOf(hwnd, *st, static_cast<int>(index));
        return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    }
    case EM_CHARFROMPOS: {
        const int at = IndexAt(hwnd, *st, PointOf(lParam));
        const size_t line = LineOf(LineStarts(hwnd, *st), at);
        return MAKELPARAM(static_cast<WORD>(at), static_cast<WORD>(line));
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
