// A module for the loader's tests, built once per KOS_TEST_MODULE_<name> definition. It reaches
// everything through the root it is given: the object factory for its lists and strings, and the
// test's call log (see TestModuleIds.h).
#include <string>
#include <vector>

#include "TestModuleIds.h"
#include "kos/KOSModule.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"

#if defined(KOS_TEST_MODULE_A)
extern "C" const char16_t* KOSTestAdepText();
#define MODULE_NAME u"A"
#define MODULE_PROVIDES kTestIdX
#define MODULE_REQUIRES kTestIdY
#elif defined(KOS_TEST_MODULE_B)
#define MODULE_NAME u"B"
#define MODULE_PROVIDES kTestIdY
#define MODULE_REQUIRES
#elif defined(KOS_TEST_MODULE_C)
#define MODULE_NAME u"C"
#define MODULE_PROVIDES kTestIdZ
#define MODULE_REQUIRES
#elif defined(KOS_TEST_MODULE_E)
#define MODULE_NAME u"E"
#define MODULE_PROVIDES kTestIdW
#define MODULE_REQUIRES
#define MODULE_FAILS_TO_INITIALIZE
#elif defined(KOS_TEST_MODULE_S)
#define MODULE_NAME u"S"
#define MODULE_PROVIDES KOS_SYSTEM_PROCESS_MODULE_ID
#define MODULE_REQUIRES
#elif defined(KOS_TEST_MODULE_N)
#define MODULE_HANDS_OUT_NOTHING
#else
#error "define KOS_TEST_MODULE_<name>"
#endif

namespace {

#if !defined(MODULE_HANDS_OUT_NOTHING)

template <class T>
T* Service(KOSRoot* root, const GUID& id)
{
    KOSInterface* service = nullptr;
    return root->GetService(&id, &service) ? static_cast<T*>(service) : nullptr;
}

std::vector<GUID> ReadIds(KOSList* list)
{
    std::vector<GUID> ids;
    KOSEnumeration* e = nullptr;
    if (list == nullptr || !list->GetEnumeration(&e)) return ids;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        auto* data = static_cast<KOSData*>(item);
        if (data != nullptr && data->GetSize() == sizeof(GUID)) ids.push_back(*static_cast<const GUID*>(data->GetBuffer()));
    }
    e->Release();
    return ids;
}

bool Contains(const std::vector<GUID>& ids, const GUID& id)
{
    for (const GUID& i : ids)
        if (i == id) return true;
    return false;
}

class TestModule final : public KOSModule {
public:
    explicit TestModule(KOSRoot* root) : m_root(root) { Report(u"load"); }

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KOSModule || *id == IID_KOSInterface) {
            AddRef();
            *out = static_cast<KOSModule*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool Start() override { return true; }
    bool Stop() override { return true; }

    bool GetName(KOSString** out) override
    {
        KOSObjectFactory* factory = Service<KOSObjectFactory>(m_root, IID_KOSObjectFactory);
        bool made = factory != nullptr && factory->CreateString(MODULE_NAME, out);
        if (factory != nullptr) factory->Release();
        return made;
    }
    bool GetDescription(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override { return MakeIds({MODULE_REQUIRES}, out); }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override { return MakeIds({}, out); }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override { return MakeIds({MODULE_PROVIDES}, out); }

    bool Initialize() override
    {
#if defined(MODULE_FAILS_TO_INITIALIZE)
        Report(u"init");
        return false;
#else
#if defined(KOS_TEST_MODULE_A)
        // Calls into the private dependency, so a test sees that it was loaded.
        Report(std::u16string(u"init with ") + KOSTestAdepText());
#else
        Report(u"init");
#endif
        for (const GUID& id : {MODULE_PROVIDES}) m_root->RegisterService(&id, this);
        return true;
#endif
    }
    bool Uninitialize() override
    {
        Report(u"uninit");
        for (const GUID& id : {MODULE_PROVIDES}) m_root->UnregisterService(&id);
        return true;
    }
    void SetModuleInfo(KOS_MODULE_INFO* info) override
    {
        Report(u"info");
        m_info = info;
    }
    bool GetModuleInfo(KOS_MODULE_INFO** out) override
    {
        Report(u"getinfo");
        *out = m_info;
        return m_info != nullptr;
    }
    void Reserved1() override {}
    void Reserved2() override {}
    bool ProvidesAnyOf(KOSList* wanted, uint32_t) override
    {
        Report(u"provides");
        std::vector<GUID> ids = ReadIds(wanted);
        for (const GUID& id : {MODULE_PROVIDES})
            if (Contains(ids, id)) return true;
        return false;
    }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override
    {
        Report(u"adds");
        std::vector<GUID> ids = ReadIds(wanted);
        KOSList* required = nullptr;
        if (!GetRequiredInterfaces(&required, 1)) return false;
        bool added = false;
        KOSEnumeration* e = nullptr;
        if (required->GetEnumeration(&e)) {
            while (e->HasMoreElements()) {
                KOSInterface* item = nullptr;
                e->GetNextElement(&item);
                if (!Contains(ids, *static_cast<const GUID*>(static_cast<KOSData*>(item)->GetBuffer()))) {
                    wanted->AddTail(item);
                    added = true;
                }
            }
            e->Release();
        }
        required->Release();
        return added;
    }

private:
    ~TestModule() override = default;

    bool MakeIds(std::initializer_list<GUID> ids, KOSList** out)
    {
        *out = nullptr;
        KOSObjectFactory* factory = Service<KOSObjectFactory>(m_root, IID_KOSObjectFactory);
        if (factory == nullptr) return false;
        bool made = factory->CreateList(out);
        for (const GUID& id : ids) {
            KOSData* data = nullptr;
            if (made && factory->CreateData(&id, sizeof id, false, &data)) {
                (*out)->AddTail(data);
                data->Release();
            }
        }
        factory->Release();
        return made;
    }

    // Appends "<what> <name>" to the test's call log.
    void Report(const std::u16string& what)
    {
        KOSList* log = Service<KOSList>(m_root, kTestCallLogId);
        KOSObjectFactory* factory = Service<KOSObjectFactory>(m_root, IID_KOSObjectFactory);
        KOSString* text = nullptr;
        if (log != nullptr && factory != nullptr && factory->CreateString((what + u" " MODULE_NAME).c_str(), &text)) {
            log->AddTail(text);
            text->Release();
        }
        if (factory != nullptr) factory->Release();
        if (log != nullptr) log->Release();
    }

    uint32_t m_count = 1;
    KOSRoot* m_root; // not counted: the root outlives its modules
    KOS_MODULE_INFO* m_info = nullptr;
};

#endif

} // namespace

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
#if defined(MODULE_HANDS_OUT_NOTHING)
    *module = nullptr;
    return false;
#else
    *module = new TestModule(root);
    return true;
#endif
}
