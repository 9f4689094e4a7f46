// The pool serializer: what it declares, and Load from archive to notebook.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KOMExamViewPool.h"
#include "KOMExamViewSerializerImpl.h"
#include "KOMVoteQuestionBlock.h"
#include "QuizMediaFakes.h"
#include "QuizPoolFixtures.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"

namespace {

class PoolSerializer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ::testing::TempDir() + "quiz-serializer.XXXXXX";
        ASSERT_NE(mkdtemp(m_folder.data()), nullptr);
        KDKModuleStringTable.Attach(new QuizStrings);
        media = new QuestionMedia;
        KDKMultimediaFactory.Attach(media);
        KDKPtr<QuestionClip> clip;
        clip.Attach(new QuestionClip);
        clip->preview = QuizPicture(200, 100);
        media->clip = clip.Get();
        media->stored = KOM_EXAMVIEW_QUESTION_CLIP;
        serializer.Attach(new KOMExamViewSerializerImpl(QuizCoreEnvironment::objects.Get()));
        ASSERT_TRUE(KDKObjectFactory->CreateList(&documents));
    }
    void TearDown() override
    {
        KDKMultimediaFactory.Release();
        KDKModuleStringTable.Release();
        std::filesystem::remove_all(m_folder);
    }

    uint32_t Load(const PoolEntries& entries)
    {
        return serializer->Load(documents.Get(), WritePoolArchive(m_folder, m_count++, entries).c_str(), nullptr,
                                nullptr, 0);
    }

    // The question texts of the document's pages, in page order.
    std::vector<std::u16string> PageQuestions()
    {
        std::vector<std::u16string> texts;
        KOSInterface* head = nullptr;
        if (!documents->GetHead(&head)) return texts;
        auto* document = static_cast<KOMDocumentObject*>(head);
        for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            document->GetChild(i, &child);
            KDKPtr<KOMPageObject> page;
            child->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
            KDKPtr<KOMLayerObject> layer;
            KDKPtr<KOMObject> clip;
            KDKPtr<KOSObject> block;
            if (!page.IsValid() || !page->GetCurrentLayer(&layer) || !layer->GetChild(0, &clip) ||
                !clip->GetMetaData(u"MM_VOTE_QUESTION", &block))
                continue;
            const std::u16string xml = PropertyValueToText(u"XML", block.Get());
            const size_t start = xml.find(u"<TEXT>") + 6;
            texts.push_back(xml.substr(start, xml.find(u"</TEXT>") - start));
        }
        return texts;
    }

    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOSList> documents;
    QuestionMedia* media = nullptr;

private:
    std::string m_folder;
    int m_count = 0;
};

TEST_F(PoolSerializer, DeclaresALoadOnlyZipFormat)
{
    KDKPtr<KOSString> text;
    ASSERT_TRUE(serializer->GetExtension(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"zip");
    ASSERT_TRUE(serializer->GetDescription(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Blackboard 6.0-7.0 Files (zip)");
    EXPECT_EQ(serializer->GetCapabilities(), 1u);
    EXPECT_EQ(serializer->GetModeFlags(1), 3072u);
    EXPECT_EQ(serializer->GetModeFlags(2), 3072u);
    EXPECT_EQ(serializer->Save(documents.Get(), u"/tmp/never.zip", 1024, 768, nullptr, nullptr, 0), 2u);
    KDKPtr<KOSInterface> any;
    EXPECT_TRUE(serializer->QueryInterface(&IID_KOMSerializer, reinterpret_cast<void**>(&any)));
    EXPECT_TRUE(serializer->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&any)));
    EXPECT_FALSE(serializer->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&any)));
    EXPECT_FALSE(any.IsValid());
}

TEST_F(PoolSerializer, LoadMakesOnePagePerQuestionInNumberOrder)
{
    std::string list, questions;
    for (const char* id : {"q2", "q10", "q1"}) {
        list += Listed(id, "QUESTION_TRUEFALSE");
        questions += QuestionElement("QUESTION_TRUEFALSE", id, std::string("Question ") + id, kTrueFalse, "f");
    }
    ASSERT_EQ(Load({{u"imsmanifest.xml", kManifest}, {u"pool.dat", Pool(list, questions)}}), 0u);
    ASSERT_EQ(documents->GetCount(), 1u);
    EXPECT_EQ(PageQuestions(), (std::vector<std::u16string>{u"Question q1", u"Question q2", u"Question q10"}));
    KOSInterface* head = nullptr;
    documents->GetHead(&head);
    EXPECT_EQ(static_cast<KOMDocumentObject*>(head)->GetCurrentPageIndex(), 0);
}

TEST_F(PoolSerializer, LoadResults)
{
    const std::string good = Pool(Listed("q1", "QUESTION_TRUEFALSE"),
                                  QuestionElement("QUESTION_TRUEFALSE", "q1", "Q", kTrueFalse, "t"));
    EXPECT_EQ(Load({{u"pool.dat", good}}), 4u);
    EXPECT_EQ(Load({{u"imsmanifest.xml", kManifest}, {u"pool.dat", Pool(Listed("q1", "QUESTION_TRUEFALSE"), "")}}), 1u);
    EXPECT_EQ(serializer->Load(documents.Get(), u"/nonexistent/pool.zip", nullptr, nullptr, 0), 3u);
    // Without the stock question clip nothing can be built.
    media->clip.Release();
    EXPECT_EQ(Load({{u"imsmanifest.xml", kManifest}, {u"pool.dat", good}}), 1u);
    EXPECT_EQ(documents->GetCount(), 0u);
}

}  // namespace
