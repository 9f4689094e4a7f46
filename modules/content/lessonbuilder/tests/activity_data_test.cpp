// The activity data and its saved form: the ages' bounds, writing the ACTIVITY element and
// reading it back, and the saved activities that are refused, with their log lines.
#include <fstream>
#include <iterator>

#include "TemplatePackage.h"
#include "kdk/KDKXML.h"
#include "kic/KICActivityData.h"
#include "kic/KICActivityWizardManagerCallback.h"

namespace {

// A manager without buckets: the saved activity then lists no included or excluded items.
class NoBucketsManager final : public KICRefCounted<KICActivityWizardManagerCallback> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KOSInterface); }
    void EnableNext() override {}
    void DisableNext() override {}
    KWSModalDialogWindow* GetWizardWindow() override { return nullptr; }
    KWSWindow* GetWizardPane() override { return nullptr; }
    bool AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>&) override { return false; }
    bool AvailableAgeRanges(KDKString, KDKArray<KIC_DEFINE_ACTIVITY_DATA>&) override { return false; }
    bool GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>&) override { return false; }
    bool AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>&) override { return false; }
    uint32_t AvailableTopics(uint32_t, uint32_t, uint32_t, KIC_TOPIC_DATA&) override { return 1; }
    bool AvailableCategories(KIC_TOPIC_DATA&) override { return false; }
    bool LoadActivityData() override { return false; }
    bool GetActivityData(KICActivityData**) override { return false; }
    void RedrawWizard() override {}
    KDKString* GetLocale() override { return std::addressof(locale); }
    int32_t GetSupportedMode() override { return 2; }
    KDKString* GetTitle() override { return std::addressof(locale); }
    void SetTitle(const char16_t*) override {}
    bool FillChoicePool(int32_t, KOSCollection**) override { return false; }
    bool ApplySavedChoices(int32_t, KICActivityDataDTO*, KOSList**) override { return false; }
    bool ReplaceActivityItems(int32_t, KICActivityBucketDAO*, uint32_t, KOSList*, KOSList**) override { return false; }
    bool GetBuckets(KOSList**) override { return false; }
    bool GetBucketItems(KICActivityBucketDAO*, int32_t, KOSCollection**, int32_t) override { return false; }
    bool SetInclusionSetting(int32_t, KOSList*, int32_t, KOSList**, KOSList**) override { return false; }
    KDKString locale = u"en_us";
};

// The saved activity as the writer lays it out (tests/data/saved_activity.xml).
std::string Golden()
{
    std::ifstream file(std::string(KAVRA_LESSONBUILDER_TESTS) + "/data/saved_activity.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class ActivityDataTest : public LessonTest {
protected:
    static KDKPtr<KICActivityDataDTO> NewDTO()
    {
        KDKPtr<KICActivityDataDTO> dto;
        dto.Attach(new KICActivityDataDTO());
        return dto;
    }
    static KDKPtr<KOSXMLDocument> Parse(const std::string& text)
    {
        KDKPtr<KOSXMLDocument> document;
        EXPECT_TRUE(KDKXMLFromString(kpl::FromUtf8(text).c_str(), &document)) << text;
        return document;
    }
    // Loads `text` into a new DTO; the result in `loaded`.
    static KDKPtr<KICActivityDataDTO> LoadText(const std::string& text, bool& loaded)
    {
        KDKPtr<KOSXMLDocument> document = Parse(text);
        KDKPtr<KOSXMLElement> root;
        document->GetDocumentElement(&root);
        KDKPtr<KICActivityDataDTO> dto = NewDTO();
        loaded = dto->Load(root.Get());
        return dto;
    }
    static std::string Written(KICActivityDataDTO* dto)
    {
        KDKPtr<KOSXMLDocument> document;
        EXPECT_TRUE(dto->Write(&document));
        KDKPtr<KOSString> text;
        EXPECT_TRUE(KDKXMLToString(document.Get(), &text));
        return U8(text.Get());
    }
    static std::string Items(const KDKArray<KIC_ACTIVITY_ITEM_DTO>& items)
    {
        std::string out;
        for (const KIC_ACTIVITY_ITEM_DTO& i : KICValues(items))
            out += (out.empty() ? "" : ",") + U8(i.Name.GetBuffer()) + "/" + U8(i.Signature.GetBuffer());
        return out;
    }
};

TEST_F(ActivityDataTest, WriteThenLoadGivesBackEveryField)
{
    bool loaded = false;
    KDKPtr<KICActivityDataDTO> dto = LoadText(Golden(), loaded);
    ASSERT_TRUE(loaded) << Logged();
    EXPECT_EQ(dto->Version.part1, 1u);
    EXPECT_EQ(dto->Version.part2 + dto->Version.part3 + dto->Version.part4, 0u);
    EXPECT_EQ(U8(dto->Locale.GetBuffer()), "en_us");
    EXPECT_EQ(U8(dto->Subject.GetBuffer()), "SCIENCE");
    // No relation between the two ages is required.
    EXPECT_EQ(dto->MinAge, 9);
    EXPECT_EQ(dto->MaxAge, 7);
    EXPECT_EQ(U8(dto->Template.GetBuffer()), "sort-two");
    EXPECT_EQ(dto->Mode, KIC_ACTIVITY_MODE_TEXT);
    EXPECT_EQ(dto->Feedback, 1);
    EXPECT_EQ(U8(dto->Objective.GetBuffer()), "Sort <them>");
    ASSERT_EQ(dto->Topics.GetCount(), 2u);
    EXPECT_EQ(U8(dto->Topics.GetAt(0).Name.GetBuffer()), "HABITAT");
    EXPECT_EQ(U8(dto->Topics.GetAt(0).CategoryNames.GetAt(1).GetBuffer()), "LAND");
    EXPECT_EQ(dto->Topics.GetAt(1).CategoryNames.GetCount(), 0u);
    EXPECT_EQ(Items(dto->Included), "WHALE/ab12");
    EXPECT_EQ(Items(dto->Excluded), "");
    EXPECT_EQ(Items(dto->ChoicePool), "CAT/,SHARK/cd34");
    // Written back it is the same element, an item without signature still without one.
    EXPECT_EQ(Written(dto.Get()), Golden());
}

TEST_F(ActivityDataTest, LoadAcceptsAndRefuses)
{
    struct Case {
        const char* attributes;
        bool accepted;
        const char* logged;
    } cases[] = {
        {R"(MIN_AGE="7years" MAX_AGE="8" MODE="IMAGE" FEEDBACK="IMMEDIATE")", true, ""},
        {R"(MIN_AGE="70000000000" MAX_AGE="-3" MODE="IMAGE" FEEDBACK="IMMEDIATE")", true, ""},
        {R"(MIN_AGE="seven" MAX_AGE="8" MODE="IMAGE" FEEDBACK="IMMEDIATE")", false,
         "Invalid age attribute values (seven:8)\n"},
        {R"(MIN_AGE="5" MAX_AGE="" MODE="IMAGE" FEEDBACK="IMMEDIATE")", false, "Invalid age attribute values (5:)\n"},
        {R"(MIN_AGE="5" MAX_AGE="8" MODE="image" FEEDBACK="IMMEDIATE")", false, "Invalid activity mode image\n"},
        {R"(MIN_AGE="5" MAX_AGE="8" MODE="TEXT" FEEDBACK="Delayed")", false, "Invalid feedback style Delayed\n"},
        {R"(MIN_AGE="5" MODE="TEXT" FEEDBACK="DELAYED")", false, "Missing required activity element attribute(s)\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        bool loaded = false;
        KDKPtr<KICActivityDataDTO> dto =
            LoadText(std::string(R"(<ACTIVITY VERSION="1" LOCALE_ID="" SUBJECT="S" TEMPLATE="" )") + c.attributes +
                         "><TOPICS/><INCLUDE/><EXCLUDE/><CHOICE_POOL/></ACTIVITY>",
                     loaded);
        EXPECT_EQ(loaded, c.accepted) << c.attributes;
        EXPECT_EQ(Logged(), c.logged) << c.attributes;
        if (c.accepted && std::string(c.attributes).find("7years") != std::string::npos) {
            EXPECT_EQ(dto->MinAge, 7);
        }
        if (c.accepted && std::string(c.attributes).find("70000000000") != std::string::npos) {
            EXPECT_EQ(dto->MinAge, INT32_MAX);
            EXPECT_EQ(dto->MaxAge, -3);
        }
    }
}

TEST_F(ActivityDataTest, LoadStopsAtTheFirstMissingPart)
{
    const std::string head = R"(<ACTIVITY VERSION="1,0,0,0" LOCALE_ID="en_us" SUBJECT="S" MIN_AGE="5" MAX_AGE="7" )"
                             R"(TEMPLATE="t" MODE="TEXT" FEEDBACK="IMMEDIATE">)";
    bool loaded = true;
    ClearLog();
    KDKPtr<KICActivityDataDTO> dto = LoadText(
        head + R"(<TOPICS><TOPIC NAME="A"><CATEGORY NAME="B"/></TOPIC></TOPICS><INCLUDE><ITEM NAME="X"/></INCLUDE>)"
               R"(<CHOICE_POOL/></ACTIVITY>)",
        loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Logged(), "Missing required exclude element\n");
    EXPECT_EQ(dto->Topics.GetCount(), 1u);
    EXPECT_EQ(Items(dto->Included), "X/");

    struct Case {
        const char* body;
        const char* logged;
        uint32_t topics;
    } cases[] = {
        {"<INCLUDE/><EXCLUDE/><CHOICE_POOL/>", "Missing required topics element\n", 0},
        {R"(<TOPICS><TOPIC NAME="A"/><TOPIC><CATEGORY NAME="B"/></TOPIC></TOPICS><INCLUDE/><EXCLUDE/><CHOICE_POOL/>)",
         "", 1},
        {R"(<TOPICS><TOPIC NAME="A"><CATEGORY/></TOPIC></TOPICS><INCLUDE/><EXCLUDE/><CHOICE_POOL/>)", "", 0},
        {R"(<TOPICS/><INCLUDE><ITEM SIGNATURE="s"/></INCLUDE><EXCLUDE/><CHOICE_POOL/>)",
         "Missing required activity item attributes\n", 0},
        {"<TOPICS/><INCLUDE/><EXCLUDE/>", "Missing required choice pool element\n", 0},
    };
    for (const Case& c : cases) {
        ClearLog();
        dto = LoadText(head + c.body + "</ACTIVITY>", loaded);
        EXPECT_FALSE(loaded) << c.body;
        EXPECT_EQ(Logged(), c.logged) << c.body;
        EXPECT_EQ(dto->Topics.GetCount(), c.topics) << c.body;
    }
    EXPECT_FALSE(NewDTO()->Load(nullptr));
}

TEST_F(ActivityDataTest, ObjectiveIsReadOnlyFromCharacterDataSections)
{
    const std::string head = R"(<ACTIVITY VERSION="1,0,0,0" LOCALE_ID="en_us" SUBJECT="S" MIN_AGE="5" MAX_AGE="7" )"
                             R"(TEMPLATE="t" MODE="TEXT" FEEDBACK="IMMEDIATE"><TOPICS/>)";
    const std::string tail = "<INCLUDE/><EXCLUDE/><CHOICE_POOL/></ACTIVITY>";
    bool loaded = false;
    EXPECT_TRUE(LoadText(head + "<OBJECTIVE>plain</OBJECTIVE>" + tail, loaded)->Objective.IsEmpty());
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(LoadText(head + tail, loaded)->Objective.IsEmpty());
    EXPECT_TRUE(loaded);
    EXPECT_EQ(U8(LoadText(head + "<OBJECTIVE>x<![CDATA[kept]]></OBJECTIVE>" + tail, loaded)->Objective.GetBuffer()),
              "kept");
}

TEST_F(ActivityDataTest, ActivityAgesAndTemplate)
{
    KDKPtr<KICActivityData> activity;
    activity.Attach(new KICActivityData());
    EXPECT_EQ(activity->GetMinAge(), 100u);
    EXPECT_EQ(activity->GetMaxAge(), 0u);
    EXPECT_EQ(activity->GetAges().GetCount(), 0u);
    KDKArray<uint32_t> ages;
    for (uint32_t age : {9u, 5u, 13u}) ages.Add(age);
    activity->SetAges(ages);
    ages.Add(200u);
    EXPECT_EQ(activity->GetMinAge(), 5u);
    EXPECT_EQ(activity->GetMaxAge(), 13u);
    EXPECT_EQ(activity->GetAges().GetCount(), 3u);
    EXPECT_TRUE(activity->SetTemplatePath(u"/t/a.kwt"));
    EXPECT_EQ(U8(activity->GetTemplate()->GetPath().GetBuffer()), "/t/a.kwt");
    EXPECT_EQ(activity->SetFeedback(0x10001), true);
    EXPECT_EQ(activity->GetFeedback(), 1);
    KDKPtr<KOSCollection> pool;
    EXPECT_FALSE(activity->GetChoicePool(&pool));
    KDKPtr<KOSList> list = MakeList({E("CAT")});
    activity->SetChoicePool(list.Get());
    ASSERT_TRUE(activity->GetChoicePool(&pool));
    EXPECT_NE(static_cast<KOSInterface*>(pool.Get()), static_cast<KOSInterface*>(list.Get()));
    EXPECT_EQ(pool->GetCount(), 1u);
}

TEST_F(ActivityDataTest, SetActivityDataSavesTheTemplateIdAndTopicKeys)
{
    KDKPtr<KICActivityData> activity;
    activity.Attach(new KICActivityData());
    activity->SetSubject(u"SCIENCE");
    activity->SetObjective(u"Learn");
    activity->SetMode(KIC_ACTIVITY_MODE_TEXT);
    KDKPtr<KICTemplateInfo> info = activity->GetTemplate();
    KIC_TOPIC_DATA topic;
    topic.ChosenAttribute = A("HABITAT");
    KIC_CATEGORY_DATA sea, land;
    sea.ChosenValue = V("SEA");
    land.ChosenValue = V("LAND");
    topic.Categories.Add(sea);
    topic.Categories.Add(land);
    KDKPtr<NoBucketsManager> manager;
    manager.Attach(new NoBucketsManager());

    // The template without an id reads as an empty TEMPLATE; the topics come from its topic slots.
    ASSERT_EQ(info->GetTopicCount(), 0u);
    KDKPtr<KICActivityDataDTO> dto = NewDTO();
    ASSERT_TRUE(dto->SetActivityData(u"en_us", activity.Get(), manager.Get()));
    // Empty ages give the bounds' starting values.
    EXPECT_EQ(dto->MinAge, 100);
    EXPECT_EQ(dto->MaxAge, 0);
    EXPECT_EQ(dto->Mode, KIC_ACTIVITY_MODE_TEXT);
    EXPECT_EQ(U8(dto->Objective.GetBuffer()), "Learn");
    EXPECT_EQ(Written(dto.Get()),
              "<ACTIVITY VERSION=\"1,0,0,0\" LOCALE_ID=\"en_us\" SUBJECT=\"SCIENCE\" MIN_AGE=\"100\" MAX_AGE=\"0\" "
              "TEMPLATE=\"\" MODE=\"TEXT\" FEEDBACK=\"IMMEDIATE\">\r\n  <TOPICS />\r\n  "
              "<OBJECTIVE><![CDATA[Learn]]></OBJECTIVE>\r\n  <INCLUDE />\r\n  <EXCLUDE />\r\n  <CHOICE_POOL />\r\n"
              "</ACTIVITY>");

    // A template with an id and two topics: the id is saved, and each topic by its keys.
    const std::string path = ContentTestCore::Get().folder + "/activity.kwt";
    ASSERT_TRUE(WriteZip(path, {{"resource.xml", ResourceXml({})},
                                {"template.xml", "<T><ID>sort-two</ID><TOPIC><CATEGORY/><CATEGORY/></TOPIC>"
                                                 "<TOPIC><CATEGORY/></TOPIC></T>"}}));
    info = LoadTemplate(path, nullptr);
    info->AddRef();
    activity->SetTemplate(info.Get());
    ASSERT_EQ(info->GetTopicCount(), 2u);
    info->SetTopic(0, topic);
    KIC_TOPIC_DATA second = info->GetTopic(1);
    second.ChosenAttribute = A("SIZE");
    info->SetTopic(1, second);
    // The second topic's slot has no chosen value: the topic is kept, the result is false.
    dto = NewDTO();
    EXPECT_FALSE(dto->SetActivityData(u"en_us", activity.Get(), manager.Get()));
    ASSERT_EQ(dto->Topics.GetCount(), 2u);
    EXPECT_EQ(U8(dto->Topics.GetAt(1).Name.GetBuffer()), "SIZE");
    KIC_CATEGORY_DATA big;
    big.ChosenValue = V("BIG");
    second.Categories.SetAt(0, big);
    info->SetTopic(1, second);
    dto = NewDTO();
    ASSERT_TRUE(dto->SetActivityData(u"en_us", activity.Get(), manager.Get()));
    EXPECT_EQ(U8(dto->Template.GetBuffer()), "sort-two");
    EXPECT_EQ(U8(dto->Topics.GetAt(0).Name.GetBuffer()), "HABITAT");
    EXPECT_EQ(U8(dto->Topics.GetAt(0).CategoryNames.GetAt(1).GetBuffer()), "LAND");
    EXPECT_EQ(U8(dto->Topics.GetAt(1).CategoryNames.GetAt(0).GetBuffer()), "BIG");
}

} // namespace
