// KSARecorderWindow: the recorder program's one window: a menu, a tool bar and a status bar. The
// record items hide it and record the whole monitor (one monitor) or a picked monitor or area;
// while recording a notification-area icon stands for it. Stop finishes the file, Play opens it
// in the desktop's player, Save copies it where the teacher chooses. Recordings are written to
// the process's private temporary folder as "recording-<n>.avi".
//
// Made and used on the program's main thread. A single window is picked through the module
// library's window selection (KSAWindowSelection), whose answer arrives on its own thread and is
// posted to the window as a command, so that the recording starts on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "KSAMessageSettings.h"
#include "KSAScreenAreaWindow.h"
#include "KSAScreenRecorder.h"
#include "KSAWindowSelection.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSFileSystem.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSToolBarWindow.h"

class KSARecorderWindow final : public KDKWindow<KWSWindow> {
public:
    // `recorder` and `settings` are borrowed and must outlive the window. `selection` (a reference
    // is taken) picks single windows; null makes the one over the installed module library.
    KSARecorderWindow(KSAScreenRecorder* recorder, KSAMessageSettings* settings,
                      KSAWindowSelection* selection = nullptr);
    ~KSARecorderWindow() override;

    // The path of the current recording file (it may not exist).
    std::u16string RecordingPath() const;
    bool RecordingExists() const;
    bool IsRecording() const { return m_recording; }
    bool IsPaused() const { return m_paused; }
    bool IsUnsaved() const { return m_unsaved; }
    uint16_t TrayIcon() const { return m_trayIcon; }
    KWSWindow* Window() const { return m_window; }
    KWSToolBarWindow* ToolBar() const { return m_toolBar.Get(); }
    KSAScreenAreaWindow* AreaPicker() const { return m_area.Get(); }
    uint16_t ToggleCommand() const { return m_toggleId; }
    bool IsAboutOpen() const { return m_aboutOpen; }
    uint16_t CommandOf(const char16_t* name) const;

    // A settings value from the other side (ids 0 to 2): applied at once unless recording.
    void OnSetting(uint32_t id, uint32_t value);
    // The window's position when the stored one does not overlap the work area: centred.
    void ShowCentred();

    // Starts recording the picked region; false (with a message) when it does not start.
    bool OnWindowSelected();
    void OnSelectionCancelled();

    void OnEvent(KOSEvent* event) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;

private:
    // Hands the window selection's answers, given on its thread, to the window's thread.
    class SelectionRelay final : public KSAWindowSelectionCallback {
    public:
        explicit SelectionRelay(KSARecorderWindow* owner) : m_owner(owner) {}
        void OnWindowSelected() override;
        void OnSelectionCancelled() override;

    private:
        KSARecorderWindow* m_owner;
    };

    void UpdateState(bool recording);
    void Record(uint32_t mode);
    void TogglePause();
    void Stop(uint32_t argument);
    void Play();
    bool Save();
    bool AskToSave(bool withCancel);
    void Discard();
    void Toggle();
    void ShowAbout();
    uint32_t Ask(const char16_t* text, uint32_t buttons);
    void MarkMode(uint32_t mode);
    KDKPtr<KOSFileSystem> Files() const;

    KSAScreenRecorder* m_recorder;
    KSAMessageSettings* m_settings;
    KDKPtr<KWSMenuWindow> m_menu;
    KDKPtr<KWSToolBarWindow> m_toolBar;
    KDKPtr<KWSStatusBarWindow> m_statusBar;
    KDKPtr<KWSSystemTrayWindow> m_tray;
    KDKPtr<KSAScreenAreaWindow> m_area;
    KDKPtr<KSAWindowSelection> m_selection;
    SelectionRelay m_relay{this};
    uint16_t m_selectedId = 0, m_cancelledId = 0;
    uint16_t m_trayIcon = 0xFFFF;
    uint16_t m_statusId = 0, m_toggleId = 0;
    uint16_t m_record = 0, m_desktop = 0, m_windowItem = 0, m_areaItem = 0, m_play = 0, m_stop = 0, m_new = 0,
             m_exit = 0, m_save = 0, m_settingsItem = 0, m_help = 0, m_helpTopics = 0, m_about = 0;
    uint32_t m_recorderEventType = 0;
    bool m_stopping = false, m_recording = false, m_paused = false, m_unsaved = false, m_aboutOpen = false;
    uint32_t m_mode = 0;
    uint32_t m_counter = 1;
    float m_width = 245, m_height = 100;
};
