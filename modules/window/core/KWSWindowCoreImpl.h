// The window core: the shared implementation inside every window of the system. It owns the
// native window (an inner window, inside a frame for framed windows), the window's caster, its
// reference count, its style state, its hot keys and its children. Every native window is made
// and used on the GUI thread; public operations are carried there and waited for.
//
// A window kind derives from its public face (a KWSWindow) and from this core, so FromWindow is
// a cast and the core's final Release destroys the whole window object.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KWSAttachedScrollBarImpl.h"
#include "KWSModuleState.h"
#include "KWSWindowIcons.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kpl/input.h"
#include "kpl/window.h"
#include "kws/KWSWindow.h"

// KWS_CORE_FLAGS.
inline constexpr uint32_t KWS_CORE_COLLECT_POINTS = 0x1; // may collect intermediate mouse points
inline constexpr uint32_t KWS_CORE_NATIVE_TEXT = 0x2;    // the text is the native window text

// Private window messages.
inline constexpr kpl::UINT KWS_MSG_CALL = kpl::WM_USER + 700;           // 1724
inline constexpr kpl::UINT KWS_MSG_QUEUE_IDLE = kpl::WM_USER + 702;     // 1726
inline constexpr kpl::UINT KWS_MSG_IDLE = kpl::WM_USER + 703;           // 1727
inline constexpr kpl::UINT KWS_MSG_CAPTURE_QUERY = kpl::WM_USER + 705;  // 1729
inline constexpr kpl::UINT KWS_MSG_BRING_TO_TOP = kpl::WM_USER + 707;   // 1731
inline constexpr kpl::UINT KWS_MSG_HOT_KEY = kpl::WM_USER + 708;       // 1732

// PreTranslate answers.
enum KWS_PRETRANSLATE : uint32_t {
    KWS_PRE_HANDLED = 0, // return the stored result
    KWS_PRE_DEFAULT = 1, // skip the core's handling
    KWS_PRE_CONTINUE = 2,
};

// A function a window's thread runs for message 1724.
using KWSPackedFunction = kpl::LRESULT (*)(uintptr_t a, uintptr_t b);

class KWSDropTargetImpl;

class KWSWindowCoreImpl : public KOSEventListenerCallback {
public:
    explicit KWSWindowCoreImpl(uint32_t coreFlags);
    KWSWindowCoreImpl(const KWSWindowCoreImpl&) = delete;
    KWSWindowCoreImpl& operator=(const KWSWindowCoreImpl&) = delete;

    // Makes the native window on the GUI thread and registers the window with the window manager.
    // False, and the window stays not created, when no native window could be made.
    bool Create(KWSWindow* window, uint32_t style, uint32_t type, const char16_t* text, float x, float y, float width,
                float height, uint32_t placement, KWSWindow* parent, bool framed, const char16_t* className,
                uint32_t nativeStyle, uint32_t nativeExStyle, uint32_t frameNativeStyle);

    // Makes this core, which has no native window of its own, a registered window: it gets a
    // caster, a listener and a window number from the window manager, but is never created, so
    // its marshalled operations fail until Subclass gives it a native window.
    bool Register(uint32_t type, KWSWindow* window);
    // Attaches this core to a native window made elsewhere (a platform dialog): the handle becomes
    // the core's window, a parent that has a core becomes parent and owner, and the window runs
    // through the central window procedure from now on. GUI thread only.
    bool Subclass(kpl::HWND hwnd);
    // Restores the previous procedure of the frame (true) or the window (false) and forgets the
    // handle; false when that handle is null.
    virtual bool Unsubclass(bool frame);
    // The GUI-thread body of a modal run over `owner`; kinds that run a dialog override it. The
    // base runs nothing and answers 0xFFFFFFFF.
    virtual uint32_t RunModal(KWSWindow* owner);

    // Casts a child's forwarded event on this window's caster.
    void OnEvent(KOSEvent* event) override;
    // Whether a WM_COMMAND of this window becomes a command event.
    virtual bool OnCommand(uint32_t command) { return true; }
    // First look at every message of the window's native windows.
    virtual uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                                  kpl::LRESULT* result);
    virtual kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title,
                                     kpl::DWORD style, int x, int y, int width, int height, kpl::HWND parent);

    void AddChild(KWSWindowCoreImpl* child);
    void RemoveChild(KWSWindowCoreImpl* child);

    static KWSWindowCoreImpl* FindCore(kpl::HWND hwnd);
    static bool FromHandle(kpl::HWND hwnd, KWSWindowCoreImpl** out);
    static KWSWindowCoreImpl* FromWindow(KWSWindow* window);

    kpl::HWND GetHandle() const { return m_frame != nullptr ? m_frame : m_hwnd; } // the outer handle
    kpl::HWND GetWindowHandle() const { return m_hwnd; }
    kpl::HWND GetFrameHandle() const { return m_frame; }
    kpl::HWND GetHiddenOwner() const { return m_hiddenOwner; }
    bool IsHandle(kpl::HWND hwnd) const { return hwnd != nullptr && hwnd == GetHandle(); }
    bool IsCreated() const { return m_created; }
    KWSWindow* GetWindow() const { return m_window; }
    KOSEventCasterControl* GetCaster() const { return m_caster.Get(); }

    uint32_t CoreAddRef();
    uint32_t CoreRelease();

    // The central window procedure of every native window of the system.
    static kpl::LRESULT WindowProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    kpl::LRESULT HandleInput(kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam, bool capture);
    // The messages a window of the module's own class hands to HandleInput: keys, the mouse from
    // a move to a right double click, the wheel and the pointer's leaving.
    static bool IsOwnInput(kpl::UINT message)
    {
        return message == kpl::WM_KEYDOWN || message == kpl::WM_KEYUP || message == kpl::WM_MOUSEWHEEL ||
               message == kpl::WM_MOUSELEAVE || (message >= kpl::WM_MOUSEMOVE && message <= kpl::WM_RBUTTONDBLCLK);
    }
    void LayoutChildren();
    // The outer window's system menu without the items its native style does not offer
    // (maximize, minimize, restore, size) and without stray separators.
    void TrimSystemMenu();
    // WM_NCACTIVATE (not a forwarded one) to the top-level popups whose parent is this window.
    void ForwardNcActivate(kpl::WPARAM wParam);
    // KWSWindow::GetElementAt's order: cored native children of the window handle, then of the
    // frame, the vertical and the horizontal scroll bar when made, the menu window when the
    // outer window has a native menu. Not counted; GUI thread.
    std::vector<KWSWindow*> Elements();
    // LayoutChildren of the core of a handle; nothing for a handle without a core.
    static void LayoutChildrenOf(kpl::HWND hwnd);
    // Moves the window by the placement flags (KWSPlaceWindow) over the top visible ancestor of
    // its parent's outer window, else its owner's, else the default monitor.
    void PlaceWindow(uint32_t placement);

    // Registers the default class and installs the message hooks on the GUI thread;
    // InitWindowSystemHere does it on the calling thread.
    static bool InitWindowSystem();
    static bool InitWindowSystemHere();
    static bool ExitWindowSystem();
    static const char16_t* DefaultClassName();
    static kpl::LRESULT SendPacked(kpl::HWND hwnd, KWSPackedFunction function, uintptr_t a, uintptr_t b);
    // Queues the window for the idle notification (message 1727) once the GUI thread is idle.
    static void QueueIdle(kpl::HWND hwnd);

    // The attached scroll bar of a direction, made on first request; borrowed: the core holds it
    // until it goes. Null while the window has no native window.
    KWSAttachedScrollBarImpl* GetAttachedScrollBar(bool vertical);
    bool HasAttachedScrollBar(bool vertical) const { return (vertical ? m_vScroll : m_hScroll) != nullptr; }
    // KWSWindow::GetScrollBar: the vertical bar for KWS_SCROLL_BAR_VERTICAL, else the horizontal
    // one; adds a reference for the caller.
    bool CoreGetScrollBar(uint32_t which, KWSRangeWindow** out);

    // Operations behind KWSWindow.
    bool CoreAddListener(KOSEventListener* listener);
    bool CoreRemoveListener(KOSEventListener* listener);
    bool CoreHasListener(KOSEventListener* listener);
    uint32_t CoreGetID() const { return m_number; }
    uint32_t CoreGetType() const { return m_type; }
    bool CoreGetText(KOSString** out);
    bool CoreSetText(const char16_t* text);
    uint32_t CoreGetStyle();
    bool CoreModifyStyle(uint32_t remove, uint32_t add);
    bool CoreSetVisible(bool visible);
    bool CoreIsVisible();
    bool CoreSetEnabled(bool enabled);
    bool CoreIsEnabled();
    bool CoreSetSize(float width, float height);
    bool CoreSetMinimumSize(float width, float height);
    bool CoreSetMaximumSize(float width, float height);
    bool CoreSetPosition(float x, float y);
    bool CoreSetBounds(float x, float y, float width, float height);
    void CoreGetSize(float* width, float* height);
    void CoreGetClientSize(float* width, float* height);
    void CoreGetMinimumSize(float* width, float* height);
    void CoreGetMaximumSize(float* width, float* height);
    void CoreGetPosition(float* x, float* y);
    bool CoreBringForward();
    bool CoreSendBackward();
    bool CoreSendToBack();
    bool CoreBringToFront();
    bool CoreSetTopMost(bool topMost);
    bool CoreIsTopMost();
    bool CoreIsFullScreen() const { return m_fullScreenMonitor != -1; }
    // Framed windows only. Monitors: KWS_MONITOR_OF_WINDOW and KWS_MONITOR_PRIMARY.
    bool CoreSetFullScreen(bool on, int32_t monitor);
    bool CoreSetShowState(uint32_t state);
    uint32_t CoreGetShowState();
    bool CoreSetFocus();
    bool CoreHasFocus();
    bool CoreIsActive() const { return m_active; }
    bool CoreClose();
    bool CoreSetParent(KWSWindow* parent);
    bool CoreGetParent(KWSWindow** out);
    bool CoreGetOwner(KWSWindow** out);
    bool CoreCreateGraphics(KGSGraphics** out);
    bool CoreRedraw(uint32_t flags, const float* rect);
    bool CoreAddHotKey(uint8_t key, bool control, bool alt, bool shift, uint16_t command);
    bool CoreRemoveHotKey(uint8_t key, bool control, bool alt, bool shift);
    bool CoreSetHotKeysEnabled(bool enabled);
    bool CoreAreHotKeysEnabled() const { return m_hotKeysEnabled; }
    uint32_t CoreGetElementCount();
    bool CoreGetElementAt(uint32_t index, KWSWindow** out);
    bool CoreGetElement(const char16_t* name, bool deep, KWSWindow** out);

    // Tool tips: areas of the window in logical coordinates (`rect` is left, top, right, bottom,
    // or null for the whole client area) with their texts, shown by one tooltip window that the
    // first area makes. RemoveToolTips forgets every area and destroys the tooltip window.
    virtual bool AddToolTip(const char16_t* text, const float* rect);
    virtual bool RemoveToolTips();
    // Makes every tool again after the origin moved, so that the areas follow the content; on the
    // GUI thread.
    void RefreshToolTips();
    kpl::HWND GetToolTipWindow() const { return m_toolTipWindow; }

    // The menu bar of a framed window; false for a window without a frame. Not counted.
    bool CoreSetMenu(KWSWindow* menu);
    KWSWindow* GetMenuWindow() const { return m_menuWindow; }

    // Tracks a popup menu window (style KWS_MENU_POPUP) at logical point (x, y) of the window;
    // true when an item was chosen. Any other window is refused.
    bool CoreShowPopupMenu(KWSWindow* menu, float x, float y);
    // The popup menu being tracked, null otherwise; not counted.
    KWSWindow* GetTrackedPopupMenu() const { return m_trackedPopup; }

    // The close item of the outer window's system menu. SetCloseEnabled is true only when it
    // changed the state.
    bool CoreSetCloseEnabled(bool enabled);
    bool CoreIsCloseEnabled();

    // The hot-key table, for tests of the message hook.
    kpl::HACCEL GetAcceleratorTable() const { return m_accelerators; }
    // The icons and cursor the window owns (SetIcon, SetCursor); GUI thread.
    KWSWindowImages& CoreImages() { return m_images; }
    // Drag and drop: a drag of the data of a drag clipboard out of this window (the effect of the
    // drop, 0 when none), and the window's drop target.
    uint32_t CoreDoDragDrop(KWSClipboard* data, uint32_t allowedEffects);
    bool CoreSetDropEnabled(bool enabled);
    bool CoreIsDropEnabled() const { return m_dropTarget != nullptr; }

protected:
    // Only the final release destroys a window.
    ~KWSWindowCoreImpl() override;

    // Runs body on the GUI thread and answers its result, or `failure` at once when the window is
    // not created.
    template <class R, class F>
    R Marshal(R failure, F&& body)
    {
        if (!m_created) return failure;
        R result = failure;
        KWSRunOnGuiThread([&] { result = body(); });
        return result;
    }

    float m_originX = 0;
    float m_originY = 0;

private:
    friend class KWSWindowCoreTestAccess;

    struct CollectedPoint {
        float x;
        float y;
        uint32_t time;
    };

    struct ToolTipData {
        std::u16string text;
        float left, top, right, bottom;
    };
    bool UpdateToolTips(const ToolTipData& tip);
    void ClearToolTipWindow();

    bool CreateNativeWindow();
    bool CreateHandle(const std::u16string& text, uint32_t style, float x, float y, float width, float height,
                      kpl::HWND parent, const char16_t* className, uint32_t nativeStyle, uint32_t nativeExStyle,
                      bool frame);
    void Destroyed();
    void SetParentForwarding(bool on);
    void SetParentWorker(KWSWindow* parent);
    kpl::LRESULT HandleWindowMessage(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                                     bool* handled);
    kpl::LRESULT HandleOuterMessage(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                                    bool* handled);
    // Lets the registered menu window that holds `menu` bring it up to date.
    void SyncMenuOf(kpl::HMENU menu);
    // True when `wanted` is a sub-menu of `root` at any depth.
    static bool MenuHolds(kpl::HMENU root, kpl::HMENU wanted);
    kpl::LRESULT HandleAnyMessage(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                                  bool* handled);
    kpl::LRESULT DefaultStep(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void KeepInWorkArea(kpl::HWND hwnd, kpl::WINDOWPOS* pos);
    uint32_t CollectMousePoints(kpl::UINT message, float clientX, float clientY);
    void ScrollByPages(int32_t pages, bool downwards);
    uint32_t NativeToStyle(kpl::DWORD style, kpl::DWORD exStyle) const;

    std::atomic<uint32_t> m_refCount{1};
    float m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;

    // The creation record: kept from Create until the native window exists.
    struct CreateRecord {
        float x, y, width, height;
        uint32_t style;
        std::u16string text;
        kpl::HWND owner;
        bool framed;
        std::u16string className;
        uint32_t nativeStyle, nativeExStyle;
        uint32_t frameNativeStyle, frameNativeExStyle;
    };
    std::unique_ptr<CreateRecord> m_createRecord;

    uint32_t m_number = 0;
    uint32_t m_coreFlags;
    uint32_t m_type = 0;
    std::u16string m_text; // kinds without KWS_CORE_NATIVE_TEXT
    KWSWindow* m_window = nullptr; // the public object embedding this core; not counted
    KWSAttachedScrollBarImpl* m_hScroll = nullptr; // one reference each, dropped by the destructor
    KWSAttachedScrollBarImpl* m_vScroll = nullptr;
    KWSWindow* m_parent = nullptr; // not counted
    KWSWindow* m_owner = nullptr;  // not counted
    bool m_created = false;
    bool m_active = false;
    bool m_destroyed = false;
    bool m_closing = false;
    bool m_captureTransparent = false;
    bool m_keepInWorkArea = false;
    bool m_hotKeysEnabled = true;
    bool m_forwardToParent = false;
    KDKPtr<KOSEventListener> m_listener;
    int32_t m_fullScreenMonitor = -1;
    bool m_pointerOutside = true;
    KDKPtr<KOSEventCasterControl> m_caster;
    std::vector<KWSWindowCoreImpl*> m_children; // not counted
    kpl::HWND m_hwnd = nullptr;
    kpl::HWND m_frame = nullptr;
    kpl::WNDPROC m_framePrevious = nullptr;
    kpl::WNDPROC m_windowPrevious = nullptr;
    kpl::HACCEL m_accelerators = nullptr;
    KWSWindowImages m_images;
    kpl::HWND m_hiddenOwner = nullptr;
    bool m_collectPoints = false;
    bool m_inCloseLoop = false;
    kpl::DWORD m_savedStyle = 0;
    kpl::DWORD m_savedExStyle = 0;
    kpl::WINDOWPLACEMENT m_savedPlacement{};
    uint32_t m_lastTime = 0;
    float m_lastX = 0, m_lastY = 0;
    // Grown on demand, up to the platform's whole move history (kpl::MOUSE_MOVE_POINTS_MAX).
    std::vector<kpl::MOUSEMOVEPOINT> m_pointBuffer;
    std::vector<CollectedPoint> m_outputBuffer;
    std::vector<ToolTipData> m_toolTips;
    kpl::HWND m_toolTipWindow = nullptr;
    KWSWindow* m_trackedPopup = nullptr; // not counted
    KWSWindow* m_menuWindow = nullptr;   // not counted
    std::shared_ptr<KWSDropTargetImpl> m_dropTarget; // registered while drop is enabled; GUI thread
    bool m_registered = false;           // made by Register: no native window of its own
    std::atomic<bool> m_registrationHeld{false}; // Register's reference is still held
};
