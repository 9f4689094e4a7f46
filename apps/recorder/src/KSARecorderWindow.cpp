#include "KSARecorderWindow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KSAWindowSelectionImpl.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kcm/KCMComponentManager.h"
#include "kgs/KGSImage.h"
#include "kos/KOSApplication.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint16_t kHelpCommand = 4;
constexpr char16_t kSettingsCommandLine[] = u"\"<SETTINGS PROPERTY_RECORDER_SETTINGS>\"";
constexpr char16_t kSettingsAppId[] = u"KavraSettings";

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

const char16_t* Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

KDKPtr<KOSRegistry> Settings()
{
    return KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_RECORDER_SETTINGS_KEY);
}

} // namespace

void KSARecorderWindow::SelectionRelay::OnWindowSelected()
{
    if (m_owner->m_window != nullptr && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_owner->m_window, m_owner->m_selectedId);
}

void KSARecorderWindow::SelectionRelay::OnSelectionCancelled()
{
    if (m_owner->m_window != nullptr && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_owner->m_window, m_owner->m_cancelledId);
}

KSARecorderWindow::KSARecorderWindow(KSAScreenRecorder* recorder, KSAMessageSettings* settings,
                                     KSAWindowSelection* selection)
    : m_recorder(recorder), m_settings(settings)
{
    if (selection != nullptr) {
        selection->AddRef();
        m_selection.Attach(selection);
    }
    if (KDKEventFactory.IsValid()) m_recorderEventType = KDKEventFactory->GetEventType(&KSA_RECORDER_EVENT);
    // 1. The capture's defaults, then the shared settings: the defaults choose the library's
    // own frame rate, which would otherwise undo a stored video quality.
    if (m_settings != nullptr && m_recorder != nullptr) {
        m_recorder->SetDefaultOptions();
        m_recorder->SetAudioQuality(m_settings->AudioQuality());
        m_recorder->SetVideoQuality(m_settings->VideoQuality());
        m_recorder->SetVideoFormat(m_settings->VideoFormat());
    }
    // 2.
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() ||
        !KDKWindowFactory->CreateWindow(Text(u"STR_RECORDER"), 0, 0, 245, 400, 0x408A0, 0x22, nullptr, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    KDKPtr<KGSImage> icon;
    if (KDKGetImage(u"IMAGE_RECORDER", &icon)) m_window->SetIcon(icon.Get());
    // 3.
    if (KDKWindowTable.IsValid()) {
        KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_RECORDER", 0x1402, 0, 0, KWS_DOCK_TOP, m_window, KWS_DOCK_TOP,
                                            &m_toolBar);
        if (KDKWindowTable->CreateMenuWindow(u"MENU_RECORDER", 0x1002, m_window, &m_menu))
            KDKWindowTable->AddHotKeys(m_menu.Get(), u"HOT_KEY_RECORDER");
        KDKWindowTable->AddHotKeys(m_window, u"HOT_KEY_RECORDER");
    }
    KDKWindowFactory->CreateStatusBarWindow(u"WINDOW_STATUS_BAR", 0x1002, m_window, &m_statusBar);
    m_record = CommandOf(u"TOOLBAR_ITEM_RECORD");
    m_desktop = CommandOf(u"TOOLBAR_ITEM_RECORD_DESKTOP");
    m_windowItem = CommandOf(u"TOOLBAR_ITEM_RECORD_WINDOW");
    m_areaItem = CommandOf(u"TOOLBAR_ITEM_RECORD_AREA");
    m_play = CommandOf(u"TOOLBAR_ITEM_PLAY");
    m_stop = CommandOf(u"TOOLBAR_ITEM_STOP");
    m_new = CommandOf(u"MENU_ITEM_NEW");
    m_exit = CommandOf(u"MENU_ITEM_EXIT");
    m_save = CommandOf(u"MENU_ITEM_SAVE");
    m_settingsItem = CommandOf(u"MENU_ITEM_SETTINGS");
    m_help = CommandOf(u"MENU_ITEM_HELP");
    m_helpTopics = CommandOf(u"MENU_ITEM_HELP_TOPICS");
    m_about = CommandOf(u"MENU_ITEM_ABOUT");
    m_statusId = KDKWindowSystem->AllocateCommandID();
    m_toggleId = KDKWindowSystem->AllocateCommandID();
    m_selectedId = KDKWindowSystem->AllocateCommandID();
    m_cancelledId = KDKWindowSystem->AllocateCommandID();
    // 4.
    if (m_statusBar.IsValid()) {
        m_statusBar->AddItem(m_statusId, u"", nullptr);
        KDKPtr<KGSImage> gear;
        KDKGetImage(u"IMAGE_SETTINGS", &gear);
        m_statusBar->AddItem(m_settingsItem, u"", gear.Get());
        if (gear.IsValid()) m_statusBar->SetItemWidth(m_settingsItem, static_cast<int32_t>(gear->GetWidth()) + 10);
    }
    // 5. Only the bars: the height is the frame's, the width the tool bar's (at least 245).
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0, barWidth = 0, barHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (m_toolBar.IsValid()) m_toolBar->GetClientSize(&barWidth, &barHeight);
    m_height = height - clientHeight;
    m_width = std::max(barWidth + (width - clientWidth), 245.0f);
    m_window->SetSize(m_width, m_height);
    // 6. The area picker and the window selection.
    m_area.Attach(new KSAScreenAreaWindow);
    if (m_listener.IsValid()) m_area->AddListener(m_listener.Get());
    if (!m_selection.IsValid()) m_selection.Attach(new (std::nothrow) KSAWindowSelectionImpl());
    if (m_selection.IsValid()) m_selection->CreateSelectionWindow(&m_relay);
    // 7.
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    MarkMode(0);
    UpdateState(false);
    if (KDKWindowSystem->GetSystemTrayWindow(&m_tray) && m_tray.IsValid() && m_listener.IsValid())
        m_tray->AddListener(m_listener.Get());
    ShowCentred();
}

KSARecorderWindow::~KSARecorderWindow()
{
    // The selection thread ends first: it may still post to the window.
    if (m_selection.IsValid()) m_selection->DestroySelectionWindow();
    m_selection.Release();
    if (m_area.IsValid() && m_listener.IsValid()) m_area->RemoveListener(m_listener.Get());
    m_area.Release();
    if (m_tray.IsValid()) {
        if (m_trayIcon != 0xFFFF) m_tray->RemoveIcon(m_trayIcon);
        if (m_listener.IsValid()) m_tray->RemoveListener(m_listener.Get());
    }
    m_trayIcon = 0xFFFF;
    m_tray.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_statusBar.Release();
    m_toolBar.Release();
    m_menu.Release();
    if (KDKWindowSystem.IsValid()) {
        if (m_statusId != 0) KDKWindowSystem->FreeCommandID(m_statusId);
        if (m_toggleId != 0) KDKWindowSystem->FreeCommandID(m_toggleId);
        if (m_selectedId != 0) KDKWindowSystem->FreeCommandID(m_selectedId);
        if (m_cancelledId != 0) KDKWindowSystem->FreeCommandID(m_cancelledId);
    }
}

uint16_t KSARecorderWindow::CommandOf(const char16_t* name) const
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

KDKPtr<KOSFileSystem> KSARecorderWindow::Files() const
{
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP))
        files.Release();
    return files;
}

std::u16string KSARecorderWindow::RecordingPath() const
{
    KDKPtr<KOSFileSystem> files = Files();
    KDKPtr<KOSString> path;
    if (!files.IsValid() || !files->GetFullPath(kpl::Format(u"recording-%u.avi", m_counter).c_str(), &path) ||
        !path.IsValid())
        return {};
    return std::u16string(path->GetBuffer(), path->GetLength());
}

bool KSARecorderWindow::RecordingExists() const
{
    KDKPtr<KOSFileSystem> files = Files();
    uint32_t attributes = 0;
    const std::u16string path = RecordingPath();
    return files.IsValid() && !path.empty() && files->GetAttributes(path.c_str(), &attributes);
}

void KSARecorderWindow::OnSetting(uint32_t id, uint32_t value)
{
    if (m_recording || m_recorder == nullptr) return;
    if (id == RECORDER_SETTING_AUDIO_QUALITY) m_recorder->SetAudioQuality(value);
    else if (id == RECORDER_SETTING_VIDEO_QUALITY) m_recorder->SetVideoQuality(value);
    else if (id == RECORDER_SETTING_VIDEO_FORMAT) m_recorder->SetVideoFormat(value);
}

void KSARecorderWindow::ShowCentred()
{
    if (m_window == nullptr) return;
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    float width = 0, height = 0;
    m_window->GetSize(&width, &height);
    float left = std::ceil((work.right - work.left) / 2 - width / 2) + work.left;
    float top = std::ceil((work.bottom - work.top) / 2 - height / 2) + work.top;
    // A stored place counts only where the window then overlaps the work area: one far off to any
    // side would leave it out of reach.
    float stored[2] = {};
    if (KDKPtr<KOSRegistry> key = Settings(); key.IsValid() && KDKReadSettingBytes(key.Get(), u"Window Position", stored, 8) &&
                                              stored[0] < work.right && stored[1] < work.bottom &&
                                              stored[0] + width > work.left && stored[1] + height > work.top) {
        left = stored[0];
        top = stored[1];
    }
    m_window->SetPosition(left, top);
    m_window->SetVisible(true);
    m_window->BringToForeground();
}

void KSARecorderWindow::MarkMode(uint32_t mode)
{
    m_mode = mode;
    if (!m_toolBar.IsValid()) return;
    m_toolBar->SetItemChecked(m_desktop, mode == 0);
    m_toolBar->SetItemChecked(m_windowItem, mode == 1);
    m_toolBar->SetItemChecked(m_areaItem, mode == 2);
}

void KSARecorderWindow::UpdateState(bool recording)
{
    m_recording = recording;
    if (m_settings != nullptr) m_settings->SetEditable(!recording);
    if (!recording) m_paused = false;
    const bool exists = RecordingExists();
    if (m_menu.IsValid()) m_menu->SetItemEnabled(m_save, exists || m_paused);
    if (m_statusBar.IsValid()) {
        m_statusBar->SetItemText(m_statusId,
                                 Text(!recording ? u"STR_STATE_READY" : m_paused ? u"STR_STATE_PAUSED" : u"STR_STATE_RECORDING"));
        m_statusBar->Redraw(0, nullptr);
    }
    if (!m_toolBar.IsValid()) return;
    const bool idle = !recording, paused = recording && m_paused;
    m_toolBar->SetItemEnabled(m_record, idle || paused);
    m_toolBar->SetItemEnabled(m_desktop, idle);
    m_toolBar->SetItemEnabled(m_windowItem, idle && m_selection.IsValid());
    m_toolBar->SetItemEnabled(m_areaItem, idle);
    m_toolBar->SetItemEnabled(m_play, paused || exists);
    m_toolBar->SetItemEnabled(m_stop, recording);
}

uint32_t KSARecorderWindow::Ask(const char16_t* text, uint32_t buttons)
{
    KDKPtr<KWSMessageWindow> box;
    if (!KDKWindowFactory->CreateMessageWindow(Text(u"STR_RECORDER"), Text(text), buttons, &box) || !box.IsValid())
        return KWS_MESSAGE_CANCEL;
    return box->DoModal(m_window);
}

void KSARecorderWindow::Record(uint32_t mode)
{
    if (m_recording) {
        TogglePause();
        return;
    }
    if (!AskToSave(true)) return;
    Discard();
    m_window->SetVisible(false);
    if (mode == 2) {
        m_area->Show(KSA_AREA_MODE_AREA);
    } else if (mode == 1) {
        if (m_selection.IsValid()) m_selection->StartSelection();
    } else if (KDKWindowSystem->GetMonitorCount() == 1) {
        if (!OnWindowSelected()) m_window->SetVisible(true);
    } else {
        m_area->Show(KSA_AREA_MODE_MONITOR);
    }
}

bool KSARecorderWindow::OnWindowSelected()
{
    if (m_recorder == nullptr) return false;
    m_recorder->DisableDisplayAcceleration();
    uint32_t mode = m_mode;
    if (mode == 0 && KDKWindowSystem->GetMonitorCount() > 1) mode = 2;
    KOSRECT r{};
    if (mode == 0) r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_DEFAULT);
    else if (mode == 1) r = m_selection.IsValid() ? m_selection->GetSelectedRect() : KOSRECT{};
    else if (mode == 2) r = m_area->GetSelectedArea();
    const KOSRECT region{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                         std::max(r.top, r.bottom)};
    if (m_recorder->StartRecording(region.left, region.top, region.right, region.bottom)) {
        UpdateState(true);
        return true;
    }
    Ask(u"STR_ERROR_FILE_IN_USE", KWS_MESSAGE_OK);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    return false;
}

void KSARecorderWindow::OnSelectionCancelled()
{
    m_window->SetVisible(true);
    m_window->BringToForeground();
}

void KSARecorderWindow::TogglePause()
{
    if (!m_recording) return;
    if (m_paused) {
        m_window->SetVisible(false);
        m_recorder->ResumeRecording();
        m_paused = false;
    } else {
        m_recorder->PauseRecording();
        m_paused = true;
    }
    UpdateState(true);
}

void KSARecorderWindow::Stop(uint32_t argument)
{
    if (!m_recording) return;
    m_stopping = true;
    m_recorder->StopRecording(argument);
    m_recorder->RestoreDisplayAcceleration();
    UpdateState(false);
    if (RecordingExists()) m_unsaved = true;
    m_stopping = false;
}

void KSARecorderWindow::Play()
{
    if (m_recording) {
        if (Ask(u"STR_ASK_STOP_PLAY_VIDEO", KWS_MESSAGE_YES | KWS_MESSAGE_NO) != KWS_MESSAGE_YES) return;
        Stop(1);
    }
    if (RecordingExists()) KDKWindowSystem->OpenDocument(RecordingPath().c_str());
}

bool KSARecorderWindow::Save()
{
    if (!RecordingExists() && !m_recording) {
        m_unsaved = false;
        return true;
    }
    KDKPtr<KOSRegistry> key = Settings();
    std::u16string folder;
    KDKPtr<KOSFileSystem> files = Files();
    if (key.IsValid()) {
        // "Last Path": UTF-16 with its terminating zero; a folder that is gone is forgotten.
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (key->GetValue(u"Last Path", &value) && value.IsValid() &&
            value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) && data.IsValid() && data->GetSize() >= 2) {
            folder.assign(static_cast<const char16_t*>(data->GetBuffer()), data->GetSize() / 2);
            folder = folder.c_str();
            uint32_t attributes = 0;
            if (!files.IsValid() || !files->GetAttributes(folder.c_str(), &attributes) || !(attributes & KOS_FILE_FOLDER)) {
                key->RemoveValue(u"Last Path");
                folder.clear();
            }
        }
    }
    const std::u16string recording = RecordingPath();
    KDKPtr<KWSFileWindow> dialog;
    if (!KDKWindowFactory->CreateFileSaveWindow(folder.empty() ? nullptr : folder.c_str(), recording.c_str(), &dialog) ||
        !dialog.IsValid())
        return false;
    const int32_t type = dialog->AddFileType(Text(u"STR_AVI_NAME"), Text(u"STR_AVI_NAME"));
    dialog->AddFileTypeExtension(type, u"avi");
    dialog->SetFileTypeIndex(type);
    dialog->SetFileName(Text(u"STR_UNTITLED"));
    m_window->BringToForeground();
    if ((dialog->DoModal(m_window) & KWS_MESSAGE_OK) == 0) return false;
    KDKPtr<KOSString> chosenFolder, chosenName;
    dialog->GetFolder(&chosenFolder);
    dialog->GetFileName(&chosenName);
    const std::u16string target = (chosenFolder.IsValid() ? std::u16string(chosenFolder->GetBuffer()) + u"/" : u"") +
                                  (chosenName.IsValid() ? std::u16string(chosenName->GetBuffer()) : u"");
    if (key.IsValid()) {
        if (chosenFolder.IsValid() && chosenFolder->GetLength() > 0)
            KDKWriteSettingBytes(key.Get(), u"Last Path", chosenFolder->GetBuffer(), (chosenFolder->GetLength() + 1) * 2);
        else
            key->RemoveValue(u"Last Path");
    }
    if (m_recording) Stop(1);
    if (!files.IsValid() || !files->CopyFile(recording.c_str(), target.c_str())) return false;
    m_unsaved = false;
    return true;
}

bool KSARecorderWindow::AskToSave(bool withCancel)
{
    for (;;) {
        if (!m_recording && !(RecordingExists() && m_unsaved)) return true;
        const uint32_t answer =
            Ask(u"STR_ASK_SAVE_VIDEO", KWS_MESSAGE_YES | KWS_MESSAGE_NO | (withCancel ? uint32_t{KWS_MESSAGE_CANCEL} : 0u));
        if (answer == KWS_MESSAGE_YES) {
            if (Save()) return true;
            if (withCancel) return false;
            continue;
        }
        if (answer == KWS_MESSAGE_NO) {
            Stop(0);
            Discard();
            return true;
        }
        if (withCancel) return false;
    }
}

void KSARecorderWindow::Discard()
{
    if (RecordingExists()) {
        KDKPtr<KOSFileSystem> files = Files();
        if (files.IsValid()) files->RemoveFile(RecordingPath().c_str());
        ++m_counter;
    }
    m_unsaved = false;
    UpdateState(false);
}

void KSARecorderWindow::ShowAbout()
{
    KOSInterface* service = nullptr;
    KDKPtr<KCMComponentManager> components;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KCMComponentManager, &service) || service == nullptr) return;
    service->QueryInterface(&IID_KCMComponentManager, reinterpret_cast<void**>(&components));
    service->Release();
    if (!components.IsValid()) return;
    // The box is modal: a toggle that arrives meanwhile must not close or hide the window under it.
    m_aboutOpen = true;
    components->ShowAbout(m_window, 0, false);
    m_aboutOpen = false;
}

void KSARecorderWindow::Toggle()
{
    if (m_aboutOpen) return;
    if (m_recording) {
        const bool wasPaused = m_paused;
        TogglePause();
        if (!wasPaused) {
            m_window->SetVisible(true);
            m_window->BringToForeground();
        }
        return;
    }
    if (!RecordingExists()) {
        if (!m_window->IsVisible()) return;
        if (m_window->GetShowState() == 1) {
            m_window->SetShowState(0);
            return;
        }
    }
    m_window->Close();
}

void KSARecorderWindow::OnEvent(KOSEvent* event)
{
    if (event != nullptr && KOSEventTypeOf(event->GetType()) == (m_recorderEventType & 0xFFF) &&
        KOSEventGroupOf(event->GetType()) == 0) {
        const uint32_t code = KOSEventCodeOf(event->GetType());
        if (code == KSA_AREA_PICKED) {
            OnWindowSelected();
        } else if (code == KSA_AREA_CANCELLED) {
            OnSelectionCancelled();
        }
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KSARecorderWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_window) || !m_tray.IsValid()) return;
    if (!m_window->IsVisible() && m_trayIcon == 0xFFFF) {
        KDKPtr<KGSImage> image;
        KDKGetImage(u"IMAGE_RECORDER", &image);
        m_trayIcon = m_tray->AddIcon(Text(u"STR_RECORDER"), image.Get());
    } else if (m_window->IsVisible() && m_trayIcon != 0xFFFF) {
        m_tray->RemoveIcon(m_trayIcon);
        m_trayIcon = 0xFFFF;
    }
}

void KSARecorderWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!SameWindow(window, m_window) || cancel == nullptr) return;
    if (KDKSystem.IsValid() && !KDKSystem->IsIdle()) {
        *cancel = true;
        return;
    }
    if (m_recording && !m_paused) {
        TogglePause();
        ShowCentred();
    }
    const bool shuttingDown = KDKSystem.IsValid() && KDKSystem->IsShuttingDown();
    *cancel = m_stopping || !AskToSave(!shuttingDown);
    float position[2] = {};
    m_window->GetPosition(&position[0], &position[1]);
    if (KDKPtr<KOSRegistry> key = Settings(); key.IsValid()) KDKWriteSettingBytes(key.Get(), u"Window Position", position, 8);
}

void KSARecorderWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (!SameWindow(window, m_window)) return;
    Discard();
    MarkMode(0);
    if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}

void KSARecorderWindow::OnCommand(KWSWindow* window, uint16_t id)
{
    if (m_tray.IsValid() && SameWindow(window, m_tray.Get())) {
        if (id != m_trayIcon || m_trayIcon == 0xFFFF) return;
        if (m_recording && !m_paused) TogglePause();
        m_window->SetVisible(true);
        m_window->BringToForeground();
        return;
    }
    if (id == KWS_NO_COMMAND_ID) return;
    if (id == m_toggleId) Toggle();
    else if (id == m_record) Record(m_mode);
    else if (id == m_desktop) MarkMode(0), Record(0);
    else if (id == m_windowItem) MarkMode(1), Record(1);
    else if (id == m_areaItem) MarkMode(2), Record(2);
    else if (id == m_selectedId) OnWindowSelected();
    else if (id == m_cancelledId) OnSelectionCancelled();
    else if (id == m_stop) Stop(1);
    else if (id == m_play) Play();
    else if (id == m_save) {
        if (m_recording && Ask(u"STR_ASK_STOP_SAVE_VIDEO", KWS_MESSAGE_YES | KWS_MESSAGE_NO) != KWS_MESSAGE_YES) return;
        if (m_recording) Stop(1);
        Save();
    } else if (id == m_new) {
        if (AskToSave(true)) Discard();
    } else if (id == m_exit) {
        m_window->Close();
    } else if (id == m_settingsItem) {
        KDKPtr<KOSApplication> settingsApp;
        KDKPtr<KOSApplicationInstance> instance;
        if (KDKApplicationManager.IsValid() && KDKApplicationManager->GetApplication(kSettingsAppId, &settingsApp) &&
            settingsApp.IsValid())
            settingsApp->Launch(kSettingsCommandLine, &instance);
    } else if (id == m_about) {
        ShowAbout();
    } else if (id == m_helpTopics || id == kHelpCommand) {
        KDKShowHelp(u"kavraRecorder/Using Recorder Intro.htm");
    }
}
