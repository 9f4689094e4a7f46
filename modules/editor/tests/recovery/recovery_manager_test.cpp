// The recovery manager in one process: the names and keys of its copies, the copies following a
// document's modified state, the backup kept over failed writes, the offer of ended instances'
// copies, the instance file, the thread, and the document manager's handling of a loaded copy.
#include <sys/stat.h>

#include "RecoveryTest.h"
#include "kom/KOMSettingsManager.h"

namespace {

using Recovery = RecoveryTest;

// Answers Yes (or No) to the recovery question and OK to anything else.
int AnswerRecovery(const kpl::MessageBoxRequest& request, bool yes)
{
    if ((request.type & 0xF) == kpl::MB_YESNO) return yes ? kpl::IDYES : kpl::IDNO;
    return kpl::IDOK;
}

} // namespace

TEST(RecoveryNames, TitlesBecomeKeysAndCopyNamesParse)
{
    const std::pair<std::u16string, std::u16string> titles[] = {
        {u"My Notes 2", u"my_notes_2"}, {u"Notes", u"notes"},   {u"__Two leading", u"two_leading"},
        {u"A--b", u"a__b"},             {u"Été 1", u"été_1"},   {u"", u""},
        {u"x/../y", u"x____y"},         {u"\u4e2d", u""},
    };
    for (const auto& [title, key] : titles)
        EXPECT_EQ(kpl::ToUtf8(KSASanitiseTitle(title)), kpl::ToUtf8(key)) << kpl::ToUtf8(title);

    struct Case {
        const char16_t* name;
        bool ok;
        bool backup;
        const char16_t* title;
        const char16_t* instance;
    } cases[] = {
        {u"ink_my_notes_2_0x00000e10_0x0000002a.irf", true, false, u"my_notes_2", u"0x00000e10"},
        {u"_ink_notes_0x00000e10_0x0000002a.irf", true, true, u"notes", u"0x00000e10"},
        {u"ink__0x00000e10_0x0000002a.irf", true, false, u"", u"0x00000e10"},
        {u"ink_notes_0x00000e10.irf", false, false, u"", u""},
        {u"ink_notes_0xe10_0x0000002a.irf", false, false, u"", u""},
        {u"ink_notes_0x00000E10_0x0000002a.irf", false, false, u"", u""},
        {u"notes_0x00000e10_0x0000002a.irf", false, false, u"", u""},
        {u"ink_notes_0x00000e10_0x0000002a.ink", false, false, u"", u""},
        {u"_.irf", false, false, u"", u""},
    };
    for (const Case& c : cases) {
        KSA_RECOVERY_NAME parsed;
        ASSERT_EQ(KSAParseRecoveryName(c.name, parsed), c.ok) << kpl::ToUtf8(c.name);
        if (!c.ok) continue;
        EXPECT_EQ(parsed.backup, c.backup) << kpl::ToUtf8(c.name);
        EXPECT_EQ(kpl::ToUtf8(parsed.title), kpl::ToUtf8(c.title)) << kpl::ToUtf8(c.name);
        EXPECT_EQ(kpl::ToUtf8(parsed.instance), kpl::ToUtf8(c.instance)) << kpl::ToUtf8(c.name);
    }
}

TEST_F(Recovery, TheFolderIsPrivateAndTheInstanceFileHeld)
{
    struct stat st {};
    ASSERT_EQ(::stat(RecoveryFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    const std::string id = kpl::ToUtf8(kpl::Format(u"0x%08x", KDKSystem->GetProcessId()));
    EXPECT_EQ(kpl::ToUtf8(recovery->InstanceId()), id);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"id_" + id + ".rid"});
    // A manager that finds its process's instance file held has no instance: it writes no copies
    // and offers nothing.
    KDKPtr<KSARecoveryManagerImpl> second;
    second.Attach(KSARecoveryManagerImpl::Create());
    ASSERT_TRUE(second.IsValid());
    EXPECT_TRUE(second->InstanceId().empty());
    PlantCopy("ink_lesson_0x7ffffff0_0x00000001.irf", 1);
    KOMEditorModule().recoveryManager = second.Get();
    answer = [](const kpl::MessageBoxRequest& r) { return AnswerRecovery(r, false); };
    MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    Modify();
    second->WritePass(false);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(FilesInFolder().size(), 2u);
    Drop();
    KOMEditorModule().recoveryManager = recovery.Get();
    second.Release();
    EXPECT_TRUE(Exists("id_" + id + ".rid")) << "the second manager leaves the first one's file";

    // The file of a process that ended with this process's id is taken over; the manager's end
    // deletes it.
    recovery.Release();
    KOMEditorModule().recoveryManager.Release();
    EXPECT_FALSE(Exists("id_" + id + ".rid"));
    PlantBytes("id_" + id + ".rid", "");
    recovery.Attach(KSARecoveryManagerImpl::Create());
    KOMEditorModule().recoveryManager = recovery.Get();
    EXPECT_EQ(kpl::ToUtf8(recovery->InstanceId()), id);
}

TEST_F(Recovery, ACopyIsWrittenWhileTheDocumentIsModifiedAndGoesWhenItIsSaved)
{
    MakeTitled(u"My Notes 2", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    const std::string copy = CopyName("My Notes 2");
    EXPECT_EQ(copy.rfind("ink_my_notes_2_" + kpl::ToUtf8(recovery->InstanceId()) + "_0x", 0), 0u) << copy;
    recovery->WritePass(false);
    EXPECT_FALSE(Exists(copy)) << "an unmodified document has no copy";

    Modify();
    recovery->WritePass(false);
    ASSERT_TRUE(Exists(copy));
    EXPECT_EQ(PagesOf(InFolder(copy)), 2u);
    EXPECT_FALSE(Exists(CopyName("My Notes 2", true)));

    ASSERT_TRUE(manager->Save(Path("saved.ink").c_str()));
    recovery->WritePass(false);
    EXPECT_FALSE(Exists(copy));
}

TEST_F(Recovery, AFailedWriteKeepsTheLastCopyAsTheBackup)
{
    MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    Modify();
    recovery->WritePass(false);
    const std::string copy = CopyName("Lesson");
    const std::string backup = CopyName("Lesson", true);
    ASSERT_EQ(PagesOf(InFolder(copy)), 2u);
    const auto bytesOf = [this](const std::string& name) {
        std::ifstream in(InFolder(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string good = bytesOf(copy);

    KDKPtr<KOMSerializer> native;
    ASSERT_TRUE(KOMEditorModule().serializerManager->GetSerializer(u"ink", &native));
    KDKPtr<ScriptedSerializer> failing;
    failing.Attach(new ScriptedSerializer(u"ink", KOM_SERIALIZER_CAN_LOAD | KOM_SERIALIZER_CAN_SAVE,
                                          KOM_SERIALIZER_WHOLE_DOCUMENT));
    failing->save = [](KOSCollection*, const std::u16string& path) {
        std::ofstream(kpl::ToUtf8(path), std::ios::binary) << "half";
        return 1u;
    };
    Register(failing.Get());
    Modify();
    // Two failed passes in a row: the last good copy stays.
    for (int pass = 0; pass < 2; ++pass) {
        recovery->WritePass(false);
        ASSERT_TRUE(Exists(backup)) << pass;
        EXPECT_EQ(bytesOf(backup), good) << pass;
    }
    ASSERT_TRUE(KOMEditorModule().serializerManager->AddSerializer(native.Get()));
    recovery->WritePass(false);
    EXPECT_EQ(PagesOf(InFolder(copy)), 3u);
    EXPECT_FALSE(Exists(backup));
}

TEST_F(Recovery, OnlyEndedInstancesCopiesUnderTheSameTitleAreOffered)
{
    const std::string running = "0x7ffffff1";
    PlantCopy("ink_my_notes_2_0x7ffffff0_0x00000001.irf", 3);   // an ended instance
    PlantCopy("ink_my_notes_2_" + running + "_0x00000002.irf", 1); // a running one
    PlantCopy("ink_notes_0x7ffffff0_0x00000003.irf", 1);        // another title
    PlantCopy("ink_my_notes_2_0x00000001.irf", 1);              // no instance field
    PlantBytes("id_0x7ffffff0.rid", "");
    KDKPtr<KOSIO> held;
    ASSERT_TRUE(KDKIOFactory->CreateFileIO(&held));
    ASSERT_TRUE(held->Open(kpl::FromUtf8(InFolder("id_" + running + ".rid")).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));

    // "Notes" takes its own copy only, and No deletes it.
    answer = [](const kpl::MessageBoxRequest& r) { return AnswerRecovery(r, false); };
    MakeTitled(u"Notes", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(kpl::ToUtf8(boxes[0].caption), "Notes");
    EXPECT_EQ(boxes[0].text, KOMResourceString(u"STR_RECOVERY"));
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_FALSE(Exists("ink_notes_0x7ffffff0_0x00000003.irf"));
    EXPECT_TRUE(Exists("ink_my_notes_2_0x7ffffff0_0x00000001.irf"));
    EXPECT_FALSE(Exists("id_0x7ffffff0.rid")) << "an ended instance's file goes";
    Drop();

    // "My Notes 2" is offered the ended instance's copy only; Yes opens it untitled and modified
    // and deletes it.
    boxes.clear();
    answer = [](const kpl::MessageBoxRequest& r) { return AnswerRecovery(r, true); };
    MakeTitled(u"My Notes 2", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Document()->GetChildCount(), 3u);
    EXPECT_TRUE(FilePath().empty());
    EXPECT_TRUE(manager->IsModified());
    EXPECT_FALSE(Exists("ink_my_notes_2_0x7ffffff0_0x00000001.irf"));
    EXPECT_TRUE(Exists("ink_my_notes_2_" + running + "_0x00000002.irf"));
    EXPECT_TRUE(Exists("id_" + running + ".rid"));
    EXPECT_TRUE(Exists("ink_my_notes_2_0x00000001.irf"));

    // Once that instance has ended, its copy is offered too.
    held->Close();
    Drop();
    boxes.clear();
    answer = [](const kpl::MessageBoxRequest& r) { return AnswerRecovery(r, false); };
    MakeTitled(u"My Notes 2", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Exists("ink_my_notes_2_" + running + "_0x00000002.irf"));
}

TEST_F(Recovery, ABackupIsOfferedInPlaceOfTheCopyBesideIt)
{
    const std::string copy = "ink_lesson_0x7ffffff0_0x00000001.irf";
    PlantBytes(copy, "an unfinished write");
    PlantCopy("_" + copy, 4);
    answer = [](const kpl::MessageBoxRequest& r) { return AnswerRecovery(r, true); };
    MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Document()->GetChildCount(), 4u);
    EXPECT_TRUE(manager->IsModified());
    EXPECT_FALSE(Exists(copy));
    EXPECT_FALSE(Exists("_" + copy));
}

TEST_F(Recovery, ALoadedCopyIsDeletedOnlyFromTheRecoveryFolderAndOnlyWhenItLoaded)
{
    MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    ASSERT_TRUE(WaitIdle());

    // A copy elsewhere opens untitled and modified, and stays.
    const std::u16string outside = WriteNotebook("elsewhere.irf", 2);
    manager->Open(outside.c_str(), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Document()->GetChildCount(), 2u);
    EXPECT_TRUE(FilePath().empty());
    EXPECT_TRUE(manager->IsModified());
    EXPECT_TRUE(std::filesystem::exists(kpl::ToUtf8(outside)));

    // A copy in the folder that does not load is asked about after its failure; kept, it becomes
    // a notebook file beside it. (The recovered changes are dropped unsaved.)
    answer = [](const kpl::MessageBoxRequest& r) {
        return (r.type & 0xF) == kpl::MB_YESNOCANCEL ? kpl::IDNO : AnswerRecovery(r, true);
    };
    const std::string broken = "ink_lesson_0x7ffffff0_0x00000001.irf";
    PlantBytes(broken, "not a notebook");
    boxes.clear();
    manager->Open(kpl::FromUtf8(InFolder(broken)).c_str(), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(boxes.size(), 3u) << "the save question, the load failure, then whether to keep the copy";
    EXPECT_FALSE(Exists(broken));
    EXPECT_TRUE(Exists("ink_lesson_0x7ffffff0_0x00000001.ink"));
    EXPECT_NE(boxes[2].text.find(kpl::FromUtf8(InFolder("ink_lesson_0x7ffffff0_0x00000001.ink"))), std::u16string::npos)
        << "the question names the kept file";
    EXPECT_EQ(Document()->GetChildCount(), 2u);

    const std::string good = "ink_lesson_0x7ffffff0_0x00000002.irf";
    PlantCopy(good, 5);
    manager->Open(kpl::FromUtf8(InFolder(good)).c_str(), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Document()->GetChildCount(), 5u);
    EXPECT_FALSE(Exists(good));
}

TEST_F(Recovery, ACopyThatFailsToLoadIsAskedAboutOnceAndNeverOfferedAgain)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "deleted");
        const std::string broken = "ink_lesson_0x7ffffff0_0x00000001.irf";
        const std::string kept = "ink_lesson_0x7ffffff0_0x00000001.ink";
        std::filesystem::remove(InFolder(kept));
        PlantBytes(broken, "not a notebook");
        PlantBytes("id_0x7ffffff0.rid", "");
        boxes.clear();
        answer = [&](const kpl::MessageBoxRequest& r) {
            // Yes to the offer; the answer of the case to whether to keep the copy.
            const bool offer = r.text == KOMResourceString(u"STR_RECOVERY");
            return AnswerRecovery(r, offer || keep);
        };
        MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
        manager->Start(nullptr, 0, nullptr);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(boxes.size(), 3u) << "the offer, the load failure, whether to keep the copy";
        EXPECT_EQ(boxes[1].type & 0xF, static_cast<kpl::UINT>(kpl::MB_OK)) << "the load failure";
        EXPECT_EQ(boxes[2].type & 0xF, static_cast<kpl::UINT>(kpl::MB_YESNO));
        EXPECT_FALSE(Exists(broken));
        EXPECT_EQ(Exists(kept), keep);
        Drop();

        // The next start offers nothing.
        boxes.clear();
        MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
        manager->Start(nullptr, 0, nullptr);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(Exists(kept), keep);
        Drop();
    }
}

TEST_F(Recovery, TheThreadWritesEachPeriodAndTurningRecoveryOffDeletesTheCopies)
{
    EnvGuard period("KAVRA_RECOVERY_PERIOD_MS", "20");
    MakeTitled(u"Lesson", KOM_DM_OPEN | KOM_DM_RECOVERY);
    manager->Start(nullptr, 0, nullptr);
    Modify();
    const std::string copy = CopyName("Lesson");
    recovery->UpdateThread(false);
    ASSERT_TRUE(recovery->HasThread());
    ASSERT_TRUE(PumpUntil([&] { return Exists(copy); }));

    auto* settings = static_cast<KOMSettingsManagerImpl*>(KOMEditorModule().settingsManager.Get());
    settings->SetSettingBits(settings->GetSettingBits() & ~KOM_SETTING_AUTO_RECOVERY, nullptr);
    EXPECT_FALSE(recovery->HasThread());
    EXPECT_FALSE(Exists(copy)) << "the final pass deletes the tracked copies";

    recovery->UpdateThread(false);
    EXPECT_FALSE(recovery->HasThread()) << "the setting is off";

    // Back on: the copy comes back, and a document its manager lets go loses it at the next pass.
    settings->SetSettingBits(settings->GetSettingBits() | KOM_SETTING_AUTO_RECOVERY, nullptr);
    ASSERT_TRUE(recovery->HasThread());
    ASSERT_TRUE(PumpUntil([&] { return Exists(copy); }));
    Drop();
    EXPECT_TRUE(PumpUntil([&] { return !Exists(copy); }));
    recovery->UpdateThread(true);
}
