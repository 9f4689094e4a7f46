// Services shared by the vote module's serializers: progress notices, the short date and
// one-decimal texts, the answer-word abbreviations, quoted text fields and whole-file saves that
// never leave a half-written file in place of the previous one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

inline constexpr uint32_t KVM_PROGRESS_IMPORT = 1, KVM_PROGRESS_EXPORT = 2;

// The record of a progress notice (group 5, code 0 of the vote model's event type); the header's
// context is null.
struct KVM_PROGRESS_EVENT_DATA : KOS_EVENT_DATA {
    uint32_t direction; // 1 import, 2 export
    uint32_t percent;   // 0 to 100
};

// Hands one notice straight to `listener`; nothing without a listener.
void KVMNotifyProgress(uint32_t direction, uint32_t percent, KOSEventListener* listener);
// The day in the short date form of the process's LC_TIME ("%x"); empty when the record names no
// representable day.
std::u16string KVMFormatShortDate(const KOS_DATETIME& date);
// True when the day is one of the calendar (Gregorian, years 1 to 9999: the gradebook stores and
// shows a day with a four-digit year): February 30 or a month 13 is not.
bool KVMIsCalendarDay(int year, int month, int day);
// The value rounded to one decimal, half towards positive infinity ("%.1f": 2.25 gives "2.3",
// -0.25 gives "-0.2").
std::u16string KVMFormatOneDecimal(float value);
// Fills the table of answer words once per process (later calls do nothing).
void KVMBuildAnswerWordTable();
// The number of words in the table.
size_t KVMAnswerWordCount();
// The abbreviation of an answer text ("True" gives "T"); for a text that is no answer word,
// that of the localized YES word (index 0) or NO word (any other index); else empty.
std::u16string KVMGetAnswerAbbreviation(const std::u16string& text, int32_t index);

// The text of a core string, empty for null.
std::u16string KVMText(KOSString* text);
// Appends one field followed by `separator`, or by CR LF when it is the last of its line. A text
// with a double quote has each doubled and is put between double quotes; one with a comma, TAB,
// CR or LF is put between double quotes; other texts are written as they are.
void KVMAppendTextField(std::u16string& out, const std::u16string& field, bool last, char16_t separator = u'\t');
// Writes `text` as UTF-16 little-endian with the mark FF FE to `path`. The content goes to a file
// beside the target that is renamed over it once complete: on failure the previous file is left
// as it was and the new one removed.
bool KVMSaveTextFile(const std::u16string& text, const char16_t* path);
// Writes `bytes` to `path` the same way.
bool KVMSaveFile(const void* bytes, size_t size, const char16_t* path);

// The elements of a collection (borrowed from it) that answer `id`, each with one reference
// of the caller's, in the collection's order.
template <class T>
void KVMCollect(KOSInterface* subject, const GUID& id, std::vector<KDKPtr<T>>& out)
{
    KDKPtr<KOSCollection> collection;
    KDKPtr<KOSEnumeration> items;
    if (subject == nullptr || !subject->QueryInterface(&IID_KOSCollection, reinterpret_cast<void**>(&collection)) ||
        !collection->GetEnumeration(&items))
        return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<T> wanted;
        if (items->GetNextElement(&item) && item != nullptr &&
            item->QueryInterface(&id, reinterpret_cast<void**>(&wanted)))
            out.push_back(wanted);
    }
}
