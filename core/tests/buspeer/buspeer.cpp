// A process on the message bus for the multi-process tests: builds a whole core (the system
// process's with "host", another process's with "client") over the install folder it is given,
// then follows line commands on its standard input and answers on its standard output. Events
// that arrive on its own threads are printed as they come. The rendezvous name and base port
// come from the environment, as the test set them.
//
// Commands (answers in brackets):
//   start                         start the core's services            [started <own id>]
//   id                                                                 [id <own id>]
//   lookup <name|-> <owned 0|1>   KOSMessageBus::LookupId              [lookup <id>]
//   watch                         print every message-object event     [watching]
//                                   then: event <source> <target> <code> <payload length>,
//                                   or gone <id> for the bus's announcement of a gone id
//   send <target> <code> <text>   KOSMessageBus::Send from -3          [sent <0|1>]
//   host <name>                   a host object of values 0 and 1      [object <id>]
//   client <name>                 a client object; its values at return [object <id> <v0> <v1>]
//   value <id> <text>             one locked change                    [valued]
//   batch <id> <text> <id> <text> two changes in one lock              [batched]
//   register <system name>        records the own application          [registered <0|1>]
//   apps                          running instances: name:pid,...      [apps <list>]
//   echo <name>                   answers every packet to the name's id with code 500 by the
//                                 same payload with code 501           [echoing <id>]
//   unecho                        ends the echo of the echo command    [unechoed]
//   hookecho <name>               the same, from a hook of the bus's source: on the thread that
//                                 receives the packet                  [hookechoing <id>]
//   hooklookup                    a hook that at the first packet of code 503 looks up a name
//                                 where it runs                        [hooked]
//                                   then: hooklookup <id>
//   burst <target> <code> <count> sends <count> packets from -3, each carrying its number as a
//                                 u32 from 0 on                        [burst <packets sent>]
//   tally <code>                  counts the packets of that code by sender, checking that
//                                 each sender's numbers come in order  [tallying]
//   tallied                       <sender>:<count>:<1 in order|0>,...  [tallied <list>]
//   rusage                        context switches of the process so far, all and those where it
//                                 waited                               [rusage <all> <waits>]
//   stop                          stops the services and ends          [stopped]
// From the objects: set <id> <text>, connected, disconnected.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KOSApplicationImpl.h"
#include "KOSApplicationManagerImpl.h"
#include "KOSCoreImpl.h"
#include "KOSDataImpl.h"
#include "KOSMessagePacket.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSMessageObject.h"
#include "kpl/text.h"

namespace {

std::mutex g_out;

void Say(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

template <class T>
KOSRef<T> Service(KOSCore* core, const GUID& id)
{
    KOSRef<KOSRoot> root(core->GetRoot());
    KOSInterface* service = nullptr;
    if (!root || !root->GetService(&id, &service)) return {};
    return KOSRef<T>(static_cast<T*>(service));
}

class Watcher final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r == nullptr) return;
        if (r->sourceId == -2 && r->messageCode == KOS_MESSAGE_BUS_ID_GONE && r->payloadLength == 4) {
            Say("gone " + std::to_string(static_cast<int32_t>(KOSLoadLittleEndianU32(KOSMessageObjectPayload(r)))));
            return;
        }
        Say("event " + std::to_string(r->sourceId) + " " + std::to_string(r->targetId) + " " +
            std::to_string(r->messageCode) + " " + std::to_string(r->payloadLength));
    }
};

// Sends every payload addressed to `id` with code 500 back to it with code 501.
class Echo final : public KOSEventListenerCallback {
public:
    Echo(KOSMessageBus* bus, int32_t id) : m_bus(bus), m_id(id) {}
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r != nullptr && r->targetId == m_id && r->messageCode == 500)
            m_bus->Send(KOSMessageObjectPayload(r), r->payloadLength, -3, m_id, 501);
    }

private:
    KOSMessageBus* m_bus;
    int32_t m_id;
};

// A listener's callback run as a hook of the bus's source: on the thread that casts the packet.
class Hook final : public KOSRefCounted<KOSEventHook, KOSAtomicCount> {
public:
    explicit Hook(std::unique_ptr<KOSEventListenerCallback> callback) : m_callback(std::move(callback)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSEventHook*>(this), id, out, IID_KOSInterface);
    }
    bool OnEvent(KOSEvent* event) override
    {
        m_callback->OnEvent(event);
        return true;
    }

private:
    std::unique_ptr<KOSEventListenerCallback> m_callback;
};

// At the first packet of code 503, looks a name up from where it runs and prints the id.
class LookupOnce final : public KOSEventListenerCallback {
public:
    explicit LookupOnce(KOSMessageBus* bus) : m_bus(bus) {}
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r == nullptr || r->messageCode != 503 || m_done.exchange(true)) return;
        Say("hooklookup " + std::to_string(m_bus->LookupId(u"hook-lookup", false)));
    }

private:
    KOSMessageBus* m_bus;
    std::atomic<bool> m_done{false};
};

// Counts the packets of one code by sender; each sender's packets carry 0, 1, 2, ...
class Tally final : public KOSEventListenerCallback {
public:
    explicit Tally(uint32_t code) : m_code(code) {}
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r == nullptr || r->messageCode != m_code || r->payloadLength != 4) return;
        const uint32_t number = KOSLoadLittleEndianU32(KOSMessageObjectPayload(r));
        std::lock_guard lock(m_lock);
        Sender& sender = m_senders[r->sourceId];
        if (number != sender.count) sender.inOrder = false;
        ++sender.count;
    }
    std::string Report()
    {
        std::lock_guard lock(m_lock);
        std::string list;
        for (const auto& [id, sender] : m_senders)
            list += (list.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(sender.count) + ":" +
                    (sender.inOrder ? "1" : "0");
        return list.empty() ? "-" : list;
    }

private:
    struct Sender {
        uint32_t count = 0;
        bool inOrder = true;
    };
    uint32_t m_code;
    std::mutex m_lock;
    std::map<int32_t, Sender> m_senders;
};

class Values final : public KOSMessageObjectCallback {
public:
    bool SetValue(uint32_t id, const void* data, uint32_t size) override
    {
        std::string text(static_cast<const char*>(data), size);
        {
            std::lock_guard lock(m_lock);
            m_values[id] = text;
        }
        Say("set " + std::to_string(id) + " " + text);
        return true;
    }
    bool GetValue(uint32_t id, KOSData** out) override
    {
        std::lock_guard lock(m_lock);
        auto it = m_values.find(id);
        if (it == m_values.end()) return false;
        return KOSDataImpl::Create(it->second.data(), static_cast<uint32_t>(it->second.size()), false, out);
    }
    void OnDisconnected() override { Say("disconnected"); }
    void OnConnected() override { Say("connected"); }
    bool CreateNotificationData(KOSEvent*, KOSData**) override { return false; }
    bool CreateNotificationEvent(const void*, uint32_t, KOSEvent**) override { return false; }

    void Put(uint32_t id, const std::string& text)
    {
        std::lock_guard lock(m_lock);
        m_values[id] = text;
    }
    std::string Get(uint32_t id)
    {
        std::lock_guard lock(m_lock);
        auto it = m_values.find(id);
        return it == m_values.end() ? "-" : it->second;
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, std::string> m_values;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const bool host = std::string(argv[1]) == "host";
    auto* core = new KOSCoreImpl(host ? KOS_CORE_SYSTEM_PROCESS : 2, kpl::FromUtf8(argv[2]));
    KOSRef<KOSMessageBus> bus = Service<KOSMessageBus>(core, IID_KOSMessageBus);
    KOSRef<KOSMessageFactory> factory = Service<KOSMessageFactory>(core, IID_KOSMessageFactory);
    KOSRef<KOSEventFactory> events = Service<KOSEventFactory>(core, IID_KOSEventFactory);
    KOSRef<KOSApplicationManager> apps = Service<KOSApplicationManager>(core, IID_KOSApplicationManager);
    if (!bus || !factory || !events || !apps) return 3;

    Watcher watcher;
    KOSRef<KOSEventListener> watchListener;
    KOSRef<KOSEventHost> watchHost;
    Values values;
    KOSRef<KOSMessageObject> object;
    std::vector<KOSRef<KOSApplicationInstance>> own;
    std::unique_ptr<Echo> echo;
    KOSRef<KOSEventListener> echoListener;
    std::vector<KOSRef<Hook>> hooks;
    std::unique_ptr<Tally> tally;
    KOSRef<KOSEventListener> tallyListener;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            core->StartDefault(KOS_START_SERVICES, nullptr, nullptr);
            Say("started " + std::to_string(bus->GetClientId()));
        } else if (command == "id") {
            Say("id " + std::to_string(bus->GetClientId()));
        } else if (command == "lookup") {
            std::string name;
            int owned = 0;
            in >> name >> owned;
            std::u16string wide = kpl::FromUtf8(name);
            Say("lookup " + std::to_string(bus->LookupId(name == "-" ? nullptr : wide.c_str(), owned != 0)));
        } else if (command == "watch") {
            KOSRef<KOSEventSource> source;
            events->CreateEventListener(&watcher, false, watchListener.out());
            if (!watchHost) events->CreateEventHost(watchHost.out());
            bus->GetEventSource(source.out());
            watchHost->AddListener(source.get(), watchListener.get());
            Say("watching");
        } else if (command == "send") {
            int32_t target = 0;
            uint32_t code = 0;
            std::string text;
            in >> target >> code >> text;
            Say(std::string("sent ") + (bus->Send(text.data(), static_cast<uint32_t>(text.size()), -3, target, code) ? "1" : "0"));
        } else if (command == "host" || command == "client") {
            std::string name;
            in >> name;
            const uint32_t ids[] = {0, 1};
            factory->CreateMessageObject(kpl::FromUtf8(name).c_str(), command == "host" ? 0 : 1, &values, ids, 2,
                                         object.out());
            if (!object) {
                Say("object failed");
                continue;
            }
            Say("object " + std::to_string(object->GetId()) + " " + values.Get(0) + " " + values.Get(1));
        } else if (command == "value" || command == "batch") {
            object->Lock();
            uint32_t id;
            std::string text;
            while (in >> id >> text) {
                values.Put(id, text);
                object->SetValueChanged(id);
            }
            object->Unlock();
            Say(command == "value" ? "valued" : "batched");
        } else if (command == "register") {
            std::string name;
            in >> name;
            KOSRef<KOSApplication> application;
            KOSRef<KOSApplicationInstance> instance;
            bool ok = apps->GetApplication(kpl::FromUtf8(name).c_str(), application.out()) &&
                      static_cast<KOSApplicationImpl*>(application.get())->RegisterCurrentInstance(instance.out());
            if (ok) own.push_back(std::move(instance));
            Say(std::string("registered ") + (ok ? "1" : "0"));
        } else if (command == "apps") {
            KOSRef<KOSList> list;
            apps->GetApplications(list.out(), 0);
            std::vector<std::string> running;
            KOSInterface* item = nullptr;
            while (list && list->TakeHead(&item)) {
                KOSRef<KOSApplication> application(static_cast<KOSApplication*>(item));
                KOSRef<KOSString> name;
                KOSRef<KOSList> instances;
                application->GetSystemName(name.out());
                application->GetInstances(instances.out());
                KOSInterface* entry = nullptr;
                while (instances && instances->TakeHead(&entry)) {
                    KOSRef<KOSApplicationInstance> instance(static_cast<KOSApplicationInstance*>(entry));
                    running.push_back(kpl::ToUtf8(std::u16string(name->GetBuffer(), name->GetLength())) + ":" +
                                      std::to_string(instance->GetProcessId()));
                }
            }
            std::sort(running.begin(), running.end());
            std::string joined;
            for (const std::string& r : running) joined += (joined.empty() ? "" : ",") + r;
            Say("apps " + (joined.empty() ? std::string("-") : joined));
        } else if (command == "echo") {
            std::string name;
            in >> name;
            const int32_t id = bus->LookupId(kpl::FromUtf8(name).c_str(), false);
            echo = std::make_unique<Echo>(bus.get(), id);
            KOSRef<KOSEventSource> source;
            if (!watchHost) events->CreateEventHost(watchHost.out());
            events->CreateEventListener(echo.get(), false, echoListener.out());
            bus->GetEventSource(source.out());
            watchHost->AddListener(source.get(), echoListener.get());
            Say("echoing " + std::to_string(id));
        } else if (command == "unecho") {
            KOSRef<KOSEventSource> source;
            bus->GetEventSource(source.out());
            if (watchHost && echoListener) watchHost->RemoveListener(source.get(), echoListener.get());
            echoListener.reset();
            Say("unechoed");
        } else if (command == "hookecho" || command == "hooklookup") {
            std::string name;
            in >> name;
            const int32_t id = command == "hookecho" ? bus->LookupId(kpl::FromUtf8(name).c_str(), false) : 0;
            std::unique_ptr<KOSEventListenerCallback> callback;
            if (command == "hookecho")
                callback = std::make_unique<Echo>(bus.get(), id);
            else
                callback = std::make_unique<LookupOnce>(bus.get());
            KOSRef<KOSEventSource> source;
            bus->GetEventSource(source.out());
            KOSRef<KOSEventProcessor> processor;
            source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(processor.out()));
            hooks.emplace_back(new Hook(std::move(callback)));
            if (processor) processor->AddHook(hooks.back().get());
            Say(command == "hookecho" ? "hookechoing " + std::to_string(id) : std::string("hooked"));
        } else if (command == "burst") {
            int32_t target = 0;
            uint32_t code = 0, count = 0, sent = 0;
            in >> target >> code >> count;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t number[4];
                KOSStoreLittleEndianU32(number, i);
                if (bus->Send(number, sizeof number, -3, target, code)) ++sent;
            }
            Say("burst " + std::to_string(sent));
        } else if (command == "tally") {
            uint32_t code = 0;
            in >> code;
            tally = std::make_unique<Tally>(code);
            KOSRef<KOSEventSource> source;
            if (!watchHost) events->CreateEventHost(watchHost.out());
            events->CreateEventListener(tally.get(), false, tallyListener.out());
            bus->GetEventSource(source.out());
            watchHost->AddListener(source.get(), tallyListener.get());
            Say("tallying");
        } else if (command == "tallied") {
            Say("tallied " + (tally ? tally->Report() : std::string("-")));
        } else if (command == "rusage") {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            Say("rusage " + std::to_string(usage.ru_nvcsw + usage.ru_nivcsw) + " " + std::to_string(usage.ru_nvcsw));
        } else if (command == "stop") {
            break;
        }
    }
    object.reset();
    own.clear();
    if (!hooks.empty()) {
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        KOSRef<KOSEventProcessor> processor;
        source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(processor.out()));
        for (const auto& hook : hooks)
            if (processor) processor->RemoveHook(hook.get());
        hooks.clear();
    }
    if (watchHost) {
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        if (watchListener) watchHost->RemoveListener(source.get(), watchListener.get());
        if (echoListener) watchHost->RemoveListener(source.get(), echoListener.get());
        if (tallyListener) watchHost->RemoveListener(source.get(), tallyListener.get());
    }
    watchHost.reset();
    watchListener.reset();
    echoListener.reset();
    echo.reset();
    tallyListener.reset();
    tally.reset();
    core->Stop();
    bus.reset();
    factory.reset();
    events.reset();
    apps.reset();
    core->Release();
    Say("stopped");
    return 0;
}
