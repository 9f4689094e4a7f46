// The editor commands run by the page view: arranging, zooming, selecting, grouping, the clone
// toggle, the object flags, the clipboard and undo.
#include <algorithm>
#include <cmath>
#include <memory>

#include "KOMObjectMetadata.h"
#include "KOMPaste.h"
#include "KOSRefCounted.h"
#include "KOMTextEditorImpl.h"
#include "kdk/KDKObjectFunctions.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTextObject.h"
#include "ViewTest.h"
#include "dialogs/EditorDialogDriver.h"

namespace {

using Peer = KSASinglePageTestPeer;

KDKPtr<KOSList> CommandTestList(std::initializer_list<KOMObject*> objects)
{
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    for (KOMObject* object : objects) list->AddTail(object);
    return list;
}

std::u16string CommandTestText(KOMObject* object, const char16_t* name)
{
    std::u16string text;
    KOMGetMetaDataText(object, name, text);
    return text;
}

// Hands out copies of its content as objects in the editor's own format.
class PasteTestClipboard final : public KOSRefCounted<KOMClipboardManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMClipboardManager, IID_KOSInterface);
    }
    bool ReadObjects(KWSClipboard*, KOMObject*, uint32_t accepted, uint32_t, KOSList** out, bool*, KOSString**) override
    {
        *out = nullptr;
        KDKPtr<KOSObject> copy;
        if ((accepted & KOM_PASTE_OBJECTS) == 0 || !content.IsValid() || !KDKCloneCollection(content.Get(), &copy))
            return false;
        return copy->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(out));
    }
    uint32_t GetPasteContentKind(KWSClipboard*, uint32_t accepted, bool* ownFormat) override
    {
        *ownFormat = true;
        return accepted & KOM_PASTE_OBJECTS;
    }
    void RenderFormat(KWSClipboard*, uint32_t, uint32_t) override {}
    void StoreObjects(uint32_t, uint32_t, uint32_t, KOSList*) override {}
    void RenderObjectsToBitmap(KOSList*, uint32_t, KGSImage** out) override { *out = nullptr; }
    uint32_t GetDropEffect(uint32_t) override { return 0; }
    uint32_t GetDropContentKind(KWSClipboard*, uint32_t, bool*) override { return 0; }
    void ClearDragObjects(bool) override {}
    KDKPtr<KOSList> content;
};

} // namespace

// Each case: three rectangles, the command, and the value of the aligned edge or centre every one
// of them has afterwards. The rectangles' lines (width 1) reach half a unit beyond their corners.
TEST_F(ViewTest, AlignmentMovesEverySelectedObjectToTheTargetInOneUndoStep)
{
    struct Case {
        uint32_t command;
        float boxes[3][4]; // x1, y1, x2, y2
        float expected;
    } cases[] = {
        // Centres 0, 10 and 20: their mean.
        {KOM_COMMAND_ALIGN_CENTER, {{-5, 0, 5, 10}, {5, 20, 15, 30}, {15, 40, 25, 50}}, 10},
        // Left edges 5 and 3 (and 4): the smallest.
        {KOM_COMMAND_ALIGN_LEFT, {{5, 0, 15, 10}, {3, 20, 13, 30}, {4, 40, 20, 50}}, 3 - 0.5f},
        // Bottom edges 5 and 3 (and 4): the largest.
        {KOM_COMMAND_ALIGN_BOTTOM, {{0, 0, 10, 5}, {20, 1, 30, 3}, {40, 2, 50, 4}}, 5 + 0.5f},
        // Middles 10, 20 and 30.
        {KOM_COMMAND_ALIGN_MIDDLE, {{0, 5, 10, 15}, {20, 10, 30, 30}, {40, 25, 50, 35}}, 20},
    };
    for (const Case& c : cases) {
        manager.document = NewDocument(1);
        MakeZoomedView(1.0f);
        std::vector<KDKPtr<KOMObject>> boxes;
        std::vector<KOSRECT> before;
        for (const auto& b : c.boxes) {
            boxes.push_back(AddRectangle(b[0], b[1], b[2], b[3]));
            before.push_back(Bounds(boxes.back().Get()));
        }
        KDKPtr<KOSList> all = CommandTestList({boxes[0].Get(), boxes[1].Get(), boxes[2].Get()});
        view->AddObjectsToSelection(all.Get());
        ASSERT_EQ(Selection()->GetChildCount(), 3u);

        EXPECT_FALSE(view->ExecuteCommand(c.command, nullptr)) << "alignment is left to the manager too";
        for (const KDKPtr<KOMObject>& box : boxes)
            EXPECT_NEAR(view->GetAlignCoordinate(box.Get(), c.command), c.expected, 0.001) << std::hex << c.command;
        EXPECT_EQ(Selection()->GetChildCount(), 3u) << "the aligned objects stay selected";

        manager.document->Undo();
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(Bounds(boxes[i].Get()).left, before[i].left, 0.001) << "one undo reverts every move";
            EXPECT_NEAR(Bounds(boxes[i].Get()).top, before[i].top, 0.001);
        }
    }
}

TEST_F(ViewTest, ZoomCommandsStepThroughTheUsableFactors)
{
    struct Case {
        float pageWidth, from;
        uint32_t command;
        float to;
    } cases[] = {
        {400, 16.0f, KOM_COMMAND_ZOOM_IN, 16.0f},  // at the largest step
        {400, 0.3f, KOM_COMMAND_ZOOM_IN, 0.33f},
        {400, 0.25f, KOM_COMMAND_ZOOM_OUT, 0.25f}, // at the smallest step
        {400, 1.5f, KOM_COMMAND_ZOOM_OUT, 1.0f},
        // A page of 5000 units keeps ten steps (up to 6.0): both commands come back inside them.
        {5000, 8.0f, KOM_COMMAND_ZOOM_IN, 6.0f},
        {5000, 8.0f, KOM_COMMAND_ZOOM_OUT, 6.0f},
    };
    for (const Case& c : cases) {
        manager.document = NewDocument(1, c.pageWidth, 300);
        MakeView(0, 200, 200);
        Peer::SetZoom(view.Get(), c.from, false);
        view->LayoutTo(200, 200);
        EXPECT_EQ(Peer::Steps(view.Get()), c.pageWidth > 1000 ? 10u : 14u);
        manager.refreshed.clear();
        EXPECT_TRUE(view->ExecuteCommand(c.command, nullptr));
        EXPECT_NEAR(Peer::Zoom(view.Get()), c.to, 0.0001) << c.from << " " << std::hex << c.command;
        EXPECT_FALSE(Peer::Fit(view.Get()));
        ASSERT_FALSE(manager.refreshed.empty());
        EXPECT_EQ(manager.refreshed.back(),
                  (std::vector<uint32_t>{KOM_COMMAND_ZOOM_IN, KOM_COMMAND_ZOOM_OUT, KOM_COMMAND_ZOOM_FULL}));
    }
}

TEST_F(ViewTest, SelectAllTakesTheInkAsOnePiece)
{
    MakeZoomedView(1.0f);
    AddStroke({{10, 10}, {20, 20}});
    KDKPtr<KOMObject> box = AddRectangle(50, 50, 80, 80);
    AddStroke({{30, 10}, {40, 20}});
    AddStroke({{10, 40}, {20, 60}});
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_SELECT_ALL, nullptr));
    ASSERT_EQ(Selection()->GetChildCount(), 2u);
    KDKPtr<KOMObject> first = Child(Selection(), 0), second = Child(Selection(), 1);
    EXPECT_EQ(first->GetId(), box->GetId());
    ASSERT_EQ(second->GetType(), KOM_TYPE_COLLECTION);
    EXPECT_EQ(static_cast<KOMGroupObject*>(second.Get())->GetChildCount(), 3u);

    // A single stroke is selected as itself; a locked object not at all.
    manager.document = NewDocument(1);
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> stroke = AddStroke({{10, 10}, {20, 20}});
    KDKPtr<KOMObject> locked = AddRectangle(50, 50, 80, 80);
    SetFlag(locked.Get(), u"LOCKED", true);
    view->ExecuteCommand(KOM_COMMAND_SELECT_ALL, nullptr);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0)->GetId(), stroke->GetId());
}

TEST_F(ViewTest, GroupAndUngroupSelectWhatTheyMade)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    KDKPtr<KOMObject> shape = AddRectangle(60, 10, 70, 20);
    SetText(a.Get(), u"ONCLICK", u"ANIMATION");
    SetText(a.Get(), u"ANIMATION", u"x");
    SetText(b.Get(), u"ONCLICK", u"HYPERLINK");
    KDKPtr<KOSList> pair = CommandTestList({a.Get(), b.Get()});
    view->AddObjectsToSelection(pair.Get());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_GROUP, nullptr));
    ASSERT_EQ(Layer()->GetChildCount(), 2u);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    KDKPtr<KOMObject> group = Child(Selection(), 0);
    EXPECT_EQ(group->GetType(), KOM_TYPE_GROUP);
    EXPECT_FALSE(HasMetaDataItem(a.Get(), u"ONCLICK")) << "grouping drops animation actions";
    EXPECT_FALSE(HasMetaDataItem(a.Get(), u"ANIMATION"));
    EXPECT_EQ(CommandTestText(b.Get(), u"ONCLICK"), u"HYPERLINK") << "other actions stay";

    // A group of two and a separate shape: three objects selected afterwards.
    view->AddToSelection(shape.Get());
    ASSERT_EQ(Selection()->GetChildCount(), 2u);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_UNGROUP, nullptr));
    EXPECT_EQ(Layer()->GetChildCount(), 3u);
    EXPECT_EQ(Selection()->GetChildCount(), 3u);
}

TEST_F(ViewTest, TheActionsAndHyperlinkCommandsRunTheActionsDialogOnTheSelectedObject)
{
    manager.document = NewDocument(1);
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    SetText(box.Get(), u"ONCLICK", u"HYPERLINK");
    SetText(box.Get(), u"HYPERLINK", u"https://example.org/");
    view->SelectOnly(box.Get());
    manager.document->ClearUndo();
    for (const uint32_t command : {KOM_COMMAND_ACTIONS, KOM_COMMAND_HYPERLINK}) {
        SCOPED_TRACE(command);
        // Cancelled: the object keeps its action and no undo step is left.
        {
            EditorDialogDriver driver({EditorDialogDriver::Shown(u"Object Actions"), EditorDialogDriver::Command(2)});
            EXPECT_TRUE(view->ExecuteCommand(command, nullptr));
        }
        EXPECT_EQ(CommandTestText(box.Get(), u"HYPERLINK"), u"https://example.org/");
        EXPECT_FALSE(manager.document->CanUndo());
    }
    // Confirmed, the dialog writes the object's actions back as one undo step.
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(u"Object Actions"), EditorDialogDriver::Command(1)});
        EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_HYPERLINK, nullptr));
    }
    EXPECT_EQ(CommandTestText(box.Get(), u"ONCLICK"), u"HYPERLINK");
    EXPECT_TRUE(manager.document->CanUndo());
}

TEST_F(ViewTest, TheCloneCommandTogglesTheDragClone)
{
    struct Case {
        const char16_t* click;
        const char16_t* drag;
        bool hyperlinkKept; // after the first run
    } cases[] = {
        {nullptr, u"HYPERLINK", false}, // the drag's old feature loses its data
        {u"HYPERLINK", u"HYPERLINK", true}, // the click still uses it
    };
    for (const Case& c : cases) {
        manager.document = NewDocument(1);
        MakeZoomedView(1.0f);
        KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
        if (c.click != nullptr) SetText(box.Get(), u"ONCLICK", c.click);
        SetText(box.Get(), u"ONDRAG", c.drag);
        SetText(box.Get(), u"HYPERLINK", u"https://example.org/");
        view->SelectOnly(box.Get());
        manager.refreshed.clear();

        EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_CLONE, nullptr));
        EXPECT_EQ(CommandTestText(box.Get(), u"ONDRAG"), u"CLONE");
        EXPECT_TRUE(HasMetaDataFlag(box.Get(), u"CLONE"));
        EXPECT_EQ(HasMetaDataItem(box.Get(), u"HYPERLINK"), c.hyperlinkKept);
        EXPECT_FALSE(manager.refreshed.empty()) << "the edit states are refreshed";

        view->ExecuteCommand(KOM_COMMAND_CLONE, nullptr);
        EXPECT_FALSE(HasMetaDataItem(box.Get(), u"ONDRAG"));
        EXPECT_FALSE(HasMetaDataItem(box.Get(), u"CLONE"));
        manager.document->Undo();
        EXPECT_EQ(CommandTestText(box.Get(), u"ONDRAG"), u"CLONE") << "each run is one undo step";
    }
}

TEST_F(ViewTest, LockUnlockAndFixedAspectRatio)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    KDKPtr<KOSList> pair = CommandTestList({a.Get(), b.Get()});

    // One of two keeps its aspect: both get it; then both lose it.
    SetFlag(a.Get(), u"FIXED_ASPECT_RATIO", true);
    view->AddObjectsToSelection(pair.Get());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_FIXED_ASPECT_RATIO, nullptr));
    EXPECT_TRUE(HasFixedAspectRatio(a.Get()));
    EXPECT_TRUE(HasFixedAspectRatio(b.Get()));
    view->ExecuteCommand(KOM_COMMAND_FIXED_ASPECT_RATIO, nullptr);
    EXPECT_FALSE(HasFixedAspectRatio(a.Get()));
    EXPECT_FALSE(HasFixedAspectRatio(b.Get()));

    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_LOCK, nullptr));
    EXPECT_TRUE(KSASinglePageWindow::IsObjectLocked(a.Get()));
    EXPECT_TRUE(KSASinglePageWindow::IsObjectLocked(b.Get()));
    EXPECT_EQ(Selection()->GetChildCount(), 0u) << "locked objects leave the selection";
    EXPECT_FALSE(view->ExecuteCommand(KOM_COMMAND_LOCK, nullptr)) << "nothing selected: not run";
    manager.document->Undo();
    EXPECT_FALSE(KSASinglePageWindow::IsObjectLocked(a.Get())) << "one undo step";
    EXPECT_FALSE(KSASinglePageWindow::IsObjectLocked(b.Get()));

    SetFlag(b.Get(), u"LOCKED", true);
    EXPECT_TRUE(view->IsEditActionEnabled(KOM_VIEW_ACTION_UNLOCK_ALL));
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_UNLOCK_ALL, nullptr));
    EXPECT_FALSE(KSASinglePageWindow::IsObjectLocked(b.Get()));
    EXPECT_TRUE(view->IsInSelection(b.Get())) << "what was unlocked is selected";
    EXPECT_FALSE(view->ExecuteCommand(KOM_COMMAND_UNLOCK_ALL, nullptr));
}

TEST_F(ViewTest, OrderCommandsRestackTheSelection)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    KDKPtr<KOMObject> c = AddRectangle(50, 10, 60, 20);
    view->SelectOnly(a.Get());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_FRONT, nullptr));
    EXPECT_EQ(Layer()->GetChildIndex(a.Get()), 2);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_BACKWARD, nullptr));
    EXPECT_EQ(Layer()->GetChildIndex(a.Get()), 1);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_BACK, nullptr));
    EXPECT_EQ(Layer()->GetChildIndex(a.Get()), 0);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_FORWARD, nullptr));
    EXPECT_EQ(Layer()->GetChildIndex(a.Get()), 1);
}

TEST_F(ViewTest, CutAndDeleteTakeTheSelectionOffThePage)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    KDKPtr<KOMObject> other = AddRectangle(50, 10, 80, 40);
    view->SelectOnly(box.Get());
    manager.refreshed.clear();
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_CUT, nullptr));
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Layer(), 0)->GetId(), other->GetId());
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
    EXPECT_NE(std::find(manager.refreshed.begin(), manager.refreshed.end(), std::vector<uint32_t>{KOM_COMMAND_PASTE}),
              manager.refreshed.end())
        << "copying refreshes the paste state";

    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_DELETE, nullptr)) << "nothing selected: handled, nothing removed";
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    view->SelectOnly(other.Get());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_DELETE, nullptr));
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 1u) << "the removal is one undo step of the layer";
}

TEST_F(ViewTest, UndoWaitsForTheButtonAndLeavesNothingSelected)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    SetTool(KOM_TOOL_SELECTION);
    Press(20, 20);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_UNDO, nullptr)) << "handled";
    EXPECT_EQ(Layer()->GetChildCount(), 1u) << "but nothing undone while the button is down";
    Release(20, 20);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_UNDO, nullptr));
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_REDO, nullptr));
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
}

TEST_F(ViewTest, CommandsTheViewDoesNotOwnAreLeftToTheManager)
{
    MakeZoomedView(1.0f);
    for (uint32_t command : {KOM_COMMAND_OPEN, KOM_COMMAND_PAGE_FORWARD, KOM_COMMAND_FULLSCREEN,
                             KOM_COMMAND_BACKGROUND_DIALOG, KOM_COMMAND_PARAGRAPH_LEFT, KOM_COMMAND_FONT_DIALOG,
                             KOM_COMMAND_PAGE_NEW, 0x2004u, 0xF123u})
        EXPECT_FALSE(view->ExecuteCommand(command, nullptr)) << std::hex << command;
}

// While a text is edited the edit actions speak for its selected range, and nothing else is
// offered.
TEST_F(ViewTest, EditActionsFollowTheTextRangeWhileEditing)
{
    KOMEditorModule().textEditor.Attach(KOMTextEditorImpl::Create());
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> a = AddRectangle(10, 10, 20, 20);
    KDKPtr<KOMObject> b = AddRectangle(30, 10, 40, 20);
    KDKPtr<KOMObject> object;
    ASSERT_TRUE(factory->CreateText(50, 50, 150, 80, 1, 0, 0, 0x00FFFFFF, 0xFF,
                                    u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Hello}", &object));
    ASSERT_TRUE(Layer()->AddObject(object.Get()));
    KDKPtr<KOMTextObject> text = KOMQuery<KOMTextObject>(object.Get(), IID_KOMTextObject);
    KDKPtr<KOSList> pair = CommandTestList({a.Get(), b.Get()});
    view->AddObjectsToSelection(pair.Get());
    EXPECT_TRUE(view->IsEditActionEnabled(KOM_VIEW_ACTION_ALIGN));

    view->BeginTextEditing(text.Get());
    ASSERT_TRUE(view->IsTextEditing());
    view->AddObjectsToSelection(pair.Get()); // objects selected meanwhile do not count
    ASSERT_EQ(Selection()->GetChildCount(), 2u);
    EXPECT_TRUE(view->IsEditActionEnabled(KOM_VIEW_ACTION_NOTHING_SELECTED));
    EXPECT_FALSE(view->IsEditActionEnabled(KOM_VIEW_ACTION_SOMETHING_SELECTED));
    view->ExecuteCommand(KOM_COMMAND_SELECT_ALL, nullptr);
    EXPECT_FALSE(view->IsEditActionEnabled(KOM_VIEW_ACTION_NOTHING_SELECTED));
    EXPECT_TRUE(view->IsEditActionEnabled(KOM_VIEW_ACTION_SOMETHING_SELECTED));
    for (uint32_t action : {3u, 4u, 5u, 6u, 15u, 16u, 17u, 19u})
        EXPECT_FALSE(view->IsEditActionEnabled(action)) << action;
    view->EndTextEditing(false);
    KOMEditorModule().textEditor.Release();
}

TEST_F(ViewTest, PasteLandsACopyBesideItsSourceSelectedInOneUndoStep)
{
    KDKPtr<PasteTestClipboard> clipboard;
    clipboard.Attach(new PasteTestClipboard);
    ASSERT_TRUE(editorCore.root->RegisterService(&IID_KOMClipboardManager, clipboard.Get()));
    const auto root = editorCore.root;
    const std::shared_ptr<void> unregister(nullptr, [root](void*) { root->UnregisterService(&IID_KOMClipboardManager); });
    MakeZoomedView(2.0f); // 5 window pixels are 2.5 page units
    KDKPtr<KOMObject> source = AddRectangle(10, 10, 60, 40);
    clipboard->content = CommandTestList({source.Get()});
    manager.document->ClearUndo();

    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_PASTE, nullptr));
    ASSERT_EQ(Layer()->GetChildCount(), 2u);
    KDKPtr<KOMObject> copy = Child(Layer(), 1);
    const KOSRECT r = Bounds(copy.Get()), s = Bounds(source.Get());
    EXPECT_NEAR(r.left - s.left, 2.5, 0.01);
    EXPECT_NEAR(r.top - s.top, 2.5, 0.01);
    ASSERT_EQ(Selection()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Selection(), 0).Get(), copy.Get());

    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_FALSE(manager.document->CanUndo());
}
