#include "KOSModuleImpl.h"

#include <new>

#include "kos/KOSFileSystem.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

namespace {

// "<install>/help", whether or not it exists yet; empty when the install folder is unknown.
std::string HelpFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> base;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_BASE) || !files->GetCurrentDirectory(&base) || !base.IsValid())
        return {};
    return kpl::ToUtf8(base->GetBuffer()) + "/help";
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Help Viewer", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"Opens the help topics of the installation with the desktop's viewer.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KDKHelpService);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    const std::string folder = HelpFolder();
    if (!folder.empty()) m_service.Attach(new (std::nothrow) KDKHelpServiceImpl(folder));
    if (!m_service.IsValid() || !KDKRoot->RegisterService(&IID_KDKHelpService, m_service.Get())) {
        m_service.Release();
        UninitializeImpl();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_service.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KDKHelpService, &held) &&
            held.Get() == static_cast<KOSInterface*>(m_service.Get()))
            KDKRoot->UnregisterService(&IID_KDKHelpService);
        m_service.Release();
    }
    return UninitializeImpl();
}
