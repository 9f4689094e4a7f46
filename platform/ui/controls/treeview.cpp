// The "SysTreeView32" class: a hierarchy of items with pictures, buttons and lines, label
// editing in an "Edit" child, drag begin and hit tests.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/text.h"
#include "kpl/treeview.h"

namespace kpl::controls {
namespace {

constexpr int kIndent = 19;
constexpr int kButton = 9;
constexpr int kDragDistance = 4;
constexpr int kEditId = 1;

// Siblings form a doubly linked list, so appending, removing and stepping are constant time
// whatever the tree's size.
struct Node {
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    LPARAM param = 0;
    UINT state = 0;
    Node* parent = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    Node* first = nullptr;
    Node* last = nullptr;
    int children = 0;
    int depth = 0; // set when the rows are laid out
};

struct TreeState {
    Node root;
    std::unordered_set<const Node*> live;
    Node* caret = nullptr;
    Node* drop = nullptr;
    int top = 0;                // the first shown row
    std::vector<Node*> rows;    // the items that can be shown (their ancestors expanded), in order
    bool rowsDirty = true;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    HWND edit = nullptr;
    Node* editing = nullptr;
    // A press waiting to become a click or a drag.
    bool pressed = false;
    bool right = false;
    POINT pressAt{};
    Node* pressItem = nullptr;
    bool pressOnSelectedLabel = false;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)); }

int ItemHeight()
{
    static const int height = std::max<int>(18, MeasureText(u"Ay").cy + 2);
    return height;
}

HTREEITEM Handle(const Node* n) { return reinterpret_cast<HTREEITEM>(const_cast<Node*>(n)); }

Node* Find(TreeState* st, HTREEITEM h)
{
    auto* n = reinterpret_cast<Node*>(h);
    return n != nullptr && st->live.count(n) ? n : nullptr;
}

bool Expanded(const Node* n) { return (n->state & TVIS_EXPANDED) != 0; }

void Collect(TreeState* st, Node* parent, int depth)
{
    for (Node* c = parent->first; c; c = c->next) {
        c->depth = depth;
        st->rows.push_back(c);
        if (Expanded(c) && c->first) Collect(st, c, depth + 1);
    }
}

const std::vector<Node*>& Rows(TreeState* st)
{
    if (st->rowsDirty) {
        st->rows.clear();
        Collect(st, &st->root, 0);
        st->rowsDirty = false;
    }
    return st->rows;
}

int RowOf(TreeState* st, const Node* n)
{
    const auto& rows = Rows(st);
    auto it = std::find(rows.begin(), rows.end(), n);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

int VisibleRows(HWND hwnd) { return std::max(1, static_cast<int>(ClientRect(hwnd).bottom) / ItemHeight()); }

int MaxTop(HWND hwnd, TreeState* st)
{
    return std::max(0, static_cast<int>(Rows(st).size()) - VisibleRows(hwnd));
}

// The window's own vertical bar shows while the rows do not all fit.
void SyncBar(HWND hwnd, TreeState* st)
{
    st->top = std::clamp(st->top, 0, MaxTop(hwnd, st));
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0,
                    std::max(0, static_cast<int>(Rows(st).size()) - 1), static_cast<UINT>(VisibleRows(hwnd)), st->top, 0};
    SetScrollInfo(hwnd, SB_VERT, &info, true);
}

void Redraw(HWND hwnd, TreeState* st)
{
    SyncBar(hwnd, st);
    InvalidateRect(hwnd, nullptr, true);
}

// The column of the lines and button of an item at `depth`; the item itself starts one indent on.
int RootOffset(HWND hwnd)
{
    const DWORD s = Style(hwnd);
    return (s & TVS_LINESATROOT) && (s & (TVS_HASLINES | TVS_HASBUTTONS)) ? 1 : 0;
}
int ItemLeft(HWND hwnd, const Node* n) { return (n->depth + RootOffset(hwnd)) * kIndent; }

int IconWidth(const TreeState* st)
{
    int cx = 0, cy = 0;
    return st->images && ImageList_GetIconSize(st->images, &cx, &cy) ? cx + 3 : 0;
}

RECT RowRect(HWND hwnd, TreeState* st, int row)
{
    const int y = (row - st->top) * ItemHeight();
    return {0, y, ClientRect(hwnd).right, y + ItemHeight()};
}

RECT LabelRect(HWND hwnd, TreeState* st, const Node* n, int row)
{
    const RECT r = RowRect(hwnd, st, row);
    const int left = ItemLeft(hwnd, n) + IconWidth(st) + 1;
    return {left, r.top, left + MeasureText(n->text).cx + 6, r.bottom};
}

bool IsVisibleNode(const Node* n)
{
    for (const Node* p = n->parent; p && p->parent; p = p->parent)
        if (!Expanded(p)) return false;
    return true;
}

void EnsureVisible(HWND hwnd, TreeState* st, Node* n)
{
    bool changed = false;
    for (Node* p = n->parent; p && p->parent; p = p->parent) {
        if (!Expanded(p)) {
            p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
            changed = true;
        }
    }
    if (changed) st->rowsDirty = true;
    const int row = RowOf(st, n);
    if (row < 0) return;
    if (row < st->top) st->top = row;
    else if (row >= st->top + VisibleRows(hwnd)) st->top = row - VisibleRows(hwnd) + 1;
}

// ---- Notifications -----------------------------------------------------------------------------

LRESULT SendNotify(HWND hwnd, NMHDR* header, UINT code)
{
    HWND parent = GetParent(hwnd);
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header->code = code;
    if (!parent) return 0;
    return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

TVITEMW ItemRecord(const Node* n)
{
    TVITEMW item{};
    if (!n) return item;
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = Handle(n);
    item.state = n->state;
    item.stateMask = 0xFFFF;
    item.pszText = const_cast<char16_t*>(n->text.c_str());
    item.cchTextMax = static_cast<int>(n->text.size()) + 1;
    item.iImage = n->image;
    item.iSelectedImage = n->selectedImage;
    item.cChildren = n->children > 0 ? 1 : 0;
    item.lParam = n->param;
    return item;
}

LRESULT NotifyTree(HWND hwnd, UINT code, UINT action, const Node* oldItem, const Node* newItem, POINT at = {})
{
    NMTREEVIEWW nm{};
    nm.action = action;
    nm.itemOld = ItemRecord(oldItem);
    nm.itemNew = ItemRecord(newItem);
    nm.ptDrag = at;
    return SendNotify(hwnd, &nm.hdr, code);
}

void NotifySimple(HWND hwnd, UINT code)
{
    NMHDR header{};
    SendNotify(hwnd, &header, code);
}

// ---- Changes -----------------------------------------------------------------------------------

bool Select(HWND hwnd, TreeState* st, Node* n, UINT action)
{
    if (n == st->caret) {
        if (n) EnsureVisible(hwnd, st, n);
        Redraw(hwnd, st);
        return true;
    }
    Node* old = st->caret;
    if (NotifyTree(hwnd, TVN_SELCHANGINGW, action, old, n) != 0) return false;
    if (!st->live.count(n) && n) return false; // the parent deleted it meanwhile
    if (old && st->live.count(old)) old->state &= ~TVIS_SELECTED;
    st->caret = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        EnsureVisible(hwnd, st, n);
    }
    Redraw(hwnd, st);
    NotifyTree(hwnd, TVN_SELCHANGEDW, action, old && st->live.count(old) ? old : nullptr, n);
    return true;
}

bool Within(const Node* n, const Node* ancestor)
{
    for (const Node* p = n; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

// Expands or collapses; the user's changes ask the parent first. A collapse that hides the
// selection selects the collapsed item.
bool Expand(HWND hwnd, TreeState* st, Node* n, WPARAM how, bool byUser)
{
    if (!n || !n->first) return false;
    const bool expand = how == TVE_TOGGLE ? !Expanded(n) : how == TVE_EXPAND;
    if (expand == Expanded(n)) return true;
    const WPARAM action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    if (byUser && NotifyTree(hwnd, TVN_ITEMEXPANDINGW, static_cast<UINT>(action), nullptr, n) != 0) return false;
    if (!st->live.count(n)) return false;
    if (expand) n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else n->state &= ~(TVIS_EXPANDED | TVIS_EXPANDPARTIAL);
    st->rowsDirty = true;
    if (!expand && st->caret && st->caret != n && Within(st->caret, n)) Select(hwnd, st, n, TVC_UNKNOWN);
    Redraw(hwnd, st);
    if (byUser) NotifyTree(hwnd, TVN_ITEMEXPANDEDW, static_cast<UINT>(action), nullptr, n);
    return true;
}

void EndEdit(HWND hwnd, TreeState* st, bool cancel);

void Unlink(Node* n)
{
    Node* p = n->parent;
    (n->prev ? n->prev->next : p->first) = n->next;
    (n->next ? n->next->prev : p->last) = n->prev;
    --p->children;
}

void DeleteNode(HWND hwnd, TreeState* st, Node* n)
{
    while (n->first) DeleteNode(hwnd, st, n->first);
    if (st->editing == n) EndEdit(hwnd, st, true);
    Unlink(n);
    if (st->caret == n) st->caret = nullptr; // the selection goes without a notification
    if (st->drop == n) st->drop = nullptr;
    if (st->pressItem == n) st->pressItem = nullptr;
    st->live.erase(n);
    delete n;
}

HTREEITEM Insert(HWND hwnd, TreeState* st, const TVINSERTSTRUCTW* in)
{
    if (!in) return nullptr;
    Node* parent = &st->root;
    if (in->hParent && in->hParent != TVI_ROOT) {
        parent = Find(st, in->hParent);
        if (!parent) return nullptr;
    }
    auto* n = new Node;
    const TVITEMW& item = in->item;
    if ((item.mask & TVIF_TEXT) && item.pszText) n->text = item.pszText;
    if (item.mask & TVIF_IMAGE) n->image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) n->selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) n->param = item.lParam;
    if (item.mask & TVIF_STATE) n->state = item.state & item.stateMask & ~(TVIS_SELECTED | TVIS_DROPHILITED);
    n->parent = parent;
    Node* after = nullptr; // null: first
    if (in->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (in->hInsertAfter == TVI_SORT) {
        for (Node* c = parent->first; c && CompareNoCase16(c->text, n->text) <= 0; c = c->next) after = c;
    } else {
        Node* given = Find(st, in->hInsertAfter);
        after = given && given->parent == parent ? given : parent->last;
    }
    n->prev = after;
    n->next = after ? after->next : parent->first;
    (n->prev ? n->prev->next : parent->first) = n;
    (n->next ? n->next->prev : parent->last) = n;
    ++parent->children;
    st->live.insert(n);
    if (parent == &st->root || (Expanded(parent) && IsVisibleNode(parent))) st->rowsDirty = true;
    Redraw(hwnd, st);
    return Handle(n);
}

// ---- Label editing -----------------------------------------------------------------------------

LRESULT EditSubclass(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND tree = GetParent(edit);
    auto* st = tree ? StateOf<TreeState>(tree) : nullptr;
    if (st && st->edit == edit) {
        switch (message) {
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | EditProc(edit, message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                EndEdit(tree, st, wParam == VK_ESCAPE);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == u'\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS: {
            const LRESULT r = EditProc(edit, message, wParam, lParam);
            EndEdit(tree, st, false);
            return r;
        }
        default:
            break;
        }
    }
    return EditProc(edit, message, wParam, lParam);
}

HWND BeginEdit(HWND hwnd, TreeState* st, Node* n)
{
    if (!n) return nullptr;
    if (st->edit) EndEdit(hwnd, st, false);
    NMTVDISPINFOW info{};
    info.item = ItemRecord(n);
    if (SendNotify(hwnd, &info.hdr, TVN_BEGINLABELEDITW) != 0 || !st->live.count(n)) return nullptr;
    EnsureVisible(hwnd, st, n);
    Redraw(hwnd, st);
    const int row = RowOf(st, n);
    if (row < 0) return nullptr;
    RECT r = LabelRect(hwnd, st, n, row);
    r.right = std::max(r.right + 40, r.left + 100);
    HWND edit = CreateWindowEx(0, WC_EDIT, n->text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                               r.left - 2, r.top, r.right - r.left, r.bottom - r.top, hwnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
    if (!edit) return nullptr;
    SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditSubclass));
    st->edit = edit;
    st->editing = n;
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    return edit;
}

// Ends an edit: the parent hears the new text (null when cancelled) and keeps it by answering
// true. The state is cleared first, since taking the focus back ends the edit again.
void EndEdit(HWND hwnd, TreeState* st, bool cancel)
{
    HWND edit = st->edit;
    Node* n = st->editing;
    if (!edit) return;
    st->edit = nullptr;
    st->editing = nullptr;
    std::u16string text = WindowText(edit);
    if (n && st->live.count(n)) {
        NMTVDISPINFOW info{};
        info.item = ItemRecord(n);
        info.item.pszText = cancel ? nullptr : text.data();
        info.item.cchTextMax = static_cast<int>(text.size()) + 1;
        if (SendNotify(hwnd, &info.hdr, TVN_ENDLABELEDITW) != 0 && !cancel && st->live.count(n)) n->text = text;
    }
    if (GetFocus() == edit) SetFocus(hwnd);
    DestroyWindow(edit);
    Redraw(hwnd, st);
}

// ---- Hit tests ---------------------------------------------------------------------------------

Node* HitTest(HWND hwnd, TreeState* st, POINT p, UINT* flags)
{
    const RECT c = ClientRect(hwnd);
    UINT f = 0;
    if (p.y < c.top) f |= TVHT_ABOVE;
    if (p.y >= c.bottom) f |= TVHT_BELOW;
    if (p.x < c.left) f |= TVHT_TOLEFT;
    if (p.x >= c.right) f |= TVHT_TORIGHT;
    Node* found = nullptr;
    if (f == 0) {
        const auto& rows = Rows(st);
        const int row = st->top + p.y / ItemHeight();
        if (row < 0 || row >= static_cast<int>(rows.size())) {
            f = TVHT_NOWHERE;
        } else {
            found = rows[static_cast<size_t>(row)];
            const int left = ItemLeft(hwnd, found);
            const int icon = IconWidth(st);
            const RECT label = LabelRect(hwnd, st, found, row);
            if (p.x < left) {
                const bool onButton = (Style(hwnd) & TVS_HASBUTTONS) && found->first && p.x >= left - kIndent &&
                                      (found->depth + RootOffset(hwnd)) > 0;
                f = onButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
            } else if (p.x < left + icon) {
                f = TVHT_ONITEMICON;
            } else if (p.x < label.right) {
                f = TVHT_ONITEMLABEL;
            } else {
                f = TVHT_ONITEMRIGHT;
            }
        }
    }
    if (flags) *flags = f;
    return found;
}

// ---- Painting ----------------------------------------------------------------------------------

void PaintTree(HWND hwnd, HDC dc)
{
    auto* st = StateOf<TreeState>(hwnd);
    Painter p(dc);
    if (!st || !p.Ok()) return;
    const RECT client = ClientRect(hwnd);
    const DWORD style = Style(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = HasFocus(hwnd) || (st->edit && HasFocus(st->edit));
    const int h = ItemHeight();
    const int offset = RootOffset(hwnd);
    const gdiplus::ARGB line = SysArgb(COLOR_BTNSHADOW);
    p.Fill(client, SysArgb(COLOR_WINDOW));
    const auto& rows = Rows(st);
    int iconW = 0, iconH = 0;
    if (st->images) ImageList_GetIconSize(st->images, &iconW, &iconH);
    for (int row = st->top; row < static_cast<int>(rows.size()); ++row) {
        const RECT r = RowRect(hwnd, st, row);
        if (r.top >= client.bottom) break;
        const Node* n = rows[static_cast<size_t>(row)];
        const int left = ItemLeft(hwnd, n);
        const int mid = r.top + h / 2;
        const int column = left - kIndent / 2 - 1; // the column of this item's lines and button
        if ((style & TVS_HASLINES) && n->depth + offset > 0) {
            p.Fill({column, mid, left - 2, mid + 1}, line);
            const bool fromAbove = n->prev || n->depth > 0;
            p.Fill({column, fromAbove ? r.top : mid, column + 1, n->next ? r.bottom : mid + 1}, line);
            int depth = n->depth - 1;
            for (const Node* a = n->parent; a && a->parent; a = a->parent, --depth) {
                if (!a->next || depth + offset <= 0) continue;
                const int x = (depth + offset) * kIndent - kIndent / 2 - 1;
                p.Fill({x, r.top, x + 1, r.bottom}, line);
            }
        }
        if ((style & TVS_HASBUTTONS) && n->first && n->depth + offset > 0) {
            const RECT box{column - kButton / 2, mid - kButton / 2, column + kButton / 2 + 1, mid + kButton / 2 + 1};
            p.Fill(box, SysArgb(COLOR_WINDOW));
            p.Frame(box, line, line);
            p.Fill({box.left + 2, mid, box.right - 2, mid + 1}, SysArgb(COLOR_WINDOWTEXT));
            if (!Expanded(n)) p.Fill({column, box.top + 2, column + 1, box.bottom - 2}, SysArgb(COLOR_WINDOWTEXT));
        }
        const bool selected = n == st->caret;
        if (st->images && iconW > 0) {
            const int index = selected ? n->selectedImage : n->image;
            ImageList_Draw(st->images, index, dc, left + 1, r.top + (h - iconH) / 2, ILD_TRANSPARENT);
        }
        if (n == st->editing) continue;
        const RECT label = LabelRect(hwnd, st, n, row);
        const bool lit = n == st->drop || (selected && (focused || (style & TVS_SHOWSELALWAYS)));
        const bool strong = n == st->drop || (selected && focused);
        if (lit) p.Fill(label, strong ? SysArgb(COLOR_HIGHLIGHT) : SysArgb(COLOR_BTNFACE));
        p.Text(n->text, {label.left + 3, label.top, label.right, label.bottom},
               SysArgb(!enabled ? COLOR_GRAYTEXT : strong ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT), HAlign::Left,
               VAlign::Centre, Wrap::No);
        if (selected && focused) p.Frame(label, 0x80000000u, 0x80000000u);
    }
}

// ---- Item records ------------------------------------------------------------------------------

bool GetItem(TreeState* st, TVITEMW* item)
{
    if (!item) return false;
    Node* n = Find(st, item->hItem);
    if (!n) return false;
    if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const size_t count = std::min(n->text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::copy_n(n->text.begin(), count, item->pszText);
        item->pszText[count] = u'\0';
    }
    if (item->mask & TVIF_IMAGE) item->iImage = n->image;
    if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selectedImage;
    if (item->mask & TVIF_PARAM) item->lParam = n->param;
    if (item->mask & TVIF_STATE) item->state = n->state & item->stateMask;
    if (item->mask & TVIF_CHILDREN) item->cChildren = n->children > 0 ? 1 : 0;
    return true;
}

bool SetItem(HWND hwnd, TreeState* st, const TVITEMW* item)
{
    if (!item) return false;
    Node* n = Find(st, item->hItem);
    if (!n) return false;
    if (item->mask & TVIF_TEXT) n->text = item->pszText ? item->pszText : u"";
    if (item->mask & TVIF_IMAGE) n->image = item->iImage;
    if (item->mask & TVIF_SELECTEDIMAGE) n->selectedImage = item->iSelectedImage;
    if (item->mask & TVIF_PARAM) n->param = item->lParam;
    if (item->mask & TVIF_STATE) {
        // Selection and expansion change through their own messages.
        const UINT mask = item->stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED | TVIS_DROPHILITED);
        n->state = (n->state & ~mask) | (item->state & mask);
    }
    Redraw(hwnd, st);
    return true;
}

Node* NextItem(HWND hwnd, TreeState* st, WPARAM how, Node* n)
{
    switch (how) {
    case TVGN_ROOT: return st->root.first;
    case TVGN_NEXT: return n ? n->next : nullptr;
    case TVGN_PREVIOUS: return n ? n->prev : nullptr;
    case TVGN_PARENT: return n && n->parent != &st->root ? n->parent : nullptr;
    case TVGN_CHILD: return n ? n->first : st->root.first;
    case TVGN_CARET: return st->caret;
    case TVGN_DROPHILITE: return st->drop;
    case TVGN_FIRSTVISIBLE: {
        const auto& rows = Rows(st);
        return st->top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(st->top)] : nullptr;
    }
    case TVGN_LASTVISIBLE: {
        const auto& rows = Rows(st);
        return rows.empty() ? nullptr : rows.back();
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        if (!n) return nullptr;
        const int row = RowOf(st, n);
        const int to = row + (how == TVGN_NEXTVISIBLE ? 1 : -1);
        const auto& rows = Rows(st);
        return row >= 0 && to >= 0 && to < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(to)] : nullptr;
    }
    default:
        (void)hwnd;
        return nullptr;
    }
}

void UserStep(HWND hwnd, TreeState* st, int delta)
{
    const auto& rows = Rows(st);
    if (rows.empty()) return;
    const int from = st->caret ? RowOf(st, st->caret) : -1;
    const int to = std::clamp(from < 0 ? 0 : from + delta, 0, static_cast<int>(rows.size()) - 1);
    Select(hwnd, st, rows[static_cast<size_t>(to)], TVC_BYKEYBOARD);
}

} // namespace

// Follows the tree-view control: items inserted under a parent first, last, sorted or after a
// sibling; item records (text, pictures, item data, state); expansion; selection of the caret
// and drop-highlight items, which the parent hears of (TVN_SELCHANGINGW may refuse, then
// TVN_SELCHANGEDW); buttons and lines (TVS_HASBUTTONS, TVS_HASLINES, TVS_LINESATROOT); pictures
// from the normal image list; hit tests; in-place label editing in an "Edit" child (TVM_EDITLABELW,
// F2, or a click on the selected item's label with TVS_EDITLABELS; Enter keeps, Escape cancels,
// leaving the field keeps); TVN_BEGINDRAGW / TVN_BEGINRDRAGW once a pressed button moves 4 pixels
// over an item; NM_CLICK and NM_RCLICK when a button is released without a drag; the arrow, page,
// Home, End, + and - keys; the window's own vertical bar and the wheel.
// Notes: no horizontal scrolling, check boxes, state pictures, tool tips, TVN_DELETEITEMW or
// TVN_GETDISPINFO callbacks; deleting the selected item leaves no selection without telling the
// parent; a click on the selected label opens the editor at once (no double-click wait).
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* st = StateOf<TreeState>(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, new TreeState);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<TreeState>(hwnd, nullptr);
        if (st) {
            while (st->root.first) {
                Node* n = st->root.first;
                st->editing = nullptr;
                DeleteNode(hwnd, st, n);
            }
            delete st;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (!st) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintTree(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintTree(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
        Redraw(hwnd, st);
        return 0;
    case WM_COMMAND: // the label editor's own notifications
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
        if (st->edit) EndEdit(hwnd, st, false);
        if (!HasFocus(hwnd)) SetFocus(hwnd);
        const POINT p = PointOf(lParam);
        UINT flags = 0;
        Node* n = HitTest(hwnd, st, p, &flags);
        if (message == WM_LBUTTONDOWN && n && (flags & TVHT_ONITEMBUTTON)) {
            Expand(hwnd, st, n, TVE_TOGGLE, true);
            return 0;
        }
        if (!(flags & TVHT_ONITEM)) n = nullptr;
        st->pressed = true;
        st->right = message != WM_LBUTTONDOWN;
        st->pressAt = p;
        st->pressItem = n;
        st->pressOnSelectedLabel = !st->right && n && n == st->caret && (flags & TVHT_ONITEMLABEL);
        if (!st->right && n) Select(hwnd, st, n, TVC_BYMOUSE);
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!st->pressed) return 0;
        const POINT p = PointOf(lParam);
        if (std::abs(p.x - st->pressAt.x) < kDragDistance && std::abs(p.y - st->pressAt.y) < kDragDistance) return 0;
        Node* n = st->pressItem;
        const bool right = st->right;
        st->pressed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        if (n && !(Style(hwnd) & TVS_DISABLEDRAGDROP))
            NotifyTree(hwnd, right ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, 0, nullptr, n, st->pressAt);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!st->pressed || st->right != (message == WM_RBUTTONUP)) return 0;
        st->pressed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        Node* n = st->pressItem;
        const bool edit = st->pressOnSelectedLabel && (Style(hwnd) & TVS_EDITLABELS);
        NotifySimple(hwnd, message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
        if (edit && n && st->live.count(n) && n == st->caret) BeginEdit(hwnd, st, n);
        return 0;
    }
    case WM_CAPTURECHANGED:
        st->pressed = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        Node* n = HitTest(hwnd, st, PointOf(lParam), &flags);
        if (n && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) Expand(hwnd, st, n, TVE_TOGGLE, true);
        NotifySimple(hwnd, NM_DBLCLK);
        return 0;
    }
    case WM_VSCROLL: {
        if (lParam != 0) return 0;
        const int page = std::max(1, VisibleRows(hwnd) - 1);
        int top = st->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(wParam); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = MaxTop(hwnd, st); break;
        default: return 0;
        }
        st->top = top;
        Redraw(hwnd, st);
        return 0;
    }
    case WM_MOUSEWHEEL:
        st->top -= 3 * (static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA);
        Redraw(hwnd, st);
        return 0;
    case WM_KEYDOWN: {
        Node* c = st->caret;
        switch (wParam) {
        case VK_UP: UserStep(hwnd, st, -1); return 0;
        case VK_DOWN: UserStep(hwnd, st, 1); return 0;
        case VK_PRIOR: UserStep(hwnd, st, -std::max(1, VisibleRows(hwnd) - 1)); return 0;
        case VK_NEXT: UserStep(hwnd, st, std::max(1, VisibleRows(hwnd) - 1)); return 0;
        case VK_HOME: UserStep(hwnd, st, -static_cast<int>(Rows(st).size())); return 0;
        case VK_END: UserStep(hwnd, st, static_cast<int>(Rows(st).size())); return 0;
        case VK_LEFT:
            if (c && c->first && Expanded(c)) Expand(hwnd, st, c, TVE_COLLAPSE, true);
            else if (c && c->parent != &st->root) Select(hwnd, st, c->parent, TVC_BYKEYBOARD);
            return 0;
        case VK_RIGHT:
            if (c && c->first && !Expanded(c)) Expand(hwnd, st, c, TVE_EXPAND, true);
            else if (c && c->first) Select(hwnd, st, c->first, TVC_BYKEYBOARD);
            return 0;
        case VK_ADD:
        case VK_SUBTRACT:
            if (c) Expand(hwnd, st, c, wParam == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE, true);
            return 0;
        default:
            if (wParam == VK_F1 + 1 && c && (Style(hwnd) & TVS_EDITLABELS)) BeginEdit(hwnd, st, c);
            return 0;
        }
    }
    case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(Insert(hwnd, st, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: {
        const auto h = reinterpret_cast<HTREEITEM>(lParam);
        if (h == nullptr || h == TVI_ROOT) {
            while (st->root.first) DeleteNode(hwnd, st, st->root.first);
        } else {
            Node* n = Find(st, h);
            if (!n) return FALSE;
            DeleteNode(hwnd, st, n);
        }
        st->rowsDirty = true;
        Redraw(hwnd, st);
        return TRUE;
    }
    case TVM_EXPAND:
        return Expand(hwnd, st, Find(st, reinterpret_cast<HTREEITEM>(lParam)), wParam & TVE_TOGGLE, false) ? TRUE
                                                                                                          : FALSE;
    case TVM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out) return FALSE;
        HTREEITEM h{};
        std::copy_n(reinterpret_cast<const unsigned char*>(out), sizeof h, reinterpret_cast<unsigned char*>(&h));
        Node* n = Find(st, h);
        const int row = n ? RowOf(st, n) : -1;
        if (row < 0) return FALSE;
        *out = wParam ? LabelRect(hwnd, st, n, row) : RowRect(hwnd, st, row);
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(st->live.size());
    case TVM_GETINDENT:
        return kIndent;
    case TVM_GETITEMHEIGHT:
        return ItemHeight();
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? st->stateImages : st->images);
    case TVM_SETIMAGELIST: {
        auto list = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST& slot = wParam == TVSIL_STATE ? st->stateImages : st->images;
        const HIMAGELIST old = std::exchange(slot, list);
        Redraw(hwnd, st);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
        Node* n = Find(st, reinterpret_cast<HTREEITEM>(lParam));
        if (!n && lParam != 0 && wParam != TVGN_ROOT && wParam != TVGN_CARET && wParam != TVGN_DROPHILITE &&
            wParam != TVGN_FIRSTVISIBLE && wParam != TVGN_LASTVISIBLE)
            return 0;
        return reinterpret_cast<LRESULT>(NextItem(hwnd, st, wParam, n));
    }
    case TVM_SELECTITEM: {
        Node* n = Find(st, reinterpret_cast<HTREEITEM>(lParam));
        if (!n && lParam != 0) return FALSE;
        if (wParam == TVGN_CARET) return Select(hwnd, st, n, TVC_UNKNOWN) ? TRUE : FALSE;
        if (wParam == TVGN_DROPHILITE) {
            if (st->drop && st->live.count(st->drop)) st->drop->state &= ~TVIS_DROPHILITED;
            st->drop = n;
            if (n) n->state |= TVIS_DROPHILITED;
            Redraw(hwnd, st);
            return TRUE;
        }
        if (wParam == TVGN_FIRSTVISIBLE && n) {
            EnsureVisible(hwnd, st, n);
            st->top = RowOf(st, n);
            Redraw(hwnd, st);
            return TRUE;
        }
        return FALSE;
    }
    case TVM_ENSUREVISIBLE: {
        Node* n = Find(st, reinterpret_cast<HTREEITEM>(lParam));
        if (!n) return FALSE;
        EnsureVisible(hwnd, st, n);
        Redraw(hwnd, st);
        return TRUE;
    }
    case TVM_GETVISIBLECOUNT:
        return static_cast<LRESULT>(ClientRect(hwnd).bottom / ItemHeight());
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        Node* n = HitTest(hwnd, st, info->pt, &info->flags);
        info->hItem = Handle(n);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMSTATE: {
        Node* n = Find(st, reinterpret_cast<HTREEITEM>(wParam));
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETITEMW:
        return GetItem(st, reinterpret_cast<TVITEMW*>(lParam)) ? TRUE : FALSE;
    case TVM_SETITEMW:
        return SetItem(hwnd, st, reinterpret_cast<const TVITEMW*>(lParam)) ? TRUE : FALSE;
    case TVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(BeginEdit(hwnd, st, Find(st, reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(st->edit);
    case TVM_ENDEDITLABELNOW:
        if (!st->edit) return FALSE;
        EndEdit(hwnd, st, wParam != 0);
        return TRUE;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace kpl::controls
