// Command states and execution of a document manager: what is enabled, what the recent-file
// entries read, and who gets to run a command.
#include "DocumentTest.h"

namespace {

class DocumentCommands : public DocumentTest {
protected:
    // The manager's current state of `command`.
    KOM_COMMAND_STATE State(uint32_t command, bool withText = false)
    {
        KOM_COMMAND_STATE state{};
        state.command = command;
        state.withText = withText ? 1 : 0;
        manager->GetCommandState(&state);
        return state;
    }
    void AddPages(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) Document()->AddPage(NewPage().Get());
    }
};

} // namespace

TEST_F(DocumentCommands, PageNavigationFollowsThePageCountAndTheCurrentPage)
{
    Make(0);
    struct Case {
        uint32_t pages;
        int32_t current; // -1: no current page
        bool forward, back;
    };
    for (const Case c : {Case{1, 0, false, false}, Case{3, 1, true, true}, Case{3, 2, false, true},
                         Case{3, 0, true, false}, Case{3, -1, false, false}}) {
        SCOPED_TRACE(std::to_string(c.pages) + "/" + std::to_string(c.current));
        while (Document()->GetChildCount() < c.pages) AddPages(1);
        while (Document()->GetChildCount() > c.pages) Document()->RemovePageAt(Document()->GetChildCount() - 1);
        Document()->SetCurrentPageAt(static_cast<uint32_t>(c.current)); // -1: none
        ASSERT_EQ(Document()->GetCurrentPageIndex(), c.current);
        EXPECT_EQ(State(KOM_COMMAND_PAGE_FORWARD).enabled, c.forward);
        EXPECT_EQ(State(KOM_COMMAND_PAGE_END).enabled, c.forward);
        EXPECT_EQ(State(KOM_COMMAND_PAGE_BACK).enabled, c.back);
        EXPECT_EQ(State(KOM_COMMAND_PAGE_HOME).enabled, c.back);
    }
    // Without a current page neither page back nor copying a page does anything.
    ASSERT_EQ(Document()->GetCurrentPageIndex(), -1);
    EXPECT_EQ(State(KOM_COMMAND_PAGE_COPY).enabled, 0);
    View().log.Clear();
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_PAGE_BACK, nullptr));
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_PAGE_COPY, nullptr));
    EXPECT_EQ(Document()->GetCurrentPageIndex(), -1);
    EXPECT_TRUE(View().inserted.empty());
    EXPECT_EQ(View().log.Count("ExecuteCommand"), 0u);
}

TEST_F(DocumentCommands, StatesAndRouting)
{
    KOMEditorModule().messageManager->AddRecentFile(u"/home/t/lessons/week3.ink");
    KOMEditorModule().messageManager->AddRecentFile(u"/home/t/lessons/week1.ink");
    Make(KOM_DM_RECENT_FILES);
    // A recent entry reads "&<n> <file name>".
    KOM_COMMAND_STATE recent = State(KOM_COMMAND_RECENT_FILE, true);
    ASSERT_NE(recent.text, nullptr);
    EXPECT_EQ(std::u16string(recent.text->GetBuffer()), u"&1 week1.ink");
    EXPECT_EQ(recent.available, 1);
    EXPECT_EQ(recent.enabled, 1);
    recent.text->Release();
    recent = State(KOM_COMMAND_RECENT_FILE + 1, false);
    EXPECT_EQ(recent.text, nullptr);
    EXPECT_EQ(recent.available, 1);
    EXPECT_EQ(State(KOM_COMMAND_RECENT_FILE + 2, true).available, 0) << "past the end of the list";
    // The full list reaches the controls with the texts, released after the call.
    const uint32_t ids[] = {KOM_COMMAND_RECENT_FILE, KOM_COMMAND_RECENT_FILE + 1};
    manager->UpdateCommandStates(ids, 2);
    RecordingControl::Kept kept;
    ASSERT_TRUE(Control().LastState(KOM_COMMAND_RECENT_FILE + 1, kept));
    EXPECT_EQ(kept.text, u"&2 week3.ink");

    // One page: the last page already; PAGE_FORWARD reaches neither view nor control.
    View().log.Clear();
    Control().log.Clear();
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_PAGE_FORWARD, nullptr));
    EXPECT_TRUE(View().log.All().empty());
    EXPECT_TRUE(Control().log.All().empty());

    // A host command is not gated: the view, then the controls; nobody takes it.
    EXPECT_FALSE(manager->ExecuteCommand(0x40000001, nullptr));
    EXPECT_EQ(View().log.Count("ExecuteCommand"), 1u);
    EXPECT_EQ(Control().log.Count("OnCommand"), 1u);

    // Of two controls that take a command, only the first runs it.
    KDKPtr<RecordingControl> second;
    second.Attach(new RecordingControl());
    controls.push_back(second);
    manager->AddControl(second.Get());
    Control().takes = second->takes = 0x40000002;
    EXPECT_TRUE(manager->ExecuteCommand(0x40000002, nullptr));
    EXPECT_EQ(Control().log.Count("OnCommand"), 2u);
    EXPECT_EQ(second->log.Count("OnCommand"), 0u);

    // The view takes a command before any control.
    View().takes = KOM_COMMAND_COPY;
    View().actions[1] = true;
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_COPY, nullptr));
    EXPECT_EQ(Control().log.Count("OnCommand"), 2u);

    // Without an active view nothing is enabled and nothing runs.
    manager->SetActiveView(nullptr);
    EXPECT_FALSE(manager->ExecuteCommand(0x40000001, nullptr));
    KOM_COMMAND_STATE open{};
    open.command = KOM_COMMAND_OPEN;
    EXPECT_FALSE(manager->GetCommandState(&open));
    EXPECT_EQ(open.enabled, 0);
}

TEST_F(DocumentCommands, ScopesDecideTheDocumentCommands)
{
    Make(KOM_DM_INSERT_BACKGROUND);
    View().scopes[4] = 0; // no copying of pages here
    EXPECT_EQ(State(KOM_COMMAND_PAGE_NEW).enabled, 1);
    EXPECT_EQ(State(KOM_COMMAND_PAGE_COPY).enabled, 0);
    View().scopes[0] = 2; // the background decided by action 9
    EXPECT_EQ(State(KOM_COMMAND_BACKGROUND_DIALOG).enabled, 0);
    View().actions[9] = true;
    EXPECT_EQ(State(KOM_COMMAND_BACKGROUND_DIALOG).enabled, 1);
    EXPECT_EQ(State(KOM_COMMAND_PAGE_TRANSITION_DIALOG).enabled, 0) << "not a KOM_DM_PAGE_TRANSITIONS manager";
    EXPECT_EQ(State(KOM_COMMAND_SCREEN_CAPTURE).enabled, 0);
    EXPECT_EQ(State(KOM_COMMAND_SELECT_ALL).enabled, 1);
    View().actions[2] = true;
    EXPECT_EQ(State(KOM_COMMAND_SELECT_ALL).enabled, 0);
    const KOM_COMMAND_STATE full = State(KOM_COMMAND_FULLSCREEN);
    EXPECT_EQ(full.enabled, 1);
    EXPECT_EQ(full.checked, 0);
}

TEST_F(DocumentCommands, UndoAndNewPageGoThroughTheDocumentAndTheView)
{
    Make(KOM_DM_INSERT_PAGES);
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_UNDO, nullptr)) << "nothing to undo";
    Document()->BeginUndoGroup();
    CurrentLayer(PageAt(Document().Get(), 0).Get())->AddObject(NewRectangle().Get());
    Document()->EndUndoGroup(0);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_UNDO, nullptr));
    EXPECT_EQ(CurrentLayer(PageAt(Document().Get(), 0).Get())->GetChildCount(), 0u);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW, nullptr));
    ASSERT_EQ(View().inserted.size(), 1u);
    EXPECT_EQ(View().inserted[0]->GetType(), static_cast<uint32_t>(KOM_TYPE_PAGE));
}

TEST_F(DocumentCommands, InsertContentGroupsTheFirstPagesObjects)
{
    KDKPtr<KOMDocumentObject> source = NewDocument(2);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(source.Get(), 0).Get());
    for (int i = 0; i < 3; ++i) layer->AddObject(NewRectangle(10.0f * i, 0, 10.0f * i + 5, 5).Get());
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(KOMEditorModule().serializerManager->GetSerializer(u"ink", &ink));
    const std::u16string three = Path("three.ink");
    ASSERT_EQ(ink->Save(ListOf({source.Get()}).Get(), three.c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    const std::u16string empty = WriteNotebook("empty.ink", 1);
    Make(0);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_INSERT_CONTENT, three.c_str()));
    ASSERT_EQ(View().inserted.size(), 1u);
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(View().inserted[0].Get(), IID_KOMGroupObject);
    ASSERT_TRUE(group.IsValid());
    EXPECT_EQ(group->GetChildCount(), 3u);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_INSERT_CONTENT, empty.c_str())) << "nothing to insert is done";
    EXPECT_EQ(View().inserted.size(), 1u);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_SET_BACKGROUND, three.c_str()));
    ASSERT_EQ(View().inserted.size(), 2u);
    EXPECT_EQ(View().log.Last("InsertObject")->value, 1) << "as background";
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_INSERT_CONTENT, Path("three.png").c_str()));
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_INSERT_CONTENT, nullptr));
}

// A layer or document takes no object that still has a parent: what the commands hand to the view
// must have left the loaded file's document, or it is only selected and never lands on the page.
TEST_F(DocumentCommands, InsertedContentHasLeftTheLoadedDocument)
{
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(KOMEditorModule().serializerManager->GetSerializer(u"ink", &ink));
    std::u16string files[2];
    for (int objects = 1; objects <= 2; ++objects) {
        KDKPtr<KOMDocumentObject> source = NewDocument(1);
        KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(source.Get(), 0).Get());
        for (int i = 0; i < objects; ++i) layer->AddObject(NewRectangle(10.0f * i, 0, 10.0f * i + 5, 5).Get());
        files[objects - 1] = Path("objects" + std::to_string(objects) + ".ink");
        ASSERT_EQ(ink->Save(ListOf({source.Get()}).Get(), files[objects - 1].c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    }
    Make(KOM_DM_INSERT_PAGES);
    const struct {
        uint32_t command;
        const std::u16string& file;
    } cases[] = {{KOM_COMMAND_INSERT_CONTENT, files[0]},
                 {KOM_COMMAND_INSERT_CONTENT, files[1]},
                 {KOM_COMMAND_INSERT_FIRST_OBJECT, files[0]}};
    for (const auto& c : cases) {
        const size_t before = View().inserted.size();
        EXPECT_TRUE(manager->ExecuteCommand(c.command, c.file.c_str()));
        ASSERT_EQ(View().inserted.size(), before + 1);
        EXPECT_FALSE(View().insertedWithParent.back())
            << "command " << std::hex << c.command << std::dec << ", insert " << View().inserted.size();
    }
}

TEST_F(DocumentCommands, FullScreenTogglesTheHostAndSendsItsState)
{
    Make(0);
    for (const bool on : {true, false}) {
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_FULLSCREEN, nullptr));
        EXPECT_EQ(host->IsFullScreen(), on);
        RecordingControl::Kept kept;
        ASSERT_TRUE(Control().LastState(KOM_COMMAND_FULLSCREEN, kept));
        EXPECT_EQ(kept.checked, on);
    }
}
