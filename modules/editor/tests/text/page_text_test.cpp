// In-place text editing driven through the page view: opening a new text object from the text
// tool, and how closing, zooming and pressing the frame end editing.
#include "TextTest.h"

namespace {

class PageTextTest : public TextTest {
protected:
    // Opens the editor on a text object of the layer (selected, then clicked again).
    KDKPtr<KOMTextObject> OpenPlaced()
    {
        KDKPtr<KOMTextObject> text = NewText(40, 40, 100, 20, kHelloRtf, true);
        view->BeginTextEditing(text.Get());
        return text;
    }
};

TEST_F(PageTextTest, TheTextToolOpensANewObjectThatIsAddedOnlyWithText)
{
    MakeZoomedView(1.0f);
    SetTool(KOM_TOOL_TEXT);
    Drag(20, 20, 160, 60);
    ASSERT_TRUE(view->IsTextEditing());
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    KSATextObjectEditorWindow* editor = view->GetTextEditor();
    EXPECT_TRUE(editor->GetFrameWindow()->IsVisible());

    // Typed nothing and pressed elsewhere: nothing added, nothing selected.
    SetTool(KOM_TOOL_SELECTION);
    Press(300, 250);
    Release(300, 250);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_EQ(Layer()->GetChildCount(), 0u);

    SetTool(KOM_TOOL_TEXT);
    Drag(20, 20, 160, 60);
    ASSERT_TRUE(view->IsTextEditing());
    view->GetTextEditor()->GetEditWindow()->ReplaceSelection(u"Typed");
    view->OnEditorClosed(); // Escape
    EXPECT_FALSE(view->IsTextEditing());
    ASSERT_EQ(Layer()->GetChildCount(), 1u);
    KDKPtr<KOMObject> added = Child(Layer(), 0);
    EXPECT_TRUE(added->IsVisible());
    EXPECT_TRUE(view->IsInSelection(added.Get()));
}

TEST_F(PageTextTest, ZoomingEndsEditingAndSelectsTheObjectANewPageDoesNot)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMTextObject> text = OpenPlaced();
    ASSERT_TRUE(view->IsTextEditing());
    EXPECT_FALSE(text->IsVisible());
    view->ExecuteCommand(KOM_COMMAND_ZOOM_IN, nullptr);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_TRUE(text->IsVisible());
    EXPECT_TRUE(view->IsInSelection(text.Get()));

    view->BeginTextEditing(text.Get());
    view->ExecuteCommand(KOM_COMMAND_PAGE_NEW, nullptr);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_FALSE(view->IsInSelection(text.Get()));
}

TEST_F(PageTextTest, ResizingTheViewKeepsTheTextSelectedHidingItDoesNot)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMTextObject> text = OpenPlaced();
    KDKPtr<KWSWindow> outer;
    ASSERT_TRUE(view->GetWindow(&outer));
    view->OnClientSizeChanged(outer.Get());
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_TRUE(view->IsInSelection(text.Get()));

    view->BeginTextEditing(text.Get());
    outer->SetVisible(false);
    view->OnVisibilityChanged(outer.Get());
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_TRUE(text->IsVisible());
    EXPECT_FALSE(view->IsInSelection(text.Get()));
}

TEST_F(PageTextTest, EditCommandsGoToTheEditorWhileItIsOpen)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMTextObject> text = OpenPlaced();
    KOM_COMMAND_STATE state{};
    state.command = KOM_COMMAND_SELECT_ALL;
    ASSERT_TRUE(view->GetCommandState(&state));
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_SELECT_ALL, nullptr));
    EXPECT_TRUE(view->GetTextEditor()->HasSelection());
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_PARAGRAPH_CENTER, nullptr));
    state = {};
    state.command = KOM_COMMAND_PARAGRAPH_CENTER;
    ASSERT_TRUE(view->GetCommandState(&state));
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(view->GetTextEditor()->GetAlignment(), 2);
    EXPECT_TRUE(view->ExecuteCommand(KOM_COMMAND_DELETE, nullptr));
    EXPECT_TRUE(view->GetTextEditor()->IsTextEmpty());
    // Deleting all the text of a placed object and closing removes it.
    view->OnEditorClosed();
    EXPECT_FALSE(OnLayer(Layer(), text.Get()));
    EXPECT_FALSE(view->IsInSelection(text.Get()));
}

TEST_F(PageTextTest, PressingTheFrameCornerEndsEditingAndResizesTheObject)
{
    MakeZoomedView(1.0f);
    KDKPtr<KOMTextObject> text = OpenPlaced();
    KSATextObjectEditorWindow* editor = view->GetTextEditor();
    KSATextEditorTestPeer::OpenGuard(editor);
    const float half = editor->GetFrameWidth() / 2;
    KSATextEditorTestPeer::Press(editor, half, half);
    EXPECT_FALSE(view->IsTextEditing());
    EXPECT_TRUE(view->IsInSelection(text.Get()));
    const KOSRECT before = Bounds(text.Get());
    Move(10, 10);
    Release(10, 10);
    const KOSRECT after = Bounds(text.Get());
    EXPECT_LT(after.left, before.left);
}

} // namespace
