// The message box: button sets and the results they give, closing, keys, the owner disabled
// while it runs, driven by a script on the headless display.
#include "kpl/error.h"
#include "kpl/input.h"
#include "kpl/msgbox.h"
#include "ui_test_util.h"

using namespace kpl;

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(uitest::kHeadlessDisplay); }
    void TearDown() override { SetMessageBoxScript(nullptr); }
};

std::vector<int> ButtonsOf(HWND box)
{
    std::vector<int> ids;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ids.push_back(GetDlgCtrlID(c));
    return ids;
}

TEST_F(MessageBoxTest, ButtonSetsGiveTheirResults)
{
    struct Case {
        UINT type;
        std::vector<int> buttons;
        int answer;
        int result;
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK},
        {MB_OK | MB_ICONERROR, {IDOK}, IDCANCEL, IDOK}, // closing a lone OK box is OK
        {MB_OKCANCEL | MB_ICONINFORMATION, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, IDYES},
        {MB_YESNO, {IDYES, IDNO}, IDNO, IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) {
        std::vector<int> seen;
        SetMessageBoxScript([&](const MessageBoxRequest& r) {
            seen = ButtonsOf(r.box);
            return c.answer;
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"title", c.type), c.result) << "type " << c.type;
        EXPECT_EQ(seen, c.buttons) << "type " << c.type;
    }
}

TEST_F(MessageBoxTest, YesNoBoxCannotBeClosedAndRefusedAnswersFail)
{
    SetMessageBoxScript([](const MessageBoxRequest&) { return IDCANCEL; });
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"title", MB_YESNO), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetMessageBoxScript([](const MessageBoxRequest&) { return IDYES; });
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"title", MB_OKCANCEL), 0);
}

TEST_F(MessageBoxTest, RunsAsADialogOverItsDisabledOwner)
{
    HWND owner = CreateWindowEx(0, u"#32770", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    bool ownerEnabled = true;
    std::u16string caption, text;
    char16_t className[16] = {};
    LONG_PTR exStyle = 0;
    SetMessageBoxScript([&](const MessageBoxRequest& r) {
        ownerEnabled = IsWindowEnabled(owner);
        char16_t buffer[64] = {};
        GetWindowText(r.box, buffer, 64);
        caption = buffer;
        text = r.text;
        GetClassName(r.box, className, 16);
        exStyle = GetWindowLongPtr(r.box, GWL_EXSTYLE);
        EXPECT_EQ(r.owner, owner);
        RECT box{}, over{};
        GetWindowRect(r.box, &box);
        GetWindowRect(owner, &over);
        EXPECT_NEAR((box.left + box.right) / 2, (over.left + over.right) / 2, 2); // centred over the owner
        EXPECT_NEAR((box.top + box.bottom) / 2, (over.top + over.bottom) / 2, 2);
        EXPECT_GT(box.right - box.left, 80);
        return IDOK;
    });
    EXPECT_EQ(MessageBoxW(owner, u"Saved.", u"Notebook", MB_OK | MB_SYSTEMMODAL), IDOK);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(caption, u"Notebook");
    EXPECT_EQ(text, u"Saved.");
    EXPECT_EQ(std::u16string(className), u"#32770");
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    DestroyWindow(owner);
}

TEST_F(MessageBoxTest, EnterPressesTheFocusedButtonAndTabMovesOn)
{
    struct Case {
        int tabs;
        int result;
    };
    for (const Case c : {Case{0, IDYES}, Case{1, IDNO}, Case{2, IDCANCEL}, Case{3, IDYES}}) {
        int asked = 0;
        SetMessageBoxScript([&](const MessageBoxRequest&) {
            // Keys queued now reach the box through its dialog loop, each to the focus it then has.
            EXPECT_EQ(asked++, 0);
            for (int i = 0; i < c.tabs; ++i) PostMessage(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
            PostMessage(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
            return 0;
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Save changes?", u"t", MB_YESNOCANCEL), c.result) << c.tabs << " tabs";
    }
}

TEST_F(MessageBoxTest, EscapeCancels)
{
    SetMessageBoxScript([](const MessageBoxRequest&) {
        PostMessage(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        return 0;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"t", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"t", MB_OK), IDOK);
}

} // namespace
