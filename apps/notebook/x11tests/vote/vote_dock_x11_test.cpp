// The notebook's vote dock on the X display with the real vote view: a system-process core with
// the staged window, graphics, multimedia, object model, vote model, vote device and vote view
// modules; a base unit whose device the test makes connects, and a lesson holding a vote question
// shows the vote toolbar in a dock along the bottom of the frame, whole.
//
// KAVRA_VOTE_DOCK_HOLD_MS keeps the dock on the display that long after the checks, for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "HeadlessTestCore.h"
#include "KSANotebookIds.h"
#include "KSAVoteViewWindow.h"
#include "VoteDocumentFakes.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/display.h"
#include "kpl/registry.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

HeadlessTestCore deskCore;

class DeskEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        deskCore.backend = kpl::DisplayBackend::X11;
        deskCore.Start("notebook-vote-x11", 52900,
                       {"framekit.so", "paintkit.so", "mediakit.so", "docmodel.so", "pollengine.so", "pollpads.so",
                        "pollscreen.so"},
                       KOS_CORE_SYSTEM_PROCESS,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KMSMultimediaFactory, IID_KOMObjectFactory, IID_KVMManager, IID_KVDDeviceManager,
                        IID_KVMVoteViewFactory},
                       [](TemporaryInstall& install) {
                           kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db");
                       });
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        deskCore.Stop();
    }
};

const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new DeskEnvironment);
    return true;
}();

template <class Done>
bool PumpUntil(Done done, uint32_t ms = 5000)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        if (done()) return true;
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
    return done();
}

// A base unit that takes whatever it is asked.
class AgreeingUnit final : public KVDDeviceCallback {
public:
    bool SetOption(uint32_t) override { return true; }
    bool Restart() override { return true; }
    bool StartAssessment(KVDAssessment*) override { return true; }
    bool StopAssessment() override { return true; }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return true; }
};

TEST(VoteDockOnTheDisplay, ALessonWithAQuestionShowsTheWholeToolbarAtTheBottom)
{
    ASSERT_NE(deskCore.root, nullptr);
    ASSERT_TRUE(KDKConnectCore(deskCore.root, u"app_notebook.krf"));
    ASSERT_TRUE(KDKConnectGraphics());
    ASSERT_TRUE(KDKConnectWindowSystem());
    auto voteViews = KSARootService<KVMVoteViewFactory>(IID_KVMVoteViewFactory);
    auto devices = KSARootService<KVDDeviceFactory>(IID_KVDDeviceFactory);
    auto objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(voteViews.IsValid());
    ASSERT_TRUE(devices.IsValid());
    ASSERT_TRUE(objects.IsValid());

    // A lesson of two pages, the vote question on the first.
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(objects->CreateDocument(nullptr, &document));
    KDKPtr<SilentClip> clip(new SilentClip);
    clip->Release();
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KOMLayerObject> layer;
        KDKPtr<KOSList> layers;
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(objects->CreateLayer(nullptr, &layer));
        ASSERT_TRUE(KDKObjectFactory->CreateList(&layers));
        layers->AddTail(layer.Get());
        ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page));
        document->AddPage(page.Get());
        if (i != 0) continue;
        KDKPtr<KOMObject> question;
        KDKPtr<KOSXMLDocument> xml;
        KDKPtr<KOSXMLElement> block;
        ASSERT_TRUE(KDKXMLFromString(u"<QUESTION TYPE=\"ABCD\"><TEXT>Which?</TEXT><ANSWER>a</ANSWER>"
                                     u"<ANSWER CORRECT=\"YES\">b</ANSWER><ANSWER>c</ANSWER><ANSWER>d</ANSWER></QUESTION>",
                                     &xml));
        xml->GetDocumentElement(&block);
        ASSERT_TRUE(objects->CreateMultimedia(100, 100, 500, 400, 0, clip.Get(), nullptr, 255, &question));
        question->SetMetaData(KSA_VOTE_QUESTION, block.Get(), 0);
        layer->AddObject(question.Get());
    }

    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    KDKPtr<KWSWindow> frame;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Notebook", work.left, work.top, work.right - work.left,
                                               work.bottom - work.top, 0x4BA6, 0, nullptr, &frame));
    KDKPtr<DocumentHolder> holder(new DocumentHolder(document.Get()));
    holder->Release();
    KDKPtr<KSAVoteViewWindow> dock(new KSAVoteViewWindow(voteViews.Get(), holder.Get(), frame.Get()));
    dock->Release();
    ASSERT_NE(dock->Dock(), nullptr);
    EXPECT_FALSE(dock->Dock()->IsVisible()) << "no device yet";

    AgreeingUnit callback;
    KDKPtr<KVDDevice> unit;
    const KVD_DEVICE_INFO info{0x37C67E07, 5, 32};
    ASSERT_TRUE(devices->CreateDevice(u"unit", 0x01000011, 0x11, &info, &unit));
    ASSERT_TRUE(unit->Connect(&callback, nullptr));
    EXPECT_TRUE(PumpUntil([&] { return dock->Dock()->IsVisible(); })) << "the device connected";

    // The dock lies along the bottom of the frame, below its client area, and holds the whole strip.
    KDKPtr<KWSWindow> strip;
    ASSERT_TRUE(dock->Toolbar()->GetWindow(&strip));
    PumpUntil([] { return false; }, 300);
    float frameWidth = 0, frameHeight = 0, clientWidth = 0, clientHeight = 0, dockX = 0, dockY = 0, dockWidth = 0,
          dockHeight = 0, stripWidth = 0, stripHeight = 0;
    frame->GetSize(&frameWidth, &frameHeight);
    frame->GetClientSize(&clientWidth, &clientHeight);
    dock->Dock()->GetPosition(&dockX, &dockY);
    dock->Dock()->GetSize(&dockWidth, &dockHeight);
    strip->GetSize(&stripWidth, &stripHeight);
    EXPECT_EQ(dock->Dock()->GetDockState(), KWS_DOCK_BOTTOM);
    EXPECT_EQ(dockY, clientHeight);
    EXPECT_EQ(dockY + dockHeight, frameHeight);
    EXPECT_EQ(dockWidth, frameWidth);
    EXPECT_GE(dockHeight, stripHeight);
    EXPECT_LE(stripWidth, clientWidth) << "the strip fits the frame";

    if (const char* hold = std::getenv("KAVRA_VOTE_DOCK_HOLD_MS"))
        PumpUntil([] { return false; }, static_cast<uint32_t>(std::atoi(hold)));

    unit->Disconnect();
    EXPECT_TRUE(PumpUntil([&] { return !dock->Dock()->IsVisible(); })) << "the device gone";
    dock->Shutdown();
    dock.Release();
    holder.Release();
    frame->Close();
    frame.Release();
    document.Release();
    unit.Release();
    PumpUntil([] { return false; }, 50);
    KDKDisconnectWindowSystem();
    KDKDisconnectGraphics();
    KDKDisconnectCore();
}

} // namespace
