// The topic step on the headless display over template packages written here: loading the
// template's page (and where nothing may be written), the topic layouts and drop-downs, placing
// the category drop-downs over the preview, picking topics and values with conflicts, the Next
// rule, restoring and storing the choices.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KICTopicSelectionStep.h"
#include "StepTest.h"
#include "kic/KICContentModel.h"
#include "kom/KOMContainers.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"

#include "KICItemImpl.h"

namespace {

// One topic, two categories on objects 1 (500 wide) and 2 (100 wide), areas 3 and 4, pool 0.
const char kOneTopic[] = R"(<T><ID>one</ID><NAME>One</NAME><CHOICEPOOL OBJECT_INDEX="0"/>
<TOPIC><CATEGORY OBJECT_INDEX="1"><AREA OBJECT_INDEX="3"/></CATEGORY>
<CATEGORY OBJECT_INDEX="2"><AREA OBJECT_INDEX="4"/></CATEGORY></TOPIC></T>)";
// Two topics of one category each.
const char kTwoTopics[] = R"(<T><ID>two</ID><CHOICEPOOL OBJECT_INDEX="0"/>
<TOPIC><CATEGORY OBJECT_INDEX="1"/></TOPIC><TOPIC><CATEGORY OBJECT_INDEX="2"/></TOPIC></T>)";
const char kThreeTopics[] = R"(<T><TOPIC><CATEGORY OBJECT_INDEX="1"/></TOPIC><TOPIC><CATEGORY OBJECT_INDEX="2"/>
</TOPIC><TOPIC><CATEGORY OBJECT_INDEX="2"/></TOPIC></T>)";

class TopicStepTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        // A pane whose preview shows an 800 by 600 page at half size.
        pane->SetSize(419, 520);
        ASSERT_TRUE(StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects)));
        int32_t id = 1;
        for (const char16_t* key : {u"COLOR", u"SIZE"}) manager->topics.push_back(Item(id++, KIC_ITEM_TYPE_ATTRIBUTE, key));
        for (const char16_t* key : {u"RED", u"BLUE", u"GREEN"}) colours.push_back(Item(id++, KIC_ITEM_TYPE_VALUE, key));
        manager->values[manager->topics[0]->GetId()] = colours;
        manager->values[manager->topics[1]->GetId()] = {Item(id++, KIC_ITEM_TYPE_VALUE, u"BIG")};
        // RED and BLUE exclude each other.
        Relate(colours[0], colours[1]);
        Relate(colours[1], colours[0]);
    }
    void TearDown() override
    {
        step.Release();
        objects.Release();
        StepTest::TearDown();
    }
    static KDKPtr<KICItem> Item(int32_t id, KIC_ITEM_TYPE type, const char16_t* key)
    {
        KDKPtr<KICItem> item;
        item.Attach(new KICItemImpl(id, type, nullptr));
        item->SetName(KIC_NAME_KEY, key);
        item->SetName(u"en_us", key);
        return item;
    }
    void Relate(const KDKPtr<KICItem>& value, const KDKPtr<KICItem>& other)
    {
        KDKPtr<KOSList> list;
        list.Attach(KICNewList());
        list->AddTail(other.Get());
        manager->conflicts.SetAt(value->GetId(), list);
    }
    // The bytes of a notebook whose page holds rectangles at `rects` (left, top, right, bottom).
    std::string Notebook(const std::vector<std::array<float, 4>>& rects)
    {
        KDKPtr<KOSList> members, layers;
        members.Attach(KICNewList());
        layers.Attach(KICNewList());
        for (const auto& r : rects) {
            KDKPtr<KOMObject> rect;
            objects->CreateRectangle(r[0], r[1], r[2], r[3], 1, 0xFF000000, 0, 0xFF80C0FF, 0xFF, &rect);
            members->AddTail(rect.Get());
        }
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(objects->CreateLayer(members.Get(), &layer));
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page));
        KDKPtr<KOMSerializerManager> serializers;
        KDKPtr<KOMSerializer> native;
        StepCore().root->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers));
        serializers->GetSerializer(u"ink", &native);
        const std::string path = folder + "/page-" + std::to_string(getpid()) + ".ink";
        KDKPtr<KOSList> pages;
        pages.Attach(KICNewList());
        pages->AddTail(page.Get());
        EXPECT_EQ(native->Save(pages.Get(), kpl::FromUtf8(path).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::remove(path.c_str());
        return bytes.str();
    }
    std::string Page() { return Notebook({{0, 400, 800, 600}, {100, 100, 600, 160}, {650, 100, 750, 160}, {100, 170, 600, 390}, {650, 170, 750, 390}}); }
    // Makes the step and initialises it on a template package.
    int32_t Start(const std::string& xml, const std::map<std::string, std::string>& entries,
                  KICActivityDataDTO* saved = nullptr)
    {
        if (!step.IsValid()) step.Attach(new KICTopicSelectionStep(manager.Get()));
        info = MakeTemplate(folder + "/topics-" + std::to_string(++packages) + ".kwt", xml, entries);
        info->AddRef();
        manager->activity->SetTemplate(info.Get());
        const int32_t answer = step->Initialize(manager->activity.Get(), saved, false);
        PumpWindowMessages(20);
        return answer;
    }
    KWSListWindow* Category(uint32_t topic, uint32_t category)
    {
        return info->GetTopic(topic).Categories.GetAt(category).DropDown.Get();
    }
    KWSListWindow* TopicDropDown(uint32_t topic) { return info->GetTopic(topic).DropDown.Get(); }
    static std::string SelectedText(KWSListWindow* list)
    {
        KDKPtr<KOSString> text;
        if (list == nullptr || !list->GetItemText(list->GetSelectedItem(), &text) || !text.IsValid()) return "(none)";
        return kpl::ToUtf8(text->GetBuffer());
    }
    void Pick(KWSListWindow* list, uint16_t id)
    {
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->SetSelectedItem(id));
        step->OnSelectionChanged(list);
    }
    std::string ProcessTemp()
    {
        KDKPtr<KOSFileSystem> files;
        KDKPtr<KOSString> path;
        KDKSystem->GetFileSystem(&files);
        files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP);
        files->GetCurrentDirectory(&path);
        return kpl::ToUtf8(path->GetBuffer());
    }

    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<KICTopicSelectionStep> step;
    KDKPtr<KICTemplateInfo> info;
    std::vector<KDKPtr<KICItem>> colours;
    int packages = 0;
};

TEST_F(TopicStepTest, ANewActivityShowsPromptsAndTheImmediateStyle)
{
    ASSERT_EQ(Start(kOneTopic, {{"page.ink", Page()}}), 0);
    EXPECT_EQ(SelectedText(TopicDropDown(0)), kpl::ToUtf8(KDKGetString(u"STR_TOPIC_SELECT")));
    EXPECT_EQ(TopicDropDown(0)->GetItemCount(), 3u);
    for (const char16_t* name : {u"TOPIC_0_CATEGORY_0", u"TOPIC_0_CATEGORY_1"}) {
        KDKPtr<KWSWindow> element;
        ASSERT_TRUE(step->GetWindow()->GetElement(name, true, &element)) << kpl::ToUtf8(name);
        EXPECT_FALSE(element->IsEnabled());
    }
    EXPECT_EQ(Category(0, 0)->GetItemCount(), 0u);
    EXPECT_EQ(step->GetFeedbackDropDown()->GetSelectedItem(), step->GetImmediateId());
    // The delayed style's words say what its page does: its marks come with Check the answers,
    // not when the last piece is placed.
    KDKPtr<KOSString> delayed;
    ASSERT_TRUE(step->GetFeedbackDropDown()->GetItemText(step->GetDelayedId(), &delayed) && delayed.IsValid());
    EXPECT_NE(kpl::ToUtf8(delayed->GetBuffer()).find("checked"), std::string::npos) << kpl::ToUtf8(delayed->GetBuffer());
    EXPECT_EQ(manager->next, 0);
    // The topic layout centred 10 from the top.
    float x = 0, y = 0, w = 0, h = 0, sw = 0, sh = 0;
    step->GetTopicLayout()->GetPosition(&x, &y);
    step->GetTopicLayout()->GetSize(&w, &h);
    step->GetWindow()->GetSize(&sw, &sh);
    EXPECT_EQ(y, 10);
    EXPECT_NEAR(x, (sw - w) / 2, 0.5);
    // No ages: the manager is asked with 100 and 0.
    ASSERT_EQ(manager->topicAges.size(), 1u);
    EXPECT_EQ(manager->topicAges[0], std::make_pair(100u, 0u));
    KDKArray<uint32_t> ages;
    for (uint32_t age : {9u, 8u, 10u}) ages.Add(age);
    manager->activity->SetAges(ages);
    ASSERT_EQ(Start(kTwoTopics, {{"page.ink", Page()}}), 0);
    EXPECT_EQ(manager->topicAges.back(), std::make_pair(8u, 10u));
    KDKPtr<KWSWindow> second;
    EXPECT_TRUE(step->GetTopicLayout()->GetElement(u"TOPIC_TWO_DROPDOWN", true, &second));
}

TEST_F(TopicStepTest, ThePageIsLoadedBoundAndEmptied)
{
    ASSERT_EQ(Start(kOneTopic, {{"a.ink", Page()}, {"b.ink", Notebook({{0, 0, 10, 10}})}}), 0);
    ASSERT_NE(step->GetTemplatePage(), nullptr);
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(step->GetTemplatePage()->GetCurrentLayer(&layer));
    EXPECT_EQ(layer->GetChildCount(), 0u);
    // The first entry's objects, by index.
    const KIC_CATEGORY_DATA wide = info->GetTopic(0).Categories.GetAt(0);
    EXPECT_NEAR(wide.CaptionObject.Bounds[0], 100, 1.5);
    EXPECT_NEAR(wide.CaptionObject.Bounds[2], 500, 3);
    EXPECT_NEAR(info->GetTopic(0).Categories.GetAt(1).AreaObject.Bounds[3], 220, 3);
    EXPECT_NEAR(info->GetChoicePool().Bounds[1], 405, 1.5);
    // At half size: the 500-wide object's drop-down is 194 wide and centred, the 100-wide one 44
    // wide from 3 to 4 right of the object's left edge.
    ASSERT_NE(step->GetPreviewTransform(), nullptr);
    ASSERT_DOUBLE_EQ(step->GetPreviewTransform()->GetScaleX(), 0.5);
    const double tx = step->GetPreviewTransform()->GetTranslateX();
    float x = 0, y = 0, w = 0, h = 0;
    Category(0, 0)->GetPosition(&x, &y);
    Category(0, 0)->GetSize(&w, &h);
    EXPECT_EQ(w, 194);
    EXPECT_NEAR(x + w / 2, tx + 0.5 * (wide.CaptionObject.Bounds[0] + wide.CaptionObject.Bounds[2] / 2), 2);
    // Its closed field centred on the object's height.
    const double ty = step->GetPreviewTransform()->GetTranslateY();
    ASSERT_GT(step->GetDropDownHeight(), 0);
    EXPECT_NEAR(y + step->GetDropDownHeight() / 2, ty + 0.5 * (wide.CaptionObject.Bounds[1] + wide.CaptionObject.Bounds[3] / 2), 1);
    Category(0, 1)->GetPosition(&x, &y);
    Category(0, 1)->GetSize(&w, &h);
    EXPECT_EQ(w, 44);
    const double left = tx + 0.5 * info->GetTopic(0).Categories.GetAt(1).CaptionObject.Bounds[0];
    EXPECT_GE(x - left, 3);
    EXPECT_LE(x - left, 4);
}

TEST_F(TopicStepTest, TheTemporaryFolderHoldsTheOnlyCopy)
{
    const std::string temp = ProcessTemp();
    const std::string parent = std::filesystem::path(temp).parent_path().string();
    const std::string escape = "escape-" + std::to_string(getpid()) + ".ink";
    const std::string absolute = "/tmp/kavra-absolute-" + std::to_string(getpid()) + ".ink";
    std::filesystem::remove(parent + "/" + escape);
    std::filesystem::remove(absolute);
    const std::string page = Page();
    for (const std::string& name : {"../" + escape, absolute, std::string("../../") + escape}) {
        EXPECT_EQ(Start(kOneTopic, {{name, page}}), 0) << name;
        EXPECT_NE(step->GetTemplatePage(), nullptr) << name;
        EXPECT_FALSE(std::filesystem::exists(parent + "/" + escape)) << name;
        EXPECT_FALSE(std::filesystem::exists(absolute)) << name;
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << name;
    }
    // No page entry: no page (not the previous one) and 1.
    EXPECT_EQ(Start(kOneTopic, {{"page.txt", page}}), 1);
    EXPECT_EQ(step->GetTemplatePage(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    // A page entry that is no notebook.
    EXPECT_EQ(Start(kOneTopic, {{"page.ink", "not a notebook"}}), 1);
    EXPECT_EQ(step->GetTemplatePage(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(TopicStepTest, TemplatesWithoutALayoutAreRefused)
{
    const std::string page = Page();
    EXPECT_EQ(Start(kThreeTopics, {{"page.ink", page}}), 1);
    EXPECT_EQ(Start("<T/>", {{"page.ink", page}}), 1);
    // The manager's failure is answered.
    manager->topicsAnswer = 2;
    EXPECT_EQ(Start(kOneTopic, {{"page.ink", page}}), 2);
}

TEST_F(TopicStepTest, PicksFillCategoriesAndClearConflicts)
{
    ASSERT_EQ(Start(kOneTopic, {{"page.ink", Page()}}), 0);
    Pick(TopicDropDown(0), 0);
    EXPECT_TRUE(Category(0, 0)->IsEnabled());
    EXPECT_EQ(Category(0, 0)->GetItemCount(), 4u);
    EXPECT_EQ(SelectedText(Category(0, 1)), kpl::ToUtf8(KDKGetString(u"STR_CATEGORY_SELECT")));
    // The topic prompt is gone for good.
    EXPECT_EQ(TopicDropDown(0)->GetItemCount(), 2u);
    EXPECT_EQ(manager->next, 0);
    Pick(Category(0, 0), 0);
    EXPECT_EQ(SelectedText(Category(0, 0)), "RED");
    EXPECT_EQ(manager->next, 0);
    // BLUE conflicts with RED: RED goes back to its prompt.
    Pick(Category(0, 1), 1);
    EXPECT_FALSE(info->GetTopic(0).Categories.GetAt(0).ChosenValue.IsValid());
    EXPECT_EQ(SelectedText(Category(0, 0)), kpl::ToUtf8(KDKGetString(u"STR_CATEGORY_SELECT")));
    EXPECT_EQ(manager->next, 0);
    // The prompt itself changes nothing.
    Pick(Category(0, 0), 3);
    EXPECT_FALSE(info->GetTopic(0).Categories.GetAt(0).ChosenValue.IsValid());
    Pick(Category(0, 0), 2);
    EXPECT_EQ(manager->next, 1);
    // Storing hands on the template, the emptied page and the feedback style.
    ASSERT_TRUE(step->GetFeedbackDropDown()->SetSelectedItem(step->GetDelayedId()));
    KDKPtr<KICActivityData> data;
    data.Attach(new KICActivityData());
    step->StoreChoices(data.Get());
    EXPECT_EQ(data->GetFeedback(), 1);
    EXPECT_EQ(data->GetTemplate().Get(), info.Get());
    ASSERT_TRUE(data->GetTemplatePage().IsValid());
    EXPECT_NE(data->GetTemplatePage().Get(), static_cast<KOMObject*>(step->GetTemplatePage()));
}

TEST_F(TopicStepTest, TopicsWithTheSameChoiceShareConflicts)
{
    ASSERT_EQ(Start(kTwoTopics, {{"page.ink", Page()}}), 0);
    Pick(TopicDropDown(0), 0);
    Pick(TopicDropDown(1), 0);
    Pick(Category(0, 0), 0);
    Pick(Category(1, 0), 1);
    EXPECT_FALSE(info->GetTopic(0).Categories.GetAt(0).ChosenValue.IsValid());
    // Different topics keep their values.
    Pick(TopicDropDown(1), 1);
    Pick(Category(0, 0), 0);
    Pick(Category(1, 0), 0);
    EXPECT_TRUE(info->GetTopic(0).Categories.GetAt(0).ChosenValue.IsValid());
    EXPECT_EQ(manager->next, 1);
}

TEST_F(TopicStepTest, RestoresSavedChoices)
{
    const std::string page = Page();
    KDKPtr<KICActivityDataDTO> saved;
    saved.Attach(new KICActivityDataDTO());
    KIC_TOPIC_DATA_DTO topic;
    topic.Name = u"COLOR";
    topic.CategoryNames.Add(KDKString(u"GREEN"));
    topic.CategoryNames.Add(KDKString(u"RED"));
    saved->Topics.Add(topic);
    saved->Feedback = 1;
    ASSERT_EQ(Start(kOneTopic, {{"page.ink", page}}, saved.Get()), 0);
    EXPECT_EQ(SelectedText(TopicDropDown(0)), "COLOR");
    EXPECT_EQ(SelectedText(Category(0, 0)), "GREEN");
    EXPECT_EQ(SelectedText(Category(0, 1)), "RED");
    EXPECT_EQ(step->GetFeedbackDropDown()->GetSelectedItem(), step->GetDelayedId());
    EXPECT_EQ(manager->next, 1);
    // Another topic count, or a key no candidate has: 1.
    EXPECT_EQ(Start(kTwoTopics, {{"page.ink", page}}, saved.Get()), 1);
    EXPECT_EQ(SelectedText(TopicDropDown(0)), kpl::ToUtf8(KDKGetString(u"STR_TOPIC_SELECT")));
    saved->Feedback = 0;
    KIC_TOPIC_DATA_DTO missing = topic;
    missing.CategoryNames.SetAt(1, KDKString(u"PURPLE"));
    saved->Topics.SetAt(0, missing);
    EXPECT_EQ(Start(kOneTopic, {{"page.ink", page}}, saved.Get()), 1);
    EXPECT_EQ(SelectedText(Category(0, 0)), "GREEN");
    EXPECT_EQ(step->GetFeedbackDropDown()->GetSelectedItem(), step->GetImmediateId());
    EXPECT_EQ(manager->next, 0);
}

} // namespace
