// The vote module's files over a large gradebook: 30 classes of 30 students, each class with 10
// sessions of 20 questions (180,000 responses) and attendance on every session day. Measured: the
// 30 Class Students Reports, each with a linked page per student listing every answer; the
// archive export of all classes and its import.
#include <benchmark/benchmark.h>

#include <fstream>

#include "KVMDatabase.h"
#include "KVMSerializerManagerImpl.h"
#include "KVMSmallGradebook.h"
#include "kvm/KVMSerializer.h"

namespace {

struct LargeGradebook {
    LargeGradebook() : small("kavra-report-bench", 0)
    {
        folder = std::getenv("TMPDIR");
        std::ofstream(folder + "/template.html")
            << "<h1>$$CLASS_NAME$$</h1>$$FOR_EACH_STUDENT$$<a href=\"$$STUDENT_HYPERLINK$$\">$$STUDENT_NAME$$</a> "
               "$$CLASS_STUDENT_GRADE$$<br>$$END_FOR$$";
        std::ofstream(folder + "/data.html")
            << "<h1>$$STUDENT_NAME$$</h1>$$FOR_EACH_SESSION$$<h2>$$SESSION_NAME$$ $$SESSION_STUDENT_SCORE$$</h2>"
               "$$FOR_EACH_QUESTION$$$$QUESTION_NUMBER$$: $$STUDENT_ANSWER_SHORT$$ ($$QUESTION_CORRECT_ANSWER_SHORT$$) "
               "$$END_FOR$$$$END_FOR$$";
        KDKPtr<KOSArray> answers;
        if (!KDKObjectFactory->CreateArray(&answers)) abort();
        for (const char16_t* text : {u"one", u"two", u"three", u"four"}) {
            KDKPtr<KOSString> s;
            KDKObjectFactory->CreateString(text, &s);
            answers->Add(s.Get());
        }
        for (int c = 0; c < 30; ++c) {
            KVMLock lock;
            KVMDatabase->BeginWrite();
            KDKPtr<KVMClass> made;
            const std::u16string name = kpl::FromUtf8("Class " + std::to_string(c));
            if (!KVMManager_->CreateClass(name.c_str(), false, &made)) abort();
            std::vector<KDKPtr<KVMStudent>> students;
            for (int s = 0; s < 30; ++s) {
                KDKPtr<KVMStudent> student;
                if (!KVMManager_->CreateStudent(u"First", u"", u"Last", false, &student) ||
                    !made->AddStudent(student.Get()))
                    abort();
                students.push_back(student);
            }
            for (int d = 0; d < 10; ++d) {
                const KOS_DATETIME day{2012, 3, 0, static_cast<uint16_t>(d + 1), 9, 0, 0, 0};
                KDKPtr<KVMSession> session;
                if (!made->CreateSession(u"Quiz", 0, day, &session)) abort();
                for (const auto& student : students) student->SetAttendance(day, made.Get(), 1);
                for (int q = 0; q < 20; ++q) {
                    KDKPtr<KVMQuestion> question;
                    if (!session->CreateQuestion(2, &question) || !question->SetAnswers(answers.Get()) ||
                        !question->SetCorrectAnswer(1 << (q % 4)))
                        abort();
                    for (size_t s = 0; s < students.size(); ++s)
                        question->SetResponse(students[s].Get(), 1 << ((q + s) % 4), 1000);
                }
            }
            KVMDatabase->CommitWrite();
            classes.push_back(made);
        }
    }
    KDKPtr<KVMSerializer> Serializer(const char16_t* type)
    {
        KDKPtr<KVMSerializer> found;
        if (!KVMSerializers->GetSerializer(type, &found)) abort();
        return found;
    }

    KVMSmallGradebook small;
    std::string folder;
    std::vector<KDKPtr<KVMClass>> classes;
};

// Made at its first use and ended at exit, which removes its folder (the gradebook, the templates
// and the reports and archives written into it).
LargeGradebook& Large()
{
    static LargeGradebook large;
    return large;
}

} // namespace

static void ClassStudentsReports(benchmark::State& state)
{
    LargeGradebook& large = Large();
    KDKPtr<KVMSerializer> report = large.Serializer(u"kavra/vote-report-class-students");
    const std::u16string templates = kpl::FromUtf8(large.folder);
    for (auto _ : state) {
        for (size_t c = 0; c < large.classes.size(); ++c) {
            KDKPtr<KOSList> items, students;
            KDKObjectFactory->CreateList(&items);
            items->AddTail(large.classes[c].Get());
            large.classes[c]->GetStudents(&students, 0);
            KDKPtr<KOSEnumeration> each;
            students->GetEnumeration(&each);
            while (each->HasMoreElements()) {
                KOSInterface* student = nullptr;
                if (each->GetNextElement(&student)) items->AddTail(student);
            }
            const std::u16string output = kpl::FromUtf8(large.folder + "/report" + std::to_string(c) + ".html");
            if (report->Export(output.c_str(), items.Get(), nullptr, templates.c_str()) != KVM_SERIALIZER_OK)
                state.SkipWithError("report failed");
        }
    }
}
BENCHMARK(ClassStudentsReports)->Unit(benchmark::kMillisecond)->Iterations(3);

static void ArchiveExportAndImport(benchmark::State& state)
{
    LargeGradebook& large = Large();
    KDKPtr<KVMSerializer> archive = large.Serializer(u"kavra/vote-archive-database");
    const std::u16string path = kpl::FromUtf8(large.folder + "/all.kva");
    for (auto _ : state) {
        KDKPtr<KOSList> items;
        KDKObjectFactory->CreateList(&items);
        for (const auto& made : large.classes) items->AddTail(made.Get());
        if (state.range(0) == 0) {
            if (archive->Export(path.c_str(), items.Get(), nullptr) != KVM_SERIALIZER_OK) state.SkipWithError("export");
        } else if (archive->Import(path.c_str(), nullptr, nullptr) != KVM_SERIALIZER_OK) {
            state.SkipWithError("import");
        }
    }
}
BENCHMARK(ArchiveExportAndImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
