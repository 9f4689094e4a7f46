// The palette over fake editor tools and interactive mode on the headless display: its tools,
// groups and properties, the colour area, placement, closing and its events.
#include <cmath>

#include "KSAColorPickerWindow.h"
#include "ToolsTest.h"
#include "kdk/KDKSettings.h"
#include "kos/KOSSystem.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSToolBarWindow.h"

namespace {

uint16_t Id(const char16_t* name) { return KSAToolsWindow::ItemId(name); }

KOS_POINTF Centre(KOSRECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The tool bar under `window` whose buttons include `id`.
KDKPtr<KWSToolBarWindow> BarHolding(KWSWindow* window, uint16_t id)
{
    const uint32_t count = window->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (!window->GetElementAt(i, &child) || !child.IsValid()) continue;
        KDKPtr<KWSToolBarWindow> bar;
        if (child->GetType() == KWS_TYPE_TOOL_BAR &&
            child->QueryInterface(&IID_KWSToolBarWindow, reinterpret_cast<void**>(&bar)) &&
            bar->GetItemIndex(id) != KWS_NO_ITEM)
            return bar;
        if (KDKPtr<KWSToolBarWindow> found = BarHolding(child.Get(), id); found.IsValid()) return found;
    }
    return {};
}

struct PaletteHolder {
    KSAToolsWindow* palette;
    ~PaletteHolder() { palette->Release(); }
    KSAToolsWindow* operator->() const { return palette; }
};

} // namespace

class PaletteTest : public ToolsTest {};

TEST_F(PaletteTest, BuildsEveryGroupAndFollowsTheCurrentTool)
{
    editor.current = 0x10001;
    PaletteHolder p{MakePalette()};
    ASSERT_NE(p->Window(), nullptr);
    EXPECT_TRUE(p->Window()->IsVisible());
    EXPECT_EQ(p->CurrentToolId(), Id(u"TOOLBAR_ITEM_INK_PEN"));
    // The pen group's button is checked (the group stands for the pen).
    EXPECT_TRUE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_PEN")));
    EXPECT_FALSE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_SELECT")));
    // The pen has width, line colour, transparency and style; no fill colour.
    EXPECT_EQ(p->SupportedMask(), 0x27u);
    EXPECT_TRUE(p->Slider()->IsEnabled());
    // The tool area sits inside the palette, its eight presets inside the tool area.
    float aw = 0, ah = 0;
    p->ToolArea()->GetSize(&aw, &ah);
    for (uint32_t i = 0; i < 8; ++i) {
        const KOSRECT r = p->PresetRect(i);
        EXPECT_GE(r.left, 0.0f);
        EXPECT_LE(r.right, aw);
        EXPECT_LE(r.bottom, ah);
    }

    // The select tool from the palette reaches the editor tools, and the event marks it.
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_SELECT"));
    EXPECT_EQ(editor.current, 0x200001u);
    ASSERT_TRUE(ToolsPumpUntil([&] { return p->CurrentToolId() == Id(u"TOOLBAR_ITEM_SELECT"); }));
    EXPECT_TRUE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_SELECT")));
    EXPECT_FALSE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_PEN")));
}

TEST_F(PaletteTest, GroupButtonsSelectTheLastMemberUsed)
{
    PaletteHolder p{MakePalette()};
    auto choose = [&](const char16_t* item) {
        p->OnCommand(p->Window(), Id(item));
        p->SyncFromCurrentTool();
    };
    choose(u"TOOLBAR_ITEM_SHAPE");
    EXPECT_EQ(editor.current, 0x40001u); // the shape group starts at the rectangle
    choose(u"TOOLBAR_ITEM_ELLIPSE");
    choose(u"TOOLBAR_ITEM_PEN");
    EXPECT_EQ(editor.current, 0x10001u);
    choose(u"TOOLBAR_ITEM_SHAPE");
    EXPECT_EQ(editor.current, 0x40002u);
    // The group button shows the ellipse.
    KDKPtr<KOSString> text;
    KDKPtr<KWSToolBarWindow> bar = BarHolding(p->Window(), Id(u"TOOLBAR_ITEM_SHAPE"));
    ASSERT_TRUE(bar.IsValid());
    ASSERT_TRUE(bar->GetItemText(Id(u"TOOLBAR_ITEM_SHAPE"), &text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Ellipse");
    // Editor commands pass through.
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_ZOOM_FULL"));
    EXPECT_EQ(editor.commands, std::vector<uint32_t>{0x4002});
}

TEST_F(PaletteTest, PropertiesShownAndApplied)
{
    editor.current = 0x10001;
    PaletteHolder p{MakePalette()};
    struct Shown {
        uint32_t tool;
        float width;
        int32_t position;
    };
    for (const Shown& s : {Shown{0x10001, 5, 3}, Shown{0x10001, 6, 3}, Shown{0x10001, 30, 7}, Shown{0x10001, 41, 7},
                           Shown{0x100001, 256, 7}, Shown{0x100001, 3, 1}}) {
        editor.current = s.tool;
        editor.tools[s.tool].width = s.width;
        p->SyncFromCurrentTool();
        EXPECT_EQ(p->Slider()->GetRangePosition(), s.position) << s.tool << " " << s.width;
    }
    // The top position stands for 256 with the eraser, 40 with any other tool.
    p->OnRangeTrackEnd(p->Slider(), 7);
    EXPECT_EQ(*editor.tools[0x100001].width, 256.0f);
    editor.current = 0x10001;
    p->SyncFromCurrentTool();
    p->OnRangeTrackEnd(p->Slider(), 7);
    EXPECT_EQ(*editor.tools[0x10001].width, 40.0f);
    // A position past the table is not read.
    p->OnRangeTrackEnd(p->Slider(), 8);
    p->OnRangeTrackEnd(p->Slider(), -1);
    EXPECT_EQ(*editor.tools[0x10001].width, 40.0f);

    struct Level {
        uint8_t opacity;
        const char16_t* item;
    };
    for (const Level& l : {Level{242, u"TOOLBAR_ITEM_TRANSPARENCY_10"}, Level{243, u"TOOLBAR_ITEM_TRANSPARENCY_0"},
                           Level{26, u"TOOLBAR_ITEM_TRANSPARENCY_90"}}) {
        p->SetTransparency(l.opacity, false);
        for (const char16_t* item : {u"TOOLBAR_ITEM_TRANSPARENCY_0", u"TOOLBAR_ITEM_TRANSPARENCY_10",
                                     u"TOOLBAR_ITEM_TRANSPARENCY_90"})
            EXPECT_EQ(KSAToolsWindow::IsItemChecked(p->Window(), Id(item)), item == l.item) << int(l.opacity);
    }
    // A chosen level applies the level's own value.
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_TRANSPARENCY_50"));
    EXPECT_EQ(*editor.tools[0x10001].opacity, 128);
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_LINE_STYLE_DOT"));
    EXPECT_EQ(*editor.tools[0x10001].style, 2u);
    EXPECT_TRUE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_LINE_STYLE_DOT")));
}

TEST_F(PaletteTest, SelectionPropertiesWhileTheSelectionToolIsCurrent)
{
    editor.current = 0x200001;
    editor.supported = 0x37;
    editor.valid = 0x17; // transparencies differ
    editor.selection.opacity = 100;
    editor.selection.line = 0xFF112233;
    PaletteHolder p{MakePalette()};
    EXPECT_EQ(p->Color(1), 0xFF112233u);
    for (const char16_t* item : {u"TOOLBAR_ITEM_TRANSPARENCY_0", u"TOOLBAR_ITEM_TRANSPARENCY_50"})
        EXPECT_FALSE(KSAToolsWindow::IsItemChecked(p->Window(), Id(item)));
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_TRANSPARENCY_50"));
    EXPECT_EQ(*editor.selection.opacity, 128);
    EXPECT_TRUE(KSAToolsWindow::IsItemChecked(p->Window(), Id(u"TOOLBAR_ITEM_TRANSPARENCY_50")));
    EXPECT_EQ(p->DefinedMask() & 0x20, 0x20u);
}

TEST_F(PaletteTest, PresetsAndColourTarget)
{
    editor.current = 0x40001; // the rectangle: line and fill colours
    PaletteHolder p{MakePalette()};
    KWSWindow* area = p->ToolArea();
    EXPECT_EQ(p->ColorTarget(), 1u);
    // Red with the line colour as target.
    KOS_POINTF red = Centre(p->PresetRect(1));
    p->OnMouseDown(area, 147, red.x, red.y, 0);
    EXPECT_EQ(*editor.tools[0x40001].line, 0xFFFF0000u);
    // A click on the fill swatch makes the fill colour the target; "no colour" then empties it.
    const KOSRECT fill = p->SwatchRect(0);
    p->OnMouseDown(area, 147, fill.right - 2, fill.bottom - 2, 0);
    EXPECT_EQ(p->ColorTarget(), 0u);
    const KOS_POINTF none = Centre(p->PresetRect(6));
    p->OnMouseDown(area, 147, none.x, none.y, 0);
    EXPECT_EQ(*editor.tools[0x40001].fill, 0x00000000u);
    EXPECT_EQ(p->Color(0), 0x00000000u);
    // The fill tool makes the fill colour the target even after the line colour was.
    p->SelectColorTarget(1);
    p->OnCommand(p->Window(), Id(u"TOOLBAR_ITEM_FILL"));
    EXPECT_EQ(p->ColorTarget(), 0u);
    EXPECT_EQ(editor.current, 0x400001u);
    // The eraser has no colour: presets do nothing.
    editor.current = 0x100001;
    p->SyncFromCurrentTool();
    const uint32_t before = *editor.tools[0x40001].line;
    p->OnMouseDown(area, 147, red.x, red.y, 0);
    EXPECT_EQ(*editor.tools[0x40001].line, before);
    EXPECT_FALSE(editor.tools[0x100001].line.has_value());
}

TEST_F(PaletteTest, InteractiveButtons)
{
    PaletteHolder p{MakePalette()};
    const uint16_t right = Id(u"TOOLBAR_ITEM_RIGHT_CLICK"), mode = Id(u"TOOLBAR_ITEM_INTERACTIVE");
    p->OnCommand(p->Window(), right);
    EXPECT_EQ(interactive.click, 0x94);
    ASSERT_TRUE(ToolsPumpUntil([&] { return KSAToolsWindow::IsItemChecked(p->Window(), right); }));
    p->OnCommand(p->Window(), right);
    EXPECT_EQ(interactive.click, 0x93);
    ASSERT_TRUE(ToolsPumpUntil([&] { return !KSAToolsWindow::IsItemChecked(p->Window(), right); }));

    p->OnCommand(p->Window(), mode);
    EXPECT_TRUE(interactive.enabled);
    ASSERT_TRUE(ToolsPumpUntil([&] { return KSAToolsWindow::IsItemChecked(p->Window(), mode); }));
    // The box: cancelled changes nothing; recalibrate resets; exit leaves the mode.
    struct Box {
        uint32_t end;
        uint8_t choice;
        int resets;
        bool enabled;
    };
    for (const Box& b : {Box{2, 1, 0, true}, Box{1, 1, 1, true}, Box{1, 0, 1, false}}) {
        boxEnd = b.end;
        boxChoice = b.choice;
        p->OnCommand(p->Window(), mode);
        EXPECT_EQ(interactive.resets, b.resets);
        EXPECT_EQ(interactive.enabled, b.enabled);
    }
    // Calibration hides the palette; its end shows it again.
    interactive.events.Cast(1, 0);
    ASSERT_TRUE(ToolsPumpUntil([&] { return !p->Window()->IsVisible(); }));
    interactive.events.Cast(1, 2);
    ASSERT_TRUE(ToolsPumpUntil([&] { return p->Window()->IsVisible(); }));
}

// Where the palette opens: (monitors, saved position, interactive monitor) -> its corner.
TEST_F(PaletteTest, PlacementTable)
{
    float height = 0, width = 0;
    {
        PaletteHolder probe{MakePalette()};
        probe->Window()->GetSize(&width, &height);
    }
    ASSERT_GT(height, 100.0f);
    const float tall = std::floor(height) + 300; // centring gives less than 220 on a work area this high
    struct Case {
        const char* name;
        std::vector<kpl::HeadlessMonitor> monitors;
        bool saved;
        KOS_POINTF savedAt;
        int32_t interactiveMonitor;
        KOS_POINTF expected;
    };
    const std::vector<kpl::HeadlessMonitor> two = {{{0, 0, 1280, 1024}, {0, 0, 1280, 984}},
                                                   {{1280, 0, 2560, 1024}, {1300, 10, 2560, 1024}}};
    const Case cases[] = {
        {"no saved place: primary's left edge, centred", two, false, {}, -1, {0, 492 - height / 2}},
        {"saved place off every monitor", two, true, {9000, 9000}, -1, {1280 - width, 984 - height}},
        {"saved off every monitor, interactive monitor 1", two, true, {9000, 9000}, 1,
         {1300, std::max(10 + 1014.0f / 2 - height / 2, 220.0f)}},
        {"saved on monitor 0, interactive on 1", two, true, {100, 300}, 1,
         {1300, std::max(10 + 1014.0f / 2 - height / 2, 220.0f)}},
        {"saved on monitor 0, kept", two, true, {100, 300}, -1, {100, 300}},
        {"taller than the work area: its top", {{{0, 0, 1280, 1024}, {0, 40, 1280, 40 + static_cast<int>(height / 2)}}}, false, {}, -1,
         {0, 40}},
        {"centred above 220 is lowered to 220", {{{0, 0, 1280, 1024}, {0, 0, 1280, static_cast<int>(tall)}}}, false, {}, -1, {0, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetLocation();
        kpl::SetHeadlessMonitors(c.monitors);
        KDKWindowSystem->SetDefaultMonitor(KWS_MONITOR_PRIMARY);
        if (c.saved) {
            struct {
                float x, y;
            } at{c.savedAt.x, c.savedAt.y};
            ASSERT_TRUE(KDKSetSettingValue(
                KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Tools"), u"Window Location", at));
        }
        interactive.monitor = c.interactiveMonitor;
        PaletteHolder p{MakePalette()};
        float x = 0, y = 0;
        p->Window()->GetPosition(&x, &y);
        EXPECT_NEAR(x, c.expected.x, 1.0f);
        EXPECT_NEAR(y, c.expected.y, 1.0f);
    }
}

TEST_F(PaletteTest, CloseStoresTheLocationUnlessAnActivityRuns)
{
    PaletteHolder p{MakePalette()};
    p->Window()->SetPosition(123, 300);
    // An activity of the program refuses the close and writes nothing.
    ASSERT_TRUE(KDKSystem->BeginActivity());
    p->Window()->Close();
    ToolsPump(20);
    KDKSystem->EndActivity();
    EXPECT_TRUE(p->Window()->IsVisible());
    struct {
        float x, y;
    } stored{};
    auto settings = [] { return KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Tools"); };
    EXPECT_FALSE(KDKGetSettingValue(settings(), u"Window Location", stored));
    // Idle: the place is stored and the window goes.
    p->Window()->Close();
    ASSERT_TRUE(ToolsPumpUntil([&] { return !p->Window()->IsVisible(); }));
    EXPECT_EQ(shutdowns, 1); // the window's end ends the program
    ASSERT_TRUE(KDKGetSettingValue(settings(), u"Window Location", stored));
    EXPECT_EQ(stored.x, 123.0f);
    EXPECT_EQ(stored.y, 300.0f);
}

TEST_F(PaletteTest, EventsAfterThePaletteIsGoneReachNothing)
{
    KSAToolsWindow* palette = MakePalette();
    KDKPtr<KWSWindow> window(palette->Window());
    ASSERT_TRUE(window->IsVisible());
    // Events queued for the palette, then its last reference goes before they are delivered:
    // the deletion closes the window, whose destruction must not reach the palette again.
    editor.events.Cast(0, 0);
    interactive.events.Cast(0, 4);
    palette->Release();
    EXPECT_TRUE(ToolsPumpUntil([&] { return !window->IsVisible(); }));
    EXPECT_EQ(shutdowns, 0); // the deletion's own close does not come back to the palette
    ToolsPump(50);
    // Later events of the sources find no palette (use after free shows under the sanitizers).
    editor.events.Cast(0, 1);
    interactive.events.Cast(1, 1);
    ToolsPump(50);
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(PaletteTest, DoubleClicksOnTheTitleCollapseAndRestore)
{
    PaletteHolder p{MakePalette()};
    KDKPtr<KWSWindow> title;
    ASSERT_TRUE(p->Window()->GetElementAt(0, &title));
    ASSERT_EQ(title->GetType(), static_cast<uint32_t>(KWS_TYPE_IMAGE));
    float fullW = 0, fullH = 0, titleW = 0, titleH = 0, w = 0, h = 0;
    p->Window()->GetSize(&fullW, &fullH);
    title->GetSize(&titleW, &titleH);
    p->OnMouseDoubleClick(title.Get(), 147, 2, 2, 0);
    p->Window()->GetSize(&w, &h);
    EXPECT_EQ(w, fullW);
    EXPECT_LT(h, titleH + 60); // the title and the frame only
    // Moved near the bottom while collapsed, the restored palette comes back inside the work area.
    p->Window()->SetPosition(10, 980);
    p->OnMouseDoubleClick(title.Get(), 147, 2, 2, 0);
    p->Window()->GetSize(&w, &h);
    EXPECT_EQ(h, fullH);
    float x = 0, y = 0;
    p->Window()->GetPosition(&x, &y);
    EXPECT_LE(y + h, 984.0f);
}

// The program's own links join the screen colour picker: starting it through its window's
// command casts its started event.
TEST_F(PaletteTest, TheProgramsLinksStartTheScreenColourPicker)
{
    std::unique_ptr<KSAColorPicker> picker = KSADefaultToolsLinks().picker();
    ASSERT_NE(picker, nullptr);
    struct Codes final : KOSEventListenerCallback {
        void OnEvent(KOSEvent* event) override { codes.push_back(KOSEventCodeOf(event->GetType())); }
        std::vector<uint32_t> codes;
    } record;
    KDKPtr<KOSEventListener> listener;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&record, false, &listener));
    ASSERT_TRUE(picker->AddListener(listener.Get()));
    picker->StartPicking();
    EXPECT_TRUE(ToolsPumpUntil([&] { return !record.codes.empty(); }));
    EXPECT_EQ(record.codes, std::vector<uint32_t>{KSA_COLOR_PICKER_STARTED});
    EXPECT_TRUE(picker->RemoveListener(listener.Get()));
    picker.reset(); // ends the picking, cancelled
    ToolsPump(10);
}
