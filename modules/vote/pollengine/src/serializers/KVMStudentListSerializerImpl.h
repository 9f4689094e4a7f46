// Student lists as text with a header row of column names: comma-separated (import) or
// TAB-separated UTF-16 (import and export). Import adds every row as a new student of a class.
#pragma once

#include <string>
#include <vector>

#include "KVMSerializerBase.h"

class KVMStudentListSerializerImpl final : public KVMSerializerBase {
public:
    KVMStudentListSerializerImpl(const char16_t* type, const char16_t* description, const char16_t* extension,
                                 int32_t modes, char16_t separator);
    // `subject` is the KVMClass the students join. 0 imported; 1 no class; 3 the file gave no
    // text; 4 no header naming FirstName or LastName, or no row imported.
    int32_t Import(const char16_t* path, KOSInterface* subject, KOSEventListener* listener) override;
    // As Import; `stop` is looked at before each row: once it is set the import ends with 5, the
    // rows before it written.
    int32_t ImportStoppable(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                            KOSString** reason, const std::atomic<bool>* stop) override;
    // `subject` is a collection of students. 0 written, or nothing to write (no file); 3 the file
    // cannot be written (the previous file is left as it was).
    int32_t Export(const char16_t* path, KOSInterface* subject, KOSEventListener* listener,
                   const char16_t* folder = nullptr) override;

private:
    char16_t m_separator;
};

// The rows of a text: runs of CR and LF outside double quotes end a row, line breaks inside a
// quoted field stay in it as written; empty rows are dropped.
std::vector<std::u16string> KVMSplitRows(const std::u16string& text);
// The fields of a row, unquoted. False when the quotes of a field do not balance: the fields
// before it are kept.
bool KVMSplitFields(const std::u16string& row, char16_t separator, std::vector<std::u16string>& fields);
// A birth date as MMDDYYYY or month, day and year cut at '/' or '-'; false when it names no day.
bool KVMParseBirthdate(const std::u16string& text, KOS_DATETIME* out);
