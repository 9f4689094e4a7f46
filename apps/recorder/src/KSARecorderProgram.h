// The recorder program's application callback: the shared settings' client and the recorder
// window live from the start to the stop; "<TOGGLE>" and "<CLOSE>" from a later start post the
// window's toggle command.
#pragma once

#include <memory>

#include "KSAMessageSettings.h"
#include "KSARecorderWindow.h"
#include "KSAScreenRecorderImpl.h"
#include "kdk/KDKApplication.h"

inline constexpr char16_t RECORDER_APP_ID[] = u"KavraRecorder";

class KSARecorderProgram final : public KDKApplicationCallback {
public:
    // Makes the capture; the default uses the installation's library.
    using RecorderMaker = std::function<KSAScreenRecorder*(KSAScreenRecorderImpl::PathMaker)>;
    KSARecorderProgram();
    explicit KSARecorderProgram(RecorderMaker maker) : m_maker(std::move(maker)) {}
    ~KSARecorderProgram();

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    KSARecorderWindow* Window() const { return m_window.get(); }

private:
    RecorderMaker m_maker;
    KDKPtr<KSAMessageSettings> m_settings;
    KSAScreenRecorder* m_recorder = nullptr; // one reference
    std::unique_ptr<KSARecorderWindow> m_window;
    bool m_eventManagerStarted = false;
};
