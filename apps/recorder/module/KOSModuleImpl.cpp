#include "KOSModuleImpl.h"

#include "kdk/KDKEventManager.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystemFlags);
}

KOSModuleImpl::~KOSModuleImpl() { Stop(); }

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Recorder Module", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module provides the options for the recorder application.", out);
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
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"screengrab.krf")) return false;
    InstallCodec();
    return true;
}

void KOSModuleImpl::InstallCodec()
{
    KDKPtr<KOSRegistry> key =
        KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_RECORDER_SETTINGS_KEY);
    if (!key.IsValid()) return;
    uint8_t installed = 0;
    if (KDKReadSettingBytes(key.Get(), u"TSCC Codec", &installed, 1) && installed != 0) return;
    // The capture library carries its codecs: nothing to run.
    installed = 1;
    KDKWriteSettingBytes(key.Get(), u"TSCC Codec", &installed, 1);
}

bool KOSModuleImpl::Start()
{
    KDKEventManager::Startup();
    m_eventManagerStarted = true;
    m_settings.Attach(new KSAMessageSettings(KOS_MESSAGE_OBJECT_HOST));
    m_settings->Lock();
    m_page = std::make_unique<KSARecorderSettingsWindow>(m_settings.Get());
    KSARecorderSettingsWindow* page = m_page.get();
    m_settings->SetListener([page](uint32_t id, uint32_t value) {
        if (id == RECORDER_SETTING_EDITABLE) page->SetListsEnabled(value != 0);
    });
    m_settings->Unlock();
    return true;
}

bool KOSModuleImpl::Stop()
{
    if (m_settings.IsValid()) {
        m_settings->Lock();
        m_settings->SetListener({});
        m_page.reset();
        m_settings->Unlock();
        m_settings.Release();
    }
    if (m_eventManagerStarted) KDKEventManager::Shutdown();
    m_eventManagerStarted = false;
    return true;
}
