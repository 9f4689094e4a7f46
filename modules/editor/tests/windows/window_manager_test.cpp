// The window manager in one process over a message object without a bus: the table's bytes, the
// free strip beside a side window, the host applying notifications, and a client arranging its
// document window on the headless display when a new table arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "EditorTest.h"
#include "FakeMessageObject.h"
#include "KOMWindowManagerImpl.h"
#include "kdk/KDKModule.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kOther = 0x7ffffff0; // a process id of another program

KOM_WINDOW_GLOBAL Rec(uint32_t kind, uint32_t pid, uint32_t id, KOSRECT r) { return {kind, pid, id, r}; }

std::string Text(const KOSRECT& r)
{
    return std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "-" + std::to_string(int(r.right)) +
           "," + std::to_string(int(r.bottom));
}

class WindowManagerTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(KDKConnectWindowSystem());
        self = KDKSystem->GetProcessId();
    }
    void TearDown() override
    {
        for (auto& w : windows) {
            if (manager.IsValid()) manager->RemoveDocumentWindow(w.Get());
            w->Close();
        }
        // The close requests are served here: a window left alive would hold up the core's end.
        Pump();
        windows.clear();
        if (manager.IsValid()) manager->ReleaseMessageObject();
        manager.Release();
        KDKDisconnectWindowSystem();
        EditorTest::TearDown();
    }
    void Make(uint32_t kind)
    {
        manager.Attach(KOMWindowManagerImpl::Create(&messages));
        ASSERT_TRUE(manager.IsValid());
        manager->processRunning = [this](uint32_t pid) { return pid == self || running.count(pid) != 0; };
        manager->CreateMessageObject(kind);
        ASSERT_NE(messages.object, nullptr);
    }
    KWSWindow* Window(float x, float y, float w, float h)
    {
        KDKPtr<KWSWindow> window;
        EXPECT_TRUE(KDKWindowFactory->CreateWindow(u"Notebook", x, y, w, h, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0,
                                                   nullptr, &window));
        windows.push_back(window);
        return window.Get();
    }
    static KOSRECT Bounds(KWSWindow* window)
    {
        float x = 0, y = 0, w = 0, h = 0;
        window->GetPosition(&x, &y);
        window->GetSize(&w, &h);
        return {x, y, x + w, y + h};
    }
    static void Pump()
    {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
    }
    // The host's table as value 0, applied to the client.
    void Receive(const std::vector<KOM_WINDOW_GLOBAL>& table)
    {
        const std::vector<uint8_t> bytes = KOMEncodeWindowTable(table);
        messages.object->Lock();
        EXPECT_TRUE(manager->SetValue(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
        messages.object->Unlock();
        Pump();
    }
    // The notifications the client cast since the last call, as (op, record).
    std::vector<std::pair<uint32_t, KOM_WINDOW_GLOBAL>> Notifications()
    {
        std::vector<std::pair<uint32_t, KOM_WINDOW_GLOBAL>> out;
        for (KDKPtr<KOSEvent> event = messages.object->NextCast(); event.IsValid(); event = messages.object->NextCast()) {
            KDKPtr<KOSData> data;
            if (!manager->CreateNotificationData(event.Get(), &data)) continue;
            uint32_t op = 9;
            KOM_WINDOW_GLOBAL record{};
            EXPECT_TRUE(KOMDecodeWindowNotification(data->GetBuffer(), data->GetSize(), &op, &record));
            out.emplace_back(op, record);
        }
        return out;
    }
    void Notify(uint32_t op, const KOM_WINDOW_GLOBAL& record)
    {
        const std::vector<uint8_t> bytes = KOMEncodeWindowNotification(op, record);
        KDKPtr<KOSEvent> event;
        EXPECT_FALSE(manager->CreateNotificationEvent(bytes.data(), static_cast<uint32_t>(bytes.size()), &event));
        EXPECT_FALSE(event.IsValid());
    }
    // The last value 0 the host sent.
    std::vector<KOM_WINDOW_GLOBAL> LastSent()
    {
        if (messages.object->sent.empty()) return {};
        const auto& bytes = messages.object->sent.back().second;
        return KOMDecodeWindowTable(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    FakeMessageFactory messages;
    KDKPtr<KOMWindowManagerImpl> manager;
    std::vector<KDKPtr<KWSWindow>> windows;
    std::set<uint32_t> running{kOther};
    uint32_t self = 0;
};

} // namespace

TEST(WindowTable, ValueAndNotificationBytes)
{
    const std::vector<uint8_t> empty = KOMEncodeWindowTable({});
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(empty, std::vector<uint8_t>(32, 0));

    const std::vector<KOM_WINDOW_GLOBAL> two = {Rec(0, 7, 9, {0, 0, 1000, 800}), Rec(1, 8, 3, {700, 0, 1000, 800})};
    const std::vector<uint8_t> bytes = KOMEncodeWindowTable(two);
    ASSERT_EQ(bytes.size(), 4u + 2 * 28);
    uint32_t count = 0, pid = 0;
    float right = 0;
    std::memcpy(&count, bytes.data(), 4);
    std::memcpy(&pid, bytes.data() + 4 + 28 + 4, 4);
    std::memcpy(&right, bytes.data() + 4 + 20, 4);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pid, 8u);
    EXPECT_EQ(right, 1000.f);
    const auto back = KOMDecodeWindowTable(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].windowId, 3u);
    EXPECT_EQ(Text(back[1].rect), "700,0-1000,800");

    // A count beyond the bytes reads only the whole records there are.
    std::vector<uint8_t> claims = bytes;
    const uint32_t many = 1000000;
    std::memcpy(claims.data(), &many, 4);
    EXPECT_EQ(KOMDecodeWindowTable(claims.data(), static_cast<uint32_t>(claims.size() - 1)).size(), 1u);
    EXPECT_TRUE(KOMDecodeWindowTable(claims.data(), 3).empty());

    const auto note = KOMEncodeWindowNotification(1, two[0]);
    ASSERT_EQ(note.size(), 32u);
    uint32_t op = 0;
    KOM_WINDOW_GLOBAL r{};
    EXPECT_FALSE(KOMDecodeWindowNotification(note.data(), 31, &op, &r));
    ASSERT_TRUE(KOMDecodeWindowNotification(note.data(), 32, &op, &r));
    EXPECT_EQ(op, 1u);
    EXPECT_EQ(r.windowId, 9u);
}

TEST(WindowTable, LargestFreeStrip)
{
    const KOSRECT screen{0, 0, 1280, 1024};
    struct Case {
        KOSRECT a, b;
        const char* want;
    } cases[] = {
        {{0, 0, 1000, 800}, {700, 0, 1000, 800}, "0,0-700,800"},       // only the left strip has an area
        {{0, 0, 1000, 800}, {0, 0, 300, 800}, "300,0-1000,800"},       // right
        {{0, 0, 1000, 800}, {0, 600, 1000, 800}, "0,0-1000,600"},      // top
        {{0, 0, 1000, 800}, {400, 0, 600, 800}, "0,0-1000,800"},       // left and right tie: none
        {{0, 0, 1000, 800}, {0, 0, 1000, 800}, "0,0-1000,800"},        // nothing beside it
        {{0, 0, 1000, 800}, {200, 100, 1000, 800}, "0,0-200,800"},     // left 160000 beats top 100000
        {{1400, 0, 2400, 800}, {2100, 0, 2400, 800}, "1400,0-2400,800"}, // the strip is off the screen
    };
    for (const Case& c : cases) EXPECT_EQ(Text(KOMLargestFreeStrip(c.a, c.b, screen)), c.want) << c.want;
}

TEST_F(WindowManagerTest, TheHostKeepsOneRecordAWindowAndDropsEndedProcesses)
{
    Make(KOS_MESSAGE_OBJECT_HOST);
    EXPECT_TRUE(manager->Table().empty());

    Notify(0, Rec(1, kOther, 5, {700, 0, 1000, 800}));
    Notify(0, Rec(1, kOther, 5, {600, 0, 1000, 800})); // the same window again replaces its record
    ASSERT_EQ(LastSent().size(), 1u);
    EXPECT_EQ(Text(LastSent()[0].rect), "600,0-1000,800");
    Notify(1, Rec(0, kOther, 5, {}));                   // kind is not compared
    EXPECT_TRUE(LastSent().empty());
    ASSERT_EQ(messages.object->sent.back().second.size(), 32u) << "an empty table is 32 bytes";

    // A record of a process that has ended is swept out at the next change.
    Notify(0, Rec(1, kOther, 5, {700, 0, 1000, 800}));
    Notify(0, Rec(1, kOther + 1, 6, {0, 0, 10, 10})); // not running: gone at once
    running.clear();
    messages.object->sent.clear();
    Notify(1, Rec(0, self, 99, {}));                   // removes nothing, but sweeps
    ASSERT_EQ(messages.object->sent.size(), 1u);
    EXPECT_TRUE(LastSent().empty());
    Notify(7, Rec(1, self, 5, {0, 0, 10, 10}));        // unknown op: nothing
    EXPECT_TRUE(manager->Table().empty());

    // The host's own windows go in at registration whatever their rectangle; notifications from
    // the host are not sent.
    KWSWindow* window = Window(0, 0, 300, 200);
    window->SetVisible(false);
    EXPECT_TRUE(manager->AddSideWindow(window));
    ASSERT_EQ(manager->Table().size(), 1u);
    EXPECT_EQ(manager->Table()[0].kind, 1u);
    EXPECT_EQ(manager->Table()[0].windowId, window->GetID());
    EXPECT_TRUE(Notifications().empty());
    EXPECT_TRUE(manager->RemoveSideWindow(window));
    EXPECT_FALSE(manager->RemoveSideWindow(window));
    EXPECT_TRUE(manager->Table().empty());
    KDKPtr<KOSData> data;
    EXPECT_FALSE(manager->GetValue(1, &data));
    EXPECT_FALSE(manager->SetValue(1, nullptr, 0));
}

TEST_F(WindowManagerTest, AClientShrinksItsDocumentWindowBesideAnotherProcesssSideWindowAndRestoresIt)
{
    Make(KOS_MESSAGE_OBJECT_CLIENT);
    KWSWindow* document = Window(0, 0, 1000, 800);
    ASSERT_EQ(Text(Bounds(document)), "0,0-1000,800");
    EXPECT_TRUE(manager->AddDocumentWindow(document));
    auto sent = Notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 0u);
    EXPECT_EQ(sent[0].second.kind, 0u);
    EXPECT_EQ(sent[0].second.processId, self);
    EXPECT_EQ(sent[0].second.windowId, document->GetID());
    EXPECT_EQ(Text(sent[0].second.rect), "0,0-1000,800");

    const KOM_WINDOW_GLOBAL mine = Rec(0, self, document->GetID(), {0, 0, 1000, 800});
    const KOM_WINDOW_GLOBAL side = Rec(1, kOther, 5, {700, 0, 1000, 800});
    Receive({mine, side});
    EXPECT_EQ(Text(Bounds(document)), "0,0-700,800");
    EXPECT_TRUE(Notifications().empty()) << "the window is in the table already";

    // A table that still holds the side window changes nothing more.
    Receive({mine, side});
    EXPECT_EQ(Text(Bounds(document)), "0,0-700,800");

    Receive({mine});
    EXPECT_EQ(Text(Bounds(document)), "0,0-1000,800");

    // Tied strips leave the window as it is.
    Receive({mine, Rec(1, kOther, 6, {400, 0, 600, 800})});
    EXPECT_EQ(Text(Bounds(document)), "0,0-1000,800");

    // A side window of this process never shrinks it; a side window kind 0 of another neither.
    Receive({mine, Rec(1, self, 7, {700, 0, 1000, 800}), Rec(0, kOther, 8, {700, 0, 1000, 800})});
    EXPECT_EQ(Text(Bounds(document)), "0,0-1000,800");

    // Hiding takes it out of the table, removing it tells the host too.
    document->SetVisible(false);
    Receive({mine});
    sent = Notifications();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, 1u);
    EXPECT_TRUE(manager->RemoveDocumentWindow(document));
    sent = Notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 1u);
    EXPECT_EQ(sent[0].second.windowId, document->GetID());
}

TEST_F(WindowManagerTest, MovingAShrunkWindowOnAllFourEdgesForgetsItsEarlierRectangle)
{
    Make(KOS_MESSAGE_OBJECT_CLIENT);
    struct Case {
        KOSRECT moved;
        const char* after;
    } cases[] = {
        {{0, 0, 600, 800}, "0,0-1000,800"},     // resized by one edge: restored
        {{10, 10, 610, 700}, "10,10-610,700"},  // moved on all four: stays where the user put it
    };
    for (const Case& c : cases) {
        KWSWindow* document = Window(0, 0, 1000, 800);
        manager->AddDocumentWindow(document);
        const KOM_WINDOW_GLOBAL mine = Rec(0, self, document->GetID(), {0, 0, 1000, 800});
        Receive({mine, Rec(1, kOther, 5, {700, 0, 1000, 800})});
        ASSERT_EQ(Text(Bounds(document)), "0,0-700,800");
        document->SetBounds(c.moved.left, c.moved.top, c.moved.right - c.moved.left, c.moved.bottom - c.moved.top);
        Pump();
        Receive({mine});
        EXPECT_EQ(Text(Bounds(document)), c.after) << c.after;
        manager->RemoveDocumentWindow(document);
        Notifications();
    }
}
