// A process of the desktop for the vote devices' multi-process test. "host" builds the system
// process's core over the install folder it is given (vote devices, device source, HID links,
// hub and vote protocols, hubs) with a radio hub on its simulated HID bus and a vote base unit
// behind it; "client" builds another process's core (the vote device module), whose devices
// mirror the host's. Commands arrive on standard input, answers and events leave on standard
// output, one line each. The bus rendezvous and port come from the environment. Every wait is
// bounded.
//
// Both:
//   start      start the core; the host binds the unit and waits for its connected vote device,
//              the client for the master device with a connected unit   [started <listed>]
//   listed     the number of listed vote devices                          [listed <n>]
//   stop                                                                   [stopped]
// Host:
//   questions  waits for the first question packet the unit received     [questions <hex bytes>]
//   answer <handset> <question number> <answer code>   the unit sends voter data  [answered]
//   unplug     the hub leaves the HID bus                                  [unplugged]
// Client:
//   assess     starts an assessment of one question (type 4, id 501, four answers) on the master
//                                                                          [assess <0|1>]
//   end        stops it on the master                                      [end <0|1>]
// Events (client): "vote started", "vote stopped", "response <handset> <question id> <answer>"
//   for the master device's assessment events.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "KOSCoreImpl.h"
#include "KOSRef.h"
#include "SimVoteHub.h"
#include "khd/KHDHub.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/hid.h"
#include "kpl/text.h"
#include "kvd/KVDDevice.h"

namespace {

constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;
constexpr uint32_t kRadioHubProduct = 0x01010002;

std::mutex g_out;

void Say(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::cout << line << std::endl;
}

bool NoMessages(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

template <class T>
KOSRef<T> Service(KOSRoot* root, const GUID& id)
{
    KOSInterface* service = nullptr;
    T* typed = nullptr;
    if (!root->GetService(&id, &service) || service == nullptr) return {};
    service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    service->Release();
    return KOSRef<T>(typed);
}

// Polls `done` for up to `seconds`.
template <class Done>
bool WaitUntil(Done done, int seconds = 40)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The elements of a list, each with a reference of its own.
template <class T>
std::vector<KOSRef<T>> Items(KOSCollection* list)
{
    std::vector<KOSRef<T>> out;
    KOSEnumeration* items = nullptr;
    if (list == nullptr || !list->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr) {
            item->AddRef();
            out.emplace_back(static_cast<T*>(item));
        }
    }
    items->Release();
    return out;
}

std::vector<KOSRef<KVDDevice>> Devices(KVDDeviceManager* manager)
{
    KOSList* list = nullptr;
    if (manager == nullptr || !manager->GetDevices(&list, 1) || list == nullptr) return {};
    auto out = Items<KVDDevice>(list);
    list->Release();
    return out;
}

class VotePrinter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const uint32_t kind = data->code & 0xFFFF;
        if (kind == (KVD_GROUP_ASSESSMENT << 8 | KVD_ASSESSMENT_STARTED)) Say("vote started");
        if (kind == (KVD_GROUP_ASSESSMENT << 8 | KVD_ASSESSMENT_STOPPED)) Say("vote stopped");
        if (kind == (KVD_GROUP_ASSESSMENT << 8 | KVD_RESPONSE) && data->size >= sizeof(KVD_RESPONSE_EVENT_DATA)) {
            KVDResponse* response = static_cast<const KVD_RESPONSE_EVENT_DATA*>(data)->response;
            Say("response " + std::to_string(response->GetHandset()) + " " + std::to_string(response->GetQuestionId()) +
                " " + std::to_string(response->GetAnswer()));
        }
    }
};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", b);
        out += text;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 1;
    const bool host = std::string(argv[1]) == "host";
    // The host's hub and unit, polled by the unit as a real one does.
    SimVoteHub sim;
    if (host) sim.Plug(kUnitProduct, kUnitRadio);
    const std::shared_ptr<SimHub>& hub = sim.hub;
    const std::shared_ptr<SimVoteUnit>& unit = sim.unit;
    const size_t radioIndex = sim.index;
    auto* core = new KOSCoreImpl(host ? KOS_CORE_SYSTEM_PROCESS : 2, kpl::FromUtf8(argv[2]));
    KOSRef<KOSRoot> root(core->GetRoot());
    KOSRef<KVDDeviceManager> manager;
    KOSRef<KVDDeviceFactory> factory;
    KOSRef<KOSObjectFactory> objects;
    KOSRef<KVDDevice> master;
    KOSRef<KOSEventSource> source;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> eventHost;
    VotePrinter printer;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            const GUID wanted[] = {IID_KVDDeviceManager};
            bool ready = core->Start(KOS_START_SERVICES, NoMessages, nullptr, wanted, 1);
            manager = Service<KVDDeviceManager>(root.get(), IID_KVDDeviceManager);
            factory = Service<KVDDeviceFactory>(root.get(), IID_KVDDeviceFactory);
            objects = Service<KOSObjectFactory>(root.get(), IID_KOSObjectFactory);
            ready = ready && manager && factory && objects;
            if (ready && host) {
                // The hub radio comes up; the unit asks to be bound until the hub gave it an address.
                KOSRef<KHDHubManager> hubs = Service<KHDHubManager>(root.get(), IID_KHDHubManager);
                KOSRef<KHDHub> radioHub;
                ready = hubs && WaitUntil([&] {
                    KOSList* list = nullptr;
                    if (!hubs->GetHubs(&list, 1) || list == nullptr) return false;
                    for (auto& item : Items<KHDHub>(list))
                        if (item->GetProductID() == kRadioHubProduct && item->IsConnected()) radioHub = std::move(item);
                    list->Release();
                    return static_cast<bool>(radioHub);
                });
                bool accepted = false;
                ready = ready && WaitUntil([&] {
                    hub->SendBindRequest(radioIndex);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (!accepted) accepted = radioHub->ConnectDevice(kUnitProduct, kUnitRadio);
                    return hub->GetRadio(radioIndex).address != 0;
                });
            }
            // The master device first, then the unit, connected (restarted, its channel chosen).
            ready = ready && WaitUntil([&] {
                const auto devices = Devices(manager.get());
                return devices.size() == 2 && devices[0]->IsConnected() && devices[1]->IsConnected();
            });
            if (ready) {
                master = std::move(Devices(manager.get())[0]);
                KOSRef<KOSEventFactory> events = Service<KOSEventFactory>(root.get(), IID_KOSEventFactory);
                KOSEventSource* s = nullptr;
                master->GetEventSource(&s);
                source = KOSRef<KOSEventSource>(s);
                events->CreateEventListener(&printer, false, listener.out());
                events->GetEventHost(eventHost.out());
                eventHost->AddListener(source.get(), listener.get());
            }
            Say(ready ? "started " + std::to_string(Devices(manager.get()).size()) : "started -");
        } else if (command == "listed") {
            Say("listed " + std::to_string(Devices(manager.get()).size()));
        } else if (command == "questions" && unit) {
            WaitUntil([&] { return !unit->Written(0x03, 0x83).empty(); });
            const auto packets = unit->Written(0x03, 0x83);
            Say("questions " + (packets.empty() ? std::string("-") : Hex(packets[0])));
        } else if (command == "answer" && hub) {
            uint32_t handset = 0, number = 0, code = 0;
            in >> handset >> number >> code;
            const auto data = SimVoteUnit::VoterData({{handset, number, code, 40}});
            hub->RadioSend(radioIndex, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
            Say("answered");
        } else if (command == "unplug" && hub) {
            hub->Unplug();
            Say("unplugged");
        } else if (command == "assess" && master) {
            KOSRef<KVDAssessment> assessment;
            KOSRef<KVDQuestion> question;
            KOSRef<KOSArray> answers;
            bool ok = factory->CreateAssessment(assessment.out()) && factory->CreateQuestion(question.out()) &&
                      objects->CreateArray(answers.out());
            if (ok) {
                assessment->SetFlags(0x20600);
                question->SetType(4);
                question->SetId(501);
                for (const char16_t* text : {u"A", u"B", u"C", u"D"}) {
                    KOSRef<KOSString> s;
                    objects->CreateString(text, s.out());
                    answers->Add(s.get());
                }
                question->SetAnswers(answers.get());
                assessment->AddQuestion(question.get());
                ok = master->StartAssessment(assessment.get());
            }
            Say(std::string("assess ") + (ok ? "1" : "0"));
        } else if (command == "end" && master) {
            Say(std::string("end ") + (master->StopAssessment() ? "1" : "0"));
        } else if (command == "stop") {
            break;
        }
    }
    if (eventHost) eventHost->RemoveListener(source.get(), listener.get());
    listener.reset();
    eventHost.reset();
    source.reset();
    master.reset();
    objects.reset();
    factory.reset();
    manager.reset();
    core->Stop();
    root.reset();
    core->Release();
    sim.Unplug();
    Say("stopped");
    return 0;
}
