#include "KVMVoteSettingsWindow.h"

#include <iterator>

#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewModule.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kvd/KVDDevice.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_VOTE_SETTINGS";
constexpr uint16_t kCommandOk = 1, kCommandCancel = 2, kCommandApply = 3, kCommandHelp = 4;
// The button modes in the order of their items.
constexpr const char16_t* kModeItems[] = {u"ITEM_BUTTONS_OFF", u"ITEM_BUTTONS_MULTICOLOR", u"ITEM_BUTTONS_COLOR"};

template <class T>
void Find(KWSWindow* page, const char16_t* name, const GUID& id, KDKPtr<T>& out)
{
    KDKPtr<KWSWindow> element;
    if (page->GetElement(name, true, &element) && element.IsValid())
        element->QueryInterface(&id, reinterpret_cast<void**>(&out));
}

} // namespace

KVMVoteSettingsWindow::KVMVoteSettingsWindow()
{
    if (!m_listener.IsValid() || !KDKCreateSettingsPage(kLayout, m_settingsWindow, m_window)) return;
    m_window->AddListener(m_listener.Get());
    m_window->UpdateLayout(false);
    Find(m_window, u"DROP_DOWN_BUTTONS", IID_KWSListWindow, m_buttons);
    Find(m_window, u"CHECK_BOX_SHOW_SCORE", IID_KWSButtonWindow, m_showScore);
    Find(m_window, u"CHECK_BOX_CAPTURE_IMAGE", IID_KWSButtonWindow, m_captureImage);
    LoadControls();

    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_VOTE", &image);
    m_settingsWindow->AddPage(KVMString(u"STR_VOTE_SETTINGS").c_str(), image.Get(), m_window);
    m_settingsWindow->AddListener(m_listener.Get());
    m_manager.Attach(new KVMVoteViewManagerImpl(m_window, this));
}

KVMVoteSettingsWindow::~KVMVoteSettingsWindow()
{
    m_manager.Release();
    if (m_window == nullptr) return;
    m_settingsWindow->RemovePage(m_window);
    m_settingsWindow->RemoveListener(m_listener.Get());
    m_settingsWindow.Release();
    m_window->RemoveListener(m_listener.Get());
    m_buttons.Release();
    m_showScore.Release();
    m_captureImage.Release();
    m_window->Close();
    m_window->Release();
    m_window = nullptr;
}

void KVMVoteSettingsWindow::LoadControls()
{
    KVMMessageObject* settings = KVMVoteView().settings.Get();
    if (settings == nullptr || m_window == nullptr) return;
    m_loading = true;
    settings->Lock();
    const uint32_t mode = settings->GetButtonsMode();
    const bool showScore = settings->GetSelfPacedShowScore();
    const bool captureImage = settings->GetCaptureImage();
    settings->Unlock();
    if (m_buttons.IsValid() && mode < std::size(kModeItems))
        m_buttons->SetSelectedItem(KDKWindowTable->GetCommandID(kModeItems[mode]));
    if (m_showScore.IsValid()) m_showScore->SetChecked(showScore);
    if (m_captureImage.IsValid()) m_captureImage->SetChecked(captureImage);
    m_loading = false;
}

void KVMVoteSettingsWindow::SaveControls()
{
    KVMMessageObject* settings = KVMVoteView().settings.Get();
    if (settings == nullptr) return;
    const uint16_t selected = m_buttons.IsValid() ? m_buttons->GetSelectedItem() : KWS_NO_COMMAND_ID;
    uint32_t mode = 2;
    if (selected != KWS_NO_COMMAND_ID && selected == KDKWindowTable->GetCommandID(kModeItems[0])) mode = 0;
    else if (selected != KWS_NO_COMMAND_ID && selected == KDKWindowTable->GetCommandID(kModeItems[1])) mode = 1;
    settings->SetButtonsMode(mode);
    settings->SetSelfPacedShowScore(m_showScore.IsValid() && m_showScore->IsChecked());
    settings->SetCaptureImage(m_captureImage.IsValid() && m_captureImage->IsChecked());
}

void KVMVoteSettingsWindow::ShowHelp()
{
    if (m_window != nullptr && m_window->IsVisible() && m_settingsWindow.IsValid() && m_settingsWindow->IsVisible())
        KDKShowHelp(kHelpTopic);
}

void KVMVoteSettingsWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!m_settingsWindow.IsValid() || !KVMSameWindow(window, m_settingsWindow.Get())) return;
    switch (command) {
    case kCommandOk:
    case kCommandApply: SaveControls(); break;
    case kCommandCancel: LoadControls(); break;
    case kCommandHelp: ShowHelp(); break;
    default: break;
    }
}

void KVMVoteSettingsWindow::MarkChanged(KWSWindow* window)
{
    if (m_loading || !m_settingsWindow.IsValid()) return;
    for (KWSWindow* control : {static_cast<KWSWindow*>(m_buttons.Get()), static_cast<KWSWindow*>(m_showScore.Get()),
                               static_cast<KWSWindow*>(m_captureImage.Get())})
        if (KVMSameWindow(window, control)) {
            m_settingsWindow->SetApplyEnabled(true);
            return;
        }
}

void KVMVoteSettingsWindow::OnCheckChanged(KWSWindow* window) { MarkChanged(window); }

void KVMVoteSettingsWindow::OnSelectionChanged(KWSWindow* window) { MarkChanged(window); }

void KVMVoteSettingsWindow::OnDeviceConnectionChanged(KVDDevice* device)
{
    if (device != nullptr && !device->IsConnected() && KVMVoteView().settings.IsValid())
        KVMVoteView().settings->ClearRaisedHands();
}
