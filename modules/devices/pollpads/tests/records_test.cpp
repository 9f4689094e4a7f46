// The value objects of an assessment and the byte records they travel in: round trips, the exact
// sizes the peers rely on, and records whose counts do not fit their size.
#include <cstring>

#include "KVDRecords.h"
#include "KVDValueObjects.h"
#include "VoteTest.h"

namespace {

class VoteRecords : public VoteTest {
protected:
    KDKPtr<KVDQuestion> Question(uint32_t type, uint32_t id, const char16_t* text,
                                 std::initializer_list<const char16_t*> answers)
    {
        KDKPtr<KVDQuestion> question;
        EXPECT_TRUE(factory->CreateQuestion(&question));
        question->SetType(type);
        question->SetId(id);
        if (text != nullptr) question->SetText(text);
        KDKPtr<KOSArray> texts;
        KDKObjectFactory->CreateArray(&texts);
        for (const char16_t* answer : answers) {
            KDKPtr<KOSString> s;
            KDKObjectFactory->CreateString(answer, &s);
            texts->Add(s.Get());
        }
        if (answers.size() != 0) question->SetAnswers(texts.Get());
        return question;
    }
    static KDKPtr<KGSImage> Image(uint32_t width, uint32_t height, uint32_t colour)
    {
        std::vector<uint32_t> pixels(width * height, colour);
        KDKPtr<KGSBitmapImage> image;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &image));
        return KDKPtr<KGSImage>(image.Get());
    }
    static std::vector<uint8_t> Bytes(const std::function<bool(KOSIO*)>& write)
    {
        KDKPtr<KOSIO> stream = KVDMemoryStream();
        EXPECT_TRUE(write(stream.Get()));
        return KVDStreamBytes(stream.Get());
    }
    static uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST_F(VoteRecords, AnAssessmentRoundTripsWithImagesAndTheReaderStopsAtEachImagesEnd)
{
    KDKPtr<KVDAssessment> assessment;
    ASSERT_TRUE(factory->CreateAssessment(&assessment));
    assessment->SetFlags(0x20600);
    KDKPtr<KVDQuestion> first = Question(4, 7, u"Which?", {u"A", u"Bee"});
    KDKPtr<KOSArray> images;
    KDKObjectFactory->CreateArray(&images);
    images->Add(Image(3, 2, 0xFF102030).Get());
    first->SetImages(images.Get());
    first->SetImage(Image(5, 4, 0xFFFF0000).Get());
    assessment->AddQuestion(first.Get());
    assessment->AddQuestion(Question(1, 8, nullptr, {}).Get());

    const auto bytes = Bytes([&](KOSIO* s) { return KVDWriteAssessment(s, assessment.Get()); });
    KDKPtr<KOSIO> stream = KVDMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    KDKPtr<KVDAssessment> read;
    factory->CreateAssessment(&read);
    ASSERT_TRUE(KVDReadAssessment(stream.Get(), read.Get()));
    EXPECT_EQ(read->GetFlags(), 0x20600u);
    KDKPtr<KOSList> questions;
    ASSERT_TRUE(read->GetQuestions(&questions, 1));
    const auto items = Items(questions.Get());
    ASSERT_EQ(items.size(), 2u);
    auto* q1 = static_cast<KVDQuestion*>(items[0]);
    auto* q2 = static_cast<KVDQuestion*>(items[1]);
    EXPECT_EQ(q1->GetType(), 4u);
    EXPECT_EQ(q1->GetId(), 7u);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(q1->GetText(&text));
    EXPECT_EQ(Text(text.Get()), u"Which?");
    KDKPtr<KOSArray> answers;
    ASSERT_TRUE(q1->GetAnswers(&answers));
    ASSERT_EQ(answers->GetCount(), 2u);
    KOSInterface* second = nullptr;
    answers->GetAt(1, &second);
    EXPECT_EQ(Text(static_cast<KOSString*>(second)), u"Bee");
    KDKPtr<KOSArray> readImages;
    ASSERT_TRUE(q1->GetImages(&readImages));
    ASSERT_EQ(readImages->GetCount(), 1u);
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(q1->GetImage(&image));
    EXPECT_EQ(image->GetWidth(), 5u);
    EXPECT_EQ(image->GetHeight(), 4u);
    // The second question after the images was read from where the images ended.
    EXPECT_EQ(q2->GetType(), 1u);
    EXPECT_EQ(q2->GetId(), 8u);
    KDKPtr<KOSArray> none;
    EXPECT_FALSE(q2->GetImage(&image));
    EXPECT_TRUE(q2->GetAnswers(&none)); // the reader always makes the lists
    EXPECT_EQ(none->GetCount(), 0u);
}

TEST_F(VoteRecords, AnEmptyTextIsOneZeroUnitAndAnEmptyFeedbackListOneZeroWord)
{
    KDKPtr<KVDAssessment> assessment;
    factory->CreateAssessment(&assessment);
    assessment->AddQuestion(Question(2, 9, u"", {}).Get());
    const auto bytes = Bytes([&](KOSIO* s) { return KVDWriteAssessment(s, assessment.Get()); });
    // flags, n, type, id, then the text: n = 1 and one zero unit.
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(U32(bytes, 4), 1u);
    EXPECT_EQ(U32(bytes, 16), 1u);
    EXPECT_EQ(bytes[20], 0);
    EXPECT_EQ(bytes[21], 0);

    KDKPtr<KOSList> empty;
    KDKObjectFactory->CreateList(&empty);
    EXPECT_EQ(Bytes([&](KOSIO* s) { return KVDWriteFeedbackList(s, empty.Get()); }),
              std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST_F(VoteRecords, AFeedbackListRoundTripsWithItsText)
{
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    KDKPtr<KVDFeedback> entry;
    factory->CreateFeedback(&entry);
    entry->SetHandset(3);
    entry->SetState(0x20000001);
    entry->SetValue(17);
    entry->SetText(u"ok");
    list->AddTail(entry.Get());
    const auto bytes = Bytes([&](KOSIO* s) { return KVDWriteFeedbackList(s, list.Get()); });
    EXPECT_EQ(bytes.size(), 4u + 16u + 4u);
    KDKPtr<KOSIO> stream = KVDMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    KDKPtr<KOSList> read;
    ASSERT_TRUE(KVDReadFeedbackList(stream.Get(), &read));
    const auto items = Items(read.Get());
    ASSERT_EQ(items.size(), 1u);
    auto* back = static_cast<KVDFeedback*>(items[0]);
    EXPECT_EQ(back->GetHandset(), 3u);
    EXPECT_EQ(back->GetState(), 0x20000001u);
    EXPECT_EQ(back->GetValue(), 17u);
    KDKPtr<KOSString> text;
    back->GetText(&text);
    EXPECT_EQ(Text(text.Get()), u"ok");
}

TEST_F(VoteRecords, AResponseNotificationHasItsAnswersAndText)
{
    KDKPtr<KVDResponse> response;
    factory->CreateResponse(&response);
    const uint32_t words[] = {1, 4};
    response->SetAnswers(words, 2);
    response->SetQuestionId(12);
    response->SetHandset(5);
    response->SetTime(640);
    EXPECT_EQ(response->GetAnswer(), KVD_ANSWER_MULTIPLE);
    uint32_t one[1];
    EXPECT_EQ(response->GetAnswers(one, 1), -1);
    EXPECT_EQ(KVDMakeNotification(2, 2, 1, response.Get()).size(), 28u + 8u);
    response->SetText(u"abc");
    EXPECT_EQ(response->GetAnswer(), KVD_ANSWER_TEXT);
    const auto record = KVDMakeNotification(2, 2, 1, response.Get());
    EXPECT_EQ(record.size(), 44u);
    KVDNotification note;
    ASSERT_TRUE(KVDReadNotification(record.data(), static_cast<uint32_t>(record.size()), note));
    EXPECT_EQ(note.uid, 1u);
    EXPECT_EQ(note.questionId, 12u);
    EXPECT_EQ(note.handset, 5u);
    EXPECT_EQ(note.time, 640u);
    EXPECT_EQ(note.answers, std::vector<uint32_t>({1, 4}));
    EXPECT_EQ(note.text, std::optional<std::u16string>(u"abc"));
    EXPECT_EQ(KVDMakeNotification(1, 1, 4, nullptr).size(), 12u);
}

TEST_F(VoteRecords, RecordsWhoseCountsDoNotFitAreRefused)
{
    auto word = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // A response claiming more answers than the record holds.
    std::vector<uint8_t> note;
    for (uint32_t v : {2u, 2u, 0u, 1u, 2u, 3u, 0x40000000u}) word(note, v);
    word(note, 1);
    KVDNotification parsed;
    EXPECT_FALSE(KVDReadNotification(note.data(), static_cast<uint32_t>(note.size()), parsed));
    EXPECT_FALSE(KVDReadNotification(note.data(), 20, parsed)); // a response cut inside its fields
    EXPECT_FALSE(KVDReadNotification(note.data(), 8, parsed));

    std::vector<uint8_t> list;
    word(list, 2);
    word(list, 0x01000001);
    word(list, 7);
    std::vector<KVD_MSGBUS_DEVICE> devices;
    EXPECT_FALSE(KVDReadDeviceList(list.data(), static_cast<uint32_t>(list.size()), devices));
    word(list, 0x01000002);
    word(list, 8);
    ASSERT_TRUE(KVDReadDeviceList(list.data(), static_cast<uint32_t>(list.size()), devices));
    EXPECT_EQ(devices, std::vector<KVD_MSGBUS_DEVICE>({{0x01000001, 7}, {0x01000002, 8}}));

    // A huge question count, and a text longer than the record: nothing is allocated for them.
    std::vector<uint8_t> blob;
    word(blob, 0);
    word(blob, 0xFFFFFFFF);
    KDKPtr<KOSIO> stream = KVDMemoryStream(blob.data(), static_cast<uint32_t>(blob.size()));
    KDKPtr<KVDAssessment> assessment;
    factory->CreateAssessment(&assessment);
    EXPECT_FALSE(KVDReadAssessment(stream.Get(), assessment.Get()));

    std::vector<uint8_t> feedback;
    for (uint32_t v : {1u, 0u, 0u, 0u, 0x7FFFFFFFu}) word(feedback, v);
    stream = KVDMemoryStream(feedback.data(), static_cast<uint32_t>(feedback.size()));
    KDKPtr<KOSList> read;
    EXPECT_FALSE(KVDReadFeedbackList(stream.Get(), &read));
    EXPECT_FALSE(read.IsValid());
}

TEST_F(VoteRecords, AnAssessmentCutShortKeepsTheQuestionsReadBeforeTheCut)
{
    KDKPtr<KVDAssessment> assessment;
    factory->CreateAssessment(&assessment);
    assessment->SetFlags(5);
    assessment->AddQuestion(Question(4, 1, u"one", {u"x"}).Get());
    assessment->AddQuestion(Question(4, 2, u"two", {u"y"}).Get());
    auto bytes = Bytes([&](KOSIO* s) { return KVDWriteAssessment(s, assessment.Get()); });
    bytes.resize(bytes.size() - 3);
    KDKPtr<KOSIO> stream = KVDMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    KDKPtr<KVDAssessment> read;
    factory->CreateAssessment(&read);
    EXPECT_FALSE(KVDReadAssessment(stream.Get(), read.Get()));
    KDKPtr<KOSList> questions;
    read->GetQuestions(&questions, 1);
    ASSERT_EQ(questions->GetCount(), 1u);
    EXPECT_EQ(read->GetFlags(), 5u);
}

} // namespace
