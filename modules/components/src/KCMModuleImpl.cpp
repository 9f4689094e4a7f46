#include "KCMModuleImpl.h"

#include "kce/KCEFileTypeManager.h"
#include "kce/KCESetupManager.h"
#include "kns/KNSNetworkIO.h"
#include "kos/KOSRoot.h"
#include "kws/KWSWindowSystem.h"
#include "kos/KOSString.h"

namespace {

constexpr uint32_t kSystems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP;

} // namespace

// The system program's loader activates the module in any case; other programs load it by the
// interface they ask for.
KCMModuleImpl::KCMModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // The update page's graphics, window and help systems; a process may run without them.
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems | (kSystems << 16));
    m_systemProcess = root != nullptr && (root->GetFlags() & 1) != 0;
}

bool KCMModuleImpl::Start()
{
    if (!m_manager.IsValid() || !m_manager->Start()) return false;
    KDKPtr<KOSInterface> windows;
    const bool showsWindows =
        m_systemProcess && KDKRoot.IsValid() && KDKRoot->GetService(&IID_KWSWindowSystem, &windows);
    if (showsWindows) {
        m_commands = std::make_unique<KCMSystemCommands>(m_manager.Get());
        if (!m_commands->IsListening()) m_commands.reset();
    }
    // The page only where the program shows its windows: a silent run (an installer's) has no
    // set-up manager, and a page there would cancel the installation it asks for.
    KDKPtr<KOSInterface> setup;
    if (!showsWindows || !m_manager->HasUpdateSite() || !KDKRoot->GetService(&IID_KCESetupManager, &setup))
        return true;
    KCMAcquireEventManagers();
    m_eventManagerStarted = true;
    m_page = std::make_unique<KCMUpdateWindow>(m_manager.Get());
    if (!m_page->IsCreated()) {
        ClosePage();
        return true;
    }
    // A check asked for by another program brings the page forward and runs its check command.
    KCMUpdateWindow* page = m_page.get();
    m_manager->SetCheckRequestHandler([page] { page->RequestShowAndCheck(); });
    return true;
}

void KCMModuleImpl::ClosePage()
{
    // No request reaches the page once it is going; the page lets go of the manager's wait
    // events before the manager's Stop joins its worker.
    if (m_manager.IsValid()) m_manager->SetCheckRequestHandler({});
    m_page.reset();
    if (m_eventManagerStarted) KCMReleaseEventManagers();
    m_eventManagerStarted = false;
}

bool KCMModuleImpl::Stop()
{
    m_commands.reset();
    ClosePage();
    return m_manager.IsValid() && m_manager->Stop();
}

bool KCMModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Component Manager", out);
}

bool KCMModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the component manager system.", out);
}

bool KCMModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    // The system process keeps the update task in the scheduler, opens descriptors through the
    // file-type manager and downloads through the network streams (whose module the loader
    // selects only when a module it selects requires them).
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           (!m_systemProcess || (KDKAppendInterfaceId(*out, IID_KCETaskFactory) &&
                                 KDKAppendInterfaceId(*out, IID_KCEFileTypeManager) &&
                                 KDKAppendInterfaceId(*out, IID_KNSNetworkIOFactory)));
}

bool KCMModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KCMModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KCMComponentManager);
}

bool KCMModuleImpl::Initialize()
{
    if (!InitializeImpl(u"plugincatalog.krf")) return false;
    m_manager.Attach(KCMComponentManagerImpl::Create(m_systemProcess));
    if (!m_manager.IsValid() ||
        !KDKRoot->RegisterService(&IID_KCMComponentManager, static_cast<KCMComponentManager*>(m_manager.Get()))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KCMModuleImpl::Uninitialize()
{
    KDKPtr<KOSInterface> held;
    if (m_manager.IsValid() && KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCMComponentManager, &held) &&
        held.Get() == static_cast<KCMComponentManager*>(m_manager.Get()))
        KDKRoot->UnregisterService(&IID_KCMComponentManager);
    held.Release();
    m_commands.reset();
    ClosePage();
    if (m_manager.IsValid()) m_manager->Stop();
    m_manager.Release();
    return UninitializeImpl();
}
