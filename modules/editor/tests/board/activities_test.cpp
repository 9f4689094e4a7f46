// Activity pages built, edited and refreshed by a scripted activity wizard.
#include "BoardTest.h"
#include "kic/KICActivityWizard.h"
#include "KOMGeometryHelpers.h"
#include "kom/KOMObject.h"

namespace {

// What the scripted wizard was asked and answers.
struct WizardScript {
    uint32_t result = KIC_WIZARD_CANCELLED;
    KDKPtr<KOMDocumentObject> pages; // the container the wizard built
    std::vector<uint32_t> modes;
    std::vector<KOSXMLElement*> activities;
    int resets = 0;
};

class ScriptedWizard final : public KOMEditorCounted<KICActivityWizardWindow> {
public:
    explicit ScriptedWizard(WizardScript& script) : m_script(script) {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t Run(KWSWindow*, uint32_t mode, KOSXMLElement* activity) override
    {
        m_script.modes.push_back(mode);
        m_script.activities.push_back(activity);
        return m_script.result;
    }
    bool GetActivityPage(KOMDocumentObject** out) override
    {
        *out = m_script.pages.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    bool ResetSteps() override
    {
        ++m_script.resets;
        return true;
    }

private:
    WizardScript& m_script;
};

class ScriptedWizardFactory final : public KOMEditorCounted<KICActivityWizardFactory> {
public:
    explicit ScriptedWizardFactory(WizardScript& script) : m_script(script) {}
    // As the wizard module's factory: the root's registered object is the factory.
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool CreateWizardWindow(KICActivityWizardWindow** out) override
    {
        *out = new ScriptedWizard(m_script);
        return true;
    }

private:
    WizardScript& m_script;
};

class ActivityTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        KOMEditorModule().activityWizardFactory.Attach(new ScriptedWizardFactory(wizard));
        MakeBoard(KOM_DM_INSERT_PAGES);
        // The wizard's page: two objects and its activity data.
        wizard.pages = NewDocument(1);
        KDKPtr<KOMPageObject> page = PageAt(wizard.pages.Get(), 0);
        CurrentLayer(page.Get())->AddObject(NewRectangle(10, 10, 50, 50).Get());
        CurrentLayer(page.Get())->AddObject(NewRectangle(60, 10, 90, 50).Get());
        KDKPtr<KOSString> data;
        ASSERT_TRUE(KOMMakeString(u"sorting", &data));
        page->SetMetaData(u"SAVED_ACTIVITY_DATA", data.Get(), 0);
    }
    KDKPtr<KOMPageObject> Current()
    {
        KDKPtr<KOMPageObject> page;
        Document()->GetCurrentPage(&page);
        return page;
    }
    WizardScript wizard;
};

} // namespace

TEST_F(ActivityTest, ABlankCurrentPageBecomesTheActivityPageAndNoPageIsAdded)
{
    // The board made the blank page larger; the activity page is 1024 x 768 all the same.
    SetPageSize(Current().Get(), 1200, 900);
    wizard.result = KIC_WIZARD_FINISHED;
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW_ACTIVITY, nullptr));
    EXPECT_EQ(wizard.modes, (std::vector<uint32_t>{KIC_WIZARD_NEW}));
    EXPECT_EQ(wizard.activities.back(), nullptr);
    EXPECT_EQ(Document()->GetChildCount(), 1u);
    EXPECT_EQ(Objects(0), 2u);
    KOS_POINTF a{}, b{};
    float rotation = 0;
    Current()->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(b.x, 1024);
    EXPECT_FLOAT_EQ(b.y, 768);
    KDKPtr<KOSObject> data;
    EXPECT_TRUE(Current()->GetMetaData(u"SAVED_ACTIVITY_DATA", &data));
    EXPECT_EQ(board->log.Count("ClearSelection"), 1u);
    EXPECT_EQ(wizard.resets, 1);

    // Now the current page is not blank: the activity page comes as a new page.
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW_ACTIVITY, nullptr));
    EXPECT_EQ(Document()->GetChildCount(), 2u);
    EXPECT_EQ(board->log.Count("InsertObject"), 1u);
}

TEST_F(ActivityTest, ACancelledWizardChangesNothingAndIsReset)
{
    for (uint32_t result : {KIC_WIZARD_CANCELLED, 0u, KIC_WIZARD_FAILED_1}) {
        wizard.result = result;
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW_ACTIVITY, nullptr));
    }
    EXPECT_EQ(Objects(0), 0u);
    EXPECT_FALSE(Document()->CanUndo());
    EXPECT_EQ(wizard.resets, 3);
    EXPECT_TRUE(boxes.empty()) << "the new-page command reports no failure";
}

// Without a factory of its own, the editor takes the object the root holds under the factory id as
// the factory, though it answers no query for that id.
TEST_F(ActivityTest, TheRootsRegisteredFactoryIsTakenAsItIs)
{
    KOMEditorModule().activityWizardFactory.Release();
    KDKPtr<KOSInterface> previous;
    const bool hadOne = KDKRoot->GetService(&IID_KICActivityWizardFactory, &previous) && previous.IsValid();
    if (hadOne) KDKRoot->UnregisterService(&IID_KICActivityWizardFactory);
    KDKPtr<ScriptedWizardFactory> rooted;
    rooted.Attach(new ScriptedWizardFactory(wizard));
    ASSERT_TRUE(KDKRoot->RegisterService(&IID_KICActivityWizardFactory, rooted.Get()));
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW_ACTIVITY, nullptr));
    KDKRoot->UnregisterService(&IID_KICActivityWizardFactory);
    if (hadOne) KDKRoot->RegisterService(&IID_KICActivityWizardFactory, previous.Get());
    EXPECT_EQ(wizard.modes, (std::vector<uint32_t>{KIC_WIZARD_NEW}));
    EXPECT_EQ(wizard.resets, 1);
}

TEST_F(ActivityTest, AnEditKeepsThePageAndItsTransitionAndOneUndoRestoresIt)
{
    // The current page is an earlier activity page with one object and a transition.
    KDKPtr<KOMPageObject> page = Current();
    const uint32_t id = page->GetId();
    Layer(0)->AddObject(NewRectangle().Get());
    KDKPtr<KOSString> old;
    ASSERT_TRUE(KOMMakeString(u"old activity", &old));
    page->SetMetaData(u"SAVED_ACTIVITY_DATA", old.Get(), 0);
    KDKPtr<KOMAnimation> transition = KOMQuery<KOMAnimation>(page.Get(), IID_KOMAnimation);
    ASSERT_TRUE(transition.IsValid());
    ASSERT_TRUE(transition->AddPositionAnimation(1, 0, 1, 10, 0, 0));
    Document()->ClearUndo();

    wizard.result = KIC_WIZARD_FINISHED;
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_EDIT_ACTIVITY, nullptr));
    EXPECT_EQ(wizard.modes, (std::vector<uint32_t>{KIC_WIZARD_EDIT}));
    EXPECT_EQ(Current()->GetId(), id) << "the same page object";
    EXPECT_EQ(Document()->GetChildCount(), 1u);
    EXPECT_EQ(Objects(0), 2u) << "the wizard's objects replace the old one";
    EXPECT_EQ(transition->GetAnimationStepCount(1), 1u) << "the transition stays";
    KDKPtr<KOSObject> data;
    ASSERT_TRUE(Current()->GetMetaData(u"SAVED_ACTIVITY_DATA", &data));
    EXPECT_EQ(KOMText(KOMQuery<KOSString>(data.Get(), IID_KOSString).Get()), u"sorting");

    Document()->Undo();
    EXPECT_EQ(Objects(0), 1u);
    ASSERT_TRUE(Current()->GetMetaData(u"SAVED_ACTIVITY_DATA", &data));
    EXPECT_EQ(KOMText(KOMQuery<KOSString>(data.Get(), IID_KOSString).Get()), u"old activity");
    EXPECT_FALSE(Document()->CanUndo()) << "one undo step";
}

TEST_F(ActivityTest, AFailedRefreshIsReportedUnderItsCaptionAndAPageWithoutActivityIsRefused)
{
    // No activity data on the page: the commands are disabled and no wizard runs.
    EXPECT_FALSE(manager->ExecuteCommand(KOM_COMMAND_REFRESH_ACTIVITY, nullptr));
    EXPECT_TRUE(wizard.modes.empty());

    KDKPtr<KOSString> data;
    ASSERT_TRUE(KOMMakeString(u"sorting", &data));
    Current()->SetMetaData(u"SAVED_ACTIVITY_DATA", data.Get(), 0);
    struct Case {
        uint32_t command, result;
        const char16_t *caption, *text;
    };
    const Case cases[] = {
        {KOM_COMMAND_REFRESH_ACTIVITY, KIC_WIZARD_FAILED_1, u"STR_UPDATE_CHOICES", u"STR_ERROR_ACTIVITY_WIZARD_EDIT_GENERAL"},
        {KOM_COMMAND_EDIT_ACTIVITY, KIC_WIZARD_FAILED_0, u"STR_EDIT_ACTIVITY", u"STR_ERROR_ACTIVITY_WIZARD_LOAD_GENERAL"},
        {KOM_COMMAND_REFRESH_ACTIVITY, KIC_WIZARD_FAILED_2, u"STR_UPDATE_CHOICES", u"STR_ERROR_ACTIVITY_WIZARD_REFRESH_GENERAL"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        wizard.result = c.result;
        EXPECT_TRUE(manager->ExecuteCommand(c.command, nullptr));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, KOMResourceString(c.caption));
        EXPECT_EQ(boxes[0].text, KOMResourceString(c.text));
        EXPECT_FALSE(boxes[0].text.empty());
    }
    EXPECT_EQ(wizard.modes, (std::vector<uint32_t>{KIC_WIZARD_REFRESH, KIC_WIZARD_EDIT, KIC_WIZARD_REFRESH}));
    EXPECT_EQ(Objects(0), 0u) << "failures change nothing";
}
