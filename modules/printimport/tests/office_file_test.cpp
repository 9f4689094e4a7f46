// The kit's handling of Word and PowerPoint files before they are printed: the package check,
// and the office's run in a process group that leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "KOMOfficeFile.h"

namespace {

void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip archive of empty stored entries with the given names; `comment` after its end record.
std::string Zip(const std::vector<std::string>& names, const std::string& comment = {})
{
    std::string out, directory;
    for (const std::string& name : names) {
        const uint32_t at = static_cast<uint32_t>(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);  // version
        for (int i = 0; i < 5; ++i) Put16(out, 0);  // flags, method, time, date, crc (low)
        Put16(out, 0);  // crc (high)
        Put32(out, 0);  // sizes
        Put32(out, 0);
        Put16(out, static_cast<uint32_t>(name.size()));
        Put16(out, 0);
        out += name;
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        for (int i = 0; i < 4; ++i) Put16(directory, 0);  // flags, method, time, date
        Put32(directory, 0);                                // crc
        Put32(directory, 0);                                // sizes
        Put32(directory, 0);
        Put16(directory, static_cast<uint32_t>(name.size()));
        for (int i = 0; i < 4; ++i) Put16(directory, 0);  // extra, comment, disk, internal
        Put32(directory, 0);                               // external
        Put32(directory, at);
        directory += name;
    }
    const uint32_t directoryAt = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(names.size()));
    Put16(out, static_cast<uint32_t>(names.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryAt);
    Put16(out, static_cast<uint32_t>(comment.size()));
    out += comment;
    return out;
}

// A compound file of 512-byte sectors: the header, the allocation table (sector 0), and the
// directory (sector 1, chained to itself with `loop`): the root and a stream of each name.
std::string Compound(const std::vector<std::string>& streams, bool loop = false)
{
    std::string header;
    header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');  // class id
    Put16(header, 0x3E);
    Put16(header, 3);
    Put16(header, 0xFFFE);
    Put16(header, 9);
    Put16(header, 6);
    header += std::string(10, '\0');
    Put32(header, 1);           // allocation table sectors
    Put32(header, 1);           // the directory's first sector
    Put32(header, 0);
    Put32(header, 0x1000);
    Put32(header, 0xFFFFFFFE);  // no small-stream table
    Put32(header, 0);
    Put32(header, 0xFFFFFFFE);  // no extra table sectors
    Put32(header, 0);
    Put32(header, 0);           // the table's sector
    while (header.size() < 512) Put32(header, 0xFFFFFFFF);
    std::string fat;
    Put32(fat, 0xFFFFFFFD);
    Put32(fat, loop ? 1 : 0xFFFFFFFE);
    while (fat.size() < 512) Put32(fat, 0xFFFFFFFF);
    std::string directory;
    auto entry = [&](const std::string& name, uint8_t type) {
        std::string e;
        for (char c : name) Put16(e, static_cast<uint8_t>(c));
        e.resize(64, '\0');
        Put16(e, static_cast<uint32_t>(2 * (name.size() + 1)));
        e += char(type);
        e.resize(128, '\0');
        directory += e;
    };
    entry("Root Entry", 5);
    for (const std::string& name : streams) entry(name, 2);
    directory.resize(512, '\0');
    return header + fat + directory;
}

// 20 KiB of random bytes.
std::string Noise(unsigned seed)
{
    std::mt19937 random(seed);
    std::string noise(20 * 1024, 0);
    for (char& c : noise) c = static_cast<char>(random());
    return noise;
}

// A file's bytes, the kind it is asked as, and whether it passes as one.
struct FileCase {
    const char* what;
    std::string bytes;
    KOMOfficeKind kind;
    bool passes;
};

class OfficeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ::testing::TempDir() + "office-files.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string folder;
};

TEST(OfficeKind, ComesFromTheExtension)
{
    EXPECT_EQ(KOMOfficeKindOf("/a/Lesson.DOCX"), KOMOfficeKind::WordPackage);
    EXPECT_EQ(KOMOfficeKindOf("/a/b.doc"), KOMOfficeKind::WordDocument);
    EXPECT_EQ(KOMOfficeKindOf("/a/b.pptx"), KOMOfficeKind::PowerPointPackage);
    EXPECT_EQ(KOMOfficeKindOf("/a/b.ppt"), KOMOfficeKind::PowerPointDocument);
    EXPECT_EQ(KOMOfficeKindOf("/a/b.pdf"), KOMOfficeKind::None);
    EXPECT_EQ(KOMOfficeKindOf("/a.docx/b"), KOMOfficeKind::None);
}

TEST_F(OfficeFiles, OnlyPackagesOfTheirKindPass)
{
    const std::string noise = Noise(7);
    const std::vector<std::string> word = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
    const std::vector<std::string> slides = {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"};
    std::string truncated = Zip(word);
    truncated.resize(truncated.size() - 10);
    const FileCase cases[] = {
        {"a Word package", Zip(word), KOMOfficeKind::WordPackage, true},
        {"a Word package with a comment", Zip(word, "made by hand"), KOMOfficeKind::WordPackage, true},
        {"a PowerPoint package", Zip(slides), KOMOfficeKind::PowerPointPackage, true},
        {"a Word package named as slides", Zip(word), KOMOfficeKind::PowerPointPackage, false},
        {"random bytes", noise, KOMOfficeKind::WordPackage, false},
        {"random bytes after a zip's first bytes", "PK\x03\x04" + noise, KOMOfficeKind::WordPackage, false},
        {"a zip without content types", Zip({"word/document.xml"}), KOMOfficeKind::WordPackage, false},
        {"a zip with only the part's folder", Zip({"[Content_Types].xml", "word/"}), KOMOfficeKind::WordPackage, false},
        {"a zip cut short", truncated, KOMOfficeKind::WordPackage, false},
        {"an empty file", "", KOMOfficeKind::WordPackage, false},
        {"a Word package asked as an old document", Zip(word), KOMOfficeKind::WordDocument, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KOMIsOfficePackage(Write("file", c.bytes), c.kind), c.passes);
    }
    EXPECT_FALSE(KOMIsOfficePackage(folder + "/missing.docx", KOMOfficeKind::WordPackage));
}

TEST_F(OfficeFiles, OnlyCompoundFilesHoldingTheirDocumentPass)
{
    const std::string noise = Noise(9);
    std::string truncated = Compound({"WordDocument"});
    truncated.resize(1000);
    const FileCase cases[] = {
        {"a Word document", Compound({"1Table", "WordDocument"}), KOMOfficeKind::WordDocument, true},
        {"a PowerPoint document", Compound({"Current User", "PowerPoint Document"}), KOMOfficeKind::PowerPointDocument,
         true},
        {"a Word document named as slides", Compound({"WordDocument"}), KOMOfficeKind::PowerPointDocument, false},
        {"a compound file without the stream", Compound({"Workbook"}), KOMOfficeKind::WordDocument, false},
        {"a stream whose name only starts alike", Compound({"WordDocumentX"}), KOMOfficeKind::WordDocument, false},
        {"a directory chained to itself", Compound({"Workbook"}, true), KOMOfficeKind::WordDocument, false},
        {"random bytes", noise, KOMOfficeKind::WordDocument, false},
        {"random bytes after the signature", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + noise,
         KOMOfficeKind::WordDocument, false},
        {"a compound file cut short", truncated, KOMOfficeKind::WordDocument, false},
        {"an empty file", "", KOMOfficeKind::PowerPointDocument, false},
        {"a Word package asked as an old document", Zip({"[Content_Types].xml", "word/document.xml"}),
         KOMOfficeKind::WordDocument, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KOMIsOfficeCompoundFile(Write("compound", c.bytes), c.kind), c.passes);
    }
    EXPECT_FALSE(KOMIsOfficeCompoundFile(folder + "/missing.doc", KOMOfficeKind::WordDocument));
}

// True when process `pid` has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool EndsWithinFiveSeconds(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A stand-in office: a launcher script that starts the real worker, which ignores the signals a
// time-out would send it, writes its id and its TMPDIR and runs on; the launcher then waits, or
// exits with `status` at once (the worker left behind, as an office may leave its worker).
std::string WriteStandInOffice(const std::string& folder)
{
    const std::string script = folder + "/office";
    std::ofstream(script) << "#!/bin/sh\n"
                             "sh -c 'trap \"\" TERM HUP INT; echo $$ $TMPDIR > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; "
                             "exec sleep 60' worker \"$1\" &\n"
                             "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
                             "[ \"$2\" = wait ] && exec sleep 60\n"
                             "exit \"$2\"\n";
    chmod(script.c_str(), 0755);
    return script;
}

// The worker's id from its file, once it is written (0 when it is not within ten seconds), and
// the TMPDIR it was given.
pid_t WorkerOf(const std::string& pidFile, std::string* tmpdir = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(pidFile);
        pid_t worker = 0;
        std::string given;
        if (in >> worker >> given) {
            if (tmpdir != nullptr) *tmpdir = given;
            return worker;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

KOMOfficeRun StandInRun(const std::string& script, const std::string& folder, const std::string& pidFile,
                        const std::string& how)
{
    KOMOfficeRun run;
    run.guard = KAVRA_OFFICE_GUARD;
    run.argv = {script, pidFile, how};
    run.folder = folder;
    run.limit = std::chrono::milliseconds(1500);
    return run;
}

TEST_F(OfficeFiles, NoProcessOfTheOfficeOutlivesItsRun)
{
    const std::string script = WriteStandInOffice(folder);
    std::atomic<bool> cancel{false};
    const struct {
        const char* how;
        bool cancelled;
        bool ok;
    } cases[] = {{"wait", false, false}, {"wait", true, false}, {"0", false, true}, {"3", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.cancelled ? " cancelled" : ""));
        const std::string run = folder + "/run." + c.how + (c.cancelled ? ".cancelled" : "");
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        const std::string pidFile = folder + "/worker." + c.how + (c.cancelled ? ".cancelled" : "");
        KOMOfficeRun office = StandInRun(script, run, pidFile, c.how);
        office.limit = std::chrono::milliseconds(c.cancelled ? 60000 : 1500);
        cancel = false;
        office.cancel = &cancel;
        std::thread canceller;
        if (c.cancelled) canceller = std::thread([&] {
            if (WorkerOf(pidFile) != 0) cancel = true;
        });
        pid_t guard = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KOMRunOffice(office, &guard), c.ok);
        if (canceller.joinable()) canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_GT(guard, 0);
        std::string tmpdir;
        const pid_t worker = WorkerOf(pidFile, &tmpdir);
        ASSERT_GT(worker, 0);
        EXPECT_EQ(tmpdir, run + "/tmp") << "the office's temporary files go into the run's folder";
        EXPECT_TRUE(EndsWithinFiveSeconds(worker)) << "the office's worker runs on";
        EXPECT_TRUE(Ended(guard));
        // A run cut short leaves no folder; one that ended leaves it to its caller.
        EXPECT_EQ(std::filesystem::exists(run), !std::string_view(c.how).starts_with("wait"));
    }
    // A program that is not there.
    KOMOfficeRun missing = StandInRun(folder + "/no-such-office", folder, folder + "/none", "0");
    EXPECT_FALSE(KOMRunOffice(missing));
}

// Run by the test below in a process of its own: the importing process, which runs the stand-in
// office of OFFICE_RUN_SCRIPT and waits.
TEST(OfficeRunHelper, DISABLED_RunsTheOfficeUntilKilled)
{
    const char* script = getenv("OFFICE_RUN_SCRIPT");
    const char* run = getenv("OFFICE_RUN_FOLDER");
    ASSERT_TRUE(script != nullptr && run != nullptr);
    KOMOfficeRun office = StandInRun(script, run, std::string(run) + ".worker", "wait");
    office.limit = std::chrono::milliseconds(60000);
    KOMRunOffice(office);
}

TEST_F(OfficeFiles, AKilledImporterTakesItsOfficeAndFolderAlong)
{
    const std::string script = WriteStandInOffice(folder);
    const std::string run = folder + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    const pid_t importer = fork();
    ASSERT_GE(importer, 0);
    if (importer == 0) {
        setenv("OFFICE_RUN_SCRIPT", script.c_str(), 1);
        setenv("OFFICE_RUN_FOLDER", run.c_str(), 1);
        execl("/proc/self/exe", "office-importer", "--gtest_also_run_disabled_tests",
              "--gtest_filter=OfficeRunHelper.DISABLED_RunsTheOfficeUntilKilled", static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t worker = WorkerOf(run + ".worker");
    ASSERT_GT(worker, 0) << "the office did not start";
    ASSERT_EQ(kill(importer, SIGKILL), 0);
    int status = 0;
    waitpid(importer, &status, 0);
    EXPECT_TRUE(EndsWithinFiveSeconds(worker)) << "the office outlives its importer";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(run) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(std::filesystem::exists(run)) << "the office's folder outlives its importer";
}

}  // namespace
