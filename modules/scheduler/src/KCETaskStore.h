// The persisted form of a task (the value table is in kce/KCETaskManager.h) and the calendar
// arithmetic of the scheduler, apart from the task object so that both can be tested alone.
#pragma once

#include <string>

#include "kce/KCETaskManager.h"
#include "kos/KOSRegistry.h"

// Every field of a task that is stored.
struct KCETaskRecord {
    GUID id{};
    std::u16string name;
    std::u16string description;
    int32_t type = KCE_RECUR_MONTHLY;
    int32_t unit = 1;
    KOS_DATETIME start{};
    KOS_DATETIME lastRun{};
    bool active = false;
    bool firstTime = true;
};

// "0x5F45AC72-0xF11A-0x44A9-0xBF-0x0A-0x46-0x52-0xEE-0xF9-0xDF-0x78" for that id.
std::u16string KCETaskKeyName(const GUID& id);

// The unit a type keeps: within the type's range, else 1 (and 1 for every other type).
int32_t KCEClampUnit(int32_t type, int32_t unit);

// Overwrites the fields of `record` whose values exist in the open key of `registry` with the
// stored bytes. A value shorter than its width is ignored; text ends at its first zero unit.
void KCELoadTaskValues(KOSRegistry* registry, KCETaskRecord& record);
// Writes the nine values of `record` into the open key of `registry`, in one transaction.
bool KCESaveTaskValues(KOSRegistry* registry, const KCETaskRecord& record);

// The record with fields beyond their range carried into the larger ones (second 75 is the next
// minute at 15, hour 25 the next day at 1, 31 February 3 or 2 March, month 13 January of the
// next year). Month 0 and day 0 name no date and are left alone.
KOS_DATETIME KCECarryDateTime(const KOS_DATETIME& dateTime);
