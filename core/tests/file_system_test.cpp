// The file-system cursor: standard folders, path resolution, folder trees, files and listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KOSCoreGlobals.h"
#include "TestEnvironment.h"
#include "KOSFileIOImpl.h"
#include "KOSFileSystemImpl.h"
#include "KOSRefCounted.h"
#include "TestObjects.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace fs = std::filesystem;

namespace {

struct LogEntry {
    std::string source, function;
    uint32_t level, flags;
    const void* object;
    std::string text;
};

// Stands in for the process's log and keeps every message.
class LogCapture final : public KOSRefCounted<KOSDebug> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSDebug, IID_KOSInterface); }
    bool Log(const char* sourceFile, uint32_t, const char* function, uint32_t level, uint32_t outputFlags, uint32_t,
             const void* object, const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        entries.push_back({sourceFile, function, level, outputFlags, object, kpl::ToUtf8(kpl::FormatV(format, args))});
        va_end(args);
        return true;
    }
    bool LogText(const char* sourceFile, uint32_t, const char* function, uint32_t level, uint32_t outputFlags, uint32_t,
                 const void* object, const char* text) override
    {
        entries.push_back({sourceFile, function, level, outputFlags, object, text});
        return true;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const LogEntry& e : entries) texts.push_back(e.text);
        return texts;
    }
    std::vector<LogEntry> entries;
};

std::u16string U(const std::string& s) { return kpl::FromUtf8(s); }
std::string N(const char16_t* s) { return kpl::ToUtf8(s); }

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

std::vector<std::string> Names(KOSList* list)
{
    std::vector<std::string> names;
    Held<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(e.out())) return names;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        names.push_back(N(static_cast<KOSString*>(item)->GetBuffer()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every path relative to the tree, sorted, folders marked with a trailing '/'.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory() && !e.is_symlink()) rel += "/";
        paths.push_back(rel);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A temporary install folder with a resources and a system folder, a private runtime folder,
// temporary and user-data folders of its own, and a log that captures every message.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "kos-fs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root + "/install/resources");
        fs::create_directories(root + "/install/system");
        fs::create_directories(root + "/tmp");
        fs::create_directories(root + "/run");
        chmod((root + "/run").c_str(), 0700);
        install = root + "/install";
        env.emplace_back("TMPDIR", root + "/tmp");
        env.emplace_back("XDG_RUNTIME_DIR", root + "/run");
        env.emplace_back("XDG_DATA_HOME", root + "/data");
        savedLog = kcore::g_debug;
        log = new LogCapture();
        kcore::g_debug = log;
        fsys = KOSFileSystemImpl::Create(U(install).c_str());
        ASSERT_NE(fsys, nullptr);
    }

    void TearDown() override
    {
        KOSSafeRelease(fsys);
        kcore::g_debug = savedLog;
        KOSSafeRelease(log);
        env.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    std::string Current()
    {
        Held<KOSString> s;
        EXPECT_TRUE(fsys->GetCurrentDirectory(s.out()));
        return s ? N(s->GetBuffer()) : std::string();
    }

    bool Cd(const std::string& path) { return fsys->ChangeDirectoryPath(U(path).c_str()); }

    std::string ProcessTemp() const
    {
        return root + "/run/kavra/" + kpl::ToUtf8(kpl::Format(u"kavra_0x%08x", static_cast<unsigned>(getpid())));
    }

    std::string root, install;
    std::list<EnvGuard> env;
    KOSDebug* savedLog = nullptr;
    LogCapture* log = nullptr;
    KOSFileSystemImpl* fsys = nullptr;
};

TEST_F(FileSystemTest, AnswersItsInterfaces)
{
    for (const GUID& id : {IID_KOSFileSystem, IID_KOSInterface}) {
        void* out = nullptr;
        EXPECT_TRUE(fsys->QueryInterface(&id, &out));
        EXPECT_EQ(out, static_cast<KOSFileSystem*>(fsys));
        fsys->Release();
    }
    void* out = &out;
    EXPECT_FALSE(fsys->QueryInterface(&IID_KOSString, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(FileSystemTest, ChangeDirectoryToStandardFolders)
{
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    fs::create_directories(install + "/resources/deep");
    struct Case {
        uint32_t id;
        std::string folder; // empty: the change fails
    } cases[] = {
        {1, install},
        {2, root + "/data"},
        {3, install + "/var"},
        {0x10000, root + "/tmp"},
        {0x10001, ProcessTemp()},
        {0x20000, install + "/system"},
        {0x20001, install + "/resources"},
        {0x20002, ""}, // help: not in this install
        {0x20005, ""},
        {0x20007, ""},
        {7, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Cd(install + "/resources/deep"));
        log->entries.clear();
        EXPECT_EQ(fsys->ChangeDirectory(c.id), !c.folder.empty()) << std::hex << c.id;
        EXPECT_EQ(Current(), c.folder.empty() ? install + "/resources/deep" : c.folder) << std::hex << c.id;
    }
    EXPECT_TRUE(fs::is_directory(root + "/data"));
    EXPECT_TRUE(fs::is_directory(install + "/var"));
    EXPECT_EQ(fs::status(ProcessTemp()).permissions(), fs::perms::owner_all);

    // Only an unknown id is reported; a missing standard folder is not.
    log->entries.clear();
    EXPECT_FALSE(fsys->ChangeDirectory(7));
    ASSERT_EQ(log->entries.size(), 1u);
    const LogEntry& e = log->entries[0];
    EXPECT_EQ(e.text, "Invalid directory '7'");
    EXPECT_EQ(e.source, "KOSFileSystemImpl");
    EXPECT_EQ(e.function, "KOSFileSystemImpl::ChangeDirectory");
    EXPECT_EQ(e.level, KOS_LOG_FAILURE);
    EXPECT_EQ(e.flags, KOS_LOG_RING);
    EXPECT_EQ(e.object, static_cast<const void*>(fsys));
    EXPECT_FALSE(fsys->ChangeDirectory(0x20002));
    EXPECT_EQ(log->entries.size(), 1u);

    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after) << "the process's current folder must never move";
}

TEST_F(FileSystemTest, ProcessTempFolderIsNeverTakenOver)
{
    fs::create_directories(root + "/run/kavra");
    chmod((root + "/run/kavra").c_str(), 0700);
    fs::create_directories(root + "/elsewhere");
    chmod((root + "/elsewhere").c_str(), 0700);
    fs::create_directory_symlink(root + "/elsewhere", ProcessTemp());
    ASSERT_TRUE(Cd(install + "/resources"));
    EXPECT_FALSE(fsys->ChangeDirectory(0x10001));
    EXPECT_EQ(Current(), install + "/resources");
    EXPECT_TRUE(fs::is_symlink(ProcessTemp()));

    fs::remove(ProcessTemp());
    fs::create_directory(ProcessTemp());
    chmod(ProcessTemp().c_str(), 0755);
    EXPECT_FALSE(fsys->ChangeDirectory(0x10001));
    EXPECT_EQ(Current(), install + "/resources");

    chmod(ProcessTemp().c_str(), 0700);
    EXPECT_TRUE(fsys->ChangeDirectory(0x10001));
    EXPECT_EQ(Current(), ProcessTemp());
}

TEST_F(FileSystemTest, ResolvesAgainstItsOwnCurrentFolder)
{
    WriteFile(install + "/file", "x");
    EXPECT_TRUE(Cd("resources"));
    EXPECT_EQ(Current(), install + "/resources");
    EXPECT_TRUE(fsys->ChangeToParent());
    EXPECT_EQ(Current(), install);
    EXPECT_FALSE(Cd("file"));
    EXPECT_FALSE(Cd("missing"));
    EXPECT_EQ(Current(), install);
    EXPECT_TRUE(Cd(root + "/tmp/"));
    EXPECT_EQ(Current(), root + "/tmp/");
    Held<KOSString> full;
    ASSERT_TRUE(fsys->GetFullPath(u"name.txt", full.out()));
    EXPECT_EQ(N(full->GetBuffer()), root + "/tmp//name.txt");

    EXPECT_TRUE(Cd("/"));
    EXPECT_TRUE(fsys->ChangeToParent());
    EXPECT_EQ(Current(), "/");
    ASSERT_TRUE(fsys->GetFullPath(u"x", full.out()));
    EXPECT_EQ(N(full->GetBuffer()), "//x");

    // A second object keeps a current folder of its own.
    Held<KOSFileSystemImpl> other(KOSFileSystemImpl::Create(U(install).c_str()));
    ASSERT_TRUE(other);
    Held<KOSString> otherCurrent;
    ASSERT_TRUE(other->GetCurrentDirectory(otherCurrent.out()));
    EXPECT_EQ(N(otherCurrent->GetBuffer()), install);
}

TEST_F(FileSystemTest, CreateDirectoryMakesEveryLevel)
{
    ASSERT_TRUE(Cd("resources"));
    EXPECT_TRUE(fsys->CreateDirectory(u"a/b/c"));
    EXPECT_TRUE(fs::is_directory(install + "/resources/a/b/c"));
    EXPECT_EQ(Current(), install + "/resources");
    EXPECT_TRUE(fsys->CreateDirectory(U(root + "/abs//x/y/").c_str()));
    EXPECT_TRUE(fs::is_directory(root + "/abs/x/y"));
    EXPECT_TRUE(fsys->CreateDirectory(u"a/b")); // existing levels are fine
    EXPECT_TRUE(log->entries.empty());

    // A level that cannot be made stops the walk: nothing is made below it or beside it.
    WriteFile(install + "/resources/blocker", "");
    EXPECT_FALSE(fsys->CreateDirectory(u"blocker/x/y"));
    EXPECT_FALSE(fs::exists(install + "/resources/x"));
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"Failed to create directory '" + install + "/resources/blocker/x/y'"});
    EXPECT_EQ(Current(), install + "/resources");
}

TEST_F(FileSystemTest, RemoveDirectory)
{
    ASSERT_TRUE(Cd("resources"));
    fs::create_directories(install + "/resources/tree/sub/deeper");
    WriteFile(install + "/resources/tree/file", "x");
    WriteFile(install + "/resources/tree/.hidden", "x");
    WriteFile(install + "/resources/tree/sub/locked", "x", 0444);
    WriteFile(install + "/resources/tree/sub/deeper/f", "x");

    EXPECT_FALSE(fsys->RemoveDirectory(u"tree", false));
    EXPECT_EQ(Tree(install + "/resources/tree").size(), 6u);
    EXPECT_FALSE(fsys->RemoveDirectory(u"missing", true));

    // Links inside the tree go as links; what they point to stays.
    fs::create_directories(root + "/outside");
    WriteFile(root + "/outside/keep", "x", 0444);
    fs::create_directory_symlink(root + "/outside", install + "/resources/tree/sub/link");
    fs::create_symlink(root + "/outside/keep", install + "/resources/tree/file-link");

    EXPECT_TRUE(fsys->RemoveDirectory(u"tree", true));
    EXPECT_FALSE(fs::exists(install + "/resources/tree"));
    EXPECT_EQ(Current(), install + "/resources");
    EXPECT_EQ(ReadFile(root + "/outside/keep"), "x");
    EXPECT_EQ(fs::status(root + "/outside/keep").permissions(), fs::perms(0444));

    fs::create_directory_symlink(root + "/outside", install + "/resources/top-link");
    EXPECT_TRUE(fsys->RemoveDirectory(u"top-link", true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(install + "/resources/top-link")));
    EXPECT_TRUE(fs::exists(root + "/outside/keep"));

    fs::create_directory(install + "/resources/empty");
    EXPECT_TRUE(fsys->RemoveDirectory(U(install + "/resources/empty").c_str(), false));
    EXPECT_FALSE(fs::exists(install + "/resources/empty"));
}

TEST_F(FileSystemTest, RemoveFile)
{
    WriteFile(install + "/plain", "x");
    WriteFile(install + "/locked", "x", 0444);
    WriteFile(install + "/.hidden-locked", "x", 0400);
    struct Case {
        const char16_t* name;
        bool ok;
        bool stays;
    } cases[] = {
        {u"plain", true, false},
        {u"locked", true, false},
        {u".hidden-locked", true, false},
        {u"missing", true, false},
        {u"missing-folder/file", true, false},
        {u"resources", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fsys->RemoveFile(c.name), c.ok) << N(c.name);
        EXPECT_EQ(fs::exists(install + "/" + N(c.name)), c.stays) << N(c.name);
    }
    EXPECT_TRUE(log->entries.empty());
}

// A file a stream made for writing stays while the stream is open, in this process or another;
// a stream that only reads or appends does not hold it.
TEST_F(FileSystemTest, RemoveFileFailsWhileAWritingStreamHoldsIt)
{
    struct Case {
        uint32_t mode;
        bool held;
    } cases[] = {
        {KOS_IO_WRITE | KOS_IO_CREATE, true},
        {KOS_IO_READ, false},
        {KOS_IO_WRITE, false},
    };
    for (const Case& c : cases) {
        WriteFile(install + "/held", "x");
        Held<KOSFileIOImpl> stream(KOSFileIOImpl::Create());
        ASSERT_TRUE(stream->Open(U(install + "/held").c_str(), c.mode)) << c.mode;
        EXPECT_EQ(fsys->RemoveFile(u"held"), !c.held) << c.mode;
        EXPECT_EQ(fs::exists(install + "/held"), c.held) << c.mode;
        if (c.held) {
            // Another process sees the same lock.
            const pid_t child = fork();
            if (child == 0) _exit(fsys->RemoveFile(u"held") ? 1 : 0);
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            stream->Close();
            EXPECT_TRUE(fsys->RemoveFile(u"held"));
            EXPECT_FALSE(fs::exists(install + "/held"));
        }
    }
}

TEST_F(FileSystemTest, MoveFileNeverReplaces)
{
    WriteFile(install + "/a", "first");
    WriteFile(install + "/b", "second");
    EXPECT_FALSE(fsys->MoveFile(u"a", u"b"));
    EXPECT_EQ(ReadFile(install + "/a"), "first");
    EXPECT_EQ(ReadFile(install + "/b"), "second");
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"Unable to rename file 'a' to 'b'"});

    log->entries.clear();
    EXPECT_FALSE(fsys->RenameFile(u"missing", u"c"));
    EXPECT_TRUE(log->entries.empty());

    EXPECT_TRUE(fsys->RenameFile(u"a", U(install + "/resources/c").c_str()));
    EXPECT_EQ(ReadFile(install + "/resources/c"), "first");
    EXPECT_FALSE(fs::exists(install + "/a"));
    EXPECT_TRUE(fsys->RenameDirectory(u"resources", u"renamed"));
    EXPECT_EQ(ReadFile(install + "/renamed/c"), "first");
}

TEST_F(FileSystemTest, MoveDirectoryTriesFiftyTimes)
{
    fs::create_directories(install + "/from/sub");
    fs::create_directories(install + "/to");
    EXPECT_FALSE(fsys->MoveDirectory(u"from", u"to"));
    const std::vector<std::string> texts = log->Texts();
    ASSERT_EQ(texts.size(), 51u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unable to rename file 'from' to 'to'"), 50);
    EXPECT_EQ(texts.back(), "Unable to move directory 'from' to 'to'");
    EXPECT_TRUE(fs::is_directory(install + "/from/sub"));

    log->entries.clear();
    EXPECT_TRUE(fsys->MoveDirectory(u"from", u"moved"));
    EXPECT_TRUE(fs::is_directory(install + "/moved/sub"));
    EXPECT_TRUE(log->entries.empty());
}

TEST_F(FileSystemTest, CopyFileReplaces)
{
    WriteFile(install + "/a", "new content", 0640);
    WriteFile(install + "/b", "old");
    EXPECT_TRUE(fsys->CopyFile(u"a", u"b"));
    EXPECT_EQ(ReadFile(install + "/b"), "new content");
    EXPECT_EQ(fs::status(install + "/b").permissions(), fs::perms(0640));
    EXPECT_FALSE(fsys->CopyFile(u"missing", u"b"));
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"Unable to copy file 'missing' to 'b'"});
    EXPECT_EQ(ReadFile(install + "/b"), "new content");
}

TEST_F(FileSystemTest, CopyDirectoryCopiesTheTree)
{
    const std::string src = install + "/resources/src";
    fs::create_directories(src + "/sub/deeper");
    fs::create_directories(src + "/empty");
    WriteFile(src + "/top.txt", "top");
    WriteFile(src + "/.hidden", "h");
    WriteFile(src + "/sub/mid.bin", std::string(70000, 'm'), 0600);
    WriteFile(src + "/sub/deeper/leaf", "leaf", 0444);
    ASSERT_TRUE(Cd("resources"));

    EXPECT_TRUE(fsys->CopyDirectory(u"src", u"copy/of/src"));
    EXPECT_EQ(Current(), install + "/resources");
    EXPECT_EQ(Tree(install + "/resources/copy/of/src"), Tree(src));
    EXPECT_EQ(ReadFile(install + "/resources/copy/of/src/sub/mid.bin"), std::string(70000, 'm'));
    EXPECT_EQ(fs::status(install + "/resources/copy/of/src/sub/deeper/leaf").permissions(), fs::perms(0444));
    EXPECT_TRUE(log->entries.empty());

    // Copying again replaces the files, read-only ones excepted: that is a failure.
    EXPECT_FALSE(fsys->CopyDirectory(u"src", u"copy/of/src"));
    EXPECT_EQ(Current(), install + "/resources");
    ASSERT_FALSE(log->entries.empty());
    EXPECT_EQ(log->entries.back().text, "Failed to copy one or more files/sub-directories");

    log->entries.clear();
    EXPECT_FALSE(fsys->CopyDirectory(u"nothing", u"copy2"));
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"Source directory 'nothing' doesn't exist"});
    EXPECT_EQ(Current(), install + "/resources");

    WriteFile(install + "/resources/blocker", "");
    log->entries.clear();
    EXPECT_FALSE(fsys->CopyDirectory(u"src", u"blocker/dst"));
    ASSERT_FALSE(log->entries.empty());
    EXPECT_EQ(log->entries.back().text, "Destination directory 'blocker/dst' doesn't exist");
    EXPECT_EQ(Current(), install + "/resources");
}

// Links inside the tree are copied as links: one back to a folder above is copied once, with no
// recursion, and one leading out of the tree does not bring that tree in.
TEST_F(FileSystemTest, CopyDirectoryCopiesLinksAsLinks)
{
    const std::string src = install + "/resources/linked";
    const std::string outside = install + "/outside";
    fs::create_directories(src + "/sub");
    fs::create_directories(outside);
    WriteFile(outside + "/secret.txt", "outside");
    WriteFile(src + "/sub/file.txt", "inside");
    fs::create_directory_symlink("..", src + "/sub/up");
    fs::create_directory_symlink(outside, src + "/out");
    fs::create_symlink(outside + "/secret.txt", src + "/secret.txt");
    ASSERT_TRUE(Cd("resources"));

    EXPECT_TRUE(fsys->CopyDirectory(u"linked", u"copy"));
    const std::string copy = install + "/resources/copy";
    EXPECT_EQ(ReadFile(copy + "/sub/file.txt"), "inside");
    for (const char* link : {"/sub/up", "/out", "/secret.txt"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(fs::is_symlink(copy + link));
        EXPECT_EQ(fs::read_symlink(copy + link), fs::read_symlink(src + link));
    }
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 5u) << "sub, sub/file.txt, sub/up, out, secret.txt";
}

TEST_F(FileSystemTest, ListsFilesAndFolders)
{
    const std::string dir = install + "/resources";
    ASSERT_TRUE(Cd("resources"));
    Held<KOSList> list;
    ASSERT_TRUE(fsys->GetFiles(nullptr, list.out(), 1));
    EXPECT_TRUE(list->IsEmpty());
    ASSERT_TRUE(fsys->GetDirectories(nullptr, list.out(), 1));
    EXPECT_TRUE(list->IsEmpty());

    WriteFile(dir + "/one.kmf", "");
    WriteFile(dir + "/Two.KMF", "");
    WriteFile(dir + "/three.txt", "");
    fs::create_directories(dir + "/folder.kmf/inner.kmf");
    fs::create_directories(dir + "/other");
    const std::u16string absolute = U(dir + "/*.txt");
    struct Case {
        const char16_t* pattern;
        bool folders;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, false, {"Two.KMF", "one.kmf", "three.txt"}},
        {u"*.kmf", false, {"Two.KMF", "one.kmf"}},
        {u"t*", false, {"Two.KMF", "three.txt"}},
        {u"*.none", false, {}},
        {nullptr, true, {"folder.kmf", "other"}},
        {u"*.kmf", true, {"folder.kmf"}},
        {u"folder.kmf/*", true, {"inner.kmf"}},
        {absolute.c_str(), false, {"three.txt"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.pattern ? N(c.pattern) : "(null)";
        const bool ok = c.folders ? fsys->GetDirectories(c.pattern, list.out(), 1) : fsys->GetFiles(c.pattern, list.out(), 1);
        ASSERT_TRUE(ok) << label;
        EXPECT_EQ(Names(list.get()), c.names) << label;
    }

    // A current folder that has gone still gives a list, an empty one.
    ASSERT_TRUE(Cd("other"));
    fs::remove(dir + "/other");
    ASSERT_TRUE(fsys->GetFiles(nullptr, list.out(), 1));
    EXPECT_TRUE(list->IsEmpty());
}

TEST_F(FileSystemTest, Attributes)
{
    WriteFile(install + "/plain", "");
    WriteFile(install + "/.hidden", "");
    WriteFile(install + "/locked", "", 0444);
    struct Case {
        const char16_t* name;
        bool ok;
        uint32_t bits;
    } cases[] = {
        {u"plain", true, 0},
        {u".hidden", true, KOS_FILE_HIDDEN},
        {u"locked", true, KOS_FILE_READONLY},
        {u"resources", true, KOS_FILE_FOLDER},
        {u"missing", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t bits = 0xDEAD;
        EXPECT_EQ(fsys->GetAttributes(c.name, &bits), c.ok) << N(c.name);
        EXPECT_EQ(bits, c.bits) << N(c.name);
    }

    struct Change {
        const char16_t* name;
        uint32_t set;
        uint32_t after;
    } changes[] = {
        {u"plain", KOS_FILE_READONLY, KOS_FILE_READONLY},
        {u"plain", 0, 0},
        {u"plain", KOS_FILE_HIDDEN, 0}, // hidden follows the name
        {u".hidden", KOS_FILE_HIDDEN | KOS_FILE_READONLY, KOS_FILE_HIDDEN | KOS_FILE_READONLY},
        {u".hidden", 0, KOS_FILE_HIDDEN},
        {u"locked", KOS_FILE_FOLDER, 0},
    };
    for (const Change& c : changes) {
        EXPECT_TRUE(fsys->SetAttributes(c.name, c.set)) << N(c.name) << " " << c.set;
        uint32_t bits = 0;
        EXPECT_TRUE(fsys->GetAttributes(c.name, &bits));
        EXPECT_EQ(bits, c.after) << N(c.name) << " " << c.set;
    }
    EXPECT_FALSE(fsys->SetAttributes(u"missing", 0));
}

TEST_F(FileSystemTest, GetExtension)
{
    struct Case {
        const char16_t* name;
        const char16_t* extension; // null: no extension
    } cases[] = {
        {u"Picture.JPG", u"jpg"},
        {u"a.b/file", u"b/file"},
        {u"archive.tar.GZ", u"gz"},
        {u"trailing.", u""},
        {u".profile", u"profile"},
        {u"\u00C9T\u00C9.\u00C9", u"\u00E9"},
        {u"noext", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        Held<KOSString> ext;
        EXPECT_EQ(fsys->GetExtension(c.name, ext.out()), c.extension != nullptr) << N(c.name);
        if (c.extension) {
            ASSERT_TRUE(ext) << N(c.name);
            EXPECT_EQ(N(ext->GetBuffer()), N(c.extension)) << N(c.name);
        } else {
            EXPECT_FALSE(ext) << N(c.name);
        }
    }
}

TEST_F(FileSystemTest, EmptyBaseTakesOnlyAbsoluteNames)
{
    Held<KOSFileSystemImpl> bare(KOSFileSystemImpl::Create(u""));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->ChangeDirectory(1));
    EXPECT_FALSE(bare->ChangeDirectory(3));
    fs::create_directories(root + "/tmp/victim/sub");
    WriteFile(root + "/tmp/victim/sub/f", "");
    EXPECT_TRUE(bare->RemoveDirectory(U(root + "/tmp/victim").c_str(), true));
    EXPECT_FALSE(fs::exists(root + "/tmp/victim"));
}

} // namespace
