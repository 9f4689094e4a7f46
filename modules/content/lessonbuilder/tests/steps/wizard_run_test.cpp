// The wizard window with its own four steps (no test steps), over the real manager, the shipped
// templates and a knowledge base of one subject: a new activity opens on the define step with Next
// off; updating a saved activity replays the four steps unseen and builds the page; editing it opens
// on the refine step and Next, Next finishes with the saved choices on the page.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RefineWorld.h"
#include "WizardDriver.h"
#include "kdk/KDKXML.h"
#include "kic/KICActivityWizardWindowImpl.h"
#include "kom/KOMContainers.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/msgbox.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSTextWindow.h"

namespace {

// The shipped one-topic template's ID.
constexpr char16_t kOneTopicId[] = u"{5B0E6C1A-2F4D-4C59-9E3B-7A1D0C8E4F21}";

// The facts of `Facts` that also answer an attribute's values, which the topic step offers as
// categories.
class SubjectFacts final : public KICRefCounted<KICKnowledgeBase> {
public:
    explicit SubjectFacts(Facts* facts) : m_facts(facts) {}
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICKnowledgeBase); }
    bool GetSubjects(const char16_t* locale, int32_t low, int32_t high, KOSList** out, uint32_t flags) override
    {
        return m_facts->GetSubjects(locale, low, high, out, flags);
    }
    bool GetAges(const char16_t* subject, KOSArray** out) override { return m_facts->GetAges(subject, out); }
    uint32_t GetAttributes(const char16_t* a, const char16_t* b, int32_t c, int32_t d, int32_t e, KOSList** out,
                           uint32_t flags) override
    {
        return m_facts->GetAttributes(a, b, c, d, e, out, flags);
    }
    bool GetAttributeValues(const char16_t*, const char16_t*, int32_t, int32_t, KICItem* attribute, KOSList** out,
                            uint32_t) override
    {
        *out = KICNewList();
        std::set<int32_t> seen;
        for (const auto& fact : m_facts->facts) {
            KDKPtr<KICItem> of, value;
            if (attribute != nullptr && fact->GetAttribute(&of) && of->GetId() == attribute->GetId() &&
                fact->GetValue(&value) && seen.insert(value->GetId()).second)
                (*out)->AddTail(value.Get());
        }
        return true;
    }
    bool GetFacts(const char16_t* a, KICItem* entity, KICItem* attribute, KICItem* value, const char16_t* subject,
                  int32_t low, int32_t high, KOSList** out, uint32_t flags) override
    {
        return m_facts->GetFacts(a, entity, attribute, value, subject, low, high, out, flags);
    }
    bool GetEntities(const char16_t*, KICItem*, KICItem*, const char16_t*, int32_t, int32_t, KOSList**, uint32_t) override
    {
        return false;
    }
    bool GetRepository(KICRepository**) override { return false; }

private:
    KDKPtr<Facts> m_facts;
};

std::string ModuleText(const char16_t* name) { return U8(KDKGetString(name)); }

// Whether the dialog's picture shows `colour` (0xRRGGBB) inside its wizard pane.
bool PaneShows(KICActivityWizardWindowImpl* wizard, uint32_t colour)
{
    KWSModalDialogWindow* dialog = wizard->GetWizardDialog();
    KWSWindow* pane = wizard->GetWizardPane();
    float x = 0, y = 0, left = 0, top = 0, width = 0, height = 0;
    dialog->GetPosition(&x, &y);
    pane->GetPosition(&left, &top);
    pane->GetSize(&width, &height);
    const kpl::HWND root =
        kpl::GetAncestor(kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 2, static_cast<int>(y) + 2}), kpl::GA_ROOT);
    kpl::WindowImage image{};
    if (!kpl::GetWindowImage(root, &image)) return false;
    for (int j = static_cast<int>(top); j < std::min(static_cast<int>(top + height), image.height); ++j)
        for (int i = static_cast<int>(left); i < std::min(static_cast<int>(left + width), image.width); ++i)
            if ((image.pixels[static_cast<size_t>(j) * (image.stride / 4) + static_cast<size_t>(i)] & 0xFFFFFF) == colour)
                return true;
    return false;
}

// An action that waits (at most about two seconds) until the pane shows `colour`, noting whether it did.
Action PaneShowing(KICActivityWizardWindowImpl*& wizard, uint32_t colour, bool& shown)
{
    auto ticks = std::make_shared<int>(0);
    return [&wizard, colour, &shown, ticks](KWSModalDialogWindow*) {
        shown = PaneShows(wizard, colour);
        return shown || ++*ticks > 200;
    };
}

class WizardRunTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        // SCIENCE for the ages 5 to 7: COLOR with RED and BLUE, four entities of each.
        world.colour = world.Item(KIC_ITEM_TYPE_ATTRIBUTE, u"COLOR", u"Colour");
        world.values = {world.Item(KIC_ITEM_TYPE_VALUE, u"RED", u"red"),
                        world.Item(KIC_ITEM_TYPE_VALUE, u"BLUE", u"blue")};
        world.facts.Attach(new Facts());
        world.facts->attributes = {world.colour};
        world.facts->ages[u"SCIENCE"] = {5, 6, 7};
        for (int n = 0; n < 8; ++n) {
            KDKPtr<KICItem> entity =
                world.Item(KIC_ITEM_TYPE_ENTITY, u"E" + RefineWorld::Number(n), u"Item " + RefineWorld::Number(n));
            KDKPtr<KICFact> fact;
            fact.Attach(new KICFactImpl(0, entity.Get(), world.colour.Get(), world.values[n % 2].Get(), u"SCIENCE", 5,
                                        17, false, nullptr));
            world.facts->facts.push_back(fact);
            world.entities.push_back(entity);
        }
        KDKPtr<SolidPictures> pictures;
        pictures.Attach(new SolidPictures(0xFF3080C0));
        KDKPtr<SubjectFacts> knowledge;
        knowledge.Attach(new SubjectFacts(world.facts.Get()));
        world.repositories.Attach(new WorldRepositories(knowledge.Get(), pictures.Get()));
        KICWizardRepositoryManager() = KDKPtr<KICRepositoryManager>(world.repositories.Get());
        // The shipped templates in the install's templates folder, for the wizard's manager.
        KDKPtr<KOSFileSystem> files;
        KDKPtr<KOSString> system;
        ASSERT_TRUE(KDKSystem->GetFileSystem(&files) && files->ChangeDirectory(KOS_FOLDER_SYSTEM) &&
                    files->GetCurrentDirectory(&system));
        templates = kpl::ToUtf8(system->GetBuffer()) + "/lessonbuilder";
        std::filesystem::remove_all(templates);
        std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/system/lessonbuilder", templates,
                              std::filesystem::copy_options::recursive);
        KICActivityWizardWindowImpl::SetStepFactory(nullptr);
        timer = StartDriving(boxes);
    }
    void TearDown() override
    {
        StopDriving(timer);
        Driver::actions.clear();
        Driver::wizard = nullptr;
        if (wizard.IsValid()) wizard->ResetSteps();
        wizard.Release();
        world.TearDown();
        if (!templates.empty()) std::filesystem::remove_all(templates);
        StepTest::TearDown();
    }
    uint32_t RunWizard(uint32_t mode, KOSXMLElement* saved, std::vector<Action> actions)
    {
        return RunDrivenWizard(wizard, mode, saved, std::move(actions), 20000);
    }
    // A saved text activity on the one-topic template: RED and BLUE, E01 included, a pool of six.
    KDKPtr<KOSXMLElement> Saved()
    {
        KDKPtr<KOSXMLDocument> document;
        std::u16string xml = u"<ACTIVITY VERSION=\"1,0,0,0\" LOCALE_ID=\"en_us\" SUBJECT=\"SCIENCE\" MIN_AGE=\"5\" "
                             u"MAX_AGE=\"7\" TEMPLATE=\"";
        xml += kOneTopicId;
        xml += u"\" MODE=\"TEXT\" FEEDBACK=\"IMMEDIATE\"><TOPICS><TOPIC NAME=\"COLOR\"><CATEGORY NAME=\"RED\"/>"
               u"<CATEGORY NAME=\"BLUE\"/></TOPIC></TOPICS><INCLUDE><ITEM NAME=\"E01\"/></INCLUDE><EXCLUDE/>"
               u"<CHOICE_POOL><ITEM NAME=\"E00\"/><ITEM NAME=\"E01\"/><ITEM NAME=\"E02\"/><ITEM NAME=\"E03\"/>"
               u"<ITEM NAME=\"E04\"/><ITEM NAME=\"E05\"/></CHOICE_POOL></ACTIVITY>";
        EXPECT_TRUE(KDKXMLFromString(xml.c_str(), &document));
        KDKPtr<KOSXMLElement> root;
        if (document.IsValid()) document->GetDocumentElement(&root);
        return root;
    }
    // The activity page the run built: its saved activity's subject, template, mode and pool, and
    // the entity names of the page's objects that have a home location.
    struct Built {
        std::string subject, templateId, mode;
        std::vector<std::string> pool;
        std::multiset<std::string> onPage;
    };
    Built Page()
    {
        Built built;
        KDKPtr<KOMDocumentObject> document;
        if (!wizard->GetActivityPage(&document) || document->GetChildCount() != 1) {
            ADD_FAILURE() << "no activity page";
            return built;
        }
        KDKPtr<KOMObject> child;
        KDKPtr<KOMPageObject> page;
        document->GetChild(0, &child);
        child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
        KDKPtr<KOSObject> value;
        KDKPtr<KOSXMLElement> saved;
        if (!page.IsValid() || !page->GetMetaData(KIC_SAVED_ACTIVITY_KEY, &value) ||
            !value->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&saved))) {
            ADD_FAILURE() << "no saved activity on the page";
            return built;
        }
        auto attribute = [&](const char16_t* name) {
            KDKPtr<KOSString> text;
            return saved->GetAttribute(name, &text) ? U8(text->GetBuffer()) : std::string("(none)");
        };
        built.subject = attribute(u"SUBJECT");
        built.templateId = attribute(u"TEMPLATE");
        built.mode = attribute(u"MODE");
        KDKPtr<KOSXMLElement> pool;
        if (KDKXMLGetChildElement(saved.Get(), u"CHOICE_POOL", &pool))
            for (const KDKPtr<KOSXMLElement>& item : KDKXMLChildElementList(pool.Get())) {
                std::u16string name;
                if (KDKXMLGetAttribute(item.Get(), u"NAME", name)) built.pool.push_back(kpl::ToUtf8(name));
            }
        KDKPtr<KOMLayerObject> layer;
        if (page->GetCurrentLayer(&layer))
            for (uint32_t i = 0; i < layer->GetChildCount(); ++i) {
                KDKPtr<KOMObject> object;
                KDKPtr<KOSObject> home, entity;
                KDKPtr<KOSString> name;
                if (layer->GetChild(i, &object) && object->GetMetaData(u"HOME_LOCATION", &home) &&
                    object->GetMetaData(u"ENTITY_NAME", &entity) &&
                    entity->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)))
                    built.onPage.insert(U8(name->GetBuffer()));
            }
        return built;
    }

    RefineWorld world;
    std::string templates;
    KDKPtr<KICActivityWizardWindowImpl> wizard;
    std::vector<std::string> boxes;
    kpl::UINT_PTR timer = 0;
};

TEST_F(WizardRunTest, ANewActivityOpensOnTheDefineStepWithNextOff)
{
    std::vector<std::string> seen;
    const Action look = [&](KWSModalDialogWindow* dialog) {
        seen.push_back(std::to_string(wizard->Manager()->GetCurrentStep()) + " back " +
                       (Enabled(dialog, u"BUTTON_BACK") ? "on" : "off") + " next " +
                       (Enabled(dialog, u"BUTTON_NEXT") ? "on" : "off"));
        seen.push_back(ElementText(dialog, u"LABEL_INSTRUCTION_1"));
        return true;
    };
    // The define step fills the pane: its blue headings show.
    bool shown = false;
    EXPECT_EQ(RunWizard(0, nullptr, {PaneShowing(Driver::wizard, 0x2668CE, shown), look, Press(u"BUTTON_CANCEL")}),
              KIC_WIZARD_RESULT_CANCELLED);
    EXPECT_TRUE(shown) << "the define step does not show";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "0 back off next off");
    EXPECT_EQ(seen[1], ModuleText(u"STR_INSTRUCTION_PAGE_1"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WizardRunTest, UpdatingReplaysTheStepsUnseenAndBuildsThePage)
{
    KDKPtr<KOSXMLElement> saved = Saved();
    ASSERT_TRUE(saved.IsValid());
    ASSERT_EQ(RunWizard(2, saved.Get(), {}), KIC_WIZARD_RESULT_FINISHED);
    EXPECT_TRUE(boxes.empty());
    const Built built = Page();
    EXPECT_EQ(built.subject, "SCIENCE");
    EXPECT_EQ(built.templateId, U8(kOneTopicId));
    EXPECT_EQ(built.mode, "TEXT");
    // A new pool of the subject's items that keeps the included one, each item on the page once.
    ASSERT_FALSE(built.pool.empty());
    EXPECT_NE(std::find(built.pool.begin(), built.pool.end(), "E01"), built.pool.end());
    EXPECT_EQ(built.onPage, std::multiset<std::string>(built.pool.begin(), built.pool.end()));
}

TEST_F(WizardRunTest, EditingOpensOnRefineAndFinishesWithTheSavedChoices)
{
    KDKPtr<KOSXMLElement> saved = Saved();
    ASSERT_TRUE(saved.IsValid());
    std::vector<std::string> seen;
    const Action look = [&](KWSModalDialogWindow* dialog) {
        seen.push_back(std::to_string(wizard->Manager()->GetCurrentStep()) + " back " +
                       (Enabled(dialog, u"BUTTON_BACK") ? "on" : "off") + " next " +
                       (Enabled(dialog, u"BUTTON_NEXT") ? "on" : "off") + " " + ElementText(dialog, u"BUTTON_NEXT"));
        return true;
    };
    bool shown = false;
    EXPECT_EQ(RunWizard(1, saved.Get(),
                        {PaneShowing(Driver::wizard, 0x2668CE, shown), look, Press(u"BUTTON_NEXT"), look,
                         Press(u"BUTTON_NEXT")}),
              KIC_WIZARD_RESULT_FINISHED);
    EXPECT_TRUE(shown) << "the refine step does not show";
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "2 back on next on " + ModuleText(u"STR_NEXT_BUTTON"));
    EXPECT_EQ(seen[1], "3 back on next on " + ModuleText(u"STR_FINISH_BUTTON"));
    const Built built = Page();
    EXPECT_EQ(built.templateId, U8(kOneTopicId));
    // Editing keeps the saved pool as it was.
    EXPECT_EQ(built.pool, (std::vector<std::string>{"E00", "E01", "E02", "E03", "E04", "E05"}));
    EXPECT_EQ(built.onPage, std::multiset<std::string>(built.pool.begin(), built.pool.end()));
}

// The objective's row of the review step: the box (which has the focus when the step is entered)
// and the help button right of it.
struct ObjectiveRow {
    kpl::HWND box = nullptr, help = nullptr;
    bool Find()
    {
        box = kpl::GetFocus();
        const kpl::HWND row = box != nullptr ? kpl::GetParent(box) : nullptr;
        kpl::RECT boxRect{};
        if (row == nullptr || !kpl::GetWindowRect(box, &boxRect)) return false;
        struct Search {
            kpl::RECT box;
            kpl::HWND found;
        } search{boxRect, nullptr};
        kpl::EnumChildWindows(
            row,
            [](kpl::HWND child, kpl::LPARAM data) -> kpl::BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                kpl::RECT r{};
                if (kpl::GetWindowRect(child, &r) && r.left >= s->box.right) s->found = child;
                return s->found == nullptr;
            },
            reinterpret_cast<kpl::LPARAM>(&search));
        help = search.found;
        return help != nullptr;
    }
};

void PostKey(kpl::HWND hwnd, kpl::WORD key)
{
    kpl::PostMessage(hwnd, kpl::WM_KEYDOWN, key, 0);
    kpl::PostMessage(hwnd, kpl::WM_KEYUP, key, 0);
}

void PostClick(kpl::HWND hwnd)
{
    const kpl::LPARAM at = kpl::MAKELPARAM(5, 5);
    kpl::PostMessage(hwnd, kpl::WM_LBUTTONDOWN, kpl::MK_LBUTTON, at);
    kpl::PostMessage(hwnd, kpl::WM_LBUTTONUP, 0, at);
}

// On the review step of the real wizard: Tab in the objective box gives the wizard's Back button
// the focus; the help button does nothing without a help system and shows the objective's page
// with one; Back and Next keep the objective typed, and Finish stores it.
TEST_F(WizardRunTest, TheReviewStepsTabGoesToBackAndItsHelpNeedsAHelpSystem)
{
    ASSERT_FALSE(KDKHelpSystem.IsValid());
    KDKPtr<KOSXMLElement> saved = Saved();
    ASSERT_TRUE(saved.IsValid());
    FakeHelp help;
    ObjectiveRow row;
    std::vector<std::string> seen;
    auto focused = [](KWSModalDialogWindow* dialog, const char16_t* name) {
        KDKPtr<KWSWindow> element;
        return dialog->GetElement(name, true, &element) && element->HasFocus();
    };
    auto note = [&](const std::string& what) {
        return [&, what](KWSModalDialogWindow* dialog) {
            seen.push_back(what + ": step " + std::to_string(wizard->Manager()->GetCurrentStep()) + " back " +
                           (focused(dialog, u"BUTTON_BACK") ? "focused" : "unfocused") + " box " +
                           (kpl::GetFocus() == row.box ? "focused" : "unfocused") + " help " +
                           std::to_string(help.topics.size()) + " boxes " + std::to_string(boxes.size()));
            return true;
        };
    };
    auto post = [](std::function<void()> what) {
        return [what](KWSModalDialogWindow*) {
            what();
            return true;
        };
    };
    auto ticks = std::make_shared<int>(0);
    const Action onReview = [&, ticks](KWSModalDialogWindow*) {
        if (wizard->Manager()->GetCurrentStep() == KIC_STEP_REVIEW && row.Find()) return true;
        if (++*ticks > 200) {
            ADD_FAILURE() << "no objective box with the focus on the review step";
            return true;
        }
        return false;
    };
    bool shown = false;
    const uint32_t result = RunWizard(
        1, saved.Get(),
        {PaneShowing(Driver::wizard, 0x2668CE, shown), Press(u"BUTTON_NEXT"), onReview,
         post([&] {
             for (char16_t c : std::u16string(u"Mine")) kpl::PostMessage(row.box, kpl::WM_CHAR, c, 0);
         }),
         note("typed"), post([&] { PostKey(row.box, kpl::VK_TAB); }), note("tab in the box"),
         post([&] { PostClick(row.help); }), note("help alone"), post([&] {
             KDKHelpSystem.Attach(&help);
             PostClick(row.help);
         }),
         note("help with a help system"), post([] { KDKHelpSystem.Release(); }), Press(u"BUTTON_BACK"),
         note("back"), Press(u"BUTTON_NEXT"), note("next"), Press(u"BUTTON_NEXT")});
    if (KDKHelpSystem.IsValid()) KDKHelpSystem.Release();
    EXPECT_EQ(result, KIC_WIZARD_RESULT_FINISHED);
    EXPECT_TRUE(shown);
    // A press on the help button takes the focus; entering the step again gives it to the box.
    const std::vector<std::string> expected = {
        "typed: step 3 back unfocused box focused help 0 boxes 0",
        "tab in the box: step 3 back focused box unfocused help 0 boxes 0",
        "help alone: step 3 back unfocused box unfocused help 0 boxes 0",
        "help with a help system: step 3 back unfocused box unfocused help 1 boxes 0",
        "back: step 2 back unfocused box unfocused help 1 boxes 0",
        "next: step 3 back unfocused box focused help 1 boxes 0",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(help.topics, std::vector<std::string>{"Notebook/Creating an Activity/Write an Objective.htm"});
    KDKPtr<KICActivityData> activity;
    ASSERT_TRUE(wizard->Manager()->GetActivityData(&activity));
    EXPECT_EQ(U8(activity->GetObjective()), "Mine");
}

} // namespace
