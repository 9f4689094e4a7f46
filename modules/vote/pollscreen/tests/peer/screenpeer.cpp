// Another program of the desktop with a vote view: its core (a client of the system process's
// bus) loads the window, graphics, multimedia, vote model and vote device modules of the install
// it is given; the program makes the vote view module object itself and one vote view manager on
// a hidden window, with a toolbar side that counts the answers. Commands arrive on standard input,
// answers and events leave on standard output, one line each. The thread that reads the commands
// is the GUI thread: it serves its queue between them. The bus rendezvous and port and the user's
// folders come from the environment. Every wait is bounded.
//
//   screenpeer manifest <file>   writes the manifest of the program "screenpeer" (an .kmf file)
//
//   screenpeer client <install>
//     start             start the core, registers as a running "screenpeer" (the system process
//                       learns of its end), starts the module and the manager; waits for the
//                       master device
//                                                                   [started <0|1>]
//     poll <class>      makes the class current, starts a session if there is none, adds a
//                       question of four answers and polls it   [poll <0|1> <question id>]
//     capture <0|1>     sets "Capture Image" of the shared settings  [capture <0|1>]
//     owner             the activity owner the shared settings hold  [owner <process> <manager>]
//     number            this process and its manager's number        [number <process> <manager>]
//     state             the manager's activity state and answer count [state <state> <count>]
//     units             the unit count of each listed vote device     [units <n> ...]
//     results           the question results window of a vote toolbar on the manager, opened by
//                       the toolbar's command and ended at the display's first paint: the time
//                       from the command to the end of that paint and the answers the display
//                       counts                               [results <0|1> <microseconds> <answers>]
//     stop                                                           [stopped]
//   Events: "activity started", "activity stopped", "activity ended", "answers <count>", and
//   "record <0|1>" when the poll's question result record was built after its end.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "KOSApplicationImpl.h"
#include "KOSCoreImpl.h"
#include "KOSZipFileIOImpl.h"
#include "KOSModuleImpl.h"
#include "KVMToolbarLink.h"
#include "KVMVoteViewResultDisplays.h"
#include "KVMVoteViewResultsWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewModule.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Root flag of a program that is a client of the message bus.
constexpr uint32_t kBusClient = 0x2;

void Say(const std::string& line) { std::cout << line << std::endl; }

// The calls the modules carry to the GUI thread run where the core hands them over.
bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

void Pump()
{
    kpl::MSG message;
    while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
        kpl::TranslateMessage(&message);
        kpl::DispatchMessage(&message);
    }
}

// Serves the GUI queue until `done` holds or `seconds` have passed.
bool PumpUntil(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        Pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Tells the activity's course; when a poll ends it builds the question's result record, as the
// results window does.
class PrintingHost final : public KVMVoteViewManagerCallback {
public:
    void OnAssessmentStarted() override { Say("activity started"); }
    void OnAssessmentStopped() override { Say("activity stopped"); }
    void OnActivityEnded() override
    {
        Say("activity ended");
        KDKPtr<KOSXMLElement> record;
        if (manager != nullptr && question.IsValid())
            Say(std::string("record ") + (manager->GetQuestionResult(question.Get(), &record) ? "1" : "0"));
    }
    KVMVoteViewManager* manager = nullptr;
    KDKPtr<KVMQuestion> question;
};

// The toolbar's side: only the answer count is told.
class CountingToolbar final : public KVMToolbarLink {
public:
    void UpdateState() override {}
    void AddClass(KVMClass*) override {}
    void RemoveClass(KVMClass*) override {}
    void RenameClass(KVMClass*) override {}
    void SelectClassByName(const char16_t*) override {}
    void UpdateAttendance(KVMStudent*) override {}
    void RemoveAnsweredStudent(KVMStudent*) override {}
    void UpdateRaisedHands() override {}
    void SetResponseCount(uint32_t count) override
    {
        if (count != 0) Say("answers " + std::to_string(count));
    }
    void StartTimers() override {}
    void StopTimers() override {}
};

// Watches a results window: at the end of its display's first paint it takes the time and the
// answers the display counts, and ends the dialog. A dialog that has not painted after 60 s is
// ended with nothing taken.
class FirstPaint final : public KDKWindow<KWSWindow> {
public:
    static uint32_t Run(KVMVoteViewResultsWindow* window, KWSWindow* owner)
    {
        FirstPaint probe(window);
        KWSWindow* dialog = window->GetWindow();
        if (dialog == nullptr || !probe.m_listener.IsValid()) return window->RunModal(owner);
        // Added after the dialog's own listener, it sees a paint once the dialog has drawn it.
        dialog->AddListener(probe.m_listener.Get());
        current = &probe;
        const kpl::UINT_PTR guard = kpl::SetTimer(nullptr, 0, 60000, [](kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD) {
            if (current != nullptr && current->m_results->GetWindow() != nullptr) current->m_results->GetWindow()->EndModal(0);
        });
        const uint32_t result = window->RunModal(owner);
        kpl::KillTimer(nullptr, guard);
        current = nullptr;
        dialog->RemoveListener(probe.m_listener.Get());
        return result;
    }
    void OnPaint(KWSWindow* window, KGSGraphics*, KOSRECT) override
    {
        if (painted || m_results->GetDisplayWindow() == nullptr || window == nullptr ||
            window->GetID() != m_results->GetDisplayWindow()->GetID())
            return;
        painted = std::chrono::steady_clock::now();
        if (const auto* display = static_cast<KVMQuestionResultDisplay*>(m_results->GetDisplay()))
            for (const auto& answer : display->GetAnswers()) answers += answer.count;
        m_results->GetWindow()->EndModal(1);
    }

    static inline FirstPaint* current = nullptr;
    static inline std::optional<std::chrono::steady_clock::time_point> painted;
    static inline uint32_t answers = 0;

private:
    explicit FirstPaint(KVMVoteViewResultsWindow* results) : m_results(results) {}
    KVMVoteViewResultsWindow* m_results;
};

KDKPtr<KVMClass> ClassNamed(const std::u16string& name)
{
    KDKPtr<KOSList> classes;
    KDKPtr<KOSEnumeration> items;
    if (!KVMVoteView().model.IsValid() || !KVMVoteView().model->GetClasses(&classes) ||
        !classes->GetEnumeration(&items))
        return {};
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) break;
        auto* cls = static_cast<KVMClass*>(item);
        KDKPtr<KOSString> text;
        if (cls->GetName(&text) && text.IsValid() && name == text->GetBuffer()) return KDKPtr<KVMClass>(cls);
    }
    return {};
}

bool WriteManifest(const std::string& path)
{
    const std::string xml = R"(<APPLICATION SYSNAME="screenpeer" NAME="Screen Peer" TARGET="/bin/true"/>)";
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    return zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE) && zip->OpenEntry(u"manifest.xml") &&
           zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr) && zip->CloseEntry() && zip->Close();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "manifest") return WriteManifest(argv[2]) ? 0 : 1;
    if (argc < 3 || std::string(argv[1]) != "client") return 2;
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    auto* core = new KOSCoreImpl(kBusClient, kpl::FromUtf8(argv[2]));
    KOSRef<KOSRoot> root(core->GetRoot());
    KOSModuleImpl* module = nullptr;
    KDKPtr<KWSWindow> window;
    KDKPtr<KVMVoteViewManager> held;
    KDKPtr<KOSApplicationInstance> registered;
    KVMVoteViewManagerImpl* manager = nullptr;
    PrintingHost host;
    CountingToolbar toolbar;

    std::string buffer;
    bool running = true;
    while (running) {
        Pump();
        pollfd input{0, POLLIN, 0};
        if (poll(&input, 1, 2) > 0) {
            char bytes[512];
            const ssize_t n = read(0, bytes, sizeof bytes);
            if (n <= 0) break;
            buffer.append(bytes, static_cast<size_t>(n));
        }
        for (size_t end = buffer.find('\n'); running && end != std::string::npos; end = buffer.find('\n')) {
            std::istringstream in(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            std::string command;
            in >> command;
            if (command == "start") {
                const GUID wanted[] = {IID_KWSWindowManager,   IID_KWSWindowFactory,     IID_KWSWindowSystem,
                                       IID_KGSGraphicsFactory, IID_KMSMultimediaFactory, IID_KMSMultimediaManager,
                                       IID_KMSMultimediaSystem, IID_KMSAudioManager,     IID_KVMManager,
                                       IID_KVDDeviceManager};
                bool ok = core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted,
                                      static_cast<uint32_t>(std::size(wanted)));
                if (ok) {
                    KDKPtr<KOSInterface> service;
                    KDKPtr<KOSApplicationManager> applications;
                    KDKPtr<KOSApplication> application;
                    ok = root->GetService(&IID_KOSApplicationManager, &service) && service.IsValid() &&
                         service->QueryInterface(&IID_KOSApplicationManager, reinterpret_cast<void**>(&applications)) &&
                         applications->GetApplication(u"screenpeer", &application) &&
                         static_cast<KOSApplicationImpl*>(application.Get())->RegisterCurrentInstance(&registered);
                }
                if (ok) {
                    module = new KOSModuleImpl(root.get());
                    ok = module->Initialize() && module->Start() && KVMVoteView().settings.IsValid() &&
                         KDKWindowFactory.IsValid() &&
                         KDKWindowFactory->CreateWindow(u"peer", 0, 0, 300, 200, 0, 0, nullptr, &window);
                }
                if (ok) {
                    manager = new KVMVoteViewManagerImpl(window.Get(), &host);
                    held.Attach(manager);
                    host.manager = manager;
                    manager->SetToolbar(&toolbar);
                    ok = PumpUntil([&] { return manager->IsDeviceConnected(); }, 60);
                }
                Say(std::string("started ") + (ok ? "1" : "0"));
            } else if (command == "poll" && manager != nullptr) {
                std::string name;
                in >> name;
                KDKPtr<KVMClass> cls = ClassNamed(kpl::FromUtf8(name));
                KDKPtr<KVMSession> session;
                KDKPtr<KVMQuestion> question;
                KDKPtr<KOSList> questions;
                bool ok = cls.IsValid();
                if (ok) {
                    manager->SetClass(cls.Get());
                    ok = manager->GetSession(&session) || (manager->StartSession(0) && manager->GetSession(&session));
                }
                ok = ok && session->CreateQuestion(2, &question) && KDKObjectFactory->CreateList(&questions);
                KDKPtr<KOSArray> answers;
                ok = ok && KDKObjectFactory->CreateArray(&answers);
                for (const char16_t* text : {u"A", u"B", u"C", u"D"}) {
                    KDKPtr<KOSString> answer;
                    if (ok && KDKObjectFactory->CreateString(text, &answer)) answers->Add(answer.Get());
                }
                if (ok) {
                    question->SetText(u"Which?");
                    question->SetAnswers(answers.Get());
                    questions->AddTail(question.Get());
                    host.question = question;
                    ok = manager->StartAssessment(questions.Get(), false);
                }
                Say(std::string("poll ") + (ok ? "1 " : "0 ") + std::to_string(question.IsValid() ? question->GetId() : 0));
            } else if (command == "capture") {
                int on = 0;
                in >> on;
                const bool ok = KVMVoteView().settings.IsValid();
                if (ok) KVMVoteView().settings->SetCaptureImage(on != 0);
                Say(std::string("capture ") + (ok ? "1" : "0"));
            } else if (command == "owner") {
                uint32_t process = 0, number = 0;
                if (KVMVoteView().settings.IsValid()) KVMVoteView().settings->GetOwner(&process, &number);
                Say("owner " + std::to_string(process) + " " + std::to_string(number));
            } else if (command == "number" && manager != nullptr) {
                Say("number " + std::to_string(KDKSystem->GetProcessId()) + " " + std::to_string(manager->GetManagerNumber()));
            } else if (command == "state" && manager != nullptr) {
                Say("state " + std::to_string(manager->GetActivityState()) + " " +
                    std::to_string(manager->GetResponseCount()));
            } else if (command == "units") {
                KDKPtr<KOSList> devices;
                KDKPtr<KOSEnumeration> items;
                std::string line = "units";
                if (KVMVoteView().devices.IsValid() && KVMVoteView().devices->GetDevices(&devices, 1) &&
                    devices->GetEnumeration(&items))
                    while (items->HasMoreElements()) {
                        KOSInterface* item = nullptr;
                        if (!items->GetNextElement(&item) || item == nullptr) break;
                        line += " " + std::to_string(static_cast<KVDDevice*>(item)->GetUnitCount());
                    }
                Say(line);
            } else if (command == "results" && manager != nullptr) {
                // A toolbar on the manager for the command; the answers' counter takes its place again after.
                KDKPtr<KVMVoteViewToolbar> made;
                made.Attach(new KVMVoteViewToolbarImpl(0x19, nullptr, manager, window.Get()));
                auto* bar = static_cast<KVMVoteViewToolbarImpl*>(made.Get());
                KVMVoteViewToolbarImpl::RunResultsWindowHook() = FirstPaint::Run;
                FirstPaint::painted.reset();
                FirstPaint::answers = 0;
                const auto begin = std::chrono::steady_clock::now();
                bar->OnCommand(nullptr, bar->GetCommand(u"BUTTON_QUESTION_RESULTS"));
                const auto took = FirstPaint::painted.value_or(begin) - begin;
                made.Release();
                Pump();
                manager->SetToolbar(&toolbar);
                Say(std::string("results ") + (FirstPaint::painted ? "1 " : "0 ") +
                    std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()) + " " +
                    std::to_string(FirstPaint::answers));
            } else if (command == "stop") {
                running = false;
            }
        }
    }
    host.question.Release();
    host.manager = nullptr;
    held.Release();
    registered.Release();
    if (window.IsValid()) window->Close();
    Pump();
    window.Release();
    if (module != nullptr) {
        module->Stop();
        module->Uninitialize();
        module->Release();
    }
    KDKDisconnectCore();
    core->Stop();
    core->Release();
    Say("stopped");
    return 0;
}
