// The multimedia window with a test player: options and playing by the style flags, following the
// size, one redraw per player event, input reaching the player, paint order. Also the OpenGL
// window that the factory never makes.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "FramekitTest.h"
#include "UnusedMultimediaOperations.h"
#include "KWSMultimediaWindowImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kws/KWSMultimediaWindow.h"
#include "kws/KWSOpenGLWindow.h"

using namespace kpl;

namespace {

// Records what the window asks of it; casts its own events through a source of the core.
class RecordingPlayer final : public UnusedPlayerOperations {
public:
    RecordingPlayer() { KDKEventFactory->CreateEventSource(this, nullptr, &source); }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        const uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t Open(KMSMultimediaClip* clip, const char16_t* name) override
    {
        Note(u"open " + std::u16string(name != nullptr ? name : u"<null>"));
        opened = clip;
        return KMS_OPEN_OK;
    }
    bool Play() override
    {
        Note(u"play");
        return true;
    }
    bool SetSize(KMS_SIZE size) override
    {
        std::lock_guard lock(m);
        sizes.emplace_back(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
        return true;
    }
    void Draw(KGSGraphics*) override { ++draws; }
    bool ModifyFlags(uint32_t add, uint32_t remove) override
    {
        options = (options | add) & ~remove;
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        source->AddRef();
        return true;
    }
    void OnMouseDown(uint8_t, float x, float y) override
    {
        std::lock_guard lock(m);
        downs.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    void OnMouseClick(uint8_t, float, float) override { Note(u"click"); }
    void OnChar(char16_t c) override { Note(u"char " + std::u16string(1, c)); }

    KDKPtr<KOSEvent> NewContentEvent()
    {
        KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), 0, nullptr, nullptr};
        const uint32_t type = KDKEventFactory->GetEventType(&KMS_EVENT_TYPE_MULTIMEDIA);
        record.code = ((type & 0xFFF) << 16) | (2u << 8);
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&record, &event);
        return event;
    }
    std::vector<std::u16string> Calls()
    {
        std::lock_guard lock(m);
        return calls;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Sizes()
    {
        std::lock_guard lock(m);
        return sizes;
    }

    std::atomic<uint32_t> refs{1};
    std::atomic<int> draws{0};
    uint32_t options = 0;
    KMSMultimediaClip* opened = nullptr;
    KDKPtr<KOSEventSource> source;

private:
    void Note(std::u16string s)
    {
        std::lock_guard lock(m);
        calls.push_back(std::move(s));
    }
    std::mutex m;
    std::vector<std::u16string> calls;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;

public:
    std::vector<std::pair<int32_t, int32_t>> Downs()
    {
        std::lock_guard lock(m);
        return downs;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> downs;
};

class RecordingMultimediaFactory final : public UnusedFactoryOperations {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        last = new RecordingPlayer; // its first reference goes to the caller
        *out = last;
        return true;
    }
    RecordingPlayer* last = nullptr; // the window holds it
};

// A clip that only needs to be one.
class StandInClip final : public UnusedClipOperations {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = *id == IID_KMSMultimediaClip ? this : nullptr;
        return *out != nullptr;
    }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool Clone(KOSObject** out) override
    {
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject*) override { return 0; }
};

bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 2000)
{
    const uint64_t end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        FramekitHost::Pump(10);
    }
    return true;
}

struct MultimediaFixture : ::testing::Test {
    void SetUp() override
    {
        previous = KDKMultimediaFactory;
        KDKMultimediaFactory = &factory;
    }
    void TearDown() override
    {
        if (window != nullptr) window->Release();
        Drain();
        KDKMultimediaFactory = previous;
    }
    enum class Clip { Given, None };
    void Create(uint32_t style, Clip given = Clip::Given, const char16_t* name = u"clip")
    {
        KOSInterface* clip = given == Clip::Given ? &clipStandIn : nullptr;
        ASSERT_TRUE(Framekit::host->Factory()->CreateMultimediaWindow(u"media", 100, 100, 320, 240,
                                                                      KWS_STYLE_VISIBLE | style, 0, nullptr, clip,
                                                                      name, &window));
        player = factory.last;
        ASSERT_NE(player, nullptr);
        Drain();
    }

    RecordingMultimediaFactory factory;
    StandInClip clipStandIn;
    KDKPtr<KMSMultimediaFactory> previous;
    KWSWindow* window = nullptr;
    RecordingPlayer* player = nullptr;
};

TEST_F(MultimediaFixture, TheStyleFlagsSetTheOptionsAndPlayAtOnce)
{
    struct Case {
        uint32_t style;
        uint32_t options;
        bool plays;
    } cases[] = {
        {0, 0, false},
        {KWS_MULTIMEDIA_OPTION4 | KWS_MULTIMEDIA_OPTION2 | KWS_MULTIMEDIA_PLAY, 6, true},
        {KWS_MULTIMEDIA_OPTION1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Create(c.style);
        EXPECT_EQ(player->options, c.options);
        EXPECT_EQ(player->opened, &clipStandIn);
        const std::vector<std::u16string> calls = player->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), u"open clip");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), u"play"), c.plays ? 1 : 0);
        EXPECT_EQ(window->GetType(), static_cast<uint32_t>(KWS_TYPE_MULTIMEDIA));
        KDKPtr<KWSMultimediaWindow> media;
        ASSERT_TRUE(window->QueryInterface(&IID_KWSMultimediaWindow, reinterpret_cast<void**>(&media)));
        KDKPtr<KMSMultimediaPlayer> got;
        ASSERT_TRUE(media->GetPlayer(&got));
        EXPECT_EQ(got.Get(), player);
        window->Release();
        window = nullptr;
    }
    // Without a clip nothing is opened and nothing plays, whatever the flags say.
    Create(KWS_MULTIMEDIA_PLAY, Clip::None);
    EXPECT_TRUE(player->Calls().empty());
}

TEST_F(MultimediaFixture, ThePlayerFollowsTheClientSizeUntilTheFlagIsRemoved)
{
    Create(KWS_MULTIMEDIA_FOLLOW_SIZE);
    ASSERT_FALSE(player->Sizes().empty());
    EXPECT_EQ(player->Sizes().front(), std::make_pair(320u, 240u));
    EXPECT_NE(window->GetStyle() & KWS_MULTIMEDIA_FOLLOW_SIZE, 0u);

    window->SetSize(400, 300);
    Drain();
    float cw = 0, ch = 0;
    window->GetClientSize(&cw, &ch);
    ASSERT_FALSE(player->Sizes().empty());
    EXPECT_EQ(player->Sizes().back(), std::make_pair(static_cast<uint32_t>(cw), static_cast<uint32_t>(ch)));

    window->ModifyStyle(KWS_MULTIMEDIA_FOLLOW_SIZE, 0);
    EXPECT_EQ(window->GetStyle() & KWS_MULTIMEDIA_FOLLOW_SIZE, 0u);
    const size_t seen = player->Sizes().size();
    window->SetSize(500, 350);
    Drain();
    EXPECT_EQ(player->Sizes().size(), seen);
}

TEST_F(MultimediaFixture, OnePlayerEventGivesOneRedraw)
{
    Create(0);
    ASSERT_TRUE(PumpUntil([&] { return player->draws.load() > 0; }));
    FramekitHost::Pump(50);
    const int before = player->draws.load();
    // The event host delivers the player's event on its thread (its threads run with the core's
    // services, which this test program does not start); the test hands it over the same way.
    KDKPtr<KOSEvent> event = player->NewContentEvent();
    dynamic_cast<KWSMultimediaWindowImpl*>(window)->HandleEvent(event.Get());
    ASSERT_TRUE(PumpUntil([&] { return player->draws.load() > before; }));
    FramekitHost::Pump(100);
    EXPECT_EQ(player->draws.load(), before + 1);
}

TEST_F(MultimediaFixture, PaintListenersDrawUnderThePlayerAndClicksReachIt)
{
    Create(KWS_STYLE_DOUBLE_BUFFER);
    EventLog log;
    int drawsAtPaintEvent = -1;
    log.onEvent = [&](KOSEvent* event) {
        const uint32_t c = event->GetData()->code;
        if (KOSEventGroupOf(c) == KWS_FAMILY_COMMAND && KOSEventCodeOf(c) == 0) drawsAtPaintEvent = player->draws.load();
    };
    ASSERT_TRUE(window->AddListener(log.listener.Get()));
    FramekitHost::Pump(50);
    const int before = player->draws.load();
    window->Redraw(0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return player->draws.load() > before; }));
    EXPECT_EQ(drawsAtPaintEvent, before); // cast before the player drew
    EXPECT_NE(window->GetStyle() & KWS_STYLE_DOUBLE_BUFFER, 0u);

    // A press reaches the player at its client point; the context-menu click does not.
    const HWND hwnd = CoreOf(window)->GetWindowHandle();
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
    SendMessage(hwnd, WM_CHAR, u'k', 0);
    const bool typed = PumpUntil([&] {
        const auto calls = player->Calls();
        return std::find(calls.begin(), calls.end(), u"char k") != calls.end();
    });
    EXPECT_TRUE(typed);
    EXPECT_EQ(player->Downs(), (std::vector<std::pair<int32_t, int32_t>>{{30, 40}}));
    std::vector<std::u16string> calls;
    log.Clear();
    POINT at{30, 40};
    ClientToScreen(hwnd, &at);
    SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(at.x, at.y));
    Drain();
    const std::vector<Seen> input = log.Take(KWS_FAMILY_INPUT);
    EXPECT_TRUE(std::any_of(input.begin(), input.end(), [](const Seen& s) { return s.code == KWS_INPUT_CLICK && s.key == 152; }));
    calls = player->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), u"click"), 0);
    window->RemoveListener(log.listener.Get());
}

TEST(OpenGLWindow, TheFactoryMakesNoneAndWritesNothing)
{
    KWSWindow* sentinel = reinterpret_cast<KWSWindow*>(uintptr_t{0x1234});
    KWSWindow* out = sentinel;
    EXPECT_FALSE(Framekit::host->Factory()->CreateOpenGLWindow(u"gl", 0, 0, 100, 100, KWS_STYLE_VISIBLE, 0, nullptr, 1,
                                                                2, 3, 4, &out));
    EXPECT_EQ(out, sentinel);
    KWSWindow* window = MakeWindow(10, 10, 100, 100);
    ASSERT_NE(window, nullptr);
    void* gl = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_FALSE(window->QueryInterface(&IID_KWSOpenGLWindow, &gl));
    EXPECT_EQ(gl, nullptr);
    window->Release();
}

} // namespace
