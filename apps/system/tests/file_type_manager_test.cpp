// The file-type manager: extensions route opened files to their callbacks and are associated
// with the program on the desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <sys/stat.h>

#include "KCEFileTypeManagerImpl.h"
#include "ShellCommand.h"
#include "SystemTestCore.h"
#include "kpl/filetypes.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecordingCallback final : public KCEFileTypeCallback {
public:
    explicit RecordingCallback(bool answer = true) : m_answer(answer) {}
    bool OnOpenFile(const char16_t* path) override
    {
        paths.push_back(path);
        return m_answer;
    }
    std::vector<std::u16string> paths;

private:
    bool m_answer;
};

std::vector<std::u16string> Strings(KOSList* list)
{
    std::vector<std::u16string> out;
    KOSInterface* item = nullptr;
    while (list != nullptr && list->TakeHead(&item)) {
        auto* text = static_cast<KOSString*>(item);
        out.emplace_back(text->GetBuffer(), text->GetLength());
        item->Release();
    }
    return out;
}

class FileTypeManagerTest : public SystemTestCore {
protected:
    void SetUp() override
    {
        m_program = Install().Root() + "/bin/kavracore";
        fs::create_directories(Install().Root() + "/bin");
        std::ofstream(m_program) << "#!/bin/sh\n";
        chmod(m_program.c_str(), 0755);
        m_manager.Attach(new KCEFileTypeManagerImpl(Root(), kpl::FromUtf8(m_program)));
        // No data of the machine: an installed package of ours would cover the types there.
        const std::string machine = Install().Root() + "/machine";
        fs::create_directories(machine);
        m_machine.emplace("XDG_DATA_DIRS", machine);
    }
    void TearDown() override { EXPECT_TRUE(kpl::WaitForFileTypeRefresh(60000)) << "a database rebuild did not end"; }
    std::string Data() const { return Install().Root() + "/data"; }

    std::string m_program;
    KDKPtr<KCEFileTypeManagerImpl> m_manager;
    std::optional<EnvGuard> m_machine;
};

TEST_F(FileTypeManagerTest, FilesReachTheCallbackOfTheirExtensionWithThePathUnchanged)
{
    RecordingCallback kos, empty(false);
    EXPECT_EQ(m_manager->ClassName(u"kos"), u"Kavracore.kos");
    EXPECT_TRUE(m_manager->RegisterFileType(u"kos", &kos, 3));
    struct Case {
        const char16_t* path;
        bool result;
    };
    const Case cases[] = {
        {u"/tmp/X.KOS", true},     // case does not matter
        {u"/a.b/file", false},      // the last '.' lies in a folder name
        {u"noext", false},
        {u"/t/a.kos.bak", false},
    };
    for (const Case& c : cases) EXPECT_EQ(m_manager->OpenFile(c.path), c.result) << kpl::ToUtf8(c.path);
    EXPECT_EQ(kos.paths, std::vector<std::u16string>{u"/tmp/X.KOS"});

    // The empty extension is an extension like any other.
    EXPECT_TRUE(m_manager->RegisterFileType(u"", &empty, 0));
    EXPECT_FALSE(m_manager->OpenFile(u"noext"));
    EXPECT_EQ(empty.paths, std::vector<std::u16string>{u"noext"});

    KDKPtr<KOSList> list;
    ASSERT_TRUE(m_manager->GetFileTypes(&list));
    EXPECT_EQ(Strings(list.Get()), (std::vector<std::u16string>{u"", u"kos"}));
}

TEST_F(FileTypeManagerTest, RegisteringAgainReplacesTheCallbackAndRewritesOnlyOnChange)
{
    RecordingCallback first, second;
    ASSERT_TRUE(m_manager->RegisterFileType(u"KOS", &first, 3));
    const fs::path package = Data() + "/mime/packages/kavra-kavracore.kos.xml";
    ASSERT_TRUE(fs::exists(package));
    EXPECT_NE(Read(package).find("<glob pattern=\"*.KOS\"/>"), std::string::npos) << "spelled as registered";

    // Another spelling rewrites the same entries; the same spelling again changes nothing.
    EXPECT_TRUE(m_manager->RegisterFileType(u"kos", &second, 3));
    EXPECT_NE(Read(package).find("<glob pattern=\"*.kos\"/>"), std::string::npos);
    const auto written = fs::last_write_time(package);
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    const auto cache = fs::last_write_time(Data() + "/mime/mime.cache");
    EXPECT_TRUE(m_manager->RegisterFileType(u"kos", &second, 3));
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_EQ(fs::last_write_time(package), written);
    EXPECT_EQ(fs::last_write_time(Data() + "/mime/mime.cache"), cache) << "the database was rebuilt without a change";
    EXPECT_TRUE(m_manager->OpenFile(u"a.kos"));
    EXPECT_TRUE(first.paths.empty());
    EXPECT_EQ(second.paths.size(), 1u);
}

TEST_F(FileTypeManagerTest, TheDesktopOpensTheTypeWithTheProgramUntilItIsUnregistered)
{
    RecordingCallback kos;
    std::list<EnvGuard> generic;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        generic.emplace_back(name, std::nullopt);
    const std::string file = Install().Root() + "/a.kos";
    std::ofstream(file) << "<COMMANDS/>";
    ASSERT_TRUE(m_manager->RegisterFileType(u"kos", &kos, 3));
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_EQ(RunCommand("xdg-mime query filetype " + file), "application/x-kavracore.kos\n");
    EXPECT_EQ(RunCommand("xdg-mime query default application/x-kavracore.kos"), "kavra-kavracore.kos.desktop\n");

    EXPECT_TRUE(m_manager->UnregisterFileType(u"KOS"));
    ASSERT_TRUE(kpl::WaitForFileTypeRefresh(60000));
    EXPECT_EQ(RunCommand("xdg-mime query default application/x-kavracore.kos"), "");
    EXPECT_NE(RunCommand("xdg-mime query filetype " + file), "application/x-kavracore.kos\n");
    EXPECT_FALSE(m_manager->OpenFile(kpl::FromUtf8(file).c_str()));
    EXPECT_TRUE(kos.paths.empty());
    EXPECT_TRUE(m_manager->UnregisterFileType(u"never")) << "an unknown extension changes nothing";
}

TEST_F(FileTypeManagerTest, AnAssociationThatCannotBeWrittenAnswersFalseButTheCallbackIsRouted)
{
    KDKPtr<KCEFileTypeManagerImpl> missing;
    missing.Attach(new KCEFileTypeManagerImpl(Root(), u"/no/such/kavracore"));
    RecordingCallback kos;
    EXPECT_FALSE(missing->RegisterFileType(u"kos", &kos, 3));
    EXPECT_TRUE(missing->OpenFile(u"x.kos"));
    EXPECT_EQ(kos.paths.size(), 1u);
}

} // namespace
