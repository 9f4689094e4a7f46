#include "KVDRecords.h"

#include <cstring>

#include "KVDValueObjects.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"

namespace {

constexpr const char16_t* kImageType = u"image/png";

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

bool WriteBytes(KOSIO* stream, const void* bytes, uint32_t size)
{
    uint32_t done = 0;
    return size == 0 || (stream->Write(bytes, 1, size, &done) && done == size);
}

bool WriteU32(KOSIO* stream, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteBytes(stream, bytes, 4);
}

bool WriteUnits(KOSIO* stream, const std::u16string& text, bool terminated)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    const auto units = static_cast<uint32_t>(bytes.size() / 2);
    return WriteU32(stream, units) && WriteBytes(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Question form; null text: n = 0.
bool WriteQuestionText(KOSIO* stream, KOSString* text)
{
    return text == nullptr ? WriteU32(stream, 0) : WriteUnits(stream, KVDTextOf(text), true);
}

bool WriteImage(KOSIO* stream, KGSImage* image)
{
    const uint8_t present = image != nullptr ? 1 : 0;
    return WriteBytes(stream, &present, 1) && (image == nullptr || image->Save(stream, kImageType));
}

bool ReadBytes(KOSIO* stream, void* bytes, uint32_t size)
{
    uint32_t done = 0;
    return size == 0 || (stream->Read(bytes, 1, size, &done) && done == size);
}

bool ReadU32(KOSIO* stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadBytes(stream, bytes, 4)) return false;
    value = GetU32(bytes);
    return true;
}

// Bytes between the position and the end.
uint64_t Left(KOSIO* stream)
{
    uint32_t size = 0, position = 0;
    if (!stream->GetSize(&size) || !stream->GetPosition(&position) || position > size) return 0;
    return size - position;
}

// A count of items of at least `itemSize` bytes each, checked against the bytes left.
bool ReadCount(KOSIO* stream, uint32_t itemSize, uint32_t& count)
{
    return ReadU32(stream, count) && uint64_t{count} * itemSize <= Left(stream);
}

bool ReadUnits(KOSIO* stream, uint32_t count, std::u16string& out)
{
    std::vector<uint8_t> bytes(size_t{count} * 2);
    if (!ReadBytes(stream, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
    out.clear();
    for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return true;
}

// Question form: the text ends at its first zero unit.
bool ReadQuestionText(KOSIO* stream, std::optional<std::u16string>& out)
{
    uint32_t count = 0;
    std::u16string units;
    if (!ReadCount(stream, 2, count) || !ReadUnits(stream, count, units)) return false;
    if (count == 0) {
        out.reset();
        return true;
    }
    out = units.substr(0, units.find(u'\0'));
    return true;
}

uint32_t BigEndian32(const uint8_t* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The bytes of the PNG image that starts at the stream's position: its signature and chunks up to
// and including IEND, all inside the record. The position is left where it was.
bool PngLength(KOSIO* stream, uint32_t& length)
{
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint32_t start = 0;
    const uint64_t left = Left(stream);
    uint8_t head[8];
    if (!stream->GetPosition(&start) || !ReadBytes(stream, head, 8) || std::memcmp(head, kSignature, 8) != 0) {
        stream->SetPosition(start);
        return false;
    }
    uint64_t offset = 8;
    bool ended = false;
    while (!ended) {
        if (offset + 12 > left || !stream->SetPosition(start + static_cast<uint32_t>(offset)) || !ReadBytes(stream, head, 8))
            break;
        offset += 12 + uint64_t{BigEndian32(head)};
        ended = std::memcmp(head + 4, "IEND", 4) == 0;
        if (offset > left) ended = false, offset = left + 1;
    }
    stream->SetPosition(start);
    if (!ended || offset > left) return false;
    length = static_cast<uint32_t>(offset);
    return true;
}

// The graphics module's reader reads to the end of its stream: it gets exactly the image's bytes.
bool ReadImage(KOSIO* stream, KDKPtr<KGSImage>& out)
{
    uint8_t present = 0;
    out.Release();
    if (!ReadBytes(stream, &present, 1) || present > 1) return false;
    if (present == 0) return true;
    uint32_t length = 0;
    if (!KDKGraphicsFactory.IsValid() || !PngLength(stream, length)) return false;
    std::vector<uint8_t> bytes(length);
    if (!ReadBytes(stream, bytes.data(), length)) return false;
    KDKPtr<KOSIO> image = KVDMemoryStream(bytes.data(), length);
    return image.IsValid() && KDKGraphicsFactory->LoadImage(image.Get(), kImageType, &out) && out.IsValid();
}

bool ReadAnswerTexts(KOSIO* stream, std::vector<std::u16string>& out)
{
    uint32_t count = 0;
    if (!ReadCount(stream, 4, count)) return false;
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<std::u16string> text;
        if (!ReadQuestionText(stream, text)) return false;
        out.push_back(text.value_or(std::u16string()));
    }
    return true;
}

bool WriteQuestion(KOSIO* stream, KVDQuestion* question)
{
    KDKPtr<KOSString> text;
    question->GetText(&text);
    KDKPtr<KOSArray> answers;
    question->GetAnswers(&answers);
    const uint32_t answerCount = answers.IsValid() ? answers->GetCount() : 0;
    if (!WriteU32(stream, question->GetType()) || !WriteU32(stream, question->GetId()) ||
        !WriteQuestionText(stream, text.Get()))
        return false;
    for (int copy = 0; copy < 2; ++copy) {
        if (!WriteU32(stream, answerCount)) return false;
        for (uint32_t i = 0; i < answerCount; ++i) {
            KOSInterface* item = nullptr;
            KDKPtr<KOSString> answer;
            if (answers->GetAt(i, &item) && item != nullptr)
                item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&answer));
            if (!WriteQuestionText(stream, answer.Get())) return false;
        }
    }
    KDKPtr<KOSArray> images;
    question->GetImages(&images);
    const uint32_t imageCount = images.IsValid() ? images->GetCount() : 0;
    if (!WriteU32(stream, imageCount)) return false;
    for (uint32_t i = 0; i < imageCount; ++i) {
        KOSInterface* item = nullptr;
        KDKPtr<KGSImage> image;
        if (images->GetAt(i, &item) && item != nullptr)
            item->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&image));
        if (!WriteImage(stream, image.Get())) return false;
    }
    KDKPtr<KGSImage> image;
    question->GetImage(&image);
    return WriteImage(stream, image.Get());
}

KDKPtr<KVDQuestion> ReadQuestion(KOSIO* stream)
{
    KDKPtr<KVDQuestion> result;
    KDKPtr<KVDQuestionImpl> question;
    question.Attach(new KVDQuestionImpl);
    uint32_t type = 0, id = 0, imageCount = 0;
    std::optional<std::u16string> text;
    std::vector<std::u16string> answers;
    if (!ReadU32(stream, type) || !ReadU32(stream, id) || !ReadQuestionText(stream, text) ||
        !ReadAnswerTexts(stream, answers) || !ReadAnswerTexts(stream, answers) || !ReadCount(stream, 1, imageCount))
        return result;
    std::vector<KDKPtr<KGSImage>> images;
    for (uint32_t i = 0; i < imageCount; ++i) {
        KDKPtr<KGSImage> image;
        if (!ReadImage(stream, image)) return result;
        if (image.IsValid()) images.push_back(image);
    }
    KDKPtr<KGSImage> image;
    if (!ReadImage(stream, image)) return result;
    question->SetType(type);
    question->SetId(id);
    question->SetTextValue(std::move(text));
    question->SetAnswerValues(std::move(answers));
    question->SetImageValues(std::move(images));
    question->SetImageValue(image);
    result = question.Get();
    return result;
}

// The smallest question record: type, id, three counts and the absent image.
constexpr uint32_t kSmallestQuestion = 4 * 5 + 4 + 1;
// The smallest feedback record: three words and an empty text.
constexpr uint32_t kSmallestFeedback = 16;

} // namespace

KDKPtr<KOSIO> KVDMemoryStream(const void* bytes, uint32_t size)
{
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateMemoryIO(&stream) || !stream.IsValid() ||
        !stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE)) {
        stream.Release();
        return stream;
    }
    if (size != 0 && (!WriteBytes(stream.Get(), bytes, size) || !stream->SetPosition(0))) stream.Release();
    return stream;
}

std::vector<uint8_t> KVDStreamBytes(KOSIO* stream)
{
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (stream == nullptr || !stream->GetSize(&size) || !stream->SetPosition(0)) return bytes;
    bytes.resize(size);
    if (!ReadBytes(stream, bytes.data(), size)) bytes.clear();
    return bytes;
}

bool KVDWriteAssessment(KOSIO* stream, KVDAssessment* assessment)
{
    KDKPtr<KOSList> questions;
    if (stream == nullptr || assessment == nullptr || !assessment->GetQuestions(&questions, 1) ||
        !WriteU32(stream, assessment->GetFlags()) || !WriteU32(stream, questions->GetCount()))
        return false;
    KDKPtr<KOSEnumeration> items;
    if (!questions->GetEnumeration(&items)) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KVDQuestion> question;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KVDQuestion, reinterpret_cast<void**>(&question)) ||
            !WriteQuestion(stream, question.Get()))
            return false;
    }
    return true;
}

bool KVDReadAssessment(KOSIO* stream, KVDAssessment* assessment)
{
    uint32_t flags = 0, count = 0;
    if (stream == nullptr || assessment == nullptr || !ReadU32(stream, flags)) return false;
    assessment->SetFlags(flags);
    assessment->RemoveAllQuestions();
    if (!ReadCount(stream, kSmallestQuestion, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KVDQuestion> question = ReadQuestion(stream);
        if (!question.IsValid()) return false;
        assessment->AddQuestion(question.Get());
    }
    return true;
}

bool KVDWriteFeedbackList(KOSIO* stream, KOSCollection* feedback)
{
    KDKPtr<KOSEnumeration> items;
    if (stream == nullptr || feedback == nullptr || !WriteU32(stream, feedback->GetCount()) ||
        !feedback->GetEnumeration(&items))
        return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KVDFeedback> entry;
        KDKPtr<KOSString> text;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KVDFeedback, reinterpret_cast<void**>(&entry)) || !entry->GetText(&text) ||
            !WriteU32(stream, entry->GetHandset()) || !WriteU32(stream, entry->GetState()) ||
            !WriteU32(stream, entry->GetValue()) || !WriteUnits(stream, KVDTextOf(text.Get()), false))
            return false;
    }
    return true;
}

bool KVDReadFeedbackList(KOSIO* stream, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> list;
    uint32_t count = 0;
    if (stream == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) ||
        !ReadCount(stream, kSmallestFeedback, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t handset = 0, state = 0, value = 0, units = 0;
        std::u16string text;
        if (!ReadU32(stream, handset) || !ReadU32(stream, state) || !ReadU32(stream, value) ||
            !ReadCount(stream, 2, units) || !ReadUnits(stream, units, text))
            return false;
        KDKPtr<KVDFeedback> entry;
        entry.Attach(new KVDFeedbackImpl);
        entry->SetHandset(handset);
        entry->SetState(state);
        entry->SetValue(value);
        entry->SetText(text.c_str());
        list->AddTail(entry.Get());
    }
    *out = KVDHandOut(list);
    return true;
}

std::vector<uint8_t> KVDMakeNotification(uint32_t group, uint32_t code, uint32_t uid, KVDResponse* response)
{
    std::vector<uint8_t> record;
    PutU32(record, group);
    PutU32(record, code);
    PutU32(record, uid);
    if (response == nullptr) return record;
    const int32_t count = std::max(response->GetAnswers(nullptr, 0), 0);
    std::vector<uint32_t> words(static_cast<size_t>(count));
    if (count > 0 && response->GetAnswers(words.data(), static_cast<uint32_t>(count)) != count) words.clear();
    KDKPtr<KOSString> text;
    const bool hasText = response->GetText(&text) && text.IsValid();
    const std::u16string units = hasText ? KVDTextOf(text.Get()) : std::u16string();
    record.reserve(KVD_NOTIFICATION_RESPONSE + words.size() * 4 + (hasText ? units.size() * 2 + 2 : 0));
    PutU32(record, response->GetQuestionId());
    PutU32(record, response->GetHandset());
    PutU32(record, response->GetTime());
    PutU32(record, static_cast<uint32_t>(words.size()));
    for (uint32_t word : words) PutU32(record, word);
    if (hasText) {
        for (char16_t unit : units) {
            record.push_back(static_cast<uint8_t>(unit));
            record.push_back(static_cast<uint8_t>(unit >> 8));
        }
        record.insert(record.end(), {0, 0});
    }
    return record;
}

bool KVDReadNotification(const void* data, uint32_t size, KVDNotification& out)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < KVD_NOTIFICATION_HEADER) return false;
    out = KVDNotification{};
    out.group = GetU32(bytes);
    out.code = GetU32(bytes + 4);
    out.uid = GetU32(bytes + 8);
    if (out.group != KVD_GROUP_ASSESSMENT || out.code != KVD_RESPONSE) return true;
    if (size < KVD_NOTIFICATION_RESPONSE) return false;
    out.questionId = GetU32(bytes + 12);
    out.handset = GetU32(bytes + 16);
    out.time = GetU32(bytes + 20);
    const uint32_t count = GetU32(bytes + 24);
    if (uint64_t{count} * 4 > size - KVD_NOTIFICATION_RESPONSE) return false;
    const uint8_t* at = bytes + KVD_NOTIFICATION_RESPONSE;
    for (uint32_t i = 0; i < count; ++i, at += 4) out.answers.push_back(GetU32(at));
    const uint32_t rest = size - KVD_NOTIFICATION_RESPONSE - count * 4;
    if (rest == 0) return true;
    std::u16string text;
    for (uint32_t i = 0; i + 1 < rest; i += 2) {
        const auto unit = static_cast<char16_t>(at[i] | at[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    out.text = std::move(text);
    return true;
}

std::vector<uint8_t> KVDMakeDeviceList(const std::vector<KVD_MSGBUS_DEVICE>& devices)
{
    std::vector<uint8_t> record;
    record.reserve(4 + devices.size() * 8);
    PutU32(record, static_cast<uint32_t>(devices.size()));
    for (const auto& device : devices) {
        PutU32(record, device.unitCode);
        PutU32(record, device.deviceId);
    }
    return record;
}

bool KVDReadDeviceList(const void* data, uint32_t size, std::vector<KVD_MSGBUS_DEVICE>& out)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.clear();
    if (bytes == nullptr || size < 4) return false;
    const uint32_t count = GetU32(bytes);
    if (uint64_t{count} * 8 > size - 4) return false;
    for (uint32_t i = 0; i < count; ++i) out.push_back({GetU32(bytes + 4 + 8 * i), GetU32(bytes + 8 + 8 * i)});
    return true;
}
