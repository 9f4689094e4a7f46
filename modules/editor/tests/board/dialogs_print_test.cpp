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

KOS_POINTF SecondCorner(KOMObject* object)
{
    KOS_POINTF a{}, b{};
    float rotation = 0;
    object->GetRect(&a, &b, &rotation);
    return b;
}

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
    // A collection of the document's pages at `indices`.
    KDKPtr<KOSCollection> Pages(std::initializer_list<uint32_t> indices)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (uint32_t i : indices) list->AddTail(PageAt(Document().Get(), i).Get());
        return KDKPtr<KOSCollection>(list.Get());
    }
};

} // namespace

TEST_F(DialogTest, AWidthOnlyPageSizeKeepsHeightsAndOneUndoRestoresPagesNotTheTemplate)
{
    SelectPages({0, 2});
    bool useCurrent = true;
    float offeredWidth = 0;
    KSAPageSettingsDlg::SetScript([&](KSAPageSettingsDlg& dialog) {
        useCurrent = dialog.useCurrentPage;
        offeredWidth = dialog.width;
        dialog.width = 800;
        dialog.height = 10;
        dialog.widthChanged = true;
        dialog.applyToNewPages = true;
        dialog.pages = Pages({0, 2});
        return 1u;
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    EXPECT_FALSE(useCurrent) << "a page selection";
    EXPECT_FLOAT_EQ(offeredWidth, 1024) << "the template's width";
    for (uint32_t i : {0u, 2u}) {
        EXPECT_FLOAT_EQ(SecondCorner(PageAt(Document().Get(), i).Get()).x, 800);
        EXPECT_FLOAT_EQ(SecondCorner(PageAt(Document().Get(), i).Get()).y, 768);
    }
    EXPECT_FLOAT_EQ(SecondCorner(PageAt(Document().Get(), 1).Get()).x, 1024) << "not in the collection";
    KDKPtr<KOMPageObject> pageTemplate;
    ASSERT_TRUE(manager->GetPageTemplate(&pageTemplate));
    EXPECT_FLOAT_EQ(SecondCorner(pageTemplate.Get()).x, 800);
    EXPECT_FLOAT_EQ(SecondCorner(pageTemplate.Get()).y, 768);

    Document()->Undo();
    EXPECT_FLOAT_EQ(SecondCorner(PageAt(Document().Get(), 0).Get()).x, 1024);
    EXPECT_FLOAT_EQ(SecondCorner(PageAt(Document().Get(), 2).Get()).x, 1024);
    EXPECT_FLOAT_EQ(SecondCorner(pageTemplate.Get()).x, 800) << "the template is outside the undo step";
    EXPECT_FALSE(Document()->CanUndo());

    // Confirmed without a change: nothing changes, nothing is redrawn.
    const size_t redraws = board->log.Count("Redraw");
    KSAPageSettingsDlg::SetScript([&](KSAPageSettingsDlg& dialog) {
        dialog.pages = Pages({0, 1, 2});
        return 1u;
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_SETTINGS_DIALOG, nullptr));
    EXPECT_EQ(board->log.Count("Redraw"), redraws);
    EXPECT_FALSE(Document()->CanUndo());
}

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

TEST_F(DialogTest, TheBackgroundDialogCopiesWhatChangedToThePagesAndTheTemplate)
{
    struct Case {
        bool fill, picture, mode;
        bool fillCopied, objectsCopied;
    };
    // Only the mode (0x4): neither fill nor objects; only the picture (0x2E): the objects; fill
    // and picture (0x2F): both.
    const Case cases[] = {{false, false, true, false, false}, {false, true, false, false, true}, {true, true, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fill << c.picture << c.mode);
        KDKPtr<KOMPageObject> working = NewPage();
        working->SetFillColor(0xFF112233);
        CurrentLayer(working.Get())->AddObject(NewRectangle().Get());
        KSAPageBackgroundDlg::SetScript([&](KSAPageBackgroundDlg& dialog) {
            EXPECT_TRUE(dialog.useCurrentPage) << "no page selection";
            dialog.workingPage = working;
            dialog.fillChanged = c.fill;
            dialog.pictureChanged = c.picture;
            dialog.modeChanged = c.mode;
            dialog.applyToNewPages = true;
            dialog.pages = Pages({1});
            return 1u;
        });
        EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
        KDKPtr<KOMPageObject> page = PageAt(Document().Get(), 1);
        EXPECT_EQ(page->GetFillColor() == 0xFF112233, c.fillCopied);
        EXPECT_EQ(Objects(1) != 0, c.objectsCopied);
        EXPECT_EQ(Objects(0), 0u) << "pages outside the collection stay";
        // The template has it too, and is stored in the document for the next attach.
        KDKPtr<KOMPageObject> pageTemplate;
        ASSERT_TRUE(manager->GetPageTemplate(&pageTemplate));
        EXPECT_EQ(pageTemplate->GetFillColor() == 0xFF112233, c.fillCopied);
        KDKPtr<KOSObject> stored;
        EXPECT_TRUE(Document()->GetMetaData(u"PAGE_TEMPLATE_OBJECT", &stored));
        Document()->Undo();
        EXPECT_EQ(Objects(1), 0u) << "one undo step";
        EXPECT_NE(PageAt(Document().Get(), 1)->GetFillColor(), 0xFF112233u);
    }
    // A page made afterwards carries the chosen background.
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_PAGE_NEW, nullptr));
    EXPECT_EQ(PageAt(Document().Get(), 1)->GetFillColor(), 0xFF112233u);
}

TEST_F(DialogTest, TheTransitionDialogGetsTheSelectionAndCancelledDialogsChangeNothing)
{
    TransitionSamples samples;
    samples.Write("page_one.ink", {{u"", {}}, {u"Spin", {TransitionStep(KOM_ANIMATION_ROTATION, 0, 1, TransitionFloat(90))}}});
    SelectPages({1});
    // A page selection: the dialog offers the selected pages and the whole notebook, not the
    // current page.
    std::vector<std::u16string> scopes;
    KSAPageBackgroundDlg::SetScript([&](KSAPageBackgroundDlg& dialog) { return 2u; });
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
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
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
    };
    const Case cases[] = {{"selected", u"", 2}, {"typed", u"1", 1}};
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
