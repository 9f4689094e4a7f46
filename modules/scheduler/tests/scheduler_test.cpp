// The task factory, the tasks' schedule and the evaluation pass with an injected time, and the
// stored form of a task.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KCETaskStore.h"
#include "TaskClockTest.h"
#include "kos/KOSThread.h"

namespace {

constexpr GUID kTaskId = kpl::MakeGuid("{5F45AC72-F11A-44A9-BF0A-4652EEF9DF78}");
const char16_t* const kTaskKey =
    u"Software\\kavra\\Tarnel\\System\\KCE\\Scheduler\\0x5F45AC72-0xF11A-0x44A9-0xBF-0x0A-0x46-0x52-0xEE-0xF9-0xDF-0x78";

GUID NumberedId(uint32_t n)
{
    GUID id = kTaskId;
    id.Data1 = 0x10000000u + n;
    return id;
}

std::u16string Text(KCETask* task, bool description = false)
{
    KDKPtr<KOSString> text;
    const bool ok = description ? task->GetDescription(&text) : task->GetName(&text);
    return ok && text.IsValid() ? std::u16string(text->GetBuffer()) : u"<none>";
}

std::pair<int32_t, int32_t> Recurrence(KCETask* task)
{
    int32_t type = -1, unit = -1;
    task->GetRecurrence(&type, &unit);
    return {type, unit};
}

bool SameTime(const KOS_DATETIME& a, const KOS_DATETIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value of the stored key, written straight into the machine hive.
void WriteStored(const char16_t* name, const std::vector<uint8_t>& bytes)
{
    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegCreateKeyEx(kpl::HKEY_LOCAL_MACHINE, kTaskKey, 0, kpl::KEY_ALL_ACCESS, &key), kpl::ERROR_SUCCESS);
    EXPECT_EQ(kpl::RegSetValueEx(key, name, kpl::REG_BINARY, bytes.data(), static_cast<uint32_t>(bytes.size())),
              kpl::ERROR_SUCCESS);
    kpl::RegCloseKey(key);
}

} // namespace

TEST_F(TaskClockTest, CreateTaskTwiceGivesTheRegisteredTaskAndIgnoresTheSecondValues)
{
    CountingOwner first, second;
    KDKPtr<KCETask> a = Create(kTaskId, u"Update Check", &first, u"Checks for updates");
    KDKPtr<KCETask> b = Create(kTaskId, u"Other", &second, u"Other text");
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(Text(b.Get()), u"Update Check");
    EXPECT_EQ(Text(b.Get(), true), u"Checks for updates");
    EXPECT_EQ(Recurrence(a.Get()), std::make_pair(KCE_RECUR_MONTHLY, 1));
    EXPECT_FALSE(a->IsActive());

    // The owner given first is the one called.
    a->Schedule(nullptr, KCE_RECUR_DAILY, 1, false);
    Pass(At(2030, 5, 10, 8, 0));
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);
    ASSERT_EQ(first.ids.size(), 1u);
    EXPECT_EQ(first.ids[0], kTaskId);

    KDKPtr<KOSList> tasks;
    ASSERT_TRUE(manager->GetTasks(&tasks));
    EXPECT_EQ(tasks->GetCount(), 1u);

    KDKPtr<KCETask> none;
    EXPECT_FALSE(factory->CreateTask(&kTaskId, u"x", u"", nullptr, &none));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(TaskClockTest, AStoredTaskOverridesTheGivenValuesAndSurvivesARestartOfTheModule)
{
    CountingOwner owner;
    const KOS_DATETIME start = At(2030, 5, 10, 10, 0);
    {
        KDKPtr<KCETask> task = Create(kTaskId, u"Stored name", &owner, u"Stored text");
        task->Schedule(&start, KCE_RECUR_WEEKLY, 3, false);
        Pass(At(2030, 5, 10, 10, 0, 20));
        ASSERT_EQ(owner.runs, 1);
    } // the last release ends the registration and saves the run
    UnloadModule();
    LoadModule();

    KDKPtr<KCETask> again = Create(kTaskId, u"Given name", &owner, u"Given text");
    EXPECT_EQ(Text(again.Get()), u"Stored name");
    EXPECT_EQ(Text(again.Get(), true), u"Stored text");
    EXPECT_EQ(Recurrence(again.Get()), std::make_pair(KCE_RECUR_WEEKLY, 3));
    EXPECT_TRUE(again->IsActive());
    KOS_DATETIME lastRun{};
    EXPECT_TRUE(SameTime(*again->GetLastRunTime(&lastRun), At(2030, 5, 10, 10, 0, 20)));
    // The schedule start is not kept across processes.
    KOS_DATETIME scheduled{};
    EXPECT_TRUE(SameTime(*again->GetScheduleStart(&scheduled), KOS_DATETIME{}));

    // Scheduled before (its first-time flag was stored): onlyIfNew changes nothing but the activity.
    again->Deactivate();
    const KOS_DATETIME other = At(2031, 1, 1, 0, 0);
    again->Schedule(&other, KCE_RECUR_DAILY, 1, true);
    EXPECT_EQ(Recurrence(again.Get()), std::make_pair(KCE_RECUR_WEEKLY, 3));
    EXPECT_TRUE(again->IsActive());
    // Its start moved on by three weeks with the run: not reached a week later.
    Pass(At(2030, 5, 17, 10, 0, 20));
    EXPECT_EQ(owner.runs, 1);
    Pass(At(2030, 5, 31, 10, 0, 20));
    EXPECT_EQ(owner.runs, 2);
}

TEST_F(TaskClockTest, OnlyIfNewSchedulesANewTaskAndOnlyReactivatesOneScheduledBefore)
{
    CountingOwner owner;
    KDKPtr<KCETask> task = Create(kTaskId, u"Update Check", &owner);
    const KOS_DATETIME first = At(2030, 5, 10, 10, 0), second = At(2031, 6, 11, 11, 0);
    task->Schedule(&first, KCE_RECUR_DAILY, 2, true);
    EXPECT_EQ(Recurrence(task.Get()), std::make_pair(KCE_RECUR_DAILY, 2));
    task->Deactivate();
    EXPECT_FALSE(task->IsActive());
    task->Schedule(&second, KCE_RECUR_YEARLY, 1, true);
    EXPECT_TRUE(task->IsActive());
    EXPECT_EQ(Recurrence(task.Get()), std::make_pair(KCE_RECUR_DAILY, 2));
    KOS_DATETIME scheduled{};
    EXPECT_TRUE(SameTime(*task->GetScheduleStart(&scheduled), first));
    task->Schedule(&second, KCE_RECUR_YEARLY, 1, false);
    EXPECT_EQ(Recurrence(task.Get()), std::make_pair(KCE_RECUR_YEARLY, 1));
    EXPECT_TRUE(SameTime(*task->GetScheduleStart(&scheduled), second));
}

TEST_F(TaskClockTest, UnitsOutsideTheirTypesRangeAreStoredAsOne)
{
    struct Case {
        int32_t type, unit, stored;
    };
    const Case cases[] = {{3, 7, 1},  {3, 6, 6},  {4, 20, 20}, {4, 21, 1}, {2, 11, 11}, {2, 0, 1}, {5, 12, 1},
                          {6, 5, 5},  {6, -1, 1}, {1, 2, 1},   {0, 5, 1},  {9, 4, 1}};
    CountingOwner owner;
    uint32_t n = 0;
    for (const Case& c : cases) {
        KDKPtr<KCETask> task = Create(NumberedId(n++), u"t", &owner);
        task->Schedule(nullptr, c.type, c.unit, false);
        EXPECT_EQ(Recurrence(task.Get()), std::make_pair(c.type, c.stored)) << c.type << "/" << c.unit;
    }
    EXPECT_EQ(KCEClampUnit(3, 7), 1);
}

// Each scenario schedules one task and runs passes at the given times; `runs` says whether the
// task runs at that pass.
TEST_F(TaskClockTest, EvaluationPassesRunTasksWhenTheirStartIsReachedAndTheirFieldChanged)
{
    struct Step {
        KOS_DATETIME now;
        bool runs;
    };
    struct Scenario {
        const char* name;
        KOS_DATETIME start;
        int32_t type, unit;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"daily at 10:00", At(2030, 5, 10, 10, 0), KCE_RECUR_DAILY, 1,
         {{At(2030, 5, 10, 9, 59), false},
          {At(2030, 5, 10, 10, 0, 20), true},
          {At(2030, 5, 10, 10, 0, 40), false},
          {At(2030, 5, 11, 9, 59), false}, // the start moved to tomorrow 10:00
          {At(2030, 5, 11, 10, 0, 20), true}}},
        {"hourly compares the hour only", At(2030, 5, 9, 14, 0), KCE_RECUR_HOURLY, 1,
         {{At(2030, 5, 9, 14, 5), true}, {At(2030, 5, 10, 14, 30), false}, {At(2030, 5, 10, 15, 0), true}}},
        {"monthly on 31 January", At(2027, 1, 31, 10, 0), KCE_RECUR_MONTHLY, 1,
         {{At(2027, 1, 31, 10, 0, 20), true},
          {At(2027, 2, 28, 23, 59), false},
          {At(2027, 3, 2, 12, 0), false}, // 31 February is 3 March in 2027
          {At(2027, 3, 3, 10, 0, 20), true}}},
        {"monthly on 31 January of a leap year", At(2028, 1, 31, 10, 0), KCE_RECUR_MONTHLY, 1,
         {{At(2028, 1, 31, 10, 0, 20), true}, {At(2028, 3, 1, 12, 0), false}, {At(2028, 3, 2, 10, 0, 20), true}}},
        {"weekly every two weeks", At(2030, 5, 10, 10, 0), KCE_RECUR_WEEKLY, 2,
         {{At(2030, 5, 10, 10, 0, 20), true}, {At(2030, 5, 17, 10, 0, 20), false}, {At(2030, 5, 24, 10, 0, 20), true}}},
        {"yearly", At(2030, 3, 1, 0, 0), KCE_RECUR_YEARLY, 1,
         {{At(2030, 3, 1, 0, 0, 20), true}, {At(2030, 12, 31, 0, 0), false}, {At(2031, 3, 1, 0, 0, 20), true}}},
        {"a start that names no time counts as reached", KOS_DATETIME{}, KCE_RECUR_DAILY, 1,
         {{At(2030, 5, 10, 8, 0), true}, {At(2030, 5, 10, 8, 0, 20), false}}},
        {"a start in 2040 is not reached before it", At(2040, 1, 1, 10, 0), KCE_RECUR_DAILY, 1,
         {{At(2037, 6, 1, 10, 0), false}, {At(2039, 12, 31, 23, 59), false}, {At(2040, 1, 1, 10, 0, 20), true}}},
        {"a start before 2038 is reached after it", At(2038, 1, 1, 10, 0), KCE_RECUR_DAILY, 1,
         {{At(2038, 2, 1, 10, 0), true}}},
        {"type 0 is active and never runs", At(2030, 1, 1, 0, 0), 0, 5, {{At(2030, 6, 1, 0, 0), false}}},
    };
    uint32_t n = 0;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        CountingOwner owner;
        KDKPtr<KCETask> task = Create(NumberedId(n++), u"t", &owner);
        task->Schedule(&s.start, s.type, s.unit, false);
        EXPECT_TRUE(task->IsActive());
        int expected = 0;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            Pass(s.steps[i].now);
            if (s.steps[i].runs) {
                ++expected;
                KOS_DATETIME lastRun{};
                EXPECT_TRUE(SameTime(*task->GetLastRunTime(&lastRun), s.steps[i].now)) << "step " << i;
            }
            EXPECT_EQ(owner.runs, expected) << "step " << i;
        }
        task->Deactivate(); // keeps later scenarios' passes from running it
    }
}

TEST_F(TaskClockTest, ADeactivatedTaskDoesNotRunAndOfTwoStartUpTasksOnlyTheFirstRuns)
{
    CountingOwner first, second, off;
    KDKPtr<KCETask> a = Create(NumberedId(1), u"a", &first);
    KDKPtr<KCETask> b = Create(NumberedId(2), u"b", &second);
    KDKPtr<KCETask> c = Create(NumberedId(3), u"c", &off);
    const KOS_DATETIME future = At(2099, 1, 1, 0, 0);
    a->Schedule(&future, KCE_RECUR_STARTUP, 1, false);
    b->Schedule(&future, KCE_RECUR_STARTUP, 1, false);
    c->Schedule(nullptr, KCE_RECUR_DAILY, 1, false);
    c->Deactivate();
    Pass(At(2030, 5, 10, 8, 0));
    Pass(At(2030, 5, 11, 8, 0));
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);
    EXPECT_EQ(off.runs, 0);
}

TEST_F(TaskClockTest, TheStoredKeyHoldsTheNineValuesByteForByte)
{
    CountingOwner owner;
    KDKPtr<KCETask> task = Create(kTaskId, u"Up", &owner, u"");
    const KOS_DATETIME start = At(2030, 5, 10, 10, 0);
    task->Schedule(&start, KCE_RECUR_DAILY, 2, false);

    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegOpenKeyEx(kpl::HKEY_LOCAL_MACHINE, kTaskKey, 0, kpl::KEY_READ, &key), kpl::ERROR_SUCCESS);
    using Bytes = std::vector<uint8_t>;
    const std::pair<std::u16string, Bytes> expected[] = {
        {u"Guid", {0x72, 0xAC, 0x45, 0x5F, 0x1A, 0xF1, 0xA9, 0x44, 0xBF, 0x0A, 0x46, 0x52, 0xEE, 0xF9, 0xDF, 0x78}},
        {u"Name", {'U', 0, 'p', 0, 0, 0}},
        {u"Description", {0, 0}},
        {u"Recur Type", {3, 0, 0, 0}},
        {u"Recur Unit", {2, 0, 0, 0}},
        {u"Start Time", {0xEE, 0x07, 5, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
        {u"Run Time", Bytes(16, 0)},
        {u"Activity", {1}},
        {u"First Time", {0}},
    };
    for (uint32_t i = 0; i <= std::size(expected); ++i) {
        char16_t name[256];
        uint32_t nameLength = 256, type = 0, size = 64;
        uint8_t data[64];
        const kpl::LSTATUS status = kpl::RegEnumValue(key, i, name, &nameLength, &type, data, &size);
        if (i == std::size(expected)) {
            EXPECT_EQ(status, kpl::ERROR_NO_MORE_ITEMS);
            break;
        }
        ASSERT_EQ(status, kpl::ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, nameLength), expected[i].first);
        EXPECT_EQ(type, kpl::REG_BINARY);
        EXPECT_EQ(Bytes(data, data + size), expected[i].second) << i;
    }
    kpl::RegCloseKey(key);
}

TEST_F(TaskClockTest, AStoredValueShorterThanItsWidthIsIgnored)
{
    WriteStored(u"Name", {'S', 0, 0, 0});
    WriteStored(u"Recur Type", {3, 0});                 // 2 of 4 bytes
    WriteStored(u"Recur Unit", {4, 0, 0, 0, 9, 9, 9}); // longer: its first four bytes
    WriteStored(u"Start Time", {0xEE, 0x07, 5, 0});    // 4 of 16 bytes
    WriteStored(u"Activity", {});
    CountingOwner owner;
    KDKPtr<KCETask> task = Create(kTaskId, u"Given", &owner);
    EXPECT_EQ(Text(task.Get()), u"S");
    EXPECT_EQ(Recurrence(task.Get()), std::make_pair(KCE_RECUR_MONTHLY, 4));
    EXPECT_FALSE(task->IsActive());
    // The start stayed all zero: the task counts as started once activated.
    task->Schedule(nullptr, KCE_RECUR_MONTHLY, 4, true);
    Pass(At(2030, 5, 10, 8, 0));
    EXPECT_EQ(owner.runs, 1);
}

TEST(TaskStore, CarryingMovesFieldsBeyondTheirRangeIntoTheLargerOnes)
{
    struct Case {
        KOS_DATETIME in, out;
    };
    const Case cases[] = {
        {At(2030, 5, 10, 25, 0), At(2030, 5, 11, 1, 0)},
        {At(2030, 12, 31, 23, 0, 75), At(2030, 12, 31, 23, 1, 15)},
        {At(2030, 13, 5, 8, 0), At(2031, 1, 5, 8, 0)},
        {At(2027, 2, 31, 10, 0), At(2027, 3, 3, 10, 0)},
        {At(2028, 2, 31, 10, 0), At(2028, 3, 2, 10, 0)},
        {At(2030, 12, 38, 10, 0), At(2031, 1, 7, 10, 0)},
        {KOS_DATETIME{}, KOS_DATETIME{}},
    };
    for (const Case& c : cases) {
        const KOS_DATETIME carried = KCECarryDateTime(c.in);
        EXPECT_TRUE(SameTime(carried, c.out)) << c.in.year << "-" << c.in.month << "-" << c.in.day << " " << c.in.hour;
    }
}
