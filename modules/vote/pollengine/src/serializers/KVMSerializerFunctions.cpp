#include "KVMSerializerFunctions.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

#include "kdk/KDKCore.h"
#include "kpl/replace_file.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

// One row per language: the words for true, false, yes and no, each with its abbreviation.
struct AnswerRow {
    const char* words[8];
};
constexpr AnswerRow kAnswerRows[] = {
    {{"true", "T", "false", "F", "yes", "Y", "no", "N"}},
    {{"صواب", "T", "خط", "F", "نعم", "Y", "لا", "N"}},
    {{"egia", "E", "gezurra", "G", "bai", "B", "ez", "E"}},
    {{"veritat", "V", "fals", "F", "sí", "S", "no", "N"}},
    {{"točno", "T", "netočno", "N", "da", "D", "ne", "N"}},
    {{"sandt", "S", "falsk", "F", "ja", "J", "nej", "N"}},
    {{"goed", "G", "fout", "F", "ja", "J", "nee", "N"}},
    {{"tosi", "T", "epätosi", "E", "kyllä", "K", "no", "E"}},
    {{"vrai", "V", "faux", "F", "oui", "O", "non", "N"}},
    {{"wahr", "W", "falsch", "F", "ja", "J", "nein", "N"}},
    {{"σωστό", "Σ", "λάθος", "Λ", "ναι", "Ν", "όχι", "Ο"}},
    {{"נכון", "נ", "שגוי", "ש", "כן", "כ", "לא", "ל"}},
    {{"सही", "स", "ग़लत", "ग़", "हाँ", "हाँ", "नहीं", "नहीं"}},
    {{"igaz", "I", "hamis", "H", "igen", "I", "nem", "N"}},
    {{"vero", "V", "falso", "F", "sì", "S", "no", "N"}},
    {{"benar", "B", "salah", "S", "ya", "Y", "tidak", "T"}},
    {{"真", "○", "偽", "×", "はい", "Y", "いいえ", "N"}},
    {{"참", "T", "거짓", "F", "예", "Y", "아니오", "N"}},
    {{"sant", "S", "usant", "U", "ja", "J", "nei", "N"}},
    {{"betul", "B", "salah", "S", "ya", "Y", "tidak", "T"}},
    {{"prawda", "P", "fałsz", "F", "tak", "T", "nie", "N"}},
    {{"verdadeiro", "V", "falso", "F", "sim", "S", "não", "N"}},
    {{"verdadeiro", "V", "falso", "F", "sim", "S", "não", "N"}},
    {{"adevărat", "A", "fals", "F", "da", "D", "nu", "N"}},
    {{"правда", "П", "ложь", "Л", "да", "Д", "нет", "Н"}},
    {{"对", "对", "错", "错", "是", "是", "否", "否"}},
    {{"pravdivé", "P", "nepravdivé", "N", "áno", "Á", "nie", "N"}},
    {{"verdadero", "V", "falso", "F", "sí", "S", "no", "N"}},
    {{"sant", "S", "falskt", "F", "ja", "J", "nej", "N"}},
    {{"對", "對", "錯", "錯", "是", "是", "否", "否"}},
    {{"doğru", "D", "yanlış", "Y", "evet", "E", "hayır", "H"}},
    {{"đúng", "Đ", "sai", "S", "có", "C", "không", "K"}},
};

std::map<std::u16string, std::u16string>* g_answerWords = nullptr;
std::once_flag g_answerWordsBuilt;

// Lower-cased unit by unit with the C runtime's towlower (the process's LC_CTYPE).
std::u16string Lower(std::u16string text)
{
    for (char16_t& ch : text) ch = static_cast<char16_t>(std::towlower(static_cast<wint_t>(ch)));
    return text;
}

std::u16string Lookup(const std::u16string& word)
{
    KVMBuildAnswerWordTable();
    const auto found = g_answerWords->find(word);
    return found != g_answerWords->end() ? found->second : std::u16string();
}

// A core string-table entry, its accelerator marks removed and lower-cased.
std::u16string TableWord(const char16_t* name)
{
    KDKPtr<KOSString> expanded;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->ExpandString(name, &expanded)) return {};
    std::u16string word;
    for (char16_t ch : KVMText(expanded.Get()))
        if (ch != u'&') word += ch;
    return Lower(std::move(word));
}

} // namespace

void KVMNotifyProgress(uint32_t direction, uint32_t percent, KOSEventListener* listener)
{
    if (listener == nullptr || !KDKEventFactory.IsValid()) return;
    KVM_PROGRESS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KVM_EVENT_TYPE), KVM_GROUP_PROGRESS, 0);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    record.direction = direction;
    record.percent = percent;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) listener->OnEvent(event.Get());
}

std::u16string KVMFormatShortDate(const KOS_DATETIME& date)
{
    if (!KDKSystem.IsValid()) return {};
    const int64_t seconds = KDKSystem->DateTimeToTime(&date);
    if (seconds == -1) return {};
    const time_t time = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&time, &local) == nullptr) return {};
    char buffer[1024];
    const size_t length = std::strftime(buffer, sizeof buffer, "%x", &local);
    return kpl::FromUtf8(std::string_view(buffer, length));
}

std::u16string KVMFormatOneDecimal(float value)
{
    const float scale = 10.0f;
    const float rounded = std::floor(value * scale + 0.5f) / scale;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(rounded));
    std::u16string text;
    for (const char* p = buffer; *p != 0; ++p) text += static_cast<char16_t>(*p);
    return text;
}

void KVMBuildAnswerWordTable()
{
    std::call_once(g_answerWordsBuilt, [] {
        auto* table = new std::map<std::u16string, std::u16string>;
        for (const AnswerRow& row : kAnswerRows)
            for (int i = 0; i < 8; i += 2)
                (*table)[kpl::Utf8ToUtf16Lossy(row.words[i])] = kpl::Utf8ToUtf16Lossy(row.words[i + 1]);
        g_answerWords = table;
    });
}

size_t KVMAnswerWordCount()
{
    KVMBuildAnswerWordTable();
    return g_answerWords->size();
}

std::u16string KVMGetAnswerAbbreviation(const std::u16string& text, int32_t index)
{
    const std::u16string found = Lookup(Lower(text));
    if (!found.empty()) return found;
    return Lookup(TableWord(index == 0 ? u"%YES%" : u"%NO%"));
}

std::u16string KVMText(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

void KVMAppendTextField(std::u16string& out, const std::u16string& field, bool last, char16_t separator)
{
    if (field.find(u'"') != std::u16string::npos) {
        out += u'"';
        for (char16_t ch : field) {
            if (ch == u'"') out += u'"';
            out += ch;
        }
        out += u'"';
    } else if (field.find_first_of(u",\t\r\n") != std::u16string::npos) {
        out += u'"';
        out += field;
        out += u'"';
    } else {
        out += field;
    }
    if (last)
        out += u"\r\n";
    else
        out += separator;
}

bool KVMSaveFile(const void* bytes, size_t size, const char16_t* path)
{
    if (path == nullptr || *path == 0) return false;
    kpl::FileReplacement replacement;
    if (!replacement.Begin(kpl::ToUtf8(path))) return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(replacement.Descriptor(), data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            replacement.Discard();
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return replacement.Commit();
}

bool KVMSaveTextFile(const std::u16string& text, const char16_t* path)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes.push_back(0xFF);
    bytes.push_back(0xFE);
    for (char16_t ch : text) {
        bytes.push_back(static_cast<uint8_t>(ch & 0xFF));
        bytes.push_back(static_cast<uint8_t>(ch >> 8));
    }
    return KVMSaveFile(bytes.data(), bytes.size(), path);
}

bool KVMIsCalendarDay(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}
