// The edit windows: shown text with LF line breaks, ranges, the text and selection events, the
// password character and the context menu's states.
#include "FramekitTest.h"
#include "KWSControlHelpers.h"
#include "KWSEditWindowImpl.h"
#include "KWSModuleValues.h"
#include "kpl/clipboard.h"
#include "kpl/controls.h"
#include "kpl/menu.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSTextWindow.h"

using namespace kpl;

namespace {

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

enum class Make { Single, Multi, Password };

struct EditFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 300, 200);
        ASSERT_NE(parent, nullptr);
    }
    void Create(Make kind, const char16_t* text = u"")
    {
        KWSWindowFactory* f = Framekit::host->Factory();
        if (kind == Make::Single)
            ASSERT_TRUE(f->CreateEditWindow(u"field", 10, 10, 200, 24, KWS_STYLE_VISIBLE, 0, parent, text, &window));
        else if (kind == Make::Multi)
            ASSERT_TRUE(f->CreateMultiLineEditWindow(u"field", 10, 10, 200, 80, KWS_STYLE_VISIBLE, 0, parent, text,
                                                     &window));
        else
            ASSERT_TRUE(f->CreatePasswordEditWindow(u"field", 10, 10, 200, 24, KWS_STYLE_VISIBLE, 0, parent, text, u'*',
                                                    &window));
        ASSERT_TRUE(window->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&edit)));
        ASSERT_TRUE(window->AddListener(log.listener.Get()));
        hwnd = CoreOf(window)->GetWindowHandle();
        Drain();
    }
    void TearDown() override
    {
        if (edit != nullptr) edit->Release();
        if (window != nullptr) window->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    std::u16string Shown()
    {
        KDKPtr<KOSString> s;
        EXPECT_TRUE(edit->GetWindowText(&s));
        return TextOf(s.Get());
    }
    // Pumps until a selection-changed event came, or about a second passed.
    bool SelectionEventWithin(uint32_t ms)
    {
        const uint64_t end = GetTickCount64() + ms;
        while (GetTickCount64() < end) {
            FramekitHost::Pump(10);
            for (const Seen& s : log.Take(KWS_FAMILY_TEXT))
                if (s.code == 1) return true;
        }
        return false;
    }

    KWSWindow* parent = nullptr;
    KWSWindow* window = nullptr;
    KWSEditWindow* edit = nullptr;
    HWND hwnd = nullptr;
    EventLog log;
};

} // namespace

TEST_F(EditFixture, TypesAndTheShownTextWithLineBreaks)
{
    struct Case {
        Make kind;
        uint32_t type;
        DWORD style; // of the native control
    } cases[] = {{Make::Single, KWS_TYPE_EDIT, ES_AUTOHSCROLL},
                 {Make::Multi, KWS_TYPE_EDIT, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL},
                 {Make::Password, KWS_TYPE_PASSWORD_EDIT, ES_AUTOHSCROLL | ES_PASSWORD}};
    for (const Case& c : cases) {
        Create(c.kind, u"start");
        EXPECT_EQ(window->GetType(), c.type);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & c.style, c.style);
        KDKPtr<KOSString> name;
        ASSERT_TRUE(window->GetText(&name));
        EXPECT_EQ(TextOf(name.Get()), u"field");
        EXPECT_EQ(Shown(), u"start");
        EXPECT_EQ(window->GetElementCount(), 0u);
        edit->Release();
        window->Release();
        edit = nullptr;
        window = nullptr;
        Drain();
    }

    Create(Make::Multi);
    edit->SetWindowText(u"a\nb");
    EXPECT_EQ(KWSReadNativeText(hwnd), u"a\r\nb");
    EXPECT_EQ(SendMessage(hwnd, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(Shown(), u"a\nb");
}

TEST_F(EditFixture, RangesSelectionAndReplacement)
{
    Create(Make::Single, u"abcdefg");
    KDKPtr<KOSString> range;
    range.Attach(edit->GetTextRange(2, 5));
    EXPECT_EQ(TextOf(range.Get()), u"cde");
    range.Attach(edit->GetTextRange(-1, -1));
    EXPECT_EQ(TextOf(range.Get()), u"abcdefg");
    range.Attach(edit->GetTextRange(4, -1));
    EXPECT_EQ(TextOf(range.Get()), u"efg");

    EXPECT_TRUE(edit->SetSelection(1, 4));
    int32_t start = 0, end = 0;
    edit->GetSelection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    EXPECT_TRUE(edit->ReplaceSelection(u"XY"));
    EXPECT_EQ(Shown(), u"aXYefg");
    EXPECT_EQ(SendMessage(hwnd, EM_CANUNDO, 0, 0), TRUE); // undoable
    EXPECT_TRUE(edit->SetSelection(0, -1));
    edit->GetSelection(&start, &end);
    EXPECT_EQ(end, 6);

    EXPECT_EQ(edit->GetTextLimit(), 30000);
    EXPECT_TRUE(edit->SetTextLimit(12));
    EXPECT_EQ(edit->GetTextLimit(), 12);
    EXPECT_FALSE(edit->IsReadOnly());
    log.Clear();
    edit->SetReadOnly(true);
    EXPECT_TRUE(edit->IsReadOnly());
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_TEXT).empty());
    EXPECT_TRUE(log.Take(KWS_FAMILY_STATE).empty()); // no style-changed event either
}

TEST_F(EditFixture, TypingCastsTextChangedOnceAndTheCaretASelectionChange)
{
    Create(Make::Single, u"abc");
    // The poll's first look finds a selection after creation.
    EXPECT_TRUE(SelectionEventWithin(1000));
    window->SetFocus();
    Drain();
    SendMessage(hwnd, EM_SETSEL, 3, 3);
    FramekitHost::Pump(300);
    log.Clear();

    Key(static_cast<WORD>('Z'));
    Key(static_cast<WORD>('Z'), true);
    Drain();
    EXPECT_EQ(Shown(), u"abcz");
    std::vector<Seen> text = log.Take(KWS_FAMILY_TEXT);
    EXPECT_EQ(std::count(text.begin(), text.end(), Seen{KWS_FAMILY_TEXT, 0}), 1);

    // Moving the caret is seen by the poll within its 200 ms period; then nothing more.
    FramekitHost::Pump(300);
    log.Clear();
    Key(VK_LEFT);
    Key(VK_LEFT, true);
    EXPECT_TRUE(SelectionEventWithin(1000));
    FramekitHost::Pump(450);
    EXPECT_TRUE(log.Take(KWS_FAMILY_TEXT).empty());
}

TEST_F(EditFixture, SetTextCastsTextChangedOnceInBothKinds)
{
    for (Make kind : {Make::Single, Make::Multi}) {
        Create(kind);
        log.Clear();
        edit->SetWindowText(u"x");
        Drain();
        const std::vector<Seen> text = log.Take(KWS_FAMILY_TEXT);
        EXPECT_EQ(std::count(text.begin(), text.end(), Seen{KWS_FAMILY_TEXT, 0}), 1);
        edit->Release();
        window->Release();
        edit = nullptr;
        window = nullptr;
        Drain();
    }
}

TEST_F(EditFixture, APasswordFieldShowsItsCharacter)
{
    Create(Make::Password, u"secret");
    EXPECT_EQ(SendMessage(hwnd, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_EQ(Shown(), u"secret");
    // The shown run is as wide as six '*', not as the letters.
    HWND plain = nullptr;
    KWSWindow* other = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateEditWindow(u"plain", 10, 50, 200, 24, KWS_STYLE_VISIBLE, 0, parent,
                                                            u"******", &other));
    plain = CoreOf(other)->GetWindowHandle();
    EXPECT_EQ(SendMessage(hwnd, EM_POSFROMCHAR, 6, 0), SendMessage(plain, EM_POSFROMCHAR, 6, 0));
    other->Release();
}

namespace {

struct MenuLook {
    int ticks = 0;
    KWSWindowCoreImpl* core = nullptr;
    std::vector<bool> enabled; // undo, cut, copy, paste, delete, select all
};
MenuLook g_look;

void LookAtMenu(HWND, UINT, UINT_PTR, DWORD)
{
    if (++g_look.ticks == 1) {
        auto* menu = dynamic_cast<KWSMenuWindow*>(g_look.core->GetTrackedPopupMenu());
        const KWSEditMenuResources* set = KWSEditMenu();
        if (menu != nullptr && set != nullptr) {
            using R = KWSEditMenuResources;
            for (int c : {R::Undo, R::Cut, R::Copy, R::Paste, R::Delete, R::SelectAll})
                g_look.enabled.push_back(menu->IsItemEnabled(set->ids[c]));
        }
    }
    EndMenu();
}

} // namespace

TEST_F(EditFixture, TheContextMenuEnablesTheCommandsThatApply)
{
    Create(Make::Single, u"some text");
    ASSERT_NE(KWSEditMenu(), nullptr);
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();

    struct Case {
        int32_t start, end;
        std::vector<bool> enabled;
    } cases[] = {
        {3, 3, {false, false, false, false, false, true}},
        {0, 4, {false, true, true, false, true, true}},
    };
    for (const Case& c : cases) {
        edit->SetSelection(c.start, c.end);
        g_look = MenuLook{};
        g_look.core = CoreOf(window);
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, LookAtMenu);
        // The menu key: the point comes from the character before the selection's end.
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(0xFFFF, 0xFFFF));
        KillTimer(nullptr, timer);
        EXPECT_EQ(g_look.enabled, c.enabled) << c.start << ".." << c.end;
    }

    // Copy, then undo and paste apply.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(KWSEditMenu()->ids[KWSEditMenuResources::Copy], 0), 0);
    edit->ReplaceSelection(u"");
    g_look = MenuLook{};
    g_look.core = CoreOf(window);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, LookAtMenu);
    SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(0xFFFF, 0xFFFF));
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_look.enabled, (std::vector<bool>{true, false, false, true, false, true}));

    // Select all selects the whole text.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(KWSEditMenu()->ids[KWSEditMenuResources::SelectAll], 0), 0);
    int32_t start = -1, end = -1;
    edit->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
}
