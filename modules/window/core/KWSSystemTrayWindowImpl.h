// The notification-area window of a process: a hidden window whose icons go into the platform's
// notification area (Shell_NotifyIconW) while the window is "visible", with a tip, a popup menu
// and balloons per icon; clicks come back as the callback message 1725 and become command events.
// It also relays display changes to the window system's caster and hands system and command
// events on to the settings window.
#pragma once

#include <map>
#include <string>

#include "KWSWindowBase.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSWindowSystem.h"

inline constexpr kpl::UINT KWS_MSG_TRAY = kpl::WM_USER + 701; // 1725

// The platform calls behind the icons: the tip is cut at 127 characters, the balloon's text at
// 255 and its title at 63; each is true when the platform took the call.
bool KWSAddTrayIcon(kpl::HWND window, uint16_t id, kpl::HICON icon, const char16_t* tip);
bool KWSSetTrayTip(kpl::HWND window, uint16_t id, kpl::HICON icon, const char16_t* tip);
bool KWSDeleteTrayIcon(kpl::HWND window, uint16_t id);
bool KWSShowTrayBalloon(uint32_t kind, kpl::HWND window, uint16_t id, const char16_t* title, const char16_t* text);
// A new 16 x 16 image, clear, with the image drawn centred; null when none can be made.
KDKPtr<KGSBitmapImage> KWSCreateIconImage(KGSImage* image);

class KWSSystemTrayWindowImpl final : public KWSWindowBase<KWSSystemTrayWindow> {
public:
    // On the GUI thread; `system` (not counted) allocates the command ids and casts display
    // changes.
    explicit KWSSystemTrayWindowImpl(KWSWindowSystem* system);

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetText(KOSString** out) override;
    bool SetText(const char16_t* text) override;
    uint32_t GetStyle() override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    bool SetVisible(bool visible) override;
    bool IsVisible() override;

    uint16_t AddIcon(const char16_t* tip, KGSImage* image) override;
    bool RemoveIcon(uint16_t id) override;
    bool ModifyIcon(uint16_t id, const char16_t* tip, KGSImage* image) override;
    bool GetIconMenu(uint16_t id, KWSMenuWindow** out) override;
    bool ShowBalloon(uint16_t id, const char16_t* title, const char16_t* text, uint32_t kind,
                     uint16_t command) override;

    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    // Whether balloons are the module's own popup rather than the platform's: on the 9x family and
    // on version 5.0 of the NT family.
    static bool UsesOwnBalloon(uint32_t family, uint32_t major, uint32_t minor);
    // The module's own balloon popup (GUI thread): grows from the bottom of the work area by 10
    // pixels every 50 ms to 130 pixels, stays 10 s; a left click posts 1725 (254,
    // NIN_BALLOONUSERCLICK) to this window. The previous popup is closed.
    bool ShowOwnBalloon(uint32_t kind, const char16_t* title, const char16_t* text);
    kpl::HWND GetOwnBalloon() const { return m_balloon; }
    // Takes the window's listener off the casters and destroys the native window (deleting its
    // icons); GUI thread, before the final release.
    void Shutdown();

private:
    struct Icon {
        bool shown = false;
        KDKPtr<KWSMenuWindow> menu;
        KDKPtr<KGSImage> image;
        std::u16string tip;
    };
    class ExternalListener;

    ~KWSSystemTrayWindowImpl() override;
    bool Apply(uint16_t id);
    void OnExternalEvent(KOSEvent* event);
    void OnTrayMessage(uint16_t id, kpl::LPARAM notice);
    std::u16string ProductName() const;

    KWSWindowSystem* m_system;
    std::map<uint16_t, Icon> m_icons;
    bool m_visible = false;
    uint16_t m_balloonCommand = 0xFFFF;
    ExternalListener* m_callback = nullptr;
    KDKPtr<KOSEventListener> m_listener;
    kpl::HWND m_balloon = nullptr;
};
