#include "KVMStudentListSerializerImpl.h"

#include <cstdio>
#include <optional>
#include <cwctype>

#include "KVMDatabase.h"
#include "KVMSerializerFunctions.h"
#include "kdk/KDKTextFile.h"
#include "kpl/text.h"
#include "kvm/KVMModel.h"

namespace {

enum Column : int {
    kStudentID, kFirstName, kMiddleName, kLastName, kGender, kBirthdate, kAddress, kCity, kState, kZipcode, kCountry,
    kColumns
};
constexpr const char16_t* kColumnNames[kColumns] = {u"StudentID", u"FirstName", u"MiddleName", u"LastName",
                                                    u"Gender",    u"Birthdate", u"Address",    u"City",
                                                    u"State",     u"Zipcode",   u"Country"};

std::u16string Lower(std::u16string text)
{
    for (char16_t& ch : text) ch = static_cast<char16_t>(std::towlower(static_cast<wint_t>(ch)));
    return text;
}

// A decimal number of at most `maxDigits` digits after an optional sign; false for no digits.
bool ParseNumber(const std::u16string& text, long long* out, size_t maxDigits = 18)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (++digits > maxDigits) return false;
        value = value * 10 + (text[i] - u'0');
    }
    if (digits == 0) return false;
    *out = negative ? -value : value;
    return true;
}

// A quoted field without its quotes, doubled quotes made single; false at a lone quote inside.
bool Unquote(std::u16string& field)
{
    if (field.size() < 2 || field.front() != u'"' || field.back() != u'"') return true;
    std::u16string plain;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        if (field[i] == u'"') {
            if (i + 2 < field.size() && field[i + 1] == u'"') {
                plain += u'"';
                ++i;
                continue;
            }
            field = plain;
            return false;
        }
        plain += field[i];
    }
    field = plain;
    return true;
}

std::u16string Text(KOSString* text) { return KVMText(text); }

std::u16string Number(long long value)
{
    return kpl::Utf8ToUtf16Lossy(std::to_string(value));
}

} // namespace

std::vector<std::u16string> KVMSplitRows(const std::u16string& text)
{
    std::vector<std::u16string> rows;
    std::u16string row;
    bool quoted = false;
    for (char16_t ch : text) {
        if (ch == u'"') quoted = !quoted;
        if ((ch == u'\r' || ch == u'\n') && !quoted) {
            if (!row.empty()) rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        row += ch;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

bool KVMSplitFields(const std::u16string& row, char16_t separator, std::vector<std::u16string>& fields)
{
    fields.clear();
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == u'"') quoted = !quoted;
        if (row[i] != separator || quoted) continue;
        std::u16string field = row.substr(start, i - start);
        const bool whole = Unquote(field);
        fields.push_back(std::move(field));
        if (!whole) return false;
        start = i + 1;
    }
    if (start >= row.size()) return true; // a separator at the end gives no empty last field
    if (quoted) return false;
    std::u16string field = row.substr(start);
    const bool whole = Unquote(field);
    fields.push_back(std::move(field));
    return whole;
}

bool KVMParseBirthdate(const std::u16string& text, KOS_DATETIME* out)
{
    std::u16string parts[3];
    if (text.size() == 8 && text.find_first_of(u"/-") == std::u16string::npos) {
        parts[0] = text.substr(0, 2);
        parts[1] = text.substr(2, 2);
        parts[2] = text.substr(4, 4);
    } else {
        size_t part = 0;
        for (char16_t ch : text) {
            if (ch == u'/' || ch == u'-') {
                if (++part == 3) break;
                continue;
            }
            parts[part] += ch;
        }
    }
    long long value[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (!ParseNumber(parts[i], &value[i], 5) || value[i] < 0 || value[i] > 0xFFFF) return false;
    if (!KVMIsCalendarDay(static_cast<int>(value[2]), static_cast<int>(value[0]), static_cast<int>(value[1])))
        return false;
    *out = KOS_DATETIME{};
    out->year = static_cast<uint16_t>(value[2]);
    out->month = static_cast<uint16_t>(value[0]);
    out->day = static_cast<uint16_t>(value[1]);
    return true;
}

KVMStudentListSerializerImpl::KVMStudentListSerializerImpl(const char16_t* type, const char16_t* description,
                                                           const char16_t* extension, int32_t modes,
                                                           char16_t separator)
    : KVMSerializerBase(type, description, extension, KVM_SERIALIZER_DATA | KVM_SERIALIZER_STUDENT, modes),
      m_separator(separator)
{
}

int32_t KVMStudentListSerializerImpl::Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener)
{
    return ImportStoppable(path, subject, listener, nullptr, nullptr);
}

int32_t KVMStudentListSerializerImpl::ImportStoppable(const char16_t* path, KOSInterface* subject,
                                                      KOSEventListener* listener, KOSString** reason,
                                                      const std::atomic<bool>* stop)
{
    if (reason != nullptr) *reason = nullptr;
    KVMNotifyProgress(KVM_PROGRESS_IMPORT, 0, listener);
    KDKPtr<KVMClass> target;
    if (subject == nullptr || !subject->QueryInterface(&IID_KVMClass, reinterpret_cast<void**>(&target)))
        return KVM_SERIALIZER_FAILED;
    KDKPtr<KVMManager> manager(KVMManager_);
    if (!manager.IsValid()) return KVM_SERIALIZER_FAILED;
    const int32_t result = [&] {
        KDKString read;
        if (path == nullptr || !KDKReadTextFile(path, read) || read.IsEmpty()) return KVM_SERIALIZER_FILE_ERROR;
        const std::vector<std::u16string> rows = KVMSplitRows(read.GetBuffer());
        if (rows.size() < 2) return KVM_SERIALIZER_UNREADABLE;
        std::vector<std::u16string> fields;
        if (!KVMSplitFields(rows[0], m_separator, fields)) return KVM_SERIALIZER_UNREADABLE;
        std::vector<int> columnOf(fields.size(), -1);
        bool named = false;
        for (size_t k = 0; k < fields.size(); ++k)
            for (int c = 0; c < kColumns; ++c)
                if (Lower(fields[k]) == Lower(kColumnNames[c])) {
                    columnOf[k] = c;
                    named = named || c == kFirstName || c == kLastName;
                }
        if (!named) return KVM_SERIALIZER_UNREADABLE;
        size_t imported = 0;
        // Rows are written a batch per transaction: one commit per row made a long list slow, and
        // one for the whole list would keep other threads from the gradebook until its end.
        constexpr size_t kBatch = 250;
        std::optional<KVMLock> lock;
        bool writing = false;
        const auto commit = [&] {
            if (writing) KVMDatabase->CommitWrite();
            writing = false;
            lock.reset();
        };
        for (size_t i = 1; i < rows.size(); ++i) {
            if (stop != nullptr && stop->load()) {
                commit();
                return KVM_SERIALIZER_STOPPED;
            }
            if ((i - 1) % kBatch == 0) {
                commit();
                lock.emplace();
                writing = KVMDatabase != nullptr && KVMDatabase->BeginWrite();
            }
            KVMNotifyProgress(KVM_PROGRESS_IMPORT, static_cast<uint32_t>(i * 100 / rows.size()), listener);
            KVMSplitFields(rows[i], m_separator, fields);
            std::u16string value[kColumns];
            for (size_t k = 0; k < fields.size() && k < columnOf.size(); ++k)
                if (columnOf[k] >= 0 && !fields[k].empty()) value[columnOf[k]] = fields[k];
            if (value[kFirstName].empty() && value[kLastName].empty()) continue;
            KDKPtr<KVMStudent> student;
            if (!manager->CreateStudent(value[kFirstName].c_str(), value[kMiddleName].c_str(),
                                        value[kLastName].c_str(), false, &student))
                continue;
            long long number = 0;
            if (ParseNumber(value[kStudentID], &number) && number != -1 && number >= INT32_MIN && number <= INT32_MAX)
                student->SetStudentID(static_cast<int32_t>(number));
            const std::u16string gender = Lower(value[kGender]);
            if (gender == u"male" || gender == u"m") student->SetGender(1);
            if (gender == u"female" || gender == u"f") student->SetGender(2);
            KOS_DATETIME birthdate{};
            if (KVMParseBirthdate(value[kBirthdate], &birthdate)) student->SetBirthdate(birthdate);
            if (!value[kAddress].empty()) student->SetAddress(value[kAddress].c_str());
            if (!value[kCity].empty()) student->SetCity(value[kCity].c_str());
            if (!value[kState].empty()) student->SetState(value[kState].c_str());
            if (!value[kZipcode].empty()) student->SetZipcode(value[kZipcode].c_str());
            if (!value[kCountry].empty()) student->SetCountry(value[kCountry].c_str());
            if (target->AddStudent(student.Get()))
                ++imported;
            else
                manager->DeleteStudent(student.Get());
        }
        commit();
        return imported > 0 ? KVM_SERIALIZER_OK : KVM_SERIALIZER_UNREADABLE;
    }();
    KVMNotifyProgress(KVM_PROGRESS_IMPORT, 100, listener);
    return result;
}

int32_t KVMStudentListSerializerImpl::Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                                             const char16_t*)
{
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 0, listener);
    std::vector<KDKPtr<KVMStudent>> students;
    KVMCollect(subject, IID_KVMStudent, students);
    if (students.empty()) {
        KVMNotifyProgress(KVM_PROGRESS_EXPORT, 100, listener);
        return KVM_SERIALIZER_OK;
    }
    const size_t n = students.size() + 1;
    std::u16string text;
    for (int c = 0; c < kColumns; ++c) KVMAppendTextField(text, kColumnNames[c], c + 1 == kColumns, m_separator);
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, static_cast<uint32_t>(100 / n), listener);
    for (size_t k = 1; k <= students.size(); ++k) {
        KVMStudent* student = students[k - 1].Get();
        std::u16string value[kColumns];
        int32_t number = 0;
        if (student->GetStudentID(&number)) value[kStudentID] = Number(number);
        KDKPtr<KOSString> texts[kColumns];
        student->GetFirstName(&texts[kFirstName]);
        student->GetMiddleName(&texts[kMiddleName]);
        student->GetLastName(&texts[kLastName]);
        student->GetAddress(&texts[kAddress]);
        student->GetCity(&texts[kCity]);
        student->GetState(&texts[kState]);
        student->GetZipcode(&texts[kZipcode]);
        student->GetCountry(&texts[kCountry]);
        for (int c = 0; c < kColumns; ++c)
            if (texts[c].IsValid()) value[c] = Text(texts[c].Get());
        int32_t gender = 0;
        if (student->GetGender(&gender)) value[kGender] = gender == 1 ? u"m" : gender == 2 ? u"f" : u"";
        // Written as MM/DD/YYYY whatever the locale, the form the import reads.
        KOS_DATETIME birthdate{};
        if (student->GetBirthdate(&birthdate)) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04u", birthdate.month, birthdate.day, birthdate.year);
            value[kBirthdate] = kpl::Utf8ToUtf16Lossy(buffer);
        }
        for (int c = 0; c < kColumns; ++c) KVMAppendTextField(text, value[c], c + 1 == kColumns, m_separator);
        KVMNotifyProgress(KVM_PROGRESS_EXPORT, static_cast<uint32_t>((k + 1) * 100 / n), listener);
    }
    const bool saved = KVMSaveTextFile(text, path);
    KVMNotifyProgress(KVM_PROGRESS_EXPORT, 100, listener);
    return saved ? KVM_SERIALIZER_OK : KVM_SERIALIZER_FILE_ERROR;
}
