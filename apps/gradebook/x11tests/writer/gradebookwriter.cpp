// Another program of the desktop that writes the user's gradebook through the vote model while
// the gradebook shows it. Commands on standard input, one answer line each on standard output;
// the bus rendezvous and port and the data folder come from the environment.
//
//   gradebookwriter <install>
//     start                       start the core as a bus client, get the manager  [started <0|1>]
//     road                        classes "Art" and "Math 7"; Lee Ann, Ray Bob and Zed Cy in Math 7,
//                                 present on 2012-03-19 with a two-question quiz at 9:00 and a
//                                 homework of 10 points at 10:00                     [road <0|1>]
//     respond <q> <s> <value>     question q (0 or 1) of the quiz, student s (0 to 2) [responded <0|1>]
//     score <s> <value>           stores the student's homework score              [scored <0|1>]
//     homework <s>                the student's stored homework score              [homework <0|1> <score>]
//     sessions, students          how many sessions or students Math 7 has         [sessions|students <n>]
//     find [<class>]              the class of that name (Math 7 when none) as the gradebook
//                                 holds it now, the one the other commands use      [found <0|1>]
//     student <first> <last>      a new student in Math 7                           [student <0|1>]
//     names                       Math 7's students, "first last" joined by "|"     [names <list>]
//     studentlist <path>          Math 7's students written as the TXT student list [studentlist <0|1>]
//     stop
#include <iostream>
#include <sstream>
#include <string>

#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMSerializer.h"

namespace {

constexpr uint32_t kBusClient = 0x2;

void Say(const std::string& line) { std::cout << line << std::endl; }

bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

KOS_DATETIME At(int hour)
{
    KOS_DATETIME day{};
    day.year = 2012;
    day.month = 3;
    day.day = 19;
    day.hour = static_cast<uint16_t>(hour);
    return day;
}

struct Road {
    KDKPtr<KVMClass> art, math;
    KDKPtr<KVMStudent> students[3];
    KDKPtr<KVMSession> quiz, homework;
    KDKPtr<KVMQuestion> questions[2];

    bool Make(KVMManager* manager)
    {
        const char16_t* names[3][2] = {{u"Ann", u"Lee"}, {u"Bob", u"Ray"}, {u"Cy", u"Zed"}};
        bool ok = manager->CreateClass(u"Art", false, &art) && manager->CreateClass(u"Math 7", false, &math);
        for (int i = 0; ok && i < 3; ++i)
            ok = manager->CreateStudent(names[i][0], u"", names[i][1], false, &students[i]) &&
                 math->AddStudent(students[i].Get()) &&
                 students[i]->SetAttendance(At(0), math.Get(), KVM_ATTENDANCE_PRESENT);
        ok = ok && math->CreateSession(u"Quiz", KVM_SESSION_TEST, At(9), &quiz) &&
             math->CreateSession(u"Homework", KVM_SESSION_HOMEWORK, At(10), &homework) && homework->SetPoints(10.0f);
        for (int i = 0; ok && i < 2; ++i)
            ok = quiz->CreateQuestion(2, &questions[i]) && questions[i]->SetCorrectAnswer(1) &&
                 questions[i]->SetWeight(1.0f);
        return ok;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    auto* core = new KOSCoreImpl(kBusClient, kpl::FromUtf8(argv[1]));
    KOSRoot* root = core->GetRoot();
    KDKPtr<KVMManager> manager;
    Road road;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            const GUID wanted[] = {IID_KVMManager};
            KOSInterface* service = nullptr;
            if (core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted, 1) &&
                root->GetService(&IID_KVMManager, &service) && service != nullptr) {
                service->QueryInterface(&IID_KVMManager, reinterpret_cast<void**>(&manager));
                service->Release();
            }
            Say(std::string("started ") + (manager.IsValid() ? "1" : "0"));
        } else if (command == "road" && manager.IsValid()) {
            Say(std::string("road ") + (road.Make(manager.Get()) ? "1" : "0"));
        } else if (command == "respond" && road.quiz.IsValid()) {
            int q = 0, s = 0, value = 0;
            in >> q >> s >> value;
            const bool ok = q >= 0 && q < 2 && s >= 0 && s < 3 &&
                            road.questions[q]->SetResponse(road.students[s].Get(), value, 4);
            Say(std::string("responded ") + (ok ? "1" : "0"));
        } else if (command == "score" && road.homework.IsValid()) {
            int s = 0;
            float value = 0;
            in >> s >> value;
            const bool ok = s >= 0 && s < 3 && road.homework->SetScore(road.students[s].Get(), value);
            Say(std::string("scored ") + (ok ? "1" : "0"));
        } else if (command == "homework" && road.homework.IsValid()) {
            int s = 0;
            in >> s;
            float score = 0, points = 0;
            int32_t time = 0;
            bool computed = true;
            const bool ok = s >= 0 && s < 3 &&
                            road.homework->GetScore(road.students[s].Get(), &score, &points, &time, &computed);
            std::ostringstream out;
            out << "homework " << (ok && !computed ? 1 : 0) << " " << score;
            Say(out.str());
        } else if ((command == "sessions" || command == "students") && road.math.IsValid()) {
            // How many sessions or students Math 7 has now.
            KDKPtr<KOSList> list;
            const bool ok = command == "sessions" ? road.math->GetSessions(&list, 0) : road.math->GetStudents(&list, 1);
            Say(command + " " + std::to_string(ok && list.IsValid() ? list->GetCount() : 0));
        } else if (command == "find" && manager.IsValid()) {
            std::string wanted;
            std::getline(in >> std::ws, wanted);
            const std::u16string name = wanted.empty() ? u"Math 7" : kpl::FromUtf8(wanted);
            road.math.Release();
            KDKPtr<KOSList> classes;
            KDKPtr<KOSEnumeration> items;
            if (manager->GetClasses(&classes) && classes->GetEnumeration(&items))
                while (items->HasMoreElements() && !road.math.IsValid()) {
                    KOSInterface* item = nullptr;
                    KDKPtr<KOSString> text;
                    if (items->GetNextElement(&item) && item != nullptr &&
                        static_cast<KVMClass*>(item)->GetName(&text) && text.IsValid() &&
                        std::u16string(text->GetBuffer()) == name)
                        road.math = static_cast<KVMClass*>(item);
                }
            Say(std::string("found ") + (road.math.IsValid() ? "1" : "0"));
        } else if (command == "student" && road.math.IsValid()) {
            std::string first, last;
            in >> first >> last;
            KDKPtr<KVMStudent> student;
            const bool ok = manager->CreateStudent(kpl::FromUtf8(first).c_str(), u"", kpl::FromUtf8(last).c_str(), false,
                                                   &student) &&
                            road.math->AddStudent(student.Get());
            Say(std::string("student ") + (ok ? "1" : "0"));
        } else if (command == "names" && road.math.IsValid()) {
            KDKPtr<KOSList> list;
            KDKPtr<KOSEnumeration> items;
            std::string names;
            if (road.math->GetStudents(&list, 1) && list->GetEnumeration(&items))
                while (items->HasMoreElements()) {
                    KOSInterface* item = nullptr;
                    KDKPtr<KOSString> first, last;
                    if (!items->GetNextElement(&item) || item == nullptr) continue;
                    static_cast<KVMStudent*>(item)->GetFirstName(&first);
                    static_cast<KVMStudent*>(item)->GetLastName(&last);
                    names += (names.empty() ? "" : "|") + kpl::ToUtf8(first->GetBuffer()) + " " +
                             kpl::ToUtf8(last->GetBuffer());
                }
            Say("names " + names);
        } else if (command == "studentlist" && road.math.IsValid()) {
            std::string path;
            in >> path;
            KOSInterface* service = nullptr;
            KDKPtr<KVMSerializerManager> serializers;
            KDKPtr<KVMSerializer> serializer;
            KDKPtr<KOSList> list;
            if (root->GetService(&IID_KVMSerializerManager, &service) && service != nullptr) {
                service->QueryInterface(&IID_KVMSerializerManager, reinterpret_cast<void**>(&serializers));
                service->Release();
            }
            const bool ok = serializers.IsValid() &&
                            serializers->GetSerializer(u"kavra/vote-archive-students-txt", &serializer) &&
                            road.math->GetStudents(&list, 1) &&
                            serializer->Export(kpl::FromUtf8(path).c_str(), list.Get(), nullptr) == 0;
            Say(std::string("studentlist ") + (ok ? "1" : "0"));
        } else if (command == "stop") {
            break;
        } else {
            Say("unknown");
        }
    }
    road = Road{};
    manager.Release();
    core->Stop();
    root->Release();
    core->Release();
    return 0;
}
