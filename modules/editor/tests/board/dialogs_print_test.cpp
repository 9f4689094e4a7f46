// The page dialogs and printing through the window module's print window to a file.
#include <fstream>
#include <sstream>

#include "BoardTest.h"
#include "dialogs/EditorDialogDriver.h"
#include "dialogs/TransitionSamples.h"
#include "kom/KOMObject.h"
#include "kpl/commdlg.h"
#include "kpl/window.h"

namespace {

size_t PdfPages(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string pdf = bytes.str();
    if (pdf.rfind("%PDF", 0) != 0) return 0;
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    return pages;
}

class DialogTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        MakeBoard(KOM_DM_INSERT_PAGES | KOM_DM_INSERT_BACKGROUND | KOM_DM_PAGE_TRANSITIONS);
        KDKPtr<KOMDocumentObject> document = Document();
        for (int i = 0; i < 2; ++i) document->AddPage(NewPage().Get());
        document->ClearUndo();
    }
    void TearDown() override
    {
        kpl::SetCommonDialogScript(nullptr);
        BoardTest::TearDown();
    }
    // The view selects the document's pages at `indices`.
    void SelectPages(std::initializer_list<uint32_t> indices)
    {
        KDKPtr<KOMSelectionObject> selection;
        ASSERT_TRUE(factory->CreateSelection(4, 0, 0, 0, 0, Document().Get(), &selection));
        for (uint32_t i : indices) selection->SelectObject(PageAt(Document().Get(), i).Get());
        board->selection = selection.Get();
    }
};

} // namespace

TEST_F(DialogTest, TheGridDialogChangesTheModulesSettingsOnlyWhenAskedTo)
{
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    const uint32_t moduleSpacing = settings->GetGridSpacing();
    for (bool save : {false, true}) {
        const uint32_t spacing = moduleSpacing + (save ? 7 : 3);
        {
            EditorDialogDriver driver({EditorDialogDriver::Shown(KOMResourceString(u"STR_GRID_SETTINGS")),
                                       EditorDialogDriver::Type(u"EDIT_GRID_SPACING",
                                                                kpl::FromUtf8(std::to_string(spacing))),
                                       EditorDialogDriver::Check(u"CHECK_BOX_DISPLAY_GRID", true),
                                       EditorDialogDriver::Check(u"CHECK_BOX_SAVE_SETTINGS", save),
                                       EditorDialogDriver::Command(1)});
            EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_GRID_DIALOG, nullptr));
        }
        EXPECT_EQ(manager->GetGridSpacing(), spacing);
        EXPECT_TRUE(manager->GetDisplayGrid());
        EXPECT_EQ(settings->GetGridSpacing(), save ? spacing : moduleSpacing);
    }
}

TEST_F(DialogTest, TheTransitionDialogGetsTheSelectionAndCancelledDialogsChangeNothing)
{
    TransitionSamples samples;
    samples.Write("page_one.ink", {{u"", {}}, {u"Spin", {TransitionStep(KOM_ANIMATION_ROTATION, 0, 1, TransitionFloat(90))}}});
    SelectPages({1});
    // A page selection: the dialog offers the selected pages and the whole notebook, not the
    // current page.
    std::vector<std::u16string> scopes;
    const size_t redraws = board->log.Count("Redraw");
    {
        EditorDialogDriver driver({EditorDialogDriver::Shown(KOMResourceString(u"STR_PAGE_TRANSITION")),
                                   EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                       auto scope = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_APPLY_TO",
                                                                                             IID_KWSListWindow);
                                       for (uint16_t i = 0; scope.IsValid() && i < scope->GetItemCount(); ++i) {
                                           KDKPtr<KOSString> text;
                                           scope->GetItemText(scope->GetItemID(i), &text);
                                           scopes.push_back(KOMText(text.Get()));
                                       }
                                   }),
                                   EditorDialogDriver::Command(2)});
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_TRANSITION_DIALOG, nullptr));
    }
    EXPECT_EQ(scopes, (std::vector<std::u16string>{u"Selected pages", u"All pages"}));
    EXPECT_EQ(board->log.Count("Redraw"), redraws);
    EXPECT_FALSE(Document()->CanUndo());

    // A disabled host window (a modal window of the host is open): no dialog at all.
    host->SetEnabled(false);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_TRANSITION_DIALOG, nullptr));
    host->SetEnabled(true);
    EXPECT_FALSE(Document()->CanUndo());
}

TEST_F(DialogTest, PrintingToAFilePrintsTheChosenExistingPages)
{
    struct Case {
        const char* name;
        std::u16string typed; // empty: confirmed as preselected
        size_t pages;
        bool lastPageGoes = false; // while the window is open (the window refuses numbers beyond
                                   // the notebook's last page as it opened)
    };
    const Case cases[] = {{"selected", u"", 2}, {"typed", u"1", 1}, {"a number without its page", u"1, 3", 1, true}};
    board->scopes[5] = 0; // this view prints no current page
    SelectPages({0, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder + "/" + c.name + ".pdf";
        std::u16string preselected;
        kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest& r) {
            std::pair<int, kpl::HWND> found[3] = {
                {kpl::kPrintPrinterListId, nullptr}, {kpl::kPrintFileNameId, nullptr}, {kpl::kPrintPageListId, nullptr}};
            kpl::EnumChildWindows(
                r.dialog,
                [](kpl::HWND child, kpl::LPARAM p) {
                    for (auto& f : *reinterpret_cast<std::pair<int, kpl::HWND>(*)[3]>(p))
                        if (kpl::GetDlgCtrlID(child) == f.first) f.second = child;
                    return kpl::TRUE;
                },
                reinterpret_cast<kpl::LPARAM>(&found));
            const kpl::LRESULT count = kpl::SendMessage(found[0].second, kpl::LB_GETCOUNT, 0, 0);
            kpl::SendMessage(found[0].second, kpl::LB_SETCURSEL, static_cast<kpl::WPARAM>(count - 1), 0);
            kpl::SetWindowText(found[1].second, kpl::FromUtf8(target).c_str());
            char16_t text[64] = {};
            kpl::GetWindowText(found[2].second, text, 64);
            preselected = text;
            if (!c.typed.empty()) kpl::SetWindowText(found[2].second, c.typed.c_str());
            if (c.lastPageGoes) Document()->RemovePageAt(2);
            return kpl::IDOK;
        });
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PRINT, nullptr));
        std::u16string compact;
        for (char16_t ch : preselected)
            if (ch != u' ') compact += ch;
        EXPECT_EQ(compact, u"1,3") << "the selected pages, as page numbers";
        EXPECT_EQ(PdfPages(target), c.pages);
        std::ifstream file(target, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        EXPECT_NE(bytes.str().find("Untitled"), std::string::npos);
    }
}
