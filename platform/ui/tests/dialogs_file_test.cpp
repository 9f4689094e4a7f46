// The file dialogs on the headless display, in a folder of their own: the list follows the type,
// names typed or picked come back as paths (or a folder and names), folders open, and what the
// dialog refuses keeps it open.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kpl/combobox.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/files.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "ui_test_util.h"

using namespace kpl;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kImagesAndText[] = u"Images\0*.png;*.jpg\0Text\0*.txt\0";

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(uitest::kHeadlessDisplay);
        std::string pattern = (fs::temp_directory_path() / "kpl-filedlg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* name : {"a.png", "B.jpg", "c.txt", ".hidden.png", "sub/inner.png"}) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << "x";
        }
        folder = FromUtf8(root.string());
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = kImagesAndText;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = 4096;
        ofn.lpstrInitialDir = folder.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    }
    void TearDown() override
    {
        SetCommonDialogScript(nullptr);
        SetMessageBoxScript(nullptr);
        fs::remove_all(root);
    }

    fs::path root;
    std::u16string folder;
    char16_t buffer[4096] = {};
    OPENFILENAMEW ofn{};
};

std::vector<std::u16string> ListedNames(HWND dialog)
{
    HWND list = GetDlgItem(dialog, lst1);
    std::vector<std::u16string> names;
    const auto count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::u16string text(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), u'\0');
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        names.push_back(text);
    }
    return names;
}

std::u16string FieldText(HWND dialog, int id)
{
    char16_t text[512] = {};
    GetWindowText(GetDlgItem(dialog, id), text, 512);
    return text;
}

void TypeName(HWND dialog, const char16_t* name) { SetWindowText(GetDlgItem(dialog, edt1), name); }
void PressOk(HWND dialog) { SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// Chooses a file type as the user does.
void ChooseType(HWND dialog, int index)
{
    HWND types = GetDlgItem(dialog, cmb1);
    SendMessage(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

// The strings of a result buffer up to its empty one.
std::vector<std::u16string> ResultStrings(const char16_t* p)
{
    std::vector<std::u16string> out;
    while (*p) {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    return out;
}

// The notices a hook got, and whether it refuses CDN_FILEOK.
struct HookLog {
    std::vector<UINT> codes;
    HWND parent = nullptr;
    const OPENFILENAMEW* init = nullptr;
    DWORD typeAtChange = 0;
    int refuseFileOk = 0;
};
HookLog* g_hookLog = nullptr;

UINT_PTR LoggingHook(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        g_hookLog->parent = GetParent(hook);
        g_hookLog->init = reinterpret_cast<const OPENFILENAMEW*>(lParam);
    } else if (message == WM_NOTIFY) {
        const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
        g_hookLog->codes.push_back(notice->hdr.code);
        if (notice->hdr.code == CDN_TYPECHANGE) g_hookLog->typeAtChange = notice->lpOFN->nFilterIndex;
        if (notice->hdr.code == CDN_FILEOK && g_hookLog->refuseFileOk > 0) {
            --g_hookLog->refuseFileOk;
            SetWindowLongPtr(hook, DWLP_MSGRESULT, 1);
            return 1;
        }
    }
    return 0;
}

} // namespace

TEST_F(FileDialogTest, TheListFollowsTheTypeAndTheHookHearsTheDialog)
{
    HookLog log;
    log.refuseFileOk = 1;
    g_hookLog = &log;
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = &LoggingHook;
    ofn.lpstrDefExt = u"txt";
    std::vector<std::u16string> images, texts;
    HWND dialog = nullptr;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        dialog = r.dialog;
        EXPECT_EQ(r.kind, CommonDialogKind::Open);
        EXPECT_EQ(FieldText(r.dialog, kFileFolderId), folder);
        images = ListedNames(r.dialog);
        ChooseType(r.dialog, 1);
        texts = ListedNames(r.dialog);
        TypeName(r.dialog, u"c"); // the default extension makes it c.txt
        PressOk(r.dialog);    // refused by the hook
        PressOk(r.dialog);
        return 0;
    });
    std::u16string before;
    ASSERT_TRUE(GetFullPathName(u".", before));
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    g_hookLog = nullptr;
    EXPECT_EQ(images, (std::vector<std::u16string>{u"sub/", u"a.png", u"B.jpg"}));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"sub/", u"c.txt"}));
    const std::u16string path = folder + u"/c.txt";
    EXPECT_EQ(std::u16string(buffer), path);
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
    EXPECT_EQ(ofn.nFileExtension, path.size() - 3);
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(log.parent, dialog);
    EXPECT_EQ(log.init, &ofn);
    EXPECT_EQ(log.typeAtChange, 2u);
    EXPECT_EQ(log.codes, (std::vector<UINT>{CDN_INITDONE, CDN_TYPECHANGE, CDN_FILEOK, CDN_FILEOK}));
    std::u16string after;
    ASSERT_TRUE(GetFullPathName(u".", after));
    EXPECT_EQ(after, before);
}

TEST_F(FileDialogTest, FoldersOpenAndMissingFilesAreRefused)
{
    std::u16string inSub, afterUp;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        TypeName(r.dialog, u"missing.png");
        PressOk(r.dialog);
        EXPECT_EQ(FieldText(r.dialog, kFileFolderId), folder); // still open, where it was
        TypeName(r.dialog, u"sub");
        PressOk(r.dialog);
        inSub = FieldText(r.dialog, kFileFolderId);
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(kFileUpId, BN_CLICKED), 0);
        afterUp = FieldText(r.dialog, kFileFolderId);
        TypeName(r.dialog, u"sub/../sub/inner.png");
        return IDOK;
    });
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(inSub, folder + u"/sub");
    EXPECT_EQ(afterUp, folder);
    EXPECT_EQ(std::u16string(buffer), folder + u"/sub/inner.png");
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset), u"inner.png");

    SetCommonDialogScript([&](const CommonDialogRequest&) { return IDCANCEL; });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, SeveralFilesComeBackAsTheFolderAndTheirNames)
{
    ofn.Flags |= OFN_ALLOWMULTISELECT;
    std::u16string field;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        HWND list = GetDlgItem(r.dialog, lst1);
        SendMessage(list, LB_SETSEL, TRUE, 1);
        SendMessage(list, LB_SETSEL, TRUE, 2);
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        field = FieldText(r.dialog, edt1);
        return IDOK;
    });
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(field, u"\"a.png\" \"B.jpg\"");
    EXPECT_EQ(ResultStrings(buffer), (std::vector<std::u16string>{folder, u"a.png", u"B.jpg"}));
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);

    // A buffer too small for them.
    buffer[0] = 0;
    ofn.nMaxFile = static_cast<DWORD>(folder.size() + 4);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(buffer[0], folder.size() + 1 + 6 + 6 + 1);
}

TEST_F(FileDialogTest, SavingOverAFileAsksFirst)
{
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = u"png";
    std::vector<int> answers = {IDNO, IDYES};
    std::vector<std::u16string> asked;
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        asked.push_back(r.text);
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        EXPECT_EQ(r.kind, CommonDialogKind::Save);
        TypeName(r.dialog, u"a");
        PressOk(r.dialog); // No: stays open
        PressOk(r.dialog); // Yes
        return 0;
    });
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find(u"a.png"), std::u16string::npos);
    EXPECT_EQ(std::u16string(buffer), folder + u"/a.png");

    // A new name needs no question; a name given with its folder starts there.
    const std::u16string start = folder + u"/sub/new";
    std::copy(start.begin(), start.end(), buffer);
    buffer[start.size()] = 0;
    std::u16string shownFolder;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shownFolder = FieldText(r.dialog, kFileFolderId);
        EXPECT_EQ(FieldText(r.dialog, edt1), u"new");
        return IDOK;
    });
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(shownFolder, folder + u"/sub");
    EXPECT_EQ(std::u16string(buffer), folder + u"/sub/new.png");
    EXPECT_EQ(asked.size(), 2u);
}

// The dialog has a sizing frame: made larger, the list takes the room and the buttons keep to the
// right and bottom edges.
TEST_F(FileDialogTest, ALargerDialogGivesTheListTheRoom)
{
    RECT listBefore{}, listAfter{}, okBefore{}, okAfter{}, nameBefore{}, nameAfter{};
    LONG style = 0;
    auto rectOf = [](HWND dialog, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        style = GetWindowLong(r.dialog, GWL_STYLE);
        listBefore = rectOf(r.dialog, lst1);
        okBefore = rectOf(r.dialog, IDOK);
        nameBefore = rectOf(r.dialog, edt1);
        RECT window{};
        GetWindowRect(r.dialog, &window);
        SetWindowPos(r.dialog, nullptr, 0, 0, window.right - window.left + 100, window.bottom - window.top + 60,
                     SWP_NOMOVE | SWP_NOZORDER);
        listAfter = rectOf(r.dialog, lst1);
        okAfter = rectOf(r.dialog, IDOK);
        nameAfter = rectOf(r.dialog, edt1);
        return IDCANCEL;
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_EQ(listAfter.right - listAfter.left, listBefore.right - listBefore.left + 100);
    EXPECT_EQ(listAfter.bottom - listAfter.top, listBefore.bottom - listBefore.top + 60);
    EXPECT_EQ(okAfter.left, okBefore.left + 100);
    EXPECT_EQ(okAfter.top, okBefore.top + 60);
    EXPECT_EQ(nameAfter.right - nameAfter.left, nameBefore.right - nameBefore.left + 100);
    EXPECT_EQ(nameAfter.top, nameBefore.top + 60);
}
