// KDKWindow<T>: window events cast on a window reach the wrapper's typed handlers with their
// fields decoded, and the close veto and the drag effect flow back to the caster.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "KOSEventFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKWindow.h"

namespace {

// Stand-ins for the objects a record reaches through accessors; never dereferenced.
int g_graphicsTag, g_clipboardTag;
KGSGraphics* const kGraphics = reinterpret_cast<KGSGraphics*>(&g_graphicsTag);
KWSClipboard* const kClipboard = reinterpret_cast<KWSClipboard*>(&g_clipboardTag);

// Each handler writes one line: its name, the id of the window it was given, its arguments.
class RecordingWindow : public KDKWindow<KWSWindow> {
public:
    std::vector<std::string> lines;
    bool vetoClose = false;
    uint32_t dragOverEffect = 0;

    using KDKWindow::m_listener;
    using KDKWindow::m_window;

    void OnWindowAdded(KWSWindow* w) override { Line("WindowAdded", w); }
    void OnWindowRemoved(KWSWindow* w) override { Line("WindowRemoved", w); }
    void OnStyleChanged(KWSWindow* w) override { Line("StyleChanged", w); }
    void OnWindowTextChanged(KWSWindow* w) override { Line("WindowTextChanged", w); }
    void OnFocusChanged(KWSWindow* w) override { Line("FocusChanged", w); }
    void OnActivationChanged(KWSWindow* w) override { Line("ActivationChanged", w); }
    void OnMoved(KWSWindow* w) override { Line("Moved", w); }
    void OnClientSizeChanged(KWSWindow* w) override { Line("ClientSizeChanged", w); }
    void OnVisibilityChanged(KWSWindow* w) override { Line("VisibilityChanged", w); }
    void OnEnabledChanged(KWSWindow* w) override { Line("EnabledChanged", w); }
    void OnZOrderChanged(KWSWindow* w) override { Line("ZOrderChanged", w); }
    void OnMaximumSizeChanged(KWSWindow* w) override { Line("MaximumSizeChanged", w); }
    void OnMinimumSizeChanged(KWSWindow* w) override { Line("MinimumSizeChanged", w); }
    void OnSizeChanged(KWSWindow* w) override { Line("SizeChanged", w); }
    void OnInitDialog(KWSWindow* w) override { Line("InitDialog", w); }
    void OnMenuDestroyed(KWSWindow* w) override { Line("MenuDestroyed", w); }
    void OnCloseRequest(KWSWindow* w, bool* cancel) override
    {
        Line("CloseRequest", w, *cancel);
        if (vetoClose) *cancel = true;
    }
    void OnMouseMove(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override { Line("MouseMove", w, +k, x, y, t); }
    void OnMouseDown(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override { Line("MouseDown", w, +k, x, y, t); }
    void OnMouseUp(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override { Line("MouseUp", w, +k, x, y, t); }
    void OnMouseClick(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override { Line("MouseClick", w, +k, x, y, t); }
    void OnMouseDoubleClick(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override
    {
        Line("MouseDoubleClick", w, +k, x, y, t);
    }
    void OnKeyDown(KWSWindow* w, uint8_t k) override { Line("KeyDown", w, +k); }
    void OnKeyUp(KWSWindow* w, uint8_t k) override { Line("KeyUp", w, +k); }
    void OnChar(KWSWindow* w, uint16_t c) override { Line("Char", w, c); }
    void OnContextMenu(KWSWindow* w, float x, float y) override { Line("ContextMenu", w, x, y); }
    void OnMouseHover(KWSWindow* w, uint8_t k, float x, float y, uint32_t t) override { Line("MouseHover", w, +k, x, y, t); }
    void OnMouseLeave(KWSWindow* w) override { Line("MouseLeave", w); }
    void OnEditTextChanged(KWSWindow* w) override { Line("EditTextChanged", w); }
    void OnEditSelectionChanged(KWSWindow* w) override { Line("EditSelectionChanged", w); }
    void OnEditReadOnlyChanged(KWSWindow* w) override { Line("EditReadOnlyChanged", w); }
    void OnCheckChanged(KWSWindow* w) override { Line("CheckChanged", w); }
    void OnRangeChanged(KWSWindow* w) override { Line("RangeChanged", w); }
    void OnRangeTrack(KWSWindow* w, int32_t p) override { Line("RangeTrack", w, p); }
    void OnRangeTrackEnd(KWSWindow* w, int32_t p) override { Line("RangeTrackEnd", w, p); }
    void OnSelectionChanged(KWSWindow* w) override { Line("SelectionChanged", w); }
    void OnItemLabelEdited(KWSWindow* w, const char16_t* text) override
    {
        Line("ItemLabelEdited", w, std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    void OnItemDragBegin(KWSWindow* w) override { Line("ItemDragBegin", w); }
    void OnGroupSelectionChanged(KWSWindow* w) override { Line("GroupSelectionChanged", w); }
    void OnPaint(KWSWindow* w, KGSGraphics* g, KOSRECT r) override
    {
        Line("Paint", w, g == kGraphics ? "graphics" : "?", r.left, r.top, r.right, r.bottom);
    }
    void OnCommand(KWSWindow* w, uint16_t id) override { Line("Command", w, id); }
    void OnDragEnter(KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e) override
    {
        Drag("DragEnter", w, k, x, y, c, a, e);
    }
    void OnDragOver(KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e) override
    {
        Drag("DragOver", w, k, x, y, c, a, e);
        if (dragOverEffect != 0) *e = dragOverEffect;
    }
    void OnDragLeave(KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e) override
    {
        Drag("DragLeave", w, k, x, y, c, a, e);
    }
    void OnDrop(KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e) override
    {
        Drag("Drop", w, k, x, y, c, a, e);
    }
    void OnDragEnd(KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e) override
    {
        Drag("DragEnd", w, k, x, y, c, a, e);
    }
    void OnRenderFormat(KWSWindow* w, KWSClipboard* c, uint32_t format) override
    {
        Line("RenderFormat", w, c == kClipboard ? "clipboard" : "?", format);
    }

private:
    template <class... A>
    void Line(const char* name, KWSWindow* w, const A&... args)
    {
        std::ostringstream s;
        s << name << ' ' << (w != nullptr ? static_cast<int64_t>(w->GetID()) : -1);
        ((s << ' ' << args), ...);
        lines.push_back(s.str());
    }
    void Drag(const char* name, KWSWindow* w, uint8_t k, float x, float y, KWSClipboard* c, uint32_t a, uint32_t* e)
    {
        Line(name, w, +k, x, y, c == kClipboard ? "clipboard" : (c == nullptr ? "null" : "?"), a, *e);
    }
};

// The window a record names is reached only through its accessor asked with 1.
void* WindowAccessor(void* context, uint32_t what) { return what == 1 ? context : nullptr; }

class WindowWrapperTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        // Another type takes number 0 first, so a wrong type test cannot pass by accident.
        KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
        type = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW);
        window.Attach(new FakeWindow(7));
        source.Attach(new FakeWindow(9));
        wrapper = new RecordingWindow;
        wrapper->m_window = window.Get();
        window->AddRef();
        ASSERT_TRUE(window->AddListener(wrapper->m_listener.Get()));
    }
    void TearDown() override
    {
        window->RemoveListener(wrapper->m_listener.Get());
        wrapper->m_window->Release();
        wrapper->m_window = nullptr;
        delete wrapper;
        window.Release();
        source.Release();
        KDKEventFactory.Release();
        SdkTest::TearDown();
    }

    // Casts `record` (a window event record from the source window) on the wrapped window.
    template <class R>
    void Cast(R record, uint32_t family, uint32_t code, uint32_t typeNumber)
    {
        record.size = sizeof(R);
        record.code = KOSMakeEventCode(typeNumber, family, code);
        record.window = source.Get();
        record.windowAccessor = WindowAccessor;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        window->Cast(event.Get());
    }
    template <class R>
    void Cast(R record, uint32_t family, uint32_t code)
    {
        Cast(record, family, code, type);
    }

    uint32_t type = 0;
    KDKPtr<FakeWindow> window, source;
    RecordingWindow* wrapper = nullptr;
};

KWS_INPUT_EVENT Input(uint8_t key)
{
    KWS_INPUT_EVENT r{};
    r.key = key;
    r.x = 1.5f;
    r.y = -2.25f;
    r.time = 123456;
    return r;
}

TEST_F(WindowWrapperTest, EveryWindowEventReachesItsHandlerWithItsFields)
{
    struct Case {
        std::function<void()> cast;
        const char* expected;
    };
    bool veto = false;
    uint32_t effect = 1;
    KWS_PAINT_EVENT_DATA paint{};
    paint.graphics = kGraphics;
    paint.graphicsAccessor = KOSEventAccessor;
    paint.left = 1, paint.top = 2, paint.right = 30.5f, paint.bottom = 40;
    KWS_COMMAND_EVENT_DATA command{};
    command.command = 0xFFFE;
    KWS_KEY_EVENT_DATA key{};
    key.key = 40;
    KWS_CHAR_EVENT_DATA character{};
    character.character = 0xD83D;
    KWS_CLOSE_EVENT_DATA close{};
    close.veto = &veto;
    KWS_RANGE_EVENT_DATA range{};
    range.position = -17;
    KWS_LABEL_EVENT_DATA label{};
    label.text = u"new label";
    KWS_DRAG_EVENT_DATA drag{};
    drag.key = KWS_KEY_RIGHT_BUTTON;
    drag.x = 3, drag.y = 4;
    drag.data = kClipboard;
    drag.dataAccessor = KOSEventAccessor;
    drag.allowedEffects = KWS_DROP_COPY | KWS_DROP_MOVE;
    drag.effect = &effect;
    KWS_DRAG_EVENT_DATA dragEnd{};
    dragEnd.effect = &effect;
    KWS_RENDER_EVENT_DATA render{};
    render.data = kClipboard;
    render.dataAccessor = KOSEventAccessor;
    render.format = 0xFFFF0031;
    const KWS_WINDOW_EVENT_DATA plain{};

    const Case cases[] = {
        {[&] { Cast(plain, KWS_FAMILY_REGISTRY, 0); }, "WindowAdded 9"},
        {[&] { Cast(plain, KWS_FAMILY_REGISTRY, 1); }, "WindowRemoved 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 0); }, "StyleChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 1); }, "WindowTextChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 2); }, "FocusChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 3); }, "ActivationChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 4); }, "Moved 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 5); }, "ClientSizeChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 6); }, "VisibilityChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 7); }, "EnabledChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 8); }, "ZOrderChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 9); }, "MaximumSizeChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 10); }, "MinimumSizeChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 11); }, "SizeChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 0xFE); }, "InitDialog 9"},
        {[&] { Cast(plain, KWS_FAMILY_STATE, 0xFF); }, "MenuDestroyed 9"},
        {[&] { Cast(close, KWS_FAMILY_CLOSE, 0); }, "CloseRequest 9 0"},
        {[&] { Cast(paint, KWS_FAMILY_COMMAND, 0); }, "Paint 9 graphics 1 2 30.5 40"},
        {[&] { Cast(command, KWS_FAMILY_COMMAND, 1); }, "Command 9 65534"},
        {[&] { Cast(Input(KWS_KEY_LEFT_BUTTON), KWS_FAMILY_INPUT, 0); }, "MouseMove 9 147 1.5 -2.25 123456"},
        {[&] { Cast(Input(KWS_KEY_MIDDLE_BUTTON), KWS_FAMILY_INPUT, 1); }, "MouseDown 9 149 1.5 -2.25 123456"},
        {[&] { Cast(Input(KWS_KEY_EXTRA_BUTTON2), KWS_FAMILY_INPUT, 2); }, "MouseUp 9 151 1.5 -2.25 123456"},
        {[&] { Cast(Input(KWS_KEY_LEFT_BUTTON), KWS_FAMILY_INPUT, 3); }, "MouseClick 9 147 1.5 -2.25 123456"},
        {[&] { Cast(Input(KWS_KEY_CONTEXT_MENU), KWS_FAMILY_INPUT, 3); }, "ContextMenu 9 1.5 -2.25"},
        {[&] { Cast(Input(KWS_KEY_RIGHT_BUTTON), KWS_FAMILY_INPUT, 4); }, "MouseDoubleClick 9 148 1.5 -2.25 123456"},
        {[&] { Cast(key, KWS_FAMILY_INPUT, 5); }, "KeyDown 9 40"},
        {[&] { Cast(key, KWS_FAMILY_INPUT, 6); }, "KeyUp 9 40"},
        {[&] { Cast(character, KWS_FAMILY_INPUT, 7); }, "Char 9 55357"},
        {[&] { Cast(Input(0), KWS_FAMILY_INPUT, 8); }, "MouseHover 9 0 1.5 -2.25 123456"},
        {[&] { Cast(plain, KWS_FAMILY_INPUT, 9); }, "MouseLeave 9"},
        {[&] { Cast(plain, KWS_FAMILY_TEXT, 0); }, "EditTextChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_TEXT, 1); }, "EditSelectionChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_TEXT, 2); }, "EditReadOnlyChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_CHECK, 0); }, "CheckChanged 9"},
        {[&] { Cast(plain, KWS_FAMILY_RANGE, 0); }, "RangeChanged 9"},
        {[&] { Cast(range, KWS_FAMILY_RANGE, 1); }, "RangeTrack 9 -17"},
        {[&] { Cast(range, KWS_FAMILY_RANGE, 2); }, "RangeTrackEnd 9 -17"},
        {[&] { Cast(plain, KWS_FAMILY_SELECTION, 0); }, "SelectionChanged 9"},
        {[&] { Cast(label, KWS_FAMILY_SELECTION, 1); }, "ItemLabelEdited 9 new label"},
        {[&] { Cast(plain, KWS_FAMILY_SELECTION, 2); }, "ItemDragBegin 9"},
        {[&] { Cast(plain, KWS_FAMILY_GROUP, 0); }, "GroupSelectionChanged 9"},
        {[&] { Cast(drag, KWS_FAMILY_DRAG, 0); }, "DragEnter 9 148 3 4 clipboard 3 1"},
        {[&] { Cast(drag, KWS_FAMILY_DRAG, 1); }, "DragOver 9 148 3 4 clipboard 3 1"},
        {[&] { Cast(drag, KWS_FAMILY_DRAG, 2); }, "DragLeave 9 148 3 4 clipboard 3 1"},
        {[&] { Cast(drag, KWS_FAMILY_DRAG, 3); }, "Drop 9 148 3 4 clipboard 3 1"},
        {[&] { Cast(dragEnd, KWS_FAMILY_DRAG, 4); }, "DragEnd 9 0 0 0 null 0 1"},
        {[&] { Cast(render, KWS_FAMILY_RENDER, 0); }, "RenderFormat 9 clipboard 4294901809"},
    };
    for (const Case& c : cases) {
        wrapper->lines.clear();
        c.cast();
        EXPECT_EQ(wrapper->lines, std::vector<std::string>{c.expected});
    }
    EXPECT_FALSE(veto) << "handlers that do not veto leave the flag clear";
    EXPECT_EQ(effect, 1u) << "handlers that choose nothing leave the effect untouched";
}

TEST_F(WindowWrapperTest, EventsWithoutAHandlerCallNothing)
{
    const KWS_WINDOW_EVENT_DATA plain{};
    const KWS_INPUT_EVENT input = Input(KWS_KEY_LEFT_BUTTON);
    uint32_t effect = 0;
    KWS_DRAG_EVENT_DATA drag{};
    drag.effect = &effect;
    // Another event type with every family that has a decoder.
    for (uint32_t family : {0x00u, 0xA0u, 0xA2u, 0xA3u, 0xB0u, 0xB1u, 0xB2u, 0xB3u, 0xB4u, 0xD1u})
        Cast(plain, family, 0, type + 1);
    Cast(input, KWS_FAMILY_INPUT, 1, type + 1);
    // Families without a decoder, between and beyond the handled ones.
    for (uint32_t family : {0x01u, 0x9Fu, 0xA4u, 0xAFu, 0xB5u, 0xCFu, 0xD2u, 0xFFu}) Cast(plain, family, 0);
    // Codes without a handler.
    const std::pair<uint32_t, uint32_t> codes[] = {{0x00, 2}, {0xA0, 12}, {0xA0, 0xFD}, {0xA1, 1}, {0xA2, 2},
                                                   {0xA3, 10}, {0xB0, 3}, {0xB1, 1}, {0xB2, 3}, {0xB3, 3},
                                                   {0xB4, 1}, {0xD1, 1}};
    for (auto [family, code] : codes) Cast(input, family, code);
    Cast(drag, KWS_FAMILY_DRAG, 5);
    EXPECT_TRUE(wrapper->lines.empty()) << ::testing::PrintToString(wrapper->lines);
}

TEST_F(WindowWrapperTest, ADisplayEventOfSixteenBytesIsNotDecoded)
{
    // The display-changed record is the header alone: nothing past it may be read.
    KOS_EVENT_DATA header{sizeof header, KOSMakeEventCode(type, KWS_FAMILY_DISPLAY, 0), nullptr, nullptr};
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&header, &event));
    window->Cast(event.Get());
    EXPECT_TRUE(wrapper->lines.empty());
}

TEST_F(WindowWrapperTest, CloseVetoAndDragEffectFlowBackToTheCaster)
{
    bool veto = false;
    KWS_CLOSE_EVENT_DATA close{};
    close.veto = &veto;
    wrapper->vetoClose = true;
    Cast(close, KWS_FAMILY_CLOSE, 0);
    EXPECT_TRUE(veto) << "the window stays open";

    uint32_t effect = 0;
    KWS_DRAG_EVENT_DATA drag{};
    drag.allowedEffects = KWS_DROP_COPY | KWS_DROP_MOVE;
    drag.effect = &effect;
    wrapper->dragOverEffect = KWS_DROP_MOVE;
    Cast(drag, KWS_FAMILY_DRAG, 1);
    EXPECT_EQ(effect, uint32_t{KWS_DROP_MOVE}) << "the source is told of a move";
}

TEST_F(WindowWrapperTest, NoEventArrivesAfterTheListenerIsRemoved)
{
    const KWS_WINDOW_EVENT_DATA plain{};
    ASSERT_TRUE(window->RemoveListener(wrapper->m_listener.Get()));
    Cast(plain, KWS_FAMILY_STATE, 0);
    EXPECT_TRUE(wrapper->lines.empty());
}

// A window that takes events of another type through the same listener and passes every event on.
class MixedWindow final : public RecordingWindow {
public:
    void OnEvent(KOSEvent* event) override
    {
        if (KOSEventTypeOf(event->GetType()) == otherType) others.push_back(KOSEventCodeOf(event->GetType()));
        RecordingWindow::OnEvent(event);
    }
    uint32_t otherType = 0;
    std::vector<uint32_t> others;
};

TEST_F(WindowWrapperTest, AnOverriddenOnEventReceivesOtherTypesAndPassesWindowEventsOn)
{
    MixedWindow mixed;
    mixed.otherType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
    ASSERT_TRUE(window->AddListener(mixed.m_listener.Get()));
    Cast(KWS_WINDOW_EVENT_DATA{}, KWS_FAMILY_STATE, 4, mixed.otherType);
    Cast(KWS_WINDOW_EVENT_DATA{}, KWS_FAMILY_STATE, 4);
    window->RemoveListener(mixed.m_listener.Get());
    EXPECT_EQ(mixed.others, std::vector<uint32_t>{4});
    EXPECT_EQ(mixed.lines, std::vector<std::string>{"Moved 9"});
}

TEST(WindowWrapperLifetime, AWrapperNeverAttachedIsDestroyedWithItsListener)
{
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KOSEventListener* listener = nullptr;
    {
        RecordingWindow wrapper;
        ASSERT_TRUE(wrapper.m_listener.IsValid());
        EXPECT_EQ(wrapper.m_window, nullptr);
        listener = wrapper.m_listener.Get();
        listener->AddRef();
    }
    EXPECT_EQ(listener->Release(), 0u) << "the wrapper gave its reference back";
    KDKEventFactory.Release();
}

TEST(WindowWrapperLifetime, AWrapperOfAnUnconnectedSdkHasNoListener)
{
    RecordingWindow wrapper;
    EXPECT_FALSE(wrapper.m_listener.IsValid());
}

} // namespace
