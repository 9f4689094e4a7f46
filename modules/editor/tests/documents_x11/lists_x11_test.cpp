// The page list and the attachment list on the X display, made by the view factory for a real
// document manager: the page list paints one numbered thumbnail per page, a drag with xdotool
// moves a page, and copied attachments reach other programs as a URI list.
#include <sys/stat.h>

#include <fstream>

#include "DocumentX11Test.h"
#include "KOMObjectViewFactoryImpl.h"
#include "StagedProgram.h"
#include "clipboard/KOMClipboardManagerImpl.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMSelectionManager.h"
#include "kpl/text.h"
#include "kws/KWSScrollWindow.h"

class ListsX11 : public DocumentX11 {
protected:
    uint32_t ManagerFlags() const override { return 0x3FF; }
    void SetUp() override
    {
        DocumentX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KOMEditorModule().viewFactory.Attach(new KOMObjectViewFactoryImpl());
        KOMEditorModule().clipboardFormat = KDKWindowFactory->RegisterClipboardFormat(&KOM_EDITOR_CLIPBOARD_FORMAT_ID);
        KOMEditorModule().clipboardManager.Attach(new KOMClipboardManagerImpl());
        ASSERT_TRUE(manager->GetDocument(&document));
    }
    void TearDown() override
    {
        listWindow.Release();
        list.Release();
        document.Release();
        KOMEditorModule().clipboardManager.Release();
        KOMEditorModule().viewFactory.Release();
        DocumentX11::TearDown();
    }
    // A list from the factory on the host window, filling it.
    void MakeList(bool pages)
    {
        KOMObjectViewFactory* factory = KOMEditorModule().viewFactory.Get();
        const bool made = pages ? factory->CreateMultiPageView(manager.Get(), host.Get(), 0, 0xFFF6F8FC, 0xFFA7BAE4,
                                                               0xFF000000, 0x280000FF, 0xFF0000FF, 0x285C5C5C,
                                                               0xFF5C5C5C, &list)
                                : factory->CreateFileAttachmentView(manager.Get(), host.Get(), KSA_LIST_LAYOUT,
                                                                    0xFFF6F8FC, 0xFFA7BAE4, 0xFF000000, 0x280000FF,
                                                                    0xFF0000FF, 0x285C5C5C, 0xFF5C5C5C, &list);
        ASSERT_TRUE(made);
        ASSERT_TRUE(list->GetWindow(&listWindow));
        float w = 0, h = 0;
        host->GetClientSize(&w, &h);
        listWindow->SetBounds(0, 0, w, h);
        listWindow->SetVisible(true);
        Serve([] { return false; }, 300);
    }
    uint32_t PageId(uint32_t index)
    {
        KDKPtr<KOMObject> page;
        return document->GetChild(index, &page) && page.IsValid() ? page->GetId() : 0;
    }

    static constexpr uint32_t KSA_LIST_LAYOUT = 0x10000;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMView> list;
    KDKPtr<KWSWindow> listWindow;
};

namespace {

// Dark pixels (green below 0x60) of the picture in the box.
int DarkIn(const XWindowShot& shot, int x1, int y1, int x2, int y2)
{
    int dark = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (((shot.Pixel(x, y) >> 8) & 0xFF) < 0x60) ++dark;
    return dark;
}

} // namespace

TEST_F(ListsX11, ThePageListPaintsNumberedThumbnailsAndADragMovesAPage)
{
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(CreateBlankPage(&page));
        document->AddPage(page.Get());
    }
    ASSERT_EQ(document->GetChildCount(), 3u);
    const uint32_t first = PageId(0), second = PageId(1), third = PageId(2);
    ASSERT_TRUE(first != 0 && first != second && second != third && first != third);
    MakeList(true);

    // The grid: thumbnails of 100 in rows of (width - 20) / 120; the host is 500 wide.
    KOSRECT r[3]{};
    auto* callback = dynamic_cast<KOMSelectionManagerCallback*>(list.Get());
    ASSERT_NE(callback, nullptr);
    ASSERT_EQ(callback->GetItemCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) callback->GetItemBounds(&r[i], i);
    EXPECT_FLOAT_EQ(r[1].left - r[0].left, 120);

    const std::string id = WindowId();
    XWindowShot shot;
    Serve([] { return false; }, 300);
    auto taken = std::async(std::launch::async, [&] { return TakeXWindowShot(id, ::testing::TempDir()); });
    Serve([&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    shot = taken.get();
    ASSERT_TRUE(shot.Valid());
    // The current page (the first) is selected and shaded; the others show white pages. Each
    // number stands at the right of the strip under its thumbnail.
    for (uint32_t i = 0; i < 3; ++i) {
        const int left = static_cast<int>(r[i].left), top = static_cast<int>(r[i].top);
        const int right = static_cast<int>(r[i].right), bottom = static_cast<int>(r[i].bottom);
        const uint32_t centre = shot.Pixel((left + right) / 2, (top + bottom) / 2);
        if (i == 0)
            EXPECT_NE(centre, 0xF6F8FCu) << "page 1 is drawn";
        else
            EXPECT_EQ(centre, 0xFFFFFFu) << "page " << i + 1 << " is white";
        EXPECT_GT(DarkIn(shot, right - 20, bottom + 6, right + 1, bottom + 20), 0) << "number of page " << i + 1;
        EXPECT_EQ(DarkIn(shot, left + 10, bottom + 6, left + 60, bottom + 20), 0) << "page " << i + 1;
    }
    EXPECT_EQ(DarkIn(shot, 0, static_cast<int>(r[0].bottom) + 24, shot.Width(), shot.Height()), 0) << "three only";

    // Thumbnail 1 dragged behind thumbnail 3: the document's order follows.
    const Geometry at = Where();
    const int x1 = at.x + static_cast<int>((r[0].left + r[0].right) / 2), y1 = at.y + static_cast<int>((r[0].top + r[0].bottom) / 2);
    const int x2 = at.x + static_cast<int>(r[2].right) + 8, y2 = at.y + static_cast<int>((r[2].top + r[2].bottom) / 2);
    std::string drag = "xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 30; ++i)
        drag += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 30) + " " + std::to_string(y1 + (y2 - y1) * i / 30) +
                " sleep 0.02";
    drag += " sleep 0.3 mouseup 1";
    RunServed(drag);
    Serve([&] { return PageId(2) == first; }, 5000);
    EXPECT_EQ(PageId(0), second);
    EXPECT_EQ(PageId(1), third);
    EXPECT_EQ(PageId(2), first);
}

TEST_F(ListsX11, CopiedAttachmentsReachOtherProgramsAsAUriList)
{
    ASSERT_FALSE(RunCommand("command -v xclip").empty()) << "xclip is missing (scripts/deps installs it)";
    const std::string folder = ::testing::TempDir() + "x11attach";
    std::filesystem::create_directories(folder);
    KDKPtr<KOSList> attachments;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&attachments));
    KDKPtr<KOMObjectFactory> objects = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    ASSERT_TRUE(objects.IsValid());
    for (const char* name : {"plan.txt", "sheet.txt"}) {
        std::ofstream(folder + "/" + name) << name;
        KDKPtr<KOMAttachmentObject> a;
        ASSERT_TRUE(objects->CreateAttachment(kpl::FromUtf8(folder + "/" + name).c_str(), false, 0, &a));
        attachments->AddTail(a.Get());
    }
    MakeList(false);
    document->SetMetaData(u"ATTACHMENT", attachments.Get(), 0);
    auto* callback = dynamic_cast<KOMSelectionManagerCallback*>(list.Get());
    ASSERT_NE(callback, nullptr);
    Serve([&] { return callback->GetItemCount() == 2; }, 3000);
    ASSERT_EQ(callback->GetItemCount(), 2u) << "the list follows the document's metadata report";

    std::vector<std::string> stored;
    KOMForEach(attachments.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMAttachmentObject> a = KOMQuery<KOMAttachmentObject>(item, IID_KOMAttachmentObject);
        KDKPtr<KOSString> path;
        if (a.IsValid() && a->GetFilePath(&path)) stored.push_back(kpl::ToUtf8(KOMText(path.Get())));
    });
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(list->ExecuteCommand(0x1004, nullptr)); // select all
    ASSERT_TRUE(list->ExecuteCommand(0x1000, nullptr)); // copy
    const std::string uris = RunServed("timeout 10 xclip -selection clipboard -t text/uri-list -o");
    for (const std::string& path : stored)
        EXPECT_NE(uris.find("file://" + path), std::string::npos) << uris << " lacks " << path;
    EXPECT_LT(uris.find(stored[0]), uris.find(stored[1])) << "in list order";
    std::filesystem::remove_all(folder);
}
