// The recovery tests run the document manager's tests' core and host window with a recovery
// manager of their own in the module's state, over a state folder private to the test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "../documents/DocumentTest.h"
#include "KSARecoveryManagerImpl.h"
#include "TestEnvironment.h"
#include "kpl/format.h"

class RecoveryTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        stateHome = folder + "/state";
        stateEnv.emplace("XDG_STATE_HOME", stateHome);
        recovery.Attach(KSARecoveryManagerImpl::Create());
        ASSERT_TRUE(recovery.IsValid());
        KOMEditorModule().recoveryManager = recovery.Get();
        ASSERT_FALSE(recovery->InstanceId().empty());
    }
    void TearDown() override
    {
        Drop();
        KOMEditorModule().recoveryManager.Release();
        recovery.Release();
        DocumentTest::TearDown();
        stateEnv.reset();
    }

    std::string RecoveryFolder() const { return stateHome + "/kavra/kavraRecovery"; }
    std::string InFolder(const std::string& name) const { return RecoveryFolder() + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(InFolder(name)); }
    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(RecoveryFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The name of the copy of the current document under `title`, and of its backup.
    std::string CopyName(const std::string& title, bool backup = false)
    {
        const std::u16string name =
            recovery->MakeRecoveryName(kpl::FromUtf8(title), Document().Get());
        return (backup ? "_ink_" : "ink_") + kpl::ToUtf8(name) + ".irf";
    }
    // A notebook of `pages` pages written into the recovery folder as `name`.
    void PlantCopy(const std::string& name, uint32_t pages)
    {
        std::filesystem::create_directories(RecoveryFolder());
        KDKPtr<KOMSerializer> ink;
        ASSERT_TRUE(KOMEditorModule().serializerManager->GetSerializer(u"ink", &ink));
        KDKPtr<KOSList> list = ListOf({NewDocument(pages).Get()});
        ASSERT_EQ(ink->Save(list.Get(), kpl::FromUtf8(InFolder(name)).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    }
    void PlantBytes(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(RecoveryFolder());
        std::ofstream(InFolder(name), std::ios::binary) << bytes;
    }
    uint32_t PagesOf(const std::string& path)
    {
        KDKPtr<KOMDocumentObject> document;
        if (LoadDocumentFile(kpl::FromUtf8(path).c_str(), u"", nullptr, &document) != 0 || !document.IsValid())
            return 0;
        return document->GetChildCount();
    }
    // A document manager titled `name` over the host window, with one view and one control; the
    // control opens the recovery offer's files in place (mode 5 leaves that to the host).
    void MakeTitled(const char16_t* name, uint32_t flags)
    {
        manager.Attach(KOMDocumentManagerImpl::Create(name, host.Get(), flags));
        ASSERT_TRUE(manager.IsValid());
        views.emplace_back(new RecordingView());
        views.back()->Release();
        controls.emplace_back(new RecordingControl());
        controls.back()->Release();
        controls.back()->hostAction = [](uint32_t mode, uint32_t action) {
            return mode == 5 ? KOM_OPEN_REPLACE : action;
        };
        manager->AddControl(controls.back().Get());
        manager->AddView(views.back().Get());
        manager->SetActiveView(views.back().Get());
    }
    // Adds a page to the current document, as a user's edit.
    void Modify()
    {
        KDKPtr<KOMDocumentObject> document = Document();
        document->BeginUndoGroup();
        document->AddPage(NewPage().Get());
        document->EndUndoGroup(0);
        ASSERT_TRUE(PumpUntil([&] { return manager->IsModified(); }));
    }

    std::string stateHome;
    std::optional<EnvGuard> stateEnv;
    KDKPtr<KSARecoveryManagerImpl> recovery;
};
