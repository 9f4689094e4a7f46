// A process of the desktop for the bar's multi-process tests. "host" builds the system process's
// core over the install folder it is given (the device, device-source, USB and bar modules) with
// a simulated capture bar on its USB bus; "client" builds another process's core (the device
// module), whose devices mirror the host's. Commands arrive on standard input, answers and events
// leave on standard output, one line each. The bus rendezvous and port come from the environment.
//
// Both:
//   start                start the core and wait for a connected device  [started <device id|->]
//   stop                                                                  [stopped]
// Host:
//   stroke               the bar reports pen 1 down at (40, 20), a move and an up  [stroked]
//   ink                  the bar holds one stored stroke of two points     [inked]
// Client:
//   clear                asks the mirrored device's storage to clear      [clear <0|1>]
//   download             asks it for the download window's download       [download <0|1>]
// Events: "pen <code> <x> <y> <kind> <owner> <third>" for every pen event of the connected device;
//   (host) "bar <hex bytes>" for every clear request the bar receives; (client) "stored <code>
//   <points>" for every stored-ink result of the mirrored device's storage.
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "KOSCoreImpl.h"
#include "KOSRef.h"
#include "SimCaptureBar.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceEvents.h"
#include "kcs/KCSLocalStorage.h"
#include "kcs/KCSPen.h"
#include "kpl/text.h"
#include "kpl/usb.h"

namespace {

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

class StoredPrinter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType() & 0xFFFF;
        if (code == KCS_STORAGE_PROGRESS || code == KCS_STORAGE_DECODE_PROGRESS) return;
        const uint32_t points =
            code == KCS_STORAGE_STROKE ? static_cast<const KCS_STORAGE_STROKE_DATA*>(event->GetData())->count : 0;
        Say("stored " + std::to_string(code) + " " + std::to_string(points));
    }
};

class PenPrinter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType() & 0xFFFF;
        if (code < KCS_INPUT_DOWN || code > KCS_INPUT_MOVE) return;
        const auto* r = static_cast<const KCS_INPUT_EVENT_DATA*>(event->GetData());
        uint32_t third = 0;
        KCSStylus* stylus = nullptr;
        if (r->pen != nullptr && r->pen->QueryInterface(&IID_KCSStylus, reinterpret_cast<void**>(&stylus))) {
            third = stylus->GetStylusID();
            stylus->Release();
        }
        char line[160];
        std::snprintf(line, sizeof line, "pen %u %.2f %.2f %u %u %u", code, r->x, r->y,
                      r->pen != nullptr ? r->pen->GetKind() : 99, r->pen != nullptr ? r->pen->GetOwnerID() : 0, third);
        Say(line);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 1;
    const bool host = std::string(argv[1]) == "host";
    std::shared_ptr<SimCaptureBar> bar;
    std::string barPath;
    if (host) {
        kpl::UseSimulatedUsb(true);
        bar = std::make_shared<SimCaptureBar>();
        bar->SetObserver([](const std::vector<uint8_t>& packet) {
            if (packet[0] != 0x72) return;
            std::string line = "bar";
            char hex[4];
            for (uint8_t b : packet) {
                std::snprintf(hex, sizeof hex, " %02X", b);
                line += hex;
            }
            Say(line);
        });
        barPath = kpl::UsbSimPlug(bar);
    }
    auto* core = new KOSCoreImpl(host ? KOS_CORE_SYSTEM_PROCESS : 2, kpl::FromUtf8(argv[2]));
    KOSRef<KOSRoot> root(core->GetRoot());
    PenPrinter printer;
    StoredPrinter storedPrinter;
    KOSRef<KOSEventSource> storageSource;
    KOSRef<KOSEventListener> storageListener;
    KOSRef<KCSDevice> device;
    KOSRef<KOSEventSource> source;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> eventHost;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            const GUID wanted[] = {IID_KCSDeviceManager};
            const bool started = core->Start(KOS_START_SERVICES, NoMessages, nullptr, wanted, 1);
            KOSRef<KCSDeviceManager> manager = Service<KCSDeviceManager>(root.get(), IID_KCSDeviceManager);
            KOSRef<KOSEventFactory> events = Service<KOSEventFactory>(root.get(), IID_KOSEventFactory);
            for (int i = 0; started && manager && i < 2000 && !device; ++i) {
                KOSList* devices = nullptr;
                KOSInterface* head = nullptr;
                if (manager->GetDevices(KCS_STYLE_CONNECTED, 0, &devices, 1) && devices->GetHead(&head)) {
                    head->AddRef();
                    device = KOSRef<KCSDevice>(static_cast<KCSDevice*>(head));
                }
                if (devices != nullptr) devices->Release();
                if (!device) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (device && events) {
                KOSEventSource* s = nullptr;
                device->GetEventSource(&s);
                source = KOSRef<KOSEventSource>(s);
                events->CreateEventListener(&printer, false, listener.out());
                events->GetEventHost(eventHost.out());
                eventHost->AddListener(source.get(), listener.get());
            }
            Say(device ? "started " + std::to_string(device->GetDeviceID()) : "started -");
        } else if (command == "stroke" && bar) {
            bar->Send({0x22, 0x01, 0x01});
            bar->Send({0x24, 0x0F, 0xA0, 0x07, 0xD0});
            bar->Send({0x24, 0x0F, 0xAA, 0x07, 0xDA});
            bar->Send({0x51, 0x00});
            Say("stroked");
        } else if (command == "ink" && bar) {
            bar->SetStoredInk(SimCaptureBar::OneStoredStroke());
            Say("inked");
        } else if (command == "download") {
            KCSLocalStorage* storage = nullptr;
            bool ok = device && eventHost &&
                      device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage));
            if (ok && !storageListener) {
                KOSEventSource* s = nullptr;
                storage->GetEventSource(&s);
                storageSource = KOSRef<KOSEventSource>(s);
                KOSRef<KOSEventFactory> events = Service<KOSEventFactory>(root.get(), IID_KOSEventFactory);
                events->CreateEventListener(&storedPrinter, false, storageListener.out());
                eventHost->AddListener(storageSource.get(), storageListener.get());
            }
            // As a notebook asks for it: the mirror's storage has the download run in the
            // system process.
            ok = ok && storage->ShowDownloadWindow(nullptr);
            if (storage != nullptr) storage->Release();
            Say(std::string("download ") + (ok ? "1" : "0"));
        } else if (command == "clear") {
            KCSLocalStorage* storage = nullptr;
            const bool ok = device && device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) &&
                            storage->ClearStorage();
            if (storage != nullptr) storage->Release();
            Say(std::string("clear ") + (ok ? "1" : "0"));
        } else if (command == "stop") {
            break;
        }
    }
    if (eventHost && storageListener) eventHost->RemoveListener(storageSource.get(), storageListener.get());
    storageListener.reset();
    storageSource.reset();
    if (eventHost) eventHost->RemoveListener(source.get(), listener.get());
    listener.reset();
    eventHost.reset();
    source.reset();
    device.reset();
    core->Stop();
    root.reset();
    core->Release();
    if (!barPath.empty()) kpl::UsbSimUnplug(barPath);
    Say("stopped");
    return 0;
}
