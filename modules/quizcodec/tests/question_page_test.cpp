// A question's page: the clip object with its block and preview, the pictures, the page itself.
#include <string>
#include <vector>

#include "KOMExamViewPage.h"
#include "KOMExamViewPool.h"
#include "KOMVoteQuestionBlock.h"
#include "QuizTestSupport.h"
#include "QuizMediaFakes.h"
#include "kdk/KDKXML.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"

namespace {

class QuestionPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKModuleStringTable.Attach(new QuizStrings);
        ASSERT_TRUE(KDKObjectFactory->CreateList(&pages));
        clip.Attach(new QuestionClip);
    }
    void TearDown() override
    {
        KDKMultimediaFactory.Release();
        KDKModuleStringTable.Release();
    }

    static KDKPtr<KOSList> Items(const std::u16string& text, size_t pictures)
    {
        KDKPtr<KOSList> items;
        KDKObjectFactory->CreateList(&items);
        KDKPtr<KOSString> run;
        KDKObjectFactory->CreateString(text.c_str(), &run);
        items->AddTail(run.Get());
        for (size_t i = 0; i < pictures; ++i) items->AddTail(QuizPicture(30, 20).Get());
        return items;
    }

    static KOMExamViewQuestion TrueFalse()
    {
        KOMExamViewQuestion q;
        q.kind = KOM_EXAMVIEW_TRUE_FALSE;
        q.items = Items(u"Is this a question?", 1);
        KOMExamViewRect area;
        GetExamViewLayoutRow(1, area);
        std::copy_n(&area.left, 4, q.questionRect);
        GetExamViewLayoutRow(2, area);
        std::copy_n(&area.left, 4, q.answerRect);
        q.answers.push_back({Items(u"Yes", 1), true});
        q.answers.push_back({Items(u"No", 1), false});
        return q;
    }

    KDKPtr<KOMPageObject> OnlyPage()
    {
        EXPECT_EQ(pages->GetCount(), 1u);
        KOSInterface* head = nullptr;
        pages->GetHead(&head);
        return KDKPtr<KOMPageObject>(static_cast<KOMPageObject*>(head));
    }

    KDKPtr<KOSList> pages;
    KDKPtr<QuestionClip> clip;
};

TEST_F(QuestionPage, TheClipCarriesTheBlockAndThePicturesFollow)
{
    KDKPtr<KGSImage> preview = QuizPicture(200, 100);
    const KOMExamViewQuestion q = TrueFalse();
    CreateQuestionPage(pages.Get(), q, clip.Get(), preview.Get(), QuizCoreEnvironment::objects.Get());
    KDKPtr<KOMPageObject> page = OnlyPage();
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(page->GetChildCount(), 1u);
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(page->GetCurrentLayer(&layer));
    // The clip, then picture and caption for the question and for each answer (no letter images
    // without the module's package).
    ASSERT_EQ(layer->GetChildCount(), 7u);
    KDKPtr<KOMObject> first;
    ASSERT_TRUE(layer->GetChild(0, &first));
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    first->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_FLOAT_EQ(topLeft.x, 12);
    EXPECT_FLOAT_EQ(topLeft.y, 12);
    EXPECT_FLOAT_EQ(bottomRight.x, (12 + 200) * 1.2f);
    EXPECT_FLOAT_EQ(bottomRight.y, (12 + 100) * 1.2f);
    KDKPtr<KOSObject> block;
    ASSERT_TRUE(first->GetMetaData(u"MM_VOTE_QUESTION", &block));
    KDKPtr<KOSXMLElement> expected;
    ASSERT_TRUE(BuildQuestionElement(q, &expected));
    EXPECT_EQ(PropertyValueToText(u"XML", block.Get()), PropertyValueToText(u"XML", expected.Get()));
    EXPECT_NE(PropertyValueToText(u"XML", block.Get()).find(u"(see picture 3)"), std::u16string::npos);

    // The second answer's picture stands 250 lower than the first's.
    KDKPtr<KOMObject> yes, no;
    ASSERT_TRUE(layer->GetChild(3, &yes));
    ASSERT_TRUE(layer->GetChild(5, &no));
    KOS_POINTF yesTop{}, noTop{}, ignored{};
    yes->GetRect(&yesTop, &ignored, &rotation);
    no->GetRect(&noTop, &ignored, &rotation);
    EXPECT_FLOAT_EQ(yesTop.x, 550);
    EXPECT_FLOAT_EQ(noTop.y - yesTop.y, 250);
}

TEST_F(QuestionPage, ThePreviewShowsTheClipGivenTheQuestion)
{
    auto* media = new QuestionMedia;
    KDKMultimediaFactory.Attach(media);
    KDKPtr<KGSImage> preview = QuizPicture(200, 100);
    CreateQuestionPage(pages.Get(), TrueFalse(), clip.Get(), preview.Get(), QuizCoreEnvironment::objects.Get());
    KDKPtr<KOMPageObject> page = OnlyPage();
    ASSERT_TRUE(page.IsValid());
    ASSERT_NE(media->player, nullptr);
    EXPECT_EQ(media->player->size.width, 200 * 1.2f + 12 * 0.2f);
    EXPECT_EQ(media->player->given.rfind(u"MM_VOTE_QUESTION=<QUESTION TYPE=\"TF\"", 0), 0u);
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(page->GetCurrentLayer(&layer));
    KDKPtr<KOMObject> first;
    ASSERT_TRUE(layer->GetChild(0, &first));
    KDKPtr<KOMMultimediaObject> object;
    ASSERT_TRUE(first->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&object)));
    KDKPtr<KGSImage> shown;
    ASSERT_TRUE(object->GetPreviewImage(&shown));
    ASSERT_TRUE(shown.IsValid());
    EXPECT_NE(shown.Get(), preview.Get());
    EXPECT_EQ(shown->GetWidth(), static_cast<uint32_t>(200 * 1.2f + 12 * 0.2f));
}

TEST_F(QuestionPage, NoClipNoPage)
{
    CreateQuestionPage(pages.Get(), TrueFalse(), nullptr, nullptr, QuizCoreEnvironment::objects.Get());
    EXPECT_EQ(pages->GetCount(), 0u);
}

}  // namespace
