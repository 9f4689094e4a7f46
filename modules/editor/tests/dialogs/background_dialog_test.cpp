// The page background dialog over a document manager: what it reads from the pages, the flags
// and the copy mask the manager applies, the none item, a colour alone, drops onto the preview,
// its recent list in the drop-down and the registry, and the clicks and keys of its user.
#include <fstream>

#include "PageDialogTest.h"
#include "kos/KOSRegistry.h"
#include "kpl/commdlg.h"
#include "kws/KWSClipboard.h"

namespace {

using BackgroundPeer = KSAPageBackgroundDlgTestPeer;
using Steps = std::vector<PageDialogSteps::Step>;

// Drag data holding a file list.
class BackgroundDragFiles final : public KOMEditorCounted<KWSClipboard> {
public:
    explicit BackgroundDragFiles(std::vector<std::u16string> paths) : paths(std::move(paths)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KWSClipboard, IID_KOSInterface);
    }
    uint32_t IsDragClipboard() override { return 1; }
    bool IsFormatAvailable(uint32_t format) override { return format == KWS_CLIPBOARD_FILE_LIST; }
    bool GetData(uint32_t format, KOSInterface** out) override
    {
        *out = nullptr;
        KDKPtr<KOSList> list;
        if (format != KWS_CLIPBOARD_FILE_LIST || !KDKObjectFactory->CreateList(&list)) return false;
        for (const auto& path : paths) {
            KDKPtr<KOSString> text;
            KOMMakeString(path, &text);
            list->AddTail(text.Get());
        }
        *out = list.Get();
        (*out)->AddRef();
        return true;
    }
    bool ClearForWindow(KWSWindow*) override { return false; }
    bool Clear() override { return false; }
    bool SetDataForWindow(uint32_t, KOSInterface*, KWSWindow*) override { return false; }
    bool SetData(uint32_t, KOSInterface*) override { return false; }
    bool RenderAllFormats(KWSWindow*) override { return false; }

    std::vector<std::u16string> paths;
};

class BackgroundDialogTest : public PageDialogTest {
protected:
    void SetUp() override
    {
        PageDialogTest::SetUp();
        MakeThreePages();
    }
    static void Choose(KSAPageBackgroundDlg& dialog, KWSListWindow* list, uint16_t id)
    {
        list->SetSelectedItem(id);
        dialog.OnSelectionChanged(list);
    }
    static bool Ok(KSAPageBackgroundDlg& dialog)
    {
        dialog.OnCommand(BackgroundPeer::Window(dialog), 1);
        return true;
    }
    static bool HasPicture(KOMPageObject* page)
    {
        KDKPtr<KOMObject> background;
        return page->GetBackground(&background) && background.IsValid();
    }
    // The recent list's key, opened (created when `create`), or null.
    static KDKPtr<KOSRegistry> RecentKey(bool create)
    {
        KDKPtr<KOSRegistry> registry;
        if (!KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry)) return {};
        const bool open = create ? registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u"") &&
                                       registry->CreateChild(u"Notebook") && registry->CreateChild(u"Recent Background List")
                                 : registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"") &&
                                       registry->OpenChild(u"Notebook") && registry->OpenChild(u"Recent Background List");
        if (!open) return {};
        return registry;
    }
    static void Store(KOSRegistry* key, const std::u16string& name, const std::vector<uint8_t>& bytes)
    {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data));
        key->SetValue(name.c_str(), data.Get());
    }
    static std::vector<uint8_t> Stored(KOSRegistry* key, const std::u16string& name)
    {
        KDKPtr<KOSObject> value;
        if (!key->GetValue(name.c_str(), &value) || !value.IsValid()) return {};
        KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }
};

} // namespace

TEST_F(BackgroundDialogTest, MixedColoursAndOnePictureFlagOnlyWhatIsSharedAndNoneRemovesThePictures)
{
    KDKPtr<KOMObject> picture = Picture("shared.png");
    const uint32_t colours[] = {0xFFFF0000, 0xFF0000FF};
    for (uint32_t i = 0; i < 2; ++i) {
        PageAt(Document().Get(), i)->SetFillColor(colours[i]);
        PageAt(Document().Get(), i)->SetBackground(picture.Get(), KOM_BACKGROUND_STRETCH);
    }
    SelectPages({0, 1});
    uint32_t previewColour = 0;
    bool previewPicture = false, colour = true, background = false, mode = false, stretchShown = false;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         previewColour = BackgroundPeer::PreviewPage(d)->GetFillColor();
                         previewPicture = HasPicture(BackgroundPeer::PreviewPage(d));
                         colour = d.IsApplyColor();
                         background = d.IsApplyBackground();
                         mode = d.IsApplyMode();
                         stretchShown = BackgroundPeer::ModeList(d)->GetSelectedItem() == Item(u"ITEM_BACKGROUND_MODE_STRETCH");
                         EXPECT_EQ(BackgroundPeer::ApplyToList(d)->GetSelectedItem(), Item(u"ITEM_APPLY_TO_SELECTED_PAGES"));
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    EXPECT_EQ(previewColour, 0xFFFFFFFFu);
    EXPECT_TRUE(previewPicture);
    EXPECT_FALSE(colour);
    EXPECT_TRUE(background);
    EXPECT_TRUE(mode);
    EXPECT_TRUE(stretchShown);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(PageAt(Document().Get(), i)->GetFillColor(), colours[i]) << "each page keeps its colour";
        EXPECT_TRUE(HasPicture(PageAt(Document().Get(), i).Get()));
        EXPECT_EQ(PageAt(Document().Get(), i)->GetBackgroundMode(), static_cast<uint32_t>(KOM_BACKGROUND_STRETCH));
    }

    // The none item, then OK: the pictures go, in one undo step.
    Document()->ClearUndo();
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         Choose(d, BackgroundPeer::BackgroundList(d), BackgroundPeer::NoneItem(d));
                         EXPECT_FALSE(BackgroundPeer::ModeList(d)->IsEnabled());
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    for (uint32_t i = 0; i < 2; ++i) EXPECT_FALSE(HasPicture(PageAt(Document().Get(), i).Get()));
    Document()->Undo();
    for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(HasPicture(PageAt(Document().Get(), i).Get()));
}

// The user's own input reaches the dialog through its modal loop: a click on a button reports
// the command as the button's, and Escape and Return press Cancel and the default button.
TEST_F(BackgroundDialogTest, ItsButtonsAndKeysAnswerTheUser)
{
    for (const auto& c : EditorDialogDriver::kEndingInputs) {
        ScriptBackground([&](KSAPageBackgroundDlg& d) {
            return Steps{[&] { return c.input(BackgroundPeer::Window(d)); }};
        });
        KSAPageBackgroundDlg dialog(Document().Get(), nullptr, true);
        EXPECT_EQ(dialog.DoModal(host.Get()), c.result) << c.name;
        EXPECT_FALSE(PageDialogSteps::stuck) << c.name << ": the input did not end the dialog";
        PageDialogSteps::Stop();
    }

    // The colour and picture buttons open their dialogs over it.
    std::vector<kpl::CommonDialogKind> opened;
    kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest& request) {
        opened.push_back(request.kind);
        return static_cast<int>(kpl::IDCANCEL);
    });
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        KWSWindow* window = BackgroundPeer::Window(d);
        return Steps{[=] { return EditorDialogDriver::ClickButton(window, Item(u"BUTTON_SET_COLOR")); },
                     [=] { return EditorDialogDriver::ClickButton(window, Item(u"BUTTON_SET_IMAGE")); },
                     [=] { return EditorDialogDriver::ClickButton(window, 2); }};
    });
    KSAPageBackgroundDlg dialog(Document().Get(), nullptr, true);
    EXPECT_EQ(dialog.DoModal(host.Get()), 2u);
    EXPECT_FALSE(PageDialogSteps::stuck) << "Cancel did not end the dialog";
    PageDialogSteps::Stop();
    kpl::SetCommonDialogScript(nullptr);
    EXPECT_EQ(opened, (std::vector<kpl::CommonDialogKind>{kpl::CommonDialogKind::Color, kpl::CommonDialogKind::Open}));
}

TEST(BackgroundCopyMask, EveryChangeCarriesThePlacementMode)
{
    struct Case {
        bool colour, picture, mode;
        uint32_t mask;
    };
    const Case cases[] = {{false, false, false, 0x0}, {false, false, true, 0x4},  {false, true, false, 0x2E},
                          {true, false, false, 0x5},  {true, true, false, 0x2F},  {true, true, true, 0x2F},
                          {true, false, true, 0x5},   {false, true, true, 0x2E}};
    for (const Case& c : cases)
        EXPECT_EQ(KOMDocumentManagerImpl::BackgroundCopyMask(c.colour, c.picture, c.mode), c.mask)
            << c.colour << c.picture << c.mode;
}

TEST_F(BackgroundDialogTest, AColourAloneKeepsEachTargetsPictureAndTakesTheChosenMode)
{
    const uint32_t modes[] = {KOM_BACKGROUND_TILE, KOM_BACKGROUND_CENTER};
    for (uint32_t i = 0; i < 2; ++i) {
        PageAt(Document().Get(), i)->SetFillColor(i == 0 ? 0xFFFF0000 : 0xFF0000FF);
        PageAt(Document().Get(), i)->SetBackground(Picture(i == 0 ? "a.png" : "b.png", 40 + 20 * i, 30).Get(), modes[i]);
    }
    SelectPages({0, 1});
    kpl::SetCommonDialogScript([](const kpl::CommonDialogRequest& request) {
        return request.kind == kpl::CommonDialogKind::Color ? static_cast<int>(kpl::IDOK) : 0;
    });
    bool flags[3] = {};
    uint32_t chosenMode = 0;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         d.OnCommand(BackgroundPeer::Window(d), Item(u"BUTTON_SET_COLOR"));
                         flags[0] = d.IsApplyColor();
                         flags[1] = d.IsApplyBackground();
                         flags[2] = d.IsApplyMode();
                         chosenMode = BackgroundPeer::PreviewPage(d)->GetBackgroundMode();
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    kpl::SetCommonDialogScript(nullptr);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]) << "different pictures";
    EXPECT_FALSE(flags[2]) << "different modes";
    for (uint32_t i = 0; i < 2; ++i) {
        KDKPtr<KOMPageObject> page = PageAt(Document().Get(), i);
        EXPECT_EQ(page->GetFillColor(), PageAt(Document().Get(), 0)->GetFillColor()) << "the colour confirmed";
        EXPECT_NE(page->GetFillColor(), i == 0 ? 0xFFFF0000u : 0xFF0000FFu);
        EXPECT_EQ(page->GetBackgroundMode(), chosenMode) << "the placement mode goes with any change";
        EXPECT_TRUE(HasPicture(page.Get()));
    }
}

TEST_F(BackgroundDialogTest, TheSourcePagesObjectsOnEveryLayerStayOutOfThePreview)
{
    // The current page: one object on its current layer, two on a second layer.
    KDKPtr<KOMPageObject> page = PageAt(Document().Get(), 0);
    Document()->SetCurrentPageAt(0);
    CurrentLayer(page.Get())->AddObject(NewRectangle().Get());
    KDKPtr<KOMLayerObject> second;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &second));
    page->AddLayer(second.Get());
    second->AddObject(NewRectangle().Get());
    second->AddObject(NewRectangle().Get());
    Document()->ClearUndo();
    uint32_t previewObjects = 99;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         previewObjects = 0;
                         KOMPageObject* preview = BackgroundPeer::PreviewPage(d);
                         for (uint32_t i = 0; i < preview->GetChildCount(); ++i) {
                             KDKPtr<KOMObject> layer;
                             preview->GetChild(i, &layer);
                             previewObjects += KOMQuery<KOMGroupObject>(layer.Get(), IID_KOMGroupObject)->GetChildCount();
                         }
                         Choose(d, BackgroundPeer::BackgroundList(d), BackgroundPeer::NoneItem(d));
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    EXPECT_EQ(previewObjects, 0u);
    EXPECT_EQ(CurrentLayer(page.Get())->GetChildCount(), 1u) << "nothing copied onto the page";
    EXPECT_EQ(second->GetChildCount(), 2u);
}

TEST_F(BackgroundDialogTest, AFileListDropUsesItsPictureAndALeavingDragChangesNothing)
{
    const std::u16string text = Path("notes.txt");
    { std::ofstream(std::filesystem::path(folder) / "notes.txt") << "not a picture"; }
    const std::u16string picture = WritePicture("dropped.png");
    KDKPtr<BackgroundDragFiles> files;
    files.Attach(new BackgroundDragFiles({text, picture}));
    uint32_t effect = 0;
    bool leftUnchanged = false, previewHadPicture = false, droppedPicture = false, pathCleared = false;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        KWSWindow* preview = BackgroundPeer::Preview(d);
        return Steps{[&, preview] {
                         // In and out again.
                         previewHadPicture = HasPicture(BackgroundPeer::PreviewPage(d));
                         KOMPageObject* before = BackgroundPeer::PreviewPage(d);
                         const bool applyBefore = d.IsApplyBackground();
                         d.OnDragEnter(preview, 0, 5, 5, files.Get(), 1, &effect);
                         EXPECT_NE(BackgroundPeer::DropPreviewPage(d), nullptr);
                         d.OnDragLeave(preview, 0, 5, 5, files.Get(), 1, &effect);
                         leftUnchanged = BackgroundPeer::DropPreviewPage(d) == nullptr &&
                                         d.IsApplyBackground() == applyBefore && BackgroundPeer::PreviewPage(d) == before &&
                                         BackgroundPeer::ImagePath(d).empty() &&
                                         HasPicture(BackgroundPeer::PreviewPage(d)) == previewHadPicture;
                         // In, over and dropped.
                         d.OnDragEnter(preview, 0, 5, 5, files.Get(), 1, &effect);
                         EXPECT_EQ(BackgroundPeer::ImagePath(d), picture);
                         effect = 0;
                         d.OnDragOver(preview, 0, 6, 6, files.Get(), 1, &effect);
                         d.OnDrop(preview, 0, 6, 6, files.Get(), 1, &effect);
                         droppedPicture = HasPicture(BackgroundPeer::PreviewPage(d));
                         pathCleared = BackgroundPeer::ImagePath(d).empty();
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    EXPECT_TRUE(leftUnchanged);
    EXPECT_EQ(effect, 1u) << "copy";
    EXPECT_TRUE(droppedPicture);
    EXPECT_TRUE(pathCleared) << "a dropped picture stays out of the recent list";
    EXPECT_TRUE(HasPicture(PageAt(Document().Get(), 0).Get()));
    KDKPtr<KOSRegistry> key = RecentKey(false);
    EXPECT_TRUE(!key.IsValid() || Stored(key.Get(), u"File 0").empty());
}

TEST_F(BackgroundDialogTest, TheStoredListLoadsIntoTheDropDownAndSavesRenumbered)
{
    const std::u16string old = WritePicture("old.png");
    {
        KDKPtr<KOSRegistry> key = RecentKey(true);
        ASSERT_TRUE(key.IsValid());
        Store(key.Get(), u"File 1", KSARecentBackgrounds::EncodeFile(old));
        Store(key.Get(), u"Mode 1", KSARecentBackgrounds::EncodeMode(KOM_BACKGROUND_TILE));
        Store(key.Get(), u"File 4", KSARecentBackgrounds::EncodeFile(u"/never/read.png"));
        Store(key.Get(), u"Mode 4", KSARecentBackgrounds::EncodeMode(KOM_BACKGROUND_TILE));
        key->Close();
    }
    const std::u16string chosen = WritePicture("chosen.png");
    ChooseFile(chosen);
    std::vector<std::u16string> texts, afterImage;
    bool tileShown = false;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         KWSListWindow* list = BackgroundPeer::BackgroundList(d);
                         for (uint16_t i = 0, n = list->GetItemCount(); i < n; ++i) texts.push_back(ItemText(list, list->GetItemID(i)));
                         // The stored entry, picked: its picture and mode.
                         Choose(d, list, BackgroundPeer::Recent(d).ItemOf(old));
                         tileShown = BackgroundPeer::ModeList(d)->GetSelectedItem() == Item(u"ITEM_BACKGROUND_MODE_TILE");
                         d.OnCommand(BackgroundPeer::Window(d), Item(u"BUTTON_SET_IMAGE"));
                         for (uint16_t i = 0, n = list->GetItemCount(); i < n; ++i)
                             afterImage.push_back(ItemText(list, list->GetItemID(i)));
                         return true;
                     },
                     [&] { return Ok(d); }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"No picture", u"Current background", u"old.png", u"Clear the list"}));
    EXPECT_TRUE(tileShown);
    EXPECT_EQ(afterImage, (std::vector<std::u16string>{u"No picture", u"Current background", u"chosen.png", u"old.png",
                                                       u"Clear the list"}));
    EXPECT_EQ(PageAt(Document().Get(), 0)->GetBackgroundMode(), static_cast<uint32_t>(KOM_BACKGROUND_TILE));

    KDKPtr<KOSRegistry> key = RecentKey(false);
    ASSERT_TRUE(key.IsValid());
    EXPECT_EQ(Stored(key.Get(), u"File 0"), KSARecentBackgrounds::EncodeFile(chosen));
    EXPECT_EQ(Stored(key.Get(), u"Mode 0"), KSARecentBackgrounds::EncodeMode(KOM_BACKGROUND_TILE));
    EXPECT_EQ(Stored(key.Get(), u"File 1"), KSARecentBackgrounds::EncodeFile(old));
    EXPECT_TRUE(Stored(key.Get(), u"File 4").empty()) << "values past the list are removed";
    key->Close();
}

TEST_F(BackgroundDialogTest, AnEntryThatNoLongerLoadsLeavesTheListAndClearEmptiesIt)
{
    const std::u16string gone = Path("gone.png");
    const std::u16string kept = WritePicture("kept.png");
    {
        KSARecentBackgrounds stored;
        stored.Add(gone, KOM_BACKGROUND_PLACE);
        stored.Add(kept, KOM_BACKGROUND_CENTER);
        stored.Save();
    }
    size_t afterGone = 0, afterClear = 9;
    bool currentSelected = false;
    ScriptBackground([&](KSAPageBackgroundDlg& d) {
        return Steps{[&] {
                         KWSListWindow* list = BackgroundPeer::BackgroundList(d);
                         Choose(d, list, BackgroundPeer::Recent(d).ItemOf(gone));
                         EXPECT_TRUE(d.IsApplyBackground());
                         afterGone = BackgroundPeer::Recent(d).Paths().size();
                         Choose(d, list, BackgroundPeer::ClearItem(d));
                         afterClear = list->GetItemCount();
                         currentSelected = list->GetSelectedItem() == BackgroundPeer::CurrentItem(d);
                         EXPECT_FALSE(d.IsApplyBackground()) << "the current item restores the opening page";
                         return true;
                     },
                     [&] {
                         d.OnCommand(BackgroundPeer::Window(d), 2);
                         return true;
                     }};
    });
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_BACKGROUND_DIALOG, nullptr));
    EXPECT_EQ(afterGone, 1u);
    EXPECT_EQ(afterClear, 3u) << "none, current and clear";
    EXPECT_TRUE(currentSelected);
    KDKPtr<KOSRegistry> key = RecentKey(false);
    ASSERT_TRUE(key.IsValid()) << "the key stays";
    EXPECT_EQ(key->GetCount(), 0u);
    key->Close();
    EXPECT_FALSE(Document()->CanUndo()) << "cancelled";
}

TEST_F(BackgroundDialogTest, RecentEntriesStayFourDistinctAndNewestFirst)
{
    KSARecentBackgrounds recent;
    for (const char16_t* path : {u"/p/1.png", u"/p/2.png", u"/p/3.png", u"/p/4.png"}) recent.Add(path, KOM_BACKGROUND_PLACE);
    recent.Add(u"/p/2.png", KOM_BACKGROUND_TILE);
    EXPECT_EQ(recent.Paths(), (std::vector<std::u16string>{u"/p/2.png", u"/p/4.png", u"/p/3.png", u"/p/1.png"}));
    EXPECT_EQ(recent.ModeOf(u"/p/2.png"), static_cast<uint32_t>(KOM_BACKGROUND_TILE));
    recent.Add(u"/p/5.png", KOM_BACKGROUND_PLACE);
    EXPECT_EQ(recent.Paths(), (std::vector<std::u16string>{u"/p/5.png", u"/p/2.png", u"/p/4.png", u"/p/3.png"}));
    EXPECT_EQ(recent.ItemOf(u"/p/1.png"), KWS_NO_COMMAND_ID) << "the oldest and its item went";
    recent.Add(u"/P/5.png", KOM_BACKGROUND_PLACE);
    EXPECT_EQ(recent.Paths().size(), 4u);
    EXPECT_EQ(recent.Paths()[0], u"/P/5.png");
    EXPECT_EQ(recent.Paths()[1], u"/p/5.png") << "letter case counts";
}

TEST(RecentBackgroundValues, DamagedPairsAreSkipped)
{
    const std::vector<uint8_t> file = KSARecentBackgrounds::EncodeFile(u"/a.png");
    const std::vector<uint8_t> mode = KSARecentBackgrounds::EncodeMode(0x22);
    std::vector<uint8_t> odd = file, unterminated = file, embedded = KSARecentBackgrounds::EncodeFile(std::u16string(u"/a\0b", 4));
    odd.push_back(0);
    unterminated.resize(unterminated.size() - 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> file, mode;
        bool read;
        std::u16string path;
    };
    const Case cases[] = {
        {"whole", file, mode, true, u"/a.png"},
        {"longer mode", file, {0x22, 0, 0, 0, 9}, true, u"/a.png"},
        {"short mode", file, {0x22, 0, 0}, false, u""},
        {"odd file", odd, mode, false, u""},
        {"unterminated", unterminated, mode, false, u""},
        {"only the terminator", {0, 0}, mode, false, u""},
        {"zero inside", embedded, mode, true, u"/a"},
    };
    for (const Case& c : cases) {
        std::u16string path;
        uint32_t value = 0;
        EXPECT_EQ(KSARecentBackgrounds::DecodePair(c.file, c.mode, path, value), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(path, c.path) << c.name;
            EXPECT_EQ(value, 0x22u) << c.name;
        }
    }
}
