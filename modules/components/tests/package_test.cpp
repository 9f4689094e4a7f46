// Unpacking packages: which entry names may be extracted, archives refused as a whole (slips,
// absolute names, links, names outside "install/", sizes above the limit), damaged entries and
// writes that fail, and the SHA-256 digest that downloads are checked with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KCMPackage.h"
#include "KCMSha256.h"
#include "ModelTest.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

class PackageTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        std::string root = ::testing::TempDir() + "kcm-package.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        fs::create_directories(m_root / "dest");
    }
    void TearDown() override
    {
        std::error_code error;
        fs::permissions(m_root / "dest", fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_root, error);
        ModelTest::TearDown();
    }
    // An archive made by make_zip.py from its entry arguments.
    std::u16string Zip(const std::vector<std::string>& entries)
    {
        const fs::path out = m_root / ("archive" + std::to_string(m_count++) + ".zip");
        std::string command = "python3 '" + std::string(KCM_MAKE_ZIP) + "' '" + out.string() + "'";
        for (const std::string& entry : entries) command += " '" + entry + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return kpl::FromUtf8(out.string());
    }
    std::u16string Dest() const { return kpl::FromUtf8((m_root / "dest").string()); }
    // Every path below the test's folder other than the archives, relative to it.
    std::vector<std::string> Tree() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            if (entry.path().extension() != ".zip") out.push_back(entry.path().lexically_relative(m_root).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_root;
    int m_count = 0;
};

TEST_F(PackageTest, EntryNames)
{
    struct Case {
        const char* name;
        bool relative;
        bool underInstall;
    } cases[] = {
        {"install/a.so", true, true},
        {"install/plugins/b.so", true, true},
        {"install/plugins/", true, true},
        {"list/one.kcd", true, false},
        {"one.kcd", true, false},
        {"install", true, false},
        {"installer/a.so", true, false},
        {"", false, false},
        {"/etc/passwd", false, false},
        {"install/../../x", false, false},
        {"../x", false, false},
        {"install/./a", false, false},
        {"install//a", false, false},
        {"install\\..\\a", false, false},
        {"..", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KCMIsSafeEntryName(c.name, KCMEntryRule::Relative), c.relative) << c.name;
        EXPECT_EQ(KCMIsSafeEntryName(c.name, KCMEntryRule::UnderInstall), c.underInstall) << c.name;
    }
}

TEST_F(PackageTest, ExtractsEveryEntryAndListsTheFiles)
{
    std::vector<std::u16string> extracted = {u"install/b.so", u"install/old.so"};
    EXPECT_TRUE(KCMExtractPackage(Zip({"install/b.so=bb", "install/sub/", "install/sub/c.txt=c", "install/a.so=a"}),
                                  Dest(), KCMEntryRule::UnderInstall, &extracted));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/install", "dest/install/a.so", "dest/install/b.so",
                                                "dest/install/sub", "dest/install/sub/c.txt"}));
    std::ifstream in(m_root / "dest/install/b.so");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "bb");
    // Each name once, in the order of its last extraction.
    EXPECT_EQ(extracted, (std::vector<std::u16string>{u"install/old.so", u"install/b.so", u"install/sub/c.txt",
                                                       u"install/a.so"}));
}

TEST_F(PackageTest, HostileArchivesWriteNothing)
{
    // A link planted beside the destination: nothing may be written through it.
    fs::create_directories(m_root / "outside");
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        KCMEntryRule rule;
    } cases[] = {
        {"a slip out of the destination", {"install/a=a", "install/../../outside/x=x"}, KCMEntryRule::UnderInstall},
        {"a slip in a list", {"a.kcd=a", "../outside/x=x"}, KCMEntryRule::Relative},
        {"an absolute name", {"install/a=a", "/tmp/kcm-absolute-entry=x"}, KCMEntryRule::UnderInstall},
        {"a link", {"install/a=a", "install/l@=../../outside", "install/l/x=x"}, KCMEntryRule::UnderInstall},
        {"a name outside install/", {"install/a=a", "system/a.so=x"}, KCMEntryRule::UnderInstall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(KCMExtractPackage(Zip(c.entries), Dest(), c.rule));
        EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "outside"})) << "refused before anything is written";
    }
    EXPECT_FALSE(fs::exists("/tmp/kcm-absolute-entry"));
}

TEST_F(PackageTest, DamagedEntriesAndFailedWritesFail)
{
    EXPECT_FALSE(KCMExtractPackage(Zip({"install/a=first", "--bad-crc"}), Dest(), KCMEntryRule::UnderInstall));
    EXPECT_FALSE(KCMExtractPackage(Zip({"install/big=0123456789"}), Dest(), KCMEntryRule::UnderInstall, nullptr, 9))
        << "more bytes than the limit";
    EXPECT_FALSE(KCMExtractPackage(m_root.u16string() + u"/missing.zip", Dest(), KCMEntryRule::UnderInstall));
    // A destination that cannot be written (a root test process ignores modes: a file where a
    // folder must go fails for everyone).
    fs::remove_all(m_root / "dest");
    fs::create_directories(m_root / "dest");
    std::ofstream(m_root / "dest/install") << "a file";
    EXPECT_FALSE(KCMExtractPackage(Zip({"install/a=a"}), Dest(), KCMEntryRule::UnderInstall));
}

TEST_F(PackageTest, Sha256)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        KCMSha256 whole;
        whole.Update(c.input.data(), c.input.size());
        EXPECT_EQ(whole.HexDigest(), c.digest);
        // Fed in uneven pieces, as downloads arrive.
        KCMSha256 pieces;
        for (size_t at = 0; at < c.input.size(); at += 1023)
            pieces.Update(c.input.data() + at, std::min<size_t>(1023, c.input.size() - at));
        EXPECT_EQ(pieces.HexDigest(), c.digest);
    }
}

} // namespace
