#include "KDKApplicationCallbackImpl.h"

#include <string_view>

#include "KSAGradebookIds.h"
#include "KSAGradebookRoutines.h"
#include "KSAGradebookWindow.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKEventManager.h"
#include "kvm/KVMModel.h"

namespace {

// The program's own main window.
class KSAFrameMainWindow final : public KSAGradebookMainWindow {
public:
    KSAFrameMainWindow() : m_window(new KSAGradebookWindow) {}
    ~KSAFrameMainWindow() override { m_window->Release(); }
    bool ImportArchive(const char16_t* path) override { return m_window->ImportArchive(path); }
    void Close() override
    {
        if (m_window->Frame() != nullptr) m_window->Frame()->Close();
    }

private:
    KSAGradebookWindow* m_window; // the program's reference
};

} // namespace

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl()
    : KDKApplicationCallbackImpl([] { return std::unique_ptr<KSAGradebookMainWindow>(new KSAFrameMainWindow); })
{
}

KDKApplicationCallbackImpl::KDKApplicationCallbackImpl(WindowMaker maker) : m_maker(std::move(maker)) {}

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { OnAppStop(); }

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE* arguments)
{
    KDKPtr<KCMComponentManager> components = KSAGradebookService<KCMComponentManager>(IID_KCMComponentManager);
    if (components.IsValid()) components->ShowSplash(-1);
    if (!m_eventManagerStarted) {
        KDKEventManager::Startup();
        m_eventManagerStarted = true;
    }
    // The vote model of the program; without it the window opens unattached.
    KSAVoteManager = KSAGradebookService<KVMManager>(IID_KVMManager);
    m_mainWindow.reset();
    m_mainWindow = m_maker();
    OnAppCommand(arguments);
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    m_mainWindow.reset();
    KSAVoteManager.Release();
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return true;
    for (uint32_t i = 0; i < arguments->argumentCount; ++i)
        if (arguments->arguments[i] != nullptr && m_mainWindow != nullptr)
            m_mainWindow->ImportArchive(arguments->arguments[i]);
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments[i];
        if (command != nullptr && std::u16string_view(command) == u"CLOSE" && m_mainWindow != nullptr)
            m_mainWindow->Close();
    }
    return true;
}
