// A module object built on KDKModule the way every module builds its KOSModuleImpl, for the SDK's
// tests: used directly by the tests and built into real module libraries (kdk_test_module.cpp).
//
// Initialize opens its package and attaches its systems through InitializeImpl, then registers
// itself under each id it provides; Uninitialize takes them back and calls UninitializeImpl.
// When the root holds a KOSList under kKDKTestCallLogId, the module appends a KOSString for
// each of these: "init <name> <text>" (the text of GREETING in its string table, "-" without
// one), "uninit <name>".
#pragma once

#include <string>
#include <vector>

#include "kdk/KDKModuleObject.h"

KOS_DEFINE_ID(kKDKTestCallLogId, "{7E571000-0000-4000-8000-00000000CA11}");
// Provided by the test module libraries: the provider P, and the user U that requires P's id.
KOS_DEFINE_ID(kKDKTestIdP, "{7E571000-0000-4000-8000-0000000000B1}");
KOS_DEFINE_ID(kKDKTestIdU, "{7E571000-0000-4000-8000-0000000000C1}");

struct KDKTestModuleConfig {
    const char16_t* name = u"";
    uint32_t attributes = 0;
    uint32_t flags = 0;
    const char16_t* constructorPackage = nullptr; // handed to KDKModule's constructor
    const char16_t* package = nullptr;            // handed to InitializeImpl
    std::vector<GUID> provided = {}, required = {}, optional = {};
};

class KDKTestModule final : public KDKModuleObject {
public:
    KDKTestModule(KOSRoot* root, KDKTestModuleConfig config)
        : KDKModuleObject(root, config.constructorPackage), m_config(std::move(config))
    {
        Setup(m_config.attributes, this, m_config.flags);
    }

    bool Start() override { return true; }
    bool Stop() override { return true; }

    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_config.name, out);
    }
    bool GetDescription(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override
    {
        return KDKModule::GetRequiredInterfaces(out) && Append(*out, m_config.required);
    }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override
    {
        return KDKModule::GetOptionalInterfaces(out) && Append(*out, m_config.optional);
    }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override
    {
        return CreateInterfaceList(out) && Append(*out, m_config.provided);
    }

    bool Initialize() override
    {
        if (!InitializeImpl(m_config.package)) return false;
        for (const GUID& id : m_config.provided) KDKRoot->RegisterService(&id, static_cast<KOSModule*>(this));
        const char16_t* greeting = KDKGetString(u"GREETING");
        Report(u"init " + std::u16string(m_config.name) + u" " + (greeting != nullptr ? greeting : u"-"));
        return true;
    }
    bool Uninitialize() override
    {
        Report(u"uninit " + std::u16string(m_config.name));
        for (const GUID& id : m_config.provided) KDKRoot->UnregisterService(&id);
        return UninitializeImpl();
    }

    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

private:
    ~KDKTestModule() override = default;

    static bool Append(KOSList* list, const std::vector<GUID>& ids)
    {
        for (const GUID& id : ids) {
            KDKPtr<KOSData> data;
            if (!KDKObjectFactory->CreateData(&id, sizeof id, true, &data)) return false;
            list->AddTail(data.Get());
        }
        return true;
    }

    void Report(const std::u16string& text)
    {
        KDKPtr<KOSInterface> log;
        KDKPtr<KOSString> entry;
        if (KDKRoot->GetService(&kKDKTestCallLogId, &log) && log.IsValid() &&
            KDKObjectFactory->CreateString(text.c_str(), &entry))
            static_cast<KOSList*>(log.Get())->AddTail(entry.Get());
    }

    KDKTestModuleConfig m_config;
};
