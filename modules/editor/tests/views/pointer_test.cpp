// Pointer input on the page for every kind of tool.
#include "KOMPageQueries.h"
#include "KOMTextEditorImpl.h"
#include "kom/KOMTextObject.h"
#include "ViewTest.h"

namespace {

using Peer = KSASinglePageTestPeer;

} // namespace

// A pen stroke drawn in window pixels lands in page units, is added once, and asks for every
// pointer position only while it is drawn.
TEST_F(ViewTest, APenDragAtZoomTwoAddsOneStrokeInPageUnits)
{
    MakeZoomedView(2.0f);
    SetTool(KOM_TOOL_PEN);
    Press(10, 10);
    EXPECT_NE(Page()->GetStyle() & KWS_STYLE_COLLECT_POINTS, 0u);
    for (int i = 1; i <= 10; ++i) Move(10.0f + 10 * i, 10.0f + 5 * i);
    EXPECT_EQ(Layer()->GetChildCount(), 0u) << "nothing lands before the release";
    Release(110, 60);
    EXPECT_EQ(Page()->GetStyle() & KWS_STYLE_COLLECT_POINTS, 0u);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    KDKPtr<KOMObject> stroke = Child(Layer(), 0);
    EXPECT_EQ(stroke->GetType(), static_cast<uint32_t>(KOM_TYPE_STROKE));
    // From page (5, 5) to (55, 30): the bounds are that box grown alike on every side.
    const KOSRECT r = Bounds(stroke.Get());
    EXPECT_FLOAT_EQ((r.left + r.right) / 2, 30.0f);
    EXPECT_FLOAT_EQ((r.top + r.bottom) / 2, 17.5f);
    EXPECT_FLOAT_EQ((r.right - r.left) - 50, (r.bottom - r.top) - 25);
    EXPECT_LT(r.right - r.left, 50 + 2 * stroke->GetLineWidth() + 1);
}

TEST_F(ViewTest, ShapesNeedADragAndLinesShapesAndTextAloneSnap)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_RECTANGLE);
    Press(50, 50);
    Release(50, 50);
    EXPECT_EQ(Layer()->GetChildCount(), 0u) << "a click makes an empty rectangle, which is dropped";

    manager.snapToGrid = true;
    manager.gridSpacing = 20;
    struct Case {
        uint32_t tool;
        bool snaps;
    };
    for (const Case c : {Case{KOM_TOOL_LINE, true}, Case{KOM_TOOL_RECTANGLE, true}, Case{KOM_TOOL_TEXT, true},
                         Case{KOM_TOOL_PEN, false}, Case{KOM_TOOL_HIGHLIGHTER, false}, Case{KOM_TOOL_BRUSH, false}})
        EXPECT_EQ(Peer::PenFlags(view.Get(), c.tool) & KOM_PEN_FLAG_SNAP_TO_GRID, c.snaps ? 1u : 0u) << std::hex << c.tool;

    SetTool(KOM_TOOL_LINE);
    Drag(13, 13, 47, 52);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    KOS_POINTF a{}, b{};
    float rotation = 0;
    Child(Layer(), 0)->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(a.x, 20);
    EXPECT_FLOAT_EQ(a.y, 20);
    EXPECT_FLOAT_EQ(b.x, 40);
    EXPECT_FLOAT_EQ(b.y, 60);
}

// Shift is read at every step: a rectangle dragged with Shift held comes out square.
TEST_F(ViewTest, ShiftConstrainsAShapeThroughout)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_RECTANGLE);
    g_viewTestKeys[78] = true;
    EXPECT_NE(Peer::PenFlags(view.Get(), KOM_TOOL_RECTANGLE) & KOM_PEN_FLAG_CONSTRAIN, 0u);
    Drag(10, 10, 90, 40);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    const KOSRECT r = Bounds(Child(Layer(), 0).Get());
    EXPECT_NEAR(r.right - r.left, r.bottom - r.top, 0.01f);
}

// The eraser erases where it is pressed, and a whole pass is one undo step.
TEST_F(ViewTest, TheEraserErasesAtThePressAsOneUndoStep)
{
    MakeZoomedView(1.0f);
    // The eraser takes out the points it passes over: strokes with a point every 2 units.
    for (float y : {50.0f, 80.0f}) {
        std::vector<KOS_POINTF> points;
        for (float x = 10; x <= 90; x += 2) points.push_back({x, y});
        AddStroke(points);
    }
    manager.document->ClearUndo();
    SetTool(KOM_TOOL_ERASER);
    Press(50, 50);
    EXPECT_NE(Layer()->GetChildCount(), 2u) << "the press alone cut the first stroke";
    Move(50, 65);
    Move(50, 80);
    Release(50, 85);
    EXPECT_EQ(Page()->GetStyle() & KWS_STYLE_COLLECT_POINTS, 0u);
    EXPECT_GE(Layer()->GetChildCount(), 4u) << "both strokes were cut in two";
    manager.document->Undo();
    EXPECT_EQ(Layer()->GetChildCount(), 2u);
    EXPECT_FALSE(manager.document->CanUndo());
}

// A press while the previous press has no release first finishes the previous stroke.
TEST_F(ViewTest, ALostReleaseIsReplayedBeforeTheNextPress)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_PEN);
    Press(10, 10);
    Move(40, 40);
    Press(60, 60);
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    Move(80, 90);
    Release(80, 90);
    EXPECT_EQ(Layer()->GetChildCount(), 2u);
}

// Without a shape recognizer the recognition tool's strokes stay on the page as ink.
TEST_F(ViewTest, RecognitionStrokesWithoutARecognizerStayAsInk)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_SHAPE_RECOGNITION);
    if (GetRecognizerId(1) != -1) GTEST_SKIP() << "a shape recognizer is installed";
    Drag(10, 10, 60, 40);
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    SetTool(KOM_TOOL_PEN);
    view->OnToolChanged();
    EXPECT_EQ(Layer()->GetChildCount(), 1u);
    EXPECT_EQ(Child(Layer(), 0)->GetType(), static_cast<uint32_t>(KOM_TYPE_STROKE));
}

TEST_F(ViewTest, ZoomInStepsOnAClickAndFitsADrag)
{
    MakeView(0, 400, 300); // page 400 x 300 fits at zoom 1
    SetTool(KOM_TOOL_ZOOM_IN);
    Press(200, 150);
    Release(200, 150);
    EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), 2.0f);
    EXPECT_FALSE(Peer::Fit(view.Get()));

    // A 100 x 50 unit drag fills the viewport (now with scroll bars) in its tighter direction.
    KOS_POINTF from{50, 50}, to{150, 100};
    Peer::Transform(view.Get())->TransformPoint(&from);
    Peer::Transform(view.Get())->TransformPoint(&to);
    const KOS_POINTF viewport = Viewport();
    Press(from.x, from.y);
    Move((from.x + to.x) / 2, (from.y + to.y) / 2);
    Move(to.x, to.y);
    Release(to.x, to.y);
    const float fitted = std::min(viewport.x / 100, viewport.y / 50);
    EXPECT_NEAR(Peer::Zoom(view.Get()), fitted, 0.01f);

    // A drag under 4 units is a click: the next step above.
    Press(100, 100);
    Move(102, 101);
    Release(102, 101);
    EXPECT_FLOAT_EQ(Peer::Zoom(view.Get()), fitted < 4.0f ? 4.0f : 5.0f);
}

TEST_F(ViewTest, TheFillToolFillsTheObjectOrThePage)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    SetTool(KOM_TOOL_FILL);
    KOMEditorModule().editorTools->SetCurrentToolFillColor(0xFF00FF00);
    Press(20, 20);
    Release(20, 20);
    EXPECT_EQ(box->GetFillColor(), 0xFF00FF00u);
    Press(80, 80);
    Release(80, 80);
    KDKPtr<KOMPageObject> page;
    manager.document->GetCurrentPage(&page);
    EXPECT_EQ(page->GetFillColor(), 0xFF00FF00u);
}

// A right click on empty page clears the selection and makes the selection tool current.
TEST_F(ViewTest, ARightClickOnEmptyPageSelectsNothingWithTheSelectionTool)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> box = AddRectangle(10, 10, 40, 40);
    view->SelectOnly(box.Get());
    SetTool(KOM_TOOL_PEN);
    Press(80, 80, KWS_KEY_RIGHT_BUTTON);
    Release(80, 80, KWS_KEY_RIGHT_BUTTON);
    EXPECT_EQ(KOMEditorModule().editorTools->GetCurrentTool(nullptr), KOM_TOOL_SELECTION);
    EXPECT_EQ(Selection()->GetChildCount(), 0u);
    EXPECT_EQ(Layer()->GetChildCount(), 1u) << "no pen stroke was started";
}

// A double click on the text being edited belongs to its editor; elsewhere it is a press, which
// ends the editing.
TEST_F(ViewTest, ADoubleClickOnTheEditedTextLeavesItToTheEditor)
{
    KOMEditorModule().textEditor.Attach(KOMTextEditorImpl::Create());
    MakeZoomedView(1.0f);
    KDKPtr<KOMObject> object;
    ASSERT_TRUE(factory->CreateText(50, 50, 150, 80, 1, 0, 0, 0x00FFFFFF, 0xFF,
                                    u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Hello}", &object));
    ASSERT_TRUE(Layer()->AddObject(object.Get()));
    KDKPtr<KOMTextObject> text = KOMQuery<KOMTextObject>(object.Get(), IID_KOMTextObject);
    SetTool(KOM_TOOL_SELECTION);
    view->BeginTextEditing(text.Get());
    ASSERT_TRUE(view->IsTextEditing());

    view->OnMouseDoubleClick(Page(), KWS_KEY_LEFT_BUTTON, 100, 65, ++time);
    Release(100, 65);
    EXPECT_TRUE(view->IsTextEditing());
    EXPECT_FALSE(object->IsVisible()) << "still hidden under its editor";

    view->OnMouseDoubleClick(Page(), KWS_KEY_LEFT_BUTTON, 300, 250, ++time);
    Release(300, 250);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_TRUE(object->IsVisible());
    KOMEditorModule().textEditor.Release();
}
