// A process of the desktop for the editor's multi-process tests. "host" builds the system
// process's core over the install folder it is given, which loads canvasedit from the install's
// system folder (with a small command manager of its own in the root, as the system program has
// one); "client" builds another process's core, which loads the modules the editor needs, and
// runs the editor's module object itself, so that it can reach the message manager. Commands
// arrive on standard input, answers and events leave on standard output, one line each. The bus
// rendezvous and port come from the environment.
//
// Both:
//   start [devices]               start the core (and, in a client, the editor; with "devices"
//                                 also the device module)                 [started <services>]
//   register <system name>        records the own application             [registered <0|1>]
//   pid                                                                   [pid <process id>]
//   stop                                                                  [stopped]
// Host:
//   bar                           plugs a simulated capture bar holding one stored stroke into the
//                                 simulated USB bus; the next start also starts the device module,
//                                 whose device source attaches it, and answers once the bar is a
//                                 connected device (20 s at most)              [bar]
//   bar later                     the same bar, not plugged in yet             [bar]
//   plug                          plugs the bar made by "bar later" in         [plugged]
//   named <command name>          KOM_SEND_COMMAND through the command manager [named <0|1>]
//   stored                        the grid spacing in the registry        [stored <n|->]
// Client:
//   doc <name> [declined id...]   a document manager of this process      [doc <name>]
//   front <name>                  brings it to the front                  [front <name>]
//   isfront <name>                                                        [isfront <0|1>]
//   tool <id> / grid <spacing>    changes the current tool / the grid spacing [tool <id>] [grid <n>]
//   attach <name> <p> <d> <n>     attaches a device to the document       [attached]
//   owner <p> <d> <n>             the local owner, other or none          [ownedby <name|other|->]
//   marked <value id>             values this process sent                [marked <n>]
//   recdoc <name> <title...>      a blank document of a manager titled so, tracked for recovery and
//                                 modified                                [recdoc <name>]
//   recpass                       the recovery thread's pass, at once     [recpass]
//   instance                      the recovery instance id                [instance <id|->]
//   window <doc|side> <title> <x> <y> <w> <h>  a visible top-level window registered with the
//                                 window manager as a document or side window [window <title>]
//   unwindow <title>              removes it from the window manager and closes it [unwindow <title>]
//   bounds <title>                its position and size        [bounds <left>,<top>-<right>,<bottom>]
//   table                         the records of the window manager's table  [table <count>]
//   board <id>                    a connected capture board of that id listed by this process's
//                                 device manager                          [board <id>]
//   boarddoc <name>               a real document manager taking devices, on a window of its own
//                                                                         [boarddoc <name>]
//   connect <name> <id|0>         attaches that board to it (0: detaches)  [connected <id|->]
//   device <name>                 serves the window thread, then the board attached to it
//                                                                         [device <id|->]
//   owns <name> <p> <d> <n>       whether the owner table names it for that device [owns <0|1>]
//   autodownload <0|1>            whether attached devices' stored ink is downloaded at once
//                                                                         [autodownload <0|1>]
//   takedevice <name>             attaches the first connected device of the device module's
//                                 manager (started with "start devices") to it, waiting up to
//                                 2 s for one; its stored ink's size     [took <id|-> <size|->]
//   download <name>               runs its Download Ink command           [download <0|1>]
//   strokes <name> <n>            serves the window thread until the current page holds n objects
//                                 (5 s at most)                           [strokes <count>]
// With KAVRA_PEER_DISPLAY=x11 a client uses the X display and serves its windows while it waits
// for a command.
// Events (client): "command <doc> <id>" for a routed command that a document takes,
//   "toolset <id>" when the current tool is set, "gridset <n>" when the grid is set,
//   "owners" when the device owners change.
#include <poll.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FakeDocumentManager.h"
#include "DocumentRecorders.h"
#include "KOMDocumentManagerImpl.h"
#include "SimCaptureBar.h"
#include "board/BoardDevices.h"
#include "KOMEditorGlobals.h"
#include "KOMDocumentFiles.h"
#include "KOMMessageManagerImpl.h"
#include "KOMWindowManagerImpl.h"
#include "KOSApplicationImpl.h"
#include "KOSCoreImpl.h"
#include "KOSModuleImpl.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "KSARecoveryManagerImpl.h"
#include "kce/KCECommandManager.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMEditorEvents.h"
#include "kom/KOMTypes.h"
#include "kos/KOSRegistry.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kpl/thread.h"
#include "kpl/usb.h"
#include "kpl/window.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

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

// The system program's command manager, as far as the editor needs it.
class Commands final : public KOSRefCounted<KCECommandManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCECommandManager, IID_KOSInterface);
    }
    bool RegisterCommand(const char16_t* name, KCECommandCallback* callback) override
    {
        std::lock_guard lock(m_lock);
        return m_callbacks.emplace(name, callback).second;
    }
    bool UnregisterCommand(const char16_t* name) override
    {
        std::lock_guard lock(m_lock);
        m_callbacks.erase(name);
        return true;
    }
    bool GetCommands(KOSList** out) override
    {
        *out = nullptr;
        return false;
    }
    bool ExecuteCommandFile(const char16_t*) override { return false; }
    bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) override
    {
        KCECommandCallback* callback = nullptr;
        {
            std::lock_guard lock(m_lock);
            auto it = m_callbacks.find(name);
            if (it == m_callbacks.end()) return false;
            callback = it->second;
        }
        callback->OnCommand(name, command);
        return true;
    }

private:
    std::mutex m_lock;
    std::map<std::u16string, KCECommandCallback*> m_callbacks;
};

// The client's documents and the events of the editor it prints.
class Client final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* r = event->GetData();
        const uint32_t type = KOSEventTypeOf(r->code);
        KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
        if (type == (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) && KOSEventGroupOf(r->code) == KOM_DOCUMENT_GROUP_COMMAND &&
            r->size >= sizeof(KOM_COMMAND_EVENT) && manager != nullptr) {
            const auto* command = static_cast<const KOM_COMMAND_EVENT*>(r);
            std::lock_guard lock(m_lock);
            for (auto& [name, document] : documents)
                if (manager->IsCommandTarget(document.get(), command->command))
                    Say("command " + name + " " + std::to_string(command->command));
        } else if (type == (KOMEventType(KOM_EVENT_EDITOR_TOOLS) & 0xFFF) && KOSEventCodeOf(r->code) == 0) {
            Say("toolset " + std::to_string(KOMEditorModule().editorTools->GetCurrentTool(nullptr)));
        } else if (type == (KOMEventType(KOM_EVENT_SETTINGS) & 0xFFF) && KOSEventCodeOf(r->code) == 1) {
            Say("gridset " + std::to_string(KOMEditorModule().settingsManager->GetGridSpacing()));
        } else if (type == (KOMEventType(KOM_EVENT_DEVICE_LIST) & 0xFFF)) {
            Say("owners");
        }
    }
    FakeDocumentManager* Find(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        auto it = documents.find(name);
        return it == documents.end() ? nullptr : it->second.get();
    }
    void Add(const std::string& name, std::vector<uint32_t> declined)
    {
        std::lock_guard lock(m_lock);
        documents[name] = std::make_unique<FakeDocumentManager>(std::move(declined));
    }
    std::string OwnerOf(const KOM_DEVICE_ID& device)
    {
        std::lock_guard lock(m_lock);
        KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
        for (auto& [name, document] : documents)
            if (manager != nullptr && manager->IsDeviceAttached(document.get(), device)) return name;
        return manager != nullptr && manager->IsDeviceAttached(nullptr, device) ? "other" : "-";
    }

    std::map<std::string, std::unique_ptr<FakeDocumentManager>> documents;

private:
    std::mutex m_lock;
};

// Serves the window thread's messages, waiting up to `ms` milliseconds for more.
void Serve(uint32_t ms)
{
    kpl::MSG message{};
    while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
        kpl::TranslateMessage(&message);
        kpl::DispatchMessage(&message);
    }
    if (ms > 0) kpl::MsgWaitForMultipleObjects(0, nullptr, false, ms, kpl::QS_ALLINPUT);
}

// The next command; on the X display the windows are served until one comes, and always once
// before it is read, so that a command sees what was posted before it.
bool NextLine(bool serving, std::string& line)
{
    if (!serving) return static_cast<bool>(std::getline(std::cin, line));
    for (;;) {
        Serve(0);
        pollfd input{0, POLLIN, 0};
        if (std::cin.rdbuf()->in_avail() > 0 || poll(&input, 1, 0) > 0) return static_cast<bool>(std::getline(std::cin, line));
        Serve(5);
    }
}

std::string BoundsText(KWSWindow* window)
{
    float x = 0, y = 0, w = 0, h = 0;
    window->GetPosition(&x, &y);
    window->GetSize(&w, &h);
    return std::to_string(int(x)) + "," + std::to_string(int(y)) + "-" + std::to_string(int(x + w)) + "," +
           std::to_string(int(y + h));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const bool host = std::string(argv[1]) == "host";
    const char* display = std::getenv("KAVRA_PEER_DISPLAY");
    const bool onX = !host && display != nullptr && std::string(display) == "x11";
    if (!kpl::SelectDisplayBackend(onX ? kpl::DisplayBackend::X11 : kpl::DisplayBackend::Headless)) return 2;
    auto* core = new KOSCoreImpl(host ? KOS_CORE_SYSTEM_PROCESS : 2, kpl::FromUtf8(argv[2]));
    KOSRef<KOSRoot> root(core->GetRoot());
    KOSRef<KOSApplicationManager> apps = Service<KOSApplicationManager>(root.get(), IID_KOSApplicationManager);
    KOSRef<KOSSystem> system = Service<KOSSystem>(root.get(), IID_KOSSystem);
    if (!root || !apps || !system) return 3;

    KOSRef<Commands> commands(new Commands());
    if (host) root->RegisterService(&IID_KCECommandManager, commands.get());
    KOSModuleImpl* module = nullptr;
    Client client;
    KOSRef<KOSEventHost> eventHost;
    KOSRef<KOSEventListener> listener;
    std::vector<KOSRef<KOSEventSource>> sources;
    std::vector<KOSRef<KOSApplicationInstance>> own;
    std::vector<KDKPtr<KOMDocumentObject>> recoveryDocuments;
    struct PeerWindow {
        KDKPtr<KWSWindow> window;
        bool side;
    };
    std::map<std::string, PeerWindow> peerWindows;
    // The boards of this process and the real document managers that take them.
    KDKPtr<BoardDeviceManager> boards;
    struct BoardDocument {
        KDKPtr<KWSWindow> host;
        KDKPtr<KOMDocumentManagerImpl> manager;
        KDKPtr<RecordingView> view; // its active view, which leaves every command to the manager
    };
    std::map<std::string, BoardDocument> boardDocuments;
    // The host's simulated capture bar.
    std::shared_ptr<SimCaptureBar> bar;
    std::string barPath;
    auto attachedText = [](KOMDocumentManagerImpl* manager) {
        KDKPtr<KCSDevice> device;
        return manager->GetConnectedDevice(&device) && device.IsValid() ? std::to_string(device->GetUniqueID())
                                                                        : std::string("-");
    };
    auto dropWindow = [&](const std::string& title) {
        auto it = peerWindows.find(title);
        if (it == peerWindows.end()) return false;
        if (KOMWindowManagerImpl* windows = KOMEditorModule().windowManager.Get()) {
            if (it->second.side) windows->RemoveSideWindow(it->second.window.Get());
            else windows->RemoveDocumentWindow(it->second.window.Get());
        }
        it->second.window->Close();
        peerWindows.erase(it);
        return true;
    };

    std::string line;
    while (NextLine(onX, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            const GUID editor[] = {IID_KOMObjectViewFactory, IID_KOMSettingsManager, IID_KOMEditorTools,
                                   IID_KOMClipboardManager,  IID_KOMDeviceManager,  IID_KOMWindowManager};
            const GUID needed[] = {IID_KWSWindowManager,     IID_KWSWindowFactory,        IID_KWSWindowSystem,
                                   IID_KGSGraphicsFactory,   IID_KGSGraphicsManager,      IID_KOMObjectFactory,
                                   IID_KOMSerializerManager, IID_KOMInkRecognitionManager, IID_KICActivityWizardFactory};
            std::string extra;
            in >> extra;
            std::vector<GUID> wanted(std::begin(needed), std::end(needed));
            if (extra == "devices") wanted.push_back(IID_KCSDeviceManager);
            std::vector<GUID> hosted(std::begin(editor), std::end(editor));
            if (bar) hosted.push_back(IID_KCSDeviceManager);
            const bool started = host ? core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, hosted.data(),
                                                    static_cast<uint32_t>(hosted.size()))
                                      : core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted.data(),
                                                    static_cast<uint32_t>(wanted.size()));
            if (started && !host) {
                module = new KOSModuleImpl(root.get());
                if (module->Initialize()) {
                    module->Start();
                    KDKEventFactory->GetEventHost(eventHost.out());
                    KDKEventFactory->CreateEventListener(&client, false, listener.out());
                    KOSEventSource* source = nullptr;
                    if (KOMEditorModule().messageManager.IsValid() &&
                        KOMEditorModule().messageManager->GetEventSource(&source))
                        sources.emplace_back(source);
                    if (KOMEditorModule().editorTools->GetEventSource(&source)) sources.emplace_back(source);
                    if (KOMEditorModule().settingsManager->GetEventSource(&source)) sources.emplace_back(source);
                    if (KOMEditorModule().deviceManager->GetEventSource(&source)) sources.emplace_back(source);
                    for (auto& s : sources) eventHost->AddListener(s.get(), listener.get());
                }
            }
            // A plugged bar's device, before the other processes come.
            KOSRef<KCSDeviceManager> devices;
            if (host && bar && !barPath.empty()) devices = Service<KCSDeviceManager>(root.get(), IID_KCSDeviceManager);
            for (int i = 0; devices && i < 2000; ++i) {
                KDKPtr<KOSList> list;
                KOSInterface* head = nullptr;
                if (devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) && list.IsValid() && list->GetHead(&head)) break;
                kpl::Sleep(10);
            }
            int services = 0;
            for (const GUID& id : editor) {
                KOSInterface* service = nullptr;
                if (root->GetService(&id, &service)) ++services;
                if (service != nullptr) service->Release();
            }
            Say("started " + std::to_string(started && (host || KOMEditorModule().messageManager.IsValid()) ? services : -1));
        } else if (command == "register") {
            std::string name;
            in >> name;
            KOSRef<KOSApplication> application;
            KOSRef<KOSApplicationInstance> instance;
            bool ok = apps->GetApplication(kpl::FromUtf8(name).c_str(), application.out()) &&
                      static_cast<KOSApplicationImpl*>(application.get())->RegisterCurrentInstance(instance.out());
            if (ok) own.push_back(std::move(instance));
            Say(std::string("registered ") + (ok ? "1" : "0"));
        } else if (command == "pid") {
            Say("pid " + std::to_string(system->GetProcessId()));
        } else if (command == "named") {
            std::string name;
            in >> name;
            KOSRef<KOSXMLFactory> xml = Service<KOSXMLFactory>(root.get(), IID_KOSXMLFactory);
            KOSRef<KOSXMLElement> element;
            bool ok = xml && xml->CreateElement(u"COMMAND", element.out()) &&
                      element->SetAttribute(u"ID", kpl::FromUtf8(name).c_str()) &&
                      commands->ExecuteCommand(u"KOM_SEND_COMMAND", element.get());
            Say(std::string("named ") + (ok ? "1" : "0"));
        } else if (command == "stored") {
            KOSRef<KOSRegistry> key;
            KOSRef<KOSObject> value;
            KOSData* data = nullptr;
            std::string answer = "-";
            if (system->GetRegistry(KOS_REGISTRY_ROOT_USER, key.out()) &&
                key->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"Notebook") && key->GetValue(u"Grid Spacing", value.out()) &&
                value && value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) && data->GetSize() >= 4)
                answer = std::to_string(*static_cast<const uint32_t*>(data->GetBuffer()));
            if (data != nullptr) data->Release();
            Say("stored " + answer);
        } else if (command == "doc") {
            std::string name;
            in >> name;
            std::vector<uint32_t> declined;
            for (uint32_t id; in >> id;) declined.push_back(id);
            client.Add(name, std::move(declined));
            Say("doc " + name);
        } else if (command == "front" || command == "isfront") {
            std::string name;
            in >> name;
            KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
            FakeDocumentManager* document = client.Find(name);
            if (manager == nullptr || document == nullptr) {
                Say(command + " -");
            } else if (command == "front") {
                manager->BringDocumentToFront(document);
                Say("front " + name);
            } else {
                Say(std::string("isfront ") + (manager->IsFrontDocument(document) ? "1" : "0"));
            }
        } else if (command == "tool") {
            uint32_t tool = 0;
            in >> tool;
            KOMEditorModule().editorTools->SetCurrentTool(tool);
            Say("tool " + std::to_string(tool));
        } else if (command == "grid") {
            uint32_t spacing = 0;
            in >> spacing;
            KOMEditorModule().settingsManager->SetGridSettings(true, true, false, spacing, nullptr);
            Say("grid " + std::to_string(spacing));
        } else if (command == "attach" || command == "owner") {
            std::string name;
            if (command == "attach") in >> name;
            KOM_DEVICE_ID device{};
            in >> device.productId >> device.deviceId >> device.netId;
            if (command == "owner") {
                Say("ownedby " + client.OwnerOf(device));
                continue;
            }
            if (FakeDocumentManager* document = client.Find(name); document && KOMEditorModule().messageManager.IsValid())
                KOMEditorModule().messageManager->AttachDevice(document, device);
            Say("attached");
        } else if (command == "marked") {
            uint32_t id = 0;
            in >> id;
            KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
            Say("marked " + std::to_string(manager != nullptr ? manager->MarkedCount(id) : 0));
        } else if (command == "recdoc") {
            std::string name;
            std::string title;
            in >> name;
            std::getline(in >> std::ws, title);
            client.Add(name, {});
            FakeDocumentManager* manager = client.Find(name);
            manager->name = kpl::FromUtf8(title);
            KDKPtr<KOMDocumentObject> document;
            KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get();
            if (recovery != nullptr && CreateBlankDocument(&document)) {
                recovery->AttachDocument(manager, document.Get());
                recovery->SetModified(document.Get(), true);
                recoveryDocuments.push_back(document);
            }
            Say("recdoc " + name);
        } else if (command == "recpass") {
            if (auto* recovery = static_cast<KSARecoveryManagerImpl*>(KOMEditorModule().recoveryManager.Get()))
                recovery->WritePass(false);
            Say("recpass");
        } else if (command == "instance") {
            auto* recovery = static_cast<KSARecoveryManagerImpl*>(KOMEditorModule().recoveryManager.Get());
            const std::u16string id = recovery != nullptr ? recovery->InstanceId() : std::u16string();
            Say("instance " + (id.empty() ? std::string("-") : kpl::ToUtf8(id)));
        } else if (command == "window") {
            std::string kind, title;
            float x = 0, y = 0, w = 0, h = 0;
            in >> kind >> title >> x >> y >> w >> h;
            KDKPtr<KWSWindow> window;
            KOMWindowManagerImpl* windows = KOMEditorModule().windowManager.Get();
            if (windows != nullptr && KDKWindowFactory.IsValid() &&
                KDKWindowFactory->CreateWindow(kpl::FromUtf8(title).c_str(), x, y, w, h,
                                               KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0, nullptr, &window)) {
                Serve(50);
                peerWindows[title] = {window, kind == "side"};
                if (kind == "side") windows->AddSideWindow(window.Get());
                else windows->AddDocumentWindow(window.Get());
            }
            Say("window " + title);
        } else if (command == "unwindow") {
            std::string title;
            in >> title;
            dropWindow(title);
            Say("unwindow " + title);
        } else if (command == "bounds") {
            std::string title;
            in >> title;
            auto it = peerWindows.find(title);
            Say("bounds " + (it == peerWindows.end() ? std::string("-") : BoundsText(it->second.window.Get())));
        } else if (command == "table") {
            KOMWindowManagerImpl* windows = KOMEditorModule().windowManager.Get();
            Say("table " + std::to_string(windows != nullptr ? windows->Table().size() : 0));
        } else if (command == "board") {
            uint32_t id = 0;
            in >> id;
            if (!boards.IsValid()) {
                boards.Attach(new BoardDeviceManager);
                root->RegisterService(&IID_KCSDeviceManager, boards.Get());
            }
            KDKPtr<BoardDevice> device;
            device.Attach(new BoardDevice(id, KCS_STYLE_OFFERED));
            boards->devices.push_back(device);
            Say("board " + std::to_string(id));
        } else if (command == "boarddoc") {
            std::string name;
            in >> name;
            BoardDocument document;
            if (KDKWindowFactory.IsValid() &&
                KDKWindowFactory->CreateWindow(kpl::FromUtf8(name).c_str(), 10, 10, 400, 300, KWS_STYLE_CAPTION, 0,
                                               nullptr, &document.host))
                document.manager.Attach(KOMDocumentManagerImpl::Create(kpl::FromUtf8(name).c_str(), document.host.Get(),
                                                                       KOM_DM_DEVICES));
            if (document.manager.IsValid()) {
                document.view.Attach(new RecordingView());
                document.manager->AddView(document.view.Get());
                document.manager->SetActiveView(document.view.Get());
                boardDocuments[name] = document;
            }
            Say("boarddoc " + (document.manager.IsValid() ? name : std::string("-")));
        } else if (command == "connect") {
            std::string name;
            uint32_t id = 0;
            in >> name >> id;
            auto it = boardDocuments.find(name);
            if (it == boardDocuments.end()) {
                Say("connected -");
                continue;
            }
            KDKPtr<BoardDevice> device;
            if (boards.IsValid())
                for (auto& board : boards->devices)
                    if (board->uniqueId == id) device = board;
            it->second.manager->ConnectDevice(device.Get());
            Say("connected " + attachedText(it->second.manager.Get()));
        } else if (command == "device") {
            std::string name;
            in >> name;
            Serve(0);
            auto it = boardDocuments.find(name);
            Say("device " + (it == boardDocuments.end() ? std::string("-") : attachedText(it->second.manager.Get())));
        } else if (command == "owns") {
            std::string name;
            KOM_DEVICE_ID device{};
            in >> name >> device.productId >> device.deviceId >> device.netId;
            auto it = boardDocuments.find(name);
            KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
            const bool owns = it != boardDocuments.end() && manager != nullptr &&
                              manager->IsDeviceAttached(it->second.manager.Get(), device);
            Say(std::string("owns ") + (owns ? "1" : "0"));
        } else if (command == "bar" && host) {
            kpl::UseSimulatedUsb(true);
            bar = std::make_shared<SimCaptureBar>();
            bar->SetStoredInk(SimCaptureBar::OneStoredStroke());
            std::string when;
            in >> when;
            if (when != "later") barPath = kpl::UsbSimPlug(bar);
            Say("bar");
        } else if (command == "plug" && host && bar && barPath.empty()) {
            barPath = kpl::UsbSimPlug(bar);
            Say("plugged");
        } else if (command == "autodownload") {
            int on = 0;
            in >> on;
            KOMSettingsManager* s = KOMEditorModule().settingsManager.Get();
            if (s != nullptr)
                s->SetNotebookSettings(s->GetAntialiasing(), s->GetAutoRecovery(), s->GetAudioFeedback(),
                                       s->GetFullScreenBorder(), s->GetConnectOnNew(), s->GetWakeOnWrite(), on != 0,
                                       s->GetClearLocalStorage(), s->GetTrashCan(), s->GetOverrideLaunchButton(), nullptr);
            Say("autodownload " + std::to_string(s != nullptr && s->GetAutoDownloadInk() ? 1 : 0));
        } else if (command == "takedevice") {
            std::string name;
            in >> name;
            auto it = boardDocuments.find(name);
            KOSRef<KCSDeviceManager> devices = Service<KCSDeviceManager>(root.get(), IID_KCSDeviceManager);
            KDKPtr<KCSDevice> device;
            for (int i = 0; it != boardDocuments.end() && devices && i < 200 && !device.IsValid(); ++i) {
                KDKPtr<KOSList> list;
                KOSInterface* head = nullptr;
                if (devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) && list.IsValid() && list->GetHead(&head))
                    device = KOMQuery<KCSDevice>(head, IID_KCSDevice);
                if (!device.IsValid()) Serve(10);
            }
            if (device.IsValid()) it->second.manager->ConnectDevice(device.Get());
            Serve(0);
            KDKPtr<KCSLocalStorage> storage;
            const bool stored = device.IsValid() &&
                                device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)) &&
                                storage.IsValid();
            Say("took " + (it == boardDocuments.end() ? std::string("-") : attachedText(it->second.manager.Get())) + " " +
                (stored ? std::to_string(storage->GetStoredSize()) : std::string("-")));
        } else if (command == "download") {
            std::string name;
            in >> name;
            auto it = boardDocuments.find(name);
            const bool done =
                it != boardDocuments.end() && it->second.manager->ExecuteCommand(KOM_COMMAND_DOWNLOAD_INK, nullptr);
            Say(std::string("download ") + (done ? "1" : "0"));
        } else if (command == "strokes") {
            std::string name;
            uint32_t wanted = 0;
            in >> name >> wanted;
            auto it = boardDocuments.find(name);
            auto count = [&]() -> uint32_t {
                KDKPtr<KOMDocumentObject> document;
                KDKPtr<KOMPageObject> page;
                if (it == boardDocuments.end() || !it->second.manager->GetDocument(&document) || !document.IsValid() ||
                    !document->GetCurrentPage(&page) || !page.IsValid())
                    return 0;
                uint32_t objects = 0;
                for (uint32_t i = 0; i < page->GetChildCount(); ++i) {
                    KDKPtr<KOMObject> layer;
                    KDKPtr<KOMGroupObject> group;
                    if (page->GetChild(i, &layer) && (group = KOMQuery<KOMGroupObject>(layer.Get(), IID_KOMGroupObject)).IsValid())
                        objects += group->GetChildCount();
                }
                return objects;
            };
            for (int i = 0; i < 500 && count() < wanted; ++i) Serve(10);
            Say("strokes " + std::to_string(count()));
        } else if (command == "stop") {
            break;
        }
    }
    while (!peerWindows.empty()) dropWindow(peerWindows.begin()->first);
    for (auto& [name, document] : boardDocuments) {
        document.manager->RemoveView(document.view.Get());
        document.manager.Release();
        document.host->Close();
    }
    // The closed windows go on the window thread.
    for (int i = 0; !boardDocuments.empty() && i < 5; ++i) Serve(20);
    boardDocuments.clear();
    if (boards.IsValid()) root->UnregisterService(&IID_KCSDeviceManager);
    boards.Release();
    if (onX) Serve(50);
    if (module != nullptr) {
        if (KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get())
            for (auto& document : recoveryDocuments) recovery->DetachDocument(document.Get());
        recoveryDocuments.clear();
        for (auto& s : sources) eventHost->RemoveListener(s.get(), listener.get());
        sources.clear();
        listener.reset();
        eventHost.reset();
        module->Stop();
        module->Uninitialize();
        module->Release();
    }
    own.clear();
    core->Stop();
    if (host) root->UnregisterService(&IID_KCECommandManager);
    commands.reset();
    apps.reset();
    system.reset();
    root.reset();
    core->Release();
    if (!barPath.empty()) kpl::UsbSimUnplug(barPath);
    Say("stopped");
    return 0;
}
