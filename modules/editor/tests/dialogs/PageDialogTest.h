// The page setup and page background dialogs run modally for real on the headless display, over
// a document manager's host window (the board tests' fixture). A test hands the dialog a list of
// steps through the dialog's shown hook; a thread timer runs them inside the dialog's modal loop,
// one a tick, so that what a step posted is dispatched before the next one looks. A step answers
// false to run again at the next tick. A dialog still running when its steps are spent is ended
// with kPageDialogStuck.
#pragma once

#include <functional>
#include <vector>

#include "../board/BoardTest.h"
#include "EditorDialogDriver.h"
#include "dialogs/KSABackgroundDialog.h"
#include "dialogs/KSAPageSetupDialog.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kos/KOSIO.h"
#include "kpl/window.h"

inline constexpr uint32_t kPageDialogStuck = 0xDEAD;

struct KSAPageSettingsDlgTestPeer {
    using D = KSAPageSettingsDlg;
    static KWSModalDialogWindow* Window(D& d) { return d.m_window; }
    static KWSListWindow* SizeList(D& d) { return d.m_sizeList.Get(); }
    static KWSListWindow* UnitsList(D& d) { return d.m_unitsList.Get(); }
    static KWSListWindow* ScopeList(D& d) { return d.m_scopeList.Get(); }
    static KWSTextWindow* WidthEdit(D& d) { return d.m_widthEdit.Get(); }
    static KWSTextWindow* HeightEdit(D& d) { return d.m_heightEdit.Get(); }
    static KWSTextWindow* WidthUnits(D& d) { return d.m_widthUnits.Get(); }
    static KWSButtonWindow* NewPageSizeBox(D& d) { return d.m_setNewPageSizeBox.Get(); }
    static const std::map<uint16_t, KSAPageSize>& DeviceSizes(D& d) { return d.m_deviceSizes; }
    static KSAPageSize DeviceMinimum(D& d) { return d.m_deviceMinimum; }
    static KSAPageSize DeviceMaximum(D& d) { return d.m_deviceMaximum; }
    static uint16_t CustomId(D& d) { return d.m_customId; }
    static bool InchMode(D& d) { return d.m_inchMode; }
    static KOMPageObject* PreviewPage(D& d) { return d.m_previewPage.Get(); }
};

struct KSAPageBackgroundDlgTestPeer {
    using D = KSAPageBackgroundDlg;
    static KWSModalDialogWindow* Window(D& d) { return d.m_window; }
    static KWSListWindow* BackgroundList(D& d) { return d.m_backgroundList.Get(); }
    static KWSListWindow* ModeList(D& d) { return d.m_modeList.Get(); }
    static KWSListWindow* ApplyToList(D& d) { return d.m_applyToList.Get(); }
    static KWSButtonWindow* NewPagesBox(D& d) { return d.m_newPagesBox.Get(); }
    static KWSWindow* Preview(D& d) { return d.m_preview.Get(); }
    static KOMPageObject* PreviewPage(D& d) { return d.m_previewPage.Get(); }
    static KOMPageObject* DropPreviewPage(D& d) { return d.m_dropPreviewPage.Get(); }
    static uint16_t NoneItem(D& d) { return d.m_noneItem; }
    static uint16_t CurrentItem(D& d) { return d.m_currentItem; }
    static uint16_t ClearItem(D& d) { return d.m_clearItem; }
    static const std::u16string& ImagePath(D& d) { return d.m_imagePath; }
    static KSARecentBackgrounds& Recent(D& d) { return d.m_recent; }
};

// The steps of the running dialog, driven by a thread timer.
struct PageDialogSteps {
    using Step = std::function<bool()>;
    static inline std::vector<Step> steps;
    static inline std::function<void(uint32_t)> end;
    static inline kpl::UINT_PTR timer = 0;
    static inline int idle = 0;
    static inline bool running = false;
    static inline bool stuck = false; // the last run was ended for want of steps

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        if (running) return; // a step's own modal window pumps the timer too
        running = true;
        if (!steps.empty()) {
            if (steps.front()()) steps.erase(steps.begin());
        } else if (++idle == 200 && end) {
            stuck = true;
            end(kPageDialogStuck);
        }
        running = false;
    }
    // Starts the steps; `endDialog` ends the dialog with a result.
    static void Start(std::vector<Step> list, std::function<void(uint32_t)> endDialog)
    {
        steps = std::move(list);
        end = std::move(endDialog);
        idle = 0;
        stuck = false;
        if (timer == 0) timer = kpl::SetTimer(nullptr, 0, 10, &Tick);
    }
    static void Stop()
    {
        if (timer != 0) kpl::KillTimer(nullptr, timer);
        timer = 0;
        steps.clear();
        end = nullptr;
    }
};

class PageDialogTest : public BoardTest {
protected:
    // A board manager whose document has three pages, the first current.
    void MakeThreePages()
    {
        MakeBoard(KOM_DM_INSERT_PAGES | KOM_DM_INSERT_BACKGROUND);
        KDKPtr<KOMDocumentObject> document = Document();
        for (int i = 0; i < 2; ++i) document->AddPage(NewPage().Get());
        document->SetCurrentPageAt(0);
        document->ClearUndo();
    }
    // Lengths in inches ("en_us") or centimetres.
    static void UseInches(bool inches) { KSAPageSettingsDlg::SetInchLocaleForTesting(&inches); }
    void TearDown() override
    {
        KSAPageSettingsDlg::SetShownHook(nullptr);
        KSAPageBackgroundDlg::SetShownHook(nullptr);
        PageDialogSteps::Stop();
        KSAPageSettingsDlg::SetInchLocaleForTesting(nullptr);
        BoardTest::TearDown();
    }
    // The page setup dialog's next run takes these steps (the dialog given to `steps`).
    void ScriptPageSetup(std::function<std::vector<PageDialogSteps::Step>(KSAPageSettingsDlg&)> steps)
    {
        KSAPageSettingsDlg::SetShownHook([steps](KSAPageSettingsDlg& dialog) {
            PageDialogSteps::Start(steps(dialog), [&dialog](uint32_t result) {
                KSAPageSettingsDlgTestPeer::Window(dialog)->EndModal(result);
            });
        });
    }
    void ScriptBackground(std::function<std::vector<PageDialogSteps::Step>(KSAPageBackgroundDlg&)> steps)
    {
        KSAPageBackgroundDlg::SetShownHook([steps](KSAPageBackgroundDlg& dialog) {
            PageDialogSteps::Start(steps(dialog), [&dialog](uint32_t result) {
                KSAPageBackgroundDlgTestPeer::Window(dialog)->EndModal(result);
            });
        });
    }
    static std::u16string WindowText(KWSTextWindow* window)
    {
        KDKPtr<KOSString> text;
        return window != nullptr && window->GetWindowText(&text) ? KOMText(text.Get()) : std::u16string();
    }
    static std::u16string ItemText(KWSListWindow* list, uint16_t id)
    {
        KDKPtr<KOSString> text;
        return list->GetItemText(id, &text) ? KOMText(text.Get()) : std::u16string();
    }
    static uint16_t Item(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }
    // The page's second corner.
    static KOS_POINTF Corner(KOMObject* object)
    {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        object->GetRect(&a, &b, &rotation);
        return b;
    }
    // A PNG file of the size given in the test's folder; its path.
    std::u16string WritePicture(const std::string& name, uint32_t width = 40, uint32_t height = 30)
    {
        KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(graphics->CreateBitmapImage(width, height, nullptr, &bitmap));
        const std::u16string path = Path(name);
        KDKPtr<KOSIO> stream;
        EXPECT_TRUE(KDKIOFactory->CreateFileIO(&stream));
        EXPECT_TRUE(stream->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        EXPECT_TRUE(bitmap->Save(stream.Get(), u"image/png"));
        stream->Close();
        return path;
    }
    KDKPtr<KOMObject> Picture(const std::string& name, uint32_t width = 40, uint32_t height = 30)
    {
        KDKPtr<KOMObject> picture;
        picture.Attach(KSAPageBackgroundDlg::LoadBackgroundImage(WritePicture(name, width, height)));
        EXPECT_TRUE(picture.IsValid());
        return picture;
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
