// Hostile notebooks (HostileNotebooks.h) are refused or open within bounds: each is opened in a
// process of its own, this test program started again to run only InkHostileTest.OpenInThisProcess,
// which tells the load's result, how many bytes of extracted files it left behind and its peak
// memory. A started program owns nothing of this one: neither the memory earlier tests left in
// it (a forked copy counts it as its own peak) nor the locks its other threads held (a forked copy
// could wait on them for ever). How long each takes is ink_bench's to measure
// (BM_OpenHostileNotebooks, against its goal of a second).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/serializer/KOMInkSerializerImpl.h"
#include "../src/serializer/KOMInkText.h"
#include "HostileNotebooks.h"
#include "KOSXMLFactoryImpl.h"
#include "MediaTest.h"
#include "kos/KOSFileSystem.h"

namespace fs = std::filesystem;

namespace {

class InkHostileTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        serializer.Attach(KOMInkSerializerImpl::Create());
        media = new TestMediaSystem;
        KDKMultimediaFactory = static_cast<KMSMultimediaFactory*>(media);
        KDKMultimediaManager = static_cast<KMSMultimediaManager*>(media);
        dir = fs::temp_directory_path() / ("kavra-ink-hostile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        KDKMultimediaFactory.Release();
        KDKMultimediaManager.Release();
        static_cast<KMSMultimediaFactory*>(media)->Release();
        serializer.Release();
        KDKXMLFactory.Release();
        FileTest::TearDown();
    }

    // The bytes of every file below the per-process temporary folder, where attachments go.
    static uint64_t ExtractedBytes()
    {
        KDKPtr<KOSFileSystem> files;
        KDKPtr<KOSString> path;
        if (!KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) ||
            !files->GetFullPath(u".", &path))
            return 0;
        uint64_t bytes = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(kom_ink::ToUtf8(path->GetBuffer()), error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file(error)) bytes += it->file_size(error);
        return bytes;
    }

    struct Outcome {
        uint32_t result = 99;
        uint64_t extracted = 0; // bytes of files left after the load, the document still held
        long peakKiB = 0;       // the opening process's peak resident memory
    };

    // The peak resident memory of this process (VmHWM), in KiB.
    static long PeakKiB()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

    // Opens the notebook at `path` in this test program started again (OpenInThisProcess below).
    static Outcome OpenInChild(const fs::path& path)
    {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> arguments = {self, "--gtest_filter=InkHostileTest.OpenInThisProcess",
                                              "--gtest_brief=1"};
        std::vector<std::string> environment = {"KAVRA_HOSTILE_OPEN=" + path.string(),
                                                "KAVRA_HOSTILE_FD=" + std::to_string(pipeFds[1])};
        // Not a shard of this run: the one test runs whatever shard this process is.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, "KAVRA_HOSTILE_", 14) != 0)
                environment.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& a : arguments) argv.push_back(a.data());
        for (std::string& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        Outcome outcome;
        const ssize_t got = ::read(pipeFds[0], &outcome, sizeof outcome);
        ::close(pipeFds[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
        EXPECT_EQ(got, static_cast<ssize_t>(sizeof outcome));
        return outcome;
    }

    KDKPtr<KOMSerializer> serializer;
    TestMediaSystem* media = nullptr;
    fs::path dir;
};

// The child's half of OpenInChild: skipped unless a test of this program started it.
TEST_F(InkHostileTest, OpenInThisProcess)
{
    const char* path = std::getenv("KAVRA_HOSTILE_OPEN");
    const char* fd = std::getenv("KAVRA_HOSTILE_FD");
    if (path == nullptr || fd == nullptr) GTEST_SKIP() << "opens the notebook another test names";
    Outcome outcome;
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        outcome.result = serializer->Load(list.Get(), kom_ink::ToUtf16(path).c_str(), nullptr, nullptr, 1);
        outcome.extracted = ExtractedBytes();
    } // the attachments go with the document
    outcome.peakKiB = PeakKiB();
    const int out = std::atoi(fd);
    ASSERT_EQ(::write(out, &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
    ::close(out);
}

TEST_F(InkHostileTest, ASoundNotebookOfTheSameEntriesOpensAndExtractsItsAttachment)
{
    const fs::path sound = dir / "sound.ink";
    std::ofstream(sound, std::ios::binary) << hostile::SoundNotebook();
    const Outcome opened = OpenInChild(sound);
    EXPECT_EQ(opened.result, 0u);
    EXPECT_GE(opened.extracted, uint64_t{8} << 20) << "the sound notebook's attachment was extracted";
}

// One test for each notebook of the regression folder, written by the generator.
class InkHostileNotebookTest : public InkHostileTest, public ::testing::WithParamInterface<hostile::Notebook> {};

TEST_P(InkHostileNotebookTest, IsRefusedWithinBoundsOfMemoryAndExtractedFiles)
{
    const std::string package = GetParam().make();
    EXPECT_LT(package.size(), size_t{2} << 20) << "a small notebook";
    const fs::path path = dir / (GetParam().name + ".ink");
    std::ofstream(path, std::ios::binary) << package;
    const Outcome outcome = OpenInChild(path);
    EXPECT_EQ(outcome.result, 4u);
    EXPECT_LE(outcome.extracted, uint64_t{64} << 20);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks in quarantine: only the plain build measures.
    EXPECT_LE(outcome.peakKiB, 256 * 1024) << "KiB at the peak";
#endif
}

INSTANTIATE_TEST_SUITE_P(Folder, InkHostileNotebookTest, ::testing::ValuesIn(hostile::Notebooks()),
                         [](const ::testing::TestParamInfo<hostile::Notebook>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
