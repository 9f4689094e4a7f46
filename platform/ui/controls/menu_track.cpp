// Popup menus tracked in a nested message loop, shown in top-most "#32768" popup windows.
#include <algorithm>
#include <memory>
#include <vector>

#include "controls_internal.h"
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/thread.h"
#include "menu_internal.h"
#include "../ui_internal.h"

namespace kpl {
namespace controls {
namespace {

constexpr int kBorder = 1;        // the popup's frame, inside its window
constexpr int kTextLeft = 24;     // room for the check mark
constexpr int kArrowRoom = 20;    // room for the sub-menu arrow
constexpr int kSeparatorHeight = 8;

struct Tracker;

// What a popup window knows of its menu: the tracker and its level.
struct PopupRef {
    Tracker* tracker;
    size_t level;
};

struct Level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::unique_ptr<PopupRef> ref;
    std::vector<MenuItem> items;
    std::vector<RECT> rects; // client coordinates of the popup window
    int selected = -1;
    int parentIndex = -1;    // the item of the level above that opened it
};

// A popup opened from a menu bar item: where the bar's items are, so that the pointer and Left /
// Right can move on to another item (`switchTo`, handled by the bar's own loop).
struct BarLink {
    std::vector<RECT> screen; // the bar items' rectangles
    std::vector<bool> opens;  // the item has a sub-menu that can be opened
    int index = -1;
    int switchTo = -1;
};

struct Tracker {
    HWND owner = nullptr;
    BarLink* bar = nullptr;
    UINT flags = 0;
    bool notify = true;
    bool system = false;
    bool done = false;
    bool chosen = false;
    UINT chosenId = 0;
    bool hasExclude = false;
    RECT exclude{};
    std::vector<Level> levels;
};

thread_local Tracker* t_current = nullptr;

bool Selectable(const MenuItem& item) { return !item.Separator(); }
bool Choosable(const MenuItem& item) { return !item.Separator() && !item.Disabled() && !item.sub; }

std::u16string LabelOf(const MenuItem& item)
{
    const size_t tab = item.text.find(u'\t');
    return StripMnemonics(tab == std::u16string::npos ? item.text : item.text.substr(0, tab));
}
std::u16string ShortcutOf(const MenuItem& item)
{
    const size_t tab = item.text.find(u'\t');
    return tab == std::u16string::npos ? std::u16string() : item.text.substr(tab + 1);
}

SIZE MeasureOwnerDrawn(HWND owner, const MenuItem& item)
{
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_MENU;
    mis.itemID = item.id;
    mis.itemData = item.data;
    SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    return {static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
}

SIZE MeasureItem(const Tracker& t, const MenuItem& item)
{
    if (item.OwnerDraw()) return MeasureOwnerDrawn(t.owner, item);
    if (item.Separator()) return {0, kSeparatorHeight};
    const SIZE label = MeasureText(LabelOf(item));
    const SIZE keys = MeasureText(ShortcutOf(item));
    const LONG width = kTextLeft + label.cx + (keys.cx ? 24 + keys.cx : 0) + kArrowRoom;
    return {width, std::max<LONG>(20, std::max(label.cy, keys.cy) + 6)};
}

RECT MonitorAt(POINT p)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (GetMonitorInfo(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi)) return mi.rcMonitor;
    RECT r{};
    GetWindowRect(GetDesktopWindow(), &r);
    return r;
}

bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void SendNotify(const Tracker& t, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (t.notify && IsWindow(t.owner)) SendMessage(t.owner, message, wParam, lParam);
}

void InvalidateItem(Level& level, int index)
{
    if (index >= 0 && static_cast<size_t>(index) < level.rects.size())
        InvalidateRect(level.window, &level.rects[static_cast<size_t>(index)], false);
}

void Select(Tracker& t, size_t li, int index, bool byMouse)
{
    Level& level = t.levels[li];
    if (level.selected == index) return;
    InvalidateItem(level, level.selected);
    level.selected = index;
    InvalidateItem(level, index);
    if (index < 0) return;
    const MenuItem& item = level.items[static_cast<size_t>(index)];
    const UINT flags = (item.type & (MF_OWNERDRAW | MF_SEPARATOR)) |
                       (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT)) | MF_HILITE |
                       (item.sub ? MF_POPUP : 0) | (t.system ? MF_SYSMENU : 0) | (byMouse ? MF_MOUSESELECT : 0);
    const WORD which = item.sub ? static_cast<WORD>(index) : static_cast<WORD>(item.id);
    SendNotify(t, WM_MENUSELECT, MAKEWPARAM(which, static_cast<WORD>(flags)), reinterpret_cast<LPARAM>(level.menu));
}

void CloseLevelsFrom(Tracker& t, size_t first)
{
    while (t.levels.size() > first) {
        Level& level = t.levels.back();
        if (level.window) DestroyWindow(level.window);
        SendNotify(t, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level.menu), t.system ? MF_SYSMENU << 16 : 0);
        t.levels.pop_back();
    }
    if (!t.levels.empty()) InvalidateItem(t.levels.back(), t.levels.back().selected);
}

void ShowLevel(const Level& level)
{
    SetWindowPos(level.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(level.window, nullptr, true);
}

// Opens a level for `menu` at `anchor` (screen): below-right of the point for the first level,
// beside the parent item's rectangle `beside` for a sub-menu. Its window shows unless `show` is
// false (ShowLevel shows it then).
bool OpenLevel(Tracker& t, HMENU menu, int parentIndex, POINT anchor, const RECT* beside, bool show = true)
{
    SendNotify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
               MAKELPARAM(static_cast<WORD>(parentIndex < 0 ? 0 : parentIndex), t.system ? 1 : 0));
    Level level;
    level.menu = menu;
    level.parentIndex = parentIndex;
    if (!SnapshotMenu(menu, &level.items)) return false;
    LONG width = 0, height = 0;
    std::vector<SIZE> sizes;
    for (const MenuItem& item : level.items) {
        sizes.push_back(MeasureItem(t, item));
        width = std::max(width, sizes.back().cx);
        height += sizes.back().cy;
    }
    LONG y = kBorder;
    for (const SIZE& s : sizes) {
        level.rects.push_back({kBorder, y, kBorder + width, y + s.cy});
        y += s.cy;
    }
    const LONG w = width + 2 * kBorder, h = height + 2 * kBorder;
    const UINT f = t.flags;
    const RECT mon = MonitorAt(anchor);
    LONG x = anchor.x, top = anchor.y;
    if (beside) {
        x = beside->right;
        top = beside->top - kBorder;
        if (x + w > mon.right) x = beside->left - w;
    } else {
        if (f & TPM_RIGHTALIGN)
            x -= w;
        else if (f & TPM_CENTERALIGN)
            x -= w / 2;
        if (f & TPM_BOTTOMALIGN)
            top -= h;
        else if (f & TPM_VCENTERALIGN)
            top -= h / 2;
        if (x + w > mon.right) x = anchor.x - w; // flips to the left of the point
        if (top + h > mon.bottom) top = anchor.y - h;
        RECT box{x, top, x + w, top + h};
        if (t.hasExclude && Overlap(box, t.exclude)) {
            if (f & TPM_VERTICAL) {
                top = t.exclude.bottom + h <= mon.bottom ? t.exclude.bottom : t.exclude.top - h;
            } else {
                x = t.exclude.right + w <= mon.right ? t.exclude.right : t.exclude.left - w;
            }
        }
    }
    x = std::clamp<LONG>(x, mon.left, std::max(mon.left, mon.right - w));
    top = std::clamp<LONG>(top, mon.top, std::max(mon.top, mon.bottom - h));
    level.ref = std::make_unique<PopupRef>(PopupRef{&t, t.levels.size()});
    t.levels.push_back(std::move(level));
    Level& placed = t.levels.back();
    placed.window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, POPUPMENU_CLASS, u"",
                                   WS_POPUP | WS_CLIPSIBLINGS, x, top, w, h, t.owner, nullptr, nullptr,
                                   placed.ref.get());
    if (!placed.window) {
        t.levels.pop_back();
        return false;
    }
    if (show) ShowLevel(placed);
    return true;
}

void OpenSubMenu(Tracker& t, size_t li, int index)
{
    CloseLevelsFrom(t, li + 1);
    const MenuItem& item = t.levels[li].items[static_cast<size_t>(index)];
    if (!item.sub || item.Disabled()) return;
    RECT beside = t.levels[li].rects[static_cast<size_t>(index)];
    POINT tl{beside.left, beside.top}, br{beside.right, beside.bottom};
    ClientToScreen(t.levels[li].window, &tl);
    ClientToScreen(t.levels[li].window, &br);
    RECT windowRect{};
    GetWindowRect(t.levels[li].window, &windowRect);
    beside = {windowRect.left, tl.y, windowRect.right, br.y};
    OpenLevel(t, item.sub, index, tl, &beside);
}

int FirstSelectable(const Level& level)
{
    for (size_t i = 0; i < level.items.size(); ++i)
        if (Selectable(level.items[i])) return static_cast<int>(i);
    return -1;
}

void Choose(Tracker& t, const MenuItem& item)
{
    t.chosen = true;
    t.chosenId = item.id;
    t.done = true;
}

// Acts on an item as Enter does: opens its sub-menu or chooses it.
void Activate(Tracker& t, size_t li, int index)
{
    const MenuItem& item = t.levels[li].items[static_cast<size_t>(index)];
    if (item.sub && !item.Disabled()) {
        OpenSubMenu(t, li, index);
        if (t.levels.size() > li + 1) Select(t, li + 1, FirstSelectable(t.levels[li + 1]), false);
    } else if (Choosable(item)) {
        Choose(t, item);
    }
}

// The deepest level whose window holds the screen point, and the item there (-1 for none).
bool HitTest(Tracker& t, POINT screen, size_t* li, int* index)
{
    for (size_t i = t.levels.size(); i-- > 0;) {
        RECT wr{};
        GetWindowRect(t.levels[i].window, &wr);
        if (!InRect(wr, screen)) continue;
        POINT p = screen;
        ScreenToClient(t.levels[i].window, &p);
        *li = i;
        *index = -1;
        for (size_t k = 0; k < t.levels[i].rects.size(); ++k)
            if (InRect(t.levels[i].rects[k], p)) *index = static_cast<int>(k);
        return true;
    }
    return false;
}

void HandleMouse(Tracker& t, const MSG& msg)
{
    POINT screen = PointOf(msg.lParam);
    ClientToScreen(msg.hwnd, &screen);
    size_t li = 0;
    int index = -1;
    const bool inside = HitTest(t, screen, &li, &index);
    int barItem = -1;
    if (!inside && t.bar)
        for (size_t k = 0; k < t.bar->screen.size(); ++k)
            if (InRect(t.bar->screen[k], screen)) barItem = static_cast<int>(k);
    switch (msg.message) {
    case WM_MOUSEMOVE:
        if (barItem >= 0 && barItem != t.bar->index && t.bar->opens[static_cast<size_t>(barItem)]) {
            t.bar->switchTo = barItem; // the pointer went on to another item of the bar
            t.done = true;
            return;
        }
        if (!inside || index < 0) return;
        if (t.levels[li].selected != index) {
            CloseLevelsFrom(t, li + 1);
            Select(t, li, Selectable(t.levels[li].items[static_cast<size_t>(index)]) ? index : -1, true);
            if (t.levels[li].items[static_cast<size_t>(index)].sub) OpenSubMenu(t, li, index);
        }
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        if (!inside) {
            // A press outside every level dismisses the menu; on another item of the bar it
            // opens that item instead (a press on the open item only closes it).
            if (barItem >= 0 && barItem != t.bar->index) t.bar->switchTo = barItem;
            t.done = true;
            return;
        }
        if (index >= 0 && t.levels[li].items[static_cast<size_t>(index)].sub) {
            Select(t, li, index, true);
            OpenSubMenu(t, li, index);
        }
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (msg.message == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON)) return;
        if (inside && index >= 0 && Choosable(t.levels[li].items[static_cast<size_t>(index)]))
            Choose(t, t.levels[li].items[static_cast<size_t>(index)]);
        return;
    default:
        return;
    }
}

void MoveSelection(Tracker& t, int step)
{
    const size_t li = t.levels.size() - 1;
    Level& level = t.levels[li];
    const int count = static_cast<int>(level.items.size());
    if (count == 0) return;
    int i = level.selected;
    for (int n = 0; n < count; ++n) {
        i = i < 0 ? (step > 0 ? 0 : count - 1) : (i + step + count) % count;
        if (Selectable(level.items[static_cast<size_t>(i)])) {
            Select(t, li, i, false);
            return;
        }
    }
}

// Left and Right past the popups of a bar item go on to the neighbouring item that opens.
void MoveAlongBar(Tracker& t, int step)
{
    if (!t.bar) return;
    const int count = static_cast<int>(t.bar->screen.size());
    for (int n = 1, i = t.bar->index; n < count; ++n) {
        i = (i + step + count) % count;
        if (t.bar->opens[static_cast<size_t>(i)]) {
            t.bar->switchTo = i;
            t.done = true;
            return;
        }
    }
}

void HandleKey(Tracker& t, const MSG& msg)
{
    const size_t li = t.levels.size() - 1;
    Level& level = t.levels[li];
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        const auto ch = static_cast<char16_t>(msg.wParam);
        const char16_t wanted = ch < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<int>(ch))) : ch;
        std::vector<int> matches;
        for (size_t i = 0; i < level.items.size(); ++i)
            if (Selectable(level.items[i]) && MnemonicOf(level.items[i].text) == wanted)
                matches.push_back(static_cast<int>(i));
        if (matches.size() == 1) {
            Select(t, li, matches[0], false);
            Activate(t, li, matches[0]);
        } else if (!matches.empty()) {
            auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
            Select(t, li, next == matches.end() ? matches[0] : *next, false);
        }
        return;
    }
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
    switch (msg.wParam) {
    case VK_ESCAPE:
        if (li == 0)
            t.done = true;
        else
            CloseLevelsFrom(t, li);
        return;
    case VK_MENU:
    case VK_F10:
        t.done = true;
        return;
    case VK_UP: MoveSelection(t, -1); return;
    case VK_DOWN: MoveSelection(t, 1); return;
    case VK_RIGHT:
        if (level.selected >= 0 && level.items[static_cast<size_t>(level.selected)].sub)
            Activate(t, li, level.selected);
        else
            MoveAlongBar(t, 1);
        return;
    case VK_LEFT:
        if (li > 0)
            CloseLevelsFrom(t, li);
        else
            MoveAlongBar(t, -1);
        return;
    case VK_RETURN:
        if (level.selected >= 0) Activate(t, li, level.selected);
        return;
    default:
        return;
    }
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool IsKeyMessage(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

void DrawMenuItem(const Tracker& t, const Level& level, size_t index, HDC dc, Painter& p)
{
    const MenuItem& item = level.items[index];
    const RECT& r = level.rects[index];
    const bool selected = level.selected == static_cast<int>(index);
    if (item.OwnerDraw()) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_MENU;
        dis.itemID = item.id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | ((item.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                        ((item.state & MF_DISABLED) ? ODS_DISABLED : 0) | ((item.state & MF_CHECKED) ? ODS_CHECKED : 0) |
                        ((item.state & MFS_DEFAULT) ? ODS_DEFAULT : 0);
        dis.hwndItem = reinterpret_cast<HWND>(level.menu);
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = item.data;
        SendMessage(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        // The owner draws the item; the arrow of an item that opens a sub-menu is the menu's own.
        if (item.sub) {
            const gdiplus::ARGB arrow =
                SysArgb(item.Disabled() ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
            p.Text(u"\u25B8", {r.right - kArrowRoom, r.top, r.right - 4, r.bottom}, arrow, HAlign::Right,
                   VAlign::Centre, Wrap::No);
        }
        return;
    }
    const bool hot = selected && !item.Separator();
    p.Fill(r, SysArgb(hot ? COLOR_HIGHLIGHT : COLOR_MENU));
    if (item.Separator()) {
        const LONG mid = (r.top + r.bottom) / 2;
        p.Fill({r.left + 2, mid - 1, r.right - 2, mid}, SysArgb(COLOR_BTNSHADOW));
        p.Fill({r.left + 2, mid, r.right - 2, mid + 1}, SysArgb(COLOR_BTNHIGHLIGHT));
        return;
    }
    const gdiplus::ARGB text =
        SysArgb(item.Disabled() ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    if (item.state & MF_CHECKED) {
        const LONG cy = (r.top + r.bottom) / 2;
        p.Fill({r.left + 7, cy - 3, r.left + 14, cy + 4}, text);
    }
    const RECT tr{r.left + kTextLeft, r.top, r.right - kArrowRoom, r.bottom};
    p.Text(LabelOf(item), tr, text, HAlign::Left, VAlign::Centre, Wrap::No);
    p.Text(ShortcutOf(item), tr, text, HAlign::Right, VAlign::Centre, Wrap::No);
    if (item.sub) p.Text(u"\u25B8", {r.right - kArrowRoom, r.top, r.right - 4, r.bottom}, text, HAlign::Right,
                         VAlign::Centre, Wrap::No);
}

void PaintPopup(HWND hwnd, HDC dc)
{
    auto* ref = StateOf<PopupRef>(hwnd);
    if (!ref || ref->level >= ref->tracker->levels.size()) return;
    const Tracker& t = *ref->tracker;
    const Level& level = t.levels[ref->level];
    Painter p(dc);
    for (size_t i = 0; i < level.items.size() && i < level.rects.size(); ++i) DrawMenuItem(t, level, i, dc, p);
    const RECT r = ClientRect(hwnd);
    p.Frame(r, SysArgb(COLOR_BTNSHADOW), SysArgb(COLOR_BTNSHADOW));
}

BOOL Track(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params, BarLink* bar = nullptr)
{
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    DWORD pid = 0;
    if (!owner || GetWindowThreadProcessId(owner, &pid) != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (t_current && !(flags & TPM_RECURSE)) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    if (params && params->cbSize != sizeof(TPMPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Tracker t;
    t.owner = owner;
    t.bar = bar;
    t.flags = flags;
    t.notify = !(flags & TPM_NONOTIFY);
    t.system = IsSystemMenuHandle(menu);
    if (params) {
        t.hasExclude = true;
        t.exclude = params->rcExclude;
    }
    Tracker* outer = t_current;
    t_current = &t;
    const HWND activeAtStart = GetActiveWindow();
    if (!bar) { // the bar's own loop tells the owner once for all its items
        SendNotify(t, WM_ENTERMENULOOP, TRUE, 0);
        SendNotify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    }
    bool ok = OpenLevel(t, menu, bar ? bar->index : -1, POINT{x, y}, nullptr, false);
    if (ok) {
        // The menu holds the pointer and the keys before it shows: a key pressed the moment it is
        // on the screen is its own, whichever window has the focus.
        SetCapture(t.levels[0].window);
        if (!outer) ui::GrabInputForMenu(t.levels[0].window);
        ShowLevel(t.levels[0]);
        while (!t.done) {
            MSG msg;
            const BOOL got = GetMessage(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (got < 0) break;
            if (IsMouseMessage(msg.message)) {
                HandleMouse(t, msg);
            } else if (IsKeyMessage(msg.message)) {
                TranslateMessage(&msg); // mnemonics arrive as the characters of the keys
                HandleKey(t, msg);
            } else {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            if (!IsWindow(t.owner) || !IsMenu(menu)) break;
            const HWND active = GetActiveWindow();
            if (activeAtStart && active && active != activeAtStart) break;
        }
        if (!t.levels.empty() && GetCapture() == t.levels[0].window) ReleaseCapture();
        if (!outer) ui::GrabInputForMenu(nullptr);
        CloseLevelsFrom(t, 0);
    }
    if (!bar) {
        SendNotify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendNotify(t, WM_EXITMENULOOP, TRUE, 0);
    }
    t_current = outer;
    if (!ok) return FALSE;
    if (flags & TPM_RETURNCMD) return t.chosen ? static_cast<BOOL>(t.chosenId) : 0;
    if (t.chosen && t.notify) {
        if (t.system)
            PostMessage(owner, WM_SYSCOMMAND, t.chosenId, 0);
        else
            PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t.chosenId), 0), 0);
    }
    return TRUE;
}

} // namespace

// The "#32768" popup window's own procedure: paints its level's items.
LRESULT PopupMenuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        SetState(hwnd, static_cast<PopupRef*>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams));
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        SetState<PopupRef>(hwnd, nullptr);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintPopup(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT:
        if (lParam & PRF_ERASEBKGND) SendMessage(hwnd, WM_ERASEBKGND, wParam, 0);
        if ((lParam & PRF_CLIENT) || message == WM_PRINTCLIENT) PaintPopup(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}


// ---- Menu bars ---------------------------------------------------------------------------------

namespace {

// The bar item whose popup is open on this thread; `opening` while it is drawn just before its
// popup is created (the owner hears ODA_SELECT then, and only then).
struct OpenBarItem {
    HWND owner = nullptr;
    int index = -1;
    bool opening = false;
};
thread_local OpenBarItem t_openBar;

RECT Shifted(const RECT& r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool Opens(const MenuItem& item) { return item.sub && !item.Disabled() && IsMenu(item.sub); }

void RepaintBar(HWND owner, bool opening)
{
    HDC dc = GetWindowDC(owner);
    if (!dc) return;
    t_openBar.opening = opening;
    PaintMenuBar(owner, dc);
    t_openBar.opening = false;
    ReleaseDC(owner, dc);
}

void ChooseBarItem(HWND owner, const MenuItem& item)
{
    if (!item.Separator() && !item.Disabled() && !item.sub)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(item.id), 0), 0);
}

// The bar's own loop: opens the popup of item `index` right below it, then of each item the
// popup hands on to (Left, Right, the pointer) until one is chosen or the menu is dismissed.
void RunMenuBar(HWND owner, const MenuBarLayout& bar, int index)
{
    if (t_current) return; // a menu is already tracked on this thread
    RECT wr{};
    GetWindowRect(owner, &wr);
    BarLink link;
    for (size_t i = 0; i < bar.items.size(); ++i) {
        link.screen.push_back(Shifted(bar.rects[i], wr.left, wr.top));
        link.opens.push_back(Opens(bar.items[i]));
    }
    SendMessage(owner, WM_ENTERMENULOOP, FALSE, 0);
    SendMessage(owner, WM_INITMENU, reinterpret_cast<WPARAM>(bar.menu), 0);
    while (index >= 0 && IsWindow(owner)) {
        if (!link.opens[static_cast<size_t>(index)]) { // clicked while another item was open
            ChooseBarItem(owner, bar.items[static_cast<size_t>(index)]);
            break;
        }
        link.index = index;
        link.switchTo = -1;
        t_openBar = OpenBarItem{owner, index, false};
        RepaintBar(owner, true);
        const RECT& r = link.screen[static_cast<size_t>(index)];
        const TPMPARAMS params{sizeof(TPMPARAMS), r};
        Track(bar.items[static_cast<size_t>(index)].sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL, r.left, r.bottom,
              owner, &params, &link);
        index = link.switchTo;
    }
    t_openBar = OpenBarItem{};
    if (!IsWindow(owner)) return;
    RepaintBar(owner, false);
    SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessage(owner, WM_EXITMENULOOP, FALSE, 0);
}

} // namespace

bool LayOutMenuBar(HWND owner, MenuBarLayout* out)
{
    *out = MenuBarLayout{};
    out->menu = GetMenu(owner);
    if (!out->menu || !SnapshotMenu(out->menu, &out->items)) return false;
    RECT wr{};
    GetWindowRect(owner, &wr);
    const ui::DrawnFrame frame = ui::DrawnFrameOf(static_cast<DWORD>(GetWindowLongPtr(owner, GWL_STYLE)),
                                                  static_cast<DWORD>(GetWindowLongPtr(owner, GWL_EXSTYLE)));
    const LONG left = frame.border, top = frame.border + frame.caption;
    const LONG width = std::max<LONG>(0, wr.right - wr.left - 2 * frame.border);
    std::vector<SIZE> sizes;
    LONG rowHeight = kMenuBarHeight;
    for (const MenuItem& item : out->items) {
        SIZE size{};
        if (item.OwnerDraw()) {
            size = MeasureOwnerDrawn(owner, item);
        } else if (!item.Separator()) {
            const SIZE label = MeasureText(LabelOf(item));
            size = {label.cx + 16, label.cy + 6};
        }
        sizes.push_back(size);
        rowHeight = std::max(rowHeight, size.cy);
    }
    LONG x = 0, y = 0;
    for (const SIZE& size : sizes) {
        if (x > 0 && x + size.cx > width) { // wraps; a row holds at least one item
            x = 0;
            y += rowHeight;
        }
        out->rects.push_back({left + x, top + y, left + x + size.cx, top + y + rowHeight});
        x += size.cx;
    }
    out->height = y + rowHeight;
    out->strip = RECT{left, top, left + width, top + out->height};
    return true;
}

void PaintMenuBar(HWND owner, HDC dc)
{
    MenuBarLayout bar;
    if (!LayOutMenuBar(owner, &bar)) return;
    Painter p(dc);
    p.Fill(bar.strip, SysArgb(COLOR_MENU));
    for (size_t i = 0; i < bar.items.size(); ++i) {
        const MenuItem& item = bar.items[i];
        const RECT& r = bar.rects[i];
        const bool open = t_openBar.owner == owner && t_openBar.index == static_cast<int>(i);
        if (item.OwnerDraw()) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_MENU;
            dis.itemID = item.id;
            dis.itemAction = open && t_openBar.opening ? ODA_SELECT : ODA_DRAWENTIRE;
            dis.itemState = (open ? ODS_SELECTED : 0) | ((item.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                            ((item.state & MF_DISABLED) ? ODS_DISABLED : 0);
            dis.hwndItem = reinterpret_cast<HWND>(bar.menu);
            dis.hDC = dc;
            dis.rcItem = r;
            dis.itemData = item.data;
            SendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (item.Separator()) continue;
        if (open) p.Fill(r, SysArgb(COLOR_HIGHLIGHT));
        const gdiplus::ARGB text =
            SysArgb(item.Disabled() ? COLOR_GRAYTEXT : open ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        p.Text(LabelOf(item), r, text, HAlign::Centre, VAlign::Centre, Wrap::No);
    }
}

void TrackMenuBarAt(HWND owner, POINT screen)
{
    MenuBarLayout bar;
    if (!LayOutMenuBar(owner, &bar)) return;
    RECT wr{};
    GetWindowRect(owner, &wr);
    for (size_t i = 0; i < bar.items.size(); ++i) {
        if (!InRect(Shifted(bar.rects[i], wr.left, wr.top), screen)) continue;
        if (Opens(bar.items[i]))
            RunMenuBar(owner, bar, static_cast<int>(i));
        else
            ChooseBarItem(owner, bar.items[i]);
        return;
    }
}

void TrackMenuBarByKey(HWND owner, char16_t ch)
{
    MenuBarLayout bar;
    if (!LayOutMenuBar(owner, &bar)) return;
    const char16_t wanted = ch < 0x80 ? static_cast<char16_t>(std::tolower(static_cast<int>(ch))) : ch;
    for (size_t i = 0; i < bar.items.size(); ++i) {
        const MenuItem& item = bar.items[i];
        if (ch == 0 ? !Opens(item) : MnemonicOf(item.text) != wanted) continue;
        if (Opens(item))
            RunMenuBar(owner, bar, static_cast<int>(i));
        else
            ChooseBarItem(owner, item);
        return;
    }
}

} // namespace controls

using namespace controls;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params)
{
    return Track(menu, flags, x, y, owner, params);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT*)
{
    if (reserved != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Track(menu, flags, x, y, owner, nullptr);
}

bool GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (const Tracker* t = t_current) {
        for (const Level& level : t->levels) {
            if (level.menu != menu || item >= level.rects.size()) continue;
            POINT tl{level.rects[item].left, level.rects[item].top}, br{level.rects[item].right, level.rects[item].bottom};
            ClientToScreen(level.window, &tl);
            ClientToScreen(level.window, &br);
            *rect = RECT{tl.x, tl.y, br.x, br.y};
            return true;
        }
    }
    MenuBarLayout bar;
    RECT wr{};
    if (hwnd && LayOutMenuBar(hwnd, &bar) && bar.menu == menu && item < bar.rects.size() && GetWindowRect(hwnd, &wr)) {
        *rect = Shifted(bar.rects[item], wr.left, wr.top);
        return true;
    }
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
}

bool EndMenu()
{
    Tracker* t = t_current;
    if (!t) return false;
    t->done = true;
    if (!t->levels.empty()) PostMessage(t->levels[0].window, WM_NULL, 0, 0);
    return true;
}

} // namespace kpl
