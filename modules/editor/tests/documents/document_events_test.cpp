// Events reaching a document manager: keys of any window turn pages, Escape leaves full screen
// only, object changes mark the views' cached drawing, captures are not inserted while a save
// holds the manager, and routed commands run only in the document they are meant for.
#include "DocumentTest.h"
#include "kom/KOMEditorEvents.h"

namespace {

class DocumentEvents : public DocumentTest {
protected:
    // An object-model event of group 0 code 0 about `object`.
    void ObjectChanged(KOMObject* object)
    {
        KOM_OBJECT_RECORD record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_OBJECT_MODEL), 0, 0);
        record.object = object;
        record.objectAccessor = KOSEventAccessor;
        Cast(&record);
    }
    void Import(KOMObject* object)
    {
        KOM_IMPORT_EVENT record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_IMPORT, 0);
        record.object = object;
        Cast(&record);
    }
    // A routed command; `parameter` null casts it without a parameter string.
    void Command(uint32_t command, const char16_t* parameter = nullptr)
    {
        KDKPtr<KOSString> text;
        if (parameter != nullptr) {
            ASSERT_TRUE(KOMMakeString(parameter, &text));
        }
        KOM_COMMAND_EVENT record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_COMMAND, 0);
        record.command = command;
        record.parameter = text.Get();
        record.parameterAccessor = EventValuePassThrough;
        Cast(&record);
    }
};

} // namespace

TEST_F(DocumentEvents, PageKeysFromAnyWindowTurnPagesAndEscapeOnlyLeavesFullScreen)
{
    Make(0);
    for (int i = 0; i < 2; ++i) Document()->AddPage(NewPage().Get());
    Document()->SetCurrentPageAt(0);
    KDKPtr<KWSWindow> other;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Other", 0, 0, 50, 50, 0, 0, nullptr, &other));
    SendKey(other.Get(), KWS_KEY_PAGE_DOWN);
    EXPECT_EQ(Document()->GetCurrentPageIndex(), 1);
    SendKey(host.Get(), 92); // End
    EXPECT_EQ(Document()->GetCurrentPageIndex(), 2);
    SendKey(other.Get(), KWS_KEY_PAGE_UP);
    EXPECT_EQ(Document()->GetCurrentPageIndex(), 1);
    SendKey(host.Get(), 93); // Home
    EXPECT_EQ(Document()->GetCurrentPageIndex(), 0);
    const DocCall* page = Control().log.Last("OnPageChanged");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->value, 3) << "the host heard of page 0 of 3";

    Control().states.clear();
    SendKey(host.Get(), 71); // Escape
    EXPECT_FALSE(host->IsFullScreen());
    RecordingControl::Kept kept;
    EXPECT_FALSE(Control().LastState(KOM_COMMAND_FULLSCREEN, kept)) << "not full screen: nothing to leave";
    ASSERT_TRUE(manager->ExecuteCommand(KOM_COMMAND_FULLSCREEN, nullptr));
    ASSERT_TRUE(host->IsFullScreen());
    SendKey(other.Get(), 71);
    EXPECT_FALSE(host->IsFullScreen());
    other->Close();
}

TEST_F(DocumentEvents, ChangesOfASelectionLeaveTheCachedDrawingCleanChangesOfALayerDoNot)
{
    Make(0);
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Page", 0, 0, 120, 90, KWS_STYLE_VISIBLE, 0, host.Get(), &View().window));
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(manager->GetViewGraphics(&View(), &graphics));
    EXPECT_TRUE(manager->TakeViewGraphicsDirty(&View())) << "new graphics are dirty";
    EXPECT_FALSE(manager->TakeViewGraphicsDirty(&View()));
    KDKPtr<KOMSelectionObject> selection;
    ASSERT_TRUE(factory->CreateSelection(8, 0, 0, 0, 0, Document().Get(), &selection));
    ObjectChanged(selection.Get());
    EXPECT_FALSE(manager->TakeViewGraphicsDirty(&View()));
    EXPECT_EQ(View().log.Count("OnObjectChanged"), 1u) << "the views still hear of it";
    ObjectChanged(CurrentLayer(PageAt(Document().Get(), 0).Get()).Get());
    EXPECT_TRUE(manager->TakeViewGraphicsDirty(&View()));
    EXPECT_TRUE(manager->TakeViewGraphicsDirty(nullptr)) << "a view without graphics counts as dirty";
}

TEST_F(DocumentEvents, ACaptureArrivingDuringASaveIsDropped)
{
    Make(0);
    KDKPtr<KOMObject> capture = NewRectangle();
    manager->EventManager()->AdjustHoldCount(false);
    Import(capture.Get());
    EXPECT_TRUE(View().inserted.empty());
    manager->EventManager()->AdjustHoldCount(true);
    Import(capture.Get());
    ASSERT_EQ(View().inserted.size(), 1u);
    EXPECT_NE(View().inserted[0].Get(), capture.Get()) << "a copy is inserted";
    // Pages as new pages need KOM_DM_INSERT_PAGES.
    KOM_IMPORT_EVENT page{};
    page.size = sizeof page;
    page.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_IMPORT, KOM_IMPORT_PAGE);
    KDKPtr<KOMPageObject> newPage = NewPage();
    page.object = newPage.Get();
    Cast(&page);
    EXPECT_EQ(View().inserted.size(), 1u);
}

TEST_F(DocumentEvents, ARoutedCommandRunsOnlyInTheDocumentItIsMeantFor)
{
    Make(KOM_DM_INSERT_PAGES);
    KDKPtr<KOMDocumentManagerImpl> first = manager;
    first->AddDeclinedCommand(KOM_COMMAND_PAGE_NEW);
    KDKPtr<KOMDocumentManagerImpl> second;
    second.Attach(KOMDocumentManagerImpl::Create(u"Second", host.Get(), KOM_DM_INSERT_PAGES));
    KDKPtr<RecordingView> view;
    view.Attach(new RecordingView());
    second->AddView(view.Get());
    second->SetActiveView(view.Get());
    KOMMessageManagerImpl* messages = KOMEditorModule().messageManager.Get();
    messages->BringDocumentToFront(second.Get());
    messages->BringDocumentToFront(first.Get());
    // The front document declines new pages: the command is the second's.
    Command(KOM_COMMAND_PAGE_NEW);
    manager = second;
    Command(KOM_COMMAND_PAGE_NEW);
    manager = first;
    EXPECT_TRUE(View().inserted.empty());
    EXPECT_EQ(view->inserted.size(), 1u);
    second->RemoveView(view.Get());
    messages->RemoveDocument(second.Get());
}

TEST_F(DocumentEvents, ARoutedCommandsTextReachesTheActiveView)
{
    Make(0);
    // Host commands pass the state gate; the view declines both, so each is offered once.
    Command(0x40000010, u"week 2/lesson.ink");
    Command(0x40000011);
    ASSERT_EQ(View().parameters.size(), 2u);
    EXPECT_EQ(View().parameters[0], std::optional<std::u16string>(u"week 2/lesson.ink"));
    EXPECT_EQ(View().parameters[1], std::nullopt) << "no parameter string: null, not empty text";
    EXPECT_EQ(View().log.Last("ExecuteCommand")->value, 0x40000011);
}

TEST_F(DocumentEvents, AManagerLetGoWithItsViewsFreesEachOnceEvenWhenAViewTakesItselfOut)
{
    Make(0);
    int destroyed = 0, found = 0;
    KOMDocumentManagerImpl* raw = manager.Get();
    View().onDestroy = [&](RecordingView* view) {
        ++destroyed;
        raw->RemoveView(view); // the manager is going: it must find nothing to change
        KDKPtr<KOMView> active;
        found += raw->GetActiveView(&active) ? 1 : 0;
    };
    // The host lets go of its view without taking it out first; only the manager holds it now.
    views.clear();
    for (auto& c : controls) manager->RemoveControl(c.Get());
    controls.clear();
    PumpUntil([&] { return !manager->EventManager()->IsProcessing(); });
    manager.Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(found, 0);
}
