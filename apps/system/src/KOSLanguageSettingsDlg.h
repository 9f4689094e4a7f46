// KOSLanguageSettingsDlg: the Languages page of the settings window. Its drop-down list offers the
// operating system's language and every language the package app_applet.krf names
// (STR_LANGUAGE_NAME_<n> with STR_LOCALE_ID_<n>, n = 1, 2, ...). OK and Apply store the chosen
// locale id through the system service for the next start, and offer to restart the suite when
// the choice differs from the language in effect; Cancel selects the language in effect again.
//
// Made and destroyed on the window system's main thread with the SDK connected to the package;
// without its string, window and image tables the page is not built (IsCreated false).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kdk/KDKWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

// Asks the help service, when there is one, to show `topic`.
void KOSShowHelpTopic(const char16_t* topic);

struct KOS_LANGUAGE_INFO {
    std::u16string displayName;
    std::u16string localeId; // empty: the operating system's language
};

class KOSLanguageSettingsDlg final : public KDKWindow<KWSLayoutWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Customizing/Language Settings.htm";

    using ShutdownRequest = std::function<bool(uint8_t)>;

    explicit KOSLanguageSettingsDlg(ShutdownRequest shutdown);
    ~KOSLanguageSettingsDlg() override;

    bool IsCreated() const { return m_window != nullptr; }
    KWSWindow* Page() const { return m_window; }
    KWSListWindow* DropDown() const { return m_dropDown.Get(); }
    // The drop-down's entries in their order: command id and language.
    const std::vector<std::pair<uint16_t, KOS_LANGUAGE_INFO>>& Languages() const { return m_languages; }
    uint16_t CurrentId() const { return m_current; }

    void SelectLanguageInEffect();
    void Apply();

    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void Fill();
    uint16_t IdOf(const std::u16string& localeId) const;

    ShutdownRequest m_shutdown;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KWSListWindow> m_dropDown;
    std::vector<std::pair<uint16_t, KOS_LANGUAGE_INFO>> m_languages;
    std::map<std::u16string, uint16_t> m_idsByLocale;
    uint16_t m_current = 0xFFFF;
};
