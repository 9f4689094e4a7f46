// The "RICHEDIT50W" class: formatted multi-line text over the RTF component's document model,
// reader, writer and layout. Each paragraph is laid out on its own and kept until it changes, so
// an edit lays out only the paragraphs it touches.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "controls_internal.h"
#include "kpl/caret.h"
#include "kpl/clipboard.h"
#include "kpl/input.h"
#include "kpl/richedit.h"
#include "kpl/scrollbar.h"
#include "kpl/surface.h"
#include "kpl/text.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "krtf/RtfWriter.h"
#include "richedit_model.h"

namespace kpl::controls {
namespace {

using rich::CharFormat;
using rich::Document;
using rich::Fragment;
using rich::ParaFormat;

constexpr int kDefaultLimit = 32767;
constexpr int kMaxLimit = 0x7FFFFFFE;
constexpr size_t kUndoLevels = 100;
// What a stream may bring in at most; the rest is not read.
constexpr size_t kMaxStreamBytes = size_t{64} << 20;
constexpr int kWheelLines = 3;

struct UndoStep {
    int from = 0;
    int length = 0;          // what the step put in at `from`
    Fragment removed;        // what it replaced
    bool typing = false;     // typed characters join the step before them
    // A change of paragraph formats only: the paragraphs from `from` had these formats.
    std::vector<ParaFormat> paragraphs;
    bool paragraphStep = false;
    int anchor = 0;          // the selection before the step
    int caret = 0;
};

struct ParaView {
    std::shared_ptr<krtf::RtfLayout> layout; // null until laid out
    double height = 0;                       // unzoomed pixels
};

struct RichState {
    Document doc;
    int anchor = 0;
    int caret = 0;
    std::optional<uint32_t> insertFormat; // set by a format change at an empty selection
    int limit = kDefaultLimit;
    DWORD eventMask = 0;
    COLORREF background = 0;
    bool systemBackground = true;
    int zoomNumerator = 0; // 0: no zoom
    int zoomDenominator = 0;
    // EM_SETRECT, kept as its distances from the client edges (left, top, right, bottom), so that
    // the formatting rectangle follows the control when it is resized; small margins otherwise.
    std::optional<RECT> formatInsets;
    std::vector<UndoStep> undo;
    std::vector<UndoStep> redo;
    // Layout.
    std::vector<ParaView> views;
    std::vector<double> tops; // zoomed, per paragraph
    double layoutWidth = -2;  // the width the views were made for
    double contentHeight = 0;
    double contentWidth = 0;  // zoomed: the widest line
    int lastRequestedHeight = -1;
    int yOffset = 0;
    int xOffset = 0;
    bool dragging = false;
    int notifiedAnchor = 0;
    int notifiedCaret = 0;
    int caretHeight = 0;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }
bool ReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }
bool MultiLine(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
// Lines wrap at the formatting rectangle unless the control scrolls sideways.
bool Wraps(HWND hwnd) { return (StyleOf(hwnd) & ES_AUTOHSCROLL) == 0; }
int SelStart(const RichState& st) { return std::min(st.anchor, st.caret); }
int SelEnd(const RichState& st) { return std::max(st.anchor, st.caret); }

double Zoom(const RichState& st)
{
    return st.zoomNumerator > 0 && st.zoomDenominator > 0 ? static_cast<double>(st.zoomNumerator) / st.zoomDenominator : 1.0;
}

RECT FormatRect(HWND hwnd, const RichState& st)
{
    const RECT r = ClientRect(hwnd);
    if (const auto& in = st.formatInsets)
        return RECT{r.left + in->left, r.top + in->top, std::max(r.left + in->left, r.right - in->right),
                    std::max(r.top + in->top, r.bottom - in->bottom)};
    return RECT{r.left + 2, r.top + 1, std::max(r.left + 2, r.right - 2), std::max(r.top + 1, r.bottom - 1)};
}

// ---- Layout ------------------------------------------------------------------------------------

void InvalidateParagraphs(RichState* st, int first, int last)
{
    for (int p = std::max(0, first); p <= last && p < static_cast<int>(st->views.size()); ++p)
        st->views[static_cast<size_t>(p)].layout.reset();
}

// Keeps the views in step with a replacement of [from, to) that brought `breaks` new breaks.
void SpliceViews(RichState* st, int firstParagraph, int removedBreaks, int insertedBreaks)
{
    auto& v = st->views;
    const auto first = static_cast<size_t>(std::min<int>(firstParagraph, static_cast<int>(v.size())));
    const auto erased = std::min(v.size() - first, static_cast<size_t>(removedBreaks + 1));
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(first + erased));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(first), static_cast<size_t>(insertedBreaks + 1), ParaView{});
}

std::shared_ptr<krtf::RtfLayout> LayOutParagraph(const Document& doc, int p, double width)
{
    krtf::RtfDocument one = doc.ToRtf(doc.ParagraphStart(p), doc.ParagraphEnd(p));
    // Long runs go to the layout in pieces cut after spaces, so that breaking a long paragraph
    // into lines shapes the pieces around each break, not the rest of the run.
    constexpr size_t kPiece = 256;
    for (krtf::RtfParagraph& para : one.paragraphs) {
        std::vector<krtf::RtfRun> pieces;
        for (krtf::RtfRun& run : para.runs) {
            size_t begin = 0;
            while (run.text.size() - begin > kPiece) {
                size_t cut = run.text.find(u' ', begin + kPiece);
                if (cut == std::u16string::npos || cut + 1 >= run.text.size()) break;
                pieces.push_back(krtf::RtfRun{run.text.substr(begin, cut + 1 - begin), run.format});
                begin = cut + 1;
            }
            pieces.push_back(krtf::RtfRun{run.text.substr(begin), run.format});
        }
        para.runs = std::move(pieces);
    }
    return std::make_shared<krtf::RtfLayout>(one, width);
}

void EnsureLayout(HWND hwnd, RichState* st)
{
    const RECT f = FormatRect(hwnd, *st);
    const double zoom = Zoom(*st);
    const double width = Wraps(hwnd) ? std::max(1.0, (f.right - f.left) / zoom) : krtf::kRtfNoWrap;
    if (width != st->layoutWidth || st->views.size() != static_cast<size_t>(st->doc.ParagraphCount())) {
        st->views.clear();
        st->views.resize(static_cast<size_t>(st->doc.ParagraphCount()));
        st->layoutWidth = width;
    }
    st->tops.resize(st->views.size());
    double y = 0, widest = 0;
    for (size_t p = 0; p < st->views.size(); ++p) {
        ParaView& view = st->views[p];
        if (!view.layout) {
            view.layout = LayOutParagraph(st->doc, static_cast<int>(p), width);
            view.height = view.layout->Height();
        }
        st->tops[p] = y;
        y += view.height * zoom;
        widest = std::max(widest, view.layout->Width());
    }
    st->contentHeight = y;
    st->contentWidth = widest * zoom;
}

struct CaretPlace {
    int x = 0;
    int y = 0;
    int height = 0;
};

CaretPlace PlaceOf(HWND hwnd, RichState* st, int index)
{
    EnsureLayout(hwnd, st);
    const RECT f = FormatRect(hwnd, *st);
    const double zoom = Zoom(*st);
    const int p = st->doc.ParagraphOf(std::clamp(index, 0, st->doc.Length()));
    const auto c = st->views[static_cast<size_t>(p)].layout->CaretAt(0, static_cast<size_t>(index - st->doc.ParagraphStart(p)));
    return CaretPlace{f.left - st->xOffset + static_cast<int>(std::lround(c.x * zoom)),
                      f.top - st->yOffset + static_cast<int>(std::lround(st->tops[static_cast<size_t>(p)] + c.top * zoom)),
                      std::max(1, static_cast<int>(std::lround(c.height * zoom)))};
}

int IndexAt(HWND hwnd, RichState* st, POINT pt)
{
    EnsureLayout(hwnd, st);
    const RECT f = FormatRect(hwnd, *st);
    const double zoom = Zoom(*st);
    const double y = pt.y - f.top + st->yOffset;
    const auto found = std::upper_bound(st->tops.begin(), st->tops.end(), y);
    const int p = std::max(0, static_cast<int>(found - st->tops.begin()) - 1);
    const auto hit = st->views[static_cast<size_t>(p)].layout->HitTest((pt.x - f.left + st->xOffset) / zoom,
                                                                       (y - st->tops[static_cast<size_t>(p)]) / zoom);
    const int start = st->doc.ParagraphStart(p);
    return std::min(start + static_cast<int>(hit.unit), st->doc.ParagraphEnd(p));
}

// Display lines: the first position of each, in order.
std::vector<int> DisplayLines(HWND hwnd, RichState* st)
{
    EnsureLayout(hwnd, st);
    std::vector<int> lines;
    for (int p = 0; p < st->doc.ParagraphCount(); ++p)
        for (size_t unit : st->views[static_cast<size_t>(p)].layout->LineStarts(0))
            lines.push_back(st->doc.ParagraphStart(p) + static_cast<int>(unit));
    return lines;
}

int LineOfIndex(const std::vector<int>& lines, int index)
{
    return std::max(0, static_cast<int>(std::upper_bound(lines.begin(), lines.end(), index) - lines.begin()) - 1);
}

// The end of display line `line` (before a break that ends it).
int LineEndOf(RichState* st, const std::vector<int>& lines, int line)
{
    const int paraEnd = st->doc.ParagraphEnd(st->doc.ParagraphOf(lines[static_cast<size_t>(line)]));
    if (static_cast<size_t>(line) + 1 < lines.size()) return std::min(lines[static_cast<size_t>(line) + 1], paraEnd);
    return paraEnd;
}

// ---- Notifications and the caret ---------------------------------------------------------------

void Notify(HWND hwnd, NMHDR* header, UINT code)
{
    const HWND parent = GetParent(hwnd);
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtr(hwnd, GWLP_ID));
    header->code = code;
    if (parent) SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void RequestResize(HWND hwnd, RichState* st, bool always)
{
    EnsureLayout(hwnd, st);
    const RECT client = ClientRect(hwnd);
    const RECT f = FormatRect(hwnd, *st);
    const int height = static_cast<int>(std::ceil(st->contentHeight)) + (client.bottom - client.top) - (f.bottom - f.top);
    if (!always && height == st->lastRequestedHeight) return;
    st->lastRequestedHeight = height;
    if (!(st->eventMask & ENM_REQUESTRESIZE)) return;
    REQRESIZE request{};
    request.rc = RECT{0, 0, client.right - client.left, height};
    Notify(hwnd, &request.nmhdr, EN_REQUESTRESIZE);
}

void NotifySelection(HWND hwnd, RichState* st)
{
    if (st->anchor == st->notifiedAnchor && st->caret == st->notifiedCaret) return;
    st->notifiedAnchor = st->anchor;
    st->notifiedCaret = st->caret;
    if (!(st->eventMask & ENM_SELCHANGE)) return;
    SELCHANGE change{};
    change.chrg = CHARRANGE{SelStart(*st), SelEnd(*st)};
    const int length = SelEnd(*st) - SelStart(*st);
    change.seltyp = length == 0 ? SEL_EMPTY : length == 1 ? SEL_TEXT : static_cast<WORD>(SEL_TEXT | SEL_MULTICHAR);
    Notify(hwnd, &change.nmhdr, EN_SELCHANGE);
}

void PlaceCaret(HWND hwnd, RichState* st)
{
    if (!HasFocus(hwnd)) return;
    const CaretPlace c = PlaceOf(hwnd, st, st->caret);
    if (c.height != st->caretHeight) {
        st->caretHeight = c.height;
        CreateCaret(hwnd, nullptr, 1, c.height);
        ShowCaret(hwnd);
    }
    SetCaretPos(c.x, c.y);
}

// The vertical bar of a WS_VSCROLL control shows the content's height, the page and the offset.
void SyncScrollBar(HWND hwnd, RichState* st)
{
    if (!(StyleOf(hwnd) & WS_VSCROLL)) return;
    const RECT f = FormatRect(hwnd, *st);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                    std::max(0, static_cast<int>(std::ceil(st->contentHeight)) - 1),
                    static_cast<UINT>(std::max<LONG>(0, f.bottom - f.top)), st->yOffset, 0};
    SetScrollInfo(hwnd, SB_VERT, &info, true);
}

int MostOffset(HWND hwnd, const RichState& st)
{
    const RECT f = FormatRect(hwnd, st);
    return std::max(0, static_cast<int>(std::ceil(st.contentHeight)) - static_cast<int>(f.bottom - f.top));
}

void ScrollTo(HWND hwnd, RichState* st, int offset)
{
    st->yOffset = std::clamp(offset, 0, MostOffset(hwnd, *st));
    PlaceCaret(hwnd, st);
    SyncScrollBar(hwnd, st);
    InvalidateRect(hwnd, nullptr, true);
}

void ScrollToCaret(HWND hwnd, RichState* st)
{
    const RECT f = FormatRect(hwnd, *st);
    const CaretPlace c = PlaceOf(hwnd, st, st->caret);
    if (c.y < f.top) st->yOffset -= f.top - c.y;
    else if (c.y + c.height > f.bottom) st->yOffset += std::min(c.y - f.top, c.y + c.height - f.bottom);
    st->yOffset = std::max(0, st->yOffset);
    const int width = std::max<int>(1, f.right - f.left);
    if (c.x < f.left) st->xOffset = std::max(0, st->xOffset - (f.left - c.x) - width / 3);
    else if (c.x >= f.right) st->xOffset += c.x - f.right + 1 + width / 3;
    // Never scrolled further than the text (and the caret after it) needs: a control that has
    // grown, or whose text got shorter, shows its text from the top left again.
    const int most = std::max(0, static_cast<int>(std::ceil(st->contentWidth)) + 1 - width);
    st->xOffset = std::min(st->xOffset, most);
    st->yOffset = std::min(st->yOffset, MostOffset(hwnd, *st));
    PlaceCaret(hwnd, st);
    SyncScrollBar(hwnd, st);
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, true); }

void SetSelection(HWND hwnd, RichState* st, int anchor, int caret)
{
    st->anchor = std::clamp(anchor, 0, st->doc.Length());
    st->caret = std::clamp(caret, 0, st->doc.Length());
    st->insertFormat.reset();
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
}

// ---- Editing -----------------------------------------------------------------------------------

enum class Origin { User, Program };
enum class Record { Undoable, Not };

// Replaces [from, to) by `fragment`, keeping the views, the undo steps and the selection (which
// lands after the new text). Answers false when the limit leaves no room for what the user
// enters.
bool ReplaceRange(HWND hwnd, RichState* st, int from, int to, Fragment fragment, Record record, Origin origin,
                  bool typing = false)
{
    const int room = std::max(0, st->limit - (st->doc.Length() - (to - from)));
    if (origin == Origin::User && fragment.Length() > room) {
        const int breaksKept = static_cast<int>(std::count(fragment.text.begin(), fragment.text.begin() + room, u'\r'));
        fragment.text.resize(static_cast<size_t>(room));
        fragment.formats.resize(static_cast<size_t>(room));
        fragment.marks.resize(static_cast<size_t>(breaksKept));
        if (fragment.text.empty() && from == to) return false;
    }
    const int firstParagraph = st->doc.ParagraphOf(from);
    const int removedBreaks = static_cast<int>(std::count(st->doc.Text().begin() + from, st->doc.Text().begin() + to, u'\r'));
    if (record == Record::Undoable) {
        st->redo.clear();
        UndoStep* last = st->undo.empty() ? nullptr : &st->undo.back();
        if (typing && from == to && last && last->typing && last->from + last->length == from) {
            last->length += fragment.Length();
        } else {
            UndoStep step;
            step.from = from;
            step.length = fragment.Length();
            step.removed = st->doc.Slice(from, to);
            step.typing = typing;
            step.anchor = st->anchor;
            step.caret = st->caret;
            st->undo.push_back(std::move(step));
            if (st->undo.size() > kUndoLevels) st->undo.erase(st->undo.begin());
        }
    }
    const int insertedBreaks = static_cast<int>(fragment.marks.size());
    const int length = fragment.Length();
    st->doc.Replace(from, to, fragment);
    SpliceViews(st, firstParagraph, removedBreaks, insertedBreaks);
    st->anchor = st->caret = from + length;
    st->insertFormat.reset();
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
    if (st->eventMask & ENM_CHANGE) NotifyCommand(hwnd, EN_CHANGE);
    RequestResize(hwnd, st, false);
    return true;
}

uint32_t TypingFormat(const RichState& st)
{
    return st.insertFormat ? *st.insertFormat : st.doc.FormatForInsert(SelStart(st));
}

ParaFormat ParagraphAt(const RichState& st, int position) { return st.doc.Paragraph(st.doc.ParagraphOf(position)); }

void ReplaceSelectionText(HWND hwnd, RichState* st, std::u16string_view text, Record record, Origin origin, bool typing = false)
{
    const Fragment f = Document::Plain(text, TypingFormat(*st), ParagraphAt(*st, SelStart(*st)));
    ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), f, record, origin, typing);
}

void ApplyUndoStep(HWND hwnd, RichState* st, std::vector<UndoStep>* from, std::vector<UndoStep>* to)
{
    UndoStep step = std::move(from->back());
    from->pop_back();
    UndoStep reverse;
    reverse.anchor = st->anchor;
    reverse.caret = st->caret;
    reverse.from = step.from;
    if (step.paragraphStep) {
        reverse.paragraphStep = true;
        for (size_t i = 0; i < step.paragraphs.size(); ++i) {
            const int p = step.from + static_cast<int>(i);
            reverse.paragraphs.push_back(st->doc.Paragraph(p));
            st->doc.SetParagraph(p, step.paragraphs[i]);
        }
        InvalidateParagraphs(st, step.from, step.from + static_cast<int>(step.paragraphs.size()) - 1);
        st->anchor = std::clamp(step.anchor, 0, st->doc.Length());
        st->caret = std::clamp(step.caret, 0, st->doc.Length());
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        if (st->eventMask & ENM_CHANGE) NotifyCommand(hwnd, EN_CHANGE);
        RequestResize(hwnd, st, false);
    } else {
        reverse.length = step.removed.Length();
        reverse.removed = st->doc.Slice(step.from, step.from + step.length);
        ReplaceRange(hwnd, st, step.from, step.from + step.length, step.removed, Record::Not, Origin::Program);
        // Each step keeps the selection from before it was made, so undo and redo alike put back
        // the selection the user saw at that point.
        st->anchor = std::clamp(step.anchor, 0, st->doc.Length());
        st->caret = std::clamp(step.caret, 0, st->doc.Length());
        ScrollToCaret(hwnd, st);
    }
    to->push_back(std::move(reverse));
}

// ---- Formats -----------------------------------------------------------------------------------

void FillCharFormat(const CharFormat& f, CHARFORMAT2W* out)
{
    out->dwEffects = f.effects | (f.autoColor ? CFE_AUTOCOLOR : 0);
    out->yHeight = f.twips;
    out->crTextColor = f.autoColor ? GetSysColor(COLOR_WINDOWTEXT) : f.color;
    out->bCharSet = f.charset;
    const size_t n = std::min<size_t>(f.face.size(), LF_FACESIZE - 1);
    std::copy_n(f.face.begin(), n, out->szFaceName);
    out->szFaceName[n] = 0;
}

DWORD GetCharFormat(RichState* st, WPARAM scope, CHARFORMAT2W* out)
{
    const UINT size = out->cbSize;
    *out = CHARFORMAT2W{};
    out->cbSize = size;
    const int from = SelStart(*st), to = SelEnd(*st);
    std::set<uint32_t> ids;
    if (scope == SCF_DEFAULT) ids.insert(st->doc.DefaultFormat());
    else if (from == to) ids.insert(TypingFormat(*st));
    else
        for (int i = from; i < to; ++i) ids.insert(st->doc.FormatAt(i));
    const CharFormat& first = st->doc.Format(*ids.begin());
    DWORD mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SUBSCRIPT | CFM_FACE | CFM_CHARSET |
                 CFM_SIZE | CFM_COLOR;
    for (uint32_t id : ids) {
        const CharFormat& f = st->doc.Format(id);
        const DWORD differ = f.effects ^ first.effects;
        mask &= ~(differ & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT));
        if (differ & (CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) mask &= ~CFM_SUBSCRIPT;
        if (f.face != first.face) mask &= ~CFM_FACE;
        if (f.charset != first.charset) mask &= ~CFM_CHARSET;
        if (f.twips != first.twips) mask &= ~CFM_SIZE;
        if (f.autoColor != first.autoColor || (!f.autoColor && f.color != first.color)) mask &= ~CFM_COLOR;
    }
    FillCharFormat(first, out);
    out->dwMask = mask;
    return mask;
}

CharFormat Modified(CharFormat f, const CHARFORMAT2W& in)
{
    const DWORD m = in.dwMask;
    const DWORD plain = m & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
    f.effects = (f.effects & ~plain) | (in.dwEffects & plain);
    if (m & CFM_SUBSCRIPT) {
        f.effects &= ~(CFE_SUBSCRIPT | CFE_SUPERSCRIPT);
        if (in.dwEffects & CFE_SUPERSCRIPT) f.effects |= CFE_SUPERSCRIPT;
        else if (in.dwEffects & CFE_SUBSCRIPT) f.effects |= CFE_SUBSCRIPT;
    }
    if (m & CFM_SIZE) f.twips = std::clamp<LONG>(in.yHeight, 20, 32760);
    if (m & CFM_COLOR) {
        f.autoColor = (in.dwEffects & CFE_AUTOCOLOR) != 0;
        f.color = in.crTextColor & 0xFFFFFF;
    }
    if (m & CFM_FACE) {
        const char16_t* end = std::find(in.szFaceName, in.szFaceName + LF_FACESIZE - 1, u'\0');
        f.face.assign(in.szFaceName, end);
    }
    if (m & CFM_CHARSET) f.charset = in.bCharSet;
    return f;
}

bool SetCharFormat(HWND hwnd, RichState* st, WPARAM scope, const CHARFORMAT2W& in)
{
    Document& doc = st->doc;
    auto change = [&](uint32_t id) { return doc.Intern(Modified(doc.Format(id), in)); };
    if (scope == SCF_DEFAULT) {
        doc.SetDefaultFormat(change(doc.DefaultFormat()));
        InvalidateParagraphs(st, 0, doc.ParagraphCount() - 1);
        Redraw(hwnd);
        return true;
    }
    int from = SelStart(*st), to = SelEnd(*st);
    if (scope & SCF_ALL) {
        from = 0;
        to = doc.Length();
        doc.SetDefaultFormat(change(doc.DefaultFormat()));
    } else if (from == to) {
        st->insertFormat = change(TypingFormat(*st));
        return true;
    }
    if (from < to) {
        Fragment f = doc.Slice(from, to);
        for (uint32_t& id : f.formats) id = change(id);
        const int anchor = st->anchor, caret = st->caret;
        ReplaceRange(hwnd, st, from, to, std::move(f), Record::Undoable, Origin::Program);
        st->anchor = anchor;
        st->caret = caret;
        ScrollToCaret(hwnd, st);
    } else {
        InvalidateParagraphs(st, 0, doc.ParagraphCount() - 1);
        Redraw(hwnd);
        RequestResize(hwnd, st, false);
    }
    return true;
}

std::pair<int, int> SelectedParagraphs(const RichState& st)
{
    const int from = SelStart(st), to = SelEnd(st);
    return {st.doc.ParagraphOf(from), st.doc.ParagraphOf(to > from ? to - 1 : to)};
}

void GetParaFormat(const RichState& st, PARAFORMAT* out)
{
    const UINT size = out->cbSize;
    if (size >= sizeof(PARAFORMAT2)) *static_cast<PARAFORMAT2*>(out) = PARAFORMAT2{};
    else *out = PARAFORMAT{};
    out->cbSize = size;
    const auto [first, last] = SelectedParagraphs(st);
    const ParaFormat& f = st.doc.Paragraph(first);
    DWORD mask = PFM_ALIGNMENT | PFM_NUMBERING;
    for (int p = first + 1; p <= last; ++p) {
        if (st.doc.Paragraph(p).alignment != f.alignment) mask &= ~PFM_ALIGNMENT;
        if (st.doc.Paragraph(p).bullet != f.bullet) mask &= ~PFM_NUMBERING;
    }
    out->dwMask = mask;
    out->wAlignment = f.alignment;
    out->wNumbering = f.bullet ? PFN_BULLET : 0;
    if (f.bullet) {
        out->dxStartIndent = 360;
        out->dxOffset = 360;
    }
}

bool SetParaFormat(HWND hwnd, RichState* st, const PARAFORMAT& in)
{
    if (!(in.dwMask & (PFM_ALIGNMENT | PFM_NUMBERING))) return true;
    if ((in.dwMask & PFM_ALIGNMENT) && (in.wAlignment < PFA_LEFT || in.wAlignment > PFA_JUSTIFY)) return false;
    const auto [first, last] = SelectedParagraphs(*st);
    UndoStep step;
    step.paragraphStep = true;
    step.from = first;
    step.anchor = st->anchor;
    step.caret = st->caret;
    for (int p = first; p <= last; ++p) {
        ParaFormat f = st->doc.Paragraph(p);
        step.paragraphs.push_back(f);
        if (in.dwMask & PFM_ALIGNMENT) f.alignment = in.wAlignment;
        if (in.dwMask & PFM_NUMBERING) f.bullet = in.wNumbering == PFN_BULLET;
        st->doc.SetParagraph(p, f);
    }
    st->redo.clear();
    st->undo.push_back(std::move(step));
    if (st->undo.size() > kUndoLevels) st->undo.erase(st->undo.begin());
    InvalidateParagraphs(st, first, last);
    ScrollToCaret(hwnd, st);
    Redraw(hwnd);
    if (st->eventMask & ENM_CHANGE) NotifyCommand(hwnd, EN_CHANGE);
    RequestResize(hwnd, st, false);
    return true;
}

// ---- RTF, streams and the clipboard ------------------------------------------------------------

// UTF-8 of text that may hold lone surrogates (each becomes U+FFFD).
std::string Utf8Of(std::u16string_view text)
{
    std::u16string clean(text);
    for (size_t i = 0; i < clean.size(); ++i) {
        const bool lead = (clean[i] & 0xFC00) == 0xD800;
        const bool trail = (clean[i] & 0xFC00) == 0xDC00;
        if (lead && i + 1 < clean.size() && (clean[i + 1] & 0xFC00) == 0xDC00) ++i;
        else if (lead || trail) clean[i] = 0xFFFD;
    }
    return ToUtf8(clean);
}

std::string RtfOf(const RichState& st, int from, int to) { return krtf::WriteRtf(st.doc.ToRtf(from, to)); }

// Parses RTF (or takes plain UTF-8 text when it is not RTF) as a fragment for the selection.
Fragment FragmentOf(RichState* st, std::string_view bytes, bool rtf, ParaFormat* last)
{
    krtf::RtfDocument doc;
    if (rtf && krtf::ReadRtf(bytes, doc)) return st->doc.FromRtf(doc, last);
    *last = ParagraphAt(*st, SelStart(*st));
    return Document::Plain(Utf8ToUtf16Lossy(bytes), TypingFormat(*st), *last);
}

// Puts `fragment` in place of the selection, or of everything; a whole new document takes the
// format of its last paragraph and forgets the undo steps.
void InsertFragment(HWND hwnd, RichState* st, Fragment fragment, const ParaFormat& last, bool whole, Origin origin)
{
    if (whole) {
        st->undo.clear();
        st->redo.clear();
        st->anchor = 0;
        st->caret = st->doc.Length();
        ReplaceRange(hwnd, st, 0, st->doc.Length(), std::move(fragment), Record::Not, origin);
        st->doc.SetParagraph(st->doc.ParagraphCount() - 1, last);
        InvalidateParagraphs(st, st->doc.ParagraphCount() - 1, st->doc.ParagraphCount() - 1);
        SetSelection(hwnd, st, 0, 0);
        RequestResize(hwnd, st, false);
    } else {
        ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), std::move(fragment), Record::Undoable, origin);
    }
}

LRESULT StreamIn(HWND hwnd, RichState* st, WPARAM format, EDITSTREAM* stream)
{
    if (!stream || !stream->pfnCallback) return 0;
    std::string bytes;
    BYTE chunk[4096];
    stream->dwError = 0;
    while (bytes.size() < kMaxStreamBytes) {
        LONG got = 0;
        const DWORD error = stream->pfnCallback(stream->dwCookie, chunk, static_cast<LONG>(sizeof chunk), &got);
        if (error != 0) {
            stream->dwError = error;
            break;
        }
        if (got <= 0) break;
        bytes.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(std::min<LONG>(got, sizeof chunk)));
    }
    const bool selection = (format & SFF_SELECTION) != 0;
    ParaFormat last;
    Fragment fragment;
    if ((format & SF_UNICODE) && (format & SF_TEXT)) {
        std::u16string text(bytes.size() / 2, u'\0');
        std::copy_n(bytes.data(), text.size() * 2, reinterpret_cast<char*>(text.data()));
        last = ParagraphAt(*st, SelStart(*st));
        fragment = Document::Plain(text, TypingFormat(*st), last);
    } else {
        fragment = FragmentOf(st, bytes, (format & SF_RTF) != 0, &last);
    }
    const LRESULT read = fragment.Length();
    InsertFragment(hwnd, st, std::move(fragment), last, !selection, Origin::Program);
    return read;
}

LRESULT StreamOut(const RichState& st, WPARAM format, EDITSTREAM* stream)
{
    if (!stream || !stream->pfnCallback) return 0;
    const bool selection = (format & SFF_SELECTION) != 0;
    const int from = selection ? SelStart(st) : 0;
    const int to = selection ? SelEnd(st) : st.doc.Length();
    std::string bytes;
    if (format & SF_RTF) {
        bytes = RtfOf(st, from, to);
    } else {
        const std::u16string text = rich::WithCrLf(std::u16string_view(st.doc.Text()).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
        if (format & SF_UNICODE) bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        else bytes = Utf8Of(text);
    }
    stream->dwError = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const auto cb = static_cast<LONG>(std::min<size_t>(bytes.size() - done, 4096));
        LONG taken = 0;
        const DWORD error = stream->pfnCallback(stream->dwCookie, reinterpret_cast<BYTE*>(bytes.data() + done), cb, &taken);
        if (error != 0) {
            stream->dwError = error;
            break;
        }
        if (taken <= 0) break;
        done += static_cast<size_t>(std::min(taken, cb));
    }
    return static_cast<LRESULT>(done);
}

UINT RtfClipboardFormat()
{
    static const UINT format = RegisterClipboardFormatW(CF_RTF);
    return format;
}

bool PutBlock(UINT format, const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void* bytes = block ? GlobalLock(block) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        return false;
    }
    std::copy_n(static_cast<const char*>(data), size, static_cast<char*>(bytes));
    GlobalUnlock(block);
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}

bool CopySelection(HWND hwnd, const RichState& st)
{
    if (SelStart(st) == SelEnd(st) || !OpenClipboard(hwnd)) return false;
    EmptyClipboard();
    const std::string rtf = RtfOf(st, SelStart(st), SelEnd(st));
    std::u16string text = rich::WithCrLf(std::u16string_view(st.doc.Text()).substr(static_cast<size_t>(SelStart(st)), static_cast<size_t>(SelEnd(st) - SelStart(st))));
    text.push_back(0);
    const bool done = PutBlock(RtfClipboardFormat(), rtf.c_str(), rtf.size() + 1) &&
                      PutBlock(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t));
    CloseClipboard();
    return done;
}

std::string BlockBytes(HGLOBAL block)
{
    std::string out;
    if (const auto* bytes = static_cast<const char*>(block ? GlobalLock(block) : nullptr)) {
        const size_t size = GlobalSize(block);
        out.assign(bytes, std::find(bytes, bytes + size, '\0'));
        GlobalUnlock(block);
    }
    return out;
}

void Paste(HWND hwnd, RichState* st)
{
    if (ReadOnly(hwnd) || !OpenClipboard(hwnd)) return;
    ParaFormat last;
    std::optional<Fragment> fragment;
    if (auto rtf = static_cast<HGLOBAL>(GetClipboardData(RtfClipboardFormat()))) {
        fragment = FragmentOf(st, BlockBytes(rtf), true, &last);
    } else if (auto block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
        std::u16string text;
        if (const auto* units = static_cast<const char16_t*>(GlobalLock(block))) {
            const size_t n = GlobalSize(block) / sizeof(char16_t);
            text.assign(units, std::find(units, units + n, u'\0'));
            GlobalUnlock(block);
        }
        fragment = Document::Plain(text, TypingFormat(*st), ParagraphAt(*st, SelStart(*st)));
    }
    CloseClipboard();
    if (fragment) ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), std::move(*fragment), Record::Undoable, Origin::User);
}

bool CanPaste(UINT format)
{
    if (format != 0) return IsClipboardFormatAvailable(format);
    return IsClipboardFormatAvailable(RtfClipboardFormat()) || IsClipboardFormatAvailable(CF_UNICODETEXT);
}

// ---- Keys and painting -------------------------------------------------------------------------

int StepLeft(const RichState& st, int i)
{
    if (i >= 2 && (st.doc.Text()[static_cast<size_t>(i - 1)] & 0xFC00) == 0xDC00 &&
        (st.doc.Text()[static_cast<size_t>(i - 2)] & 0xFC00) == 0xD800)
        return i - 2;
    return std::max(0, i - 1);
}

int StepRight(const RichState& st, int i)
{
    if (i + 1 < st.doc.Length() && (st.doc.Text()[static_cast<size_t>(i)] & 0xFC00) == 0xD800 &&
        (st.doc.Text()[static_cast<size_t>(i + 1)] & 0xFC00) == 0xDC00)
        return i + 2;
    return std::min(st.doc.Length(), i + 1);
}

int LineMove(HWND hwnd, RichState* st, int lines)
{
    const CaretPlace c = PlaceOf(hwnd, st, st->caret);
    return IndexAt(hwnd, st, POINT{c.x, c.y + c.height / 2 + lines * c.height});
}

void KeyDown(HWND hwnd, RichState* st, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (control && !shift) {
        switch (key) {
        case 'A': SetSelection(hwnd, st, 0, st->doc.Length()); return;
        case 'C': SendMessage(hwnd, WM_COPY, 0, 0); return;
        case 'X': SendMessage(hwnd, WM_CUT, 0, 0); return;
        case 'V': SendMessage(hwnd, WM_PASTE, 0, 0); return;
        case 'Z': SendMessage(hwnd, EM_UNDO, 0, 0); return;
        case 'Y': SendMessage(hwnd, EM_REDO, 0, 0); return;
        default: break;
        }
    }
    int to = -1;
    switch (key) {
    case VK_LEFT:
        to = !shift && !control && st->anchor != st->caret ? SelStart(*st) : control ? WordLeft(st->doc.Text(), st->caret) : StepLeft(*st, st->caret);
        break;
    case VK_RIGHT:
        to = !shift && !control && st->anchor != st->caret ? SelEnd(*st) : control ? WordRight(st->doc.Text(), st->caret) : StepRight(*st, st->caret);
        break;
    case VK_UP: to = LineMove(hwnd, st, -1); break;
    case VK_DOWN: to = LineMove(hwnd, st, 1); break;
    case VK_PRIOR:
    case VK_NEXT: {
        const RECT f = FormatRect(hwnd, *st);
        const CaretPlace c = PlaceOf(hwnd, st, st->caret);
        const int page = std::max(1, static_cast<int>((f.bottom - f.top) / std::max(1, c.height)) - 1);
        to = LineMove(hwnd, st, key == VK_PRIOR ? -page : page);
        break;
    }
    case VK_HOME:
    case VK_END: {
        if (control) {
            to = key == VK_HOME ? 0 : st->doc.Length();
            break;
        }
        const std::vector<int> lines = DisplayLines(hwnd, st);
        const int line = LineOfIndex(lines, st->caret);
        to = key == VK_HOME ? lines[static_cast<size_t>(line)] : LineEndOf(st, lines, line);
        break;
    }
    case VK_DELETE:
        if (ReadOnly(hwnd)) return;
        if (shift) {
            SendMessage(hwnd, WM_CUT, 0, 0);
            return;
        }
        if (st->anchor == st->caret) {
            if (st->caret >= st->doc.Length()) return;
            st->anchor = control ? WordRight(st->doc.Text(), st->caret) : StepRight(*st, st->caret);
        }
        ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), Fragment{}, Record::Undoable, Origin::User);
        return;
    case VK_INSERT:
        if (control) SendMessage(hwnd, WM_COPY, 0, 0);
        else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
        return;
    default: return;
    }
    SetSelection(hwnd, st, shift ? st->anchor : to, to);
}

void Char(HWND hwnd, RichState* st, char16_t c)
{
    if (ReadOnly(hwnd)) return;
    if (c == u'\b') {
        if (st->anchor == st->caret) {
            if (st->caret == 0) return;
            st->anchor = StepLeft(*st, st->caret);
        }
        ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), Fragment{}, Record::Undoable, Origin::User);
        return;
    }
    if (c == u'\r' || c == u'\n') {
        if (MultiLine(hwnd)) ReplaceSelectionText(hwnd, st, u"\r", Record::Undoable, Origin::User, true);
        return;
    }
    // Control characters (Ctrl+letter) were handled as keys.
    if (c < 0x20 && c != u'\t') return;
    ReplaceSelectionText(hwnd, st, std::u16string_view(&c, 1), Record::Undoable, Origin::User, true);
}

void PaintRich(HWND hwnd, HDC dc)
{
    auto* st = StateOf<RichState>(hwnd);
    if (!st) return;
    const RECT client = ClientRect(hwnd);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    EnsureLayout(hwnd, st);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    const COLORREF back = IsWindowEnabled(hwnd) ? (st->systemBackground ? GetSysColor(COLOR_WINDOW) : st->background)
                                                : GetSysColor(COLOR_BTNFACE);
    auto rgb = [cr](COLORREF c) {
        cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
    };
    rgb(back);
    cairo_paint(cr);
    const RECT f = FormatRect(hwnd, *st);
    cairo_rectangle(cr, f.left, f.top, f.right - f.left, f.bottom - f.top);
    cairo_clip(cr);
    const double zoom = Zoom(*st);
    const bool showSelection = HasFocus(hwnd) || (StyleOf(hwnd) & ES_NOHIDESEL);
    const int selStart = SelStart(*st), selEnd = SelEnd(*st);
    for (int p = 0; p < st->doc.ParagraphCount(); ++p) {
        const double top = f.top - st->yOffset + st->tops[static_cast<size_t>(p)];
        const ParaView& view = st->views[static_cast<size_t>(p)];
        if (top >= f.bottom) break;
        if (top + view.height * zoom < f.top) continue;
        cairo_save(cr);
        cairo_translate(cr, f.left - st->xOffset, top);
        cairo_scale(cr, zoom, zoom);
        const int start = st->doc.ParagraphStart(p), end = st->doc.ParagraphEnd(p);
        if (showSelection && selStart < selEnd && selStart <= end && selEnd > start) {
            // Line by line: from the first selected boundary to the last on that line; a selected
            // break shows as a small block after the text.
            const std::vector<size_t> lines = view.layout->LineStarts(0);
            const size_t a = static_cast<size_t>(std::max(selStart, start) - start);
            const size_t b = static_cast<size_t>(std::min(selEnd, end) - start);
            rgb(GetSysColor(COLOR_HIGHLIGHT));
            for (size_t i = 0; i < lines.size(); ++i) {
                const size_t lineEnd = i + 1 < lines.size() ? lines[i + 1] : static_cast<size_t>(end - start);
                const size_t from = std::max(a, lines[i]), to = std::min(b, lineEnd);
                const bool mark = i + 1 == lines.size() && selEnd > end;
                if (from > to || (from == to && !mark)) continue;
                const auto c1 = view.layout->CaretAt(0, from);
                double right = view.layout->CaretAt(0, to).x;
                if (to == lineEnd && i + 1 < lines.size()) right = view.layout->CaretAt(0, to > 0 ? to - 1 : 0).x + 4;
                if (mark) right += 4;
                cairo_rectangle(cr, c1.x, c1.top, std::max(0.0, right - c1.x), c1.height);
                cairo_fill(cr);
            }
        }
        view.layout->Draw(cr, 0, 0);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (HDC memory = CreateDCForSurface(surface, POINT{0, 0}, nullptr)) {
        BitBlt(dc, client.left, client.top, width, height, memory, 0, 0, SRCCOPY);
        DeleteDC(memory);
    }
    cairo_surface_destroy(surface);
}


void SetSel(HWND hwnd, RichState* st, intptr_t start, intptr_t end)
{
    if (start == -1) {
        SetSelection(hwnd, st, st->caret, st->caret);
        return;
    }
    const int n = st->doc.Length();
    const int from = start < 0 ? n : static_cast<int>(std::min<intptr_t>(start, n));
    const int to = end < 0 ? n : static_cast<int>(std::min<intptr_t>(end, n));
    SetSelection(hwnd, st, from, to);
}

LRESULT RichMessage(HWND hwnd, RichState* st, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintRich(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintRich(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (MultiLine(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        const std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
        ParaFormat last;
        Fragment fragment;
        if (view.starts_with(u"{\\rtf")) {
            fragment = FragmentOf(st, Utf8Of(view), true, &last);
        } else {
            last = ParaFormat{};
            fragment = Document::Plain(view, st->doc.DefaultFormat(), last);
        }
        // The control announces no change of its own for a new text.
        const DWORD mask = std::exchange(st->eventMask, st->eventMask & ~ENM_CHANGE);
        InsertFragment(hwnd, st, std::move(fragment), last, true, Origin::Program);
        st->eventMask = mask;
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0) return 0;
        const std::u16string text = rich::WithCrLf(st->doc.Text());
        const size_t copied = std::min(text.size(), static_cast<size_t>(wParam - 1));
        text.copy(buffer, copied);
        buffer[copied] = 0;
        return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH:
        return st->doc.Length() + static_cast<LRESULT>(st->doc.ParagraphCount() - 1);
    case WM_SETFOCUS:
        st->caretHeight = 0;
        PlaceCaret(hwnd, st);
        Redraw(hwnd);
        NotifyCommand(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        st->caretHeight = 0;
        DestroyCaret();
        Redraw(hwnd);
        NotifyCommand(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
    case WM_STYLECHANGED:
        st->layoutWidth = -2; // ES_AUTOHSCROLL may have changed
        Redraw(hwnd);
        return 0;
    case WM_SIZE:
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        const int at = IndexAt(hwnd, st, PointOf(lParam));
        SetSelection(hwnd, st, (wParam & MK_SHIFT) ? st->anchor : at, at);
        st->dragging = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st->dragging) {
            const int at = IndexAt(hwnd, st, PointOf(lParam));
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
        const auto [begin, end] = WordAt(st->doc.Text(), IndexAt(hwnd, st, PointOf(lParam)));
        SetSelection(hwnd, st, begin, end);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
        const int step = kWheelLines * std::max(1, PlaceOf(hwnd, st, st->caret).height);
        ScrollTo(hwnd, st, st->yOffset - notches * step);
        return 0;
    }
    case WM_VSCROLL: {
        const int line = std::max(1, PlaceOf(hwnd, st, st->caret).height);
        const RECT f = FormatRect(hwnd, *st);
        const int page = std::max(line, static_cast<int>(f.bottom - f.top) - line);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(hwnd, st, st->yOffset - line); break;
        case SB_LINEDOWN: ScrollTo(hwnd, st, st->yOffset + line); break;
        case SB_PAGEUP: ScrollTo(hwnd, st, st->yOffset - page); break;
        case SB_PAGEDOWN: ScrollTo(hwnd, st, st->yOffset + page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
            if (GetScrollInfo(hwnd, SB_VERT, &info)) ScrollTo(hwnd, st, info.nTrackPos);
            break;
        }
        case SB_TOP: ScrollTo(hwnd, st, 0); break;
        case SB_BOTTOM: ScrollTo(hwnd, st, MostOffset(hwnd, *st)); break;
        default: break;
        }
        return 0;
    }
    case WM_KEYDOWN:
        KeyDown(hwnd, st, wParam);
        return 0;
    case WM_CHAR:
        Char(hwnd, st, static_cast<char16_t>(wParam));
        return 0;
    case WM_CUT:
        if (!ReadOnly(hwnd) && CopySelection(hwnd, *st))
            ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), Fragment{}, Record::Undoable, Origin::User);
        return 0;
    case WM_COPY:
        CopySelection(hwnd, *st);
        return 0;
    case WM_PASTE:
        Paste(hwnd, st);
        return 0;
    case WM_CLEAR:
        if (!ReadOnly(hwnd) && st->anchor != st->caret)
            ReplaceRange(hwnd, st, SelStart(*st), SelEnd(*st), Fragment{}, Record::Undoable, Origin::User);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        if (st->undo.empty()) return FALSE;
        ApplyUndoStep(hwnd, st, &st->undo, &st->redo);
        return TRUE;
    case EM_REDO:
        if (st->redo.empty()) return FALSE;
        ApplyUndoStep(hwnd, st, &st->redo, &st->undo);
        return TRUE;
    case EM_CANUNDO:
        return st->undo.empty() ? FALSE : TRUE;
    case EM_CANREDO:
        return st->redo.empty() ? FALSE : TRUE;
    case EM_EMPTYUNDOBUFFER:
        st->undo.clear();
        st->redo.clear();
        return 0;
    case EM_CANPASTE:
        return CanPaste(static_cast<UINT>(wParam)) ? TRUE : FALSE;
    case EM_GETSEL:
        return AnswerGetSel(SelStart(*st), SelEnd(*st), wParam, lParam);
    case EM_SETSEL:
        SetSel(hwnd, st, static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case EM_EXGETSEL:
        if (auto* range = reinterpret_cast<CHARRANGE*>(lParam)) *range = CHARRANGE{SelStart(*st), SelEnd(*st)};
        return 0;
    case EM_EXSETSEL:
        if (const auto* range = reinterpret_cast<const CHARRANGE*>(lParam)) SetSel(hwnd, st, range->cpMin, range->cpMax);
        return SelEnd(*st);
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        ReplaceSelectionText(hwnd, st, text ? text : u"", wParam ? Record::Undoable : Record::Not, Origin::Program);
        return 0;
    }
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return 0;
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(hwnd);
        const DWORD wanted = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
        if (wanted != style) SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
        return TRUE;
    }
    case EM_LIMITTEXT:
        st->limit = wParam == 0 ? 0xFFFF : static_cast<int>(std::min<WPARAM>(wParam, kMaxLimit));
        return 0;
    case EM_EXLIMITTEXT:
        st->limit = lParam <= 0 ? 0xFFFF : static_cast<int>(std::min<LPARAM>(lParam, kMaxLimit));
        return 0;
    case EM_GETLIMITTEXT:
        return st->limit;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(DisplayLines(hwnd, st).size());
    case EM_LINEINDEX: {
        const std::vector<int> lines = DisplayLines(hwnd, st);
        const auto line = static_cast<intptr_t>(static_cast<int>(wParam));
        if (line == -1) return lines[static_cast<size_t>(LineOfIndex(lines, st->caret))];
        return line >= 0 && static_cast<size_t>(line) < lines.size() ? lines[static_cast<size_t>(line)] : -1;
    }
    case EM_LINEFROMCHAR: {
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        return LineOfIndex(DisplayLines(hwnd, st), index < 0 ? SelStart(*st) : static_cast<int>(std::min<intptr_t>(index, st->doc.Length())));
    }
    case EM_LINELENGTH: {
        const std::vector<int> lines = DisplayLines(hwnd, st);
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        const int line = LineOfIndex(lines, index < 0 ? st->caret : static_cast<int>(std::min<intptr_t>(index, st->doc.Length())));
        return LineEndOf(st, lines, line) - lines[static_cast<size_t>(line)];
    }
    case EM_POSFROMCHAR: {
        const auto index = static_cast<intptr_t>(static_cast<int>(wParam));
        if (index < 0 || index > st->doc.Length()) return -1;
        const CaretPlace c = PlaceOf(hwnd, st, static_cast<int>(index));
        return MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y));
    }
    case EM_CHARFROMPOS: {
        const auto* point = reinterpret_cast<const POINT*>(lParam);
        return point ? IndexAt(hwnd, st, *point) : -1;
    }
    case EM_GETRECT:
        if (auto* r = reinterpret_cast<RECT*>(lParam)) *r = FormatRect(hwnd, *st);
        return 0;
    case EM_SETRECT:
        if (const auto* r = reinterpret_cast<const RECT*>(lParam)) {
            const RECT c = ClientRect(hwnd);
            st->formatInsets = RECT{r->left - c.left, r->top - c.top, c.right - r->right, c.bottom - r->bottom};
        } else {
            st->formatInsets.reset();
        }
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        return 0;
    case EM_SETBKGNDCOLOR: {
        const COLORREF previous = st->systemBackground ? GetSysColor(COLOR_WINDOW) : st->background;
        st->systemBackground = wParam != 0;
        st->background = static_cast<COLORREF>(lParam) & 0xFFFFFF;
        Redraw(hwnd);
        return previous;
    }
    case EM_SETEVENTMASK:
        return std::exchange(st->eventMask, static_cast<DWORD>(lParam));
    case EM_GETEVENTMASK:
        return st->eventMask;
    case EM_REQUESTRESIZE:
        RequestResize(hwnd, st, true);
        return 0;
    case EM_SETZOOM: {
        const auto num = static_cast<int>(wParam), den = static_cast<int>(lParam);
        if (num == 0 && den == 0) {
            st->zoomNumerator = st->zoomDenominator = 0;
        } else {
            if (num <= 0 || den <= 0 || num > 64 * den || den > 64 * num) return FALSE;
            st->zoomNumerator = num;
            st->zoomDenominator = den;
        }
        st->layoutWidth = -2;
        ScrollToCaret(hwnd, st);
        Redraw(hwnd);
        RequestResize(hwnd, st, false);
        return TRUE;
    }
    case EM_GETZOOM:
        if (auto* n = reinterpret_cast<int*>(wParam)) *n = st->zoomNumerator;
        if (auto* d = reinterpret_cast<int*>(lParam)) *d = st->zoomDenominator;
        return TRUE;
    case EM_GETCHARFORMAT: {
        auto* format = reinterpret_cast<CHARFORMAT2W*>(lParam);
        if (!format || format->cbSize < sizeof(CHARFORMAT2W)) return 0;
        return static_cast<LRESULT>(GetCharFormat(st, wParam, format));
    }
    case EM_SETCHARFORMAT: {
        const auto* format = reinterpret_cast<const CHARFORMAT2W*>(lParam);
        if (!format || format->cbSize < sizeof(CHARFORMAT2W)) return 0;
        return SetCharFormat(hwnd, st, wParam, *format) ? TRUE : FALSE;
    }
    case EM_GETPARAFORMAT: {
        auto* format = reinterpret_cast<PARAFORMAT*>(lParam);
        if (!format || format->cbSize < sizeof(PARAFORMAT)) return 0;
        GetParaFormat(*st, format);
        return static_cast<LRESULT>(format->dwMask);
    }
    case EM_SETPARAFORMAT: {
        const auto* format = reinterpret_cast<const PARAFORMAT*>(lParam);
        if (!format || format->cbSize < sizeof(PARAFORMAT)) return 0;
        return SetParaFormat(hwnd, st, *format) ? TRUE : FALSE;
    }
    case EM_STREAMIN:
        return StreamIn(hwnd, st, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
    case EM_STREAMOUT:
        return StreamOut(*st, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

// Follows the rich edit control: paragraphs of formatted text (face, size, colour, bold,
// italic, underline, strikeout, super- and subscript; left, centred, right or justified
// paragraphs, bullets), selection by keys and mouse, undo and redo of up to 100 steps (typed
// characters join into one step), the clipboard as "Rich Text Format" and Unicode text, RTF and
// text streaming, zoom, a formatting rectangle and the EN_CHANGE, EN_SELCHANGE and
// EN_REQUESTRESIZE notifications of the event mask.
// Notes: EM_POSFROMCHAR takes the index in wParam and answers the packed point, as the edit
// control does; EM_CHARFROMPOS takes a POINT*; of the scroll bars only the vertical one (with
// WS_VSCROLL) works, the text scrolls sideways with the caret; pictures, objects and tables in
// RTF are skipped; SF_TEXT bytes are UTF-8, not the ANSI code page.
LRESULT RichEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<RichState>(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        auto* state = new RichState;
        SetState(hwnd, state);
        if (cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) {
            const Fragment f = Document::Plain(cs->lpszName, state->doc.DefaultFormat(), ParaFormat{});
            state->doc.Replace(0, 0, f);
        }
        return TRUE;
    }
    case WM_NCDESTROY:
        if (HasFocus(hwnd)) DestroyCaret();
        SetState<RichState>(hwnd, nullptr);
        delete st;
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    const LRESULT result = RichMessage(hwnd, st, message, wParam, lParam);
    // The state may be gone when the parent destroyed the control in a notification.
    if (StateOf<RichState>(hwnd) == st) NotifySelection(hwnd, st);
    return result;
}

} // namespace kpl::controls
