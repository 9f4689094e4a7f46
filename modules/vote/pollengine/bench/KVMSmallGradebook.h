// A small gradebook for programs that exercise the model outside a test fixture (the fuzz
// target, the benchmark): a core of this process over a folder of its own, the model over a
// file in it, and one class with its students, a session and a question.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KOSCoreImpl.h"
#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

struct KVMSmallGradebook {
    // Aborts when the model cannot be made: there is nothing to measure or fuzz without it.
    explicit KVMSmallGradebook(const char* stem, int students)
    {
        std::string folder = std::string("/tmp/") + stem + ".XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) abort();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, folder.c_str(), 1);
        m_folder = folder;
        core = new KOSCoreImpl(0, kpl::FromUtf8(folder));
        KOSRoot* root = core->GetRoot();
        KDKConnectCore(root, nullptr);
        root->Release();
        const std::u16string path = kpl::FromUtf8(folder + "/gradebook.db");
        if (!KVMStartModel(path.c_str())) abort();
        KOS_DATETIME day{2012, 3, 0, 7, 9, 0, 0, 0};
        if (!KVMManager_->CreateClass(u"Class", false, &owner) || !owner->CreateSession(u"Quiz", 0, day, &session) ||
            !session->CreateQuestion(0, &question) || !question->SetCorrectAnswer(1) || !question->SetWeight(1.0f))
            abort();
        for (int i = 0; i < students; ++i) {
            KVMStudent* student = nullptr;
            if (!KVMManager_->CreateStudent(u"First", u"", u"Last", false, &student) || !owner->AddStudent(student))
                abort();
            roster.push_back(student);
        }
    }
    ~KVMSmallGradebook()
    {
        for (KVMStudent* student : roster) student->Release();
        question->Release();
        session->Release();
        owner->Release();
        KVMStopModel();
        KDKDisconnectCore();
        core->Release();
        std::filesystem::remove_all(m_folder);
    }

    KOSCoreImpl* core = nullptr;
    KVMClass* owner = nullptr;
    KVMSession* session = nullptr;
    KVMQuestion* question = nullptr;
    std::vector<KVMStudent*> roster;

private:
    std::string m_folder;
};
