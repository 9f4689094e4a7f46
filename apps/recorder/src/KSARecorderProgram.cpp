#include "KSARecorderProgram.h"

#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

KSARecorderProgram::KSARecorderProgram()
    : KSARecorderProgram([](KSAScreenRecorderImpl::PathMaker path) -> KSAScreenRecorder* {
          return new KSAScreenRecorderImpl(std::move(path));
      })
{
}

KSARecorderProgram::~KSARecorderProgram() { OnAppStop(); }

bool KSARecorderProgram::OnAppStart(KOS_COMMAND_LINE*)
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    m_settings.Attach(new KSAMessageSettings(KOS_MESSAGE_OBJECT_CLIENT));
    // The capture names its file after the window's counter: the window is asked at each start.
    m_recorder = m_maker([this] { return m_window != nullptr ? m_window->RecordingPath() : std::u16string(); });
    m_settings->Lock();
    m_window = std::make_unique<KSARecorderWindow>(m_recorder, m_settings.Get());
    KSARecorderWindow* window = m_window.get();
    m_settings->SetListener([window](uint32_t id, uint32_t value) { window->OnSetting(id, value); });
    m_settings->Unlock();
    return true;
}

bool KSARecorderProgram::OnAppStop()
{
    if (m_settings.IsValid()) {
        m_settings->Lock();
        m_settings->SetListener({});
        m_window.reset();
        m_settings->Unlock();
        m_settings.Release();
    }
    m_window.reset();
    if (m_recorder != nullptr) m_recorder->Release();
    m_recorder = nullptr;
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
    return true;
}

bool KSARecorderProgram::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (m_window == nullptr || m_window->Window() == nullptr || !KDKWindowSystem.IsValid()) return true;
    bool toggle = arguments == nullptr;
    for (uint32_t i = 0; arguments != nullptr && i < arguments->bracketCount; ++i) {
        const char16_t* word = arguments->bracketArguments[i];
        if (word != nullptr && (std::u16string_view(word) == u"TOGGLE" || std::u16string_view(word) == u"CLOSE"))
            toggle = true;
    }
    if (toggle) KDKWindowSystem->PostCommand(m_window->Window(), m_window->ToggleCommand());
    return true;
}
