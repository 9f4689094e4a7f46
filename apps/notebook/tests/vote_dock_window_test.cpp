// The main window with the vote view installed (a stand-in factory registered with the root):
// the vote dock is made and let go with the window, a close during a poll is the teacher's
// decision, and the printout is offered only for a document with questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSANotebookIds.h"
#include "NotebookTest.h"
#include "VoteViewFakes.h"
#include "kdk/KDKSettings.h"
#include "kws/KWSWindowTable.h"

namespace {

class NotebookVoteDockTest : public NotebookTest {
protected:
    void SetUp() override
    {
        NotebookTest::SetUp();
        if (KDKPtr<KOSRegistry> key = KDKOpenSettings(1, 2, u"Notebook"); key.IsValid()) key->DeleteKey(u"Toolbar", true);
        ASSERT_TRUE(notebookCore.root->RegisterService(&IID_KVMVoteViewFactory, &factory));
        previousAsk = KSAVoteViewWindow::AskHook();
        KSAVoteViewWindow::AskHook() = &RecordAsk;
        asked().clear();
    }
    void TearDown() override
    {
        if (window != nullptr) {
            window->Shutdown();
            window->Release();
            NotebookPump();
        }
        KSAVoteViewWindow::AskHook() = previousAsk;
        notebookCore.root->UnregisterService(&IID_KVMVoteViewFactory);
        NotebookTest::TearDown();
    }
    static std::vector<std::u16string>& asked()
    {
        static std::vector<std::u16string> texts;
        return texts;
    }
    static uint32_t& answer()
    {
        static uint32_t value = 8;
        return value;
    }
    static uint32_t RecordAsk(KWSWindow*, const char16_t*, const char16_t* text, uint32_t)
    {
        asked().emplace_back(text != nullptr ? text : u"");
        return answer();
    }
    bool CloseVetoed()
    {
        bool cancel = false;
        window->OnCloseRequest(window->Frame(), &cancel);
        return cancel;
    }

    FakeVoteViewFactory factory;
    NotebookFakeViewFactory views;
    RecordingLauncher launcher;
    KSANotebookWindow* window = nullptr;
    KSAVoteViewWindow::Ask previousAsk = nullptr;
};

} // namespace

TEST_F(NotebookVoteDockTest, ACloseDuringAPollIsTheTeachersDecision)
{
    window = new KSANotebookWindow(&views, nullptr, 0, nullptr, &launcher);
    ASSERT_NE(window->VoteView(), nullptr);
    ASSERT_NE(factory.manager, nullptr);
    EXPECT_EQ(factory.toolbarFlags, 0x19u);
    EXPECT_EQ(views.manager->controls.size(), 2u) << "the frame and the vote dock";

    EXPECT_FALSE(CloseVetoed());
    EXPECT_TRUE(asked().empty()) << "nothing runs: nothing to ask";

    factory.manager->state = KVM_ACTIVITY_RUNNING;
    answer() = 8;
    EXPECT_TRUE(CloseVetoed());
    EXPECT_EQ(asked(), std::vector<std::u16string>{KDKGetString(u"STR_STOP_POLLING_CLOSE")});
    answer() = 4;
    EXPECT_FALSE(CloseVetoed());

    window->Shutdown();
    EXPECT_TRUE(views.manager->controls.empty());
    EXPECT_FALSE(factory.managerAlive);
}

TEST_F(NotebookVoteDockTest, ThePrintoutIsOfferedOnlyWithQuestions)
{
    window = new KSANotebookWindow(&views, nullptr, 0, nullptr, &launcher);
    const uint16_t item = KDKWindowTable->GetCommandID(u"MENU_ITEM_PRINT_SELF_PACED_TEST");
    KOM_COMMAND_STATE state{KSA_PRINT_SELF_PACED_TEST, 1, 0, 0, 0, nullptr, nullptr};
    window->OnCommandStates(&state, 1);
    EXPECT_FALSE(window->MenuBar()->IsItemEnabled(item)) << "a document without vote questions";
    EXPECT_TRUE(views.manager->ExecuteCommand(KSA_PRINT_SELF_PACED_TEST, nullptr));
    EXPECT_EQ(factory.manager->prints, 1) << "the command reaches the vote view";
}
