// Window classes, creation and destruction, lookup and enumeration, window data and text, and
// the default window procedure.
#include <algorithm>
#include <cassert>

#include <unistd.h>

#include "controls/controls_internal.h"
#include "controls/menu_internal.h"
#include "kpl/error.h"
#include "kpl/process.h"
#include "kpl/region.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "shared_table.h"
#include "kpl/region.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {

State& S()
{
    static State* state = new State;
    return *state;
}

uint32_t SelfPid() { return GetCurrentProcessId(); }

HWND MakeHwnd(uint32_t serial)
{
    return reinterpret_cast<HWND>((static_cast<uintptr_t>(SelfPid()) << 32) | serial);
}

Window* FindLocked(HWND hwnd)
{
    if (!hwnd || PidOf(hwnd) != SelfPid()) return nullptr;
    auto it = S().windows.find(SerialOf(hwnd));
    if (it == S().windows.end() || it->second->life == Life::Dead) return nullptr;
    return it->second.get();
}

std::shared_ptr<Window> Lookup(HWND hwnd)
{
    std::lock_guard lk(S().lock);
    if (FindLocked(hwnd)) return S().windows[SerialOf(hwnd)];
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

void PublishLocked(const Window& w)
{
    if (w.parent || w.life == Life::Dead) return;
    DirectoryRecord r;
    r.hwnd = reinterpret_cast<uintptr_t>(w.hwnd);
    r.pid = SelfPid();
    r.tid = w.tid;
    r.style = w.style;
    r.exStyle = w.exStyle;
    r.userData = w.userData;
    r.className = w.cls->name;
    r.title = w.text;
    DirectoryPublish(r);
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc(hwnd, message, wParam, lParam);
}

// With the lock held.
RECT PrimaryWorkArea() { return MonitorsLocked().front().work; }

bool IsAncestorLocked(const Window* ancestor, const Window* w)
{
    for (const Window* p = w ? w->parent : nullptr; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

bool InTopMostBandLocked(const Window* w)
{
    for (const Window* o = w; o; o = o->owner)
        if (o->exStyle & WS_EX_TOPMOST) return true;
    return false;
}

void InsertTopLevelLocked(Window* w)
{
    auto& list = S().topLevel;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (InTopMostBandLocked(w)) {
        list.insert(list.begin(), w);
        return;
    }
    auto firstPlain = std::find_if(list.begin(), list.end(), [](Window* x) { return !InTopMostBandLocked(x); });
    list.insert(firstPlain, w);
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

namespace {

const char g_programInstance = 0;

// The class a window is created with: a local class of the instance, else a global class.
std::shared_ptr<Class> FindClassLocked(const char16_t* name, HINSTANCE instance, bool anyInstance = false)
{
    const auto value = reinterpret_cast<uintptr_t>(name);
    auto matches = [&](const std::shared_ptr<Class>& c) {
        if (value < 0x10000) return c->atom == value;
        return CompareNoCase16(c->name.c_str(), name) == 0;
    };
    for (auto& c : S().classes)
        if (matches(c) && (anyInstance || c->instance == instance) && !(c->style & CS_GLOBALCLASS)) return c;
    for (auto& c : S().classes)
        if (matches(c) && (c->style & CS_GLOBALCLASS)) return c;
    return nullptr;
}

bool TextMatches(const char16_t* wanted, std::u16string_view text)
{
    return wanted == nullptr || CompareNoCase16(std::u16string_view(wanted, StrLen16(wanted)), text) == 0;
}

bool ClassMatchesLocked(const char16_t* wanted, const Class& cls)
{
    if (wanted == nullptr) return true;
    const auto value = reinterpret_cast<uintptr_t>(wanted);
    if (value < 0x10000) return cls.atom == value;
    return CompareNoCase16(std::u16string_view(wanted, StrLen16(wanted)), cls.name) == 0;
}

// Class atoms: the process gives each class name (case-insensitively) one atom for its life.
// Lock held.
std::vector<std::u16string>& ClassAtomNames()
{
    static auto* names = new std::vector<std::u16string>;
    return *names;
}

ATOM ClassAtomLocked(const std::u16string& name)
{
    auto& names = ClassAtomNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (CompareNoCase16(names[i], name) == 0) return static_cast<ATOM>(kFirstStringAtom + i);
    if (names.size() >= 0x10000 - kFirstStringAtom) return 0;
    names.push_back(name);
    return static_cast<ATOM>(kFirstStringAtom + names.size() - 1);
}

bool ClassNameMatches(const char16_t* wanted, const std::u16string& name)
{
    if (wanted == nullptr) return true;
    const auto value = reinterpret_cast<uintptr_t>(wanted);
    if (value < 0x10000) {
        std::lock_guard lk(S().lock);
        const auto& names = ClassAtomNames();
        return value >= kFirstStringAtom && value - kFirstStringAtom < names.size() &&
               CompareNoCase16(names[value - kFirstStringAtom], name) == 0;
    }
    return CompareNoCase16(std::u16string_view(wanted, StrLen16(wanted)), name) == 0;
}

// Removes a window whose WM_NCDESTROY has been handled.
void ReleaseLocked(Window* w)
{
    State& s = S();
    w->life = Life::Dead;
    if (w->cls) --w->cls->windows;
    if (w->parent) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    }
    s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), w), s.topLevel.end());
    for (Window* c : w->children) c->parent = nullptr;
    w->children.clear();
    for (auto& [serial, other] : s.windows)
        if (other->owner == w) other->owner = nullptr;
    if (w->queue) {
        auto& timers = w->queue->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                     timers.end());
    }
    WindowGoneLocked(w);
}

void CollectPreOrderLocked(Window* w, std::vector<HWND>& out)
{
    out.push_back(w->hwnd);
    for (Window* c : w->children) CollectPreOrderLocked(c, out);
}

void CollectPostOrderLocked(Window* w, std::vector<HWND>& out)
{
    for (Window* c : w->children) CollectPostOrderLocked(c, out);
    out.push_back(w->hwnd);
}

void FinishDestroy(HWND hwnd)
{
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    std::shared_ptr<Window> keep;
    bool topLevel = false;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return;
        keep = S().windows[w->serial];
        topLevel = w->parent == nullptr;
        ReleaseLocked(w);
        S().windows.erase(w->serial);
    }
    if (topLevel) DirectoryRemove(reinterpret_cast<uintptr_t>(hwnd));
}

} // namespace

HINSTANCE GetModuleHandle(const char16_t* moduleName)
{
    if (moduleName) {
        KPL_UI_UNSUPPORTED("GetModuleHandle with a module name");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_programInstance));
}

ATOM RegisterClassEx(const WNDCLASSEX* wc)
{
    if (!wc || wc->cbSize != sizeof(WNDCLASSEX) || !wc->lpfnWndProc || !wc->lpszClassName ||
        reinterpret_cast<uintptr_t>(wc->lpszClassName) < 0x10000 || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
        StrLen16(wc->lpszClassName) == 0 || StrLen16(wc->lpszClassName) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name(wc->lpszClassName);
    std::lock_guard lk(S().lock);
    const ATOM atom = ClassAtomLocked(name);
    if (!atom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    for (auto& c : S().classes) {
        if (CompareNoCase16(c->name, name) == 0 &&
            (c->instance == wc->hInstance || (c->style & CS_GLOBALCLASS) || (wc->style & CS_GLOBALCLASS))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto cls = std::make_shared<Class>();
    cls->name = std::move(name);
    cls->atom = atom;
    cls->instance = wc->hInstance;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->windowExtra = wc->cbWndExtra;
    cls->classExtra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    cls->icon = wc->hIcon;
    cls->smallIcon = wc->hIconSm;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    S().classes.push_back(std::move(cls));
    return atom;
}

ATOM RegisterClass(const WNDCLASS* wc)
{
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEX ex{sizeof(WNDCLASSEX), wc->style,         wc->lpfnWndProc,    wc->cbClsExtra,
                  wc->cbWndExtra,     wc->hInstance,     wc->hIcon,          wc->hCursor,
                  wc->hbrBackground,  wc->lpszMenuName,  wc->lpszClassName,  nullptr};
    return RegisterClassEx(&ex);
}

bool UnregisterClass(const char16_t* className, HINSTANCE instance)
{
    if (!className) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    std::lock_guard lk(S().lock);
    std::shared_ptr<Class> cls = FindClassLocked(className, instance);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return false;
    }
    auto& list = S().classes;
    list.erase(std::remove(list.begin(), list.end(), cls), list.end());
    return true;
}

int GetClassName(HWND hwnd, char16_t* buffer, int size)
{
    if (!buffer || size < 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string name;
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        if (!DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = r.className;
    } else {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = w->cls->name;
    }
    const size_t copied = std::min(name.size(), static_cast<size_t>(size - 1));
    name.copy(buffer, copied);
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

HWND CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    controls::EnsureClasses(); // the system's control and dialog classes exist before any window
    ui::EnsureSystemDialogClass();
    std::shared_ptr<Queue> queue = CurrentQueue();
    std::shared_ptr<Window> window = std::make_shared<Window>();
    if (IsDesktopHwnd(parent)) parent = nullptr;
    HWND hwnd;
    {
        std::lock_guard lk(S().lock);
        std::shared_ptr<Class> cls = className ? FindClassLocked(className, instance) : nullptr;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parentWindow = nullptr;
        if (parent) {
            parentWindow = FindLocked(parent);
            if (!parentWindow) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if (style & WS_CHILD) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        if (!child && (x == CW_USEDEFAULT || width == CW_USEDEFAULT) && !(style & WS_POPUP)) {
            const RECT area = PrimaryWorkArea();
            static int cascade = 0;
            if (x == CW_USEDEFAULT) {
                const int step = 26 * (cascade++ % 8);
                x = area.left + step;
                y = area.top + step;
            }
            if (width == CW_USEDEFAULT) {
                width = (area.right - area.left) * 3 / 4;
                height = (area.bottom - area.top) * 3 / 4;
            }
        }
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        if (y == CW_USEDEFAULT) y = 0;
        if (height == CW_USEDEFAULT) height = 0;
        width = std::max(width, 0);
        height = std::max(height, 0);

        Window& w = *window;
        w.serial = S().nextSerial++;
        w.hwnd = hwnd = MakeHwnd(w.serial);
        w.cls = cls;
        w.proc = cls->proc;
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.instance = instance;
        w.extra.assign((static_cast<size_t>(cls->windowExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        w.queue = queue;
        w.tid = queue->tid;
        w.rect = RECT{x, y, x + width, y + height};
        if (child) {
            w.parent = parentWindow;
            w.id = reinterpret_cast<LONG_PTR>(menu);
            parentWindow->children.push_back(&w); // new children go to the bottom
        } else {
            w.owner = TopLevelOf(parentWindow);
            InsertTopLevelLocked(&w);
        }
        ++cls->windows;
        S().windows[w.serial] = window;
        if (!child) {
            EnsureSurfaceLocked(&w);
            TheBackend().Created(w);
        }
    }
    if (!window->parent) {
        // Listening first: a window found in the directory can be posted to at once.
        EnsureListener();
        std::lock_guard lk(S().lock);
        PublishLocked(*window);
    }

    CREATESTRUCT cs{param,  instance, menu,   parent, height, width, y, x, static_cast<LONG>(style),
                    windowName, className, exStyle};
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        FinishDestroy(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!(style & WS_CHILD) && menu) controls::AttachMenuBar(hwnd, menu);
    RecalcNonClient(hwnd);
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    {
        std::lock_guard lk(S().lock);
        window->life = Life::Alive;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (window->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessage(window->parent->hwnd, WM_PARENTNOTIFY, WM_CREATE, reinterpret_cast<LPARAM>(hwnd));
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindowInternal(hwnd, true);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {

// A descendant that a WM_DESTROY handler moved out of the window being destroyed (SetParent)
// lives on, as on Windows: it and its own descendants become alive again and are left alone.
bool MovedOutWhileDestroying(HWND root, HWND h)
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(h);
    if (!w) return true;
    for (Window* x = w->parent; x; x = x->parent)
        if (x->hwnd == root) return false;
    std::vector<HWND> spared;
    CollectPreOrderLocked(w, spared);
    for (HWND s : spared)
        if (Window* x = FindLocked(s); x && x->life == Life::Destroying) x->life = Life::Alive;
    return true;
}

} // namespace

bool DestroyWindow(HWND hwnd)
{
    std::vector<HWND> owned;
    std::vector<HWND> preOrder;
    HWND parentToNotify = nullptr;
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (w->life == Life::Destroying) return true;
        CollectPreOrderLocked(w, preOrder);
        for (HWND h : preOrder) FindLocked(h)->life = Life::Destroying;
        for (auto& [serial, other] : S().windows)
            if (other->owner == w && other->life != Life::Dead) owned.push_back(other->hwnd);
        if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) parentToNotify = w->parent->hwnd;
    }
    ShowWindowInternal(hwnd, false);
    for (HWND o : owned) DestroyWindow(o);
    if (parentToNotify) SendMessage(parentToNotify, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(hwnd));
    for (HWND h : preOrder) {
        if (h != hwnd && MovedOutWhileDestroying(hwnd, h)) continue;
        SendMessage(h, WM_DESTROY, 0, 0);
    }
    std::vector<HWND> postOrder;
    {
        std::lock_guard lk(S().lock);
        if (Window* w = FindLocked(hwnd)) CollectPostOrderLocked(w, postOrder);
    }
    for (HWND h : postOrder) FinishDestroy(h);
    return true;
}

bool IsWindow(HWND hwnd)
{
    if (!hwnd) return false;
    if (IsDesktopHwnd(hwnd)) return true;
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        return DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r);
    }
    std::lock_guard lk(S().lock);
    return FindLocked(hwnd) != nullptr;
}

HWND FindWindowEx(HWND parent, HWND childAfter, const char16_t* className, const char16_t* windowName)
{
    if (IsDesktopHwnd(parent)) parent = nullptr;
    if (parent && IsRemote(parent)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    bool passed = childAfter == nullptr;
    {
        std::lock_guard lk(S().lock);
        std::vector<Window*> list;
        if (parent) {
            Window* p = FindLocked(parent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            list = p->children;
        } else {
            list = S().topLevel;
        }
        for (Window* w : list) {
            if (!passed) {
                passed = w->hwnd == childAfter;
                continue;
            }
            if (w->life == Life::Dead) continue;
            if (ClassMatchesLocked(className, *w->cls) && TextMatches(windowName, w->text)) return w->hwnd;
        }
        if (parent) return nullptr;
    }
    for (const DirectoryRecord& r : DirectoryOthers()) {
        if (!passed) {
            passed = r.hwnd == reinterpret_cast<uintptr_t>(childAfter);
            continue;
        }
        if (windowName && r.titleCut) continue;
        if (ClassNameMatches(className, r.className) && TextMatches(windowName, r.title))
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd));
    }
    return nullptr;
}

HWND FindWindow(const char16_t* className, const char16_t* windowName)
{
    return FindWindowEx(nullptr, nullptr, className, windowName);
}

bool EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> list;
    {
        std::lock_guard lk(S().lock);
        for (Window* w : S().topLevel)
            if (w->life != Life::Dead) list.push_back(w->hwnd);
    }
    for (const DirectoryRecord& r : DirectoryOthers()) list.push_back(reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd)));
    for (HWND h : list) {
        if (!IsRemote(h) && !IsWindow(h)) continue;
        if (!proc(h, lParam)) return false;
    }
    return true;
}

bool EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> list;
    {
        std::lock_guard lk(S().lock);
        Window* p = FindLocked(parent);
        if (!p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        CollectPreOrderLocked(p, list);
        list.erase(list.begin());
    }
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!proc(h, lParam)) return false;
    }
    return true;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        if (!DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (processId) *processId = r.pid;
        return r.tid;
    }
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = SelfPid();
    return w->tid;
}

bool IsWindowVisible(HWND hwnd)
{
    if (IsDesktopHwnd(hwnd)) return true;
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        return DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r) && (r.style & WS_VISIBLE);
    }
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

HWND GetParent(HWND hwnd)
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->parent) return w->parent->hwnd;
    if ((w->style & WS_POPUP) && w->owner) return w->owner->hwnd;
    return nullptr;
}

bool SetWindowText(HWND hwnd, const char16_t* text)
{
    if (IsRemote(hwnd)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) == 0) return false;
    // A top-level window's title is also the display's (its X window name).
    std::lock_guard lk(S().lock);
    if (Window* w = FindLocked(hwnd); w != nullptr && !w->parent) TheBackend().Changed(*w);
    return true;
}

int GetWindowText(HWND hwnd, char16_t* buffer, int size)
{
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        if (!DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        const size_t copied = std::min(r.title.size(), static_cast<size_t>(size - 1));
        r.title.copy(buffer, copied);
        buffer[copied] = 0;
        return static_cast<int>(copied);
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd)
{
    if (IsRemote(hwnd)) {
        DirectoryRecord r;
        if (!DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<int>(r.title.size());
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    if (IsRemote(hwnd)) {
        // Another process's top-level window: what its directory entry carries.
        DirectoryRecord r;
        if (!DirectoryLookup(reinterpret_cast<uintptr_t>(hwnd), r)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
        case GWL_STYLE: return static_cast<LONG_PTR>(r.style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(r.exStyle);
        case GWLP_USERDATA: return static_cast<LONG_PTR>(r.userData);
        default: SetLastError(ERROR_ACCESS_DENIED); return 0;
        }
    }
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->hwnd : w->owner ? w->owner->hwnd : nullptr);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
    }
    if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
        static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size())
        return w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    std::unique_lock lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        KPL_UI_UNSUPPORTED("SetWindowLongPtr GWLP_HWNDPARENT");
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        // WM_STYLECHANGING may adjust the new value; WM_STYLECHANGED reports it.
        STYLESTRUCT change{index == GWL_STYLE ? w->style : w->exStyle, static_cast<DWORD>(value)};
        lk.unlock();
        SendMessage(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        lk.lock();
        w = FindLocked(hwnd);
        if (!w) return 0;
        DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
        old = static_cast<LONG_PTR>(field);
        field = change.styleNew;
        if (index == GWL_EXSTYLE) {
            if (!w->parent && ((static_cast<DWORD>(old) ^ field) & WS_EX_TOPMOST)) InsertTopLevelLocked(w);
            if (!(field & WS_EX_LAYERED)) w->alpha = 255; // no longer layered: opaque again
        }
        PublishLocked(*w);
        if (!w->parent) TheBackend().Changed(*w);
        // Scroll bars and a drawn caption or frame change the client area at once.
        const DWORD frameBits = index == GWL_STYLE ? (WS_HSCROLL | WS_VSCROLL | WS_CAPTION | WS_THICKFRAME | WS_CHILD)
                                                   : WS_EX_TOOLWINDOW;
        const bool bars = ((static_cast<DWORD>(old) ^ field) & frameBits) != 0;
        lk.unlock();
        if (bars) RecalcNonClient(hwnd);
        change.styleOld = static_cast<DWORD>(old);
        SendMessage(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        return old;
    }
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        PublishLocked(*w);
        return old;
    default: break;
    }
    if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
        static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
        LONG_PTR& slot = w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
        old = slot;
        slot = value;
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    if (flags & LWA_COLORKEY) {
        KPL_UI_UNSUPPORTED("colour-keyed layered windows");
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!(w->exStyle & WS_EX_LAYERED) || w->parent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (flags & LWA_ALPHA) w->alpha = alpha;
    TheBackend().Changed(*w);
    return true;
}

bool SetWindowRgn(HWND hwnd, HRGN region, bool redraw)
{
    std::vector<RECT> rects;
    if (region != nullptr) rects = RegionRectangles(region);
    {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (w->parent) {
            KPL_UI_UNSUPPORTED("regions of child windows");
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        w->shaped = region != nullptr;
        w->shape = std::move(rects);
        ++w->shapeSerial;
        TheBackend().Changed(*w);
    }
    // The window owns the region from here on.
    if (region != nullptr) DeleteObject(region);
    if (redraw) InvalidateRect(hwnd, nullptr, true);
    return true;
}

bool GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    std::lock_guard lk(S().lock);
    Window* w = FindLocked(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED)) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (key) *key = 0;
    if (alpha) *alpha = w->alpha;
    if (flags) *flags = LWA_ALPHA;
    return true;
}

LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }

LONG SetWindowLong(HWND hwnd, int index, LONG value)
{
    // Styles are 32-bit masks: keep their high bit from spreading into the upper half.
    const LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE)
                              ? static_cast<LONG_PTR>(static_cast<uint32_t>(value))
                              : static_cast<LONG_PTR>(value);
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, wide));
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!proc) return 0;
    return proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) {
            std::lock_guard lk(S().lock);
            if (Window* w = FindLocked(hwnd)) {
                w->text = cs->lpszName;
                PublishLocked(*w);
            }
        }
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SETTEXT: {
        bool caption = false;
        {
            std::lock_guard lk(S().lock);
            Window* w = FindLocked(hwnd);
            if (!w) return FALSE;
            const auto* text = reinterpret_cast<const char16_t*>(lParam);
            w->text = text ? text : u"";
            PublishLocked(*w);
            caption = DrawnFrameOf(w->style, w->exStyle).caption != 0;
        }
        if (caption) SendMessage(hwnd, WM_NCPAINT, 1, 0); // the drawn caption shows the text
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0) return 0;
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        const size_t copied = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        w->text.copy(buffer, copied);
        buffer[copied] = 0;
        return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lk(S().lock);
        Window* w = FindLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    default: break;
    }
    return DefWindowProcMore(hwnd, message, wParam, lParam);
}

} // namespace kpl
