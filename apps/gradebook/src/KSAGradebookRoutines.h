// The gradebook's shared routines: the input tests of its dialogs, the two-decimal number format,
// the lower-case copy used to compare names, and the tests that keep class, session and student
// names unique, read from the vote model the program opened (KSAVoteManager).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kvm/KVMModel.h"

// The vote model's manager of the program; null while none is open.
extern KDKPtr<KVMManager> KSAVoteManager;

// Digits 0-9 and at most one point; the empty text is decimal, null is not.
bool IsDecimalText(const char16_t* text);
// floor(value x 10^n + 0.5) / 10^n.
float RoundDecimals(uint32_t n, float value);
// The value rounded to two decimals, written "%.2f".
void FormatTwoDecimals(float value, KDKString& out);
// A copy with every UTF-16 unit put to lower case; empty for null.
KDKString ToLowerCopy(const char16_t* text);
// Empty, or spaces (32) only.
bool IsBlankText(const KDKString& text);
// Exactly this class name (case-sensitive) among the model's classes.
bool ClassNameExists(const char16_t* name);
// A session of that name on that day in the class of exactly that name; false for no such class.
bool SessionExistsOnDay(const char16_t* className, const char16_t* sessionName, uint16_t year, uint16_t month,
                        uint16_t day);

// The names ("first last") of the class's students by their attendance on `day`, in the class's
// order: 1 present, 3 absent, 2 tardy, 4 excused; other values are not listed.
struct KSAAttendanceLists {
    std::vector<KDKString> present, absent, tardy, excused;
};
void ListStudentsByAttendance(KVMClass* inClass, const KOS_DATETIME& day, KSAAttendanceLists& lists);

// The system's locale is exactly "en_us".
bool IsEnglishUSLocale();
// Calls `each` with every class of the vote manager, in order, until it answers true.
bool AnyClass(const std::function<bool(KVMClass*)>& each);
// The number of students of the class; 0 when they cannot be read.
int32_t StudentCount(KVMClass* of);
// The student of the class holding handset `handset` (0 to 63); null for none.
KDKPtr<KVMStudent> FindHandsetHolder(KVMClass* inClass, int32_t handset);
// The lowest handset from 0 to 63 that no student of the class holds; -1 when all are held.
int32_t NextFreeHandset(KVMClass* inClass);
// Gives each member of the class without a handset (only `student` when it is given) the lowest
// free handset while one is free, in the class's member order; the handsets are read in one query
// and a member is left alone once none is free. True while a handset is left free.
bool AssignFreeHandsets(KVMClass* inClass, KVMStudent* student = nullptr);
