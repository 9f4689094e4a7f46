// The settings window of the system process: a dialog box over the layout core with the page list
// on the left, the shown page in a framed area on the right and OK, Cancel, Apply, Help and About
// below. It applies nothing itself: the buttons' commands (1 to 5) are cast again as its own
// command events, OK, Cancel and the close box hide it, and OK and Apply disable Apply. It also
// fronts the notification area's product icon (254) through the tray operations.
//
// Made and released by the window system's service start and stop in the system process only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KWSLayoutCoreImpl.h"
#include "KWSWindowBase.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowSystem.h"

class KWSSystemWindowImpl final : public KWSWindowBase<KWSSystemWindow, KWSLayoutCoreImpl> {
public:
    // On the GUI thread. `system` (not counted) allocates the pages' command ids and gives the
    // notification-area window; it outlives this window.
    explicit KWSSystemWindowImpl(KWSWindowSystem* system);

    bool QueryInterface(const GUID* id, void** out) override;
    // False without any change once the shut-down request came.
    bool SetVisible(bool visible) override;
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }

    bool AddPage(const char16_t* name, KGSImage* image, KWSWindow* page) override;
    bool RemovePage(KWSWindow* page) override;
    bool ShowPage(KWSWindow* page) override;
    bool SetApplyEnabled(bool enabled) override;
    bool IsApplyEnabled() override;
    uint16_t AddTrayIcon(const char16_t* tip, KGSImage* image) override;
    bool RemoveTrayIcon(uint16_t id) override;
    bool ModifyTrayIcon(uint16_t id, const char16_t* tip, KGSImage* image) override;
    bool GetTrayIconMenu(uint16_t id, KWSMenuWindow** out) override;
    bool ShowTrayBalloon(const char16_t* title, const char16_t* text, uint32_t kind, uint16_t command) override;

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The window's native window is a modeless dialog box of the system dialog class.
    kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title, kpl::DWORD style,
                             int x, int y, int width, int height, kpl::HWND parent) override;

    // An event the notification-area window hands over: the shut-down request, and its command
    // events, cast again as this window's commands. The thread that cast it.
    void OnTrayEvent(KOSEvent* event);
    // Takes the listener off the casters and destroys the native window at once (the service stop
    // waits for the last window without serving the GUI thread's queue). GUI thread, before the
    // final release.
    void Shutdown();

    // Where a page named `name` goes among rows of these texts: before the first row that sorts
    // after it in UTF-16 order, a name that is a prefix of a row sorting first; equal names keep
    // their order of adding. The index, or the row count to append.
    static size_t SortedIndex(const std::vector<std::u16string>& rows, std::u16string_view name);

private:
    class Listener;

    ~KWSSystemWindowImpl() override;
    void Build();
    void HandleEvent(KOSEvent* event);
    bool IsShutdownRequest(uint32_t code) const;
    void OnShutdownRequest();
    bool ShowPageNow(KWSWindow* page);
    void LayOutPageContent(KWSWindow* page);
    bool AddPageNow(const char16_t* name, KGSImage* image, KWSWindow* page);
    bool Place(KWSWindow* child, KWSWindow* relativeTo, uint32_t position, const KWS_LAYOUT_PROPERTIES& properties);
    KWSWindow* Self() { return static_cast<KWSSystemWindow*>(this); }
    KDKPtr<KWSSystemTrayWindow> Tray();

    KWSWindowSystem* m_system;
    KDKPtr<KWSWindow> m_propertyGroup;
    KDKPtr<KWSGridWindow> m_pageList;
    std::map<uint16_t, KDKPtr<KWSWindow>> m_pages; // command id -> page
    float m_areaX = 0, m_areaY = 0, m_areaWidth = 0, m_areaHeight = 0;
    bool m_laidOut = false; // the first page laid the window out
    KDKPtr<KWSWindow> m_buttons[5]; // OK, Cancel, Apply, Help, About: commands 1 to 5
    std::atomic<bool> m_shuttingDown{false}; // set by the shut-down request on the casting thread
    Listener* m_callback = nullptr;
    KDKPtr<KOSEventListener> m_listener;
};
