// Activity templates read from their packages: the texts through the package's string table, the
// choice pool and category objects by index, the number formats of the description, and the
// binding of template page objects.
#include "TemplatePackage.h"

namespace {

class TemplateInfoTest : public LessonTest {
protected:
    // A package whose template.xml is `xml`, with the given strings.
    KDKPtr<KICTemplateInfo> Load(const std::string& xml, bool* loaded = nullptr,
                                 const std::map<std::string, std::string>& strings = {})
    {
        const std::string path = ContentTestCore::Get().folder + "/t" + std::to_string(++count) + ".kwt";
        std::map<std::string, std::string> entries{{"resource.xml", ResourceXml(strings)}};
        if (!xml.empty()) entries["template.xml"] = xml;
        EXPECT_TRUE(WriteZip(path, entries));
        images.Attach(new RecordingImageTable());
        return LoadTemplate(path, images.Get(), loaded);
    }
    KDKPtr<RecordingImageTable> images;
    int count = 0;
};

TEST_F(TemplateInfoTest, ReadsEveryElementTranslatingTheTexts)
{
    bool loaded = false;
    auto info = Load(R"(<TEMPLATE VERSION="1,2,0,0"><ID>sort-two</ID><NAME>STR_NAME</NAME><TYPE>STR_TYPE</TYPE>
<OBJECTIVE>STR_OBJ</OBJECTIVE><DESCRIPTION>STR_MISSING</DESCRIPTION><INTERSECTION>FULL</INTERSECTION>
<INTERSECTION>none</INTERSECTION><PREVIEW_IMAGE>PREVIEW</PREVIEW_IMAGE><CHOICEPOOL OBJECT_INDEX="2"/>
<TOPIC NAME="STR_SHAPE"><CATEGORY OBJECT_INDEX="3"><AREA OBJECT_INDEX="4" FLAGS="0x10"/></CATEGORY>
<CATEGORY OBJECT_INDEX="5"><AREA OBJECT_INDEX="6" FLAGS="0x1"/><AREA OBJECT_INDEX="7" FLAGS="0x2"/></CATEGORY>
<OTHER/></TOPIC><TOPIC/><UNKNOWN>x</UNKNOWN></TEMPLATE>)",
                     &loaded, {{"STR_NAME", "Animals"}, {"STR_TYPE", "Sort"}, {"STR_OBJ", "Sort them"}});
    EXPECT_TRUE(loaded);
    EXPECT_EQ(U8(info->GetId().GetBuffer()), "sort-two");
    EXPECT_EQ(U8(info->GetName().GetBuffer()), "Animals");
    EXPECT_EQ(U8(info->GetType().GetBuffer()), "Sort");
    EXPECT_EQ(U8(info->GetObjective().GetBuffer()), "Sort them");
    // A name the table lacks stays as written.
    EXPECT_EQ(U8(info->GetDescription().GetBuffer()), "STR_MISSING");
    EXPECT_EQ(U8(info->GetVersion().GetBuffer()), "1,2,0,0");
    // An unknown intersection word leaves the earlier one.
    EXPECT_EQ(info->GetIntersection(), KIC_INTERSECT_FULL);
    EXPECT_EQ(info->GetChoicePoolIndex(), 2);
    EXPECT_EQ(U8(info->GetChoicePoolIndexText().GetBuffer()), "2");
    EXPECT_EQ(images->asked, "PREVIEW");
    EXPECT_EQ(U8(info->GetPreviewImageName().GetBuffer()), "PREVIEW");
    EXPECT_EQ(U8(info->GetDisabledImageName().GetBuffer()), "IMAGE_DISABLED");
    KDKPtr<KGSImage> image;
    EXPECT_FALSE(info->GetPreviewImage(&image));

    ASSERT_EQ(info->GetTopicCount(), 2u);
    const KIC_TOPIC_DATA first = info->GetTopic(0);
    EXPECT_EQ(U8(first.Caption.GetBuffer()), "STR_SHAPE");
    ASSERT_EQ(first.Categories.GetCount(), 2u);
    EXPECT_EQ(first.Categories.GetAt(0).CaptionObjectIndex, 3);
    EXPECT_EQ(first.Categories.GetAt(0).AreaObjectIndex, 4);
    EXPECT_EQ(first.Categories.GetAt(0).AreaFlags, 0x10u);
    // A later AREA overwrites the earlier one.
    EXPECT_EQ(first.Categories.GetAt(1).AreaObjectIndex, 7);
    EXPECT_EQ(first.Categories.GetAt(1).AreaFlags, 2u);
    // A topic without NAME takes the module's caption string (by name, without a module table).
    EXPECT_EQ(U8(info->GetTopic(1).Caption.GetBuffer()), "STR_TOPIC_CAPTION");
    EXPECT_EQ(info->GetTopic(1).Categories.GetCount(), 0u);
}

TEST_F(TemplateInfoTest, DefaultsWithoutImagesOrChoicePool)
{
    auto info = Load("<T><TOPIC NAME=\"\"><CATEGORY OBJECT_INDEX=\"0\"><AREA OBJECT_INDEX=\"1\"/></CATEGORY></TOPIC></T>");
    EXPECT_EQ(U8(info->GetPreviewImageName().GetBuffer()), "IMAGE_PREVIEW");
    EXPECT_EQ(U8(info->GetDisabledImageName().GetBuffer()), "IMAGE_DISABLED");
    EXPECT_EQ(images->asked, "");
    EXPECT_EQ(info->GetIntersection(), KIC_INTERSECT_NONE);
    EXPECT_EQ(U8(info->GetTopic(0).Caption.GetBuffer()), "STR_TOPIC_CAPTION");
    // Object 0 is the pool, even though a category names it.
    KDKPtr<KOMObject> none;
    EXPECT_TRUE(info->SetObjectBounds(0, 10, 20, 100, 50, none));
    const KIC_TEMPLATE_OBJECT pool = info->GetChoicePool();
    EXPECT_EQ(pool.Bounds[0], 15);
    EXPECT_EQ(pool.Bounds[1], 25);
    EXPECT_EQ(pool.Bounds[2], 90);
    EXPECT_EQ(pool.Bounds[3], 40);
    EXPECT_EQ(info->GetTopic(0).Categories.GetAt(0).CaptionObject.Bounds[2], 0);
}

TEST_F(TemplateInfoTest, NumberFormats)
{
    struct Case {
        const char* index;
        uint16_t pool;
        const char* flags;
        uint32_t areaFlags;
    } cases[] = {
        {"70000", 4464, "1F", 0},   {"-1", 65535, "0X1F", 0},        {"7years", 7, "0x1F", 31},
        {"seven", 0, "0x", 0},      {"99999999999999999999", 65535, "0xFFFFFFFFFF", 0xFFFFFFFFu},
        {" 12", 12, "0x0g", 0},
    };
    for (const Case& c : cases) {
        auto info = Load(std::string("<T><CHOICEPOOL OBJECT_INDEX=\"") + c.index +
                         "\"/><TOPIC><CATEGORY><AREA FLAGS=\"" + c.flags + "\"/></CATEGORY></TOPIC></T>");
        EXPECT_EQ(info->GetChoicePoolIndex(), c.pool) << c.index;
        EXPECT_EQ(info->GetTopic(0).Categories.GetAt(0).AreaFlags, c.areaFlags) << c.flags;
    }
}

TEST_F(TemplateInfoTest, ObjectBoundsReachEveryCategoryOfTheIndex)
{
    auto info = Load(R"(<T><CHOICEPOOL OBJECT_INDEX="9"/><TOPIC><CATEGORY OBJECT_INDEX="1"><AREA OBJECT_INDEX="2"/>
</CATEGORY></TOPIC><TOPIC><CATEGORY OBJECT_INDEX="1"/><CATEGORY OBJECT_INDEX="3"><AREA OBJECT_INDEX="2"/></CATEGORY>
</TOPIC></T>)");
    KDKPtr<KOMObject> none;
    EXPECT_TRUE(info->SetObjectBounds(1, 1, 2, 3, 4, none));
    EXPECT_TRUE(info->SetObjectBounds(2, 5, 6, 7, 8, none));
    EXPECT_FALSE(info->SetObjectBounds(4, 5, 6, 7, 8, none));
    EXPECT_EQ(info->GetTopic(0).Categories.GetAt(0).CaptionObject.Bounds[3], 4);
    EXPECT_EQ(info->GetTopic(1).Categories.GetAt(0).CaptionObject.Bounds[3], 4);
    EXPECT_EQ(info->GetTopic(0).Categories.GetAt(0).AreaObject.Bounds[0], 5);
    EXPECT_EQ(info->GetTopic(1).Categories.GetAt(1).AreaObject.Bounds[0], 5);
    EXPECT_EQ(info->GetTopic(1).Categories.GetAt(1).CaptionObject.Bounds[0], 0);
    EXPECT_EQ(info->GetChoicePool().Bounds[2], 0);
}

TEST_F(TemplateInfoTest, DescriptionTextIsLookedUpUntrimmed)
{
    // The document keeps the indentation (a line break alone before it is not kept as text), and
    // the name with its white space is not the table's STR_D.
    auto info = Load("<T><DESCRIPTION>\n    STR_D</DESCRIPTION><TYPE> STR_D</TYPE></T>", nullptr, {{"STR_D", "plain"}});
    EXPECT_EQ(U8(info->GetDescription().GetBuffer()), "    STR_D");
    EXPECT_EQ(U8(info->GetType().GetBuffer()), " STR_D");
}

TEST_F(TemplateInfoTest, UnreadableDescriptionsFail)
{
    bool loaded = true;
    auto missing = Load("", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(missing->GetName().IsEmpty());
    EXPECT_EQ(missing->GetTopicCount(), 0u);
    Load("<T><NAME>broken</T>", &loaded);
    EXPECT_FALSE(loaded);
    auto empty = Load("<T VERSION=\"2\"/>", &loaded);
    // The VERSION attribute is the root's only child.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(U8(empty->GetVersion().GetBuffer()), "2");
}

} // namespace
