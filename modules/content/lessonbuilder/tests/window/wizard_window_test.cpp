// The wizard window on the headless display, with the module's package as the SDK's and steps
// that record every call the window makes (the step contract): the result codes, the replay of
// a saved activity, the buttons and texts of each step, and the define step's change test.
#include <gtest/gtest.h>

#include <functional>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ActivityPool.h"
#include "HeadlessTestCore.h"
#include "PumpMessages.h"
#include "WizardDriver.h"
#include "KICItemImpl.h"
#include "KICLessonCommon.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizardWindowImpl.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSIO.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore g_core;

class WizardEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_core.Start("lessonbuilder", 52000, {"framekit.so", "paintkit.so", "docmodel.so"}, 2,
                     {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                      IID_KGSGraphicsManager, IID_KOMObjectFactory});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        g_core.Stop();
    }
};
const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new WizardEnvironment);
    return true;
}();

// Content items: COLOR with RED and BLUE, four entities with a color each.
struct Content {
    KDKPtr<KICItem> color, red, blue, isa;
    std::vector<KDKPtr<KICFact>> facts;
};
Content& TheContent()
{
    static Content* content = nullptr;
    if (content != nullptr) return *content;
    content = new Content();
    int32_t id = 1;
    auto make = [&id](KIC_ITEM_TYPE type, const char16_t* key) {
        KDKPtr<KICItem> item;
        item.Attach(new KICItemImpl(id++, type, nullptr));
        for (const char16_t* locale : {KIC_NAME_KEY, u"en_us", u"xx_xx"}) {
            item->SetName(locale, key);
            item->SetPluralName(locale, key);
        }
        return item;
    };
    content->color = make(KIC_ITEM_TYPE_ATTRIBUTE, u"COLOR");
    content->isa = make(KIC_ITEM_TYPE_ATTRIBUTE, u"isa");
    content->red = make(KIC_ITEM_TYPE_VALUE, u"RED");
    content->blue = make(KIC_ITEM_TYPE_VALUE, u"BLUE");
    for (const char16_t* key : {u"APPLE", u"FIRE", u"SEA", u"SKY"}) {
        KDKPtr<KICItem> entity = make(KIC_ITEM_TYPE_ENTITY, key);
        KICItem* value = key[0] == u'S' ? content->blue.Get() : content->red.Get();
        KDKPtr<KICFact> fact;
        fact.Attach(new KICFactImpl(0, entity.Get(), content->color.Get(), value, u"SCIENCE", 5, 17, false, nullptr));
        content->facts.push_back(fact);
    }
    return *content;
}

// A knowledge base with one subject, SCIENCE, and the content's facts.
class OneSubject final : public KICRefCounted<KICKnowledgeBase> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICKnowledgeBase); }
    bool GetSubjects(const char16_t*, int32_t, int32_t, KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        KDKPtr<KOSString> key;
        KICNewString(u"SCIENCE", &key);
        (*out)->AddTail(key.Get());
        return true;
    }
    bool GetAges(const char16_t*, KOSArray**) override { return false; }
    uint32_t GetAttributes(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        (*out)->AddTail(TheContent().color.Get());
        (*out)->AddTail(TheContent().isa.Get());
        return 0;
    }
    bool GetAttributeValues(const char16_t*, const char16_t*, int32_t, int32_t, KICItem*, KOSList**, uint32_t) override
    {
        return false;
    }
    bool GetFacts(const char16_t*, KICItem*, KICItem* attribute, KICItem*, const char16_t*, int32_t, int32_t,
                  KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        for (const auto& fact : TheContent().facts)
            if (attribute != nullptr && attribute->GetId() == TheContent().color->GetId()) (*out)->AddTail(fact.Get());
        return true;
    }
    bool GetEntities(const char16_t*, KICItem*, KICItem*, const char16_t*, int32_t, int32_t, KOSList**, uint32_t) override
    {
        return false;
    }
    bool GetRepository(KICRepository**) override { return false; }
};

// What the recording steps do and what they saw.
struct StepScript {
    std::vector<std::string> calls;
    // Initialize's answer by step (on every call).
    int32_t answers[4] = {0, 0, 0, 0};
    // What the define step stores: subject name, template name and package path.
    std::u16string subjectName = u"Science", templatePath = u"/t/a.kwt";
    std::map<std::u16string, KDKPtr<KICTemplateInfo>> templates;
    // The steps' windows by step, borrowed.
    KWSWindow* windows[4] = {nullptr, nullptr, nullptr, nullptr};
    KDKPtr<KOMObjectFactory> objects;
    std::string folder;
};
StepScript g_script;

// A template of one topic with two categories, read from a package written for it.
KDKPtr<KICTemplateInfo> LoadTemplate()
{
    const std::u16string path = kpl::FromUtf8(g_script.folder + "/one-topic.kwt");
    KDKPtr<KOSZipFileIO> zip;
    KDKIOFactory->CreateZipFileIO(&zip);
    const char text[] = "<T><NAME>Sort</NAME><TOPIC><CATEGORY/><CATEGORY/></TOPIC></T>";
    uint32_t done = 0;
    zip->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    zip->OpenEntry(u"template.xml");
    zip->Write(text, 1, sizeof text - 1, &done);
    zip->CloseEntry();
    zip->Close();
    KDKPtr<KOSZipFileIO> reader;
    KDKIOFactory->CreateZipFileIO(&reader);
    reader->Open(path.c_str(), KOS_IO_READ);
    KDKPtr<KICTemplateInfo> info;
    info.Attach(new KICTemplateInfo());
    info->Load(reader.Get(), nullptr, nullptr);
    return info;
}
const char* const kStepNames[] = {"define", "select", "refine", "review"};

class RecordingStep final : public KICRefCounted<KICActivityWizardView> {
public:
    RecordingStep(uint32_t step, KICActivityWizardManagerCallback* manager, KWSWindow* pane)
        : m_step(step), m_manager(manager)
    {
        KDKWindowFactory->CreateTextWindow(u"STEP", 0, 0, 200, 100, 0, 0, pane,
                                           kpl::FromUtf8(std::string("Step view: ") + kStepNames[step]).c_str(),
                                           &m_window);
        g_script.windows[step] = m_window.Get();
    }
    ~RecordingStep() override
    {
        if (m_window.IsValid()) m_window->Close();
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KOSInterface, IID_KICActivityWizardView);
    }
    KDKString GetTitle() override { return KDKString(kStepNames[m_step]); }
    int32_t Initialize(KICActivityData*, KICActivityDataDTO* saved, bool update) override
    {
        Record("Initialize" + std::string(saved != nullptr ? "(saved" : "(") + (update ? ",update)" : ")"));
        return g_script.answers[m_step];
    }
    bool ReleasePanels() override
    {
        Record("ReleasePanels");
        return m_step == KIC_STEP_REFINE;
    }
    KWSWindow* GetWindow() override { return m_window.Get(); }
    void StoreChoices(KICActivityData* activity) override
    {
        Record("StoreChoices");
        if (m_step == KIC_STEP_DEFINE) {
            activity->SetSubjectName(g_script.subjectName.c_str());
            activity->SetSubject(u"SCIENCE");
            KDKArray<uint32_t> ages;
            ages.Add(5u);
            activity->SetAges(ages);
            // A template of one topic with two categories, at the script's path.
            KDKPtr<KICTemplateInfo> info = g_script.templates[g_script.templatePath];
            if (!info.IsValid()) {
                info = LoadTemplate();
                g_script.templates[g_script.templatePath] = info;
            }
            info->AddRef();
            activity->SetTemplate(info.Get());
            activity->SetTemplatePath(g_script.templatePath.c_str());
        }
        if (m_step == KIC_STEP_SELECT) {
            // Topic COLOR with RED and BLUE; the buckets are built.
            KDKPtr<KICTemplateInfo> info = activity->GetTemplate();
            if (info->GetTopicCount() == 1) {
                KIC_TOPIC_DATA topic = info->GetTopic(0);
                m_manager->AvailableTopics(5, 7, 2, topic);
                topic.ChosenAttribute = TheContent().color;
                KIC_CATEGORY_DATA red = topic.Categories.GetAt(0), blue = topic.Categories.GetAt(1);
                red.ChosenValue = TheContent().red;
                blue.ChosenValue = TheContent().blue;
                topic.Categories.SetAt(0, red);
                topic.Categories.SetAt(1, blue);
                info->SetTopic(0, topic);
                m_manager->LoadActivityData();
            }
        }
        if (m_step == KIC_STEP_REVIEW && g_script.objects.IsValid()) {
            KDKPtr<KOMPageObject> page;
            if (g_script.objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page)) activity->SetTemplatePage(page.Get());
        }
    }
    bool Reserved() override { return false; }

private:
    void Record(const std::string& call) { g_script.calls.push_back(std::string(kStepNames[m_step]) + "." + call); }
    uint32_t m_step;
    KICActivityWizardManagerCallback* m_manager;
    KDKPtr<KWSWindow> m_window;
};

bool MakeStep(uint32_t step, KICActivityWizardManagerCallback* manager, KWSWindow* pane, KICActivityWizardView** out)
{
    *out = new RecordingStep(step, manager, pane);
    return true;
}

class WizardWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_core.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(g_core.root, u"lessonbuilder.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        ASSERT_TRUE(KDKWindowTable.IsValid());
        KDKPtr<KICRepositoryManager> repositories;
        KDKPtr<OneSubject> subject;
        subject.Attach(new OneSubject());
        repositories.Attach(new OneRepository(subject.Get()));
        KICWizardRepositoryManager() = repositories;
        KICActivityWizardWindowImpl::SetStepFactory(MakeStep);
        g_script = StepScript();
        g_script.folder = ::testing::TempDir();
        g_core.root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&g_script.objects));
        m_timer = StartDriving(boxes);
    }
    void TearDown() override
    {
        StopDriving(m_timer);
        KICWizardRepositoryManager().Release();
        KICActivityWizardWindowImpl::SetStepFactory(nullptr);
        g_script = StepScript();
        Driver::actions.clear();
        Driver::wizard = nullptr;
        wizard.Release();
        // Windows go on the window thread (the test's): serve it until they are gone.
        PumpWindowMessages(50);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
    }
    // Runs a new wizard with the actions; its result.
    uint32_t RunWizard(uint32_t mode, KOSXMLElement* saved, std::vector<Action> actions)
    {
        return RunDrivenWizard(wizard, mode, saved, std::move(actions), 10000);
    }
    static std::string Calls()
    {
        std::string out;
        for (const auto& call : g_script.calls) out += (out.empty() ? "" : " ") + call;
        g_script.calls.clear();
        return out;
    }
    static KDKPtr<KOSXMLElement> Saved()
    {
        KDKPtr<KOSXMLDocument> document;
        KDKXMLFromString(u"<ACTIVITY VERSION=\"1,0,0,0\" LOCALE_ID=\"en_us\" SUBJECT=\"SCIENCE\" MIN_AGE=\"5\" "
                         u"MAX_AGE=\"7\" TEMPLATE=\"t\" MODE=\"TEXT\" FEEDBACK=\"IMMEDIATE\"><TOPICS/><INCLUDE/>"
                         u"<EXCLUDE/><CHOICE_POOL/></ACTIVITY>",
                         &document);
        KDKPtr<KOSXMLElement> root;
        document->GetDocumentElement(&root);
        return root;
    }

    KDKPtr<KICActivityWizardWindowImpl> wizard;
    std::vector<std::string> boxes;
    kpl::UINT_PTR m_timer = 0;
};

TEST_F(WizardWindowTest, ResultsWithoutADialogOrWithoutRestore)
{
    KDKPtr<KOSXMLElement> saved = Saved();
    KDKPtr<KOSXMLDocument> brokenDocument;
    KDKXMLFromString(u"<ACTIVITY/>", &brokenDocument);
    KDKPtr<KOSXMLElement> broken;
    brokenDocument->GetDocumentElement(&broken);
    struct Case {
        uint32_t mode;
        KOSXMLElement* saved;
        int failing;
        uint32_t result;
        const char* calls;
    } cases[] = {
        {1, nullptr, -1, 2, ""},
        {2, nullptr, -1, 2, ""},
        {3, saved.Get(), -1, 2, ""},
        {1, broken.Get(), -1, 17, ""},
        {2, broken.Get(), -1, 18, ""},
        {0, broken.Get(), -1, 2, ""},
        {1, saved.Get(), 1, 17, "define.Initialize(saved) define.StoreChoices select.Initialize(saved)"},
        {2, saved.Get(), 0, 18, "define.Initialize(saved,update)"},
        // Mode 2 replays the four steps unseen and finishes.
        {2, saved.Get(), -1, 1,
         "define.Initialize(saved,update) define.StoreChoices select.Initialize(saved,update) select.StoreChoices "
         "refine.Initialize(saved,update) refine.StoreChoices review.Initialize(saved,update) review.StoreChoices"},
    };
    for (const Case& c : cases) {
        g_script.calls.clear();
        for (int i = 0; i < 4; ++i) g_script.answers[i] = i == c.failing ? 1 : 0;
        EXPECT_EQ(RunWizard(c.mode, c.saved, {}), c.result) << c.mode << " " << c.failing;
        EXPECT_EQ(Calls(), c.calls) << c.mode << " " << c.failing;
        if (c.result == 1) {
            KDKPtr<KOMDocumentObject> document;
            ASSERT_TRUE(wizard->GetActivityPage(&document));
            EXPECT_EQ(document->GetChildCount(), 1u);
        }
        EXPECT_TRUE(wizard->ResetSteps());
    }
    EXPECT_TRUE(boxes.empty());
    // No subjects: the message and a cancel.
    KICWizardRepositoryManager().Release();
    EXPECT_EQ(RunWizard(0, nullptr, {}), 2u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kpl::ToUtf8(KDKGetString(u"STR_ERROR_ACTIVITY_WIZARD_NO_DATA")));
}

TEST_F(WizardWindowTest, StepsByNextAndBack)
{
    std::vector<std::string> seen;
    auto look = [&seen](KWSModalDialogWindow* dialog) {
        seen.push_back(ElementText(dialog, u"BUTTON_NEXT") + "|" + std::to_string(Enabled(dialog, u"BUTTON_BACK")) +
                       "|" + ElementText(dialog, u"LABEL_INSTRUCTION_1").substr(0, 6) + "|" + Calls());
        return true;
    };
    const uint32_t result =
        RunWizard(0, nullptr,
                  {look, Press(u"BUTTON_NEXT"), look, Press(u"BUTTON_BACK"), look, Press(u"BUTTON_NEXT"), look,
                   Press(u"BUTTON_NEXT"), look, Press(u"BUTTON_NEXT"), look, Press(u"BUTTON_BACK"), look,
                   Press(u"BUTTON_NEXT"), look, Press(u"BUTTON_NEXT")});
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Calls(), "review.StoreChoices");
    const std::vector<std::string> expected = {
        "Next >|0|Step 1|",
        // The definition changed: the select step is initialised.
        "Next >|1|Step 2|define.StoreChoices select.Initialize()",
        "Next >|0|Step 1|select.StoreChoices",
        // Unchanged: no Initialize.
        "Next >|1|Step 2|define.StoreChoices",
        "Next >|1|Step 3|select.StoreChoices refine.Initialize()",
        "Finish|1|Step 4|refine.StoreChoices review.Initialize()",
        // Back from review: refine is initialised again, review stores nothing.
        "Next >|1|Step 3|refine.Initialize()",
        "Finish|1|Step 4|refine.StoreChoices review.Initialize()",
    };
    ASSERT_GE(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << i;
}

TEST_F(WizardWindowTest, DefineStepRetriesAndTemplateChanges)
{
    std::vector<std::string> seen;
    auto look = [&seen](KWSModalDialogWindow* dialog) {
        seen.push_back(ElementText(dialog, u"LABEL_INSTRUCTION_1").substr(0, 6) + "|" + Calls());
        return true;
    };
    auto answer = [](int32_t value) {
        return [value](KWSModalDialogWindow*) {
            g_script.answers[KIC_STEP_SELECT] = value;
            return true;
        };
    };
    // A template of the same name from another package.
    auto otherPackage = [](KWSModalDialogWindow*) {
        g_script.templatePath = u"/t/b.kwt";
        return true;
    };
    const uint32_t result =
        RunWizard(0, nullptr,
                  {answer(2), Press(u"BUTTON_NEXT"), look, answer(1), Press(u"BUTTON_NEXT"), look, answer(0),
                   Press(u"BUTTON_NEXT"), look, Press(u"BUTTON_BACK"), look, otherPackage, Press(u"BUTTON_NEXT"), look,
                   Press(u"BUTTON_HELP"), Press(u"BUTTON_CANCEL")});
    EXPECT_EQ(result, 2u);
    const std::vector<std::string> expected = {
        "Step 1|define.StoreChoices select.Initialize()",
        "Step 1|define.StoreChoices select.Initialize()",
        // The failed tries emptied the subject: the definition counts as changed again.
        "Step 2|define.StoreChoices select.Initialize()",
        "Step 1|select.StoreChoices",
        "Step 2|define.StoreChoices select.Initialize()",
    };
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], kpl::ToUtf8(KDKGetString(u"STR_ERROR_TEMPLATE_NO_TRANSLATIONS")));
    EXPECT_EQ(boxes[1], kpl::ToUtf8(KDKGetString(u"STR_ERROR_TEMPLATE_NOT_ENOUGH_ITEMS")));
}

TEST_F(WizardWindowTest, EditOpensOnRefineAndTheCloseBoxGivesZero)
{
    KDKPtr<KOSXMLElement> saved = Saved();
    std::string state;
    const uint32_t result = RunWizard(1, saved.Get(),
                                      {[&state](KWSModalDialogWindow* dialog) {
                                           KDKPtr<KOSString> caption;
                                           dialog->GetText(&caption);
                                           for (KWSWindow* step : g_script.windows)
                                               state += step != nullptr && step->IsVisible() ? "1" : "0";
                                           state += "|" + std::to_string(Enabled(dialog, u"BUTTON_BACK")) + "|" +
                                                   ElementText(dialog, u"LABEL_INSTRUCTION_1").substr(0, 6) + "|" +
                                                   kpl::ToUtf8(caption->GetBuffer());
                                           return true;
                                       },
                                       [](KWSModalDialogWindow* dialog) { return dialog->Close(); }});
    EXPECT_EQ(result, 0u);
    // Only the refine step is shown.
    EXPECT_EQ(state, "0010|1|Step 3|" + kpl::ToUtf8(KDKGetString(u"STR_EDIT_ACTIVITY")));
    // The steps hold the manager until they are let go; the refine step releases its panels.
    g_script.calls.clear();
    EXPECT_TRUE(wizard->ResetSteps());
    EXPECT_EQ(Calls(), "refine.ReleasePanels");
}

TEST_F(WizardWindowTest, HelpTopicsAndMeasuredButtons)
{
    const char16_t* topics[] = {u"AW_1_Define.htm", u"AW_2_Select.htm", u"AW_3_Refine.htm", u"AW_4_Review.htm",
                                u"Activity Wizard.htm"};
    for (uint32_t step = 0; step < 5; ++step)
        EXPECT_EQ(std::u16string(KICActivityWizardWindowImpl::HelpTopic(step)), topics[step]);
    float emptyWidth = 0, emptyHeight = 0, width = 0, height = 0;
    KICActivityWizardWindowImpl::MeasureLayout(u"", &emptyWidth, &emptyHeight);
    KICActivityWizardWindowImpl::MeasureLayout(u"A much longer button text", &width, &height);
    EXPECT_GT(width, emptyWidth);
    EXPECT_GT(height, 0);
    KDKPtr<KICActivityWizardWindowImpl> a, b;
    a.Attach(new KICActivityWizardWindowImpl());
    KDKPtr<KOSInterface> same;
    EXPECT_TRUE(a->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&same)));
    EXPECT_FALSE(a->QueryInterface(&IID_KICActivityWizardView, reinterpret_cast<void**>(&same)));
}

// Help shows the current step's page from the folder on making activities; without a help system
// it does nothing: no step is called, no message shows and the wizard stays where it was.
TEST_F(WizardWindowTest, HelpShowsTheStepsPageOnlyWithAHelpSystem)
{
    ASSERT_FALSE(KDKHelpSystem.IsValid());
    FakeHelp help;
    std::vector<std::string> seen;
    auto look = [&seen](KWSModalDialogWindow* dialog) {
        seen.push_back(ElementText(dialog, u"LABEL_INSTRUCTION_1").substr(0, 6) + "|" + Calls());
        return true;
    };
    auto attach = [&help](KWSModalDialogWindow*) {
        KDKHelpSystem.Attach(&help);
        return true;
    };
    auto detach = [](KWSModalDialogWindow*) {
        KDKHelpSystem.Release();
        return true;
    };
    const uint32_t result =
        RunWizard(0, nullptr,
                  {look, Press(u"BUTTON_HELP"), look, attach, Press(u"BUTTON_HELP"), Press(u"BUTTON_NEXT"),
                   Press(u"BUTTON_HELP"), Press(u"BUTTON_NEXT"), Press(u"BUTTON_HELP"), Press(u"BUTTON_NEXT"),
                   Press(u"BUTTON_HELP"), look, detach, Press(u"BUTTON_HELP"), look, Press(u"BUTTON_CANCEL")});
    if (KDKHelpSystem.IsValid()) KDKHelpSystem.Release();
    EXPECT_EQ(result, 2u);
    const std::vector<std::string> expected = {
        "Step 1|", "Step 1|",
        "Step 4|define.StoreChoices select.Initialize() select.StoreChoices refine.Initialize() refine.StoreChoices "
        "review.Initialize()",
        "Step 4|"};
    EXPECT_EQ(seen, expected);
    const std::string folder = "Notebook/Creating an Activity/";
    EXPECT_EQ(help.topics, (std::vector<std::string>{folder + "AW_1_Define.htm", folder + "AW_2_Select.htm",
                                                     folder + "AW_3_Refine.htm", folder + "AW_4_Review.htm"}));
    EXPECT_TRUE(boxes.empty());
}

// The saved activity travels in the page's metadata through a saved and reopened notebook.
TEST_F(WizardWindowTest, SavedActivitySurvivesTheNotebook)
{
    KDKPtr<KOMSerializerManager> serializers;
    KDKPtr<KOMSerializer> native;
    ASSERT_TRUE(g_core.root->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers)));
    ASSERT_TRUE(serializers->GetSerializer(u"ink", &native));
    KDKPtr<KICActivityDataDTO> dto;
    dto.Attach(new KICActivityDataDTO());
    ASSERT_TRUE(dto->Load(Saved().Get()));
    dto->Objective = u"Sort them";
    KIC_ACTIVITY_ITEM_DTO item;
    item.Name = u"APPLE";
    dto->ChoicePool.Add(item);
    KDKPtr<KOSXMLDocument> written;
    KDKPtr<KOSXMLElement> element;
    ASSERT_TRUE(dto->Write(&written));
    ASSERT_TRUE(written->GetDocumentElement(&element));
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(g_script.objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    page->SetMetaData(KIC_SAVED_ACTIVITY_KEY, element.Get(), 0);
    const std::u16string path = kpl::FromUtf8(::testing::TempDir() + "activity-" + std::to_string(getpid()) + ".ink");
    KDKPtr<KOSList> pages;
    pages.Attach(KICNewList());
    pages->AddTail(page.Get());
    ASSERT_EQ(native->Save(pages.Get(), path.c_str(), 0, 0, nullptr, nullptr, 1), 0u);

    KDKPtr<KOSList> documents;
    documents.Attach(KICNewList());
    ASSERT_EQ(native->Load(documents.Get(), path.c_str(), nullptr, nullptr, 1), 0u);
    std::remove(kpl::ToUtf8(path).c_str());
    KOSInterface* first = nullptr;
    ASSERT_TRUE(documents->GetHead(&first));
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(first->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document)));
    KDKPtr<KOMObject> reopened;
    ASSERT_TRUE(document->GetChild(0, &reopened));
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(reopened->GetMetaData(KIC_SAVED_ACTIVITY_KEY, &value));
    KDKPtr<KOSXMLElement> back;
    ASSERT_TRUE(value->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&back)));
    KDKPtr<KICActivityDataDTO> again;
    again.Attach(new KICActivityDataDTO());
    ASSERT_TRUE(again->Load(back.Get()));
    EXPECT_EQ(std::u16string(again->Objective.GetBuffer()), u"Sort them");
    EXPECT_EQ(std::u16string(again->Subject.GetBuffer()), u"SCIENCE");
    ASSERT_EQ(again->ChoicePool.GetCount(), 1u);
    EXPECT_EQ(std::u16string(again->ChoicePool.GetAt(0).Name.GetBuffer()), u"APPLE");
    KDKPtr<KOSXMLDocument> rewritten;
    KDKPtr<KOSString> a, b;
    ASSERT_TRUE(again->Write(&rewritten));
    ASSERT_TRUE(KDKXMLToString(written.Get(), &a) && KDKXMLToString(rewritten.Get(), &b));
    EXPECT_EQ(std::u16string(a->GetBuffer()), std::u16string(b->GetBuffer()));
}

} // namespace
