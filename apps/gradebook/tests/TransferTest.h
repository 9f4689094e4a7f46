// The import, export and report commands' setting: the main window over a gradebook of the
// test's own whose serializers are the root's service, as the vote module registers them; a
// folder for the files; the file windows answered by a script (a path typed, a file type
// chosen, the offered types read).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GradebookWindowTest.h"
#include "KVMSerializerManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSIO.h"
#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kvm/KVMSerializer.h"

class TransferTest : public GradebookMainTest {
protected:
    void SetUp() override
    {
        GradebookMainTest::SetUp();
        ASSERT_TRUE(KDKRoot->RegisterService(&IID_KVMSerializerManager,
                                             static_cast<KVMSerializerManager*>(KVMSerializers)));
        folder = ::testing::TempDir() + "transfer." + std::to_string(getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        kpl::SetCommonDialogScript(nullptr);
        if (window != nullptr) WaitForImports();
        KDKRoot->UnregisterService(&IID_KVMSerializerManager);
        GradebookMainTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    void Run(uint32_t code) { window->RunCommand(window->CommandId(code)); }
    void WaitForImports()
    {
        for (int i = 0; i < 1000 && window->ImportRunning(); ++i) Settle(5);
        Settle();
    }
    std::u16string Path(const std::string& name) const { return kpl::FromUtf8(folder + name); }
    static KDKPtr<KVMSerializer> Serializer(const char16_t* type)
    {
        KDKPtr<KVMSerializer> found;
        EXPECT_TRUE(KVMSerializers->GetSerializer(type, &found));
        return found;
    }
    static KDKPtr<KOSList> ListOf(std::initializer_list<KOSInterface*> items)
    {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
        for (KOSInterface* item : items) list->AddTail(item);
        return list;
    }
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A written text file (UTF-16 after FF FE) as UTF-8; other files as they are.
    static std::string TextFile(const std::string& path)
    {
        const std::string bytes = Bytes(path);
        if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return bytes;
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        return kpl::ToUtf8(text);
    }
    // A zip at <folder>/name with one entry.
    void Zip(const std::string& name, const char16_t* entry, const std::string& bytes)
    {
        KDKPtr<KOSZipFileIO> zip;
        uint32_t done = 0;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(Path(name).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(entry));
        ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }
    static size_t Count(KOSList* list) { return list != nullptr ? list->GetCount() : 0; }
    static size_t ClassCount()
    {
        KDKPtr<KOSList> classes;
        KSAVoteManager->GetClasses(&classes);
        return Count(classes.Get());
    }
    static size_t StudentCount()
    {
        KDKPtr<KOSList> students;
        KSAVoteManager->GetStudents(&students);
        return Count(students.Get());
    }
    static size_t StudentsOf(KVMClass* owner)
    {
        KDKPtr<KOSList> students;
        owner->GetStudents(&students, 1);
        return Count(students.Get());
    }

    // The next file windows: the types and the name offered are recorded; `name` goes into the name field,
    // the type whose text starts with `type` is chosen (none: left as offered), then OK; an
    // empty name cancels.
    void AnswerFileWindow(const std::string& name, const char16_t* type = nullptr)
    {
        const std::string prefix = type != nullptr ? kpl::ToUtf8(type) : std::string();
        kpl::SetCommonDialogScript([this, name, prefix](const kpl::CommonDialogRequest& r) {
            const kpl::HWND types = kpl::GetDlgItem(r.dialog, kpl::cmb1);
            offeredTypes.clear();
            const auto count = kpl::SendMessage(types, kpl::CB_GETCOUNT, 0, 0);
            for (kpl::LRESULT i = 0; i < count; ++i) {
                char16_t text[256] = {};
                kpl::SendMessage(types, kpl::CB_GETLBTEXT, static_cast<kpl::WPARAM>(i), reinterpret_cast<kpl::LPARAM>(text));
                offeredTypes.push_back(Narrow(text));
            }
            ++fileWindows;
            char16_t shown[256] = {};
            kpl::GetWindowText(kpl::GetDlgItem(r.dialog, kpl::edt1), shown, 256);
            offeredName = Narrow(shown);
            if (name.empty()) return kpl::IDCANCEL;
            for (size_t i = 0; !prefix.empty() && i < offeredTypes.size(); ++i) {
                if (offeredTypes[i].rfind(prefix, 0) != 0) continue;
                kpl::SendMessage(types, kpl::CB_SETCURSEL, static_cast<kpl::WPARAM>(i), 0);
                kpl::SendMessage(r.dialog, kpl::WM_COMMAND, kpl::MAKEWPARAM(kpl::cmb1, kpl::CBN_SELCHANGE),
                                 reinterpret_cast<kpl::LPARAM>(types));
            }
            kpl::SetWindowText(kpl::GetDlgItem(r.dialog, kpl::edt1), kpl::FromUtf8(name).c_str());
            return kpl::IDOK;
        });
    }

    std::string folder;
    std::vector<std::string> offeredTypes;
    std::string offeredName; // the name the last file window started with
    int fileWindows = 0;
};
