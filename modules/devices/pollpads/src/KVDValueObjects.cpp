#include "KVDValueObjects.h"

#include <algorithm>

#include "kdk/KDKCore.h"

namespace {

bool NewString(const std::u16string& text, KOSString** out)
{
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

// Each element of `array` that answers `Id`, in order; null elements are skipped.
template <class T>
std::vector<KDKPtr<T>> ElementsOf(KOSArray* array, const GUID& id)
{
    std::vector<KDKPtr<T>> out;
    const uint32_t count = array->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<T> typed;
        if (array->GetAt(i, &item) && item != nullptr &&
            item->QueryInterface(&id, reinterpret_cast<void**>(&typed)) && typed.IsValid())
            out.push_back(std::move(typed));
    }
    return out;
}

KDKPtr<KGSImage> CopyImage(KGSImage* image)
{
    KDKPtr<KGSImage> copy;
    KDKPtr<KOSObject> clone;
    if (image != nullptr && image->Clone(&clone) && clone.IsValid())
        clone->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&copy));
    return copy;
}

} // namespace

std::u16string KVDTextOf(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

// Questions.

bool KVDQuestionImpl::GetText(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_text.has_value() && NewString(*m_text, out);
}

bool KVDQuestionImpl::GetAnswers(KOSArray** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSArray> array;
    if (!m_answers.has_value() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(&array)) return false;
    for (const auto& text : *m_answers) {
        KDKPtr<KOSString> item;
        if (!NewString(text, &item)) return false;
        array->Add(item.Get());
    }
    *out = KVDHandOut(array);
    return true;
}

bool KVDQuestionImpl::GetImages(KOSArray** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSArray> array;
    if (!m_images.has_value() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateArray(&array)) return false;
    for (const auto& image : *m_images) {
        KDKPtr<KGSImage> copy = CopyImage(image.Get());
        if (copy.IsValid()) array->Add(copy.Get());
    }
    *out = KVDHandOut(array);
    return true;
}

bool KVDQuestionImpl::GetImage(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KGSImage> copy = CopyImage(m_image.Get());
    *out = KVDHandOut(copy);
    return *out != nullptr;
}

bool KVDQuestionImpl::SetId(uint32_t id)
{
    m_id = id;
    return true;
}

bool KVDQuestionImpl::SetType(uint32_t type)
{
    m_type = type;
    return true;
}

bool KVDQuestionImpl::SetText(const char16_t* text)
{
    m_text = text != nullptr ? std::u16string(text) : std::u16string();
    return true;
}

bool KVDQuestionImpl::SetAnswers(KOSArray* answers)
{
    if (answers == nullptr) return false;
    std::vector<std::u16string> texts;
    for (const auto& item : ElementsOf<KOSString>(answers, IID_KOSString)) texts.push_back(KVDTextOf(item.Get()));
    m_answers = std::move(texts);
    return true;
}

bool KVDQuestionImpl::SetImages(KOSArray* images)
{
    if (images == nullptr) return false;
    std::vector<KDKPtr<KGSImage>> copies;
    for (const auto& image : ElementsOf<KGSImage>(images, IID_KGSImage)) {
        KDKPtr<KGSImage> copy = CopyImage(image.Get());
        if (copy.IsValid()) copies.push_back(std::move(copy));
    }
    m_images = std::move(copies);
    return true;
}

bool KVDQuestionImpl::SetImage(KGSImage* image)
{
    if (image == nullptr) return false;
    m_image = CopyImage(image);
    return m_image.IsValid();
}

// Assessments.

bool KVDAssessmentImpl::SetFlags(uint32_t flags)
{
    m_flags = flags;
    return true;
}

bool KVDAssessmentImpl::GetQuestions(KOSList** out, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    for (const auto& question : m_questions) (*out)->AddTail(question.Get());
    return true;
}

bool KVDAssessmentImpl::AddQuestion(KVDQuestion* question)
{
    if (question == nullptr) return false;
    m_questions.emplace_back(question);
    return true;
}

bool KVDAssessmentImpl::RemoveQuestion(KVDQuestion* question)
{
    auto found = std::find_if(m_questions.begin(), m_questions.end(),
                              [question](const auto& held) { return held.Get() == question; });
    if (found == m_questions.end()) return false;
    m_questions.erase(found);
    return true;
}

bool KVDAssessmentImpl::RemoveAllQuestions()
{
    m_questions.clear();
    return true;
}

// Responses.

bool KVDResponseImpl::SetHandset(uint32_t handset)
{
    m_handset = handset;
    return true;
}

bool KVDResponseImpl::SetQuestionId(uint32_t id)
{
    m_questionId = id;
    return true;
}

uint32_t KVDResponseImpl::GetAnswer()
{
    if (m_text.has_value() && !m_text->empty()) return KVD_ANSWER_TEXT;
    if (m_answers.size() > 1) return KVD_ANSWER_MULTIPLE;
    return m_answers.empty() ? 0 : m_answers.front();
}

int32_t KVDResponseImpl::GetAnswers(uint32_t* buffer, uint32_t capacity)
{
    const auto count = static_cast<uint32_t>(m_answers.size());
    if (buffer == nullptr) return static_cast<int32_t>(count);
    if (capacity < count) return -1;
    std::copy(m_answers.begin(), m_answers.end(), buffer);
    return static_cast<int32_t>(count);
}

bool KVDResponseImpl::GetText(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_text.has_value() && NewString(*m_text, out);
}

bool KVDResponseImpl::SetAnswer(uint32_t answer)
{
    m_answers.assign(1, answer);
    return true;
}

bool KVDResponseImpl::SetAnswers(const uint32_t* words, uint32_t count)
{
    if (words == nullptr && count != 0) return false;
    m_answers.assign(words, words + count);
    return true;
}

bool KVDResponseImpl::SetText(const char16_t* text)
{
    if (text == nullptr)
        m_text.reset();
    else
        m_text = std::u16string(text);
    return true;
}

bool KVDResponseImpl::SetTime(uint32_t time)
{
    m_time = time;
    return true;
}

KDKPtr<KVDResponse> KVDCopyResponse(KVDResponse* response)
{
    KDKPtr<KVDResponse> copy;
    if (response == nullptr) return copy;
    copy.Attach(new KVDResponseImpl);
    copy->SetQuestionId(response->GetQuestionId());
    copy->SetHandset(response->GetHandset());
    copy->SetTime(response->GetTime());
    const int32_t count = response->GetAnswers(nullptr, 0);
    if (count > 0) {
        std::vector<uint32_t> words(static_cast<size_t>(count));
        if (response->GetAnswers(words.data(), static_cast<uint32_t>(count)) == count)
            copy->SetAnswers(words.data(), static_cast<uint32_t>(count));
    }
    KDKPtr<KOSString> text;
    if (response->GetText(&text) && text.IsValid()) copy->SetText(KVDTextOf(text.Get()).c_str());
    return copy;
}

// Feedback.

bool KVDFeedbackImpl::GetText(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return NewString(m_text.value_or(std::u16string()), out);
}

bool KVDFeedbackImpl::SetHandset(uint32_t handset)
{
    m_handset = handset;
    return true;
}

bool KVDFeedbackImpl::SetState(uint32_t state)
{
    m_state = state;
    return true;
}

bool KVDFeedbackImpl::SetValue(uint32_t value)
{
    m_value = value;
    return true;
}

bool KVDFeedbackImpl::SetText(const char16_t* text)
{
    if (text == nullptr)
        m_text.reset();
    else
        m_text = std::u16string(text);
    return true;
}
