// The attachment list: items from the document's attachments, layout, naming of added files,
// removing, opening, commands, the clipboard and drops of file lists.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ListTest.h"

#include "kos/KOSFileSystem.h"
#include "kpl/text.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "lists/KSAFileAttachmentWindow.h"

struct KSAFileAttachmentTestPeer {
    static std::vector<std::u16string> Names(KSAFileAttachmentWindow* v)
    {
        std::vector<std::u16string> names;
        for (const auto& [name, item] : v->m_items) names.push_back(name);
        return names;
    }
    static std::u16string PathOf(KSAFileAttachmentWindow* v, const std::u16string& name)
    {
        auto it = v->m_items.find(name);
        return it != v->m_items.end() ? it->second.path : std::u16string();
    }
    static uint32_t Rows(KSAFileAttachmentWindow* v) { return v->m_rows; }
    static uint32_t Columns(KSAFileAttachmentWindow* v) { return v->m_columns; }
    static KOMSelectionManager* Selection(KSAFileAttachmentWindow* v) { return v->m_selection.Get(); }
    static void Add(KSAFileAttachmentWindow* v, const std::vector<std::u16string>& paths) { v->AddFiles(paths); }
    static void SetOpener(KSAFileAttachmentWindow* v, std::function<void(const char16_t*)> open)
    {
        v->m_openDocument = std::move(open);
    }
    static void SetMenuRunner(KSAFileAttachmentWindow* v, std::function<void(KWSMenuWindow*)> run)
    {
        v->m_runMenu = std::move(run);
    }
};

namespace {
using Peer = KSAFileAttachmentTestPeer;
} // namespace

class AttachmentList : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        KOMEditorModule().viewFactory.Attach(new KOMObjectViewFactoryImpl());
        folder = ::testing::TempDir() + "attachments.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        documents.document = NewDocument(1);
    }
    void TearDown() override
    {
        view.Release();
        attachments.Release();
        PumpWindowMessages(0);
        ListTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    KSAFileAttachmentWindow* MakeList(uint32_t flags = KSA_ATTACHMENT_LIST, float w = 300, float h = 200)
    {
        attachments.Attach(KSAFileAttachmentWindow::Create(&documents, nullptr, flags, {}));
        KDKPtr<KWSWindow> window;
        EXPECT_TRUE(attachments->GetWindow(&window));
        window->SetSize(w, h);
        attachments->LayoutItems();
        return attachments.Get();
    }
    // A file under the test's folder (sub-folders made as needed), its full path.
    std::u16string File(const std::string& relative, const std::string& text = "x")
    {
        const std::string path = folder + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return kpl::FromUtf8(path);
    }
    // Attaches the files directly, as a loaded notebook holds them, and tells the list.
    void Attach(const std::vector<std::u16string>& paths)
    {
        KDKPtr<KOSList> list = AttachmentValue();
        if (!list.IsValid()) KDKObjectFactory->CreateList(&list);
        for (const std::u16string& path : paths) {
            KDKPtr<KOMAttachmentObject> a;
            ASSERT_TRUE(factory->CreateAttachment(path.c_str(), false, 0, &a));
            list->AddTail(a.Get());
        }
        documents.document->SetMetaData(u"ATTACHMENT", list.Get(), 0);
        Changed();
    }
    // What the document manager does on the document's metadata report.
    void Changed() { attachments->OnObjectMetaDataChanged(documents.document.Get(), u"ATTACHMENT"); }
    KDKPtr<KOSList> AttachmentValue()
    {
        KDKPtr<KOSObject> value;
        if (!documents.document->GetMetaData(u"ATTACHMENT", &value) || !value.IsValid()) return {};
        return KOMQuery<KOSList>(value.Get(), IID_KOSList);
    }
    uint32_t AttachmentCount()
    {
        KDKPtr<KOSList> list = AttachmentValue();
        return list.IsValid() ? list->GetCount() : 0;
    }
    std::vector<std::u16string> Names() { return Peer::Names(attachments.Get()); }
    KOMSelectionManager* Sel() { return Peer::Selection(attachments.Get()); }
    void SelectItems(std::initializer_list<uint32_t> items)
    {
        Sel()->ClearSelection();
        for (uint32_t i : items) Sel()->SelectItem(i);
    }
    KDKPtr<KOSList> PathList(const std::vector<std::u16string>& paths)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (const std::u16string& p : paths) {
            KDKPtr<KOSString> s;
            KOMMakeString(p, &s);
            list->AddTail(s.Get());
        }
        return list;
    }
    static std::vector<std::u16string> Texts(KOSCollection* list)
    {
        std::vector<std::u16string> out;
        KOMForEach(list, [&](KOSInterface* item) { out.push_back(KOMText(KOMQuery<KOSString>(item, IID_KOSString).Get())); });
        return out;
    }

    std::string folder;
    KDKPtr<KSAFileAttachmentWindow> attachments;
};

TEST_F(AttachmentList, ItemsFollowTheAttachmentsSortedByCodeUnitsOneItemAName)
{
    MakeList();
    EXPECT_EQ(attachments->GetItemCount(), 0u); // no "ATTACHMENT" value: an empty list
    Attach({File("alpha.doc"), File("Zeta.doc"), File("a/notes.txt", "first"), File("b/notes.txt", "second")});
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Zeta.doc", u"alpha.doc", u"notes.txt"}));
    // Two stored copies of one name: the later attachment is the one listed.
    std::ifstream in(kpl::ToUtf8(Peer::PathOf(attachments.Get(), u"notes.txt")));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "second");

    // A key that differs in case is another value: the list stays.
    documents.document->SetMetaData(u"ATTACHMENT", nullptr, 0);
    attachments->OnObjectMetaDataChanged(documents.document.Get(), u"attachment");
    EXPECT_EQ(attachments->GetItemCount(), 3u);
    Changed();
    EXPECT_EQ(attachments->GetItemCount(), 0u);
}

TEST_F(AttachmentList, TheListLayoutStacksCellsAndTheGridCountsColumns)
{
    MakeList(KSA_ATTACHMENT_LIST, 300, 200);
    Attach({File("a.txt"), File("b.txt"), File("c.txt")});
    KDKPtr<KWSWindow> window;
    attachments->GetWindow(&window);
    const float bar = static_cast<float>(KDKWindowSystem->GetSystemSize(3).x);
    ASSERT_GT(bar, 0);
    float vw = 0, vh = 0;
    static_cast<KWSVirtualScrollWindow*>(window.Get())->GetVirtualSize(&vw, &vh);
    EXPECT_FLOAT_EQ(vh, 260);       // 3 x 80 + 20
    EXPECT_FLOAT_EQ(vw, 300 - bar); // taller than the window: less the scroll bar
    for (uint32_t i = 0; i < 3; ++i) {
        KOSRECT r{};
        attachments->GetItemBounds(&r, i);
        EXPECT_FLOAT_EQ(r.top, 20.0f + 80.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(r.bottom - r.top, 40);
        EXPECT_FLOAT_EQ(r.left, (300 - bar) / 2 - 20); // centred in the content width
        EXPECT_FLOAT_EQ(r.right - r.left, 40);
    }
    KOSRECT beyond{1, 1, 1, 1};
    attachments->GetItemBounds(&beyond, 3);
    EXPECT_FLOAT_EQ(beyond.right, 0);

    // The grid: (width - 20) / 60 columns, at least one; five items, no scroll bar.
    attachments.Release();
    documents.document->SetMetaData(u"ATTACHMENT", nullptr, 0);
    MakeList(0, 300, 1000);
    Attach({File("d.txt"), File("e.txt"), File("f.txt"), File("g.txt"), File("h.txt")});
    attachments->GetWindow(&window);
    const struct {
        float width;
        uint32_t columns;
        uint32_t rows;
    } grid[] = {{79, 1, 5}, {80, 1, 5}, {140, 2, 3}, {15, 1, 5}};
    for (const auto& g : grid) {
        window->SetSize(g.width, 1000);
        attachments->LayoutItems();
        EXPECT_EQ(Peer::Columns(attachments.Get()), g.columns) << g.width;
        EXPECT_EQ(Peer::Rows(attachments.Get()), g.rows) << g.width;
    }
    // Five items in two columns: the fourth starts the second row's second cell.
    window->SetSize(140, 1000);
    attachments->LayoutItems();
    KOSRECT fourth{};
    attachments->GetItemBounds(&fourth, 3);
    EXPECT_FLOAT_EQ(fourth.left, 80);
    EXPECT_FLOAT_EQ(fourth.top, 80);
}

TEST_F(AttachmentList, AListedNameGetsTheFirstFreeNumber)
{
    MakeList();
    Attach({File("old/report.pdf"), File("old/Scan.PDF"), File("old/README"), File("old/.profile")});
    const struct {
        std::string file;
        std::u16string listed;
    } cases[] = {
        {"new/report.pdf", u"report[1].pdf"},
        {"newer/report.pdf", u"report[2].pdf"},
        {"new/Scan.PDF", u"Scan[1].pdf"}, // the base keeps its case, the extension is lower case
        {"new/README", u"README[1]"},
        {"new/.profile", u"[1].profile"},
    };
    for (const auto& c : cases) {
        const std::vector<std::u16string> before = Names();
        Peer::Add(attachments.Get(), {File(c.file)});
        Changed();
        const std::vector<std::u16string> after = Names();
        EXPECT_EQ(after.size(), before.size() + 1) << kpl::ToUtf8(c.listed);
        EXPECT_NE(std::find(after.begin(), after.end(), c.listed), after.end()) << kpl::ToUtf8(c.listed);
    }
    // The temporary copies were moved into the attachments, not left behind.
    KDKPtr<KOSFileSystem> files;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&files));
    ASSERT_TRUE(files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP));
    KDKPtr<KOSString> temp;
    ASSERT_TRUE(files->GetFullPath(u"attachment_temp", &temp));
    EXPECT_TRUE(std::filesystem::is_empty(kpl::ToUtf8(KOMText(temp.Get()))));
}

TEST_F(AttachmentList, TwoFilesOfOneNameInOneBatchAreBothListed)
{
    MakeList();
    Peer::Add(attachments.Get(), {File("a/notes.txt"), File("b/notes.txt"), File("c/notes.txt")});
    Changed();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"notes.txt", u"notes[1].txt", u"notes[2].txt"}));
    EXPECT_EQ(AttachmentCount(), 3u);
}

TEST_F(AttachmentList, DeletingRemovesTheSelectedAndEverythingRemovesTheValue)
{
    MakeList();
    Attach({File("a.txt"), File("b.txt"), File("c.txt"), File("x/c.txt")}); // one c.txt hidden
    SelectItems({1});
    EXPECT_TRUE(attachments->ExecuteCommand(0x1003, nullptr));
    Changed();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"a.txt", u"c.txt"}));
    EXPECT_EQ(AttachmentCount(), 3u);
    EXPECT_EQ(Sel()->GetSelectedCount(), 0u);
    EXPECT_EQ(documents.refreshed.back(), (std::vector<uint32_t>{0x1002}));

    // Every item selected: the value goes, the hidden attachment with it.
    attachments->ExecuteCommand(0x1004, nullptr);
    EXPECT_EQ(Sel()->GetSelectedCount(), 2u);
    attachments->ExecuteCommand(0x1003, nullptr);
    Changed();
    EXPECT_FALSE(AttachmentValue().IsValid());
    EXPECT_EQ(attachments->GetItemCount(), 0u);

    // Removing items one by one: the last one leaves no value behind.
    Attach({File("d.txt")});
    Attach({File("e.txt")});
    SelectItems({0});
    attachments->ExecuteCommand(0x1003, nullptr);
    Changed();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"e.txt"}));
    SelectItems({0});
    attachments->ExecuteCommand(0x1003, nullptr);
    EXPECT_FALSE(AttachmentValue().IsValid());
}

TEST_F(AttachmentList, ActivatingOpensTheStoredCopyButNeverAProgram)
{
    MakeList();
    const std::u16string shell = File("run.sh", "#!/bin/sh\necho hi\n");
    const std::u16string elf = File("tool", std::string("\x7F" "ELF\x02\x01\x01", 7));
    const std::u16string desktop = File("launch.desktop", "[Desktop Entry]\nExec=sh\n");
    const std::u16string marked = File("marked.txt", "plain");
    Attach({File("lesson.pdf", "%PDF-1.4"), shell, elf, desktop, marked});
    // Our stored copies are read-only; mark one copy executable as a loaded notebook may hold it.
    const std::string markedCopy = kpl::ToUtf8(Peer::PathOf(attachments.Get(), u"marked.txt"));
    chmod(markedCopy.c_str(), 0755);
    std::vector<std::u16string> opened;
    Peer::SetOpener(attachments.Get(), [&](const char16_t* path) { opened.emplace_back(path); });
    for (uint32_t i = 0; i < attachments->GetItemCount() + 1; ++i) attachments->OnItemActivated(i);
    EXPECT_EQ(opened, (std::vector<std::u16string>{Peer::PathOf(attachments.Get(), u"lesson.pdf")}));
}

TEST_F(AttachmentList, CopyingPutsTheStoredPathsOnTheClipboardAndPastingThemBackAddsNothing)
{
    MakeList();
    Attach({File("a.txt"), File("b.txt"), File("c.txt")});
    EXPECT_FALSE(attachments->ExecuteCommand(0x1000, nullptr)); // nothing selected
    SelectItems({0, 2});
    ASSERT_TRUE(attachments->ExecuteCommand(0x1000, nullptr));
    KDKPtr<KWSClipboard> clipboard;
    ASSERT_TRUE(KDKWindowSystem->GetClipboard(&clipboard));
    KDKPtr<KOSInterface> offered;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_FILE_LIST, &offered));
    EXPECT_EQ(Texts(KOMQuery<KOSList>(offered.Get(), IID_KOSList).Get()),
              (std::vector<std::u16string>{Peer::PathOf(attachments.Get(), u"a.txt"),
                                           Peer::PathOf(attachments.Get(), u"c.txt")}));
    // The list's own copies are not offered back: paste shows disabled and adds nothing.
    KOM_COMMAND_STATE state{};
    state.command = 0x1002;
    state.enabled = 1;
    EXPECT_TRUE(attachments->GetCommandState(&state));
    EXPECT_EQ(state.enabled, 0);
    EXPECT_TRUE(attachments->ExecuteCommand(0x1002, nullptr));
    Changed();
    EXPECT_EQ(attachments->GetItemCount(), 3u);
    EXPECT_EQ(AttachmentCount(), 3u);

    // A file from elsewhere is offered and pasted.
    clipboard->Clear();
    clipboard->SetData(KWS_CLIPBOARD_FILE_LIST, PathList({File("new/d.txt")}).Get());
    state.enabled = 0;
    attachments->GetCommandState(&state);
    EXPECT_EQ(state.enabled, 1);
    attachments->ExecuteCommand(0x1002, nullptr);
    Changed();
    EXPECT_EQ(attachments->GetItemCount(), 4u);
    clipboard->Clear();
}

TEST_F(AttachmentList, DroppedFileListsAddTheirFilesOnly)
{
    MakeList();
    Attach({File("kept.txt")});
    KDKPtr<KWSWindow> window;
    attachments->GetWindow(&window);
    std::filesystem::create_directories(folder + "/drop/sub");
    const std::u16string sub = kpl::FromUtf8(folder + "/drop/sub");
    documents.active = nullptr;

    // Only a folder: refused, and the list still became the active view.
    KDKPtr<TestClipboard> data;
    data.Attach(new TestClipboard(1));
    data->SetData(KWS_CLIPBOARD_FILE_LIST, PathList({sub}).Get());
    uint32_t effect = 7;
    attachments->OnDragEnter(window.Get(), 0, 10, 10, data.Get(), 3, &effect);
    EXPECT_EQ(effect, 0u);
    EXPECT_EQ(documents.active, static_cast<KOMView*>(attachments.Get()));
    attachments->OnDragLeave(window.Get(), 0, 10, 10, data.Get(), 3, &effect);

    // A folder with a file: copy, and the file alone is added.
    data->SetData(KWS_CLIPBOARD_FILE_LIST, PathList({sub, File("drop/new.txt")}).Get());
    attachments->OnDragEnter(window.Get(), 0, 10, 10, data.Get(), 3, &effect);
    EXPECT_EQ(effect, 1u);
    effect = 7;
    attachments->OnDragOver(window.Get(), 0, 12, 12, data.Get(), 3, &effect);
    EXPECT_EQ(effect, 1u);
    attachments->OnDrop(window.Get(), 0, 12, 12, data.Get(), 3, &effect);
    Changed();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"kept.txt", u"new.txt"}));

    // Dragged out and dropped back: nothing new.
    SelectItems({0, 1});
    KDKPtr<TestClipboard> out;
    out.Attach(new TestClipboard(1));
    EXPECT_EQ(attachments->FillDragData(out.Get()), 1u);
    attachments->OnDragEnter(window.Get(), 0, 10, 10, out.Get(), 1, &effect);
    EXPECT_EQ(effect, 0u);
    attachments->OnDrop(window.Get(), 0, 10, 10, out.Get(), 1, &effect);
    Changed();
    EXPECT_EQ(attachments->GetItemCount(), 2u);
}

TEST_F(AttachmentList, CommandStatesAndTheContextMenus)
{
    MakeList();
    Attach({File("a.txt")});
    for (uint32_t command : {0x4000u, 0x7000u, 0x6001u, 0x2000u, 3u, 0xA000u, 0xC002u, 0xE002u}) {
        KOM_COMMAND_STATE state{};
        state.command = command;
        state.enabled = 1;
        EXPECT_TRUE(attachments->GetCommandState(&state)) << std::hex << command;
        EXPECT_EQ(state.enabled, 0) << std::hex << command;
    }
    for (uint32_t command : {0x1000u, 0x1004u, 0x1005u}) { // the manager's defaults stand
        KOM_COMMAND_STATE state{};
        state.command = command;
        EXPECT_FALSE(attachments->GetCommandState(&state)) << std::hex << command;
    }
    EXPECT_TRUE(attachments->IsEditActionEnabled(0));
    EXPECT_FALSE(attachments->IsEditActionEnabled(1));

    const uint16_t copy = KDKWindowTable->GetCommandID(u"MENU_ITEM_COPY");
    const uint16_t selectAll = KDKWindowTable->GetCommandID(u"MENU_ITEM_SELECT_ALL");
    std::vector<KWSMenuWindow*> shown;
    std::vector<bool> copyEnabled;
    Peer::SetMenuRunner(attachments.Get(), [&](KWSMenuWindow* menu) {
        shown.push_back(menu);
        copyEnabled.push_back(menu->IsItemEnabled(copy));
        EXPECT_TRUE(menu->IsItemEnabled(selectAll));
        attachments->OnCommand(menu, selectAll);
    });
    attachments->OnContextMenu(5, 5);
    SelectItems({0});
    EXPECT_FALSE(attachments->IsEditActionEnabled(0));
    EXPECT_TRUE(attachments->IsEditActionEnabled(1));
    attachments->OnContextMenu(5, 5);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_NE(shown[0], nullptr);
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_TRUE(copyEnabled[1]);
    EXPECT_EQ(documents.commands, (std::vector<uint32_t>{0x1004, 0x1004}));
    attachments->OnCommand(list.Get(), copy); // another window's command
    EXPECT_EQ(documents.commands.size(), 2u);
}
