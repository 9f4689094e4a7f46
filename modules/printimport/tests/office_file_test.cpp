// The kit's handling of Word and PowerPoint files before they are printed: the package check,
// and the office's run in a process group that leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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
    std::mt19937 random(7);
    std::string noise(20 * 1024, 0);
    for (char& c : noise) c = static_cast<char>(random());
    const std::vector<std::string> word = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
    const std::vector<std::string> slides = {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"};
    std::string truncated = Zip(word);
    truncated.resize(truncated.size() - 10);
    const struct {
        const char* what;
        std::string bytes;
        KOMOfficeKind kind;
        bool passes;
    } cases[] = {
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

TEST_F(OfficeFiles, NoProcessOfTheOfficeOutlivesItsRun)
{
    // A stand-in office: a launcher script that starts the real worker, which ignores the signals
    // a time-out would send it, writes its id and runs on; the launcher then waits, or exits with
    // `status` at once (the worker left behind, as an office may leave its worker).
    const std::string script = folder + "/office";
    std::ofstream(script) << "#!/bin/sh\n"
                             "sh -c 'trap \"\" TERM HUP INT; echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 60' "
                             "worker \"$1\" &\n"
                             "while [ ! -s \"$1\" ]; do sleep 0.01; done\n"
                             "[ \"$2\" = wait ] && exec sleep 60\n"
                             "exit \"$2\"\n";
    chmod(script.c_str(), 0755);
    const struct {
        const char* how;
        bool ok;
    } cases[] = {{"wait", false}, {"0", true}, {"3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string pidFile = folder + "/worker." + c.how;
        pid_t group = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KOMRunProcessGroup({script, pidFile, c.how}, std::chrono::milliseconds(1500), &group), c.ok);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_GT(group, 0);
        std::ifstream in(pidFile);
        pid_t worker = 0;
        ASSERT_TRUE(in >> worker);
        EXPECT_NE(worker, getpid());
        EXPECT_TRUE(EndsWithinFiveSeconds(worker)) << "the office's worker runs on";
        EXPECT_TRUE(Ended(group));
    }
    // A program that is not there.
    EXPECT_FALSE(KOMRunProcessGroup({folder + "/no-such-office"}, std::chrono::milliseconds(500)));
}

}  // namespace
