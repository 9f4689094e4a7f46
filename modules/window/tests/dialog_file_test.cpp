// The file window: the filter and start name a run builds from the types, the settings, and what
// confirmed, refused and cancelled runs leave in the object.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FramekitTest.h"
#include "KWSFileWindowImpl.h"
#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/folders.h"
#include "kpl/text.h"

using namespace kpl;
namespace fs = std::filesystem;

namespace {

KWS_FILE_TYPE MakeFileType(const char16_t* description, std::vector<std::u16string> extensions)
{
    return KWS_FILE_TYPE{u"", description, std::move(extensions)};
}

std::u16string FileWindowText(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

std::u16string FolderOf(KWSFileWindow* window)
{
    KDKPtr<KOSString> folder;
    return window->GetFolder(&folder) ? FileWindowText(folder.Get()) : u"<none>";
}

std::vector<std::u16string> NamesOf(KWSFileWindow* window)
{
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < window->GetFileNameCount(); ++i) {
        KDKPtr<KOSString> name;
        names.push_back(window->GetFileNameAt(static_cast<int32_t>(i), &name) ? FileWindowText(name.Get()) : u"<none>");
    }
    return names;
}

std::u16string FileDialogField(HWND dialog, int id)
{
    char16_t text[512] = {};
    GetWindowText(GetDlgItem(dialog, id), text, 512);
    return text;
}

void PickFileType(HWND dialog, int index)
{
    HWND types = GetDlgItem(dialog, cmb1);
    SendMessage(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

class FileWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kws-filewindow-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* name : {"Data/report.doc", "Data/notes.txt", "Data/README", "Data/b.png"}) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << "x";
        }
        data = FromUtf8((root / "Data").string());
    }
    void TearDown() override
    {
        SetCommonDialogScript(nullptr);
        fs::remove_all(root);
    }

    KDKPtr<KWSFileWindow> Open(uint32_t flags)
    {
        KDKPtr<KWSFileWindow> window;
        EXPECT_TRUE(Framekit::host->Factory()->CreateFileOpenWindow(data.c_str(), flags, &window));
        return window;
    }

    fs::path root;
    std::u16string data;
};

} // namespace

TEST_F(FileWindow, TheFilterAndStartNameFollowTheTypes)
{
    using Types = std::vector<KWS_FILE_TYPE>;
    const Types images = {MakeFileType(u"Images", {u"png", u"jpg"})};
    KWS_FILE_FILTER f = KWSFileWindowImpl::BuildFilter(images, -1, u"");
    EXPECT_EQ(f.text, std::u16string(u"Images (*.png;*.jpg)\0*.png;*.jpg\0\0", 34));
    EXPECT_EQ(f.index, 0u);

    f = KWSFileWindowImpl::BuildFilter({}, 0, u"");
    EXPECT_TRUE(f.text.empty());

    f = KWSFileWindowImpl::BuildFilter(images, 0, u"drawing");
    EXPECT_EQ(f.fileName, u"drawing.png");
    EXPECT_EQ(f.defaultExtension, u"png");
    EXPECT_EQ(f.index, 1u);

    const Types withText = {MakeFileType(u"Images", {u"png"}), MakeFileType(u"Text", {u"txt"}), MakeFileType(u"All", {u"*"})};
    f = KWSFileWindowImpl::BuildFilter(withText, 0, u"notes.txt");
    EXPECT_EQ(f.index, 2u);
    EXPECT_EQ(f.defaultExtension, u"txt");
    EXPECT_EQ(f.fileName, u"notes.txt");

    f = KWSFileWindowImpl::BuildFilter(withText, 2, u"drawing"); // "*" sets no default extension
    EXPECT_EQ(f.defaultExtension, u"");
    EXPECT_EQ(f.fileName, u"drawing");
    EXPECT_EQ(f.index, 3u);

    // The chosen type stays chosen when a later type shares its first extension: only a name's
    // own extension picks the type.
    const Types shared = {MakeFileType(u"All supported", {u"ink", u"png"}), MakeFileType(u"Notebooks", {u"ink"})};
    f = KWSFileWindowImpl::BuildFilter(shared, 0, u"");
    EXPECT_EQ(f.index, 1u);
    EXPECT_EQ(f.defaultExtension, u"ink");
    f = KWSFileWindowImpl::BuildFilter(shared, 0, u"lesson");
    EXPECT_EQ(f.index, 1u);
    EXPECT_EQ(f.fileName, u"lesson.ink");

    std::vector<std::u16string> sixty;
    std::u16string full;
    for (int i = 1; i <= 60; ++i) {
        const std::u16string e = u"a" + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                                 static_cast<char16_t>(u'0' + i % 10);
        sixty.push_back(e);
        full += (full.empty() ? u"*." : u";*.") + e;
    }
    ASSERT_EQ(full.size(), 359u);
    const std::u16string grouped = u"*.a0*;*.a1*;*.a2*;*.a3*;*.a4*;*.a5*;*.a60";
    EXPECT_EQ(KWSLimitFilterPattern(full), grouped);
    f = KWSFileWindowImpl::BuildFilter({MakeFileType(u"Archives", sixty)}, -1, u"");
    EXPECT_EQ(f.text, u"Archives" + std::u16string(1, u'\0') + grouped + std::u16string(2, u'\0'));

    // Pieces that differ in their first two characters cannot be grouped under the limit.
    std::u16string distinct;
    for (int i = 0; i < 100; ++i) {
        if (!distinct.empty()) distinct += u';';
        distinct += static_cast<char16_t>(0x100 + i);
        distinct += u"x.y";
    }
    EXPECT_EQ(KWSLimitFilterPattern(distinct), u"*.*");
    EXPECT_EQ(KWSLimitFilterPattern(u"*.png;*.jpg"), u"*.png;*.jpg");
}

TEST_F(FileWindow, SettingsKeepWhatTheCallerGave)
{
    KDKPtr<KWSFileWindow> window = Open(KWS_FILE_MULTIPLE);
    EXPECT_EQ(window->GetType(), KWS_TYPE_FILE_OPEN_DIALOG);
    EXPECT_EQ(window->GetStyle() & KWS_FILE_MULTIPLE, KWS_FILE_MULTIPLE);
    EXPECT_EQ(FolderOf(window.Get()), data + u"/");
    window->SetFolder(u"/srv/");
    EXPECT_EQ(FolderOf(window.Get()), u"/srv/");
    std::u16string documents;
    ASSERT_TRUE(GetDocumentsFolder(documents));
    window->SetFolder(nullptr);
    EXPECT_EQ(FolderOf(window.Get()), documents + u"/");

    KDKPtr<KOSString> out;
    EXPECT_FALSE(window->GetFileName(&out));
    EXPECT_EQ(window->AddFileName(u"a"), 0);
    EXPECT_EQ(window->AddFileName(u"b"), 1);
    window->RemoveFileName(0);
    window->RemoveFileName(5);
    EXPECT_EQ(NamesOf(window.Get()), std::vector<std::u16string>{u"b"});

    EXPECT_EQ(window->GetFileTypeIndex(), -1);
    EXPECT_EQ(window->AddFileType(nullptr, u"Pictures"), 0);
    EXPECT_FALSE(window->GetFileTypeName(0, &out));
    EXPECT_EQ(window->AddFileTypeExtension(0, u"png"), 0);
    EXPECT_EQ(window->AddFileTypeExtension(0, u"jpg"), 1);
    EXPECT_EQ(window->AddFileTypeExtension(3, u"gif"), -1);
    window->RemoveFileTypeExtension(0, 0);
    EXPECT_EQ(window->GetFileTypeExtensionCount(0), 1u);
    ASSERT_TRUE(window->GetFileTypeExtension(0, 0, &out));
    EXPECT_EQ(FileWindowText(out.Get()), u"jpg");
    ASSERT_TRUE(window->GetFileTypeExtension(0, 4, &out));
    EXPECT_EQ(FileWindowText(out.Get()), u"");
    ASSERT_TRUE(window->GetFileTypeDescription(0, &out));
    EXPECT_EQ(FileWindowText(out.Get()), u"Pictures");

    KDKPtr<KWSFileWindow> save;
    ASSERT_TRUE(Framekit::host->Factory()->CreateFileSaveWindow(data.c_str(), u"first", &save));
    EXPECT_EQ(save->GetType(), KWS_TYPE_FILE_SAVE_DIALOG);
    EXPECT_EQ(save->GetStyle() & KWS_FILE_MULTIPLE, 0u);
    EXPECT_EQ(NamesOf(save.Get()), std::vector<std::u16string>{u"first"});
}

TEST_F(FileWindow, OneFileGivesItsFolderAndNameAndACancelChangesNothing)
{
    KDKPtr<KWSFileWindow> window = Open(0);
    std::u16string shownFolder;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownFolder = FileDialogField(r.dialog, kFileFolderId);
        SetWindowText(GetDlgItem(r.dialog, edt1), u"report.doc");
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shownFolder, data);
    EXPECT_EQ(FolderOf(window.Get()), data + u"/");
    EXPECT_EQ(NamesOf(window.Get()), std::vector<std::u16string>{u"report.doc"});
    EXPECT_EQ(window->GetFileTypeIndex(), -1); // no types

    // A name without an extension is refused in the dialog; the cancel that follows keeps all.
    bool refusedStillEditing = false;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SetWindowText(GetDlgItem(r.dialog, edt1), u"README");
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        refusedStillEditing = GetFocus() == GetDlgItem(r.dialog, edt1);
        return IDCANCEL;
    });
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_TRUE(refusedStillEditing);
    EXPECT_EQ(FolderOf(window.Get()), data + u"/");
    EXPECT_EQ(NamesOf(window.Get()), std::vector<std::u16string>{u"report.doc"});
}

TEST_F(FileWindow, SeveralFilesComeBackInOrderAndEachNameIsChecked)
{
    KDKPtr<KWSFileWindow> window = Open(KWS_FILE_MULTIPLE);
    const int32_t type = window->AddFileType(u"all", u"All files");
    window->AddFileTypeExtension(type, u"*");
    // Types the names and presses OK; then `after` (Cancel when the dialog is expected to refuse).
    auto choose = [](const char16_t* field, int after) {
        return [field, after](const CommonDialogRequest& r) {
            SetWindowText(GetDlgItem(r.dialog, edt1), field);
            SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return after;
        };
    };
    SetCommonDialogScript(choose(u"\"notes.txt\" \"README\"", IDCANCEL));
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_TRUE(NamesOf(window.Get()).empty());

    SetCommonDialogScript(choose(u"\"report.doc\" \"b.png\"", 0));
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(FolderOf(window.Get()), data + u"/");
    EXPECT_EQ(NamesOf(window.Get()), (std::vector<std::u16string>{u"report.doc", u"b.png"}));
    EXPECT_EQ(window->GetFileTypeIndex(), 0);
}

TEST_F(FileWindow, ASaveDialogsTypeBringsItsExtensionToTheName)
{
    KDKPtr<KWSFileWindow> window;
    ASSERT_TRUE(Framekit::host->Factory()->CreateFileSaveWindow(data.c_str(), u"drawing", &window));
    for (const auto& [description, extension] : {std::pair{u"PNG", u"png"}, {u"JPEG", u"jpg"}, {u"All", u"*"}})
        window->AddFileTypeExtension(window->AddFileType(nullptr, description), extension);
    window->SetFileTypeIndex(0);
    std::vector<std::u16string> names;
    bool plainRefused = false;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        HWND field = GetDlgItem(r.dialog, edt1);
        names.push_back(FileDialogField(r.dialog, edt1));
        PickFileType(r.dialog, 1);
        names.push_back(FileDialogField(r.dialog, edt1));
        PickFileType(r.dialog, 2); // "*": no default extension, the name stays
        names.push_back(FileDialogField(r.dialog, edt1));
        SetWindowText(field, u"plain");
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        plainRefused = GetFocus() == field;
        PickFileType(r.dialog, 0);
        names.push_back(FileDialogField(r.dialog, edt1));
        // A typed path whose folder has a dot: the extension goes to the name, not into the folder.
        SetWindowText(field, u"/tmp/x.ab/documents/exported");
        PickFileType(r.dialog, 1);
        names.push_back(FileDialogField(r.dialog, edt1));
        SetWindowText(field, u"plain.png");
        PickFileType(r.dialog, 0);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"drawing.png", u"drawing.jpg", u"drawing.jpg", u"plain.png",
                                                  u"/tmp/x.ab/documents/exported.jpg"}));
    EXPECT_TRUE(plainRefused);
    EXPECT_EQ(NamesOf(window.Get()), std::vector<std::u16string>{u"plain.png"});
    EXPECT_EQ(window->GetFileTypeIndex(), 0);
}
TEST(FileNameExtensions, AreTheNamesOwnNeitherAFoldersNorALeadingDot)
{
    struct Case {
        const char16_t* name;
        const char16_t* extension;
        const char16_t* cut;
    };
    for (const Case& c : {Case{u"drawing.png", u"png", u"drawing"}, Case{u"a.b.c", u"c", u"a.b"},
                          Case{u"plain", u"", u"plain"}, Case{u".profile", u"", u".profile"},
                          Case{u"/tmp/x.ab/documents/exported", u"", u"/tmp/x.ab/documents/exported"},
                          Case{u"/tmp/x.ab/notes.ink", u"ink", u"/tmp/x.ab/notes"},
                          Case{u"/tmp/x.ab/.hidden", u"", u"/tmp/x.ab/.hidden"}}) {
        EXPECT_EQ(KWSGetNameExtension(c.name), c.extension) << kpl::ToUtf8(c.name);
        EXPECT_EQ(KWSCutNameExtension(c.name), c.cut) << kpl::ToUtf8(c.name);
    }
}
