// KBSLinkModule: the module object of a link module. It registers four `Link`s with the device
// source and closes them for good on the core's second shut-down event.
#pragma once

#include <string>
#include <vector>

#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModuleObject.h"
#include "kos/KOSEvent.h"
#include "kos/KOSSystem.h"

template <class Link>
class KBSLinkModule : public KDKModuleObject, private KOSEventListenerCallback {
public:
    KBSLinkModule(KOSRoot* root, std::u16string name, std::u16string description)
        : KDKModuleObject(root, nullptr), m_name(std::move(name)), m_description(std::move(description))
    {
        Setup(0, this, 0);
    }

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
    }
    bool GetDescription(KOSString** out) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_description.c_str(), out);
    }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
               KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
    }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
    }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KBSConnection);
    }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override
    {
        KDKModule::AddRequiredInterfaces(wanted);
        return true;
    }
    bool Initialize() override
    {
        if (!InitializeImpl(nullptr)) return false;
        Link::AllowOpening();
        m_systemType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        if (KDKEventFactory->CreateEventListener(this, false, &m_listener) && KDKSystem.IsValid())
            KDKSystem->AddListener(m_listener.Get());
        KDKPtr<KOSInterface> service;
        if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) ||
            !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
            Uninitialize();
            return false;
        }
        for (int i = 0; i < kLinkCount; ++i) {
            KDKPtr<Link> link;
            link.Attach(new Link);
            if (!m_source->AddConnection(link.Get())) {
                Uninitialize();
                return false;
            }
            m_links.push_back(link);
        }
        return true;
    }
    bool Uninitialize() override
    {
        for (auto& link : m_links)
            if (m_source.IsValid()) m_source->RemoveConnection(link.Get());
        m_links.clear();
        m_source.Release();
        if (m_listener.IsValid() && KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
        m_listener.Release();
        UninitializeImpl();
        return true;
    }

    const std::vector<KDKPtr<Link>>& Links() const { return m_links; }

protected:
    ~KBSLinkModule() override = default;

private:
    static constexpr int kLinkCount = 4;

    // The system events: the second shut-down event closes every link.
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* record = event->GetData();
        if (KOSEventTypeOf(record->code) != m_systemType || KOSEventGroupOf(record->code) != 0 ||
            KOSEventCodeOf(record->code) != KOS_SYSTEM_EVENT_SHUTDOWN)
            return;
        Link::RefuseOpening();
        for (auto& link : m_links) link->Close();
    }

    const std::u16string m_name;
    const std::u16string m_description;
    KDKPtr<KBSDeviceSource> m_source;
    std::vector<KDKPtr<Link>> m_links;
    KDKPtr<KOSEventListener> m_listener;
    uint32_t m_systemType = 0;
};
