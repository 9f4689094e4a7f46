// The in-place text object editor window over a page view: its size at the page's zoom, its frame,
// which corner a press hits and which object handle that corner stands for, the formatting kept
// in step with the text editor, and what committing writes back.
#include "TextTest.h"
#include "kpl/commdlg.h"

namespace {

// Records the notifications of an editor window opened without a page window.
class RecordingNotify final : public KSATextObjectEditorNotify {
public:
    void OnEditorStateChanged() override { ++stateChanges; }
    void OnEditorClosed() override { ++closes; }
    void OnFrameMoveStart(float x, float y) override { events.push_back({-1, x, y}); }
    void OnFrameResizeStart(int32_t handle, float x, float y) override { events.push_back({handle, x, y}); }
    struct Event {
        int32_t handle;
        float x, y;
    };
    std::vector<Event> events;
    int stateChanges = 0, closes = 0;
};

class EditorWindowTest : public TextTest {
protected:
    // An editor over `object` on the page view at zoom 2.
    KDKPtr<KSATextObjectEditorWindow> OpenOnView(KOMTextObject* object)
    {
        MakeZoomedView(2.0f);
        KDKPtr<KSATextObjectEditorWindow> editor;
        editor.Attach(KSATextObjectEditorWindow::Create(object, Page(), 0xFF000000, 0xFFFFFFFF, view.Get(), &manager));
        return editor;
    }
    KDKPtr<KSATextObjectEditorWindow> OpenWith(KSATextObjectEditorNotify* notify, KOMTextObject* object)
    {
        MakeView();
        KDKPtr<KSATextObjectEditorWindow> editor;
        editor.Attach(KSATextObjectEditorWindow::Create(object, Page(), 0xFF000000, 0xFFFFFFFF, notify, &manager));
        return editor;
    }
    static KOS_POINTF Size(KWSWindow* w, bool client)
    {
        KOS_POINTF s{};
        if (client) w->GetClientSize(&s.x, &s.y);
        else w->GetSize(&s.x, &s.y);
        return s;
    }
};

TEST_F(EditorWindowTest, EditAreaIsTheTextAreaAtThePageZoomAndTheFrameSurroundsIt)
{
    MakeView();
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, NormalRtf(kHelloRtf).c_str(), true);
    // A text area taller than the text needs: kept while the object is held still.
    text->SetAnimating(true);
    text->SetTextAreaSize(100, 20);
    KOSSIZE area{};
    text->GetTextAreaSize(&area);
    ASSERT_FLOAT_EQ(area.width, 100);
    ASSERT_FLOAT_EQ(area.height, 20);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSFormattedEditWindow* edit = editor->GetEditWindow();
    const KOS_POINTF client = Size(edit, true), outer = Size(edit, false);
    EXPECT_FLOAT_EQ(client.x, 200);
    EXPECT_FLOAT_EQ(client.y, 40);
    EXPECT_FLOAT_EQ(editor->GetFrameWidth(), 14);
    const KOS_POINTF frame = Size(editor->GetFrameWindow(), false);
    EXPECT_FLOAT_EQ(frame.x, outer.x + 28);
    EXPECT_FLOAT_EQ(frame.y, outer.y + 28);
    float ex = 0, ey = 0;
    edit->GetPosition(&ex, &ey);
    EXPECT_FLOAT_EQ(ex, 14);
    EXPECT_FLOAT_EQ(ey, 14);
    // The text is loaded, not yet changed.
    EXPECT_FALSE(editor->IsTextEmpty());
    EXPECT_FALSE(editor->IsTextModified());
}

TEST_F(EditorWindowTest, AVisibleBorderWiderThanTheFrameWidensIt)
{
    MakeView();
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true, 20.5f, 0xFF0000FF);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    EXPECT_FLOAT_EQ(editor->GetFrameWidth(), 21);
    // The corners lie half the frame width inside the frame window's edges.
    EXPECT_EQ(editor->HitTestCorner(10.5f, 10.5f), 0);

    // An invisible border does not count.
    KDKPtr<KOMTextObject> hidden = NewText(10, 10, 100, 20, kHelloRtf, true, 20.5f, 0x000000FF);
    KDKPtr<KSATextObjectEditorWindow> plain;
    plain.Attach(KSATextObjectEditorWindow::Create(hidden.Get(), Page(), 0xFF000000, 0xFFFFFFFF, view.Get(), &manager));
    EXPECT_FLOAT_EQ(plain->GetFrameWidth(), 14);
}

TEST_F(EditorWindowTest, PressesNearACornerResizeByTheHandleItStandsFor)
{
    RecordingNotify notify;
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenWith(&notify, text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSWindow* frame = editor->GetFrameWindow();
    frame->SetPosition(30, 40);
    const KOS_POINTF size = Size(frame, true);

    // The guard right after opening ignores presses.
    ASSERT_GT(KSATextEditorTestPeer::GuardTime(editor.Get()), 0u);
    KSATextEditorTestPeer::Press(editor.Get(), 7, 7);
    EXPECT_TRUE(notify.events.empty());
    KSATextEditorTestPeer::OpenGuard(editor.Get());

    struct Case {
        float x, y;
        int32_t handle; // -1: a move
    } const cases[] = {
        {7 + 4.9f, 7, 0},                  // 4.9 pixels from the top-left corner
        {7 + 5.0f, 7, -1},                 // 5.0 pixels away: a move
        {size.x - 7, 7, 2},                // top-right
        {size.x - 7, size.y - 7, 4},       // bottom-right
        {7, size.y - 7 - 4.9f, 6},         // bottom-left
        {size.x / 2, 3, -1},               // the frame's edge
    };
    for (const Case& c : cases) {
        notify.events.clear();
        KSATextEditorTestPeer::Press(editor.Get(), c.x, c.y);
        ASSERT_EQ(notify.events.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(notify.events[0].handle, c.handle) << c.x << "," << c.y;
        // The position is in the parent's client coordinates.
        EXPECT_FLOAT_EQ(notify.events[0].x, 30 + c.x);
        EXPECT_FLOAT_EQ(notify.events[0].y, 40 + c.y);
    }
}

TEST_F(EditorWindowTest, MirroredAndRotatedObjectsSwapTheCornerHandles)
{
    struct Case {
        const char* what;
        KOS_POINTF first, second;
        float rotation;
        int32_t topLeft;
    } const cases[] = {
        {"plain", {0, 0}, {10, 10}, 0, 0},
        {"mirrored in x", {10, 0}, {0, 10}, 0, 2},
        {"mirrored in y", {0, 10}, {10, 0}, 0, 6},
        {"mirrored in both", {10, 10}, {0, 0}, 0, 4},
        {"nearly equal x counts as equal", {10.00005f, 0}, {10, 10}, 0, 0},
        {"half a turn", {0, 0}, {10, 10}, 180, 4},
        {"a quarter turn", {0, 0}, {10, 10}, 90, 0},
        {"three quarters", {0, 0}, {10, 10}, 270, 0},
        {"just past a quarter", {0, 0}, {10, 10}, 90.5f, 4},
        {"mirrored in x and half a turn", {10, 0}, {0, 10}, 180, 6},
    };
    for (const Case& c : cases) {
        int32_t handles[4] = {0, 2, 4, 6};
        KSATextObjectEditorWindow::MirrorCornerHandles(handles, c.first, c.second);
        KSATextObjectEditorWindow::RotateCornerHandles(handles, c.rotation);
        EXPECT_EQ(handles[0], c.topLeft) << c.what;
    }
}

TEST_F(EditorWindowTest, EscapeAndEditsReachTheNotify)
{
    RecordingNotify notify;
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenWith(&notify, text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSFormattedEditWindow* edit = editor->GetEditWindow();
    editor->OnKeyDown(edit, 71);
    EXPECT_EQ(notify.closes, 1);
    editor->OnKeyDown(editor->GetFrameWindow(), 71); // only the edit window's keys count
    EXPECT_EQ(notify.closes, 1);
    editor->SelectAll();
    editor->OnEditSelectionChanged(edit);
    EXPECT_GE(notify.stateChanges, 1);
    EXPECT_TRUE(editor->HasSelection());
}

TEST_F(EditorWindowTest, FormattingFollowsTheTextEditorAndTheSelectionFeedsIt)
{
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSFormattedEditWindow* edit = editor->GetEditWindow();
    // The loaded text (10 points) went to the text editor.
    EXPECT_FLOAT_EQ(Editor()->GetFontSize(), 10.0f);
    EXPECT_EQ(Editor()->GetSupportedProperties(), 0x3F00u);

    editor->SelectAll();
    Editor()->SetTextStyles(0x1, 0x1);
    Editor()->SetFontSize(24.7f); // the edit window takes whole points
    EXPECT_EQ(edit->GetFontStyle() & 0x1, 0x1u);
    EXPECT_EQ(edit->GetFontSize(), 24);

    // Mixed sizes in the selection: the size is handed over as not known.
    edit->SetSelection(0, 2);
    edit->SetFontSize(30);
    edit->SetSelection(0, -1);
    editor->OnEditSelectionChanged(edit);
    EXPECT_EQ(Editor()->GetValidProperties() & 0x200, 0u);
    EXPECT_NE(Editor()->GetValidProperties() & 0x800, 0u);
}

TEST_F(EditorWindowTest, AnEmptyObjectTakesTheTextEditorsFormatting)
{
    Editor()->SetFontSize(40);
    Editor()->SetTextColor(0xFF0000FF);
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, u"", false);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    EXPECT_TRUE(editor->IsTextEmpty());
    EXPECT_EQ(editor->GetEditWindow()->GetFontSize(), 40);
    EXPECT_EQ(editor->GetEditWindow()->GetTextColor(), 0xFF0000FFu);
}

TEST_F(EditorWindowTest, OnlyANewObjectNarrowerThanTheFontGrowsInWidth)
{
    MakeView();
    // At the fitted zoom (about 2) a 5-unit area is about 10 pixels, below the 18-point font.
    KDKPtr<KOMTextObject> fresh = NewText(10, 10, 5, 20, u"", false);
    KDKPtr<KOMTextObject> placed = NewText(10, 10, 5, 20, kHelloRtf, true);
    KDKPtr<KOMTextObject> wide = NewText(10, 10, 100, 20, u"", false);
    struct Case {
        KOMTextObject* object;
        bool grows;
    } const cases[] = {{fresh.Get(), true}, {placed.Get(), false}, {wide.Get(), false}};
    for (const Case& c : cases) {
        KDKPtr<KSATextObjectEditorWindow> editor;
        editor.Attach(KSATextObjectEditorWindow::Create(c.object, Page(), 0xFF000000, 0xFFFFFFFF, view.Get(), &manager));
        ASSERT_TRUE(editor.IsValid());
        KWSFormattedEditWindow* edit = editor->GetEditWindow();
        const float before = Size(edit, false).x;
        edit->SetSelection(-1, -1);
        // Two lines: the height changes, so the edit window asks to be resized.
        edit->ReplaceSelection(u"A line of text far wider than the box\r\nand a second");
        ViewTestPump();
        const float after = Size(edit, false).x;
        EXPECT_EQ(after > before + 50, c.grows) << before << " -> " << after;
        // The frame follows the edit window.
        EXPECT_FLOAT_EQ(Size(editor->GetFrameWindow(), false).x, after + 2 * editor->GetFrameWidth());
    }
}

TEST_F(EditorWindowTest, TheFontDialogAppliesTheChosenFontOnlyWhenConfirmed)
{
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSFormattedEditWindow* edit = editor->GetEditWindow();
    editor->SelectAll();
    const int32_t size = edit->GetFontSize();
    ASSERT_GT(size, 0);
    KDKPtr<KOSString> before;
    edit->GetRtf(&before);
    int runs = 0;
    kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest& r) {
        ++runs;
        return r.kind == kpl::CommonDialogKind::Font ? kpl::IDCANCEL : 0;
    });
    editor->ShowFontDialog();
    EXPECT_EQ(runs, 1);
    KDKPtr<KOSString> after;
    edit->GetRtf(&after);
    EXPECT_EQ(KOMText(after.Get()), KOMText(before.Get()));

    // Confirmed untouched: the selection keeps its font, and the dialog is gone.
    kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest&) { return kpl::IDOK; });
    editor->ShowFontDialog();
    kpl::SetCommonDialogScript(nullptr);
    EXPECT_EQ(edit->GetFontSize(), size);
}

TEST_F(EditorWindowTest, CommitWritesChangedTextAndRemovesAnEmptiedObject)
{
    MakeView();
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, NormalRtf(kHelloRtf).c_str(), true);
    const std::u16string before = Text(text.Get());
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());

    // Unchanged text writes nothing.
    KDKPtr<KOMTextObject> same;
    same.Attach(editor->CommitText(true));
    EXPECT_EQ(same.Get(), text.Get());
    EXPECT_EQ(Text(text.Get()), before);

    // Without write nothing is written, but the object comes back.
    editor->GetEditWindow()->SetSelection(0, -1);
    editor->GetEditWindow()->ReplaceSelection(u"Bye");
    KDKPtr<KOMTextObject> kept;
    kept.Attach(editor->CommitText(false));
    EXPECT_EQ(kept.Get(), text.Get());
    EXPECT_EQ(Text(text.Get()), before);

    // A changed text is written; a placed object never gets narrower.
    KOSSIZE area{};
    text->GetTextAreaSize(&area);
    KDKPtr<KOMTextObject>().Attach(editor->CommitText(true));
    EXPECT_NE(Text(text.Get()), before);
    EXPECT_NE(Text(text.Get()).find(u"Bye"), std::u16string::npos);
    KOSSIZE after{};
    text->GetTextAreaSize(&after);
    EXPECT_GE(after.width, area.width);
    EXPECT_TRUE(OnLayer(Layer(), text.Get()));

    // All text deleted: the object leaves its layer.
    editor->GetEditWindow()->SetSelection(0, -1);
    editor->GetEditWindow()->ReplaceSelection(u"");
    ASSERT_TRUE(editor->IsTextEmpty());
    KDKPtr<KOMTextObject>().Attach(editor->CommitText(true));
    EXPECT_FALSE(OnLayer(Layer(), text.Get()));
}

TEST_F(EditorWindowTest, ShowingTheFrameShowsTheToolBarAboveIt)
{
    KDKPtr<KOMTextObject> text = NewText(10, 10, 100, 20, kHelloRtf, true);
    KDKPtr<KSATextObjectEditorWindow> editor = OpenOnView(text.Get());
    ASSERT_TRUE(editor.IsValid());
    KWSWindow* frame = editor->GetFrameWindow();
    frame->SetVisible(true);
    editor->OnVisibilityChanged(frame);
    KSATextControlWindow* bar = Editor()->GetTextToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->GetWindow()->IsVisible());
    frame->SetVisible(false);
    editor->OnVisibilityChanged(frame);
    EXPECT_FALSE(bar->GetWindow()->IsVisible());
}

} // namespace
