// The feature panels of the actions dialog: the clone panel's data, the targets the hyperlink
// panel builds from typed addresses and choices and how it shows stored ones, and the sound
// panel's clip, preview placement, pointer forwarding and load messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ActionsTest.h"
#include "kpl/format.h"
#include "kom/KOMAttachmentObject.h"

namespace {

using LinkPeer = KSAHyperlinkPanelTestPeer;
using SoundPeer = KSASoundPanelTestPeer;

std::u16string ShownText(KSAHyperlinkPanel* panel)
{
    KDKPtr<KOSString> text;
    LinkPeer::Address(panel)->GetWindowText(&text);
    return KOMText(text.Get());
}

// Types `text` into the address field with the file-or-web item chosen.
void TypeAddress(KSAHyperlinkPanel* panel, const std::u16string& text)
{
    LinkPeer::LinkTo(panel)->SetSelectedItem(LinkPeer::FileOrWeb(panel));
    panel->OnSelectionChanged(LinkPeer::LinkTo(panel));
    LinkPeer::Address(panel)->SetWindowText(text.c_str());
    panel->OnEditTextChanged(LinkPeer::Address(panel));
}

std::u16string Built(KSAHyperlinkPanel* panel)
{
    std::u16string target;
    return panel->BuildLinkTarget(target) ? target : u"<none>";
}

} // namespace

class PanelTest : public ActionsTest {
protected:
    KDKPtr<KSAHyperlinkPanel> MakeLinkPanel(KOMDocumentObject* document, const char16_t* base)
    {
        KDKPtr<KSAHyperlinkPanel> panel;
        panel.Attach(new KSAHyperlinkPanel(host.Get(), document, base));
        EXPECT_NE(panel->GetWindow(), nullptr);
        EXPECT_NE(LinkPeer::LinkTo(panel.Get()), nullptr);
        EXPECT_NE(LinkPeer::Address(panel.Get()), nullptr);
        return panel;
    }
};

TEST_F(PanelTest, TheClonePanelHasNoWindowAndGivesAFreshOneByteOne)
{
    KDKPtr<KSAFeaturePanel> panel;
    panel.Attach(new KSAClonePanel);
    EXPECT_EQ(panel->GetWindow(), nullptr);
    KDKPtr<KOSObject> first, second;
    ASSERT_TRUE(panel->GetFeatureData(&first));
    ASSERT_TRUE(panel->GetFeatureData(&second));
    EXPECT_NE(first.Get(), second.Get());
    auto data = KOMQuery<KOSData>(first.Get(), IID_KOSData);
    ASSERT_TRUE(data.IsValid());
    ASSERT_EQ(data->GetSize(), 1u);
    EXPECT_EQ(*static_cast<const uint8_t*>(data->GetBuffer()), 1);
}

TEST_F(PanelTest, TypedAddressesBecomeFileLinksOrStayWithTheirScheme)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    const struct {
        const char16_t* base;
        const char16_t* typed;
        const char16_t* target;
    } cases[] = {
        {nullptr, u"docs\\report.pdf", u"file://./docs/report.pdf"},
        {nullptr, u"report.pdf", u"file://./report.pdf"},
        {nullptr, u".\\report.pdf", u"file://./report.pdf"},
        {nullptr, u"/srv/docs/report.pdf", u"file:///srv/docs/report.pdf"},
        {u"/home/u/lessons", u"/home/u/lessons/media/a.wav", u"file://./media/a.wav"},
        {u"/home/u/lessons", u"/home/u/other/a.wav", u"file://../other/a.wav"},
        {u"/home/u/lessons", u"/srv/a.wav", u"file:///srv/a.wav"},
        {u"/home/u/lessons", u"docs\\report.pdf", u"file://./docs/report.pdf"},
        {nullptr, u"http://example.org/a\\b", u"http://example.org/a/b"},
        {nullptr, u"https://example.org", u"https://example.org"},
        {nullptr, u"mailto:a@b", u"mailto:a@b"},
        // A scheme counts only at the start: these are file names.
        {nullptr, u"notes mailto:a@b", u"file://./notes mailto:a@b"},
        {nullptr, u"old http://x", u"file://./old http://x"},
        {nullptr, u"", u"<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.typed));
        KDKPtr<KSAHyperlinkPanel> panel = MakeLinkPanel(document.Get(), c.base);
        TypeAddress(panel.Get(), c.typed);
        EXPECT_EQ(kpl::ToUtf8(Built(panel.Get())), kpl::ToUtf8(c.target));
        KDKPtr<KOSObject> data;
        EXPECT_EQ(panel->GetFeatureData(&data), c.target != std::u16string(u"<none>"));
    }
}

TEST_F(PanelTest, WwwIsCompletedWithTheCaretAtTheEndAndOnlyAsTheWholeText)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KSAHyperlinkPanel> panel = MakeLinkPanel(document.Get(), nullptr);
    TypeAddress(panel.Get(), u"www.");
    EXPECT_EQ(kpl::ToUtf8(ShownText(panel.Get())), "http://www.");
    int32_t start = -1, end = -1;
    LinkPeer::Address(panel.Get())->GetSelection(&start, &end);
    EXPECT_EQ(start, 11);
    EXPECT_EQ(end, 11);
    TypeAddress(panel.Get(), u"www.x");
    EXPECT_EQ(kpl::ToUtf8(ShownText(panel.Get())), "www.x");
    for (const auto& [typed, full] : {std::pair<std::u16string, std::u16string>{u"ftp.", u"ftp://ftp."},
                                      {u"gopher.", u"gopher://gopher."}, {u"WWW.", u"WWW."}}) {
        std::u16string text = typed;
        KSAHyperlinkPanel::CompleteUrlPrefix(text);
        EXPECT_EQ(kpl::ToUtf8(text), kpl::ToUtf8(full));
    }
}

TEST_F(PanelTest, PagesAndAttachmentsAreListedAndChosenByIdOrName)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(3, {u"", u"Map"});
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("kavra_actions_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "sheet.pdf") << "sheet";
    KDKPtr<KOSList> attachments;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&attachments));
    KDKPtr<KOMAttachmentObject> attachment;
    ASSERT_TRUE(factory->CreateAttachment(kpl::FromUtf8((folder / "sheet.pdf").string()).c_str(), false, 0, &attachment));
    attachments->AddTail(attachment.Get());
    document->SetMetaData(u"ATTACHMENT", attachments.Get(), 0);
    KDKPtr<KSAHyperlinkPanel> panel = MakeLinkPanel(document.Get(), nullptr);
    const auto& links = LinkPeer::Links(panel.Get());
    ASSERT_EQ(links.size(), 4u);
    KWSListWindow* list = LinkPeer::LinkTo(panel.Get());
    const char* texts[] = {"Page 1", "Page 2: Map", "Page 3", "Attachment: sheet.pdf"};
    for (size_t i = 0; i < links.size(); ++i) {
        KDKPtr<KOSString> text;
        ASSERT_TRUE(list->GetItemText(links[i].itemId, &text));
        EXPECT_EQ(kpl::ToUtf8(KOMText(text.Get())), texts[i]);
    }
    EXPECT_EQ(kpl::ToUtf8(links[3].name), "sheet.pdf");

    // A chosen page is stored by its id and shown back on the same item.
    list->SetSelectedItem(links[2].itemId);
    panel->OnSelectionChanged(list);
    const std::u16string target = Built(panel.Get());
    EXPECT_EQ(kpl::ToUtf8(target), kpl::ToUtf8(u"page://" + kpl::Format(u"0x%X", PageAt(document.Get(), 2)->GetId())));
    panel->SetLinkTarget(u"");
    panel->SetLinkTarget(target);
    EXPECT_EQ(list->GetSelectedItem(), links[2].itemId);
    EXPECT_FALSE(LinkPeer::Address(panel.Get())->IsEnabled());
    EXPECT_FALSE(LinkPeer::Browse(panel.Get())->IsEnabled());
    panel->SetLinkTarget(u"attach://sheet.pdf");
    EXPECT_EQ(list->GetSelectedItem(), links[3].itemId);
    EXPECT_EQ(kpl::ToUtf8(Built(panel.Get())), "attach://sheet.pdf");

    // A page id that no longer exists selects nothing and is saved back as "page://".
    panel->SetLinkTarget(u"page://0xFFFFFF");
    EXPECT_EQ(list->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_EQ(kpl::ToUtf8(Built(panel.Get())), "page://");
}

TEST_F(PanelTest, ChoosingAPageKeepsTheTypedAddressButShowingAStoredPageLinkDoesNot)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(2);
    KDKPtr<KSAHyperlinkPanel> panel = MakeLinkPanel(document.Get(), nullptr);
    KWSListWindow* list = LinkPeer::LinkTo(panel.Get());
    TypeAddress(panel.Get(), u"http://example.org");
    EXPECT_TRUE(LinkPeer::Browse(panel.Get())->IsEnabled());
    list->SetSelectedItem(LinkPeer::Next(panel.Get()));
    panel->OnSelectionChanged(list);
    EXPECT_EQ(ShownText(panel.Get()), u"");
    EXPECT_FALSE(LinkPeer::Address(panel.Get())->IsEnabled());
    EXPECT_FALSE(LinkPeer::Browse(panel.Get())->IsEnabled());
    EXPECT_EQ(kpl::ToUtf8(Built(panel.Get())), "page://next");
    list->SetSelectedItem(LinkPeer::FileOrWeb(panel.Get()));
    panel->OnSelectionChanged(list);
    EXPECT_EQ(kpl::ToUtf8(ShownText(panel.Get())), "http://example.org");
    EXPECT_TRUE(LinkPeer::Address(panel.Get())->IsEnabled());

    // A stored "page://next" empties and disables the field and keeps nothing of it.
    panel->SetFeatureData(nullptr);
    TypeAddress(panel.Get(), u"typed");
    KDKPtr<KOSString> next;
    KOMMakeString(u"page://next", &next);
    panel->SetFeatureData(next.Get());
    EXPECT_EQ(list->GetSelectedItem(), LinkPeer::Next(panel.Get()));
    EXPECT_EQ(ShownText(panel.Get()), u"");
    EXPECT_FALSE(LinkPeer::Address(panel.Get())->IsEnabled());
    list->SetSelectedItem(LinkPeer::FileOrWeb(panel.Get()));
    panel->OnSelectionChanged(list);
    EXPECT_EQ(ShownText(panel.Get()), u"");
}

TEST_F(PanelTest, StoredFileLinksAreShownRelativeToTheBaseFolderAndBrowsingFillsTheAddress)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KSAHyperlinkPanel> panel = MakeLinkPanel(document.Get(), u"/home/u/lessons");
    EXPECT_EQ(kpl::ToUtf8(panel->GetEditText(u"file:///home/u/lessons/media/a.wav")), "media/a.wav");
    EXPECT_EQ(kpl::ToUtf8(panel->GetEditText(u"file://./docs/b.pdf")), "docs/b.pdf");
    EXPECT_EQ(kpl::ToUtf8(panel->GetEditText(u"http://x.org")), "http://x.org");
    EXPECT_EQ(panel->GetEditText(u"page://first"), u"");

    AnswerFileWindow(u"/home/u/lessons/media/song.wav");
    panel->OnCommand(panel->GetWindow(), LinkPeer::BrowseId(panel.Get()));
    EXPECT_EQ(kpl::ToUtf8(ShownText(panel.Get())), "media/song.wav");
    EXPECT_EQ(kpl::ToUtf8(Built(panel.Get())), "file://./media/song.wav");
}

class SoundPanelTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        document = NewDocument(1);
        panel.Attach(new KSASoundPanel(host.Get(), document.Get()));
        ASSERT_NE(panel->GetWindow(), nullptr);
        ASSERT_NE(SoundPeer::Preview(panel.Get()), nullptr);
        SoundPeer::Preview(panel.Get())->SetSize(200, 100);
        float w = 0, h = 0;
        SoundPeer::Preview(panel.Get())->GetClientSize(&w, &h);
        ASSERT_EQ(w, 200);
        ASSERT_EQ(h, 100);
    }
    void TearDown() override
    {
        panel.Release();
        document.Release();
        ActionsTest::TearDown();
    }
    FakeActionPlayer& Player() { return *media->player.Get(); }

    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KSASoundPanel> panel;
};

TEST_F(SoundPanelTest, AClipIsPlacedCentredAndPointerPressesInsideReachThePlayer)
{
    EXPECT_EQ(Player().flags, 0x1u); // flag 1 set, 2 and 4 cleared
    KDKPtr<KOSObject> none;
    EXPECT_FALSE(panel->GetFeatureData(&none));

    KDKPtr<FakeActionClip> clip;
    clip.Attach(new FakeActionClip(KMS_MEDIA_SOUND));
    panel->SetFeatureData(clip.Get());
    EXPECT_EQ(Player().opened, clip.Get());
    const KOSRECT r = SoundPeer::Rect(panel.Get());
    EXPECT_FLOAT_EQ(r.left, 50);
    EXPECT_FLOAT_EQ(r.top, 0);
    EXPECT_FLOAT_EQ(r.right, 150);
    EXPECT_FLOAT_EQ(r.bottom, 100);

    KWSWindow* preview = SoundPeer::Preview(panel.Get());
    panel->OnMouseDown(preview, 147, 20, 50, 0); // left of the player
    panel->OnMouseDown(preview, 147, 100, 30, 0);
    ASSERT_EQ(Player().downs.size(), 1u);
    EXPECT_EQ(Player().downs[0], (std::vector<float>{147, 50, 30}));

    KDKPtr<KOSObject> data;
    ASSERT_TRUE(panel->GetFeatureData(&data));
    EXPECT_EQ(static_cast<KOSInterface*>(data.Get()), static_cast<KOSInterface*>(clip.Get()));

    // Null drops the clip with its placement.
    panel->SetFeatureData(nullptr);
    EXPECT_EQ(Player().opened, nullptr);
    EXPECT_FALSE(SoundPeer::HasTransform(panel.Get()));
    EXPECT_EQ(SoundPeer::Rect(panel.Get()).right, 0);
    data.Release();
    EXPECT_FALSE(panel->GetFeatureData(&data));

    // A clip the player refuses leaves the panel empty.
    Player().refuse = true;
    panel->SetFeatureData(clip.Get());
    EXPECT_FALSE(panel->GetFeatureData(&data));
}

TEST_F(SoundPanelTest, LoadingChecksTheExtensionAndTheClip)
{
    const struct {
        const char16_t* path;
        bool makeClips;
        const char* box; // empty: loaded
    } cases[] = {
        {u"/tmp/sounds/bell.WAV", true, ""},
        {u"/tmp/sounds/film.avi", true, "Insert file|The file cannot be inserted into the page."},
        {u"/tmp/sounds/broken.mp3", false, "Insert clip|Clips of the type mp3 cannot be played."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.path));
        panel->SetFeatureData(nullptr);
        boxes.clear();
        media->makeClips = c.makeClips;
        AnswerFileWindow(c.path);
        panel->OnCommand(panel->GetWindow(), SoundPeer::LoadId(panel.Get()));
        KDKPtr<KOSObject> data;
        if (*c.box == 0) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(panel->GetFeatureData(&data));
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.box);
            EXPECT_FALSE(panel->GetFeatureData(&data));
        }
    }
    EXPECT_EQ(media->paths.front(), "/tmp/sounds/bell.WAV|wav");
}
