// The vote question display: the stock question clip from the clip store, its declared property,
// the question it is given and the rows it draws.
#include <filesystem>
#include <fstream>

#include "KMSQuestionPlayerImpl.h"
#include "MediaKitTest.h"
#include "kgs/KGSImage.h"

using namespace mediakit_test;

namespace {

KOS_DEFINE_ID(kStockQuestion, "{1C2DBB04-9984-480D-A2B6-C22C6A2EDDFA}");

constexpr uint32_t kDisc = 0xFF005195;

class QuestionPlayerTest : public MediaKitTest {
protected:
    void SetUp() override
    {
        MediaKitTest::SetUp();
        KMSSetRealPlayerMaker({}); // the module's own players
        store = mediaKitCore.install->Install() + "/var/mediakit/clips";
        std::filesystem::create_directories(store);
        stock = store + "/{1C2DBB04-9984-480D-A2B6-C22C6A2EDDFA}-{01-00-0000}.kvq";
        std::ofstream(stock) << "KVQ1\n";
    }
    void TearDown() override
    {
        std::filesystem::remove(stock);
        MediaKitTest::TearDown();
    }

    KDKPtr<KMSMultimediaPlayer> OpenStock()
    {
        KDKPtr<KMSMultimediaClip> clip;
        KDKPtr<KMSMultimediaPlayer> player;
        if (!factory->OpenClip(&kStockQuestion, &clip) || !factory->CreatePlayer(&player) ||
            player->Open(clip.Get(), nullptr) != KMS_OPEN_OK)
            player.Release();
        return player;
    }

    // The player drawn into a new bitmap of its size.
    static std::vector<uint32_t> Picture(KMSMultimediaPlayer* player)
    {
        const KMS_SIZE size = player->GetSize();
        const auto w = static_cast<uint32_t>(size.width), h = static_cast<uint32_t>(size.height);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF000000u);
        KDKPtr<KGSBitmapImage> canvas;
        KDKPtr<KGSGraphics> graphics;
        if (!KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &canvas) ||
            !KDKGraphicsFactory->CreateImageGraphics(canvas.Get(), &graphics))
            return {};
        player->Draw(graphics.Get());
        graphics.Release();
        canvas->GetPixels(pixels.data());
        return pixels;
    }

    // The answer discs down the display's left side: runs of rows holding the disc colour.
    static int Discs(const std::vector<uint32_t>& pixels, uint32_t width)
    {
        int discs = 0;
        bool inside = false;
        for (size_t y = 0; y < pixels.size() / width; ++y) {
            bool row = false;
            for (uint32_t x = 0; x < width / 4 && !row; ++x) row = pixels[y * width + x] == kDisc;
            if (row && !inside) ++discs;
            inside = row;
        }
        return discs;
    }

    // Whether text is drawn there: a dark pixel between `left` and the frame.
    static bool AnyDark(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t top, uint32_t bottom,
                        uint32_t left = 2)
    {
        for (size_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x + 2 < width; ++x) {
                const uint32_t p = pixels[y * width + x];
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 192) return true;
            }
        return false;
    }

    std::string store, stock;
};

TEST_F(QuestionPlayerTest, TheStockClipDeclaresItsQuestionAndPreviewsTheEmptyDisplay)
{
    KDKPtr<KMSMultimediaClip> clip;
    ASSERT_TRUE(factory->OpenClip(&kStockQuestion, &clip));
    EXPECT_EQ(clip->GetKind(), static_cast<int32_t>(KMS_MEDIA_QUESTION));
    KGSImage* preview = nullptr;
    ASSERT_EQ(clip->GetPreviewImage(&preview, nullptr), 0u);
    ASSERT_EQ(preview->GetWidth(), 410u);
    ASSERT_EQ(preview->GetHeight(), 320u);
    std::vector<uint32_t> pixels(410 * 320);
    ASSERT_TRUE(static_cast<KGSBitmapImage*>(preview)->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[160 * 410 + 205], 0xFFFFFFFFu);
    EXPECT_EQ(Discs(pixels, 410), 0);
    EXPECT_FALSE(AnyDark(pixels, 410, 2, 318));

    KDKPtr<KMSMultimediaPlayer> player = OpenStock();
    ASSERT_TRUE(player.IsValid());
    KDKPtr<KOSString> text;
    ASSERT_TRUE(player->GetProperty(u"MM_PROPERTIES", &text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), KMSQuestionPlayerImpl::kProperties);
    EXPECT_FALSE(player->GetProperty(u"MM_VOTE_QUESTION", &text));
    // A supported type, but not among the sound and video types.
    EXPECT_TRUE(manager->IsSupportedType(u"kvq"));
    KDKPtr<KOSList> videos;
    ASSERT_TRUE(manager->GetSupportedTypes(KMS_MEDIA_VIDEO | KMS_MEDIA_SOUND, &videos));
    bool listed = false;
    KDKPtr<KOSEnumeration> each;
    ASSERT_TRUE(videos->GetEnumeration(&each));
    while (each->HasMoreElements()) {
        KOSInterface* item = nullptr;
        each->GetNextElement(&item);
        listed = listed || std::u16string(static_cast<KOSString*>(item)->GetBuffer()) == u"kvq";
    }
    EXPECT_FALSE(listed);
}

TEST_F(QuestionPlayerTest, AQuestionShowsItsTextAndOneLetteredRowPerAnswer)
{
    struct Case {
        const char16_t* block;
        int rows;
    };
    const Case cases[] = {
        {u"<QUESTION TYPE=\"TF\" WEIGHT=\"1\"><TEXT>The sky is blue</TEXT><ANSWER>True</ANSWER>"
         u"<ANSWER CORRECT=\"YES\">False</ANSWER></QUESTION>",
         2},
        {u"<QUESTION TYPE=\"ABCD\"><TEXT>Pick one</TEXT><ANSWER>1</ANSWER><ANSWER>2</ANSWER><ANSWER>3</ANSWER>"
         u"<ANSWER CORRECT=\"YES\">4</ANSWER></QUESTION>",
         4},
        // At most five rows, and two for true or false.
        {u"<QUESTION TYPE=\"ABCDE\"><TEXT>Many</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER><ANSWER>c</ANSWER>"
         u"<ANSWER>d</ANSWER><ANSWER>e</ANSWER><ANSWER>f</ANSWER></QUESTION>",
         5},
        {u"<QUESTION TYPE=\"TF\"><TEXT>x</TEXT><ANSWER>T</ANSWER><ANSWER>F</ANSWER><ANSWER>?</ANSWER></QUESTION>", 2},
    };
    for (const Case& c : cases) {
        KDKPtr<KMSMultimediaPlayer> player = OpenStock();
        ASSERT_TRUE(player.IsValid());
        ASSERT_TRUE(player->SetProperty(u"MM_VOTE_QUESTION", c.block));
        KDKPtr<KOSString> kept;
        ASSERT_TRUE(player->GetProperty(u"MM_VOTE_QUESTION", &kept));
        EXPECT_EQ(std::u16string(kept->GetBuffer()), c.block);
        const std::vector<uint32_t> pixels = Picture(player.Get());
        ASSERT_EQ(pixels.size(), 410u * 320u);
        EXPECT_EQ(Discs(pixels, 410), c.rows) << std::string(c.block, c.block + 30);
        EXPECT_TRUE(AnyDark(pixels, 410, 4, 120));      // the question's text
        EXPECT_TRUE(AnyDark(pixels, 410, 130, 316, 56)); // the answers' texts, right of the discs
        // What is not a question block changes nothing; the display keeps its question.
        EXPECT_FALSE(player->SetProperty(u"MM_VOTE_QUESTION", u"<ANSWER>x</ANSWER>"));
        EXPECT_FALSE(player->SetProperty(u"MM_VOTE_QUESTION", u"not xml"));
        EXPECT_EQ(Discs(Picture(player.Get()), 410), c.rows);
    }
}

TEST_F(QuestionPlayerTest, TheDisplayFollowsTheSizeItIsGiven)
{
    KDKPtr<KMSMultimediaPlayer> player = OpenStock();
    ASSERT_TRUE(player.IsValid());
    ASSERT_TRUE(player->SetProperty(u"MM_VOTE_QUESTION",
                                    u"<QUESTION TYPE=\"AB\"><TEXT>Q</TEXT><ANSWER>a</ANSWER><ANSWER>b</ANSWER></QUESTION>"));
    ASSERT_TRUE(player->SetSize({492, 384}));
    EXPECT_EQ(player->GetSize().width, 492);
    const std::vector<uint32_t> pixels = Picture(player.Get());
    ASSERT_EQ(pixels.size(), 492u * 384u);
    EXPECT_EQ(Discs(pixels, 492), 2);
    EXPECT_FALSE(player->SetSize({0, 10}));
}

} // namespace
