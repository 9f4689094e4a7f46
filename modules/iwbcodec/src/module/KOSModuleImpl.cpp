#include "KOSModuleImpl.h"

#include <new>

#include "kom/KOMTypes.h"
#include "kos/KOSString.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_MULTIMEDIA);
}

bool KOSModuleImpl::ProvidesClass(const GUID* id)
{
    return (id != nullptr && *id == IID_KOMSerializer) || KDKModule::ProvidesClass(id);
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"bectaserializer", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module opens BECTA common file format files.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KOMSerializerManager) && KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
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

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    auto service = [](const GUID& id, auto& into) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot->GetService(&id, &held) && held.IsValid())
            held->QueryInterface(&id, reinterpret_cast<void**>(&into));
    };
    service(IID_KOMObjectFactory, m_factory);
    service(IID_KOMSerializerManager, m_manager);
    if (!m_factory.IsValid() || !m_manager.IsValid()) {
        Uninitialize();
        return false;
    }
    service(IID_KGSImageManager, m_images);
    const uint32_t eventType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) : 0;
    m_serializer.Attach(new (std::nothrow) KOMBECTASerializerImpl(m_factory.Get(), m_images.Get(), eventType));
    if (!m_serializer.IsValid() || !m_manager->AddSerializer(m_serializer.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_serializer.IsValid() && m_manager.IsValid()) {
        KDKPtr<KOMSerializer> filed;
        if (m_manager->GetSerializer(u"iwb", &filed) && filed.Get() == m_serializer.Get())
            m_manager->RemoveSerializer(u"iwb");
    }
    m_serializer.Release();
    m_manager.Release();
    m_factory.Release();
    m_images.Release();
    return UninitializeImpl();
}
