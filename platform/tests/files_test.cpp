#include "kpl/files.h"
#include "TestEnvironment.h"
#include "kpl/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kpl/text.h"

using namespace kpl;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kErrorDirectory = 267; // ERROR_DIRECTORY

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "kpl-files-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
    }
    ~TempFolder()
    {
        if (m_path.empty()) return;
        // Give write permission back wherever a test took it away, then remove the tree.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::u16string U(const std::string& s) { return FromUtf8(s); }

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    TempFolder dir;
};

TEST_F(FilesTest, GetFileAttributes)
{
    WriteFile(dir / "plain", "x");
    WriteFile(dir / ".hidden", "x");
    WriteFile(dir / "locked", "x", 0444);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / ".config");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "locked", dir / "locked-link");
    struct Case {
        std::string name;
        uint32_t attributes;
        uint32_t error;
    } cases[] = {
        {"plain", FILE_ATTRIBUTE_NORMAL, 0},
        {".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {"locked", FILE_ATTRIBUTE_READONLY, 0},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"folder/", FILE_ATTRIBUTE_DIRECTORY, 0},
        {".config", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0},
        {"folder/.", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"folder-link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"locked-link", FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing/inner", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributes(U(dir / c.name)), c.attributes) << c.name;
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }
    SetLastError(0);
    EXPECT_EQ(GetFileAttributes(u""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(U(dir.path()) + std::u16string(u"\0x", 2)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FilesTest, SetFileAttributesChangesWritePermission)
{
    struct Case {
        mode_t before;
        uint32_t attributes;
        mode_t after;
    } cases[] = {
        {0664, FILE_ATTRIBUTE_READONLY, 0444},
        {0600, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0400},
        {0444, FILE_ATTRIBUTE_NORMAL, 0644},
        {0440, 0, 0640},
        {0604, FILE_ATTRIBUTE_NORMAL, 0604},     // already writable: left as it is
        {0464, FILE_ATTRIBUTE_HIDDEN, 0464},     // hidden follows the name: no change
    };
    for (const Case& c : cases) {
        const std::string path = dir / "file";
        WriteFile(path, "x", c.before);
        ASSERT_EQ(ModeOf(path), c.before);
        EXPECT_TRUE(SetFileAttributes(U(path), c.attributes)) << std::oct << c.before;
        EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
        chmod(path.c_str(), 0600);
    }
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(U(dir / "missing"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_DEBUG_DEATH(
        {
            SetLastError(0);
            EXPECT_FALSE(SetFileAttributes(U(dir.path()), 0x4 /* system */));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        },
        "only READONLY, HIDDEN and NORMAL");
}

TEST(FilesPaths, GetFullPathNameJoinsRelativeNamesToTheCurrentFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::u16string here = kpl::FromUtf8(cwd);
    std::u16string path;
    ASSERT_TRUE(kpl::GetFullPathName(u"/abs/name.krf", path));
    EXPECT_EQ(path, u"/abs/name.krf");
    ASSERT_TRUE(kpl::GetFullPathName(u"sub/name.krf", path));
    EXPECT_EQ(path, (here == u"/" ? u"" : here) + u"/sub/name.krf");
}

TEST_F(FilesTest, CanEnterDirectory)
{
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    WriteFile(dir / "file", "");
    struct Case {
        std::string name;
        bool ok;
        uint32_t error;
    } cases[] = {
        {"folder", true, 0},
        {"link", true, 0},
        {"file", false, kErrorDirectory},
        {"missing", false, ERROR_FILE_NOT_FOUND},
        {"missing/deeper", false, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CanEnterDirectory(U(dir / c.name)), c.ok) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    if (geteuid() != 0) {
        chmod((dir / "folder").c_str(), 0600);
        EXPECT_FALSE(CanEnterDirectory(U(dir / "folder")));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(FilesTest, CreateAndRemoveDirectory)
{
    EXPECT_TRUE(CreateDirectory(U(dir / "a")));
    EXPECT_TRUE(fs::is_directory(dir / "a"));
    EXPECT_FALSE(CreateDirectory(U(dir / "a")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory(U(dir / "x/y")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteFile(dir / "a/file", "x");
    EXPECT_FALSE(RemoveDirectory(U(dir / "a")));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectory(U(dir / "a/file")));
    EXPECT_EQ(GetLastError(), kErrorDirectory);
    EXPECT_FALSE(RemoveDirectory(U(dir / "gone")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A link to a folder goes, the folder and its content stay.
    fs::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_TRUE(RemoveDirectory(U(dir / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "a/file"));

    fs::remove(dir / "a/file");
    EXPECT_TRUE(RemoveDirectory(U(dir / "a")));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(FilesTest, DeleteFile)
{
    WriteFile(dir / "file", "x");
    WriteFile(dir / "locked", "x", 0444);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "locked", dir / "link");
    struct Case {
        std::string name;
        bool ok;
        uint32_t error;
        bool stays;
    } cases[] = {
        {"file", true, 0, false},
        {"link", true, 0, false}, // the link, not the read-only file it names
        {"locked", false, ERROR_ACCESS_DENIED, true},
        {"folder", false, ERROR_ACCESS_DENIED, true},
        {"missing", false, ERROR_FILE_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(DeleteFile(U(dir / c.name)), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), c.stays) << c.name;
    }
}

TEST_F(FilesTest, MoveFileNeverReplaces)
{
    WriteFile(dir / "from", "source");
    WriteFile(dir / "taken", "target");
    SetLastError(0);
    EXPECT_FALSE(MoveFile(U(dir / "from"), U(dir / "taken")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(dir / "from"), "source");
    EXPECT_EQ(ReadFile(dir / "taken"), "target");

    EXPECT_TRUE(MoveFile(U(dir / "from"), U(dir / "to")));
    EXPECT_FALSE(fs::exists(dir / "from"));
    EXPECT_EQ(ReadFile(dir / "to"), "source");

    EXPECT_FALSE(MoveFile(U(dir / "from"), U(dir / "again")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFile(U(dir / "to"), U(dir / "no/such")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // Folders move with their content; an existing (even empty) folder is not replaced.
    fs::create_directories(dir / "tree/sub");
    WriteFile(dir / "tree/sub/f", "deep");
    fs::create_directory(dir / "empty");
    EXPECT_FALSE(MoveFile(U(dir / "tree"), U(dir / "empty")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFile(U(dir / "tree"), U(dir / "moved")));
    EXPECT_EQ(ReadFile(dir / "moved/sub/f"), "deep");
    EXPECT_FALSE(MoveFile(U(dir / "moved"), U(dir / "moved/sub/inside")));
}

TEST_F(FilesTest, MoveFileAcrossFileSystems)
{
    struct stat here {}, shm {};
    if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    std::string tmpl = "/dev/shm/kpl-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    WriteFile(tmpl + "/file", "travels", 0640);
    WriteFile(dir / "taken", "stays");
    EXPECT_FALSE(MoveFile(U(tmpl + "/file"), U(dir / "taken")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFile(U(tmpl + "/file"), U(dir / "file")));
    EXPECT_EQ(ReadFile(dir / "file"), "travels");
    EXPECT_EQ(ModeOf(dir / "file"), 0640u);
    EXPECT_FALSE(fs::exists(tmpl + "/file"));
    fs::create_directory(tmpl + "/folder");
    EXPECT_FALSE(MoveFile(U(tmpl + "/folder"), U(dir / "folder")));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"file", "taken"}));
    fs::remove_all(tmpl);
}

TEST_F(FilesTest, CopyFileReplacesAndKeepsMode)
{
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(dir / "big", big, 0750);
    WriteFile(dir / "old", "previous content", 0600);
    EXPECT_TRUE(CopyFile(U(dir / "big"), U(dir / "old")));
    EXPECT_EQ(ReadFile(dir / "old"), big);
    EXPECT_EQ(ModeOf(dir / "old"), 0750u);
    EXPECT_TRUE(CopyFile(U(dir / "big"), U(dir / "new")));
    EXPECT_EQ(ReadFile(dir / "new"), big);
    // A link at the target is replaced, the file it names is untouched.
    WriteFile(dir / "aside", "aside");
    fs::create_symlink(dir / "aside", dir / "link");
    EXPECT_TRUE(CopyFile(U(dir / "new"), U(dir / "link")));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "aside"), "aside");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"aside", "big", "link", "new", "old"}));
}

TEST_F(FilesTest, FailedCopyLeavesTargetAlone)
{
    WriteFile(dir / "source", "new");
    WriteFile(dir / "target", "kept");
    WriteFile(dir / "locked", "kept", 0444);
    fs::create_directory(dir / "folder");
    struct Case {
        std::string from, to;
        uint32_t error;
    } cases[] = {
        {"missing", "target", ERROR_FILE_NOT_FOUND},
        {"folder", "target", ERROR_ACCESS_DENIED},
        {"source", "folder", ERROR_ACCESS_DENIED},
        {"source", "locked", ERROR_ACCESS_DENIED},
        {"source", "none/target", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CopyFile(U(dir / c.from), U(dir / c.to))) << c.from << " " << c.to;
        EXPECT_EQ(GetLastError(), c.error) << c.from << " " << c.to;
    }
    EXPECT_EQ(ReadFile(dir / "target"), "kept");
    EXPECT_EQ(ReadFile(dir / "locked"), "kept");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder", "locked", "source", "target"}));
}

TEST(FilesMatchPattern, Table)
{
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool match;
    } cases[] = {
        {u"a.kmf", u"*.kmf", true},
        {u"A.KMF", u"*.kmf", true},
        {u"\u00C9T\u00C9.kmf", u"\u00E9t\u00E9.*", true},
        {u"a.kmf.bak", u"*.kmf", false},
        {u".kmf", u"*.kmf", true},
        {u"kmf", u"*.kmf", false},
        {u"anything", u"*", true},
        {u"", u"*", true},
        {u"", u"?", false},
        {u"noext", u"*.*", true},
        {u"noext", u"x*.*x", false},
        {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},
        {u"a\U0001F600c", u"a?c", true},
        {u"abc", u"a*b*c", true},
        {u"aXbYbZc", u"a*b*c", true},
        {u"abcd", u"a*b*c", false},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*c", false},
        {u"libfoo.so", u"*.so", true},
        {u"libfoo.so.1", u"*.so", false},
        {u"exact", u"exact", true},
        {u"exact", u"exac", false},
        {u"a[b]", u"a[b]", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchPattern(c.name, c.pattern), c.match)
            << ToUtf8(c.name) << " / " << ToUtf8(c.pattern);
    }
}

TEST_F(FilesTest, FindFilesListsFilesAndFoldersApart)
{
    WriteFile(dir / "one.kmf", "");
    WriteFile(dir / "TWO.KMF", "");
    WriteFile(dir / "three.txt", "");
    WriteFile(dir / ".hidden.kmf", "");
    fs::create_directory(dir / "folder.kmf");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "sub-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling.kmf");
    struct Case {
        std::string pattern;
        FindKind kind;
        std::vector<std::string> names;
    } cases[] = {
        {"*.kmf", FindKind::Files, {".hidden.kmf", "TWO.KMF", "dangling.kmf", "one.kmf"}},
        {"*", FindKind::Files, {".hidden.kmf", "TWO.KMF", "dangling.kmf", "one.kmf", "three.txt"}},
        {"*", FindKind::Folders, {"folder.kmf", "sub", "sub-link"}},
        {"*.kmf", FindKind::Folders, {"folder.kmf"}},
        {"*.none", FindKind::Files, {}},
        {"sub", FindKind::Folders, {"sub"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> found{u"stale"};
        ASSERT_TRUE(FindFiles(U(dir / c.pattern), c.kind, found)) << c.pattern;
        std::vector<std::string> names;
        for (const auto& n : found) names.push_back(ToUtf8(n));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    std::vector<std::u16string> found;
    SetLastError(0);
    EXPECT_FALSE(FindFiles(U(dir / "missing/*"), FindKind::Files, found));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, FindFilesKeepsDirectoryOrder)
{
    for (int i = 0; i < 40; ++i) WriteFile(dir / ("f" + std::to_string(i)), "");
    std::vector<std::string> expected;
    for (const auto& e : fs::directory_iterator(dir.path())) expected.push_back(e.path().filename().string());
    std::vector<std::u16string> found;
    ASSERT_TRUE(FindFiles(U(dir / "*"), FindKind::Files, found));
    std::vector<std::string> names;
    for (const auto& n : found) names.push_back(ToUtf8(n));
    EXPECT_EQ(names, expected);
}

// ---- Standard folders -------------------------------------------------------------------------

TEST(FoldersTemp, FromTmpdir)
{
    struct Case {
        std::optional<std::string> tmpdir;
        std::u16string folder;
    } cases[] = {
        {std::nullopt, u"/tmp"},
        {"", u"/tmp"},
        {"relative/tmp", u"/tmp"},
        {"/var/tmp", u"/var/tmp"},
        {"/var/tmp//", u"/var/tmp"},
        {"/", u"/"},
    };
    for (const Case& c : cases) {
        EnvGuard env("TMPDIR", c.tmpdir);
        EXPECT_EQ(GetTempFolder(), c.folder) << c.tmpdir.value_or("(unset)");
    }
}

TEST_F(FilesTest, UserDataFolderFollowsXdgAndIsMade)
{
    std::u16string folder;
    {
        EnvGuard xdg("XDG_DATA_HOME", dir / "xdg/data/");
        ASSERT_TRUE(GetUserDataFolder(folder));
        EXPECT_EQ(folder, U(dir / "xdg/data"));
        EXPECT_TRUE(fs::is_directory(dir / "xdg/data"));
        EXPECT_EQ(ModeOf(dir / "xdg"), 0700u);
    }
    {
        EnvGuard xdg("XDG_DATA_HOME", "relative/ignored");
        EnvGuard home("HOME", dir / "home");
        ASSERT_TRUE(GetUserDataFolder(folder));
        EXPECT_EQ(folder, U(dir / "home/.local/share"));
        EXPECT_TRUE(fs::is_directory(dir / "home/.local/share"));
    }
    {
        WriteFile(dir / "blocker", "");
        EnvGuard xdg("XDG_DATA_HOME", dir / "blocker/data");
        EXPECT_FALSE(GetUserDataFolder(folder));
        EXPECT_TRUE(folder.empty());
    }
}

TEST_F(FilesTest, DocumentsFolderComesFromTheUserDirsFile)
{
    struct Case {
        const char* text;
        const char* folder;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/u/Documents"},
        {"# c\n  XDG_DOCUMENTS_DIR = \"/srv/a\\\"b/\"\nXDG_MUSIC_DIR=\"/m\"", "/srv/a\"b"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"}, // the last line wins
        {"XDG_DOCUMENTS_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\"$HOMEx/y\"", ""},
        {"XDG_DOCUMENTS_DIR=\"/unclosed\n", ""},
        {"XDG_DOCUMENTS_DIRS=\"/other\"\nXDG_DOCUMENTS_DIR \"/no-equals\"", ""},
        {"XDG_DOCUMENTS_DIR=\"/bad\xff\"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDocumentsFolder(c.text, "/home/u"), c.folder) << c.text;
    EXPECT_EQ(ParseDocumentsFolder(std::string_view("XDG_DOCUMENTS_DIR=\"/a\0b\"", 24), "/h"), "");

    fs::create_directories(dir / "home/.config");
    fs::create_directories(dir / "home/Docs");
    EnvGuard home("HOME", dir / "home");
    EnvGuard xdg("XDG_CONFIG_HOME", "relative/ignored");
    std::u16string folder;
    ASSERT_TRUE(GetDocumentsFolder(folder));
    EXPECT_EQ(folder, U(dir / "home")); // no file
    WriteFile(dir / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    ASSERT_TRUE(GetDocumentsFolder(folder));
    EXPECT_EQ(folder, U(dir / "home/Docs"));
    WriteFile(dir / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n");
    ASSERT_TRUE(GetDocumentsFolder(folder));
    EXPECT_EQ(folder, U(dir / "home")); // named but not there
}

TEST_F(FilesTest, CommonDataFolderIsVarInTheInstall)
{
    std::u16string folder;
    ASSERT_TRUE(GetCommonDataFolder(U(dir.path()), folder));
    EXPECT_EQ(folder, U(dir / "var"));
    EXPECT_TRUE(fs::is_directory(dir / "var"));
    ASSERT_TRUE(GetCommonDataFolder(U(dir.path() + "/"), folder));
    EXPECT_EQ(folder, U(dir / "var"));
    EXPECT_FALSE(GetCommonDataFolder(u"", folder));
    EXPECT_FALSE(GetCommonDataFolder(U(dir / "missing"), folder));
}

TEST_F(FilesTest, PrivateFolderIsOursOrRefused)
{
    fs::create_directory(dir / "mine");
    chmod((dir / "mine").c_str(), 0700);
    fs::create_directory(dir / "open");
    chmod((dir / "open").c_str(), 0755);
    fs::create_directory_symlink(dir / "mine", dir / "planted");
    WriteFile(dir / "file", "");
    fs::create_directory(dir / "foreign");
    chmod((dir / "foreign").c_str(), 0700);
    const bool canChown = geteuid() == 0 && chown((dir / "foreign").c_str(), 65534, 65534) == 0;

    struct Case {
        std::u16string name;
        bool ok;
        uint32_t error;
    } cases[] = {
        {u"fresh", true, 0},
        {u"mine", true, 0},
        {u"open", false, ERROR_ACCESS_DENIED},
        {u"planted", false, ERROR_ACCESS_DENIED},
        {u"file", false, ERROR_ACCESS_DENIED},
        {u"", false, ERROR_INVALID_NAME},
        {u"..", false, ERROR_INVALID_NAME},
        {u"a/b", false, ERROR_INVALID_NAME},
    };
    const mode_t oldMask = umask(0077 | 0200);
    for (const Case& c : cases) {
        std::u16string out = u"stale";
        SetLastError(0);
        EXPECT_EQ(CreatePrivateFolder(U(dir.path()), c.name, out), c.ok) << ToUtf8(c.name);
        if (c.ok) {
            EXPECT_EQ(out, U(dir.path()) + u"/" + c.name);
            EXPECT_EQ(ModeOf(ToUtf8(out)), 0700u);
        } else {
            EXPECT_EQ(GetLastError(), c.error) << ToUtf8(c.name);
            EXPECT_TRUE(out.empty());
        }
    }
    umask(oldMask);
    EXPECT_EQ(ModeOf(dir / "open"), 0755u);
    EXPECT_TRUE(fs::is_symlink(dir / "planted"));
    if (canChown) {
        std::u16string out;
        EXPECT_FALSE(CreatePrivateFolder(U(dir.path()), u"foreign", out));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(FilesTest, RuntimeFolderUnderXdgRuntimeDir)
{
    EnvGuard env("XDG_RUNTIME_DIR", dir.path());
    std::u16string folder;
    ASSERT_TRUE(GetRuntimeFolder(folder));
    EXPECT_EQ(folder, U(dir / "kavra"));
    EXPECT_EQ(ModeOf(dir / "kavra"), 0700u);

    // Something planted in its place is refused, not followed.
    fs::remove(dir / "kavra");
    fs::create_directory(dir / "elsewhere");
    chmod((dir / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(dir / "elsewhere", dir / "kavra");
    EXPECT_FALSE(GetRuntimeFolder(folder));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    fs::remove(dir / "kavra");
    fs::create_directory(dir / "kavra");
    chmod((dir / "kavra").c_str(), 0777);
    EXPECT_FALSE(GetRuntimeFolder(folder));
    EXPECT_EQ(ModeOf(dir / "kavra"), 0777u);
}

TEST(FoldersRuntime, FallsBackToTmpPerUser)
{
    EnvGuard env("XDG_RUNTIME_DIR", std::nullopt);
    const std::string expected = "/tmp/kavra-" + std::to_string(geteuid());
    const bool existed = fs::exists(fs::symlink_status(expected));
    std::u16string folder;
    ASSERT_TRUE(GetRuntimeFolder(folder));
    EXPECT_EQ(folder, FromUtf8(expected));
    EXPECT_EQ(ModeOf(expected), 0700u);
    if (!existed) rmdir(expected.c_str());
}

// The lock file is made, another open file takes the lock only once the holder is gone, and the
// flush answers for what exists.
TEST(FileLock, HeldUntilDestroyedAndFlushOfAFolder)
{
    TempFolder dir;
    const std::string path = dir / "import.lock";
    // Whether another open file description could take the lock at once.
    auto free = [&path] {
        const int fd = open(path.c_str(), O_RDWR);
        const bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
        return taken;
    };
    {
        kpl::FileLock lock(U(path));
        ASSERT_TRUE(lock.IsHeld());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_FALSE(free());
    }
    EXPECT_TRUE(free());
    kpl::FileLock missing(U(dir / "no/such/folder/x.lock"));
    EXPECT_FALSE(missing.IsHeld());
    EXPECT_TRUE(FlushFileSystem(U(dir.path())));
    EXPECT_FALSE(FlushFileSystem(U(dir / "absent")));
}

} // namespace

