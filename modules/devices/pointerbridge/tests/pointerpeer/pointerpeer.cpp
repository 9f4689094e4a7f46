// A process of the desktop for interactive mode across processes. "host" builds the system
// process's core over the install folder it is given, with a simulated capture bar on its USB
// bus; "client" builds another program's core. Both run on the headless display. Commands arrive
// on standard input, answers and events leave on standard output, one line each. The bus
// rendezvous and port come from the environment.
//
//   start              start the core, get the interactive manager (the host: and wait for
//                      the bar)                                          [started <0|1>]
//   state              the manager's state     [state <flags> <click command> <monitor> <device 0|1>]
//   enable <0|1>       KISManager::SetEnabled                            [enabled <0|1>]
//   calibrate          KISManager::Calibrate                             [calibrate <0|1>]
//   click <n>          KISManager::SetClickCommand                       [click <0|1>]
//   flags <set>        KISManager::ModifyFlags (0, set)                  [flags <0|1>]
//   stop                                                                 [stopped]
// Events: "event <group> <code>" for every event of the manager.
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "KOSCoreImpl.h"
#include "KOSRef.h"
#include "SimCaptureBar.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kpl/usb.h"

namespace {

std::mutex g_out;

void Say(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::cout << line << std::endl;
}

bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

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

class EventPrinter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        Say("event " + std::to_string(KOSEventGroupOf(code)) + " " + std::to_string(KOSEventCodeOf(code)));
    }
};

bool HasConnectedDevice(KOSRoot* root)
{
    KOSRef<KCSDeviceManager> devices = Service<KCSDeviceManager>(root, IID_KCSDeviceManager);
    KOSList* list = nullptr;
    KOSInterface* head = nullptr;
    const bool found = devices && devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) && list->GetHead(&head);
    if (list != nullptr) list->Release();
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const bool host = std::string(argv[1]) == "host";
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    std::shared_ptr<SimCaptureBar> bar;
    std::string barPath;
    if (host) {
        kpl::UseSimulatedUsb(true);
        bar = std::make_shared<SimCaptureBar>();
        barPath = kpl::UsbSimPlug(bar);
    }
    auto* core = new KOSCoreImpl(host ? KOS_CORE_SYSTEM_PROCESS : 2, kpl::FromUtf8(argv[2]));
    KOSRef<KOSRoot> root(core->GetRoot());
    EventPrinter printer;
    KOSRef<KISManager> manager;
    KOSRef<KOSEventSource> source;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> eventHost;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            const GUID wanted[] = {IID_KCSDeviceManager, IID_KISManager};
            const bool started = core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted, 2);
            for (int i = 0; host && started && i < 2000 && !HasConnectedDevice(root.get()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (started) manager = Service<KISManager>(root.get(), IID_KISManager);
            KOSRef<KOSEventFactory> events = Service<KOSEventFactory>(root.get(), IID_KOSEventFactory);
            if (manager && events) {
                KOSEventSource* s = nullptr;
                manager->GetEventSource(&s);
                source = KOSRef<KOSEventSource>(s);
                events->CreateEventListener(&printer, false, listener.out());
                events->GetEventHost(eventHost.out());
                eventHost->AddListener(source.get(), listener.get());
            }
            Say(std::string("started ") + (manager ? "1" : "0"));
        } else if (command == "state" && manager) {
            KCSDevice* device = nullptr;
            const bool hasDevice = manager->GetDevice(&device);
            if (device != nullptr) device->Release();
            Say("state " + std::to_string(manager->GetFlags()) + " " + std::to_string(manager->GetClickCommand()) + " " +
                std::to_string(manager->GetMonitor()) + " " + (hasDevice ? "1" : "0"));
        } else if (command == "enable" && manager) {
            int on = 0;
            in >> on;
            Say(std::string("enabled ") + (manager->SetEnabled(on != 0) ? "1" : "0"));
        } else if (command == "calibrate" && manager) {
            Say(std::string("calibrate ") + (manager->Calibrate() ? "1" : "0"));
        } else if (command == "click" && manager) {
            int value = 0;
            in >> value;
            Say(std::string("click ") + (manager->SetClickCommand(static_cast<uint8_t>(value)) ? "1" : "0"));
        } else if (command == "flags" && manager) {
            uint32_t set = 0;
            in >> set;
            Say(std::string("flags ") + (manager->ModifyFlags(0, set) ? "1" : "0"));
        } else if (command == "stop") {
            break;
        }
    }
    if (eventHost) eventHost->RemoveListener(source.get(), listener.get());
    listener.reset();
    eventHost.reset();
    source.reset();
    manager.reset();
    core->Stop();
    root.reset();
    core->Release();
    if (!barPath.empty()) kpl::UsbSimUnplug(barPath);
    Say("stopped");
    return 0;
}
