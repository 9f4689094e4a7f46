// Hostile notebooks (HostileNotebooks.h) are refused or open within bounds: each is opened in a
// child process of its own, whose peak memory the system reports when it ends, and which tells
// the load's result and how many bytes of extracted files it left behind. How long each takes is
// ink_bench's to measure (BM_OpenHostileNotebooks, against its goal of a second).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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
        long peakKiB = 0;       // the child's peak resident memory
    };

    // Opens the notebook at `path` in a child process.
    Outcome OpenInChild(const fs::path& path)
    {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            Outcome outcome;
            {
                KDKPtr<KOSList> list;
                KDKObjectFactory->CreateList(&list);
                outcome.result =
                    serializer->Load(list.Get(), kom_ink::ToUtf16(path.string()).c_str(), nullptr, nullptr, 1);
                outcome.extracted = ExtractedBytes();
            } // the attachments go with the document: the folder they lie in is shared with the parent
            const ssize_t written = ::write(pipeFds[1], &outcome, sizeof outcome);
            ::_exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
        }
        ::close(pipeFds[1]);
        Outcome outcome;
        const ssize_t got = ::read(pipeFds[0], &outcome, sizeof outcome);
        ::close(pipeFds[0]);
        int status = 0;
        struct rusage usage {};
        EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
        EXPECT_EQ(got, static_cast<ssize_t>(sizeof outcome));
        outcome.peakKiB = usage.ru_maxrss;
        return outcome;
    }

    KDKPtr<KOMSerializer> serializer;
    TestMediaSystem* media = nullptr;
    fs::path dir;
};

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
