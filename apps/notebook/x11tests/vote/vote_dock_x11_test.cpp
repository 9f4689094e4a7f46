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
    bool StartAssessment(KVDAssessment*) override
    {
        ++starts;
        return true;
    }
    bool StopAssessment() override
    {
        ++stops;
        return true;
    }
    bool UpdateFeedback(KOSCollection*, uint32_t) override { return true; }
    int starts = 0, stops = 0;
};

// A lesson of `pages` pages; `build` adds objects to the layer of each (index, layer).
template <class Build>
KDKPtr<KOMDocumentObject> Lesson(KOMObjectFactory* objects, int pages, Build build)
{
    KDKPtr<KOMDocumentObject> document;
    EXPECT_TRUE(objects->CreateDocument(nullptr, &document));
    for (int i = 0; document.IsValid() && i < pages; ++i) {
        KDKPtr<KOMLayerObject> layer;
        KDKPtr<KOSList> layers;
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(objects->CreateLayer(nullptr, &layer));
        EXPECT_TRUE(KDKObjectFactory->CreateList(&layers));
        layers->AddTail(layer.Get());
        EXPECT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page));
        document->AddPage(page.Get());
        build(i, layer.Get());
    }
    return document;
}

// A multimedia object on `layer` whose `key` holds the element of `xml`.
KDKPtr<KOMObject> AddVoteObject(KOMObjectFactory* objects, KOMLayerObject* layer, KMSMultimediaClip* clip,
                                const char16_t* key, const char16_t* xml)
{
    KDKPtr<KOMObject> object;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> element;
    EXPECT_TRUE(KDKXMLFromString(xml, &document));
    if (document.IsValid()) document->GetDocumentElement(&element);
    EXPECT_TRUE(objects->CreateMultimedia(100, 100, 500, 400, 0, clip, nullptr, 255, &object));
    object->SetMetaData(key, element.Get(), 0);
    layer->AddObject(object.Get());
    return object;
}

constexpr const char16_t* kQuestion = u"<QUESTION TYPE=\"ABCD\"><TEXT>Which?</TEXT><ANSWER>a</ANSWER>"
                                      u"<ANSWER CORRECT=\"YES\">b</ANSWER><ANSWER>c</ANSWER><ANSWER>d</ANSWER></QUESTION>";

std::u16string Meta(KOMObject* object, const char16_t* key)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSString> text;
    if (object == nullptr || !object->GetMetaData(key, &value) || !value.IsValid()) return u"(none)";
    if (value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) && text.IsValid())
        return std::u16string(text->GetBuffer(), text->GetLength());
    KDKPtr<KOSXMLElement> element;
    if (value->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) && element.IsValid())
        return u"<" + KDKXMLTagName(element.Get()) + u">";
    return u"(other)";
}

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
    KDKPtr<SilentClip> clip(new SilentClip);
    clip->Release();
    KDKPtr<KOMDocumentObject> document = Lesson(objects.Get(), 2, [&](int index, KOMLayerObject* layer) {
        if (index == 0) AddVoteObject(objects.Get(), layer, clip.Get(), KSA_VOTE_QUESTION, kQuestion);
    });
    ASSERT_TRUE(document.IsValid());

    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    KDKPtr<KWSWindow> frame;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Notebook", work.left, work.top, work.right - work.left,
                                               work.bottom - work.top, 0x4BA6, 0, nullptr, &frame));
    KDKPtr<DocumentHolder> holder(new DocumentHolder(document.Get()));
    holder->Release();
    KDKPtr<KSAVoteViewWindow> dock(new KSAVoteViewWindow(voteViews.Get(), holder.Get(), frame.Get()));
    dock->Release();
    ASSERT_NE(dock->Dock(), nullptr);
    EXPECT_FALSE(dock->Dock()->IsVisible()) << "the dock shows while no vote device is connected";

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

// The road of one poll with the real manager: the poll button's request makes the question, the
// unit is asked to start, its report marks the question polling; the stop, once the unit confirms
// it, leaves the question answered and its result in the page's result object.
TEST(VoteDockOnTheDisplay, APollWithTheRealManagerLeavesItsResultOnThePage)
{
    ASSERT_TRUE(KDKConnectCore(deskCore.root, u"app_notebook.krf"));
    ASSERT_TRUE(KDKConnectGraphics());
    ASSERT_TRUE(KDKConnectWindowSystem());
    auto voteViews = KSARootService<KVMVoteViewFactory>(IID_KVMVoteViewFactory);
    auto devices = KSARootService<KVDDeviceFactory>(IID_KVDDeviceFactory);
    auto deviceList = KSARootService<KVDDeviceManager>(IID_KVDDeviceManager);
    auto objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(voteViews.IsValid() && devices.IsValid() && deviceList.IsValid() && objects.IsValid());

    KDKPtr<SilentClip> clip(new SilentClip);
    clip->Release();
    KDKPtr<KOMObject> question, holder;
    KDKPtr<KOMDocumentObject> document = Lesson(objects.Get(), 2, [&](int index, KOMLayerObject* layer) {
        if (index != 0) return;
        question = AddVoteObject(objects.Get(), layer, clip.Get(), KSA_VOTE_QUESTION, kQuestion);
        holder = AddVoteObject(objects.Get(), layer, clip.Get(), KSA_VOTE_QUESTION_RESULT, u"<EMPTY/>");
    });
    ASSERT_TRUE(question.IsValid() && holder.IsValid());

    KDKPtr<KWSWindow> frame;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Notebook", 0, 0, 1280, 800, 0x4BA6, 0, nullptr, &frame));
    KDKPtr<DocumentHolder> documents(new DocumentHolder(document.Get()));
    documents->Release();
    KDKPtr<KSAVoteViewWindow> dock(new KSAVoteViewWindow(voteViews.Get(), documents.Get(), frame.Get()));
    dock->Release();
    AgreeingUnit callback;
    KDKPtr<KVDDevice> unit, master;
    const KVD_DEVICE_INFO info{0x37C67E07, 5, 32};
    ASSERT_TRUE(devices->CreateDevice(u"unit", 0x01000011, 0x11, &info, &unit));
    ASSERT_TRUE(unit->Connect(&callback, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return dock->Manager()->IsDeviceConnected(); }));
    KDKPtr<KOSList> listed;
    ASSERT_TRUE(deviceList->GetDevices(&listed, 1));
    KDKPtr<KOSEnumeration> items;
    ASSERT_TRUE(listed->GetEnumeration(&items));
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && static_cast<KVDDevice*>(item)->GetUnitCode() == KVD_MASTER_ID)
            master = KDKPtr<KVDDevice>(static_cast<KVDDevice*>(item));
    }
    ASSERT_TRUE(master.IsValid());
    const uint32_t deviceEvents = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);
    auto report = [&](uint32_t code) {
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(master->GetEventSource(&source));
        KVD_DEVICE_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(deviceEvents, KVD_GROUP_ASSESSMENT, code);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = master.Get();
        record.deviceAccessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    };

    // The toolbar's poll button asks its host for the question.
    dock->GetQuestion(false, 0, 0);
    ASSERT_EQ(callback.starts, 1) << "the unit is asked to start the poll";
    report(KVD_ASSESSMENT_STARTED);
    EXPECT_TRUE(PumpUntil([&] { return Meta(question.Get(), KSA_VOTE_QUESTION_MODE) == u"POLLING"; }));
    EXPECT_EQ(Meta(question.Get(), KSA_EDIT_MODE_ENABLED), u"FALSE");

    dock->Manager()->StopActivity();
    EXPECT_EQ(callback.stops, 1);
    report(KVD_ASSESSMENT_STOPPED);
    EXPECT_TRUE(PumpUntil([&] { return Meta(question.Get(), KSA_VOTE_QUESTION_MODE) == u"ANSWER"; }));
    EXPECT_EQ(Meta(question.Get(), KSA_EDIT_MODE_ENABLED), u"TRUE");
    EXPECT_EQ(Meta(holder.Get(), KSA_VOTE_QUESTION_RESULT), u"<MM_VOTE_QUESTION_RESULT>");

    unit->Disconnect();
    PumpUntil([&] { return !dock->Manager()->IsDeviceConnected(); });
    dock->Shutdown();
    dock.Release();
    documents.Release();
    frame->Close();
    frame.Release();
    question.Release();
    holder.Release();
    document.Release();
    unit.Release();
    master.Release();
    PumpUntil([] { return false; }, 50);
    KDKDisconnectWindowSystem();
    KDKDisconnectGraphics();
    KDKDisconnectCore();
}

} // namespace
