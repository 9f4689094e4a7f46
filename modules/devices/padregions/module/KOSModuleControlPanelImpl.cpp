#include "KOSModuleControlPanelImpl.h"

#include "KCSControlPanelManagerImpl.h"
#include "kce/KCECommandManager.h"
#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"
#include "ui/KCSControlPanelLocationWindow.h"

namespace {

// Graphics, window and device systems, none of them optional.
constexpr uint32_t kSystems = 0x13;

} // namespace

KOSModuleControlPanelImpl::KOSModuleControlPanelImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems);
}

KOSModuleControlPanelImpl::~KOSModuleControlPanelImpl() = default;

bool KOSModuleControlPanelImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Control Panel", out);
}

bool KOSModuleControlPanelImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module adds control panel support for devices.", out);
}

bool KOSModuleControlPanelImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleControlPanelImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KCECommandManager);
}

bool KOSModuleControlPanelImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KCSControlPanelManager) &&
           KDKAppendInterfaceId(*out, IID_KCSControlPanelFactory);
}

bool KOSModuleControlPanelImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    return KDKModule::AddRequiredInterfaces(wanted);
}

std::string KOSModuleControlPanelImpl::PackageFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->ChangeDirectoryPath(u"padregions") ||
        !files->GetCurrentDirectory(&path) || !path.IsValid())
        return {};
    return kpl::ToUtf8(path->GetBuffer());
}

bool KOSModuleControlPanelImpl::Initialize()
{
    if (!InitializeImpl(u"padregions.krf")) return false;
    KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    m_manager = KCSControlPanelManagerImpl::Create();
    if (m_manager == nullptr ||
        !KDKRoot->RegisterService(&IID_KCSControlPanelManager, static_cast<KCSControlPanelManager*>(m_manager)) ||
        !KDKRoot->RegisterService(&IID_KCSControlPanelFactory, static_cast<KCSControlPanelFactory*>(m_manager))) {
        KDKRoot->UnregisterService(&IID_KCSControlPanelManager);
        KDKRoot->UnregisterService(&IID_KCSControlPanelFactory);
        if (m_manager != nullptr) {
            m_manager->Shutdown();
            m_manager->Release();
        }
        m_manager = nullptr;
        UninitializeImpl();
        return false;
    }
    m_manager->SetWindowOpener(KCSControlPanelLocationWindow::Open);
    // A missing folder, or packages that fail, leave the module without those panels.
    const std::string folder = PackageFolder();
    if (!folder.empty()) m_manager->LoadPackages(folder);
    return true;
}

bool KOSModuleControlPanelImpl::Uninitialize()
{
    if (m_manager != nullptr) {
        KDKRoot->UnregisterService(&IID_KCSControlPanelManager);
        KDKRoot->UnregisterService(&IID_KCSControlPanelFactory);
        m_manager->Shutdown();
        m_manager->Release();
        m_manager = nullptr;
    }
    UninitializeImpl();
    return true;
}
