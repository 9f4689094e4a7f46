// KNSServiceModule: the module object of a network module that registers one service object
// under its interface id at Initialize and takes it back at Uninitialize. `Service` is the
// implementing class (made with new, count 1), `Interface` the interface registered; the name
// and description come from `Texts`, a type with static `kName` and `kDescription`.
#pragma once

#include <new>

#include "kdk/KDKModuleObject.h"
#include "kos/KOSString.h"

template <class Service, class Interface, const GUID& Id, class Texts>
class KNSServiceModule : public KDKModuleObject {
public:
    explicit KNSServiceModule(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(Texts::kName, out);
    }
    bool GetDescription(KOSString** out) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(Texts::kDescription, out);
    }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
    }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
    }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, Id);
    }
    // False, with nothing registered, when the service cannot be made or its id is taken.
    bool Initialize() override
    {
        if (!InitializeImpl(nullptr)) return false;
        m_service.Attach(new (std::nothrow) Service());
        if (!m_service.IsValid() || !KDKRoot->RegisterService(&Id, static_cast<Interface*>(m_service.Get()))) {
            m_service.Release();
            UninitializeImpl();
            return false;
        }
        return true;
    }
    // Unregisters the service while the root still holds this module's.
    bool Uninitialize() override
    {
        if (m_service.IsValid()) {
            KDKPtr<KOSInterface> held;
            if (KDKRoot.IsValid() && KDKRoot->GetService(&Id, &held) &&
                held.Get() == static_cast<Interface*>(m_service.Get()))
                KDKRoot->UnregisterService(&Id);
            m_service.Release();
        }
        return UninitializeImpl();
    }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

protected:
    ~KNSServiceModule() override = default;

private:
    KDKPtr<Service> m_service;
};
