// KOSSystemMenuEventListener: the system program's icon in the notification area (the window
// system's product icon) and its popup menu. The menu starts every application whose manifest
// asks for an entry (SYSTEM_MENU "0x<position>[,<argument>]"), grouped by position with
// separators between the groups, and ends with Settings, Help and Exit. Exit stays disabled while
// the system reports an activity (the menu's own opening aside: Exit keeps the state the menu
// opened with); Exit ends the system program and closes the suite's running programs with it. The
// listener also owns the settings window's language page.
//
// It is made and destroyed on the window system's main thread with the SDK connected to the core,
// the graphics and the window system, and the package app_applet.krf. Menu commands arrive as the
// settings window's command events, activities as system events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KOSLanguageSettingsDlg.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSSystemWindow.h"

// The position and argument an application's SYSTEM_MENU value asks for; nullopt for no entry
// (position 0xFF, or a value that does not start with "0x" and a hexadecimal digit). The argument
// is the text after the first ',' wrapped as a quoted bracket command ("\"<text>\""), or empty.
struct KOS_SYSTEM_MENU_VALUE {
    uint8_t position;
    std::u16string argument;
};
std::optional<KOS_SYSTEM_MENU_VALUE> KOSParseSystemMenu(const std::u16string& value);

// One row of the menu table: an application entry, or a separator between groups (empty system
// name and argument).
struct KOS_SYSTEM_MENU_ROW {
    std::u16string systemName;
    std::u16string argument;
    uint16_t commandId;
};

class KOSSystemMenuEventListener final : public KDKWindow<KWSSystemWindow> {
public:
    // The menu table holds at most this many rows; entries beyond it are left out and logged.
    static constexpr size_t kMaxRows = 32;
    static constexpr uint16_t kTrayIcon = 254;

    // Requests the system's shut-down with the given flags.
    using ShutdownRequest = std::function<bool(uint8_t)>;

    // Sets everything up; IsSetUp tells whether it worked (else nothing is left behind). Without
    // `shutdown` the system service's RequestShutdown is used.
    explicit KOSSystemMenuEventListener(ShutdownRequest shutdown = {});
    ~KOSSystemMenuEventListener() override;

    bool IsSetUp() const { return m_menu.IsValid(); }
    const std::vector<KOS_SYSTEM_MENU_ROW>& Table() const { return m_table; }
    KWSMenuWindow* Menu() const { return m_menu.Get(); }
    uint16_t SettingsCommand() const { return m_settings; }
    uint16_t HelpCommand() const { return m_help; }
    uint16_t ExitCommand() const { return m_exit; }
    KOSLanguageSettingsDlg* LanguagePage() const { return m_language.get(); }

    void OnEvent(KOSEvent* event) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    bool BuildMenu();
    void AddFixedItem(uint16_t& id, const char16_t* text, const char16_t* image);
    void UpdateExit();
    void TearDown();

    ShutdownRequest m_shutdown;
    uint32_t m_systemEventType = 0;
    KDKPtr<KWSMenuWindow> m_menu;
    std::unique_ptr<KOSLanguageSettingsDlg> m_language;
    std::vector<KOS_SYSTEM_MENU_ROW> m_table;
    uint16_t m_applicationSeparator = 0;
    uint16_t m_settings = 0;
    uint16_t m_help = 0;
    uint16_t m_exitSeparator = 0;
    uint16_t m_exit = 0;
    bool m_systemListening = false;
    // Posted to the settings window for each activity event, so that Exit follows the activities
    // once the event's caller is done: the menu's own opening is an activity, and a change made
    // while the menu opens would show on the open menu.
    uint16_t m_refresh = 0;
};
