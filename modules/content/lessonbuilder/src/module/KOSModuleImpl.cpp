#include "KOSModuleImpl.h"

#include <new>

#include "kic/KICActivityWizardMgr.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"
#include "kom/KOMTypes.h"
#include "kos/KOSResource.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowFactory.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_MULTIMEDIA | KDK_SYSTEM_HELP);
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Activity Wizard", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the Activity Wizard.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    // An id that cannot be added is left out.
    for (const GUID* id : {&IID_KICRepositoryFactory, &IID_KOMSerializerManager, &IID_KOMObjectFactory,
                           &IID_KOSResourceFactory})
        KDKAppendInterfaceId(*out, *id);
    return true;
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KICActivityWizardFactory);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"lessonbuilder.krf")) return false;
    m_factory.Attach(new (std::nothrow) KICActivityWizardFactoryImpl());
    bool ok = m_factory.IsValid() && KDKRoot->RegisterService(&IID_KICActivityWizardFactory, m_factory.Get());
    if (!ok) m_factory.Release();
    KDKPtr<KICRepositoryManager>& repositories = KICWizardRepositoryManager();
    repositories.Release();
    ok = ok && KDKRoot->GetService(&IID_KICRepositoryManager, reinterpret_cast<KOSInterface**>(&repositories)) &&
         repositories.IsValid();
    if (!ok) {
        Uninitialize();
        return false;
    }
    if (KDKWindowFactory.IsValid())
        KICActivityItemClipboardFormat() = KDKWindowFactory->RegisterClipboardFormat(&IID_KICActivityItemFormat);
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_factory.IsValid()) {
        // Only this module's own registration is taken away.
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KICActivityWizardFactory, &held) &&
            held.Get() == static_cast<KOSInterface*>(m_factory.Get()))
            KDKRoot->UnregisterService(&IID_KICActivityWizardFactory);
        m_factory.Release();
    }
    // The manager's registration belongs to the content model module.
    KICWizardRepositoryManager().Release();
    return UninitializeImpl();
}
