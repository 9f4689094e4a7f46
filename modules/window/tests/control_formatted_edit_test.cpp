// The formatted edit window: formats through its interface, RTF in and out, the zoom of its
// transform, the paste guard, growth while typing, ranges, events and the context menu.
#include <algorithm>

#include "FramekitTest.h"
#include "KWSEditWindowImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/caret.h"
#include "kpl/clipboard.h"
#include "kpl/menu.h"
#include "kpl/richedit.h"
#include "kws/KWSFormattedEditWindow.h"
#include "kws/KWSMenuWindow.h"

using namespace kpl;

namespace {

std::u16string FormattedTextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

void PutOnClipboard(const char* rtf)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t size = std::char_traits<char>::length(rtf) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::copy_n(rtf, size, static_cast<char*>(GlobalLock(block)));
    GlobalUnlock(block);
    SetClipboardData(RegisterClipboardFormatW(CF_RTF), block);
    CloseClipboard();
}

struct FormattedEditFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 500, 400);
        ASSERT_NE(parent, nullptr);
    }
    void Create(const char16_t* text = u"", uint32_t style = KWS_STYLE_VISIBLE, KOSTransform* transform = nullptr,
                float width = 200, float height = 80)
    {
        KWSWindowFactory* f = Framekit::host->Factory();
        ASSERT_TRUE(f->CreateFormattedEditWindow(u"rich", 10, 10, width, height, style, 0, parent, text, transform,
                                                 &window));
        ASSERT_TRUE(window->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&edit)));
        ASSERT_TRUE(window->AddListener(log.listener.Get()));
        hwnd = CoreOf(window)->GetWindowHandle();
        Drain();
        log.Clear();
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
        return FormattedTextOf(s.Get());
    }
    void CtrlV()
    {
        Key(VK_CONTROL);
        Key(static_cast<WORD>('V'));
        Key(static_cast<WORD>('V'), true);
        Key(VK_CONTROL, true);
        Drain();
    }

    KWSWindow* parent = nullptr;
    KWSWindow* window = nullptr;
    KWSFormattedEditWindow* edit = nullptr;
    HWND hwnd = nullptr;
    EventLog log;
};

TEST_F(FormattedEditFixture, ColoursDropAlphaAndReadBackOpaque)
{
    Create(u"colour");
    EXPECT_EQ(window->GetType(), static_cast<uint32_t>(KWS_TYPE_FORMATTED_EDIT));
    edit->SetSelection(0, -1);
    edit->SetTextColor(0x80112233);
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    SendMessage(hwnd, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    EXPECT_EQ(f.crTextColor, 0x332211u);
    EXPECT_EQ(edit->GetTextColor(), 0xFF112233u);

    edit->SetSelection(0, 2);
    edit->SetTextColor(0xFF00FF00);
    edit->SetSelection(1, 4); // mixed colours
    EXPECT_EQ(edit->GetTextColor(), 0xFFFFFFu);

    // The background: stored as given; the system window colour before any is set.
    EXPECT_EQ(edit->GetBackgroundColor(), 0xFF000000u | ((GetSysColor(COLOR_WINDOW) & 0xFF) << 16) |
                                              (GetSysColor(COLOR_WINDOW) & 0xFF00) | ((GetSysColor(COLOR_WINDOW) >> 16) & 0xFF));
    EXPECT_TRUE(edit->SetBackgroundColor(0xFF445566));
    EXPECT_EQ(edit->GetBackgroundColor(), 0xFF445566u);
}

TEST_F(FormattedEditFixture, StylesSizesAndFacesAreAlikeOverTheSelectionOrMixed)
{
    Create(u"plain text");
    edit->SetSelection(0, -1);
    EXPECT_EQ(edit->GetFontStyleMask(), 0xFu); // plain text: no script bit
    EXPECT_EQ(edit->GetFontStyle(), 0u);

    edit->SetSelection(6, 10);
    edit->SetFontStyle(0x30, 0x30); // superscript wins over subscript
    EXPECT_EQ(edit->GetFontStyle(), 0x10u);
    EXPECT_EQ(edit->GetFontStyleMask() & 0x10u, 0x10u);
    edit->SetFontStyle(0x05, 0x05);
    EXPECT_EQ(edit->GetFontStyle(), 0x15u);
    edit->SetSelection(0, 10);
    EXPECT_EQ(edit->GetFontStyleMask() & 0x35u, 0u); // bold, underline and script differ
    EXPECT_EQ(edit->GetFontStyle(), 0u);

    edit->SetSelection(0, 5);
    edit->SetFontSize(18);
    EXPECT_EQ(edit->GetFontSize(), 18);
    edit->SetFontName(u"Liberation Serif Condensed Extra Long Family"); // 44 characters
    KDKPtr<KOSString> face;
    ASSERT_TRUE(edit->GetFontName(&face));
    EXPECT_EQ(FormattedTextOf(face.Get()), u"Liberation Serif Condensed Extr");
    edit->SetSelection(0, -1);
    EXPECT_EQ(edit->GetFontSize(), 0);
    KDKPtr<KOSString> mixed;
    EXPECT_FALSE(edit->GetFontName(&mixed));
    EXPECT_FALSE(mixed.IsValid());
}

TEST_F(FormattedEditFixture, AnEmptyWindowFormatsEverythingTypedLaterTextOnlyTheInsertionPoint)
{
    Create();
    edit->SetFontSize(30);
    edit->ReplaceSelection(u"big");
    edit->SetSelection(0, -1);
    EXPECT_EQ(edit->GetFontSize(), 30);
    edit->SetSelection(3, 3);
    edit->SetFontSize(10);
    edit->SetSelection(0, -1);
    EXPECT_EQ(edit->GetFontSize(), 30); // nothing typed yet: the text kept its size
}

TEST_F(FormattedEditFixture, AlignmentAndBulletsReadMinusOneWhenParagraphsDiffer)
{
    Create(u"left\ncentre\njustified");
    edit->SetSelection(6, 6);
    edit->SetAlignment(2);
    EXPECT_EQ(edit->GetAlignment(), 2);
    edit->SetSelection(0, 7);
    EXPECT_EQ(edit->GetAlignment(), -1);
    edit->SetSelection(14, 14);
    PARAFORMAT justify{};
    justify.cbSize = sizeof justify;
    justify.dwMask = PFM_ALIGNMENT;
    justify.wAlignment = PFA_JUSTIFY;
    SendMessage(hwnd, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&justify));
    EXPECT_EQ(edit->GetAlignment(), -1);

    edit->SetSelection(0, 0);
    edit->SetBullet(1);
    EXPECT_EQ(edit->IsBullet(), 1);
    edit->SetSelection(0, 7);
    EXPECT_EQ(edit->IsBullet(), -1);
    edit->SetSelection(0, 0);
    edit->SetBullet(0);
    EXPECT_EQ(edit->IsBullet(), 0);
}

TEST_F(FormattedEditFixture, RtfRoundTripsKeepTheFormatsAndCarryNoCr)
{
    Create();
    const char16_t* rtf = u"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss DejaVu Sans;}}{\\colortbl;\\red255\\green0\\blue0;}\n"
                          u"\\pard\\qc\\f0\\fs40\\cf1\\b Title\\b0\\par\n"
                          u"\\pard{\\pntext \\'95\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb \\'95}}\\fs24\\cf0 item\\par}";
    EXPECT_TRUE(edit->SetRtf(rtf));
    EXPECT_EQ(Shown(), u"Title\nitem");
    edit->SetSelection(0, 5);
    EXPECT_EQ(edit->GetFontStyle() & 1u, 1u);
    EXPECT_EQ(edit->GetFontSize(), 20);
    EXPECT_EQ(edit->GetTextColor(), 0xFFFF0000u);
    EXPECT_EQ(edit->GetAlignment(), 2);
    EXPECT_EQ(edit->IsBullet(), 0);
    edit->SetSelection(7, 7);
    EXPECT_EQ(edit->IsBullet(), 1);
    EXPECT_EQ(edit->GetFontSize(), 12);

    KDKPtr<KOSString> out;
    ASSERT_TRUE(edit->GetRtf(&out));
    const std::u16string saved = FormattedTextOf(out.Get());
    EXPECT_EQ(saved.find(u'\r'), std::u16string::npos);
    EXPECT_EQ(saved.rfind(u"{\\rtf", 0), 0u);

    // Into a second window: the same formats.
    KWSWindow* other = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateFormattedEditWindowDefault(u"copy", 10, 120, 200, 80,
                                                                            KWS_STYLE_VISIBLE, 0, parent, u"", &other));
    KDKPtr<KWSFormattedEditWindow> second;
    ASSERT_TRUE(other->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&second)));
    second->SetRtf(saved.c_str());
    second->SetSelection(0, 5);
    EXPECT_EQ(second->GetFontSize(), 20);
    EXPECT_EQ(second->GetTextColor(), 0xFFFF0000u);
    EXPECT_EQ(second->GetAlignment(), 2);
    second->SetSelection(7, 7);
    EXPECT_EQ(second->IsBullet(), 1);
    KDKPtr<KOSString> again;
    ASSERT_TRUE(second->GetRtf(&again));
    EXPECT_EQ(FormattedTextOf(again.Get()), saved);

    // RTF into the selection.
    second->SetSelection(0, 5);
    second->ReplaceSelectionRtf(u"{\\rtf1 {\\i Head}}");
    second->SetSelection(0, 4);
    EXPECT_EQ(second->GetFontStyle() & 2u, 2u);
    other->Release();
}

TEST_F(FormattedEditFixture, TextRangesTakeAStartAndAnEnd)
{
    Create(u"hello world");
    struct Case {
        int32_t start, end;
        const char16_t* text;
    } cases[] = {{2, 5, u"llo"}, {0, -1, u"hello world"}, {6, 100, u"world"}};
    for (const Case& c : cases) {
        KDKPtr<KOSString> range;
        range.Attach(edit->GetTextRange(c.start, c.end));
        EXPECT_EQ(FormattedTextOf(range.Get()), c.text) << c.start << ".." << c.end;
    }
}

TEST_F(FormattedEditFixture, TheTransformsScaleSetsTheZoomWhenFocused)
{
    ASSERT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
    struct Case {
        double scale;
        int numerator, denominator;
    } cases[] = {{200, 64, 1}, {0.001, 1, 64}, {1.5, 3, 2}};
    for (const Case& c : cases) {
        KDKPtr<KOSTransform> scaling;
        ASSERT_TRUE(KDKGeometryFactory->CreateScaling(c.scale, c.scale, &scaling));
        Create(u"zoom", KWS_STYLE_VISIBLE, scaling.Get());
        window->SetFocus();
        Drain();
        int n = 0, d = 0;
        SendMessage(hwnd, EM_GETZOOM, reinterpret_cast<WPARAM>(&n), reinterpret_cast<LPARAM>(&d));
        EXPECT_EQ(std::make_pair(n, d), std::make_pair(c.numerator, c.denominator)) << c.scale;
        edit->Release();
        edit = nullptr;
        window->Release();
        window = nullptr;
    }
}

TEST_F(FormattedEditFixture, RtfWithPicturesOnTheClipboardIsNotPastedByKeysOrOffered)
{
    Create(u"[]");
    window->SetFocus();
    Drain();
    struct Case {
        const char* rtf;
        bool offered;
    } cases[] = {
        {"{\\rtf1 {\\pict\\pngblip 89504e47}pic}", false},
        {"{\\rtf1 {\\b plain}}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        edit->SetWindowText(u"[]");
        edit->SetSelection(1, 1);
        PutOnClipboard(c.rtf);
        EXPECT_EQ(edit->CanPaste(), c.offered);
        CtrlV();
        EXPECT_EQ(Shown(), c.offered ? u"[plain]" : u"[]");
    }
    // Paste itself is not guarded; the reader leaves the picture out.
    PutOnClipboard("{\\rtf1 {\\pict\\pngblip 89504e47}pic}");
    edit->SetWindowText(u"[]");
    edit->SetSelection(1, 1);
    edit->Paste();
    EXPECT_EQ(Shown(), u"[pic]");
}

TEST_F(FormattedEditFixture, AutoSizedWindowsGrowWhileTyping)
{
    struct Case {
        uint32_t flags;
        bool widens;
    } cases[] = {
        {KWS_FORMATTED_EDIT_AUTOSIZE | KWS_FORMATTED_EDIT_NOWRAP, true},
        {KWS_FORMATTED_EDIT_AUTOSIZE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Create(u"", KWS_STYLE_VISIBLE | c.flags, nullptr, 40, 20);
        float w0 = 0, h0 = 0;
        window->GetSize(&w0, &h0);
        SetFocus(hwnd);
        const auto xOf = [&](int index) {
            return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(SendMessage(hwnd, EM_POSFROMCHAR, index, 0))));
        };
        const auto yOf = [&](int index) {
            return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(SendMessage(hwnd, EM_POSFROMCHAR, index, 0))));
        };
        const int16_t left = xOf(0), top = yOf(0);
        const std::u16string_view typed = u"a rather long line of text";
        for (char16_t ch : typed) SendMessage(hwnd, WM_CHAR, ch, 0);
        Drain();
        float w1 = 0, h1 = 0;
        window->GetSize(&w1, &h1);
        if (c.widens) EXPECT_GT(w1, w0 + 50);
        else EXPECT_EQ(w1, w0);
        // The grown window shows its text from the first character, the caret after the last.
        EXPECT_EQ(xOf(0), left);
        EXPECT_EQ(yOf(0), top);
        POINT caret{};
        ASSERT_TRUE(GetCaretPos(&caret));
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(caret.x, xOf(static_cast<int>(typed.size())));
        EXPECT_GT(caret.x, left);
        EXPECT_LT(caret.x, client.right);
        EXPECT_LT(caret.y, client.bottom);
        // A new line grows the window at once, before anything is typed on it.
        SendMessage(hwnd, WM_CHAR, u'\r', 0);
        Drain();
        float w2 = 0, h2 = 0;
        window->GetSize(&w2, &h2);
        EXPECT_GT(h2, h1);
        EXPECT_EQ(Shown().substr(0, 8), u"a rather");
        edit->Release();
        edit = nullptr;
        window->Release();
        window = nullptr;
    }
}

// SetSize gives the text the whole new size; the window still grows and shrinks with its text
// afterwards (the formatting rectangle follows the window rather than keeping the old size).
TEST_F(FormattedEditFixture, AutoSizedWindowsFollowTheirTextAfterSetSize)
{
    Create(u"", KWS_STYLE_VISIBLE | KWS_FORMATTED_EDIT_AUTOSIZE, nullptr, 200, 20);
    ASSERT_TRUE(window->SetSize(200, 120));
    SetFocus(hwnd);
    const auto lineHeight = [&] {
        float w = 0, h = 0;
        window->GetClientSize(&w, &h);
        return h;
    };
    SendMessage(hwnd, WM_CHAR, u'a', 0);
    Drain();
    const float one = lineHeight();
    EXPECT_GT(one, 8.0f);
    EXPECT_LT(one, 60.0f);
    for (char16_t ch : std::u16string_view(u"bc")) SendMessage(hwnd, WM_CHAR, ch, 0);
    Drain();
    EXPECT_EQ(lineHeight(), one);
    SendMessage(hwnd, WM_CHAR, u'\r', 0);
    SendMessage(hwnd, WM_CHAR, u'd', 0);
    Drain();
    EXPECT_GT(lineHeight(), one + 4);
    RECT client{}, format{};
    GetClientRect(hwnd, &client);
    SendMessage(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ(format.bottom - format.top, client.bottom - client.top);
    // A click on the text lands in the window and places the caret there.
    const auto at = static_cast<uintptr_t>(SendMessage(hwnd, EM_POSFROMCHAR, 1, 0));
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(LOWORD(at), HIWORD(at) + 2));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(LOWORD(at), HIWORD(at) + 2));
    int32_t start = -1, end = -1;
    edit->GetSelection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 1);
}

TEST_F(FormattedEditFixture, ReadOnlyChangesCastTheirOwnTextEventOnly)
{
    Create(u"text");
    edit->SetReadOnly(true);
    Drain();
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_EQ(log.Take(KWS_FAMILY_TEXT), (std::vector<Seen>{{KWS_FAMILY_TEXT, 2}}));
    EXPECT_TRUE(log.Take(KWS_FAMILY_STATE).empty());

    edit->SetReadOnly(false);
    Drain();
    log.Clear();
    edit->ReplaceSelection(u"more ");
    Drain();
    std::vector<Seen> text = log.Take(KWS_FAMILY_TEXT);
    EXPECT_EQ(std::count(text.begin(), text.end(), Seen{KWS_FAMILY_TEXT, 0}), 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), Seen{KWS_FAMILY_TEXT, 1}), 1);
}

struct FormattedMenuLook {
    KWSWindowCoreImpl* core = nullptr;
    std::vector<bool> enabled; // undo, redo, cut, copy, paste, delete
    std::vector<bool> checked; // align left, centre, right
    uint16_t choose = 0; // sent as the menu's WM_COMMAND while the menu is up
    HWND hwnd = nullptr;
    LRESULT alignmentWhileUp = -2; // what the control answered then
};
FormattedMenuLook g_formattedLook;

void LookAtFormattedMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    auto* menu = dynamic_cast<KWSMenuWindow*>(g_formattedLook.core->GetTrackedPopupMenu());
    const KWSEditMenuResources* set = KWSEditMenu();
    if (menu != nullptr && set != nullptr) {
        using R = KWSEditMenuResources;
        for (int c : {R::Undo, R::Redo, R::Cut, R::Copy, R::Paste, R::Delete})
            g_formattedLook.enabled.push_back(menu->IsItemEnabled(set->ids[c]));
        for (int c : {R::AlignLeft, R::AlignCentre, R::AlignRight})
            g_formattedLook.checked.push_back(menu->IsItemChecked(set->ids[c]));
    }
    if (g_formattedLook.choose != 0) {
        SendMessage(g_formattedLook.hwnd, WM_COMMAND, MAKEWPARAM(g_formattedLook.choose, 0), 0);
        PARAFORMAT f{};
        f.cbSize = sizeof f;
        SendMessage(g_formattedLook.hwnd, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
        g_formattedLook.alignmentWhileUp = f.wAlignment;
    }
    EndMenu();
}

TEST_F(FormattedEditFixture, TheContextMenuShowsTheStatesAndRunsItsCommandsAfterClosing)
{
    Create(u"some text");
    ASSERT_NE(KWSEditMenu(), nullptr);
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    auto look = [&](uint16_t choose = 0) {
        g_formattedLook = FormattedMenuLook{};
        g_formattedLook.core = CoreOf(window);
        g_formattedLook.choose = choose;
        g_formattedLook.hwnd = hwnd;
        SetTimer(nullptr, 0, 20, LookAtFormattedMenu);
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(0xFFFF, 0xFFFF));
    };
    edit->SetSelection(2, 2);
    look();
    EXPECT_EQ(g_formattedLook.enabled, (std::vector<bool>{false, false, false, false, false, false}));
    EXPECT_EQ(g_formattedLook.checked, (std::vector<bool>{true, false, false}));

    // A command chosen while the menu is up runs once the menu has gone.
    const KWSEditMenuResources* set = KWSEditMenu();
    edit->SetSelection(0, 4);
    look(set->ids[KWSEditMenuResources::AlignCentre]);
    EXPECT_EQ(g_formattedLook.alignmentWhileUp, PFA_LEFT);
    Drain();
    EXPECT_EQ(edit->GetAlignment(), 2);
    look();
    EXPECT_EQ(g_formattedLook.enabled, (std::vector<bool>{true, false, true, true, false, true}));
    EXPECT_EQ(g_formattedLook.checked, (std::vector<bool>{false, true, false}));
}

} // namespace
