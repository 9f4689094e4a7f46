// A process of the desktop for the vote model across processes. Commands arrive on standard
// input, answers and events leave on standard output, one line each; the bus rendezvous and
// port and the data folder come from the environment.
//
//   pollenginepeer client <install>   another program: its core loads the vote module
//     start                     start the core, get the manager             [started <0|1>]
//     watch <class>             also print the class's own events as "classevent <group> <code>"
//     rename <class> <name>     KVMClass::SetName                          [renamed <0|1>]
//     name <class>              KVMClass::GetName                          [name <0|1> <text>]
//     respond <class> <student> <value>   the first question of the class's first session
//                                                                           [responded <0|1>]
//     response <class> <student>          GetResponse of that question     [response <0|1> <value>]
//     attend <class> <student> <y> <m> <d> <h> <min> <value>                [attended <0|1>]
//   Events: "event <group> <code> <first id> <name readable 0|1>", and for attendance events
//   "date <y> <m> <d> <h> <min>".
//
//   pollenginepeer open <install>     [ready], then after any line opens the user's gradebook
//                                     [open <0|1>] and ends at the next line
//
//   pollenginepeer writer <install> <path>  writes until killed, each success reported:
//     "made <class> <question> <student> <student> <student>", "response <class> <question> <student> <value>",
//     "attend <student> <class> <day> <value>", "deleted <class>"
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "KOSCoreImpl.h"
#include "KOSRef.h"
#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "kdk/KDKCore.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

// Root flag of a program that is a client of the message bus.
constexpr uint32_t kBusClient = 0x2;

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
    explicit EventPrinter(std::string prefix) : m_prefix(std::move(prefix)) {}
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        const uint32_t group = KOSEventGroupOf(code);
        std::string line = m_prefix + " " + std::to_string(group) + " " + std::to_string(KOSEventCodeOf(code));
        const KOS_EVENT_DATA* data = event->GetData();
        if (m_prefix == "event" && data->size >= sizeof(KVM_OBJECT_EVENT_DATA)) {
            void* first = static_cast<const KVM_OBJECT_EVENT_DATA*>(data)->object;
            if (group == KVM_GROUP_MANAGER && KOSEventCodeOf(code) <= KVM_CLASS_DELETED && first != nullptr) {
                auto* object = static_cast<KVMClass*>(first);
                KOSString* name = nullptr;
                const bool readable = object->GetName(&name);
                if (name != nullptr) name->Release();
                line += " " + std::to_string(object->GetId()) + " " + (readable ? "1" : "0");
            }
            if (group == KVM_GROUP_STUDENT && KOSEventCodeOf(code) == KVM_STUDENT_ATTENDANCE &&
                data->size >= sizeof(KVM_ATTENDANCE_EVENT_DATA)) {
                const KOS_DATETIME& d = static_cast<const KVM_ATTENDANCE_EVENT_DATA*>(data)->date;
                Say("date " + std::to_string(d.year) + " " + std::to_string(d.month) + " " + std::to_string(d.day) +
                    " " + std::to_string(d.hour) + " " + std::to_string(d.minute));
            }
        }
        Say(line);
    }

private:
    std::string m_prefix;
};

// The first question of the class's first session.
KOSRef<KVMQuestion> FirstQuestion(KVMManager* manager, uint32_t classId)
{
    KVMClass* owner = nullptr;
    if (!manager->GetClass(classId, &owner)) return {};
    KOSRef<KVMClass> held(owner);
    KOSList* sessions = nullptr;
    KOSInterface* head = nullptr;
    if (!owner->GetSessions(&sessions, 1) || !sessions->GetHead(&head)) {
        if (sessions != nullptr) sessions->Release();
        return {};
    }
    KOSList* questions = nullptr;
    KOSInterface* first = nullptr;
    KOSRef<KVMQuestion> question;
    if (static_cast<KVMSession*>(head)->GetQuestions(&questions, 1) && questions->GetHead(&first)) {
        first->AddRef();
        question = KOSRef<KVMQuestion>(static_cast<KVMQuestion*>(first));
    }
    if (questions != nullptr) questions->Release();
    sessions->Release();
    return question;
}

int RunClient(const std::string& install)
{
    auto* core = new KOSCoreImpl(kBusClient, kpl::FromUtf8(install));
    KOSRef<KOSRoot> root(core->GetRoot());
    EventPrinter printer("event"), classPrinter("classevent");
    KOSRef<KVMManager> manager;
    KOSRef<KOSEventSource> source, classSource;
    KOSRef<KOSEventListener> listener, classListener;
    KOSRef<KOSEventHost> eventHost;
    KOSRef<KOSEventFactory> events;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        uint32_t classId = 0, studentId = 0;
        if (command == "start") {
            const GUID wanted[] = {IID_KVMManager};
            if (core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted, 1))
                manager = Service<KVMManager>(root.get(), IID_KVMManager);
            events = Service<KOSEventFactory>(root.get(), IID_KOSEventFactory);
            if (manager && events) {
                KOSEventSource* s = nullptr;
                manager->GetEventSource(&s);
                source = KOSRef<KOSEventSource>(s);
                events->CreateEventListener(&printer, false, listener.out());
                events->GetEventHost(eventHost.out());
                if (source) eventHost->AddListener(source.get(), listener.get());
            }
            Say(std::string("started ") + (manager && source ? "1" : "0"));
        } else if (command == "watch" && manager) {
            in >> classId;
            KVMClass* owner = nullptr;
            if (manager->GetClass(classId, &owner)) {
                KOSEventSource* s = nullptr;
                owner->GetEventSource(&s);
                classSource = KOSRef<KOSEventSource>(s);
                owner->Release();
                events->CreateEventListener(&classPrinter, false, classListener.out());
                eventHost->AddListener(classSource.get(), classListener.get());
            }
            Say(std::string("watching ") + (classSource ? "1" : "0"));
        } else if (command == "rename" && manager) {
            std::string name;
            in >> classId >> name;
            KVMClass* owner = nullptr;
            const bool ok = manager->GetClass(classId, &owner) && owner->SetName(kpl::FromUtf8(name).c_str());
            if (owner != nullptr) owner->Release();
            Say(std::string("renamed ") + (ok ? "1" : "0"));
        } else if (command == "name" && manager) {
            in >> classId;
            KVMClass* owner = nullptr;
            KOSString* name = nullptr;
            const bool ok = manager->GetClass(classId, &owner) && owner->GetName(&name);
            Say(std::string("name ") + (ok ? "1 " + kpl::ToUtf8(name->GetBuffer()) : "0"));
            if (name != nullptr) name->Release();
            if (owner != nullptr) owner->Release();
        } else if ((command == "respond" || command == "response") && manager) {
            int32_t value = 0, time = 0;
            in >> classId >> studentId >> value;
            KOSRef<KVMQuestion> question = FirstQuestion(manager.get(), classId);
            KVMStudent* student = nullptr;
            bool ok = question && manager->GetStudent(studentId, &student);
            if (command == "respond") {
                ok = ok && question->SetResponse(student, value, 3);
                Say(std::string("responded ") + (ok ? "1" : "0"));
            } else {
                ok = ok && question->GetResponse(student, &value, &time);
                Say(std::string("response ") + (ok ? "1 " + std::to_string(value) : "0"));
            }
            if (student != nullptr) student->Release();
        } else if (command == "attend" && manager) {
            KOS_DATETIME day{};
            int32_t value = 0;
            in >> classId >> studentId >> day.year >> day.month >> day.day >> day.hour >> day.minute >> value;
            KVMClass* owner = nullptr;
            KVMStudent* student = nullptr;
            const bool ok = manager->GetClass(classId, &owner) && manager->GetStudent(studentId, &student) &&
                            student->SetAttendance(day, owner, value);
            if (owner != nullptr) owner->Release();
            if (student != nullptr) student->Release();
            Say(std::string("attended ") + (ok ? "1" : "0"));
        } else if (command == "stop") {
            break;
        }
    }
    if (eventHost) {
        if (source) eventHost->RemoveListener(source.get(), listener.get());
        if (classSource) eventHost->RemoveListener(classSource.get(), classListener.get());
    }
    listener.reset();
    classListener.reset();
    eventHost.reset();
    source.reset();
    classSource.reset();
    manager.reset();
    events.reset();
    core->Stop();
    root.reset();
    core->Release();
    Say("stopped");
    return 0;
}

// The core's services, not started (no bus, no system program), connected to the SDK for `body`,
// which makes the model; the model goes before the core.
template <class Body>
int WithModel(const std::string& install, Body body)
{
    auto* core = new KOSCoreImpl(0, kpl::FromUtf8(install));
    KOSRef<KOSRoot> root(core->GetRoot());
    body(KDKConnectCore(root.get(), nullptr));
    KVMStopModel();
    KDKDisconnectCore();
    root.reset();
    core->Release();
    return 0;
}

void Write()
{
    for (int round = 0;; ++round) {
        KDKPtr<KVMClass> owner;
        KDKPtr<KVMSession> session;
        KDKPtr<KVMQuestion> question;
        KDKPtr<KVMStudent> students[3];
        if (!KVMManager_->CreateClass(kpl::FromUtf8("Class " + std::to_string(round)).c_str(), false, &owner)) continue;
        bool made = owner->CreateSessionNow(u"Quiz", 0, &session) && session->CreateQuestion(0, &question);
        for (auto& student : students)
            made = made && KVMManager_->CreateStudent(u"A", u"B", u"C", false, &student) && owner->AddStudent(student.Get());
        if (!made) continue;
        Say("made " + std::to_string(owner->GetId()) + " " + std::to_string(question->GetId()) + " " +
            std::to_string(students[0]->GetId()) + " " + std::to_string(students[1]->GetId()) + " " +
            std::to_string(students[2]->GetId()));
        for (int value = 1; value <= 6; ++value) {
            KVMStudent* student = students[value % 3].Get();
            if (question->SetResponse(student, value, value))
                Say("response " + std::to_string(owner->GetId()) + " " + std::to_string(question->GetId()) + " " +
                    std::to_string(student->GetId()) + " " + std::to_string(value));
            KOS_DATETIME day{};
            day.year = 2012;
            day.month = 3;
            day.day = static_cast<uint16_t>(1 + round % 28);
            if (student->SetAttendance(day, owner.Get(), value % 4 + 1))
                Say("attend " + std::to_string(student->GetId()) + " " + std::to_string(owner->GetId()) + " " +
                    std::to_string(day.day) + " " + std::to_string(value % 4 + 1));
        }
        if (round % 2 == 0 && KVMManager_->DeleteClass(owner.Get())) Say("deleted " + std::to_string(owner->GetId()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    if (mode == "client") return RunClient(argv[2]);
    if (mode == "open") {
        return WithModel(argv[2], [](bool started) {
            Say("ready");
            std::string line;
            std::getline(std::cin, line);
            Say(std::string("open ") + (started && KVMStartModel() ? "1" : "0"));
            std::getline(std::cin, line);
        });
    }
    if (mode == "writer" && argc >= 4) {
        const std::u16string path = kpl::FromUtf8(argv[3]);
        return WithModel(argv[2], [&path](bool started) {
            if (!started || !KVMStartModel(path.c_str())) {
                Say("failed");
                return;
            }
            Say("writing");
            Write();
        });
    }
    return 2;
}
