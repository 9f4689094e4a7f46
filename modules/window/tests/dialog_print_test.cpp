// The print window: flags and ranges, the page list to the dialog's ranges and back, whole page
// numbers, the All choice kept disabled when it is not offered, and the printer context.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FramekitTest.h"
#include "KWSPrintWindowImpl.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"

using namespace kpl;

namespace {

KDKPtr<KWSPrintWindow> MakePrintWindow(uint32_t first, uint32_t last, uint32_t flags)
{
    KDKPtr<KWSPrintWindow> window;
    EXPECT_TRUE(Framekit::host->Factory()->CreatePrintWindow(first, last, flags, &window));
    return window;
}

// A control anywhere inside the dialog, by its id.
HWND Item(HWND dialog, int id)
{
    std::pair<int, HWND> search{id, nullptr};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM p) {
            auto* s = reinterpret_cast<std::pair<int, HWND>*>(p);
            if (GetDlgCtrlID(child) != s->first) return TRUE;
            s->second = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

std::u16string TextOf(HWND window)
{
    std::u16string text(static_cast<size_t>(GetWindowTextLength(window)) + 1, u'\0');
    GetWindowText(window, text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// Chooses "Print to file" with that path.
void PrintToFile(HWND dialog, const std::string& path)
{
    HWND printers = Item(dialog, kPrintPrinterListId);
    const LRESULT count = SendMessage(printers, LB_GETCOUNT, 0, 0);
    SendMessage(printers, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    SetWindowText(Item(dialog, kPrintFileNameId), std::u16string(path.begin(), path.end()).c_str());
}

std::vector<uint32_t> Pages(KWSPrintWindow* window)
{
    std::vector<uint32_t> pages;
    for (uint32_t i = 0; i < window->GetPageCount(); ++i) pages.push_back(window->GetPageAt(i));
    return pages;
}

class PrintWindow : public ::testing::Test {
protected:
    void TearDown() override { SetCommonDialogScript(nullptr); }
    std::string Temp(const char* name) { return Framekit::install->Root() + "/" + name; }
};

} // namespace

TEST_F(PrintWindow, FlagsDecideTheRangesThatCanBeChosen)
{
    struct Case {
        uint32_t flags;
        uint32_t initial;
    };
    const Case cases[] = {
        {KWS_PRINT_ALL | KWS_PRINT_SELECTION | KWS_PRINT_CURRENT_PAGE, KWS_PRINT_SELECTION},
        {KWS_PRINT_ALL | KWS_PRINT_CURRENT_PAGE, KWS_PRINT_CURRENT_PAGE},
        {KWS_PRINT_ALL | KWS_PRINT_PAGES, KWS_PRINT_ALL},
        {0, KWS_PRINT_PAGES},
    };
    for (const Case& c : cases) EXPECT_EQ(MakePrintWindow(1, 5, c.flags)->GetRange(), c.initial) << c.flags;

    KDKPtr<KWSPrintWindow> window = MakePrintWindow(1, 5, KWS_PRINT_ALL | KWS_PRINT_PAGES);
    EXPECT_EQ(window->GetType(), KWS_TYPE_PRINT_DIALOG);
    window->SetRange(KWS_PRINT_PAGES);
    window->AddPage(4);
    window->AddPage(2);
    window->AddPage(4);
    window->RemovePage(4);
    EXPECT_EQ(Pages(window.Get()), (std::vector<uint32_t>{2, 4}));
    window->SetRange(KWS_PRINT_SELECTION); // not offered: refused, the list stays
    EXPECT_EQ(window->GetRange(), KWS_PRINT_PAGES);
    EXPECT_EQ(window->GetPageCount(), 2u);
    window->SetFlags(KWS_PRINT_ALL | KWS_PRINT_CURRENT_PAGE); // pages no longer offered
    EXPECT_EQ(window->GetRange(), KWS_PRINT_CURRENT_PAGE);
    EXPECT_EQ(window->GetPageCount(), 0u);
    window->SetPageRange(3, 70000);
    EXPECT_EQ(window->GetMinPage(), 3u);
    EXPECT_EQ(window->GetMaxPage(), 70000u);

    using R = std::vector<std::pair<DWORD, DWORD>>;
    auto ranges = [](const std::vector<uint32_t>& pages) {
        R out;
        for (const PRINTPAGERANGE& r : KWSPrintWindowImpl::RangesOf(pages)) out.emplace_back(r.nFromPage, r.nToPage);
        return out;
    };
    EXPECT_EQ(ranges({1, 2, 3, 7, 9, 10}), (R{{1, 3}, {7, 7}, {9, 10}}));
    EXPECT_EQ(ranges({5, 4, 0xFFFFFFFF, 0}), (R{{5, 5}, {4, 4}, {0xFFFFFFFF, 0xFFFFFFFF}, {0, 0}}));
    EXPECT_EQ(ranges({}), R{});
}

TEST_F(PrintWindow, ThePageListOpensAsRangesAndComesBackAsPages)
{
    KDKPtr<KWSPrintWindow> window = MakePrintWindow(1, 20, KWS_PRINT_ALL | KWS_PRINT_PAGES);
    window->SetRange(KWS_PRINT_PAGES);
    for (uint32_t page : {1, 2, 3, 7, 9, 10}) window->AddPage(page);
    std::u16string shown;
    bool pagesChosen = false;
    const std::string target = Temp("ranges.pdf");
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shown = TextOf(Item(r.dialog, kPrintPageListId));
        pagesChosen = SendMessage(Item(r.dialog, kPrintPagesId), BM_GETCHECK, 0, 0) == BST_CHECKED;
        SetWindowText(Item(r.dialog, kPrintPageListId), u"2-4");
        PrintToFile(r.dialog, target);
        return IDOK;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shown, u"1-3, 7, 9-10");
    EXPECT_TRUE(pagesChosen);
    EXPECT_EQ(window->GetRange(), KWS_PRINT_PAGES);
    EXPECT_EQ(Pages(window.Get()), (std::vector<uint32_t>{2, 3, 4}));

    // All pages chosen: the list empties; a cancel changes nothing.
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SendMessage(Item(r.dialog, kPrintAllId), BM_CLICK, 0, 0);
        return IDOK;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(window->GetRange(), KWS_PRINT_ALL);
    EXPECT_EQ(window->GetPageCount(), 0u);
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SendMessage(Item(r.dialog, kPrintPagesId), BM_CLICK, 0, 0);
        return IDCANCEL;
    });
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_EQ(window->GetRange(), KWS_PRINT_ALL);
    KDKPtr<KGSGraphics> none;
    EXPECT_FALSE(window->GetPrinterGraphics(&none));
}

TEST_F(PrintWindow, PagesBeyondSixteenBitsAndManyRangesArriveWhole)
{
    KDKPtr<KWSPrintWindow> window = MakePrintWindow(1, 70000, KWS_PRINT_ALL | KWS_PRINT_PAGES);
    window->SetRange(KWS_PRINT_PAGES);
    for (uint32_t page = 1; page <= 200; page += 2) window->AddPage(page); // 100 ranges
    std::u16string shown;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        shown = TextOf(Item(r.dialog, kPrintPageListId));
        SetWindowText(Item(r.dialog, kPrintPageListId), u"69998-70000");
        PrintToFile(r.dialog, Temp("whole.pdf"));
        return IDOK;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(shown.substr(0, 9), u"1, 3, 5, ");
    EXPECT_NE(shown.find(u", 199"), std::u16string::npos);
    EXPECT_EQ(Pages(window.Get()), (std::vector<uint32_t>{69998, 69999, 70000}));

    // A page outside the document keeps the dialog open until it is mended.
    int asked = 0;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        ++asked;
        SetWindowText(Item(r.dialog, kPrintPageListId), u"70001");
        PrintToFile(r.dialog, Temp("whole.pdf"));
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        const bool stillOpen = IsWindow(r.dialog);
        SetWindowText(Item(r.dialog, kPrintPageListId), u"1-70000");
        return stillOpen ? IDOK : 0;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->GetPageCount(), 70000u);
    EXPECT_EQ(window->GetPageAt(69999), 70000u);
}

TEST_F(PrintWindow, AllStaysDisabledWhenItIsNotOffered)
{
    KDKPtr<KWSPrintWindow> window = MakePrintWindow(1, 3, KWS_PRINT_PAGES | KWS_PRINT_SELECTION);
    EventLog log;
    window->AddListener(log.listener.Get());
    bool enabledAfter = true, enabledAtStart = true, selectionEnabled = false;
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        HWND all = Item(r.dialog, kPrintAllId);
        enabledAtStart = IsWindowEnabled(all);
        EnableWindow(all, true);
        SetWindowLongPtr(all, GWL_STYLE, GetWindowLongPtr(all, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_DISABLED));
        enabledAfter = IsWindowEnabled(all);
        selectionEnabled = IsWindowEnabled(Item(r.dialog, kPrintSelectionId));
        return IDCANCEL;
    });
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_FALSE(enabledAtStart);
    EXPECT_FALSE(enabledAfter);
    EXPECT_TRUE(selectionEnabled);
    // The dialog was adopted: its initialisation reached the window's listeners.
    const std::vector<Seen> states = log.Take(KWS_FAMILY_STATE);
    EXPECT_NE(std::find(states.begin(), states.end(), Seen{KWS_FAMILY_STATE, KWS_STATE_DIALOG_INITIALISED}),
              states.end());
    window->RemoveListener(log.listener.Get());
}

TEST_F(PrintWindow, ASecondPrinterContextIsRefused)
{
    KDKPtr<KWSPrintWindow> window = MakePrintWindow(1, 1, KWS_PRINT_ALL);
    const std::string target = Temp("once.pdf");
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        PrintToFile(r.dialog, target);
        return IDOK;
    });
    ASSERT_EQ(window->DoModal(nullptr), 1u);
    KDKPtr<KGSGraphics> first, second;
    EXPECT_TRUE(window->GetPrinterGraphics(&first));
    EXPECT_TRUE(first.IsValid());
    EXPECT_FALSE(window->GetPrinterGraphics(&second));
    EXPECT_FALSE(second.IsValid());
}
