// The property dialog as a teacher uses it: typed into, its layout mode chosen, a picture picked,
// confirmed over a sibling's name; and the file-type filters of the insert and picture dialogs.
#include "EditorDialogDriver.h"
#include "GalleryPicture.h"
#include "GalleryWindowTest.h"
#include "KSAGalleryItemPropertyDlg.h"
#include "KSAGallerySupport.h"
#include "kom/KOMContainers.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSListWindow.h"

#include <fstream>

namespace {

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

class PropertyDialogTest : public GalleryWindowTest {
protected:
    void SetUp() override
    {
        GalleryWindowTest::SetUp();
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"GALLERY_TEST", 0, 0, 320, 200, KWS_STYLE_VISIBLE, 0, nullptr,
                                                   &parent));
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return static_cast<int>(kpl::IDOK);
        });
        GalleryPump(10);
    }
    void TearDown() override
    {
        kpl::SetMessageBoxScript({});
        if (parent.IsValid()) parent->Close();
        parent.Release();
        GalleryWindowTest::TearDown();
    }
    // Runs the dialog over `properties` with `steps` once it is in front; its result.
    uint32_t Run(KSA_ITEM_PROPERTIES& properties, std::vector<EditorDialogStep> steps,
                 KSAGalleryItemPropertyDlg** dialogOut = nullptr)
    {
        KSAGalleryItemPropertyDlg dialog(manager.get(), properties);
        if (dialogOut != nullptr) *dialogOut = &dialog;
        steps.insert(steps.begin(), EditorDialogDriver::Shown(Text(u"STR_ITEM_PROPERTIES")));
        EditorDialogDriver driver(std::move(steps));
        return dialog.DoModal(parent.Get());
    }
    static EditorDialogStep Enabled(const char16_t* name, bool* out)
    {
        return EditorDialogDriver::Do([name, out](KWSModalDialogWindow* dialog) {
            KDKPtr<KWSWindow> element = EditorDialogDriver::Element<KWSWindow>(dialog, name, IID_KWSWindow);
            *out = element.IsValid() && element->IsEnabled();
        });
    }
    // A background: an 800 x 600 page with the cat picture behind it in `mode`, in a document.
    static KDKPtr<KOMObject> BackgroundDocument(uint32_t mode)
    {
        KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
        KDKPtr<KOMPageObject> page;
        KDKPtr<KOMDocumentObject> document;
        KDKPtr<KOSList> pages;
        KDKPtr<KOMObject> picture, out;
        if (!objects.IsValid() || !objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page) ||
            !LoadContentFile(kpl::FromUtf8(GalleryFixture("cat.png")), 0, &picture) || !KDKObjectFactory->CreateList(&pages))
            return out;
        page->SetBackground(picture.Get(), mode);
        pages->AddTail(page.Get());
        if (objects->CreateDocument(pages.Get(), &document))
            document->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&out));
        return out;
    }

    KDKPtr<KWSWindow> parent;
    std::vector<std::u16string> boxes;
};

} // namespace

TEST_F(PropertyDialogTest, TheNameIsCleanedAsItIsTypedAndOkNeedsOne)
{
    const std::u16string pair = u"\U0001F600";
    struct Case {
        KSA_ITEM_KIND kind;
        std::u16string typed, shown;
        bool ok;
    };
    const Case cases[] = {
        {KSA_ITEM_FOLDER, u"a\\b", u"ab", true},
        {KSA_ITEM_IMAGE, u"a\\b", u"a\\b", true},
        {KSA_ITEM_IMAGE, std::u16string(200, u'x'), std::u16string(128, u'x'), true},
        // A cut that would split a pair stops before it.
        {KSA_ITEM_IMAGE, std::u16string(127, u'x') + pair, std::u16string(127, u'x'), true},
        {KSA_ITEM_FOLDER, u"\\", u"", false},
        {KSA_ITEM_IMAGE, u"", u"", false},
    };
    for (const Case& c : cases) {
        KSA_ITEM_PROPERTIES properties;
        properties.kind = c.kind;
        properties.name = u"Start";
        std::u16string shown;
        bool ok = !c.ok;
        const uint32_t result =
            Run(properties, {EditorDialogDriver::Type(u"EDIT_NAME", c.typed),
                             EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                                 shown = EditorDialogDriver::TextOf(d, u"EDIT_NAME");
                             }),
                             Enabled(u"BUTTON_OK", &ok), EditorDialogDriver::Command(2)});
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(shown, c.shown) << kpl::ToUtf8(c.typed).substr(0, 20);
        EXPECT_EQ(ok, c.ok) << kpl::ToUtf8(c.typed).substr(0, 20);
        EXPECT_EQ(properties.name, u"Start") << "cancel keeps what was given";
    }
    // Several items: the name is not edited and OK stays on.
    KSA_ITEM_PROPERTIES several;
    several.kind = KSA_ITEM_IMAGE;
    several.several = true;
    several.keywordsText = u"cat\ndog";
    bool nameOn = true, ok = false;
    const uint32_t result = Run(several, {Enabled(u"EDIT_NAME", &nameOn), Enabled(u"BUTTON_OK", &ok),
                                          EditorDialogDriver::Type(u"EDIT_KEYWORDS", u"bird\nfish"),
                                          EditorDialogDriver::Command(1)});
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(nameOn);
    EXPECT_TRUE(ok);
    EXPECT_EQ(several.keywordsText, u"bird\nfish");
}

TEST_F(PropertyDialogTest, TheModeListShowsThePagesModeAndAChoiceChangesThePage)
{
    const struct {
        uint32_t mode;
        const char16_t* entry;
    } cases[] = {{KOM_BACKGROUND_TILE, u"ITEM_MODE_TILE"},
                 {KOM_BACKGROUND_STRETCH, u"ITEM_MODE_STRETCH"},
                 {KOM_BACKGROUND_PLACE, u"ITEM_MODE_PLACE"},
                 {0x33, u"ITEM_MODE_CENTER"}};
    for (const auto& c : cases) {
        KSA_ITEM_PROPERTIES properties;
        properties.kind = KSA_ITEM_BACKGROUND;
        properties.name = u"Sky";
        properties.content = BackgroundDocument(c.mode);
        ASSERT_TRUE(properties.content.IsValid());
        uint16_t selected = 0;
        Run(properties, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                             auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_MODE", IID_KWSListWindow);
                             if (list.IsValid()) selected = list->GetSelectedItem();
                         }),
                         EditorDialogDriver::Command(2)});
        EXPECT_EQ(selected, KDKWindowTable->GetCommandID(c.entry)) << c.mode;
        EXPECT_FALSE(properties.contentChanged);
    }
    // Choosing another entry sets the page's background again in that mode.
    KSA_ITEM_PROPERTIES properties;
    properties.kind = KSA_ITEM_BACKGROUND;
    properties.name = u"Sky";
    properties.content = BackgroundDocument(KOM_BACKGROUND_PLACE);
    KSAGalleryItemPropertyDlg* dialog = nullptr;
    const uint32_t result =
        Run(properties,
            {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                 auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_MODE", IID_KWSListWindow);
                 ASSERT_TRUE(list.IsValid());
                 list->SetSelectedItem(KDKWindowTable->GetCommandID(u"ITEM_MODE_STRETCH"));
                 dialog->OnSelectionChanged(list.Get());
             }),
             EditorDialogDriver::Command(1)},
            &dialog);
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(properties.contentChanged);
    const KDKPtr<KOMPageObject> page = KSAGalleryItemPropertyDlg::FirstPage(properties.content.Get());
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_STRETCH);
    KDKPtr<KOMObject> background;
    EXPECT_TRUE(page->GetBackground(&background) && background.IsValid());
}

TEST_F(PropertyDialogTest, ASiblingsNameKeepsTheDialogOpenAndItsOwnNameClosesIt)
{
    manager->EnsureFolder(u"\\Gallery\\Cats");
    manager->EnsureFolder(u"\\Gallery\\Dogs");
    KSA_ITEM_PROPERTIES properties;
    properties.kind = KSA_ITEM_FOLDER;
    properties.parentPath = u"\\Gallery";
    properties.name = properties.previousName = u"Cats";
    std::u16string stillShown;
    const uint32_t result =
        Run(properties, {EditorDialogDriver::Type(u"EDIT_NAME", u"Dogs"), EditorDialogDriver::Command(1),
                         EditorDialogDriver::Until([&] { return !boxes.empty(); }),
                         EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                             stillShown = EditorDialogDriver::TextOf(d, u"EDIT_NAME");
                         }),
                         EditorDialogDriver::Type(u"EDIT_NAME", u"Cats"), EditorDialogDriver::Command(1)});
    EXPECT_EQ(boxes, std::vector<std::u16string>{Text(u"STR_DUPLICATE_FOLDER")});
    EXPECT_EQ(stillShown, u"Dogs");
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(properties.name, u"Cats");
}

TEST_F(PropertyDialogTest, APickedFileThatIsNoPictureIsRefusedAndAPictureBecomesTheBackground)
{
    const std::string text = galleryWindowCore.install->Install() + "/notes.png";
    std::ofstream(text) << "not a picture";
    KSA_ITEM_PROPERTIES properties;
    properties.kind = KSA_ITEM_BACKGROUND;
    properties.name = u"Sky";
    properties.browseAllowed = true;
    properties.content = BackgroundDocument(KOM_BACKGROUND_TILE);
    KSAGalleryItemPropertyDlg* dialog = nullptr;
    bool refused = true, taken = false, browseShown = false;
    Run(properties,
        {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
             auto browse = EditorDialogDriver::Element<KWSWindow>(d, u"BUTTON_BROWSE", IID_KWSWindow);
             browseShown = browse.IsValid() && browse->IsVisible();
             refused = dialog->SetBackgroundPicture(kpl::FromUtf8(text));
         }),
         EditorDialogDriver::Until([&] { return !boxes.empty(); }), EditorDialogDriver::Do([&](KWSModalDialogWindow*) {
             EXPECT_FALSE(properties.contentChanged);
             taken = dialog->SetBackgroundPicture(kpl::FromUtf8(GalleryFixture("dog.png")));
         }),
         EditorDialogDriver::Command(1)},
        &dialog);
    EXPECT_TRUE(browseShown);
    EXPECT_FALSE(refused);
    EXPECT_EQ(boxes, std::vector<std::u16string>{Text(u"STR_INVALID_IMAGE_MESSAGE")});
    EXPECT_TRUE(taken);
    EXPECT_TRUE(properties.contentChanged);
    const KDKPtr<KOMPageObject> page = KSAGalleryItemPropertyDlg::FirstPage(properties.content.Get());
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_TILE) << "the mode stays";

    // Without browsing allowed the button is hidden.
    KSA_ITEM_PROPERTIES plain;
    plain.kind = KSA_ITEM_BACKGROUND;
    plain.name = u"Sky";
    plain.content = BackgroundDocument(KOM_BACKGROUND_TILE);
    browseShown = true;
    Run(plain, {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                    auto browse = EditorDialogDriver::Element<KWSWindow>(d, u"BUTTON_BROWSE", IID_KWSWindow);
                    browseShown = browse.IsValid() && browse->IsVisible();
                }),
                EditorDialogDriver::Command(2)});
    EXPECT_FALSE(browseShown);
}

TEST_F(PropertyDialogTest, TheInsertDialogOffersEveryKindAndThePictureDialogOnlyPictures)
{
    KDKPtr<KWSFileWindow> dialog;
    ASSERT_TRUE(ApplyLastPath(false, 0, nullptr, &dialog));
    SetupInsertFilters(dialog.Get());
    auto extensions = [&](int32_t type) {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < dialog->GetFileTypeExtensionCount(type); ++i) {
            KDKPtr<KOSString> text;
            if (dialog->GetFileTypeExtension(type, static_cast<int32_t>(i), &text)) out.emplace_back(text->GetBuffer());
        }
        return out;
    };
    auto name = [&](int32_t type) {
        KDKPtr<KOSString> text;
        return dialog->GetFileTypeDescription(type, &text) && text.IsValid() ? std::u16string(text->GetBuffer()) : u"";
    };
    ASSERT_GE(dialog->GetFileTypeCount(), 3u);
    EXPECT_EQ(name(0), Text(u"STR_ALL_FILES"));
    EXPECT_EQ(name(1), Text(u"STR_INK_FILES"));
    EXPECT_EQ(extensions(1), std::vector<std::u16string>{u"ink"});
    const std::vector<std::u16string> all = extensions(0);
    const std::vector<std::u16string> pictures = KSAPictureExtensions();
    ASSERT_FALSE(pictures.empty());
    EXPECT_NE(std::find(pictures.begin(), pictures.end(), u"png"), pictures.end());
    for (const std::u16string& extension : pictures)
        EXPECT_NE(std::find(all.begin(), all.end(), extension), all.end()) << kpl::ToUtf8(extension);
    int32_t pictureFilter = -1;
    for (uint32_t i = 0; i < dialog->GetFileTypeCount(); ++i)
        if (name(static_cast<int32_t>(i)) == Text(u"STR_PICTURE_FILES")) pictureFilter = static_cast<int32_t>(i);
    ASSERT_GE(pictureFilter, 2);
    EXPECT_EQ(extensions(pictureFilter), pictures);
    EXPECT_EQ(dialog->GetFileTypeIndex(), 0);

    KDKPtr<KWSFileWindow> pictureDialog;
    ASSERT_TRUE(ApplyLastPath(false, 0, nullptr, &pictureDialog));
    SetupPictureFilters(pictureDialog.Get());
    ASSERT_EQ(pictureDialog->GetFileTypeCount(), 1u);
    KDKPtr<KOSString> only;
    ASSERT_TRUE(pictureDialog->GetFileTypeDescription(0, &only));
    EXPECT_EQ(std::u16string(only->GetBuffer()), Text(u"STR_PICTURE_FILES"));
}

TEST_F(PropertyDialogTest, APressedButtonsCommandEndsTheDialog)
{
    // A button's command names the button, not the dialog, as its window.
    for (const auto& [name, expected] : {std::pair<const char16_t*, uint32_t>{u"BUTTON_OK", 1u}, {u"BUTTON_CANCEL", 2u}}) {
        KSA_ITEM_PROPERTIES properties;
        properties.kind = KSA_ITEM_IMAGE;
        properties.name = u"Tom";
        KSAGalleryItemPropertyDlg* dialog = nullptr;
        const std::u16string button = name;
        const uint32_t result =
            Run(properties,
                {EditorDialogDriver::Do([&](KWSModalDialogWindow* d) {
                     auto pressed = EditorDialogDriver::Element<KWSWindow>(d, button.c_str(), IID_KWSWindow);
                     ASSERT_TRUE(pressed.IsValid());
                     dialog->OnCommand(pressed.Get(), KDKWindowTable->GetCommandID(button.c_str()));
                 })},
                &dialog);
        EXPECT_EQ(result, expected) << kpl::ToUtf8(button);
    }
}
