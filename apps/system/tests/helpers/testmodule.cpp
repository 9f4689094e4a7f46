// A module of the system process for the system program's tests. At Initialize it logs which of
// the system program's services it finds in the root ("services <file types> <commands>
// <set-up>", each 1 or 0) and registers the command TEST_RESTART, which requests a shut-down
// with a restart.
#include <string>

#include "HelperLog.h"
#include "kce/KCECommandManager.h"
#include "kce/KCEFileTypeManager.h"
#include "kce/KCESetupManager.h"
#include "kos/KOSModule.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"

namespace {

template <class T>
T* Service(KOSRoot* root, const GUID& id)
{
    KOSInterface* service = nullptr;
    return root->GetService(&id, &service) ? static_cast<T*>(service) : nullptr;
}

class TestModule final : public KOSModule, public KCECommandCallback {
public:
    explicit TestModule(KOSRoot* root) : m_root(root) {}

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KOSModule && *id != IID_KOSInterface) return false;
        AddRef();
        *out = static_cast<KOSModule*>(this);
        return true;
    }
    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool GetName(KOSString** out) override
    {
        KOSObjectFactory* factory = Service<KOSObjectFactory>(m_root, IID_KOSObjectFactory);
        const bool made = factory != nullptr && factory->CreateString(u"systemtest", out);
        if (factory != nullptr) factory->Release();
        return made;
    }
    bool GetDescription(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override { return MakeIds(false, out); }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override { return MakeIds(false, out); }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override { return MakeIds(true, out); }
    bool Initialize() override
    {
        std::string found = "services";
        for (const GUID* id : {&IID_KCEFileTypeManager, &IID_KCECommandManager, &IID_KCESetupManager}) {
            KOSInterface* service = Service<KOSInterface>(m_root, *id);
            found += service != nullptr ? " 1" : " 0";
            if (service != nullptr) service->Release();
        }
        HelperLog(found);
        m_commands = Service<KCECommandManager>(m_root, IID_KCECommandManager);
        if (m_commands != nullptr) m_commands->RegisterCommand(u"TEST_RESTART", this);
        return true;
    }
    bool Uninitialize() override
    {
        if (m_commands != nullptr) {
            m_commands->UnregisterCommand(u"TEST_RESTART");
            m_commands->Release();
            m_commands = nullptr;
        }
        return true;
    }
    void SetModuleInfo(KOS_MODULE_INFO* info) override { m_info = info; }
    bool GetModuleInfo(KOS_MODULE_INFO** out) override
    {
        *out = m_info;
        return m_info != nullptr;
    }
    void Reserved1() override {}
    void Reserved2() override {}
    bool ProvidesAnyOf(KOSList* wanted, uint32_t) override
    {
        KOSEnumeration* e = nullptr;
        bool found = false;
        if (wanted == nullptr || !wanted->GetEnumeration(&e)) return false;
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            e->GetNextElement(&item);
            auto* data = static_cast<KOSData*>(item);
            if (data != nullptr && data->GetSize() == sizeof(GUID) &&
                *static_cast<const GUID*>(data->GetBuffer()) == KOS_SYSTEM_PROCESS_MODULE_ID)
                found = true;
        }
        e->Release();
        return found;
    }
    bool AddRequiredInterfaces(KOSList*, uint32_t) override { return false; }

    bool OnCommand(const char16_t*, KOSXMLElement*) override
    {
        KOSSystem* system = Service<KOSSystem>(m_root, IID_KOSSystem);
        if (system == nullptr) return false;
        system->RequestShutdown(KOS_SHUTDOWN_QUIT_ALL);
        system->Release();
        return true;
    }

private:
    ~TestModule() override = default;

    bool MakeIds(bool provided, KOSList** out)
    {
        *out = nullptr;
        KOSObjectFactory* factory = Service<KOSObjectFactory>(m_root, IID_KOSObjectFactory);
        if (factory == nullptr) return false;
        const bool made = factory->CreateList(out);
        KOSData* data = nullptr;
        if (made && provided &&
            factory->CreateData(&KOS_SYSTEM_PROCESS_MODULE_ID, sizeof(GUID), false, &data)) {
            (*out)->AddTail(data);
            data->Release();
        }
        factory->Release();
        return made;
    }

    uint32_t m_count = 1;
    KOSRoot* m_root;
    KOS_MODULE_INFO* m_info = nullptr;
    KCECommandManager* m_commands = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** out)
{
    if (root == nullptr || out == nullptr) return false;
    *out = new TestModule(root);
    return true;
}
