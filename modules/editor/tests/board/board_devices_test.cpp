// The capture device attached to a notebook: attach and detach, the owner table, the device list
// and automatic attach, device notices, connection changes and interactive mode.
#include <future>

#include "BoardTest.h"
#include "KOMGeometryHelpers.h"

namespace {

KOSRECT PageRect(KOMPageObject* page)
{
    KOS_POINTF a{}, b{};
    float rotation = 0;
    page->GetRect(&a, &b, &rotation);
    return {a.x, a.y, b.x, b.y};
}

} // namespace

TEST_F(BoardTest, AttachingTakesTheOwnerTheBoardsSizeAndDetachesWhatWasAttached)
{
    MakeBoard();
    KDKPtr<BoardDevice> first = AddDevice(1);
    KDKPtr<BoardDevice> second = AddDevice(2);
    manager->ConnectDevice(first.Get());
    ASSERT_EQ(Attached().Get(), static_cast<KCSDevice*>(first.Get()));
    KDKPtr<KOMObjectPen> pen;
    EXPECT_TRUE(manager->GetDevicePen(&pen));
    KOM_DEVICE_ID key{};
    ASSERT_TRUE(KOMGetDeviceKey(first.Get(), &key));
    EXPECT_TRUE(KOMEditorModule().messageManager->IsDeviceAttached(manager.Get(), key));
    // The blank notebook takes the board's surface: 60 x 45 device units are 1200 x 900.
    const KOSRECT rect = PageRect(PageAt(Document().Get(), 0).Get());
    EXPECT_FLOAT_EQ(rect.right, 1200);
    EXPECT_FLOAT_EQ(rect.bottom, 900);

    // The same board again: detached first, then attached.
    manager->ConnectDevice(first.Get());
    manager->ConnectDevice(second.Get());
    std::vector<std::string> notices;
    for (const std::string& name : boardControl->log.Names())
        if (name.rfind("OnDevice", 0) == 0) notices.push_back(name);
    EXPECT_EQ(notices,
              (std::vector<std::string>{"OnDeviceAttached", "OnDeviceDetached", "OnDeviceAttached", "OnDeviceDetached",
                                        "OnDeviceAttached"}));
    EXPECT_FALSE(KOMEditorModule().messageManager->IsDeviceAttached(nullptr, key)) << "the first board has no owner";

    // Detached, a blank notebook goes back to 1024 x 768.
    manager->ConnectDevice(nullptr);
    EXPECT_FALSE(Attached().IsValid());
    EXPECT_FALSE(manager->GetDevicePen(&pen));
    const KOSRECT back = PageRect(PageAt(Document().Get(), 0).Get());
    EXPECT_FLOAT_EQ(back.right, 1024);
    EXPECT_FLOAT_EQ(back.bottom, 768);
}

TEST_F(BoardTest, TheInteractiveQuestionIsAskedOutsideTheOwnerTableLock)
{
    UseInteractiveMode();
    MakeBoard();
    KDKPtr<BoardDevice> other = AddDevice(1);
    KDKPtr<BoardDevice> shared = AddDevice(2);
    interactive->device = shared.Get();
    interactive->enabled = true;
    manager->ConnectDevice(other.Get());
    ASSERT_TRUE(Attached().IsValid());

    // While the question is open another thread can take the message object's lock.
    bool lockFree = false;
    answer = [&](const kpl::MessageBoxRequest&) {
        auto taker = std::async(std::launch::async, [&] {
            KOMEditorModule().messageManager->GetMessageObject()->Lock();
            KOMEditorModule().messageManager->GetMessageObject()->Unlock();
        });
        lockFree = taker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        return static_cast<int>(kpl::IDNO);
    };
    manager->ConnectDevice(shared.Get());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Lesson"), std::u16string::npos) << "the name fills %ls";
    EXPECT_TRUE(lockFree);
    // No leaves the notebook without any device, interactive mode untouched.
    EXPECT_FALSE(Attached().IsValid());
    EXPECT_EQ(interactive->switches, 0);

    answer = [](const kpl::MessageBoxRequest&) { return static_cast<int>(kpl::IDYES); };
    manager->ConnectDevice(shared.Get());
    EXPECT_EQ(Attached().Get(), static_cast<KCSDevice*>(shared.Get()));
    EXPECT_FALSE(interactive->enabled) << "Yes switches interactive mode off";
}

TEST_F(BoardTest, GoingOffLineDetachesOnlyBoardsThatDoNotStayAttached)
{
    struct Case {
        uint32_t style;
        bool audio;
        bool staysAttached;
        bool sound;
    };
    const Case cases[] = {
        {KCS_STYLE_OFFERED, true, false, false},
        {KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT, true, true, true},
        {KCS_STYLE_OFFERED | KCS_STYLE_PERSISTENT, false, true, false},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " audio " << c.audio);
        SetFeedback(c.audio);
        MakeBoard();
        KDKPtr<BoardDevice> device = AddDevice(id++, c.style);
        device->storage.Attach(new BoardStorage);
        device->storage->stored = 10;
        manager->ConnectDevice(device.Get());
        KOM_COMMAND_STATE download{};
        download.command = KOM_COMMAND_DOWNLOAD_INK;
        manager->GetCommandState(&download);
        EXPECT_EQ(download.enabled, 1) << "stored ink on an attached board";

        const size_t soundsBefore = sounds->Played().size();
        device->connected = false;
        Notice(3, device.Get());
        EXPECT_EQ(Attached().IsValid(), c.staysAttached);
        manager->GetCommandState(&download);
        EXPECT_EQ(download.enabled, 0) << "the storage went with the connection";
        const auto played = sounds->Played();
        EXPECT_EQ(played.size() > soundsBefore && played.back() == u"AUDIO_DEVICE_DISCONNECTED", c.sound);
        if (c.staysAttached) {
            EXPECT_EQ(boardControl->log.Count("OnDeviceConnectionChanged"), 1u);
            // Back on line the storage is asked for again.
            device->connected = true;
            Notice(3, device.Get());
            manager->GetCommandState(&download);
            EXPECT_EQ(download.enabled, 1);
        }
        DropBoard();
        devices->devices.clear();
    }
}

TEST_F(BoardTest, StartAttachesOnlyTheRequestedFreeBoardToABlankNotebook)
{
    MakeBoard();
    KDKPtr<BoardDevice> first = AddDevice(1);
    KDKPtr<BoardDevice> second = AddDevice(2);
    const KOM_DEVICE_KEY wanted{0, 2, 0};
    manager->Start(nullptr, 1, &wanted);
    EXPECT_EQ(Attached().Get(), static_cast<KCSDevice*>(second.Get())) << "the first, free, has another key";

    // Both boards are listed, the attached one checked.
    KOM_COMMAND_STATE entry{};
    entry.command = KOM_COMMAND_CONNECT_DEVICE + 1;
    manager->GetCommandState(&entry);
    EXPECT_EQ(entry.available, 1);
    EXPECT_EQ(entry.checked, 1);
    entry = KOM_COMMAND_STATE{};
    entry.command = KOM_COMMAND_CONNECT_DEVICE + 2;
    manager->GetCommandState(&entry);
    EXPECT_EQ(entry.available, 0);

    // Choosing the attached board detaches it; after a choice nothing attaches by itself.
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_CONNECT_DEVICE + 1, nullptr));
    EXPECT_FALSE(Attached().IsValid());
    Notice(0, first.Get());
    EXPECT_FALSE(Attached().IsValid());
}

TEST_F(BoardTest, ANotebookWithContentAttachesNothingByItselfAndKeepsItsSize)
{
    MakeBoard();
    AddDevice(1);
    Layer(0)->AddObject(NewRectangle().Get());
    manager->Start(nullptr, 1, nullptr);
    EXPECT_FALSE(Attached().IsValid());
    manager->ConnectDevice(devices->devices[0].Get());
    const KOSRECT rect = PageRect(PageAt(Document().Get(), 0).Get());
    EXPECT_FLOAT_EQ(rect.right, 1024) << "a page with content keeps its size";
}

TEST_F(BoardTest, ABoardAttachedElsewhereMovesAndTheOtherNotebookLetsItGo)
{
    MakeBoard();
    KDKPtr<BoardDevice> device = AddDevice(1);
    KDKPtr<KWSWindow> otherHost;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Other", 10, 10, 300, 200, KWS_STYLE_CAPTION, 0, nullptr, &otherHost));
    KDKPtr<KOMDocumentManagerImpl> other;
    other.Attach(KOMDocumentManagerImpl::Create(u"Other", otherHost.Get(), KOM_DM_DEVICES));
    ASSERT_TRUE(other.IsValid());
    other->ConnectDevice(device.Get());

    // Not taken automatically while another notebook owns it...
    manager->Start(nullptr, 1, nullptr);
    EXPECT_FALSE(Attached().IsValid());
    // ...but attached explicitly it changes owner, and the other notebook lets it go.
    manager->ConnectDevice(device.Get());
    EXPECT_TRUE(Attached().IsValid());
    KDKPtr<KOSEvent> owners;
    KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), 3, 1), nullptr, nullptr};
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &owners));
    other->Listener()->OnEvent(owners.Get());
    KDKPtr<KCSDevice> left;
    EXPECT_FALSE(other->GetConnectedDevice(&left));
    EXPECT_TRUE(Attached().IsValid());
    other.Release();
    otherHost->Close();
}

TEST_F(BoardTest, NoticesOfOtherBoardsAndManagersWithoutDevicesChangeNothing)
{
    MakeBoard();
    KDKPtr<BoardDevice> attached = AddDevice(1);
    KDKPtr<BoardDevice> stranger = AddDevice(2);
    manager->ConnectDevice(attached.Get());
    stranger->width = 10;
    Notice(4, stranger.Get());
    EXPECT_FLOAT_EQ(PageRect(PageAt(Document().Get(), 0).Get()).right, 1200);
    attached->width = 30;
    Notice(4, attached.Get());
    EXPECT_FLOAT_EQ(PageRect(PageAt(Document().Get(), 0).Get()).right, 600);
    DropBoard();

    MakeBoard(KOM_DM_INSERT_PAGES);
    const size_t states = boardControl->log.Count("DownloadState");
    Notice(0, stranger.Get());
    manager->Start(nullptr, 1, nullptr);
    EXPECT_FALSE(Attached().IsValid());
    EXPECT_EQ(boardControl->log.Count("DownloadState"), states) << "no device command state is sent";
}

TEST_F(BoardTest, InteractiveModeTakingTheBoardOfABlankNotebookDetachesIt)
{
    UseInteractiveMode();
    MakeBoard();
    KDKPtr<BoardDevice> device = AddDevice(1);
    manager->ConnectDevice(device.Get());
    interactive->device = device.Get();
    interactive->enabled = true;
    KOS_EVENT_DATA r{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(KOMEventType(KOM_EVENT_INTERACTIVE), 0, 2), nullptr, nullptr};
    Cast(&r);
    EXPECT_FALSE(Attached().IsValid());
}
