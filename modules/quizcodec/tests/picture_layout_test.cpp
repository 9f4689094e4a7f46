// Laying out a question's or an answer's pictures with their captions and label.
#include <string>
#include <vector>

#include "KOMExamViewLayout.h"
#include "QuizTestSupport.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"

namespace {

struct Placed {
    bool text;
    float left, top, right, bottom;
};

class PictureLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKModuleStringTable.Attach(new QuizStrings);
        ASSERT_TRUE(KDKObjectFactory->CreateList(&objects));
        ASSERT_TRUE(KDKObjectFactory->CreateList(&items));
    }
    void TearDown() override { KDKModuleStringTable.Release(); }

    void AddPictures(size_t count, uint32_t w, uint32_t h)
    {
        for (size_t i = 0; i < count; ++i) items->AddTail(QuizPicture(w, h).Get());
    }

    std::vector<Placed> Layout(const KOMExamViewRect& area, KGSImage* label = nullptr)
    {
        LayoutPictures(objects.Get(), items.Get(), counter, area, label, QuizCoreEnvironment::objects.Get());
        std::vector<Placed> placed;
        KDKPtr<KOSEnumeration> e;
        objects->GetEnumeration(&e);
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            e->GetNextElement(&item);
            auto* object = static_cast<KOMObject*>(item);
            KOS_POINTF topLeft{}, bottomRight{};
            float rotation = 0;
            object->GetRect(&topLeft, &bottomRight, &rotation);
            KDKPtr<KOMTextObject> text;
            placed.push_back({object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)), topLeft.x,
                              topLeft.y, bottomRight.x, bottomRight.y});
        }
        return placed;
    }

    // The caption's height as the layout took it (its text area and the spacing): the picture
    // stands that far below the caption's top.
    static float CaptionHeight(const Placed& picture, const Placed& caption) { return picture.top - caption.top; }

    KDKPtr<KOSList> objects, items;
    int32_t counter = 1;
};

TEST_F(PictureLayout, ThreePicturesFillTwoRows)
{
    AddPictures(3, 1000, 1000);
    KDKPtr<KOSString> run;
    KDKObjectFactory->CreateString(u"text is not laid out", &run);
    items->AddHead(run.Get());
    const std::vector<Placed> placed = Layout({10, 400, 505, 755});
    ASSERT_EQ(placed.size(), 6u);
    EXPECT_EQ(counter, 4);
    // Cells of (495 / 4 * 2 - 10) x (355 / 2 - 10): 237.5 x 167.5, the third on the second row.
    const float cellLefts[] = {10, 257.5f, 10}, cellTops[] = {400, 400, 577.5f};
    for (int i = 0; i < 3; ++i) {
        const Placed& picture = placed[2 * i];
        const Placed& caption = placed[2 * i + 1];
        EXPECT_FALSE(picture.text);
        EXPECT_TRUE(caption.text);
        EXPECT_FLOAT_EQ(picture.left, cellLefts[i]);
        EXPECT_FLOAT_EQ(caption.left, cellLefts[i]);
        // Shrunk to the cell's height less the caption, square, the pair filling the cell.
        const float captionHeight = CaptionHeight(picture, caption);
        EXPECT_GT(captionHeight, 10);
        EXPECT_NEAR(picture.bottom - picture.top, picture.right - picture.left, 1.0f);
        EXPECT_NEAR(picture.bottom - picture.top, 167.5f - captionHeight, 1.0f);
        EXPECT_NEAR(caption.top, cellTops[i], 1.0f);
    }
}

TEST_F(PictureLayout, ASmallPictureIsCentredBelowItsCaptionBesideTheLabel)
{
    AddPictures(1, 20, 10);
    KDKPtr<KGSImage> label = QuizPicture(40, 40);
    counter = 3;
    const std::vector<Placed> placed = Layout({550, 127, 997, 377}, label.Get());
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(counter, 4);
    // The label at the area's left, centred vertically.
    EXPECT_FALSE(placed[0].text);
    EXPECT_FLOAT_EQ(placed[0].left, 550);
    EXPECT_FLOAT_EQ(placed[0].top, 127 + 125 - 20);
    // The picture keeps its size; picture and caption are centred in the 240-high cell.
    const Placed& picture = placed[1];
    const Placed& caption = placed[2];
    EXPECT_FLOAT_EQ(picture.left, 600);
    EXPECT_FLOAT_EQ(picture.right - picture.left, 20);
    EXPECT_FLOAT_EQ(picture.bottom - picture.top, 10);
    const float captionHeight = CaptionHeight(picture, caption);
    EXPECT_GT(captionHeight, 10);
    EXPECT_FLOAT_EQ(caption.top, 127 + (240 - (10 + captionHeight)) / 2);
}

TEST_F(PictureLayout, PicturesWithoutRoomAreLeftOutAndStillCounted)
{
    AddPictures(100, 50, 50);
    const std::vector<Placed> question = Layout({10, 400, 505, 755});
    EXPECT_EQ(counter, 101);
    // Two rows of fifty cells 0.1 wide: no picture has room.
    EXPECT_TRUE(question.empty());

    KDKPtr<KGSImage> label = QuizPicture(40, 40);
    items->Clear();
    AddPictures(40, 50, 50);
    const std::vector<Placed> answer = Layout({550, 127, 997, 377}, label.Get());
    EXPECT_EQ(counter, 141);
    ASSERT_EQ(answer.size(), 1u);  // the label alone
    EXPECT_FALSE(answer[0].text);

    // No picture, no label.
    items->Clear();
    KDKPtr<KOSString> run;
    KDKObjectFactory->CreateString(u"only text", &run);
    items->AddTail(run.Get());
    EXPECT_EQ(Layout({550, 127, 997, 377}, label.Get()).size(), 1u);
    EXPECT_EQ(counter, 141);
}

}  // namespace
