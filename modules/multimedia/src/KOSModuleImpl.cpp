#include "KOSModuleImpl.h"

#include <new>

#include "KMSAudioPlayerImpl.h"
#include "KMSGeckoPluginPlayerImpl.h"
#include "KMSModuleGlobals.h"
#include "KMSMultimediaFactoryImpl.h"
#include "KMSMultimediaManagerImpl.h"
#include "KMSScriptBridge.h"
#include "kos/KOSResource.h"
#include "kos/KOSString.h"

namespace {

KDKPtr<KOSResourcePropertyManager> PropertyManager()
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSResourcePropertyManager> manager;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOSResourcePropertyManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KOSResourcePropertyManager, reinterpret_cast<void**>(&manager));
    return manager;
}

const GUID* const kServiceIds[4] = {&IID_KMSMultimediaSystem, &IID_KMSMultimediaFactory, &IID_KMSMultimediaManager,
                                    &IID_KMSAudioManager};

template <class T>
void Drop(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, KDK_SYSTEM_GRAPHICS); }

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Multimedia", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module provides MP3 and WAV playback and saving support.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KOSResourcePropertyManager);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KMSNetworkStreamFactory);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KMSMultimediaFactory) && KDKAppendInterfaceId(*out, IID_KMSMultimediaSystem) &&
           KDKAppendInterfaceId(*out, IID_KMSAudioManager);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"mediakit.krf")) return false;
    KMSModuleState& module = KMSModule();
    module.eventType = KDKEventFactory->GetEventType(&KMS_EVENT_TYPE_MULTIMEDIA);
    // The script engine serves only Flash movies: without it they play without scripts, and
    // sound and video never wait for it.
    if (!KMSLoadScriptEngine()) KMSLog("KOSModuleImpl::Initialize", 2, this, u"Failed to initialize Javascript/Gecko player");
    // Flash clips get a player only when the plug-in library is in the module's folder.
    module.flashAvailable = KMSGeckoPluginPlayerImpl::IsPluginAvailable();
    module.clipConversion = false;

    Drop(module.audioPlayer);
    module.audioPlayer = new (std::nothrow) KMSAudioPlayerImpl();
    Drop(module.factory);
    module.factory = new (std::nothrow) KMSMultimediaFactoryImpl();
    Drop(module.manager);
    module.manager = new (std::nothrow) KMSMultimediaManagerImpl();
    // Only the Flash host needs the script engine; sound and video never wait for it.
    if (module.audioPlayer == nullptr || module.factory == nullptr || module.manager == nullptr) {
        KMSLog("KOSModuleImpl::Initialize", 2, this, u"Failed to initialize multimedia player");
        Uninitialize();
        return false;
    }

    KMSClearSupportedTypes();
    KMSRegisterSupportedTypes(module.flashAvailable);
    m_mp3Serializer = std::make_unique<KMSBaseSerializerImpl>();
    module.factory->RegisterSerializerCallback(m_mp3Serializer.get());

    KOSInterface* services[4] = {static_cast<KMSMultimediaSystem*>(module.factory),
                                 static_cast<KMSMultimediaFactory*>(module.factory), module.manager,
                                 static_cast<KMSAudioManager*>(module.factory)};
    for (int i = 0; i < 4; ++i) {
        m_registered[i] = KDKRoot->RegisterService(kServiceIds[i], services[i]);
        if (!m_registered[i]) {
            Uninitialize();
            return false;
        }
    }
    KDKPtr<KOSResourcePropertyManager> properties = PropertyManager();
    if (!properties.IsValid() ||
        !properties->RegisterPropertyFactory(KOS_RESOURCE_AUDIOTABLE, static_cast<KOSResourcePropertyFactory*>(module.factory))) {
        Uninitialize();
        return false;
    }
    m_propertyRegistered = true;
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    KMSModuleState& module = KMSModule();
    if (module.factory != nullptr) {
        for (int i = 0; i < 4; ++i)
            if (m_registered[i] && KDKRoot.IsValid()) KDKRoot->UnregisterService(kServiceIds[i]);
        module.factory->UnregisterSerializerCallback(u"wav");
        module.factory->UnregisterSerializerCallback(u"mp3");
        if (m_propertyRegistered) {
            KDKPtr<KOSResourcePropertyManager> properties = PropertyManager();
            if (properties.IsValid()) properties->UnregisterPropertyFactory(KOS_RESOURCE_AUDIOTABLE);
        }
    }
    for (bool& registered : m_registered) registered = false;
    m_propertyRegistered = false;
    m_mp3Serializer.reset();
    Drop(module.factory);
    Drop(module.manager);
    Drop(module.audioPlayer);
    KMSShutdownPluginHost();
    KMSClearSupportedTypes();
    return UninitializeImpl();
}
