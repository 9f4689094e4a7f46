#include "KOSModuleImpl.h"

#include <new>

#include "KOMSMARTSerializerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMTypes.h"

namespace {

template <class T>
KDKPtr<T> RootService(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

}  // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_MULTIMEDIA);
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"smartserializer", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module opens smart notebook files.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    KDKAppendInterfaceId(*out, IID_KOMSerializerManager);
    KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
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
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleImpl::ProvidesClass(const GUID* id)
{
    return (id != nullptr && *id == IID_KOMSerializer) || KDKModule::ProvidesClass(id);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    m_factory = RootService<KOMObjectFactory>(IID_KOMObjectFactory);
    m_serializers = RootService<KOMSerializerManager>(IID_KOMSerializerManager);
    if (!m_factory.IsValid() || !m_serializers.IsValid()) {
        Uninitialize();
        return false;
    }
    // Pictures are read through the graphics system's image types when it has them.
    m_images = RootService<KGSImageManager>(IID_KGSImageManager);
    m_serializer.Attach(new (std::nothrow) KOMSMARTSerializerImpl(m_factory.Get(), m_images.Get()));
    if (!m_serializer.IsValid() || !m_serializers->AddSerializer(m_serializer.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_serializer.IsValid() && m_serializers.IsValid()) {
        KDKPtr<KOSString> extension;
        if (m_serializer->GetExtension(&extension) && extension.IsValid())
            m_serializers->RemoveSerializer(extension->GetBuffer());
    }
    m_serializer.Release();
    m_serializers.Release();
    m_factory.Release();
    m_images.Release();
    return UninitializeImpl();
}
