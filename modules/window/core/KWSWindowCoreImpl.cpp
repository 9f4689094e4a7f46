#include "KWSWindowCoreImpl.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "KWSClipboardDragDrop.h"
#include "KWSClipboardImpl.h"
#include "KWSDockWindowImpl.h"
#include "KWSMenuWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleValues.h"
#include "KWSStatusBarWindowImpl.h"
#include "KWSToolBarWindowImpl.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowManagerImpl.h"
#include "KWSWindowSystemImpl.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/controls.h"
#include "kpl/dragdrop.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "kws/KWSKeys.h"

using namespace kpl;

namespace {

void RaiseTopMostWindows(HWND except);

// Every live core by its outer handle and, for framed windows, its inner handle. GUI thread only.
std::map<HWND, KWSWindowCoreImpl*>& HandleMap()
{
    static std::map<HWND, KWSWindowCoreImpl*> map;
    return map;
}

constexpr WPARAM UNICODE_NOCHAR = 0xFFFF;
// The default class: "%PRODUCT% Window Class" expanded when the window system starts.
std::u16string g_defaultClass = u"KavraSuite Window Class";
bool g_classRegistered = false;
HHOOK g_messageHook = nullptr;
bool g_hookBusy = false;
DWORD g_guiThread = 0;
std::vector<HWND>* g_idleQueue = nullptr;
UINT_PTR g_idleTimer = 0;

// The last hot key pressed while its top-level window was disabled (a worker holds it so): its
// command goes to `target` once `root` is enabled again, so that a quit asked for meanwhile is
// not lost. Window thread only.
struct PendingHotKey {
    HWND root = nullptr;
    HWND target = nullptr;
    WORD command = 0;
};
PendingHotKey g_pendingHotKey;

LRESULT CALLBACK_MessageHook(int code, WPARAM wParam, LPARAM lParam);

// The own key of the first pressed button in wParam (left, right, middle, first and second extra).
uint8_t ButtonKeyOf(WPARAM buttons)
{
    if (buttons & MK_LBUTTON) return KWS_KEY_LEFT_BUTTON;
    if (buttons & MK_RBUTTON) return KWS_KEY_RIGHT_BUTTON;
    if (buttons & MK_MBUTTON) return KWS_KEY_MIDDLE_BUTTON;
    if (buttons & MK_XBUTTON1) return KWS_KEY_EXTRA_BUTTON1;
    if (buttons & MK_XBUTTON2) return KWS_KEY_EXTRA_BUTTON2;
    return 0;
}

void IdleTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_idleTimer == 0) return;
    MSG pending{};
    if (PeekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE)) return; // not idle yet: the next tick tries again
    KillTimer(nullptr, g_idleTimer);
    g_idleTimer = 0;
    while (g_idleQueue != nullptr) {
        const HWND hwnd = g_idleQueue->front();
        g_idleQueue->erase(g_idleQueue->begin());
        if (g_idleQueue->empty()) {
            delete g_idleQueue;
            g_idleQueue = nullptr;
        }
        SendMessage(hwnd, KWS_MSG_IDLE, 0, 0);
    }
}

} // namespace

// ---- Construction and destruction --------------------------------------------------------------

KWSWindowCoreImpl::KWSWindowCoreImpl(uint32_t coreFlags) : m_coreFlags(coreFlags)
{
}

KWSWindowCoreImpl::~KWSWindowCoreImpl()
{
    for (KWSAttachedScrollBarImpl* bar : {m_hScroll, m_vScroll})
        if (bar != nullptr) bar->Detach();
    if (m_accelerators != nullptr) DestroyAcceleratorTable(m_accelerators);
    KWSWindowDropImages(m_images);
}

const char16_t* KWSWindowCoreImpl::DefaultClassName() { return g_defaultClass.c_str(); }

bool KWSWindowCoreImpl::Create(KWSWindow* window, uint32_t style, uint32_t type, const char16_t* text, float x,
                               float y, float width, float height, uint32_t placement, KWSWindow* parent,
                               bool framed, const char16_t* className, uint32_t nativeStyle,
                               uint32_t nativeExStyle, uint32_t frameNativeStyle)
{
    uint32_t frameExStyle = 0;
    if (parent == nullptr) {
        if (style & KWS_STYLE_TOOL_WINDOW) frameExStyle |= WS_EX_TOPMOST;
        if (style & (KWS_STYLE_TOOL_WINDOW | KWS_STYLE_NO_ACTIVATE)) frameExStyle |= WS_EX_NOACTIVATE;
    }
    m_type = type;
    m_window = window;
    m_captureTransparent = (style & KWS_STYLE_CAPTURE_TRANSPARENT) != 0;
    m_keepInWorkArea = (style & KWS_STYLE_KEEP_IN_WORK_AREA) != 0;
    m_hotKeysEnabled = (style & KWS_STYLE_HOT_KEYS_DISABLED) == 0;
    std::u16string shown = text != nullptr ? std::u16string(text) : std::u16string();
    if ((m_coreFlags & KWS_CORE_NATIVE_TEXT) == 0) {
        m_text = shown;
        shown.clear();
    }
    if (style & KWS_STYLE_COLLECT_POINTS) m_collectPoints = (m_coreFlags & KWS_CORE_COLLECT_POINTS) != 0;
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventCaster(&m_caster);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
    }

    auto record = std::make_unique<CreateRecord>();
    record->width = width;
    record->height = height;
    record->style = style;
    record->text = shown.substr(0, 1024);
    record->owner = nullptr;
    record->framed = framed;
    record->className = className != nullptr ? className : g_defaultClass.c_str();
    record->nativeStyle = nativeStyle;
    record->nativeExStyle = nativeExStyle;
    record->frameNativeStyle = frameNativeStyle;
    record->frameNativeExStyle = frameExStyle;

    KWSWindowCoreImpl* parentCore = FromWindow(parent);
    KWSPlaceWindow(placement, parentCore != nullptr ? parentCore->GetWindowHandle() : nullptr, 2, &x, &y, width,
                   height);
    record->x = x;
    record->y = y;

    const bool popup = parent == nullptr || (style & (KWS_STYLE_TOOL_WINDOW | KWS_STYLE_APP_WINDOW)) != 0;
    uint32_t& outerStyle = framed ? record->frameNativeStyle : record->nativeStyle;
    outerStyle = (outerStyle & 0x3FFFFFFF) | (popup ? WS_POPUP : WS_CHILD);
    // A floating window that must never take the focus (a bar beside the text being typed) says
    // so whoever owns it: its outer window is never activated, by a click or a window manager.
    if (popup && (style & KWS_STYLE_NO_ACTIVATE))
        (framed ? record->frameNativeExStyle : record->nativeExStyle) |= WS_EX_NOACTIVATE;

    if (parent != nullptr && parentCore != nullptr) {
        record->owner = parentCore->GetWindowHandle();
        parentCore->AddChild(this);
        m_owner = parent;
    }
    m_createRecord = std::move(record);

    bool made = false;
    KWSRunOnGuiThread([&] { made = CreateNativeWindow(); });
    if (!made) {
        // Without a native window the window is not created: every operation fails at once, and
        // nothing registers it, so the creator's release deletes it.
        if (parentCore != nullptr) parentCore->RemoveChild(this);
        m_owner = nullptr;
        return false;
    }
    KWSRunOnGuiThread([&] { TrimSystemMenu(); });
    if (style & KWS_STYLE_FORWARD_EVENTS) KWSRunOnGuiThread([&] { SetParentForwarding(true); });

    m_created = true;
    CoreAddRef();
    if (KWSModule().manager != nullptr) KWSModule().manager->AddWindow(m_window, &m_number);
    return true;
}

bool KWSWindowCoreImpl::CreateNativeWindow()
{
    std::unique_ptr<CreateRecord> record = std::move(m_createRecord);
    if (record->owner == nullptr && (record->style & KWS_STYLE_APP_WINDOW) == 0) {
        m_hiddenOwner = CreateWindowEx(0, g_defaultClass.c_str(), u"", 0, 0, 0, 0, 0, nullptr);
        record->owner = m_hiddenOwner;
    }
    bool made;
    if (!record->framed) {
        made = CreateHandle(record->text, record->style, record->x, record->y, record->width, record->height,
                            record->owner, record->className.c_str(), record->nativeStyle, record->nativeExStyle,
                            false);
    } else {
        made = CreateHandle(record->text, record->style, record->x, record->y, record->width, record->height,
                            record->owner, g_defaultClass.c_str(), record->frameNativeStyle, record->frameNativeExStyle,
                            true);
        if (made) {
            RECT client{};
            GetClientRect(m_frame, &client);
            made = CreateHandle(record->text, 0, 0, 0, static_cast<float>(client.right),
                                static_cast<float>(client.bottom), m_frame, record->className.c_str(),
                                record->nativeStyle, record->nativeExStyle, false);
        }
    }
    if (!made) {
        if (m_frame != nullptr) DestroyWindow(m_frame);
        if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
        if (m_hiddenOwner != nullptr) DestroyWindow(m_hiddenOwner);
        m_frame = m_hwnd = m_hiddenOwner = nullptr;
        return false;
    }
    HandleMap()[GetHandle()] = this;
    if (m_frame != nullptr) HandleMap()[m_hwnd] = this;
    return true;
}

bool KWSWindowCoreImpl::CreateHandle(const std::u16string& text, uint32_t style, float x, float y, float width,
                                     float height, HWND parent, const char16_t* className, uint32_t nativeStyle,
                                     uint32_t nativeExStyle, bool frame)
{
    if ((frame ? m_frame : m_hwnd) != nullptr) return true;
    const std::u16string title = text.empty() ? text : KWSPlainText(text).substr(0, 1024);
    DWORD native = nativeStyle | KWSNativeStyleOf(style);
    if (m_frame != nullptr) native = (native & ~(WS_VISIBLE | WS_CHILD | WS_POPUP)) | WS_CHILD | WS_VISIBLE;
    const DWORD ex = nativeExStyle | KWSNativeExStyleOf(style);
    HWND hwnd = CreateWindowEx(ex, className, title.c_str(), native, static_cast<int>(x), static_cast<int>(y),
                               static_cast<int>(width), static_cast<int>(height), parent);
    if (hwnd == nullptr) return false;
    // The handle map must know the window before it sees messages of its own (size, show).
    HandleMap()[hwnd] = this;
    if (std::u16string_view(className) != g_defaultClass) {
        auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
        (frame ? m_framePrevious : m_windowPrevious) = previous;
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KWSWindowCoreImpl::WindowProc));
    }
    (frame ? m_frame : m_hwnd) = hwnd;
    return true;
}

bool KWSWindowCoreImpl::Register(uint32_t type, KWSWindow* window)
{
    if (m_created || m_registered || window == nullptr) return false;
    m_type = type;
    m_window = window;
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventCaster(&m_caster);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
    }
    m_minWidth = m_minHeight = m_maxWidth = m_maxHeight = 0;
    m_registered = true;
    m_registrationHeld = true;
    CoreAddRef();
    if (KWSModule().manager != nullptr) KWSModule().manager->AddWindow(m_window, &m_number);
    return true;
}

bool KWSWindowCoreImpl::Subclass(HWND hwnd)
{
    if (hwnd == nullptr || !IsWindow(hwnd) || m_created || m_window == nullptr) return false;
    m_hwnd = hwnd;
    m_frame = nullptr;
    m_destroyed = false;
    m_closing = false;
    if (KWSWindowCoreImpl* parent = FindCore(GetParent(hwnd))) {
        m_parent = parent->m_window;
        m_owner = parent->m_window;
    }
    HandleMap()[hwnd] = this;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    m_windowPrevious = nullptr;
    if (previous != &KWSWindowCoreImpl::WindowProc) {
        m_windowPrevious = previous;
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KWSWindowCoreImpl::WindowProc));
    }
    m_created = true;
    // The destruction handling of this window releases once; this is the reference it gives up,
    // so a core can adopt one window after another.
    CoreAddRef();
    return true;
}

bool KWSWindowCoreImpl::Unsubclass(bool frame)
{
    HWND& handle = frame ? m_frame : m_hwnd;
    WNDPROC& previous = frame ? m_framePrevious : m_windowPrevious;
    if (handle == nullptr) return false;
    if (previous != nullptr) {
        if (IsWindow(handle)) SetWindowLongPtr(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        previous = nullptr;
    }
    handle = nullptr;
    return true;
}

uint32_t KWSWindowCoreImpl::RunModal(KWSWindow*) { return 0xFFFFFFFF; }

HWND KWSWindowCoreImpl::CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style,
                                       int x, int y, int width, int height, HWND parent)
{
    return kpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent, nullptr, nullptr,
                               nullptr);
}

void KWSWindowCoreImpl::Destroyed()
{
    if (m_destroyed) return;
    m_destroyed = true;
    if (m_menuWindow != nullptr) {
        m_menuWindow->SetParent(nullptr);
        m_menuWindow = nullptr;
    }
    for (HWND parent : {m_hwnd, m_frame}) {
        if (parent == nullptr) continue;
        // The children as they are now: one already on its way out stays listed until it is
        // gone, so asking for the first child again would find it for ever.
        std::vector<HWND> children;
        for (HWND child = FindWindowEx(parent, nullptr, nullptr, nullptr); child != nullptr;
             child = FindWindowEx(parent, child, nullptr, nullptr))
            if (child != m_hwnd) children.push_back(child); // the inner window goes with its frame
        for (HWND child : children)
            if (IsWindow(child)) DestroyWindow(child);
    }
    SetParentForwarding(false);
    if (m_dropTarget != nullptr) {
        RevokeDragDrop(m_hwnd);
        m_dropTarget->Detach(); // a drag still over the window casts no more
        m_dropTarget.reset();
    }
    if (m_toolTipWindow != nullptr) {
        if (IsWindow(m_toolTipWindow)) DestroyWindow(m_toolTipWindow);
        m_toolTipWindow = nullptr;
    }
    HandleMap().erase(GetHandle());
    if (m_frame != nullptr) HandleMap().erase(m_hwnd);
    // A window destroyed directly (not through its close) takes its hidden owner with it: left
    // behind, the owner would keep the default class registered past the window system's end.
    if (const HWND owner = std::exchange(m_hiddenOwner, nullptr); owner != nullptr && IsWindow(owner))
        DestroyWindow(owner);
    m_created = false;
    // The handles end with the native window: nothing is sent or posted to them afterwards.
    Unsubclass(false);
    Unsubclass(true);
    if (m_registered) {
        // An adopted window ends here: the core is back without a window, and the parent it
        // had while the window ran is not kept past it.
        m_parent = nullptr;
        m_owner = nullptr;
    }
    KWSRaiseWindowEvent(KWS_STATE_DESTROYED, m_window, m_caster.Get());
    m_window->Release();
}

// ---- References --------------------------------------------------------------------------------

uint32_t KWSWindowCoreImpl::CoreAddRef() { return ++m_refCount; }

uint32_t KWSWindowCoreImpl::CoreRelease()
{
    const uint32_t count = --m_refCount;
    switch (count) {
    case 3:
        if (m_created) {
            CoreClose();
        } else if (m_registered && m_registrationHeld.exchange(false)) {
            // Nobody but the registration and the window manager holds a registered window any
            // more: give up the registration's reference, which unregisters it.
            return CoreRelease();
        }
        break;
    case 2:
        if (KWSModule().manager != nullptr) KWSModule().manager->RemoveWindow(m_window);
        break;
    case 0:
        if (m_parent != nullptr) {
            if (m_created) {
                SetParentWorker(nullptr);
            } else if (KWSWindowCoreImpl* old = FromWindow(m_parent)) {
                // The native window is gone or on its way out with its parent's: moving it out of
                // the parent now would save it from that end and leave it on the screen.
                old->RemoveChild(this);
            }
        }
        // A child that outlives this object (a tab page the tab window let go of while the
        // windows were being destroyed) must not keep casting into its listener.
        for (KWSWindowCoreImpl* child : m_children) {
            child->SetParentForwarding(false);
            child->m_parent = nullptr;
        }
        delete this;
        break;
    default:
        break;
    }
    return count;
}

// ---- Lookup ------------------------------------------------------------------------------------

KWSWindowCoreImpl* KWSWindowCoreImpl::FindCore(HWND hwnd)
{
    auto at = HandleMap().find(hwnd);
    return at == HandleMap().end() ? nullptr : at->second;
}

bool KWSWindowCoreImpl::FromHandle(HWND hwnd, KWSWindowCoreImpl** out)
{
    KWSWindowCoreImpl* core = FindCore(hwnd);
    if (core == nullptr) return false;
    *out = core;
    return true;
}

KWSWindowCoreImpl* KWSWindowCoreImpl::FromWindow(KWSWindow* window)
{
    return window == nullptr ? nullptr : dynamic_cast<KWSWindowCoreImpl*>(window);
}

// ---- Children and forwarding -------------------------------------------------------------------

void KWSWindowCoreImpl::AddChild(KWSWindowCoreImpl* child)
{
    m_children.push_back(child);
    child->m_parent = m_window;
}

void KWSWindowCoreImpl::RemoveChild(KWSWindowCoreImpl* child)
{
    auto at = std::find(m_children.begin(), m_children.end(), child);
    if (at != m_children.end()) m_children.erase(at);
    child->m_parent = nullptr;
}

void KWSWindowCoreImpl::OnEvent(KOSEvent* event)
{
    if (m_caster.IsValid()) m_caster->Cast(event);
}

void KWSWindowCoreImpl::TrimSystemMenu()
{
    const HWND outer = GetHandle();
    if (outer == nullptr) return;
    GetSystemMenu(outer, true);
    const HMENU menu = GetSystemMenu(outer, false);
    if (menu == nullptr) return;
    const auto style = static_cast<DWORD>(GetWindowLongPtr(outer, GWL_STYLE));
    if ((style & WS_MAXIMIZEBOX) == 0) RemoveMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    if ((style & WS_MINIMIZEBOX) == 0) RemoveMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    if ((style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) == 0) RemoveMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    if ((style & WS_THICKFRAME) == 0) RemoveMenu(menu, SC_SIZE, MF_BYCOMMAND);
    // Separators that would stand first, last or twice in a row.
    for (int at = 0; at < GetMenuItemCount(menu);) {
        const int count = GetMenuItemCount(menu);
        const bool separator = GetMenuItemID(menu, at) == 0xFFFFFFFF;
        if (separator && (at == 0 || at == count - 1 || GetMenuItemID(menu, at + 1) == 0xFFFFFFFF))
            RemoveMenu(menu, static_cast<UINT>(at), MF_BYPOSITION);
        else
            ++at;
    }
}

void KWSWindowCoreImpl::ForwardNcActivate(WPARAM wParam)
{
    const HWND self = GetHandle();
    std::pair<HWND, std::vector<HWND>> found{self, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM context) -> BOOL {
            auto* f = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(context);
            if (hwnd != f->first && GetParent(hwnd) == f->first) f->second.push_back(hwnd);
            return 1;
        },
        reinterpret_cast<LPARAM>(&found));
    for (HWND popup : found.second) SendMessage(popup, WM_NCACTIVATE, wParam, -1);
}

void KWSWindowCoreImpl::SetParentForwarding(bool on)
{
    if (on == m_forwardToParent) return;
    m_forwardToParent = on;
    KWSWindowCoreImpl* parent = FromWindow(m_parent);
    if (parent == nullptr || !m_caster.IsValid() || !parent->m_listener.IsValid()) return;
    if (on) m_caster->AddListener(parent->m_listener.Get());
    else m_caster->RemoveListener(parent->m_listener.Get());
}

void KWSWindowCoreImpl::SetParentWorker(KWSWindow* parent)
{
    const bool forwarded = m_forwardToParent;
    if (forwarded) SetParentForwarding(false);
    if (KWSWindowCoreImpl* old = FromWindow(m_parent)) old->RemoveChild(this);
    const HWND outer = GetHandle();
    const DWORD style = static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE)) & 0x3FFFFFFF;
    if (KWSWindowCoreImpl* core = FromWindow(parent)) {
        core->AddChild(this);
        const DWORD ex = static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE));
        SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(style | ((ex & WS_EX_TOOLWINDOW) ? WS_POPUP : WS_CHILD)));
        kpl::SetParent(outer, core->GetWindowHandle());
    } else {
        kpl::SetParent(outer, nullptr);
        SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(style | WS_POPUP));
    }
    if (forwarded) SetParentForwarding(true);
}

// ---- The GUI thread: class, hook, idle queue ---------------------------------------------------

bool KWSWindowCoreImpl::InitWindowSystem()
{
    // The module starts on the core's thread; the class, the hot-key and dialog-key hook and the
    // menus' hook belong to the GUI thread, whose message loop they serve. Without a GUI thread
    // to reach (a program that runs no application loop) this thread is the GUI thread.
    bool ran = false, started = false;
    KWSRunOnGuiThread([&] {
        ran = true;
        started = InitWindowSystemHere();
    });
    if (!ran) started = InitWindowSystemHere();
    return started;
}

bool KWSWindowCoreImpl::InitWindowSystemHere()
{
    if (!g_classRegistered) {
        KDKPtr<KOSString> expanded;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%PRODUCT% Window Class", &expanded) &&
            expanded.IsValid()) {
            g_defaultClass = std::u16string(expanded->GetBuffer()).substr(0, 256);
        }
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &KWSWindowCoreImpl::WindowProc;
        wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = g_defaultClass.c_str();
        if (RegisterClass(&wc) == 0) return false;
        g_classRegistered = true;
    }
    g_guiThread = GetCurrentThreadId();
    g_messageHook = SetWindowsHookEx(WH_GETMESSAGE, CALLBACK_MessageHook, nullptr, g_guiThread);
    KWSMenuWindowImpl::InstallPopupHook();
    return true;
}

bool KWSWindowCoreImpl::ExitWindowSystem()
{
    if (g_messageHook != nullptr) UnhookWindowsHookEx(g_messageHook);
    g_messageHook = nullptr;
    KWSMenuWindowImpl::RemovePopupHook();
    if (g_classRegistered) UnregisterClass(g_defaultClass.c_str(), nullptr);
    g_classRegistered = false;
    return true;
}

void KWSWindowCoreImpl::QueueIdle(HWND hwnd)
{
    bool started = false;
    if (g_idleQueue == nullptr) {
        g_idleQueue = new std::vector<HWND>;
        started = true;
    }
    g_idleQueue->push_back(hwnd);
    if (started && g_idleTimer == 0) g_idleTimer = SetTimer(nullptr, 0, 20, IdleTimerProc);
}

LRESULT KWSWindowCoreImpl::SendPacked(HWND hwnd, KWSPackedFunction function, uintptr_t a, uintptr_t b)
{
    uintptr_t words[2] = {a, b};
    return SendMessage(hwnd, KWS_MSG_CALL, reinterpret_cast<WPARAM>(function), reinterpret_cast<LPARAM>(words));
}

namespace {

// Keys an edit control acts on itself: typing and moving (without Ctrl or Alt, function keys
// aside), and Ctrl with the clipboard, undo, select-all and style letters or the moving keys.
bool IsEditingKey(WPARAM key)
{
    const bool control = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    if (alt) return false;
    if (!control) return key < VK_F1 || key > VK_F24;
    switch (key) {
    case 'A': case 'B': case 'C': case 'I': case 'U': case 'V': case 'X': case 'Y': case 'Z':
    case VK_INSERT: case VK_DELETE: case VK_BACK: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
        return true;
    default: return false;
    }
}

// The core whose hot keys serve a key for `hwnd`: its own core's when it has hot keys, else the
// nearest ancestor's that has (a window made after its program added hot keys everywhere, such
// as an in-place text editor, has none), unless the window is an edit control that uses the
// key itself. Null when hot keys are off there or the left button is held.
KWSWindowCoreImpl* HotKeyCore(HWND hwnd, WPARAM key)
{
    KWSWindowCoreImpl* own = KWSWindowCoreImpl::FindCore(hwnd);
    if (own == nullptr || !own->CoreAreHotKeysEnabled()) return nullptr;
    if (KWSWindowSystemImpl::KeyState(KWS_KEY_LEFT_BUTTON) & 1) return nullptr;
    if (own->GetAcceleratorTable() != nullptr) return own;
    if ((own->CoreGetType() & 0xFFFF0000u) == KWS_TYPE_TEXT && IsEditingKey(key)) return nullptr;
    for (HWND walk = GetAncestor(hwnd, GA_PARENT); walk != nullptr; walk = GetAncestor(walk, GA_PARENT)) {
        KWSWindowCoreImpl* core = KWSWindowCoreImpl::FindCore(walk);
        if (core == nullptr || core == own || core->GetAcceleratorTable() == nullptr) continue;
        return core->CoreAreHotKeysEnabled() ? core : nullptr;
    }
    return nullptr;
}

// The accelerator step: the hot keys of HotKeyCore.
bool TranslateHotKey(MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
    KWSWindowCoreImpl* core = HotKeyCore(msg->hwnd, msg->wParam);
    return core != nullptr && TranslateAccelerator(core->GetWindowHandle(), core->GetAcceleratorTable(), msg);
}

// A hot key for a window whose top-level window alone is disabled is kept for when that window
// is enabled again (the last one only); keys for a window disabled below the top stay lost.
void KeepHotKey(const MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return;
    const HWND root = GetAncestor(msg->hwnd, GA_ROOT);
    if (root == nullptr || IsWindowEnabled(root)) return;
    for (HWND walk = msg->hwnd; walk != nullptr && walk != root; walk = GetAncestor(walk, GA_PARENT))
        if (!IsWindowEnabled(walk)) return;
    KWSWindowCoreImpl* core = HotKeyCore(msg->hwnd, msg->wParam);
    if (core == nullptr) return;
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0,
               alt = GetKeyState(VK_MENU) < 0;
    std::vector<ACCEL> entries(static_cast<size_t>(CopyAcceleratorTable(core->GetAcceleratorTable(), nullptr, 0)));
    if (!entries.empty())
        CopyAcceleratorTable(core->GetAcceleratorTable(), entries.data(), static_cast<int>(entries.size()));
    for (const ACCEL& entry : entries) {
        if ((entry.fVirt & FVIRTKEY) == 0 || entry.key != msg->wParam || ((entry.fVirt & FSHIFT) != 0) != shift ||
            ((entry.fVirt & FCONTROL) != 0) != control || ((entry.fVirt & FALT) != 0) != alt)
            continue;
        g_pendingHotKey = PendingHotKey{root, core->GetWindowHandle(), entry.cmd};
        return;
    }
}

// The dialog that handles a key: the nearest dialog around the window takes it first, the ones
// around that one after it; Escape goes to the outermost first, which a dialog within a dialog (a
// page of the settings window, say) belongs to: it cancels the window the teacher sees, wherever
// the focus is in it.
bool TranslateDialogKey(MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
    std::vector<HWND> dialogs;
    for (KWSWindowCoreImpl* core = KWSWindowCoreImpl::FindCore(msg->hwnd); core != nullptr;) {
        const uint32_t type = core->CoreGetType();
        if (type == KWS_TYPE_DIALOG || type == KWS_TYPE_MODAL_DIALOG || type == KWS_TYPE_SETTINGS)
            dialogs.push_back(core->GetHandle());
        KWSWindow* parent = nullptr;
        if (!core->CoreGetParent(&parent)) break;
        KWSWindowCoreImpl* next = KWSWindowCoreImpl::FromWindow(parent);
        parent->Release();
        core = next;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) std::reverse(dialogs.begin(), dialogs.end());
    for (HWND dialog : dialogs)
        if (IsDialogMessage(dialog, msg)) return true;
    return false;
}

LRESULT CALLBACK_MessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (g_hookBusy || code < 0) return CallNextHookEx(g_messageHook, code, wParam, lParam);
    g_hookBusy = true;
    if (code == HC_ACTION) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        if (msg->message >= 0x100 && msg->message <= 0x109) {
            bool blocked = msg->hwnd == nullptr;
            for (HWND walk = msg->hwnd; walk != nullptr && !blocked; walk = GetAncestor(walk, GA_PARENT)) {
                if (!IsWindowEnabled(walk)) blocked = true;
            }
            if (blocked) {
                if (wParam == PM_REMOVE) KeepHotKey(msg);
                msg->message = WM_NULL;
                g_hookBusy = false;
                return CallNextHookEx(g_messageHook, 0, wParam, lParam);
            }
            if (wParam == PM_REMOVE && (TranslateHotKey(msg) || TranslateDialogKey(msg))) msg->message = WM_NULL;
        }
    }
    g_hookBusy = false;
    return CallNextHookEx(g_messageHook, code, wParam, lParam);
}

} // namespace

// ---- The central window procedure --------------------------------------------------------------

uint32_t KWSWindowCoreImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*)
{
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    return KWS_PRE_CONTINUE;
}

LRESULT KWSWindowCoreImpl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KWSWindowCoreImpl* core = FindCore(hwnd);
    if (message == WM_UNICHAR && wParam == UNICODE_NOCHAR) return 1;
    if (core == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);

    LRESULT result = 0;
    switch (core->PreTranslate(hwnd, message, wParam, lParam, &result)) {
    case KWS_PRE_HANDLED:
        return result;
    case KWS_PRE_DEFAULT:
        return core->DefaultStep(hwnd, message, wParam, lParam);
    default:
        break;
    }
    if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) core->HandleInput(message, wParam, lParam, false);
    bool handled = false;
    if (hwnd == core->m_hwnd) {
        result = core->HandleWindowMessage(hwnd, message, wParam, lParam, &handled);
        if (handled) return result;
    }
    if (core->IsHandle(hwnd)) {
        result = core->HandleOuterMessage(hwnd, message, wParam, lParam, &handled);
        if (handled) return result;
    }
    result = core->HandleAnyMessage(hwnd, message, wParam, lParam, &handled);
    if (handled) return result;
    return core->DefaultStep(hwnd, message, wParam, lParam);
}

LRESULT KWSWindowCoreImpl::DefaultStep(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC previous = hwnd == m_frame ? m_framePrevious : hwnd == m_hwnd ? m_windowPrevious : nullptr;
    if (previous != nullptr) return CallWindowProc(previous, hwnd, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT KWSWindowCoreImpl::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    switch (message) {
    case WM_SETCURSOR:
        if (KWSWindowShowCursor(hwnd, m_images, lParam)) {
            *handled = true;
            return 1;
        }
        break;
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, false);
        KWSRaiseWindowEvent(KWS_STATE_CLIENT_SIZE, m_window, m_caster.Get());
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (!KWSPopupMenuTracking) KWSOwnMenuMark = false;
        KWSRaiseWindowEvent(KWS_STATE_FOCUS, m_window, m_caster.Get());
        break;
    case WM_HELP:
        KWSRaiseCommandEvent(m_window, 4, m_caster.Get());
        break;
    case WM_CONTEXTMENU: {
        POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
        const LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, lParam);
        if (hit == HTVSCROLL || hit == HTHSCROLL) break;
        if (point.x != -1 || point.y != -1) ScreenToClient(hwnd, &point);
        KWSRaiseInputEvent(KWS_INPUT_CLICK, KWS_KEY_CONTEXT_MENU, GetTickCount(), point.x + m_originX,
                           point.y + m_originY, m_window, m_caster.Get());
        break;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        HandleInput(message, wParam, lParam, false);
        break;
    case WM_CHAR:
        KWSRaiseCharEvent(m_window, static_cast<uint16_t>(wParam & 0xFFFF), m_caster.Get());
        break;
    default:
        break;
    }
    *handled = false;
    return 0;
}

LRESULT KWSWindowCoreImpl::HandleOuterMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = false;
    switch (message) {
    case WM_DESTROY: {
        const WNDPROC previous = hwnd == m_frame ? m_framePrevious : m_windowPrevious;
        // Keep the object alive through its own destruction handling.
        m_window->AddRef();
        Destroyed();
        *handled = true;
        const LRESULT result = previous != nullptr ? CallWindowProc(previous, hwnd, message, wParam, lParam)
                                                   : DefWindowProc(hwnd, message, wParam, lParam);
        m_window->Release();
        return result;
    }
    case WM_MOVE:
        KWSRaiseWindowEvent(KWS_STATE_MOVED, m_window, m_caster.Get());
        break;
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
            KWSRaiseWindowEvent(KWS_STATE_SIZE, m_window, m_caster.Get());
            LayoutChildren();
        } else if (wParam == SIZE_MINIMIZED) {
            KWSRaiseWindowEvent(KWS_STATE_SIZE, m_window, m_caster.Get());
        }
        break;
    case WM_ACTIVATE:
        m_active = (wParam & 0xFFFF) != 0;
        KWSRaiseWindowEvent(KWS_STATE_ACTIVATION, m_window, m_caster.Get());
        break;
    case WM_SETFOCUS:
        if (m_frame != nullptr && m_hwnd != nullptr) kpl::SetFocus(m_hwnd);
        break;
    case WM_ENABLE:
        KWSRaiseWindowEvent(KWS_STATE_ENABLED, m_window, m_caster.Get());
        break;
    case WM_SETTEXT:
        KWSRaiseWindowEvent(KWS_STATE_TEXT, m_window, m_caster.Get());
        // Bit 0x4 of the native style is the multi-line bit of edit controls.
        if (GetWindowLongPtr(hwnd, GWL_STYLE) & 0x4) KWSRaiseTextEvent(0, m_window, m_caster.Get());
        break;
    case WM_ACTIVATEAPP:
        // Another application gave way to this one: the suite's top-most windows come back on
        // top of it.
        if (wParam != 0 && m_owner == nullptr && (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0)
            RaiseTopMostWindows(hwnd);
        break;
    case WM_NCACTIVATE:
        if (lParam == -1) {
            *handled = true;
            return DefaultStep(hwnd, message, wParam, 0);
        }
        ForwardNcActivate(wParam);
        if (HWND parent = GetParent(hwnd); parent != nullptr) SendMessage(parent, WM_NCACTIVATE, wParam, -1);
        break;
    case WM_CLOSE: {
        *handled = true;
        if (m_closing) return 0;
        m_closing = true;
        if (!KWSRaiseCloseQuery(m_window, m_caster.Get())) {
            m_closing = false;
            return 0;
        }
        // Destroying the window may delete this core (its last references go with it): only
        // locals are used from here on.
        const HWND outer = GetHandle();
        const HWND owner = std::exchange(m_hiddenOwner, nullptr);
        if (owner != nullptr) DestroyWindow(owner);
        if (IsWindow(outer)) DestroyWindow(outer);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        *handled = true;
        if (CoreIsFullScreen()) return 0;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (m_maxWidth != 0 && m_maxHeight != 0) {
            info->ptMaxSize = POINT{static_cast<LONG>(m_maxWidth), static_cast<LONG>(m_maxHeight)};
            info->ptMaxTrackSize = info->ptMaxSize;
        }
        if (m_minWidth != 0 && m_minHeight != 0) {
            info->ptMinTrackSize = POINT{static_cast<LONG>(m_minWidth), static_cast<LONG>(m_minHeight)};
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGING:
        if (m_keepInWorkArea) KeepInWorkArea(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((pos->flags & (SWP_NOZORDER | SWP_NOOWNERZORDER)) == 0 && pos->hwndInsertAfter != nullptr) {
            KWSRaiseWindowEvent(KWS_STATE_Z_ORDER, m_window, m_caster.Get());
        }
        if (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) {
            KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, m_window, m_caster.Get());
        }
        break;
    }
    case WM_STYLECHANGED: {
        const auto* change = reinterpret_cast<const STYLESTRUCT*>(lParam);
        const DWORD boxes = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (static_cast<int>(wParam) == GWL_STYLE && change != nullptr &&
            ((change->styleOld ^ change->styleNew) & boxes) != 0)
            TrimSystemMenu();
        KWSRaiseWindowEvent(KWS_STATE_STYLE, m_window, m_caster.Get());
        break;
    }
    case KWS_MSG_CAPTURE_QUERY:
        *handled = true;
        return m_captureTransparent ? 1 : 0;
    case KWS_MSG_BRING_TO_TOP:
        // Up in the z-order only: the window the user just activated keeps the keyboard.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        *handled = true;
        return DefaultStep(hwnd, message, wParam, lParam);
    default:
        break;
    }
    return 0;
}

LRESULT KWSWindowCoreImpl::HandleAnyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item == nullptr) break;
        if (item->CtlType == ODT_MENU) {
            KWSMenuWindowImpl::DrawItem(item);
            return 1;
        }
        if (item->hwndItem != nullptr && IsChild(hwnd, item->hwndItem)) {
            return SendMessage(item->hwndItem, message, wParam, lParam);
        }
        break;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item == nullptr || item->CtlType != ODT_MENU) break;
        KWSMenuWindowImpl::MeasureItem(item, hwnd);
        return 1;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header != nullptr && header->hwndFrom != nullptr && IsChild(hwnd, header->hwndFrom)) {
            return SendMessage(header->hwndFrom, message, wParam, lParam);
        }
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // A child control's scroll notification goes back to the child; the window's own bar
        // moves its attached scroll bar, the window taking the focus first.
        const HWND control = reinterpret_cast<HWND>(lParam);
        if (control != nullptr) {
            if (IsChild(hwnd, control)) return SendMessage(control, message, wParam, lParam);
            break;
        }
        if (hwnd != m_hwnd) break;
        if (kpl::GetFocus() != m_hwnd) kpl::SetFocus(m_hwnd);
        if (KWSAttachedScrollBarImpl* bar = GetAttachedScrollBar(message == WM_VSCROLL)) bar->OnScroll(wParam);
        return 0;
    }
    case WM_COMMAND: {
        const HWND control = reinterpret_cast<HWND>(lParam);
        if (control != nullptr && IsChild(hwnd, control)) return SendMessage(control, message, wParam, lParam);
        const uint32_t notification = (wParam >> 16) & 0xFFFF;
        const auto command = static_cast<uint16_t>(wParam & 0xFFFF);
        if (notification == 0) {
            // A menu's command goes to the menu, which drops the commands of disabled items.
            KWSWindow* menu = m_trackedPopup != nullptr ? m_trackedPopup : m_menuWindow;
            if (auto* target = dynamic_cast<KWSMenuWindowImpl*>(menu)) {
                target->RaiseCommand(command);
                return 0;
            }
        }
        if ((notification == 0 || notification == 1) && OnCommand(command)) {
            KWSRaiseCommandEvent(m_window, command, m_caster.Get());
        }
        return 0;
    }
    case WM_INITMENU:
    case WM_INITMENUPOPUP: {
        const auto menu = reinterpret_cast<HMENU>(wParam);
        SyncMenuOf(menu);
        if (!KWSPopupMenuTracking) {
            const HMENU bar = GetMenu(GetHandle());
            KWSOwnMenuMark = bar != nullptr && menu != nullptr && (menu == bar || MenuHolds(bar, menu));
        }
        return 0;
    }
    case WM_RENDERFORMAT:
        // The clipboard owner is the outer window, so the frame of a framed window gets it too.
        KWSClipboardRenderFormat(m_window, static_cast<UINT>(wParam));
        break;
    case KWS_MSG_CALL: {
        const auto* words = reinterpret_cast<const uintptr_t*>(lParam);
        return reinterpret_cast<KWSPackedFunction>(wParam)(words[0], words[1]);
    }
    case KWS_MSG_QUEUE_IDLE:
        QueueIdle(hwnd);
        return 0;
    case KWS_MSG_IDLE:
        // The menu keeps item changes until asked; SyncMenu does nothing when it is up to date.
        if (auto* menu = dynamic_cast<KWSMenuWindowImpl*>(m_menuWindow)) menu->SyncMenu(nullptr);
        return 0;
    case WM_ENABLE:
        // Posted: the enabling code (a worker's end) finishes before the kept hot key runs.
        if (wParam != 0 && g_pendingHotKey.root == hwnd) PostMessage(hwnd, KWS_MSG_HOT_KEY, 0, 0);
        break;
    case KWS_MSG_HOT_KEY: {
        // Disabled again meanwhile: the key waits for the next enabling.
        if (g_pendingHotKey.root != hwnd || !IsWindowEnabled(hwnd)) return 0;
        const PendingHotKey kept = std::exchange(g_pendingHotKey, PendingHotKey{});
        if (IsWindow(kept.target)) SendMessage(kept.target, WM_COMMAND, MAKEWPARAM(kept.command, 1), 0);
        return 0;
    }
    default:
        break;
    }
    *handled = false;
    return 0;
}

// Lets the menu window that holds `menu` (its own menu or one of its sub-menus) bring it up to
// date. Only registered menu windows are looked at.
void KWSWindowCoreImpl::SyncMenuOf(HMENU menu)
{
    if (menu == nullptr || KWSModule().manager == nullptr) return;
    KDKPtr<KOSList> windows;
    if (!KWSModule().manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL) || !windows.IsValid()) return;
    KOSInterface* entry = nullptr;
    bool found = false;
    while (windows->TakeHead(&entry)) {
        KDKPtr<KOSInterface> held;
        held.Attach(entry); // the list's reference
        if (found) continue;
        auto* candidate = dynamic_cast<KWSMenuWindowImpl*>(entry);
        if (candidate != nullptr && candidate->GetType() == KWS_TYPE_MENU) found = candidate->SyncMenu(menu);
    }
}

bool KWSWindowCoreImpl::MenuHolds(HMENU root, HMENU wanted)
{
    const int count = GetMenuItemCount(root);
    for (int i = 0; i < count; ++i) {
        const HMENU sub = GetSubMenu(root, i);
        if (sub != nullptr && (sub == wanted || MenuHolds(sub, wanted))) return true;
    }
    return false;
}

// A window with the keep-in-work-area style never leaves the work area of the monitor at its
// proposed position, and snaps to its edges within 10 pixels.
void KWSWindowCoreImpl::KeepInWorkArea(HWND hwnd, WINDOWPOS* pos)
{
    if (pos->flags & SWP_NOMOVE) return;
    RECT work{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfo(MonitorFromPoint(POINT{pos->x, pos->y}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        work = info.rcWork;
    } else {
        GetWindowRect(GetDesktopWindow(), &work);
    }
    // The visible frame is the window rectangle here: the platform adds no invisible borders.
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (pos->x < work.left + 10) pos->x = work.left;
    else if (pos->x > work.right - width - 10) pos->x = work.right - width;
    if (pos->y < work.top + 10) pos->y = work.top;
    else if (pos->y > work.bottom - height - 10) pos->y = work.bottom - height;
}

// ---- Input -------------------------------------------------------------------------------------

KWSAttachedScrollBarImpl* KWSWindowCoreImpl::GetAttachedScrollBar(bool vertical)
{
    KWSAttachedScrollBarImpl*& bar = vertical ? m_vScroll : m_hScroll;
    if (bar == nullptr && m_hwnd != nullptr) bar = new KWSAttachedScrollBarImpl(m_hwnd, vertical, m_listener.Get());
    return bar;
}

bool KWSWindowCoreImpl::CoreGetScrollBar(uint32_t which, KWSRangeWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] {
        if (KWSAttachedScrollBarImpl* bar = GetAttachedScrollBar(which == KWS_SCROLL_BAR_VERTICAL)) {
            bar->AddRef();
            *out = bar;
        }
    });
    return *out != nullptr;
}

void KWSWindowCoreImpl::ScrollByPages(int32_t pages, bool downwards)
{
    KWSAttachedScrollBarImpl* bar = GetAttachedScrollBar(true);
    if (bar == nullptr || !bar->IsVisible()) return;
    const int64_t step = static_cast<int64_t>(bar->GetPageSize()) * pages;
    const int64_t target = static_cast<int64_t>(bar->GetRangePosition()) + (downwards ? step : -step);
    bar->SetRangePosition(static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
}

LRESULT KWSWindowCoreImpl::HandleInput(UINT message, WPARAM wParam, LPARAM lParam, bool capture)
{
    float clientX = 0, clientY = 0;
    KWSPointFromLParam(static_cast<uint32_t>(lParam), &clientX, &clientY);
    switch (message) {
    case WM_KEYDOWN:
        if (m_frame != nullptr && (wParam == VK_PRIOR || wParam == VK_NEXT)) ScrollByPages(1, wParam == VK_NEXT);
        KWSRaiseKeyEvent(KWS_INPUT_KEY_DOWN, KWS_KEY_FROM_VIRTUAL[wParam & 0xFF], m_window, m_caster.Get());
        return 0;
    case WM_KEYUP:
        KWSRaiseKeyEvent(KWS_INPUT_KEY_UP, KWS_KEY_FROM_VIRTUAL[wParam & 0xFF], m_window, m_caster.Get());
        return 0;
    case WM_MOUSEMOVE: {
        const uint8_t key = ButtonKeyOf(wParam);
        const uint8_t code = m_pointerOutside ? KWS_INPUT_MOUSE_ENTER : KWS_INPUT_MOUSE_MOVE;
        m_pointerOutside = false;
        if (code == KWS_INPUT_MOUSE_MOVE) {
            const uint32_t count = CollectMousePoints(message, clientX, clientY);
            if (count > 0) {
                for (uint32_t i = 0; i < count; ++i) {
                    const CollectedPoint& p = m_outputBuffer[i];
                    KWSRaiseInputEvent(code, key, p.time, p.x - m_originX, p.y - m_originY, m_window, m_caster.Get());
                }
                return 0;
            }
        }
        KWSRaiseInputEvent(code, key, static_cast<uint32_t>(GetMessageTime()), clientX - m_originX,
                           clientY - m_originY, m_window, m_caster.Get());
        return 0;
    }
    case WM_MOUSEWHEEL: {
        if (m_frame == nullptr) return 0;
        const int delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
        const int notches = std::abs(delta) / 120;
        if (notches > 0) ScrollByPages(notches, delta < 0);
        return 0;
    }
    case WM_MOUSELEAVE:
        // The window holding the capture keeps the pointer until the button is released: its
        // moves outside stay moves (a drag out of a list), not an entry after each leave.
        if (m_hwnd != nullptr && GetCapture() == m_hwnd) return 0;
        m_pointerOutside = true;
        KWSRaiseMouseLeaveEvent(m_window, m_caster.Get());
        return 0;
    default:
        break;
    }
    uint8_t key = 0;
    uint8_t code = 0;
    switch (message) {
    case WM_LBUTTONDOWN: key = KWS_KEY_LEFT_BUTTON; code = KWS_INPUT_BUTTON_DOWN; break;
    case WM_LBUTTONUP: key = KWS_KEY_LEFT_BUTTON; code = KWS_INPUT_BUTTON_UP; break;
    case WM_LBUTTONDBLCLK: key = KWS_KEY_LEFT_BUTTON; code = KWS_INPUT_DOUBLE_CLICK; break;
    case WM_RBUTTONDOWN: key = KWS_KEY_RIGHT_BUTTON; code = KWS_INPUT_BUTTON_DOWN; break;
    case WM_RBUTTONUP: key = KWS_KEY_RIGHT_BUTTON; code = KWS_INPUT_BUTTON_UP; break;
    case WM_RBUTTONDBLCLK: key = KWS_KEY_RIGHT_BUTTON; code = KWS_INPUT_DOUBLE_CLICK; break;
    case WM_MBUTTONDOWN: key = KWS_KEY_MIDDLE_BUTTON; code = KWS_INPUT_BUTTON_DOWN; break;
    case WM_MBUTTONUP: key = KWS_KEY_MIDDLE_BUTTON; code = KWS_INPUT_BUTTON_UP; break;
    case WM_MBUTTONDBLCLK: key = KWS_KEY_MIDDLE_BUTTON; code = KWS_INPUT_DOUBLE_CLICK; break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
        key = ((wParam >> 16) & 0xFFFF) == XBUTTON1 ? KWS_KEY_EXTRA_BUTTON1 : KWS_KEY_EXTRA_BUTTON2;
        code = message == WM_XBUTTONDOWN ? KWS_INPUT_BUTTON_DOWN
               : message == WM_XBUTTONUP ? KWS_INPUT_BUTTON_UP
                                         : KWS_INPUT_DOUBLE_CLICK;
        break;
    default:
        return 0;
    }
    if (capture && key == KWS_KEY_LEFT_BUTTON) {
        if (code == KWS_INPUT_BUTTON_DOWN) SetCapture(m_hwnd);
        else ReleaseCapture();
    }
    CollectMousePoints(message, clientX, clientY);
    KWSRaiseInputEvent(code, key, static_cast<uint32_t>(GetMessageTime()), clientX - m_originX, clientY - m_originY,
                       m_window, m_caster.Get());
    return 0;
}

uint32_t KWSWindowCoreImpl::CollectMousePoints(UINT message, float clientX, float clientY)
{
    if ((m_coreFlags & KWS_CORE_COLLECT_POINTS) == 0) return 0;
    POINT screen{static_cast<LONG>(clientX), static_cast<LONG>(clientY)};
    ClientToScreen(m_hwnd, &screen);
    // The input's own time: a message handled late keeps the time the move or press happened.
    const auto messageTime = static_cast<uint32_t>(GetMessageTime());
    const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                      message == WM_XBUTTONDOWN;
    const bool doubleClick = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ||
                             message == WM_MBUTTONDBLCLK || message == WM_XBUTTONDBLCLK;
    if (down || doubleClick) {
        m_lastX = static_cast<float>(screen.x);
        m_lastY = static_cast<float>(screen.y);
        m_lastTime = messageTime;
        // The press's own entry in the pointer's history, so that the moves after it count
        // however late the press is handled and however fast they came (several a millisecond).
        MOUSEMOVEPOINT press{screen.x & 0xFFFF, screen.y & 0xFFFF, 0, 0}, entry{};
        if (GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &press, &entry, 1, GMMP_USE_DISPLAY_POINTS) == 1)
            m_lastTime = entry.time;
        return 0;
    } else if (message != WM_MOUSEMOVE || !m_collectPoints) {
        return 0;
    }
    // The history from this message's move back to the last point reported. Moves that waited
    // while the window was busy can be thousands: the read widens until it reaches that point
    // (or the whole history), so none is left out.
    MOUSEMOVEPOINT probe{screen.x & 0xFFFF, screen.y & 0xFFFF, messageTime, 0};
    const auto reachesLast = [&](const MOUSEMOVEPOINT& oldest) {
        const int x = oldest.x > 0x7FFF ? oldest.x - 0x10000 : oldest.x;
        const int y = oldest.y > 0x7FFF ? oldest.y - 0x10000 : oldest.y;
        return oldest.time < m_lastTime ||
               (oldest.time == m_lastTime && x == static_cast<int>(m_lastX) && y == static_cast<int>(m_lastY));
    };
    int got = -1;
    for (size_t want = 64;; want = std::min<size_t>(want * 2, MOUSE_MOVE_POINTS_MAX)) {
        if (m_pointBuffer.size() < want) m_pointBuffer.resize(want);
        got = GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &probe, m_pointBuffer.data(), static_cast<int>(want),
                                   GMMP_USE_DISPLAY_POINTS);
        if (got < 0 && probe.time != 0) { // not in the history with this time (input made another way)
            probe.time = 0;
            continue;
        }
        if (got < static_cast<int>(want) || want == MOUSE_MOVE_POINTS_MAX || reachesLast(m_pointBuffer[got - 1])) break;
    }
    uint32_t count = 0;
    if (got > 0) {
        if (m_outputBuffer.size() < static_cast<size_t>(got)) m_outputBuffer.resize(static_cast<size_t>(got));
        // The platform lists the newest point first; walk from the oldest.
        bool pastLast = false;
        for (int i = got - 1; i >= 0; --i) {
            const MOUSEMOVEPOINT& p = m_pointBuffer[i];
            if (p.time < m_lastTime) continue;
            int x = p.x > 0x7FFF ? p.x - 0x10000 : p.x;
            int y = p.y > 0x7FFF ? p.y - 0x10000 : p.y;
            if (!pastLast) {
                if (p.time == m_lastTime && x == static_cast<int>(m_lastX) && y == static_cast<int>(m_lastY)) {
                    pastLast = true; // it and everything before it were reported
                    count = 0;
                    continue;
                }
                if (p.time == m_lastTime) continue;
                pastLast = true;
            }
            POINT client{x, y};
            ScreenToClient(m_hwnd, &client);
            if (count > 0) {
                const CollectedPoint& before = m_outputBuffer[count - 1];
                if (static_cast<int>(before.x) == client.x && static_cast<int>(before.y) == client.y) continue;
            }
            m_outputBuffer[count++] = CollectedPoint{static_cast<float>(client.x), static_cast<float>(client.y),
                                                     p.time};
        }
        const MOUSEMOVEPOINT& newest = m_pointBuffer[0];
        m_lastX = static_cast<float>(newest.x > 0x7FFF ? newest.x - 0x10000 : newest.x);
        m_lastY = static_cast<float>(newest.y > 0x7FFF ? newest.y - 0x10000 : newest.y);
        m_lastTime = newest.time;
        if (count > 0) return count;
    }
    if (m_outputBuffer.empty()) m_outputBuffer.resize(1);
    m_outputBuffer[0] = CollectedPoint{clientX, clientY, messageTime};
    m_lastTime = messageTime;
    m_lastX = static_cast<float>(screen.x);
    m_lastY = static_cast<float>(screen.y);
    return 1;
}

void KWSWindowCoreImpl::LayoutChildren()
{
    if (m_frame == nullptr || m_hwnd == nullptr) return;
    RECT client{};
    GetClientRect(m_frame, &client);
    if (client.right <= client.left || client.bottom <= client.top) return;
    // Status bars take their strips first, then tool bars, then docks; the window fills the rest.
    const std::vector<KWSWindowCoreImpl*> children = m_children;
    for (KWSWindowCoreImpl* child : children) {
        auto* bar = dynamic_cast<KWSStatusBarWindowImpl*>(child);
        // The bar's own visibility: a frame still hidden while it is built lays out its shown bars too.
        if (bar != nullptr && bar->IsCreated() && (GetWindowLong(bar->GetHandle(), GWL_STYLE) & WS_VISIBLE) != 0)
            bar->UpdateOwnerLayout(&client);
    }
    for (KWSWindowCoreImpl* child : children) {
        auto* bar = dynamic_cast<KWSToolBarWindowImpl*>(child);
        // A floating bar keeps its own place.
        if (bar != nullptr && bar->IsCreated() && bar->WantsStrip()) bar->ArrangeInParent(&client);
    }
    for (KWSWindowCoreImpl* child : children) {
        auto* dock = dynamic_cast<KWSDockWindowImpl*>(child);
        if (dock != nullptr && dock->IsCreated() && dock->IsShown()) dock->ArrangeInParent(&client);
    }
    MoveWindow(m_hwnd, client.left, client.top, std::max<LONG>(client.right - client.left, 0),
               std::max<LONG>(client.bottom - client.top, 0), true);
}

void KWSWindowCoreImpl::LayoutChildrenOf(HWND hwnd)
{
    if (KWSWindowCoreImpl* core = FindCore(hwnd)) core->LayoutChildren();
}

void KWSWindowCoreImpl::PlaceWindow(uint32_t placement)
{
    float width = 0, height = 0;
    CoreGetSize(&width, &height);
    HWND reference = nullptr;
    if (KWSWindowCoreImpl* parent = FromWindow(m_parent)) reference = parent->GetHandle();
    else if (KWSWindowCoreImpl* owner = FromWindow(m_owner)) reference = owner->GetHandle();
    float x = 0, y = 0;
    KWSPlaceWindow(placement, reference, 1, &x, &y, width, height);
    CoreSetPosition(x, y);
}

bool KWSWindowCoreImpl::CoreSetMenu(KWSWindow* menu)
{
    return Marshal(false, [&] {
        if (m_frame == nullptr) return false;
        m_menuWindow = menu;
        return true;
    });
}

// ---- Operations of the window interface --------------------------------------------------------

bool KWSWindowCoreImpl::CoreAddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KWSWindowCoreImpl::CoreRemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KWSWindowCoreImpl::CoreHasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

bool KWSWindowCoreImpl::CoreGetText(KOSString** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid()) return false;
    std::u16string text;
    if (m_coreFlags & KWS_CORE_NATIVE_TEXT) {
        const bool got = Marshal(false, [&] {
            const int length = GetWindowTextLength(GetHandle());
            std::u16string native(static_cast<size_t>(length) + 1, u'\0');
            const int copied = GetWindowText(GetHandle(), native.data(), length + 1);
            native.resize(static_cast<size_t>(std::max(copied, 0)));
            text = KWSConvertLineBreaks(native, false);
            return true;
        });
        if (!got) return false;
    } else {
        text = m_text;
    }
    return KDKObjectFactory->CreateString(text.c_str(), out);
}

bool KWSWindowCoreImpl::CoreSetText(const char16_t* text)
{
    if ((m_coreFlags & KWS_CORE_NATIVE_TEXT) == 0) {
        m_text = text != nullptr ? text : u"";
        return true;
    }
    return Marshal(false, [&] {
        const std::u16string plain = KWSPlainText(text != nullptr ? text : u"");
        // SetWindowText: a top-level window's new title also reaches the display.
        SetWindowText(GetHandle(), plain.c_str());
        return true;
    });
}

uint32_t KWSWindowCoreImpl::NativeToStyle(DWORD style, DWORD ex) const
{
    uint32_t own = KWSOwnStyleOfNative(style);
    if (ex & WS_EX_CLIENTEDGE) own |= KWS_STYLE_CLIENT_EDGE;
    if (ex & WS_EX_TOOLWINDOW) own |= KWS_STYLE_TOOL_WINDOW;
    else if (ex & WS_EX_APPWINDOW) own |= KWS_STYLE_APP_WINDOW;
    if (ex & WS_EX_TOPMOST) own |= KWS_STYLE_TOPMOST;
    if (ex & WS_EX_NOACTIVATE) own |= KWS_STYLE_NO_ACTIVATE;
    if (m_forwardToParent) own |= KWS_STYLE_FORWARD_EVENTS;
    if (m_collectPoints) own |= KWS_STYLE_COLLECT_POINTS;
    if (m_captureTransparent) own |= KWS_STYLE_CAPTURE_TRANSPARENT;
    if (m_keepInWorkArea) own |= KWS_STYLE_KEEP_IN_WORK_AREA;
    if (!m_hotKeysEnabled) own |= KWS_STYLE_HOT_KEYS_DISABLED;
    return own;
}

uint32_t KWSWindowCoreImpl::CoreGetStyle()
{
    return Marshal(0u, [&] {
        const HWND outer = GetHandle();
        return NativeToStyle(static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE)),
                             static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE)));
    });
}

bool KWSWindowCoreImpl::CoreModifyStyle(uint32_t remove, uint32_t add)
{
    return Marshal(false, [&] {
        const uint32_t both = remove | add;
        const uint32_t coreOnly = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_COLLECT_POINTS;
        const uint32_t creationOnly =
            KWS_STYLE_CAPTURE_TRANSPARENT | KWS_STYLE_KEEP_IN_WORK_AREA | KWS_STYLE_NO_ACTIVATE;
        const uint32_t native = both & ~(coreOnly | creationOnly | KWS_STYLE_HOT_KEYS_DISABLED);
        if (native != 0 && CoreIsFullScreen()) return false;
        bool written = false;
        if (native != 0) {
            const HWND outer = GetHandle();
            const DWORD oldStyle = static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE));
            const DWORD oldEx = static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE));
            DWORD style = ((oldStyle | KWSNativeStyleOf(add)) & ~KWSNativeStyleOf(remove)) | WS_CLIPCHILDREN;
            if (m_parent != nullptr) {
                style = (style & 0x3FFFFFFF) | ((oldEx & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW)) ? WS_POPUP : WS_CHILD);
            }
            const DWORD ex = (oldEx | KWSNativeExStyleOf(add)) & ~KWSNativeExStyleOf(remove);
            if (style != oldStyle) {
                SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(style));
                written = true;
            }
            if (ex != oldEx) {
                SetWindowLong(outer, GWL_EXSTYLE, static_cast<LONG>(ex));
                written = true;
            }
        }
        if (both & KWS_STYLE_FORWARD_EVENTS) SetParentForwarding((add & KWS_STYLE_FORWARD_EVENTS) != 0);
        if ((both & KWS_STYLE_COLLECT_POINTS) && (m_coreFlags & KWS_CORE_COLLECT_POINTS)) {
            m_collectPoints = (add & KWS_STYLE_COLLECT_POINTS) != 0;
        }
        if (both & KWS_STYLE_HOT_KEYS_DISABLED) {
            m_hotKeysEnabled = (remove & KWS_STYLE_HOT_KEYS_DISABLED) && !(add & KWS_STYLE_HOT_KEYS_DISABLED);
        }
        if (written) LayoutChildren();
        return true;
    });
}

bool KWSWindowCoreImpl::CoreSetVisible(bool visible)
{
    return Marshal(false, [&] {
        const HWND outer = GetHandle();
        if (visible) {
            SetWindowPos(outer, nullptr, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        } else {
            ShowWindow(outer, SW_HIDE);
        }
        for (HWND up = GetParent(outer); up != nullptr && up != m_hiddenOwner; up = GetParent(up)) {
            if (!IsWindowVisible(up)) {
                KWSRaiseWindowEvent(KWS_STATE_VISIBILITY, m_window, m_caster.Get());
                KWSRaiseWindowEvent(KWS_STATE_STYLE, m_window, m_caster.Get());
            }
        }
        return true;
    });
}

bool KWSWindowCoreImpl::CoreIsVisible()
{
    return Marshal(false, [&] { return (GetWindowLong(GetHandle(), GWL_STYLE) & WS_VISIBLE) != 0; });
}

bool KWSWindowCoreImpl::CoreSetEnabled(bool enabled)
{
    return Marshal(false, [&] {
        if (IsWindowEnabled(GetHandle()) == enabled) return true;
        // EnableWindow answers whether the window was disabled before, which says nothing about
        // success: the result is whether the window now has the requested state.
        EnableWindow(GetHandle(), enabled);
        return IsWindowEnabled(GetHandle()) == enabled;
    });
}

bool KWSWindowCoreImpl::CoreIsEnabled()
{
    return Marshal(false, [&] { return IsWindowEnabled(GetHandle()); });
}

bool KWSWindowCoreImpl::CoreSetSize(float width, float height)
{
    float x = 0, y = 0;
    CoreGetPosition(&x, &y);
    return CoreSetBounds(x, y, width, height);
}

bool KWSWindowCoreImpl::CoreSetMinimumSize(float width, float height)
{
    return Marshal(false, [&] {
        m_minWidth = width;
        m_minHeight = height;
        KWSRaiseWindowEvent(KWS_STATE_MINIMUM_SIZE, m_window, m_caster.Get());
        return true;
    });
}

bool KWSWindowCoreImpl::CoreSetMaximumSize(float width, float height)
{
    return Marshal(false, [&] {
        m_maxWidth = width;
        m_maxHeight = height;
        KWSRaiseWindowEvent(KWS_STATE_MAXIMUM_SIZE, m_window, m_caster.Get());
        return true;
    });
}

bool KWSWindowCoreImpl::CoreSetPosition(float x, float y)
{
    float width = 0, height = 0;
    CoreGetSize(&width, &height);
    return CoreSetBounds(x, y, width, height);
}

bool KWSWindowCoreImpl::CoreSetBounds(float x, float y, float width, float height)
{
    return Marshal(false, [&] {
        if (CoreIsFullScreen()) return false;
        return MoveWindow(GetHandle(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                          static_cast<int>(height), true);
    });
}

void KWSWindowCoreImpl::CoreGetSize(float* width, float* height)
{
    *width = *height = 0;
    Marshal(false, [&] {
        const HWND outer = GetHandle();
        if (IsIconic(outer)) return true;
        RECT r{};
        if (IsZoomed(outer)) {
            RECT whole{};
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfo(MonitorFromWindow(outer, MONITOR_DEFAULTTONEAREST), &info)) r = info.rcWork;
            (void)whole;
        } else {
            GetWindowRect(outer, &r);
        }
        *width = static_cast<float>(r.right - r.left);
        *height = static_cast<float>(r.bottom - r.top);
        return true;
    });
}

void KWSWindowCoreImpl::CoreGetClientSize(float* width, float* height)
{
    *width = *height = 0;
    Marshal(false, [&] {
        RECT r{};
        GetClientRect(m_hwnd, &r);
        *width = static_cast<float>(r.right - r.left);
        *height = static_cast<float>(r.bottom - r.top);
        return true;
    });
}

void KWSWindowCoreImpl::CoreGetMinimumSize(float* width, float* height)
{
    *width = m_minWidth;
    *height = m_minHeight;
}

void KWSWindowCoreImpl::CoreGetMaximumSize(float* width, float* height)
{
    *width = m_maxWidth;
    *height = m_maxHeight;
}

void KWSWindowCoreImpl::CoreGetPosition(float* x, float* y)
{
    *x = *y = 0;
    Marshal(false, [&] {
        const HWND outer = GetHandle();
        if (IsIconic(outer) || IsZoomed(outer)) {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfo(MonitorFromWindow(outer, MONITOR_DEFAULTTONEAREST), &info)) {
                *x = static_cast<float>(info.rcWork.left);
                *y = static_cast<float>(info.rcWork.top);
            }
            return true;
        }
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(outer, &placement)) {
            *x = static_cast<float>(placement.rcNormalPosition.left);
            *y = static_cast<float>(placement.rcNormalPosition.top);
        }
        return true;
    });
}

bool KWSWindowCoreImpl::CoreBringForward()
{
    return Marshal(false, [&] {
        const HWND outer = GetHandle();
        const HWND above = kpl::GetWindow(outer, GW_HWNDPREV);
        if (above == nullptr) return true;
        const HWND twoAbove = kpl::GetWindow(above, GW_HWNDPREV);
        return SetWindowPos(outer, twoAbove != nullptr ? twoAbove : HWND_TOP, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

bool KWSWindowCoreImpl::CoreSendBackward()
{
    return Marshal(false, [&] {
        const HWND outer = GetHandle();
        const HWND below = kpl::GetWindow(outer, GW_HWNDNEXT);
        if (below == nullptr) return true;
        return SetWindowPos(outer, below, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

bool KWSWindowCoreImpl::CoreSendToBack()
{
    return Marshal(false, [&] {
        return SetWindowPos(GetHandle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

bool KWSWindowCoreImpl::CoreBringToFront()
{
    return Marshal(false, [&] {
        return SetWindowPos(GetHandle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

bool KWSWindowCoreImpl::CoreSetTopMost(bool topMost)
{
    return Marshal(false, [&] {
        return SetWindowPos(GetHandle(), topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

bool KWSWindowCoreImpl::CoreIsTopMost()
{
    return Marshal(false, [&] { return (GetWindowLong(GetHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; });
}

namespace {

// The rectangle of a full-screen monitor id; false for ids not supported here.
// Notes: the window's own monitor, the primary one and the virtual screen (every monitor) are
// known; numbered monitors and the default monitor are not asked for by any caller yet.
bool MonitorRectOf(int32_t monitor, HWND hwnd, RECT* rect)
{
    if (monitor == KWS_MONITOR_VIRTUAL_SCREEN) {
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        *rect = RECT{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        return rect->right > rect->left && rect->bottom > rect->top;
    }
    HMONITOR handle = nullptr;
    if (monitor == KWS_MONITOR_OF_WINDOW) handle = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    else if (monitor == KWS_MONITOR_PRIMARY) handle = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    else return false;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfo(handle, &info)) return false;
    *rect = info.rcMonitor;
    return true;
}

// Asks every other visible top-most window of the default class to come back to the top.
void RaiseTopMostWindows(HWND except)
{
    struct Context {
        HWND except;
    } context{except};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            const auto* c = reinterpret_cast<const Context*>(lParam);
            char16_t name[260] = {};
            GetClassName(hwnd, name, 260);
            if (hwnd != c->except && IsWindowVisible(hwnd) &&
                (static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0 &&
                std::u16string_view(name) == g_defaultClass) {
                PostMessage(hwnd, KWS_MSG_BRING_TO_TOP, 0, 0);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
}

} // namespace

bool KWSWindowCoreImpl::CoreSetFullScreen(bool on, int32_t monitor)
{
    return Marshal(false, [&] {
        if (m_frame == nullptr) return false;
        if (on == CoreIsFullScreen()) return true;
        const HWND outer = GetHandle();
        if (on) {
            RECT r{};
            if (!MonitorRectOf(monitor, outer, &r)) {
                assert(!"unsupported full-screen monitor");
                return false;
            }
            m_fullScreenMonitor = monitor;
            m_savedStyle = static_cast<DWORD>(GetWindowLong(outer, GWL_STYLE));
            m_savedExStyle = static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE));
            m_savedPlacement = WINDOWPLACEMENT{};
            m_savedPlacement.length = sizeof m_savedPlacement;
            GetWindowPlacement(outer, &m_savedPlacement);
            ShowWindow(outer, SW_HIDE);
            SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(m_savedStyle & ~(WS_MINIMIZE | WS_VISIBLE | WS_MAXIMIZE |
                                                                               WS_CAPTION | WS_THICKFRAME)));
            SetWindowLong(outer, GWL_EXSTYLE, static_cast<LONG>(m_savedExStyle & WS_EX_NOACTIVATE));
            const int width = r.right - r.left, height = r.bottom - r.top;
            SetWindowPos(outer, nullptr, r.left, r.top, width, height, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
            SetWindowPos(outer, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
            KDKForceForegroundWindow(outer);
            if ((m_savedExStyle & WS_EX_TOPMOST) == 0) {
                SetWindowPos(outer, HWND_NOTOPMOST, r.left, r.top, width, height, 0);
            }
        } else {
            m_fullScreenMonitor = -1;
            const bool visible = IsWindowVisible(outer);
            ShowWindow(outer, SW_HIDE);
            SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(m_savedStyle & ~WS_VISIBLE));
            SetWindowLong(outer, GWL_EXSTYLE, static_cast<LONG>(m_savedExStyle));
            WINDOWPLACEMENT placement = m_savedPlacement;
            if (!visible) placement.showCmd = SW_HIDE;
            else if (placement.showCmd < 1 || placement.showCmd > 3) placement.showCmd = SW_SHOWNORMAL;
            SetWindowPlacement(outer, &placement);
        }
        if (kpl::GetWindow(outer, GW_OWNER) == nullptr &&
            (static_cast<DWORD>(GetWindowLong(outer, GWL_EXSTYLE)) & WS_EX_TOPMOST) == 0) {
            RaiseTopMostWindows(outer);
        }
        return true;
    });
}

bool KWSWindowCoreImpl::CoreSetShowState(uint32_t state)
{
    return Marshal(false, [&] {
        const HWND outer = GetHandle();
        switch (state) {
        // ShowWindow answers whether the window was visible before, not whether it worked: the
        // result is whether the window reached the state.
        case KWS_SHOW_MINIMIZED:
            if (!IsIconic(outer)) ShowWindow(outer, SW_MINIMIZE);
            return IsIconic(outer);
        case KWS_SHOW_MAXIMIZED:
            if (!IsZoomed(outer)) ShowWindow(outer, SW_SHOWMAXIMIZED);
            return IsZoomed(outer);
        case KWS_SHOW_RESTORE:
            ShowWindow(outer, SW_RESTORE);
            return true;
        case KWS_SHOW_NORMAL:
            if (!IsIconic(outer) && !IsZoomed(outer)) return true;
            ShowWindow(outer, SW_SHOWNORMAL);
            return true;
        default:
            return false;
        }
    });
}

uint32_t KWSWindowCoreImpl::CoreGetShowState()
{
    return Marshal(0u, [&]() -> uint32_t {
        if (IsIconic(GetHandle())) return KWS_SHOW_MINIMIZED;
        if (IsZoomed(GetHandle())) return KWS_SHOW_MAXIMIZED;
        return KWS_SHOW_NORMAL;
    });
}

bool KWSWindowCoreImpl::CoreSetFocus()
{
    return Marshal(false, [&] {
        kpl::SetFocus(m_hwnd);
        return GetFocus() == m_hwnd;
    });
}

bool KWSWindowCoreImpl::CoreHasFocus()
{
    return Marshal(false, [&] { return GetFocus() == m_hwnd; });
}

bool KWSWindowCoreImpl::CoreClose()
{
    if (!m_created) return false;
    const HWND outer = GetHandle();
    PostMessage(outer, WM_CLOSE, 0, 0);
    // During shut-down the GUI thread waits here until its top-level window is closed.
    if (KWSIsShuttingDown() && GetWindowThreadProcessId(outer, nullptr) == GetCurrentThreadId() &&
        m_parent == nullptr && m_owner == nullptr && !m_inCloseLoop) {
        m_inCloseLoop = true;
        MSG msg{};
        while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            // A closed window may have taken this core with it: look at the handle first.
            if (!IsWindow(outer)) return true;
            if (m_closing) break;
        }
        m_inCloseLoop = false;
    }
    return true;
}

bool KWSWindowCoreImpl::CoreSetParent(KWSWindow* parent)
{
    return Marshal(false, [&] {
        SetParentWorker(parent);
        return true;
    });
}

bool KWSWindowCoreImpl::CoreGetParent(KWSWindow** out)
{
    *out = m_parent;
    if (m_parent != nullptr) m_parent->AddRef();
    return m_parent != nullptr;
}

bool KWSWindowCoreImpl::CoreGetOwner(KWSWindow** out)
{
    *out = m_owner;
    if (m_owner != nullptr) m_owner->AddRef();
    return m_owner != nullptr;
}

bool KWSWindowCoreImpl::CoreCreateGraphics(KGSGraphics** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        if (factory == nullptr) return false;
        const HDC dc = GetDC(m_hwnd);
        if (dc == nullptr) return false;
        KGS_GRAPHICS_TARGET target{16, KGS_TARGET_RELEASE_DC, m_hwnd, dc};
        return factory->CreateGraphics(&target, out);
    });
}

bool KWSWindowCoreImpl::CoreRedraw(uint32_t flags, const float* rect)
{
    return Marshal(false, [&] {
        UINT how = RDW_INVALIDATE | RDW_ALLCHILDREN;
        if (flags & KWS_REDRAW_NOW) how |= RDW_UPDATENOW;
        if (rect == nullptr && (flags & KWS_REDRAW_FRAME) && m_frame != nullptr) {
            // The item states the menu bar and the tool bars keep for the next idle moment are
            // brought up to date first: the drawing shows the commands as they are now. Only
            // this module's windows are asked (the message means nothing to a native control).
            SendMessage(m_frame, KWS_MSG_IDLE, 0, 0);
            EnumChildWindows(
                m_frame,
                [](HWND child, LPARAM) -> BOOL {
                    if (FindCore(child) != nullptr) SendMessage(child, KWS_MSG_IDLE, 0, 0);
                    return TRUE;
                },
                0);
            return RedrawWindow(m_frame, nullptr, nullptr, how | RDW_FRAME);
        }
        if (rect == nullptr) return RedrawWindow(m_hwnd, nullptr, nullptr, how);
        const RECT area{static_cast<LONG>(rect[0] + m_originX), static_cast<LONG>(rect[1] + m_originY),
                        static_cast<LONG>(rect[2] + m_originX), static_cast<LONG>(rect[3] + m_originY)};
        return RedrawWindow(m_hwnd, &area, nullptr, how);
    });
}

namespace {

BYTE HotKeyFlags(bool control, bool alt, bool shift)
{
    return static_cast<BYTE>(FVIRTKEY | (control ? FCONTROL : 0) | (alt ? FALT : 0) | (shift ? FSHIFT : 0));
}

std::vector<ACCEL> TableEntries(HACCEL table)
{
    std::vector<ACCEL> entries;
    if (table == nullptr) return entries;
    entries.resize(static_cast<size_t>(CopyAcceleratorTable(table, nullptr, 0)));
    if (!entries.empty()) CopyAcceleratorTable(table, entries.data(), static_cast<int>(entries.size()));
    return entries;
}

} // namespace

bool KWSWindowCoreImpl::CoreAddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command)
{
    return Marshal(false, [&] {
        CoreRemoveHotKey(key, control, alt, shift);
        std::vector<ACCEL> entries = TableEntries(m_accelerators);
        entries.push_back(ACCEL{HotKeyFlags(control, alt, shift), KWSVirtualKeyOf(key), command});
        if (m_accelerators != nullptr) DestroyAcceleratorTable(m_accelerators);
        m_accelerators = CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
        return true;
    });
}

bool KWSWindowCoreImpl::CoreRemoveHotKey(uint8_t key, bool control, bool alt, bool shift)
{
    return Marshal(false, [&] {
        if (m_accelerators == nullptr) return true;
        std::vector<ACCEL> entries = TableEntries(m_accelerators);
        const BYTE flags = HotKeyFlags(control, alt, shift);
        auto at = std::find_if(entries.begin(), entries.end(), [&](const ACCEL& a) {
            return a.key == KWSVirtualKeyOf(key) && a.fVirt == flags;
        });
        if (at == entries.end()) return true;
        DestroyAcceleratorTable(m_accelerators);
        m_accelerators = nullptr;
        *at = entries.back();
        entries.pop_back();
        if (!entries.empty()) m_accelerators = CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
        return true;
    });
}

bool KWSWindowCoreImpl::CoreSetHotKeysEnabled(bool enabled)
{
    return Marshal(false, [&] {
        m_hotKeysEnabled = enabled;
        return true;
    });
}

std::vector<KWSWindow*> KWSWindowCoreImpl::Elements()
{
    std::vector<KWSWindow*> elements;
    for (HWND parent : {m_hwnd, m_frame}) {
        if (parent == nullptr) continue;
        for (HWND child = FindWindowEx(parent, nullptr, nullptr, nullptr); child != nullptr;
             child = FindWindowEx(parent, child, nullptr, nullptr)) {
            KWSWindowCoreImpl* core = child != m_hwnd ? FindCore(child) : nullptr;
            if (core != nullptr) elements.push_back(core->m_window);
        }
    }
    if (m_vScroll != nullptr) elements.push_back(m_vScroll);
    if (m_hScroll != nullptr) elements.push_back(m_hScroll);
    if (m_menuWindow != nullptr && GetMenu(GetHandle()) != nullptr) elements.push_back(m_menuWindow);
    return elements;
}

uint32_t KWSWindowCoreImpl::CoreGetElementCount()
{
    return Marshal(0u, [&] { return static_cast<uint32_t>(Elements().size()); });
}

bool KWSWindowCoreImpl::CoreGetElementAt(uint32_t index, KWSWindow** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        const std::vector<KWSWindow*> elements = Elements();
        if (index >= elements.size()) return false;
        *out = elements[index];
        (*out)->AddRef();
        return true;
    });
}

bool KWSWindowCoreImpl::CoreGetElement(const char16_t* name, bool deep, KWSWindow** out)
{
    *out = nullptr;
    if (name == nullptr) return false;
    auto textIs = [name](KWSWindow* window) {
        KDKPtr<KOSString> text;
        return window->GetText(&text) && text.IsValid() && std::u16string(text->GetBuffer()) == name;
    };
    const bool found = Marshal(false, [&] {
        KWSWindow* result = nullptr;
        if (textIs(m_window)) result = m_window;
        std::vector<HWND> candidates;
        if (result == nullptr && deep && GetHandle() != nullptr) {
            EnumChildWindows(
                GetHandle(),
                [](HWND child, LPARAM list) -> BOOL {
                    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
                    return 1;
                },
                reinterpret_cast<LPARAM>(&candidates));
        } else if (result == nullptr) {
            for (HWND parent : {m_hwnd, m_frame}) {
                if (parent == nullptr) continue;
                for (HWND child = FindWindowEx(parent, nullptr, nullptr, nullptr); child != nullptr;
                     child = FindWindowEx(parent, child, nullptr, nullptr))
                    candidates.push_back(child);
            }
        }
        for (HWND child : candidates) {
            KWSWindowCoreImpl* core = child != m_hwnd ? FindCore(child) : nullptr;
            if (core != nullptr && textIs(core->m_window)) {
                result = core->m_window;
                break;
            }
        }
        if (result == nullptr) {
            const std::u16string wanted(name);
            if (wanted == u"Horizontal Scroll Bar" || wanted == u"Vertical Scroll Bar")
                result = GetAttachedScrollBar(wanted == u"Vertical Scroll Bar");
            else if (m_menuWindow != nullptr && textIs(m_menuWindow))
                result = m_menuWindow;
        }
        if (result == nullptr) return false;
        *out = result;
        result->AddRef();
        return true;
    });
    if (!found && KDKDebug.IsValid())
        KDKDebug->Log("KWSWindowCoreImpl", 646, "KWSWindowCoreImpl::GetElementImpl", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                      this, u"GetElement did not find item: %ls!", name);
    return found;
}

// ---- Tool tips ---------------------------------------------------------------------------------

bool KWSWindowCoreImpl::AddToolTip(const char16_t* text, const float* rect)
{
    ToolTipData tip{text != nullptr ? std::u16string(text) : std::u16string(), 0, 0, 0, 0};
    if (rect != nullptr) {
        tip.left = rect[0];
        tip.top = rect[1];
        tip.right = rect[2];
        tip.bottom = rect[3];
    } else {
        CoreGetClientSize(&tip.right, &tip.bottom);
    }
    return Marshal(false, [&] {
        m_toolTips.push_back(tip);
        return UpdateToolTips(m_toolTips.back());
    });
}

bool KWSWindowCoreImpl::RemoveToolTips()
{
    return Marshal(false, [&] {
        m_toolTips.clear();
        ClearToolTipWindow();
        return true;
    });
}

void KWSWindowCoreImpl::RefreshToolTips()
{
    ClearToolTipWindow();
    for (const ToolTipData& tip : m_toolTips) UpdateToolTips(tip);
}

// Adds one tool for `tip`: its id is the number of tools the tooltip window holds.
bool KWSWindowCoreImpl::UpdateToolTips(const ToolTipData& tip)
{
    if (m_toolTipWindow == nullptr) {
        m_toolTipWindow = kpl::CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                              0, 0, 0, 0, m_hwnd, nullptr, nullptr, nullptr);
        if (m_toolTipWindow == nullptr) return false;
        SetWindowPos(m_toolTipWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = m_hwnd;
    info.uId = static_cast<UINT_PTR>(SendMessage(m_toolTipWindow, TTM_GETTOOLCOUNT, 0, 0));
    info.rect = RECT{static_cast<LONG>(tip.left + m_originX), static_cast<LONG>(tip.top + m_originY),
                     static_cast<LONG>(tip.right + m_originX), static_cast<LONG>(tip.bottom + m_originY)};
    info.lpszText = const_cast<char16_t*>(tip.text.c_str());
    return SendMessage(m_toolTipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void KWSWindowCoreImpl::ClearToolTipWindow()
{
    if (m_toolTipWindow == nullptr) return;
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = m_hwnd;
    // The tools' ids are 0, 1, 2, ... in the order they were added.
    for (UINT_PTR id = 0; id <= 0xFFFF && (SendMessage(m_toolTipWindow, TTM_GETTOOLCOUNT, 0, 0) & 0xFFFF) != 0; ++id) {
        info.uId = id;
        SendMessage(m_toolTipWindow, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    DestroyWindow(m_toolTipWindow);
    m_toolTipWindow = nullptr;
}

// ---- Popup menus -------------------------------------------------------------------------------

bool KWSWindowCoreImpl::CoreShowPopupMenu(KWSWindow* menu, float x, float y)
{
    auto* popup = dynamic_cast<KWSMenuWindowImpl*>(menu);
    if (popup == nullptr || (popup->GetStyle() & KWS_MENU_POPUP) == 0) return false;
    return Marshal(false, [&] {
        KDKPtr<KWSWindow> held(menu); // a listener may release the caller's reference meanwhile
        m_trackedPopup = menu;
        KWSPopupMenuTracking = true;
        KWSOwnMenuMark = true;
        const bool chosen = popup->TrackPopupMenu(m_hwnd, 0, true, x - m_originX, y - m_originY);
        KWSPopupMenuTracking = false;
        KWSOwnMenuMark = false;
        m_trackedPopup = nullptr;
        return chosen;
    });
}

// ---- System menu -------------------------------------------------------------------------------

bool KWSWindowCoreImpl::CoreIsCloseEnabled()
{
    return Marshal(false, [&] {
        HMENU menu = GetSystemMenu(GetHandle(), false);
        if (menu == nullptr) return false;
        const UINT state = GetMenuState(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND);
        return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
    });
}

bool KWSWindowCoreImpl::CoreSetCloseEnabled(bool enabled)
{
    if (CoreIsCloseEnabled() == enabled) return false;
    return Marshal(false, [&] {
        HMENU menu = GetSystemMenu(GetHandle(), false);
        if (menu == nullptr) return false;
        const UINT state = enabled ? MF_ENABLED : (MF_GRAYED | MF_DISABLED);
        if (EnableMenuItem(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | state) == -1) return false;
        RedrawWindow(GetHandle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return true;
    });
}

// ---- Drag and drop -------------------------------------------------------------------------------

uint32_t KWSWindowCoreImpl::CoreDoDragDrop(KWSClipboard* data, uint32_t allowedEffects)
{
    if (data == nullptr || data->IsDragClipboard() != 1) return 0;
    return Marshal(0u, [&] { return KWSWindowDoDragDrop(m_window, m_caster.Get(), data, allowedEffects); });
}

bool KWSWindowCoreImpl::CoreSetDropEnabled(bool enabled)
{
    return Marshal(false, [&] {
        if (enabled && m_dropTarget == nullptr) {
            auto target = std::make_shared<KWSDropTargetImpl>(m_hwnd, m_window, m_caster.Get(), &m_originX, &m_originY);
            if (RegisterDragDrop(m_hwnd, target) != S_OK) return false;
            m_dropTarget = std::move(target);
        } else if (!enabled && m_dropTarget != nullptr) {
            RevokeDragDrop(m_hwnd);
            m_dropTarget->Detach();
            m_dropTarget.reset();
        }
        return true;
    });
}
