#include "KOSModuleImpl.h"

#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "KVMSerializerManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kvm/KVMSerializer.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, KDK_SYSTEM_GRAPHICS);
    m_busHost = KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Vote Model", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"This module contains the Vote Model.", out);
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
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KVMManager);
}

bool KOSModuleImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    return KDKModule::AddRequiredInterfaces(wanted);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    if (!KVMStartModel()) {
        Uninitialize();
        return false;
    }
    m_managerRegistered =
        KDKRoot->RegisterService(&IID_KVMManager, static_cast<KVMManager*>(KVMManager_));
    m_registryRegistered = m_managerRegistered &&
                           KDKRoot->RegisterService(&IID_KVMSerializerManager,
                                                    static_cast<KVMSerializerManager*>(KVMSerializers));
    if (!m_registryRegistered) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_registryRegistered) KDKRoot->UnregisterService(&IID_KVMSerializerManager);
    if (m_managerRegistered) KDKRoot->UnregisterService(&IID_KVMManager);
    m_registryRegistered = false;
    m_managerRegistered = false;
    KVMStopModel();
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    if (KVMManager_ != nullptr) KVMManager_->CreateBusObject(m_busHost);
    return true;
}

bool KOSModuleImpl::Stop()
{
    if (KVMManager_ != nullptr) KVMManager_->ReleaseBusObject();
    return true;
}
