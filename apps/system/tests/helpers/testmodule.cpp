// A module of the system process for the system program's tests. At Initialize it logs which of
// the system program's services it finds in the root ("services <file types> <commands>
// <set-up>", each 1 or 0) and registers the command TEST_RESTART, which requests a shut-down
// with a restart, the command TEST_UPDATE_FREQUENCY, which sets the component manager's update
// check to daily (5) and logs "frequency <read back>", and the command TEST_SETTINGS_COMMANDS,
// which posts the commands 4 and 5 to the system (settings) window and logs "posted". With KAVRA_SYSTEM_TEST_WATCH_TEXT set ("<start>|<start>..."), it also logs
// "text <text>" once for each text starting with one of those values that a child window of the
// process shows, looked at every 20 ms from its own thread until the service stop (texts another
// process cannot read).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HelperLog.h"
#include "kce/KCECommandManager.h"
#include "kce/KCEFileTypeManager.h"
#include "kce/KCESetupManager.h"
#include "kcm/KCMComponentManager.h"
#include "kos/KOSModule.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowSystem.h"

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
    bool Start() override
    {
        if (const char* prefix = std::getenv("KAVRA_SYSTEM_TEST_WATCH_TEXT"); prefix != nullptr && *prefix != 0)
            m_watcher = std::thread([this, wanted = std::string(prefix)] { Watch(wanted); });
        return true;
    }
    bool Stop() override
    {
        m_stopWatching = true;
        if (m_watcher.joinable()) m_watcher.join();
        return true;
    }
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
        if (m_commands != nullptr)
            for (const char16_t* command : kCommands) m_commands->RegisterCommand(command, this);
        return true;
    }
    bool Uninitialize() override
    {
        if (m_commands != nullptr) {
            for (const char16_t* command : kCommands) m_commands->UnregisterCommand(command);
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

    bool OnCommand(const char16_t* name, KOSXMLElement*) override
    {
        const std::u16string command = name != nullptr ? name : u"";
        if (command == u"TEST_UPDATE_FREQUENCY") {
            KCMComponentManager* components = Service<KCMComponentManager>(m_root, IID_KCMComponentManager);
            if (components == nullptr) return false;
            const bool set = components->SetUpdateFrequency(5);
            HelperLog("frequency " + std::to_string(set ? components->GetUpdateFrequency() : 0));
            components->Release();
            return set;
        }
        if (command == u"TEST_SETTINGS_COMMANDS") {
            KWSWindowSystem* windows = Service<KWSWindowSystem>(m_root, IID_KWSWindowSystem);
            if (windows == nullptr) return false;
            KWSSystemWindow* settings = nullptr;
            const bool posted = windows->GetSystemWindow(&settings) && settings != nullptr &&
                                windows->PostCommand(settings, 4) && windows->PostCommand(settings, 5);
            if (settings != nullptr) settings->Release();
            windows->Release();
            if (posted) HelperLog("posted");
            return posted;
        }
        KOSSystem* system = Service<KOSSystem>(m_root, IID_KOSSystem);
        if (system == nullptr) return false;
        system->RequestShutdown(KOS_SHUTDOWN_QUIT_ALL);
        system->Release();
        return true;
    }

private:
    static constexpr const char16_t* kCommands[] = {u"TEST_RESTART", u"TEST_UPDATE_FREQUENCY",
                                                     u"TEST_SETTINGS_COMMANDS"};

    ~TestModule() override = default;

    struct Search {
        std::vector<std::string> wanted;
        std::set<std::string>* seen;
    };
    static kpl::BOOL LookAtChild(kpl::HWND child, kpl::LPARAM argument)
    {
        auto* search = reinterpret_cast<Search*>(argument);
        char16_t text[512] = {};
        uintptr_t length = 0;
        // The window's thread may be busy: the look is skipped then, not waited for.
        if (kpl::SendMessageTimeout(child, kpl::WM_GETTEXT, 512, reinterpret_cast<kpl::LPARAM>(text), 0, 100,
                                    &length) == 0)
            return 1;
        const std::string utf8 = kpl::ToUtf8(std::u16string(text, std::min<uintptr_t>(length, 511)));
        for (const std::string& start : search->wanted)
            if (utf8.rfind(start, 0) == 0 && search->seen->insert(utf8).second) HelperLog("text " + utf8);
        return 1;
    }
    static kpl::BOOL LookAtTopLevel(kpl::HWND window, kpl::LPARAM argument)
    {
        kpl::DWORD process = 0;
        kpl::GetWindowThreadProcessId(window, &process);
        if (process == static_cast<kpl::DWORD>(getpid())) kpl::EnumChildWindows(window, &LookAtChild, argument);
        return 1;
    }
    void Watch(const std::string& starts)
    {
        std::set<std::string> seen;
        Search search{{}, &seen};
        for (size_t at = 0; at <= starts.size();) {
            const size_t bar = std::min(starts.find('|', at), starts.size());
            if (bar > at) search.wanted.push_back(starts.substr(at, bar - at));
            at = bar + 1;
        }
        while (!m_stopWatching) {
            kpl::EnumWindows(&LookAtTopLevel, reinterpret_cast<kpl::LPARAM>(&search));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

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
    std::thread m_watcher;
    std::atomic<bool> m_stopWatching{false};
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** out)
{
    if (root == nullptr || out == nullptr) return false;
    *out = new TestModule(root);
    return true;
}
