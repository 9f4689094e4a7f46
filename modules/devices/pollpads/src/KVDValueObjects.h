// The value objects of an assessment: questions, the assessment itself, responses and feedback.
// They have no lock: one thread builds them, others then only read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KVDRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kvd/KVDDevice.h"

class KVDQuestionImpl final : public KVDRefCounted<KVDQuestion, IID_KVDQuestion> {
public:
    uint32_t GetId() override { return m_id; }
    uint32_t GetType() override { return m_type; }
    bool GetText(KOSString** out) override;
    bool GetAnswers(KOSArray** out) override;
    bool GetAnswerList(KOSArray** out) override { return GetAnswers(out); }
    bool GetImages(KOSArray** out) override;
    bool GetImage(KGSImage** out) override;
    bool SetId(uint32_t id) override;
    bool SetType(uint32_t type) override;
    bool SetText(const char16_t* text) override;
    bool SetAnswers(KOSArray* answers) override;
    bool SetAnswerList(KOSArray* answers) override { return SetAnswers(answers); }
    bool SetImages(KOSArray* images) override;
    bool SetImage(KGSImage* image) override;

    // For the records: the text (none after a record with n = 0), the answer texts and images.
    const std::optional<std::u16string>& Text() const { return m_text; }
    void SetTextValue(std::optional<std::u16string> text) { m_text = std::move(text); }
    const std::optional<std::vector<std::u16string>>& Answers() const { return m_answers; }
    void SetAnswerValues(std::vector<std::u16string> answers) { m_answers = std::move(answers); }
    const std::optional<std::vector<KDKPtr<KGSImage>>>& Images() const { return m_images; }
    void SetImageValues(std::vector<KDKPtr<KGSImage>> images) { m_images = std::move(images); }
    KGSImage* Image() const { return m_image.Get(); }
    void SetImageValue(KDKPtr<KGSImage> image) { m_image = std::move(image); }

private:
    uint32_t m_type = 0;
    uint32_t m_id = 0;
    std::optional<std::u16string> m_text = std::u16string();
    std::optional<std::vector<std::u16string>> m_answers;
    std::optional<std::vector<KDKPtr<KGSImage>>> m_images;
    KDKPtr<KGSImage> m_image;
};

class KVDAssessmentImpl final : public KVDRefCounted<KVDAssessment, IID_KVDAssessment> {
public:
    uint32_t GetFlags() override { return m_flags; }
    bool SetFlags(uint32_t flags) override;
    bool GetQuestions(KOSList** out, uint32_t flag) override;
    bool AddQuestion(KVDQuestion* question) override;
    bool RemoveQuestion(KVDQuestion* question) override;
    bool RemoveAllQuestions() override;

private:
    uint32_t m_flags = 0;
    std::vector<KDKPtr<KVDQuestion>> m_questions;
};

class KVDResponseImpl final : public KVDRefCounted<KVDResponse, IID_KVDResponse> {
public:
    uint32_t GetHandset() override { return m_handset; }
    bool SetHandset(uint32_t handset) override;
    uint32_t GetQuestionId() override { return m_questionId; }
    bool SetQuestionId(uint32_t id) override;
    uint32_t GetAnswer() override;
    int32_t GetAnswers(uint32_t* buffer, uint32_t capacity) override;
    bool GetText(KOSString** out) override;
    bool SetAnswer(uint32_t answer) override;
    bool SetAnswers(const uint32_t* words, uint32_t count) override;
    bool SetText(const char16_t* text) override;
    uint32_t GetTime() override { return m_time; }
    bool SetTime(uint32_t time) override;

private:
    uint32_t m_questionId = 0xFFFFFFFF;
    uint32_t m_handset = 0xFFFFFFFF;
    std::vector<uint32_t> m_answers;
    std::optional<std::u16string> m_text;
    uint32_t m_time = 0xFFFFFFFF;
};

class KVDFeedbackImpl final : public KVDRefCounted<KVDFeedback, IID_KVDFeedback> {
public:
    uint32_t GetHandset() override { return m_handset; }
    uint32_t GetState() override { return m_state; }
    uint32_t GetValue() override { return m_value; }
    bool GetText(KOSString** out) override;
    bool SetHandset(uint32_t handset) override;
    bool SetState(uint32_t state) override;
    bool SetValue(uint32_t value) override;
    bool SetText(const char16_t* text) override;

private:
    uint32_t m_handset = 0xFFFFFFFF;
    uint32_t m_state = 0xFFFFFFFF;
    uint32_t m_value = 0xFFFFFFFF;
    std::optional<std::u16string> m_text;
};

// A new response with the same question id, handset, time, answers and text.
KDKPtr<KVDResponse> KVDCopyResponse(KVDResponse* response);
// The text of a KOSString, empty for null.
std::u16string KVDTextOf(KOSString* text);
