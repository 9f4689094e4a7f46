// The clipboard manager: what it keeps and renders for a copy, how it reads its own and other
// programs' data back, and what it makes of files, pictures and text.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "ClipboardTest.h"
#include "KOMFileTypes.h"
#include "MediaStandIn.h"
#include "kom/KOMEditor.h"
#include "kom/KOMTextObject.h"
#include "kdk/KDKModule.h"
#include "kpl/window.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "KOMTextEditorImpl.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

class Manager : public ClipboardTest {
protected:
    uint32_t Format() const { return KOMEditorModule().clipboardFormat; }
    // A copy as the page view makes it: the clipboard emptied, three formats announced, the
    // objects stored.
    KDKPtr<TestClipboard> Copy(std::initializer_list<KOSInterface*> objects, uint32_t kind = KOM_PASTE_OBJECTS)
    {
        KDKPtr<TestClipboard> clipboard;
        clipboard.Attach(new TestClipboard(0));
        clipboard->renderer = manager.Get();
        for (uint32_t f : {uint32_t{KWS_CLIPBOARD_BITMAP}, uint32_t{KWS_CLIPBOARD_METAFILE}, Format()})
            clipboard->SetDataForWindow(f, nullptr, nullptr);
        manager->StoreObjects(0, kind, 0, ListOf(objects).Get());
        return clipboard;
    }
    // Another program's data on the clipboard: what it rendered, nothing delayed.
    static KDKPtr<TestClipboard> Foreign(const std::vector<uint8_t>& payload, uint32_t kind = 0)
    {
        KDKPtr<TestClipboard> clipboard;
        clipboard.Attach(new TestClipboard(kind));
        clipboard->formats[KOMEditorModule().clipboardFormat] = Data(payload).Get();
        return clipboard;
    }
    KDKPtr<KOSList> ReadAll(KWSClipboard* clipboard, KOMObject* page = nullptr, uint32_t accepted = 0xF)
    {
        KDKPtr<KOSList> out;
        bool fromFiles = false;
        if (!manager->ReadObjects(clipboard, page, accepted, 0x101, &out, &fromFiles, nullptr)) return {};
        return out;
    }
    KDKPtr<KOMObject> Filled(float x1, float y1, float x2, float y2, uint32_t fill)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateRectangle(x1, y1, x2, y2, 1, fill, 0, fill, 0xFF, &object));
        return object;
    }
    static KDKPtr<KOMObject> At(KOSList* list, uint32_t index)
    {
        std::vector<KOSInterface*> items = Items(list);
        return index < items.size() ? KOMQuery<KOMObject>(items[index], IID_KOMObject) : KDKPtr<KOMObject>();
    }
};

TEST_F(Manager, AnswersOnlyItsTwoInterfaces)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(manager->QueryInterface(&IID_KOMEditor, &out));
    EXPECT_EQ(out, nullptr);
    KDKPtr<KOMClipboardManager> same;
    EXPECT_TRUE(manager->QueryInterface(&IID_KOMClipboardManager, reinterpret_cast<void**>(&same)));
}

TEST_F(Manager, TheBitmapOfACopyCoversTheUnionOfItsObjects)
{
    KDKPtr<KOMObject> red = Filled(0, 0, 20, 20, 0xFFFF0000), green = Filled(10, 30, 30, 50, 0xFF00FF00),
                      farRight = Filled(400, 0, 420, 10, 0xFF0000FF);
    KOSRECT union_{}, r{};
    red->GetBoundingRect(&union_);
    for (KOMObject* o : {green.Get(), farRight.Get()}) KDKUnionRect(&union_, union_, *o->GetBoundingRect(&r));
    KDKPtr<KOSList> objects = ListOf({red.Get(), green.Get(), farRight.Get()});

    KDKPtr<KGSImage> transparent, white;
    manager->RenderObjectsToBitmap(objects.Get(), 0x00FFFFFF, &transparent);
    manager->RenderObjectsToBitmap(objects.Get(), 0xFFFFFFFF, &white);
    ASSERT_TRUE(transparent.IsValid() && white.IsValid());
    EXPECT_EQ(transparent->GetWidth(), static_cast<uint32_t>(std::ceil(union_.right - union_.left)));
    EXPECT_EQ(transparent->GetHeight(), static_cast<uint32_t>(std::ceil(union_.bottom - union_.top)));
    const uint32_t w = white->GetWidth(), h = white->GetHeight();
    // A gap between the objects, and the last pixel: transparent without a background, white with.
    EXPECT_EQ(Pixel(transparent.Get(), 200, 40) >> 24, 0u);
    EXPECT_EQ(Pixel(white.Get(), 200, 40), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(white.Get(), w - 1, h - 1), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(white.Get(), 10 - static_cast<uint32_t>(union_.left), 10 - static_cast<uint32_t>(union_.top)),
              0xFFFF0000u);

    // Empty bounds still make a picture.
    KDKPtr<KGSImage> dot;
    manager->RenderObjectsToBitmap(ListOf({Filled(5, 5, 5, 5, 0xFFFF0000).Get()}).Get(), 0xFFFFFFFF, &dot);
    ASSERT_TRUE(dot.IsValid());
    EXPECT_GE(dot->GetWidth(), 1u);
    EXPECT_GE(dot->GetHeight(), 1u);
}

TEST_F(Manager, RenderRequestsPlaceEachFormatFromTheStoredCopy)
{
    KDKPtr<KOMObject> object = Filled(10, 10, 110, 60, 0xFFFF0000);
    KDKPtr<TestClipboard> clipboard = Copy({object.Get()});
    // Later edits of the document do not reach the copy.
    object->Move(500, 500, 0, 0);

    KDKPtr<KOSInterface> bitmap, metafile, data;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_BITMAP, &bitmap));
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_METAFILE, &metafile));
    ASSERT_TRUE(clipboard->GetData(Format(), &data));
    KDKPtr<KGSImage> image = KOMQuery<KGSImage>(bitmap.Get(), IID_KGSImage);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(Pixel(image.Get(), image->GetWidth() - 1, image->GetHeight() - 1), 0xFFFF0000u);
    EXPECT_TRUE(KOMQuery<KGSVectorImage>(metafile.Get(), IID_KGSVectorImage).IsValid());

    KDKPtr<KOSData> bytes = KOMQuery<KOSData>(data.Get(), IID_KOSData);
    ASSERT_TRUE(bytes.IsValid());
    const auto* p = static_cast<const uint8_t*>(bytes->GetBuffer());
    KOMClipboardReader reader(p, bytes->GetSize(), 12);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 12), Hex("01000000 00000000 01000000"));
    KDKPtr<KOMObject> copy;
    ASSERT_TRUE(reader.LoadKOMObjectFromMemory(&copy));
    KOSRECT r{};
    copy->GetBoundingRect(&r);
    EXPECT_LT(r.left, 20);

    // A second copy replaces the first.
    KDKPtr<TestClipboard> second = Copy({Filled(0, 0, 5, 5, 0xFF00FF00).Get()});
    KDKPtr<KOSList> pasted = ReadAll(second.Get());
    ASSERT_TRUE(pasted.IsValid());
    EXPECT_EQ(At(pasted.Get(), 0)->GetFillColor(), 0xFF00FF00u);
}

TEST_F(Manager, CopiedPagesRenderAsTheirFirstPage)
{
    KDKPtr<KOMPageObject> first = NewPage(300, 200), second = NewPage(500, 400);
    KDKPtr<TestClipboard> clipboard = Copy({first.Get(), second.Get()}, KOM_PASTE_PAGES);
    KOSRECT bounds{};
    first->GetBoundingRect(&bounds);
    KDKPtr<KOSInterface> bitmap;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_BITMAP, &bitmap));
    KDKPtr<KGSImage> image = KOMQuery<KGSImage>(bitmap.Get(), IID_KGSImage);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), static_cast<uint32_t>(std::ceil(bounds.right - bounds.left)));
    EXPECT_EQ(image->GetHeight(), static_cast<uint32_t>(std::ceil(bounds.bottom - bounds.top)));
}

TEST_F(Manager, ItsOwnDataIsNotRenderedWhileItReadsAndPastesComeFromTheSlot)
{
    KDKPtr<KOMObject> object = Filled(10, 10, 30, 30, 0xFFFF0000);
    KDKPtr<TestClipboard> clipboard = Copy({object.Get()});
    EXPECT_EQ(manager->LoadInkFromClipboard(clipboard.Get(), true), KOMClipboardManagerImpl::InkRead::Nothing);
    EXPECT_EQ(clipboard->placed, 0);

    bool own = false;
    EXPECT_EQ(manager->GetPasteContentKind(clipboard.Get(), 0xF, &own), KOM_PASTE_OBJECTS);
    EXPECT_TRUE(own);
    KDKPtr<KOSList> first = ReadAll(clipboard.Get()), second = ReadAll(clipboard.Get());
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    EXPECT_EQ(At(first.Get(), 0)->Compare(object.Get()), 0);
    EXPECT_NE(At(first.Get(), 0).Get(), At(second.Get(), 0).Get()) << "every paste inserts fresh objects";
}

TEST_F(Manager, AnotherProgramsObjectsAreReadBack)
{
    KDKPtr<KOMObject> a = Filled(0, 0, 10, 10, 0xFFFF0000), b = Filled(50, 0, 60, 10, 0xFF00FF00);
    KDKPtr<TestClipboard> clipboard = Foreign(Payload(KOM_PASTE_OBJECTS, {a.Get(), b.Get()}));
    KDKPtr<KOSList> read = ReadAll(clipboard.Get());
    ASSERT_TRUE(read.IsValid());
    ASSERT_EQ(read->GetCount(), 2u);
    EXPECT_EQ(At(read.Get(), 0)->Compare(a.Get()), 0);
    EXPECT_EQ(At(read.Get(), 1)->Compare(b.Get()), 0);
}

TEST_F(Manager, ForeignDataThatDoesNotReadPastesNothingOfOurs)
{
    const std::vector<uint8_t> good = Payload(KOM_PASTE_OBJECTS, {Filled(0, 0, 10, 10, 0xFFFF0000).Get()});
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<Case> cases = {
        {"kinds without a count", Hex("02000000 00000000 0000")},
        {"a count of records that are not there", Hex("02000000 00000000 05000000")},
        {"a record cut short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
    };
    cases[2].payload[0] = 2;
    for (const Case& c : cases) {
        // This process's own copy sits in the slot.
        Copy({Filled(0, 0, 10, 10, 0xFF0000FF).Get()});
        KDKPtr<TestClipboard> clipboard = Foreign(c.payload);
        KDKPtr<KOSList> out;
        EXPECT_FALSE(manager->ReadObjects(clipboard.Get(), nullptr, KOM_PASTE_PAGES, 0x101, &out, nullptr, nullptr))
            << c.what;
        EXPECT_FALSE(out.IsValid()) << c.what;
        // The slot was emptied: a later read finds none of the old objects either.
        EXPECT_EQ(manager->LoadInkFromClipboard(clipboard.Get(), true), KOMClipboardManagerImpl::InkRead::Failed);
    }

    // Fewer than 8 bytes change nothing: the own copy still pastes and renders.
    KDKPtr<TestClipboard> own = Copy({Filled(0, 0, 10, 10, 0xFF0000FF).Get()});
    KDKPtr<TestClipboard> shortData = Foreign(Hex("02000000 0000"));
    EXPECT_EQ(manager->LoadInkFromClipboard(shortData.Get(), true), KOMClipboardManagerImpl::InkRead::Nothing);
    KDKPtr<KOSList> still = ReadAll(own.Get());
    ASSERT_TRUE(still.IsValid());
    EXPECT_EQ(At(still.Get(), 0)->GetFillColor(), 0xFF0000FFu);
    KDKPtr<KOSInterface> rendered;
    EXPECT_TRUE(own->GetData(Format(), &rendered));
}

TEST_F(Manager, DropEffectsFollowTheAllowedSetAndTheControlKey)
{
    // The control key as this thread's input sees it: pressed over a focused window of ours.
    ASSERT_TRUE(KDKConnectWindowSystem());
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Drop target", 10, 10, 100, 100, KWS_STYLE_VISIBLE, 0, nullptr, &window));
    window->SetFocus();
    const auto control = [&](bool down) {
        if (down) KDKWindowSystem->SendKeyDown(79);
        else KDKWindowSystem->SendKeyUp(79);
        const uint64_t end = kpl::GetTickCount64() + 20000;
        while (((KDKWindowSystem->GetKeyState(79) & 1) != 0) != down && kpl::GetTickCount64() < end) {
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) kpl::DispatchMessage(&message);
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
        }
    };
    struct Case {
        uint32_t allowed;
        bool control;
        uint32_t effect;
    };
    const Case cases[] = {{3, false, 2}, {3, true, 1}, {2, false, 2}, {1, false, 1}, {1, true, 1}, {0, false, 0}};
    for (const Case& c : cases) {
        control(c.control);
        EXPECT_EQ(manager->GetDropEffect(c.allowed), c.effect) << c.allowed << (c.control ? " with control" : "");
    }
    control(false);
    window->Close();
    window.Release();
    // The window goes when the window thread serves its close.
    kpl::MSG message{};
    while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) kpl::DispatchMessage(&message);
    KDKDisconnectWindowSystem();
}

TEST_F(Manager, PagesWhereOnlyObjectsAreWantedPasteAsTheirPicture)
{
    KDKPtr<KOMPageObject> page = NewPage(200, 100);
    KDKPtr<TestClipboard> clipboard = Foreign(Payload(KOM_PASTE_PAGES, {page.Get()}));
    KDKPtr<KGSBitmapImage> picture = Bitmap(4, 3);
    clipboard->formats[KWS_CLIPBOARD_METAFILE] = picture.Get();
    EXPECT_EQ(manager->GetPasteContentKind(clipboard.Get(), KOM_PASTE_OBJECTS, nullptr), KOM_PASTE_OBJECTS);
    KDKPtr<KOSList> read = ReadAll(clipboard.Get(), nullptr, KOM_PASTE_OBJECTS);
    ASSERT_TRUE(read.IsValid());
    EXPECT_EQ(At(read.Get(), 0)->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));

    KDKPtr<KOSList> pages = ReadAll(clipboard.Get(), nullptr, KOM_PASTE_PAGES);
    ASSERT_TRUE(pages.IsValid());
    EXPECT_EQ(At(pages.Get(), 0)->GetType(), static_cast<uint32_t>(KOM_TYPE_PAGE));
}

// The box is made 400 × 280 at the top left; the text box of the object model then fits its
// height to the text, so only the width and the corner stay as made.
TEST_F(Manager, TextBecomesATextBoxOfTwoFifthsOfThePageWidth)
{
    KDKPtr<KOMPageObject> page = NewPage(1000, 700);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(KOMMakeString(u"Hello", &text));
    KDKPtr<TestClipboard> clipboard;
    clipboard.Attach(new TestClipboard(0));
    clipboard->formats[KWS_CLIPBOARD_TEXT] = text.Get();

    KDKPtr<KOSString> face;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &face));
    struct Case {
        uint32_t mask;
        std::u16string face;
        float size;
        uint32_t colour, style, alignment;
    };
    const Case cases[] = {{0, KOMText(face.Get()), 18, 0xFF000000, 0, 8},
                          {0x100, u"DejaVu Serif", 18, 0xFF000000, 0, 8},
                          {0x1F00, u"DejaVu Serif", 30, 0xFF0000FF, 0x1, 16}};
    KDKPtr<KOMTextEditorImpl> editor;
    editor.Attach(KOMTextEditorImpl::Create());
    ASSERT_TRUE(editor.IsValid());
    KDKPtr<KOMTextEditorImpl> kept = KOMEditorModule().textEditor;
    KOMEditorModule().textEditor = editor;
    for (const Case& c : cases) {
        // Only what the editor's mask names counts; the rest keeps the paste's own defaults.
        editor->SetTextFormat(c.mask, c.mask, u"DejaVu Serif", 30, 0xFF0000FF, 0x3, 0x1, 2, 0);
        KDKPtr<KOSList> read = ReadAll(clipboard.Get(), page.Get());
        ASSERT_TRUE(read.IsValid());
        KDKPtr<KOMObject> box = At(read.Get(), 0);
        KOS_POINTF a{}, b{};
        float angle = 0;
        box->GetRect(&a, &b, &angle);
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(b.x, 400);
        EXPECT_GT(b.y, 0);
        KDKPtr<KOSString> rich, expected;
        ASSERT_TRUE(KOMQuery<KOMTextObject>(box.Get(), IID_KOMTextObject)->GetText(&rich));
        ASSERT_TRUE(
            graphics->CreateRichText(u"Hello", c.face.c_str(), c.size, c.colour, c.style, c.alignment, &expected));
        EXPECT_EQ(KOMText(rich.Get()), KOMText(expected.Get())) << c.mask;
    }
    KOMEditorModule().textEditor = kept;
}

TEST_F(Manager, FileListsAreClassifiedAndPicturesLoaded)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kavra-clip-files-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "a.png").string();
    {
        KDKPtr<KOSIO> stream;
        ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&stream));
        ASSERT_TRUE(stream->Open(nullptr, 7));
        ASSERT_TRUE(Bitmap(30, 20)->Save(stream.Get(), u"image/png"));
        uint32_t size = 0, done = 0;
        ASSERT_TRUE(stream->GetSize(&size) && stream->SetPosition(0));
        std::string bytes(size, '\0');
        ASSERT_TRUE(stream->Read(bytes.data(), 1, size, &done));
        std::ofstream(png, std::ios::binary) << bytes;
    }
    const std::vector<std::u16string> documents = KOMDocumentExtensions();
    ASSERT_FALSE(documents.empty());
    const std::string document = (folder / ("b." + kpl::ToUtf8(documents.front()))).string();
    std::ofstream(document) << "x";

    const auto offer = [&](std::initializer_list<std::string> names, uint32_t kind) {
        KDKPtr<TestClipboard> clipboard;
        clipboard.Attach(new TestClipboard(kind));
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (const std::string& name : names) {
            KDKPtr<KOSString> text;
            KOMMakeString(kpl::FromUtf8(name), &text);
            list->AddTail(text.Get());
        }
        clipboard->formats[KWS_CLIPBOARD_FILE_LIST] = list.Get();
        return clipboard;
    };

    KDKPtr<TestClipboard> picture = offer({png}, 1);
    EXPECT_EQ(manager->GetPasteContentKind(picture.Get(), 0xF, nullptr), KOM_PASTE_OBJECTS);
    KDKPtr<KOSList> out;
    bool fromFiles = false;
    ASSERT_TRUE(manager->ReadObjects(picture.Get(), nullptr, 0xF, 0x100, &out, &fromFiles, nullptr));
    EXPECT_TRUE(fromFiles);
    KDKPtr<KOMObject> image = At(out.Get(), 0);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    EXPECT_EQ(Text(image.Get(), u"SOURCE_FILE"), kpl::FromUtf8(png));

    // A picture and a document together are neither.
    EXPECT_EQ(manager->GetPasteContentKind(offer({png, document}, 1).Get(), 0xF, nullptr), 0u);
    // A document alone, where documents are taken: the names themselves.
    KDKPtr<TestClipboard> doc = offer({document}, 0);
    EXPECT_EQ(manager->GetPasteContentKind(doc.Get(), KOM_PASTE_FILES, nullptr), KOM_PASTE_FILES);
    out.Release();
    ASSERT_TRUE(manager->ReadObjects(doc.Get(), nullptr, KOM_PASTE_FILES, 0x101, &out, &fromFiles, nullptr));
    EXPECT_TRUE(fromFiles);
    ASSERT_EQ(out->GetCount(), 1u);
    KOSInterface* head = nullptr;
    ASSERT_TRUE(out->GetHead(&head));
    EXPECT_EQ(KOMText(KOMQuery<KOSString>(head, IID_KOSString).Get()), kpl::FromUtf8(document));

    // A sound file becomes a clip object showing its preview, fitted to the page it is pasted on;
    // a sound the multimedia system makes no clip of names its kind for the message.
    KDKPtr<MediaStandIn> media;
    media.Attach(new MediaStandIn);
    media->preview = Bitmap(1600, 1200).Get();
    KDKMultimediaFactory = static_cast<KMSMultimediaFactory*>(media.Get());
    KDKMultimediaManager = static_cast<KMSMultimediaManager*>(media.Get());
    const std::shared_ptr<void> unregister(nullptr, [](void*) {
        KDKMultimediaManager.Release();
        KDKMultimediaFactory.Release();
    });
    const std::string wav = (folder / "tone.wav").string();
    KDKPtr<TestClipboard> sound = offer({wav}, 1);
    EXPECT_EQ(manager->GetPasteContentKind(sound.Get(), 0xF, nullptr), KOM_PASTE_OBJECTS);
    out.Release();
    ASSERT_TRUE(manager->ReadObjects(sound.Get(), nullptr, 0xF, 0x100, &out, &fromFiles, nullptr));
    KDKPtr<KOMObject> clip = At(out.Get(), 0);
    ASSERT_TRUE(clip.IsValid());
    EXPECT_EQ(clip->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
    EXPECT_EQ(Text(clip.Get(), u"SOURCE_FILE"), kpl::FromUtf8(wav));
    KOS_POINTF a{}, b{};
    float angle = 0;
    clip->GetRect(&a, &b, &angle);
    EXPECT_NEAR(b.x - a.x, 921.6, 1e-2) << "nine tenths of the standard page";
    media->makesClips = false;
    KDKPtr<KOSString> unplayable;
    out.Release();
    EXPECT_FALSE(manager->ReadObjects(offer({wav}, 0).Get(), nullptr, 0xF, 0x100, &out, &fromFiles, &unplayable));
    EXPECT_FALSE(out.IsValid());
    ASSERT_TRUE(unplayable.IsValid());
    EXPECT_EQ(KOMText(unplayable.Get()), u"wav");
    unplayable.Release();
    EXPECT_FALSE(manager->ReadObjects(offer({wav}, 1).Get(), nullptr, 0xF, 0x100, &out, &fromFiles, &unplayable));
    EXPECT_FALSE(unplayable.IsValid()) << "a drop names nothing";
    std::filesystem::remove_all(folder);
}

TEST_F(Manager, ADragKeepsItsObjectsWhileItLeavesItsOwnWindowsUntilTheDrop)
{
    KDKPtr<TestClipboard> drag;
    drag.Attach(new TestClipboard(1));
    drag->renderer = manager.Get();
    drag->SetDataForWindow(Format(), nullptr, nullptr);
    manager->StoreObjects(1, KOM_PASTE_OBJECTS, 0, ListOf({Filled(0, 0, 10, 10, 0xFFFF0000).Get()}).Get());
    // The clipboard slot is another slot.
    KDKPtr<TestClipboard> desktop;
    desktop.Attach(new TestClipboard(0));
    desktop->SetDataForWindow(Format(), nullptr, nullptr);
    EXPECT_EQ(manager->GetPasteContentKind(desktop.Get(), 0xF, nullptr), 0u);

    manager->ClearDragObjects(true);
    EXPECT_TRUE(ReadAll(drag.Get()).IsValid()) << "leaving a window of the drag's own program";
    manager->ClearDragObjects(false);
    EXPECT_FALSE(ReadAll(drag.Get()).IsValid()) << "after the drop";
    EXPECT_EQ(manager->GetDropContentKind(drag.Get(), 0xF, nullptr), 0u);
}

} // namespace
