// File kinds by extension, the filters of the file dialogs, path parts, the remembered folder and
// fresh folders with random names.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "HelperTest.h"
#include "KOMFileFilters.h"
#include "KOMFilePaths.h"
#include "KOMFileTypes.h"

namespace {

// Records the filters it is given: one description and its extensions per type.
struct RecordingDialog {
    struct Type {
        std::u16string description;
        std::vector<std::u16string> extensions;
    };
    int32_t AddFileType(const char16_t* first, const char16_t* description)
    {
        firstTexts += first == nullptr;
        types.push_back({description, {}});
        return static_cast<int32_t>(types.size() - 1);
    }
    void AddFileTypeExtension(int32_t index, const char16_t* extension)
    {
        types.at(static_cast<size_t>(index)).extensions.push_back(extension);
    }
    std::vector<Type> types;
    int firstTexts = 0;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool Contains(const std::vector<std::u16string>& list, const char16_t* item)
{
    return std::find(list.begin(), list.end(), std::u16string(item)) != list.end();
}

class FileTypes : public HelperTest {
protected:
    static std::u16string Take(KOSString* s)
    {
        KDKPtr<KOSString> held;
        held.Attach(s);
        return KOMText(held.Get());
    }
};

TEST_F(FileTypes, KindsFollowTheRegisteredServices)
{
    EXPECT_TRUE(IsDocumentExtension(u"ink"));
    EXPECT_FALSE(IsDocumentExtension(u"png"));
    EXPECT_FALSE(IsMultimediaExtension(u"wav")) << "no multimedia manager";
    for (const char16_t* path : {u"/pics/a.png", u"/pics/a.PNG", u"/pics/chart.emf"})
        EXPECT_TRUE(IsPictureFile(path)) << Narrow(path);
    for (const char16_t* path : {u"/pics/a.txt", u"/pics/noextension", u"/pics/lesson.ink"})
        EXPECT_FALSE(IsPictureFile(path)) << Narrow(path);

    KDKPtr<KOSList> pictures;
    ASSERT_TRUE(GetPictureExtensions(&pictures));
    const std::vector<std::u16string> extensions = KOMStringsOf(pictures.Get());
    EXPECT_TRUE(Contains(extensions, u"png"));
    EXPECT_TRUE(Contains(extensions, u"emf"));
    EXPECT_FALSE(Contains(extensions, u"ink"));
}

TEST_F(FileTypes, DialogFiltersListEachKindInOrder)
{
    RecordingDialog dialog;
    EXPECT_EQ(AddFileFilter(&dialog, nullptr, u"Nothing", nullptr, -1), 0);
    EXPECT_TRUE(dialog.types[0].extensions.empty());
    KDKPtr<KOSList> two = ListOf({});
    for (const char16_t* e : {u"a", u"b"}) {
        KDKPtr<KOSString> s;
        KOMMakeString(e, &s);
        two->AddTail(s.Get());
    }
    EXPECT_EQ(AddFileFilter(&dialog, nullptr, u"ignored", two.Get(), 0), 0);
    EXPECT_EQ(dialog.types.size(), 1u) << "an existing index only gains extensions";
    EXPECT_EQ(dialog.types[0].extensions, (std::vector<std::u16string>{u"a", u"b"}));

    RecordingDialog insert;
    AddInsertFileFilters(&insert);
    ASSERT_EQ(insert.types.size(), 6u);
    EXPECT_EQ(insert.firstTexts, 6);
    const char16_t* names[] = {u"All files",   u"Notebook files", u"Picture files",
                               u"Video files", u"Sound files",    u"Flash files"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(insert.types[i].description, std::u16string(names[i]));
    const auto& all = insert.types[0].extensions;
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), u"ink") << "documents first";
    EXPECT_TRUE(Contains(all, u"png"));
    EXPECT_TRUE(Contains(insert.types[1].extensions, u"ink"));
    EXPECT_FALSE(Contains(insert.types[1].extensions, u"png"));
    EXPECT_EQ(insert.types[2].extensions, KOMPictureExtensions());
    for (size_t i = 3; i < 6; ++i) EXPECT_TRUE(insert.types[i].extensions.empty()) << "no multimedia manager";

    RecordingDialog pictures, sounds;
    BuildPictureFileFilter(&pictures);
    BuildAudioFileFilter(&sounds);
    ASSERT_EQ(pictures.types.size(), 1u);
    EXPECT_EQ(pictures.types[0].description, u"Picture files");
    EXPECT_EQ(pictures.types[0].extensions, KOMPictureExtensions());
    ASSERT_EQ(sounds.types.size(), 1u);
    EXPECT_EQ(sounds.types[0].description, u"Sound files");
}

TEST_F(FileTypes, PathParts)
{
    const struct {
        const char16_t* path;
        const char16_t* name;
        const char16_t* folder;
    } cases[] = {
        {u"/home/t/a.doc", u"a.doc", u"/home/t"},
        {u"a.doc", u"", u""},
        {u"/home/t/", u"", u"/home/t"},
        {u"/a.doc", u"a.doc", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Take(GetFileName(c.path)), std::u16string(c.name)) << Narrow(c.path);
        EXPECT_EQ(Take(GetFolderPath(c.path)), std::u16string(c.folder)) << Narrow(c.path);
    }
    // With '/' as the separator both conversions copy the path as it is.
    for (const char16_t* path : {u"/home/t/a b\\c.doc", u"relative/x"}) {
        KDKPtr<KOSString> forward, back;
        ASSERT_TRUE(ToForwardSlashes(path, &forward));
        ASSERT_TRUE(FromForwardSlashes(path, &back));
        EXPECT_EQ(KOMText(forward.Get()), std::u16string(path));
        EXPECT_EQ(KOMText(back.Get()), std::u16string(path));
    }
}

TEST_F(FileTypes, TheRememberedFolderFollowsChosenFilesOnly)
{
    const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) / ("kavra_last_" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "one");
    std::filesystem::create_directories(base / "two");
    const std::u16string one = Wide((base / "one").string()), two = Wide((base / "two").string());

    SaveLastPath(one.c_str());
    EXPECT_EQ(Take(GetLastPath()), one);
    // A cancelled dialog leaves it; a chosen file stores its folder; a dialog without folder
    // removes the value.
    EXPECT_EQ(RunFileDialogWith([&](std::u16string& folder) {
                  folder = two;
                  return 0u;
              }),
              0u);
    EXPECT_EQ(Take(GetLastPath()), one);
    EXPECT_EQ(RunFileDialogWith([&](std::u16string& folder) {
                  folder = two;
                  return 1u;
              }),
              1u);
    EXPECT_EQ(Take(GetLastPath()), two);
    RunFileDialogWith([](std::u16string&) { return 1u; });
    EXPECT_EQ(GetLastPath(), nullptr);

    // A folder that was deleted is dropped by the next read, and stays dropped when it returns.
    SaveLastPath(one.c_str());
    std::filesystem::remove(base / "one");
    EXPECT_EQ(GetLastPath(), nullptr);
    std::filesystem::create_directories(base / "one");
    EXPECT_EQ(GetLastPath(), nullptr);
    std::filesystem::remove_all(base);
}

TEST_F(FileTypes, RandomNamesGiveAFreshFolderEachTime)
{
    KDKPtr<KOSFileSystem> fileSystem;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&fileSystem));
    ASSERT_TRUE(fileSystem->ChangeDirectory(KOS_FOLDER_TEMP));
    KDKPtr<KOSString> temp;
    ASSERT_TRUE(fileSystem->GetCurrentDirectory(&temp));
    std::set<std::u16string> names;
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KOSString> name, current;
        ASSERT_TRUE(MakeRandomName(fileSystem.Get(), &name));
        const std::u16string text = KOMText(name.Get());
        ASSERT_EQ(text.size(), 8u);
        for (char16_t c : text) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'));
        ASSERT_TRUE(fileSystem->GetCurrentDirectory(&current));
        EXPECT_EQ(KOMText(current.Get()), KOMText(temp.Get()) + u"/" + text) << "the new folder is current";
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(KOMText(current.Get()))));
        names.insert(text);
        ASSERT_TRUE(fileSystem->ChangeToParent());
    }
    EXPECT_EQ(names.size(), 2u) << "two calls in the same second";
    for (const std::u16string& name : names) fileSystem->RemoveDirectory(name.c_str(), true);
    KOSString* none = nullptr;
    EXPECT_FALSE(MakeRandomName(nullptr, &none));
}

} // namespace
