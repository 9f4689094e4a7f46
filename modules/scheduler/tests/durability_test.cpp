// A task saved over and over by another process that is killed (SIGKILL) in the middle: the
// stored key always holds one whole save, never values of two. The saving process is this test
// program started again with KAVRA_TASKCLOCK_SAVER naming the machine hive; it saves before
// GoogleTest's main runs and never returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TaskClockTest.h"
#include "kpl/text.h"

extern char** environ;

namespace {

constexpr GUID kSavedId = kpl::MakeGuid("{6A1F0C3B-2D4E-4F5A-8B7C-9D0E1F2A3B4C}");
const char16_t* const kSavedKey =
    u"Software\\kavra\\Tarnel\\System\\KCE\\Scheduler\\0x6A1F0C3B-0x2D4E-0x4F5A-0x8B-0x7C-0x9D-0x0E-0x1F-0x2A-0x3B-0x4C";
constexpr int kSaves = 1000;

// Generation g's values: every field differs from the neighbouring generations'.
KOS_DATETIME StartOf(int g) { return At(2000 + g % 1000, 1 + g % 12, 1 + g % 28, g % 24, g % 60); }
int32_t TypeOf(int g) { return KCE_RECUR_HOURLY + g % 5; }
int32_t UnitOf(int g) { return 1 + g % 5; }
std::u16string NameOf(int g) { return kpl::FromUtf8("generation " + std::to_string(g)); }
std::u16string DescriptionOf(int g) { return kpl::FromUtf8("saved " + std::to_string(g) + " times"); }

class Owner : public KCETaskCallback {
public:
    bool OnTaskDue(const GUID*) override { return true; }
};

[[noreturn]] void RunSaver(const char* hive)
{
    HeadlessTestCore core;
    core.Start("taskclock-saver", 56000, {}, 2, {});
    if (core.root == nullptr) _exit(2);
    auto* module = new KOSModuleImpl(core.root);
    if (!module->Initialize()) _exit(3);
    kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, hive);
    KDKPtr<KCETaskFactory> factory = RootService<KCETaskFactory>(core.root, IID_KCETaskFactory);
    Owner owner;
    KDKPtr<KCETask> task;
    if (!factory.IsValid() || !factory->CreateTask(&kSavedId, u"", u"", &owner, &task)) _exit(4);
    for (int g = 1; g <= kSaves; ++g) {
        task->SetName(NameOf(g).c_str());
        task->SetDescription(DescriptionOf(g).c_str());
        const KOS_DATETIME start = StartOf(g);
        task->Schedule(&start, TypeOf(g), UnitOf(g), false);
    }
    _exit(0);
}

const bool saverMode = [] {
    if (const char* hive = std::getenv("KAVRA_TASKCLOCK_SAVER")) RunSaver(hive);
    return false;
}();

std::vector<uint8_t> Stored(kpl::HKEY key, const char16_t* name)
{
    uint8_t data[1024];
    uint32_t type = 0, size = sizeof data;
    if (kpl::RegQueryValueEx(key, name, &type, data, &size) != kpl::ERROR_SUCCESS) return {};
    return std::vector<uint8_t>(data, data + size);
}

std::u16string StoredText(kpl::HKEY key, const char16_t* name)
{
    const std::vector<uint8_t> bytes = Stored(key, name);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size() && (bytes[i] | bytes[i + 1]) != 0; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

int32_t StoredI32(kpl::HKEY key, const char16_t* name)
{
    const std::vector<uint8_t> b = Stored(key, name);
    return b.size() == 4 ? static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24)
                         : -999;
}

} // namespace

TEST_F(TaskClockTest, AKillDuringSavesLeavesTheStoredTaskWhole)
{
    const std::string hive = taskClockCore.install->Install() + "/var/registry.db";
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    std::mt19937 random(12345);
    int killedMidway = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        kpl::RegDeleteKey(kpl::HKEY_LOCAL_MACHINE, kSavedKey);
        std::vector<std::string> variables = {"KAVRA_TASKCLOCK_SAVER=" + hive};
        for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = self;
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

        // Once the first save is in, let it save a little longer, then kill it. A save makes the
        // task's key and then writes all its values in one step, so the wait is for a value.
        kpl::HKEY key = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            if (key == nullptr &&
                kpl::RegOpenKeyEx(kpl::HKEY_LOCAL_MACHINE, kSavedKey, 0, kpl::KEY_READ, &key) != kpl::ERROR_SUCCESS)
                key = nullptr;
            return key != nullptr && !StoredText(key, u"Name").empty();
        }, 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killedMidway;
        else EXPECT_EQ(status, 0);
        if (key == nullptr) continue;

        const std::u16string name = StoredText(key, u"Name");
        ASSERT_EQ(name.rfind(u"generation ", 0), 0u);
        const int g = std::stoi(kpl::ToUtf8(name.substr(11)));
        ASSERT_GE(g, 1);
        ASSERT_LE(g, kSaves);
        EXPECT_EQ(StoredText(key, u"Description"), DescriptionOf(g));
        EXPECT_EQ(StoredI32(key, u"Recur Type"), TypeOf(g));
        EXPECT_EQ(StoredI32(key, u"Recur Unit"), UnitOf(g));
        const KOS_DATETIME start = StartOf(g);
        const std::vector<uint8_t> startBytes = Stored(key, u"Start Time");
        ASSERT_EQ(startBytes.size(), 16u);
        EXPECT_EQ(startBytes[0] | startBytes[1] << 8, start.year);
        EXPECT_EQ(startBytes[2] | startBytes[3] << 8, start.month);
        EXPECT_EQ(startBytes[6] | startBytes[7] << 8, start.day);
        EXPECT_EQ(startBytes[8] | startBytes[9] << 8, start.hour);
        EXPECT_EQ(startBytes[10] | startBytes[11] << 8, start.minute);
        EXPECT_EQ(Stored(key, u"Activity"), std::vector<uint8_t>{1});
        EXPECT_EQ(Stored(key, u"First Time"), std::vector<uint8_t>{0});
        kpl::RegCloseKey(key);
    }
    // The kills landed while the saves went on, at least most of the time.
    EXPECT_GE(killedMidway, 2);

    // This process takes the task up where the killed one left it, as a restarted system program.
    Owner owner;
    KDKPtr<KCETask> task;
    ASSERT_TRUE(factory->CreateTask(&kSavedId, u"new name", u"", &owner, &task));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(task->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()).rfind(u"generation ", 0), 0u);
    EXPECT_TRUE(task->IsActive());
}
