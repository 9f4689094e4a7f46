// Object actions of the page view: clones on click and on drag, hyperlinks with the opener's rules
// and the error box, and animation sets played one per click on a scripted clock.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "KOMObjectMetadata.h"
#include "KOSRefCounted.h"
#include "ViewHookForwarder.h"
#include "ViewTest.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"

namespace {

// Drops the dragged selection on the page window at `to` (window coordinates), as the system's drag
// loop would when the pointer is released there.
struct ActionsDropAt {
    KSASinglePageWindow* view;
    KOS_POINTF from, to;
    uint32_t operator()(KWSWindow* window, KWSClipboard* data, uint32_t allowed) const
    {
        uint32_t effect = 0;
        view->OnDragEnter(window, KWS_KEY_LEFT_BUTTON, from.x, from.y, data, allowed, &effect);
        view->OnDragOver(window, KWS_KEY_LEFT_BUTTON, to.x, to.y, data, allowed, &effect);
        effect = 0;
        view->OnDrop(window, KWS_KEY_LEFT_BUTTON, to.x, to.y, data, allowed, &effect);
        return effect;
    }
};

// A clipboard manager that keeps the dragged objects and hands copies of them back.
class ActionsClipboard final : public KOSRefCounted<KOMClipboardManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    void StoreObjects(uint32_t, uint32_t, uint32_t, KOSList* objects) override
    {
        stored.clear();
        KOMForEach(objects, [this](KOSInterface* item) {
            KDKPtr<KOSObject> copy;
            if (static_cast<KOMObject*>(item)->Clone(&copy)) stored.emplace_back(KOMQuery<KOMObject>(copy.Get(), IID_KOMObject));
        });
    }
    void RenderFormat(KWSClipboard*, uint32_t, uint32_t) override {}
    void RenderObjectsToBitmap(KOSList*, uint32_t, KGSImage** out) override { *out = nullptr; }
    uint32_t GetDropEffect(uint32_t allowed) override
    {
        if ((allowed & 2) != 0) return g_viewTestKeys[79] ? 1 : 2;
        return allowed & 1;
    }
    uint32_t GetPasteContentKind(KWSClipboard*, uint32_t accepted, bool*) override
    {
        return stored.empty() ? 0 : accepted & 1;
    }
    uint32_t GetDropContentKind(KWSClipboard*, uint32_t, bool*) override { return 0; }
    bool ReadObjects(KWSClipboard*, KOMObject*, uint32_t, uint32_t, KOSList** out, bool*, KOSString**) override
    {
        KDKObjectFactory->CreateList(out);
        for (const auto& object : stored) {
            KDKPtr<KOSObject> copy;
            if (object->Clone(&copy)) (*out)->AddTail(copy.Get());
        }
        return true;
    }
    void ClearDragObjects(bool) override {}
    std::vector<KDKPtr<KOMObject>> stored;
};

class ViewActions : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        MakeZoomedView(2.0f); // page point p is window point 2p
        hooks.emplace(manager.document.Get(), view.Get());
        SetTool(KOM_TOOL_SELECTION);
        KSASinglePageWindow::Services services;
        services.openDocument = [this](const char16_t* path) {
            opened.emplace_back(path);
            return true;
        };
        services.tickCount = [this] { return ticks; };
        services.messageBox = [this](const std::u16string& title, const std::u16string& text, uint32_t style) {
            boxes.push_back(title + u"|" + text + u"|" + kpl::FromUtf8(std::to_string(style)));
            return 1u;
        };
        view->SetServices(services);
    }
    void ClickPage(float x, float y)
    {
        Press(2 * x, 2 * y);
        Release(2 * x, 2 * y);
    }
    // The object's own rectangle (its bounds also hold the marks of actions and locks).
    static KOSRECT Rect(KOMObject* object)
    {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        object->GetRect(&a, &b, &rotation);
        return {a.x, a.y, b.x, b.y};
    }
    static std::u16string Text(KOMObject* object, const char16_t* name)
    {
        std::u16string text;
        KOMGetMetaDataText(object, name, text);
        return text;
    }

    void TearDown() override
    {
        hooks.reset();
        ViewTest::TearDown();
    }

    std::optional<ViewHookForwarder> hooks;
    std::vector<std::u16string> opened, boxes;
    uint32_t ticks = 100000;
};

TEST_F(ViewActions, AClickOnACloneObjectPutsACleanCopyDirectlyAboveItOffset)
{
    KDKPtr<KOMObject> source = AddRectangle(50, 50, 150, 100);
    KDKPtr<KOMObject> above = AddRectangle(300, 200, 350, 250);
    SetText(source.Get(), u"ONCLICK", u"CLONE");
    SetText(source.Get(), u"ONDRAG", u"CLONE");
    SetText(source.Get(), u"HYPERLINK", u"page://next");
    SetFlag(source.Get(), u"CLONE", true);
    SetFlag(source.Get(), u"LOCKED", true);

    ClickPage(100, 75);

    ASSERT_EQ(Layer()->GetChildCount(), 3u);
    EXPECT_EQ(Child(Layer(), 0).Get(), source.Get());
    EXPECT_EQ(Child(Layer(), 2).Get(), above.Get());
    KDKPtr<KOMObject> copy = Child(Layer(), 1);
    const KOSRECT from = Rect(source.Get()), to = Rect(copy.Get());
    EXPECT_GT(to.left, from.left);
    EXPECT_GT(to.top, from.top);
    EXPECT_NEAR(to.right - to.left, from.right - from.left, 0.01);
    for (const char16_t* gone : {u"CLONE", u"LOCKED", u"ONCLICK", u"ONDRAG"}) {
        EXPECT_FALSE(HasMetaDataItem(copy.Get(), gone)) << kpl::ToUtf8(gone);
        EXPECT_TRUE(HasMetaDataItem(source.Get(), gone));
    }
    EXPECT_EQ(Text(copy.Get(), u"HYPERLINK"), u"page://next"); // other actions stay
}

TEST_F(ViewActions, ACloneSwitchOfZeroNeverClones)
{
    KDKPtr<KOMObject> source = AddRectangle(50, 50, 150, 100);
    SetText(source.Get(), u"ONCLICK", u"CLONE");
    SetFlag(source.Get(), u"CLONE", false);
    ClickPage(100, 75);
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
}

TEST_F(ViewActions, ACloneOfAnObjectOutsideTheLayerGoesOnTop)
{
    AddRectangle(10, 10, 20, 20);
    AddRectangle(30, 30, 40, 40);
    KDKPtr<KOMObject> outside;
    ASSERT_TRUE(factory->CreateRectangle(60, 60, 90, 90, 1, 0xFF000000, 0, 0xFFFFFFFF, 0, &outside));
    ASSERT_TRUE(view->CloneObject(outside.Get(), false));
    ASSERT_EQ(Layer()->GetChildCount(), 3u);
    EXPECT_NEAR(Rect(Child(Layer(), 2).Get()).right - Rect(Child(Layer(), 2).Get()).left, 30.0, 0.01);

    // An empty layer takes it too.
    KDKPtr<KOMLayerObject> empty;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &empty));
    view->SetCurrentLayer(nullptr, empty.Get());
    ASSERT_TRUE(view->CloneObject(outside.Get(), false));
    EXPECT_EQ(empty->GetChildCount(), 1u);
}

TEST_F(ViewActions, ADragCloneDragsTheCopyAndIsOneUndoStepWithItsMove)
{
    auto clipboard = new ActionsClipboard;
    KOMEditorModule().clipboardManager.Attach(clipboard);
    KDKPtr<KOMObject> source = AddRectangle(50, 50, 100, 100);
    SetText(source.Get(), u"ONDRAG", u"CLONE");
    SetFlag(source.Get(), u"CLONE", true);
    manager.document->ClearUndo();
    manager.dragLoop = ActionsDropAt{view.Get(), {150, 150}, {350, 350}};

    Drag(150, 150, 350, 350); // page (75, 75) to (175, 175)

    ASSERT_EQ(Layer()->GetChildCount(), 2u);
    EXPECT_EQ(Child(Layer(), 0).Get(), source.Get());
    EXPECT_NEAR(Rect(source.Get()).left, 50, 0.01); // the source stays
    KDKPtr<KOMObject> copy = Child(Layer(), 1);
    EXPECT_NEAR(Rect(copy.Get()).left, 150, 0.01); // the copy went with the pointer
    EXPECT_FALSE(HasMetaDataItem(copy.Get(), u"ONDRAG"));
    EXPECT_FALSE(view->IsDragCloneOpen());

    ASSERT_TRUE(manager.document->CanUndo());
    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_FALSE(manager.document->CanUndo());
}

TEST_F(ViewActions, ADragCloneThatIsNeverDraggedEndsItsUndoStepAtTheRelease)
{
    KOMEditorModule().clipboardManager.Attach(new ActionsClipboard);
    KDKPtr<KOMObject> source = AddRectangle(50, 50, 100, 100);
    SetText(source.Get(), u"ONDRAG", u"CLONE");
    SetFlag(source.Get(), u"CLONE", true);
    int drags = 0;
    manager.dragLoop = [&drags](KWSWindow*, KWSClipboard*, uint32_t) {
        ++drags;
        return 0u;
    };
    struct Case {
        const char* how;
        std::vector<KOS_POINTF> moves; // window coordinates; the last one is the release
    };
    const Case cases[] = {
        {"a release away from the object without moves", {{500, 500}}},
        {"a move off the object within the drag threshold", {{202.6f, 150}, {202.6f, 150}}},
    };
    for (const Case& c : cases) {
        manager.document->ClearUndo();
        drags = 0;
        Press(199, 150); // page (99.5, 75), near the right edge
        for (size_t i = 0; i + 1 < c.moves.size(); ++i) Move(c.moves[i].x, c.moves[i].y);
        Release(c.moves.back().x, c.moves.back().y);

        EXPECT_EQ(drags, 0) << c.how;
        ASSERT_EQ(Layer()->GetChildCount(), 2u) << c.how << ": the clone was made";
        EXPECT_FALSE(view->IsDragCloneOpen()) << c.how;
        AddRectangle(300, 200, 350, 250); // a later edit is an undo step of its own
        manager.document->Undo();
        EXPECT_EQ(Layer()->GetChildCount(), 2u) << c.how;
        ASSERT_TRUE(manager.document->CanUndo()) << c.how;
        manager.document->Undo();
        EXPECT_EQ(Layer()->GetChildCount(), 1u) << c.how;
        EXPECT_FALSE(manager.document->CanUndo()) << c.how;
        ASSERT_EQ(Child(Layer(), 0).Get(), source.Get());
    }
}

TEST_F(ViewActions, AnAnimationListPlaysOneSetPerClickAndIgnoresClicksWhileOnePlays)
{
    KDKPtr<KOMObject> object = AddRectangle(50, 50, 150, 100);
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object.Get(), IID_KOMAnimation);
    ASSERT_TRUE(animation.IsValid());
    ASSERT_TRUE(animation->AddFillColorAnimation(1u << 3, 0, 1, 0xFFFF0000, 0));
    ASSERT_TRUE(animation->AddFillColorAnimation(1u << 5, 0, 1, 0xFF00FF00, 0));
    // The list names the sets by their masks, as the animation calls do.
    KDKPtr<KOSArray> sets;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&sets));
    for (uint32_t set : {1u << 3, 1u << 5}) {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(&set, 4, false, &data));
        sets->Add(data.Get());
    }
    object->SetMetaData(u"ANIMATION", sets.Get(), 0);
    SetText(object.Get(), u"ONCLICK", u"ANIMATION");
    auto playing = [&](uint32_t set) { return animation->IsAnimationPlaying(1u << set); };
    auto runOut = [&] {
        ticks += 2000;
        view->OnAnimationTimer(false);
    };

    ClickPage(100, 75);
    EXPECT_TRUE(playing(3));
    ticks += 100;
    view->OnAnimationTimer(false);
    ClickPage(100, 75); // while set 3 plays
    EXPECT_TRUE(playing(3));
    EXPECT_FALSE(playing(5));
    runOut();
    EXPECT_FALSE(playing(3));

    ClickPage(100, 75);
    EXPECT_TRUE(playing(5));
    runOut();
    ClickPage(100, 75);
    EXPECT_TRUE(playing(3));
    EXPECT_FALSE(playing(5));
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
}

// A panel as the activity wizard makes its objective: it rests at the bottom of the page, set 4
// takes it up to the middle and set 8 back. Showing its page plays the page's sets 1 and 2 only,
// so the panel stays at rest; each click then slides it up or back.
TEST_F(ViewActions, AClickPanelRestsWhenItsPageIsShownAndEachClickSlidesItUpOrBack)
{
    KDKPtr<KOMObject> panel = AddRectangle(50, 130, 150, 170);
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(panel.Get(), IID_KOMAnimation);
    ASSERT_TRUE(animation.IsValid());
    ASSERT_TRUE(animation->AddPositionAnimation(4, 0, 1, 200, 75, 1));
    ASSERT_TRUE(animation->AddPositionAnimation(8, 0, 1, 100, 150, 1));
    KDKPtr<KOSArray> sets;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&sets));
    for (uint32_t set : {4u, 8u}) {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(&set, 4, false, &data));
        sets->Add(data.Get());
    }
    panel->SetMetaData(u"ANIMATION", sets.Get(), 0);
    SetText(panel.Get(), u"ONCLICK", u"ANIMATION");
    const auto centre = [&] {
        const KOSRECT r = Rect(panel.Get());
        return std::make_pair((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    const auto runOut = [&] {
        ticks += 2000;
        view->OnAnimationTimer(false);
    };

    // Another page, then this one again, as the notebook shows a page it moves to.
    KDKPtr<KOMPageObject> first;
    manager.document->GetCurrentPage(&first);
    manager.document->AddPage(NewPage().Get());
    manager.document->SetCurrentPageAt(1);
    KDKPtr<KOMPageObject> other;
    manager.document->GetCurrentPage(&other);
    view->SetCurrentPage(manager.document.Get(), other.Get());
    manager.document->SetCurrentPageAt(0);
    view->SetCurrentPage(manager.document.Get(), first.Get());
    runOut();
    EXPECT_EQ(centre(), std::make_pair(100.0f, 150.0f)) << "showing the page moved the panel";

    ClickPage(100, 150);
    runOut();
    EXPECT_EQ(centre(), std::make_pair(200.0f, 75.0f)) << "the first click does not bring the panel up";
    ClickPage(200, 75);
    runOut();
    EXPECT_EQ(centre(), std::make_pair(100.0f, 150.0f)) << "the next click does not take it back";
    ClickPage(100, 150);
    runOut();
    EXPECT_EQ(centre(), std::make_pair(200.0f, 75.0f));
}

TEST_F(ViewActions, GroupingDropsAnimationTriggersInOneUndoStep)
{
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 50, 50), b = AddRectangle(60, 60, 90, 90);
    KDKPtr<KOSArray> sets;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&sets));
    SetText(a.Get(), u"ONCLICK", u"ANIMATION");
    SetText(b.Get(), u"ONDRAG", u"HYPERLINK");
    a->SetMetaData(u"ANIMATION", sets.Get(), 0);
    manager.document->ClearUndo();
    view->SelectOnly(a.Get());
    view->AddToSelection(b.Get());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_GROUP, nullptr));
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0).Get(), Child(Layer(), 0).Get()) << "the new group is selected";
    EXPECT_FALSE(HasMetaDataItem(a.Get(), u"ONCLICK"));
    EXPECT_FALSE(HasMetaDataItem(a.Get(), u"ANIMATION"));
    EXPECT_EQ(Text(b.Get(), u"ONDRAG"), u"HYPERLINK"); // other actions stay

    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 2u);
    EXPECT_EQ(Text(a.Get(), u"ONCLICK"), u"ANIMATION");
    EXPECT_TRUE(HasMetaDataItem(a.Get(), u"ANIMATION"));
    EXPECT_FALSE(manager.document->CanUndo());
}

TEST_F(ViewActions, APageLinkThatCannotBeFollowedShowsTheErrorBoxAndKeepsThePage)
{
    manager.document->AddPage(NewPage().Get());
    manager.document->SetCurrentPageAt(1);
    KDKPtr<KOMPageObject> last;
    manager.document->GetCurrentPage(&last);
    view->SetCurrentPage(manager.document.Get(), last.Get());
    KDKPtr<KOMObject> link = AddRectangle(50, 50, 150, 100);
    SetText(link.Get(), u"ONCLICK", u"HYPERLINK");
    SetText(link.Get(), u"HYPERLINK", u"page://next");

    ClickPage(100, 75);
    EXPECT_EQ(manager.document->GetCurrentPageIndex(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"|" + kpl::FromUtf8(std::to_string(0x40001))), std::u16string::npos);
    EXPECT_NE(boxes[0].find(u"Next page"), std::u16string::npos);

    EXPECT_TRUE(view->FollowHyperlink(u"page://first"));
    EXPECT_EQ(manager.document->GetCurrentPageIndex(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ViewActions, TheOpenerGetsOnlyAddressesAndFilesThatDoNotRun)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "actions-opener";
    std::filesystem::create_directories(folder);
    auto make = [&](const char* name, const std::string& content, bool executable) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        chmod(path.c_str(), executable ? 0755 : 0644);
        return u"file://" + kpl::FromUtf8(path.string());
    };
    struct Case {
        std::u16string link;
        bool opens;
    };
    const Case cases[] = {
        {u"https://example.org/lesson", true},
        {u"mailto:teacher@example.org", true},
        {u"notes.txt", false},
        {u"/usr/bin/env", false},
        {make("plain.txt", "hello", false), true},
        {make("tool.bin", "data", true), false},
        {make("script.txt", "#!/bin/sh\necho\n", false), false},
        {make("program.dat", std::string("\x7F" "ELF\x02\x01", 6), false), false},
        {make("launcher.desktop", "[Desktop Entry]\nExec=sh\n", false), false},
        {make("LAUNCHER.DESKTOP", "[Desktop Entry]\nExec=sh\n", false), false},
        {make("Mixed.Desktop", "[Desktop Entry]\nExec=sh\n", false), false},
    };
    for (const Case& c : cases) {
        opened.clear();
        view->FollowHyperlink(c.link.c_str());
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << kpl::ToUtf8(c.link);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
