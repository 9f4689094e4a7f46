// The clipboard: the blocks of each format, the desktop clipboard's object, drag data with
// delayed rendering, and registered formats.
#include <cstring>

#include "FramekitTest.h"
#include "KWSClipboardBlocks.h"
#include "KWSClipboardDrop.h"
#include "KWSClipboardImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCollections.h"
#include "kpl/text.h"
#include "kws/KWSClipboard.h"

using namespace kpl;

namespace {

HGLOBAL Bytes(const void* p, size_t n)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(h), p, n);
    GlobalUnlock(h);
    return h;
}

std::vector<uint8_t> BytesOf(HGLOBAL h)
{
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> out(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

KDKPtr<KOSString> String(const char16_t* text)
{
    KDKPtr<KOSString> s;
    EXPECT_TRUE(KDKObjectFactory->CreateString(text, &s));
    return s;
}

std::u16string TextOf(KOSInterface* object)
{
    KDKPtr<KOSString> s;
    if (object == nullptr || !object->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&s))) return u"<none>";
    return std::u16string(s->GetBuffer(), s->GetLength());
}

KDKPtr<KOSData> Data(const std::string& bytes)
{
    KDKPtr<KOSData> d;
    EXPECT_TRUE(KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &d));
    return d;
}

std::string BytesOfData(KOSInterface* object)
{
    KDKPtr<KOSData> d;
    if (object == nullptr || !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&d))) return "<none>";
    return std::string(static_cast<const char*>(d->GetBuffer()), d->GetSize());
}

constexpr GUID kFormatA = kpl::MakeGuid("{3F2A1B0C-5D6E-4F70-8192-A3B4C5D6E7F8}");
constexpr GUID kFormatB = kpl::MakeGuid("{3F2A1B0C-5D6E-4F70-8192-A3B4C5D6E7F9}");

} // namespace

TEST(ClipboardBlocks, TextGetsNativeLineBreaksAndLosesThemOnReading)
{
    struct Case {
        std::u16string text, block, back;
    };
    const Case cases[] = {
        {u"a\nb", u"a\r\nb", u"a\nb"},
        {u"a\r\nb", u"a\r\r\nb", u"a\nb"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        HGLOBAL h = KWSGlobalFromText(c.text);
        const std::vector<uint8_t> bytes = BytesOf(h);
        ASSERT_EQ(bytes.size(), (c.block.size() + 1) * 2);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), c.block.size()), c.block);
        EXPECT_EQ(KWSTextFromGlobal(h), c.back);
        GlobalFree(h);
    }
    // A block without a terminator is read up to its end, an odd last byte left out.
    HGLOBAL odd = Bytes("h\0i\0!", 5);
    EXPECT_EQ(KWSTextFromGlobal(odd), u"hi");
    GlobalFree(odd);
}

TEST(ClipboardBlocks, RichTextWithPicturesObjectsShapesOrTablesIsRefused)
{
    struct Case {
        const char* rtf;
        bool read;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansi Plain \\b bold\\b0}", true},
        {"{\\rtf1\\trowd\\cellx100 a\\cell\\row}", false},
        {"{\\rtf1{\\pict\\pngblip 00}}", false},
        {"{\\rtf1{\\object\\objemb}}", false},
        {"{\\rtf1{\\do\\dobxpage}}", false},
        {"{\\rtf1{\\shp{\\*\\shpinst}}}", false},
        {"{\\rtf1{\\*\\shppict}}", false},
        {"{\\rtf1\\dobxpage x}", true},       // a longer word is another word
        {"{\\rtf1 a\\\\trowd b}", true},      // an escaped backslash starts no word
        {"{\\rtf1 caf\xc3\xa9}", true},
        {"{\\rtf1 \xff\xfe}", false},         // not UTF-8
    };
    for (const Case& c : cases) {
        HGLOBAL h = Bytes(c.rtf, std::strlen(c.rtf) + 1);
        std::u16string rtf;
        EXPECT_EQ(KWSScanRtfControlWords(h, &rtf), c.read) << c.rtf;
        if (c.read) {
            EXPECT_EQ(kpl::ToUtf8(rtf), c.rtf);
        }
        GlobalFree(h);
    }
}

TEST(ClipboardBlocks, FileListsAreReadWithinTheirBlock)
{
    HGLOBAL list = KWSGlobalFromFileList({u"/tmp/a b", u"/home/\u00e9"});
    const std::vector<uint8_t> bytes = BytesOf(list);
    DROPFILES header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.fWide, 1);
    EXPECT_EQ(bytes.size(), 20u + (9 + 8 + 1) * 2);
    EXPECT_EQ(KWSFileListFromGlobal(list), (std::vector<std::u16string>{u"/tmp/a b", u"/home/\u00e9"}));
    GlobalFree(list);

    auto block = [](DROPFILES h, const std::string& tail) {
        std::string all(reinterpret_cast<const char*>(&h), sizeof(h));
        all += tail;
        return Bytes(all.data(), all.size());
    };
    DROPFILES narrow{20, {0, 0}, 0, 0};
    HGLOBAL n = block(narrow, std::string("/x\0/y\0\0", 7));
    EXPECT_EQ(KWSFileListFromGlobal(n), (std::vector<std::u16string>{u"/x", u"/y"}));
    GlobalFree(n);
    // A path running into the end of the block is not taken; an offset past the end gives none.
    HGLOBAL cut = block(narrow, std::string("/x\0/unterminated", 16));
    EXPECT_EQ(KWSFileListFromGlobal(cut), (std::vector<std::u16string>{u"/x"}));
    GlobalFree(cut);
    DROPFILES outside{4000, {0, 0}, 0, 1};
    HGLOBAL bad = block(outside, std::string("/\0\0\0", 4));
    EXPECT_TRUE(KWSFileListFromGlobal(bad).empty());
    GlobalFree(bad);
}

TEST(Clipboard, TextRoundTripsThroughTheDesktopClipboardWithNativeLineBreaks)
{
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    EXPECT_EQ(clipboard->IsDragClipboard(), 0u);
    ASSERT_TRUE(clipboard->Clear());
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_TEXT, String(u"a\nb").Get()));

    ASSERT_TRUE(OpenClipboard(nullptr));
    const std::vector<uint8_t> raw = BytesOf(static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT)));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(raw.data()), 4), u"a\r\nb");
    CloseClipboard();

    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_TEXT, &read));
    EXPECT_EQ(TextOf(read.Get()), u"a\nb");
    EXPECT_TRUE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_TEXT));
    EXPECT_FALSE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST));
    KDKPtr<KOSInterface> none;
    EXPECT_FALSE(clipboard->GetData(KWS_CLIPBOARD_FILE_LIST, &none));
    EXPECT_EQ(none.Get(), nullptr);
}

TEST(Clipboard, RichTextFileListsAndRegisteredFormats)
{
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    const uint32_t registered = Framekit::host->Factory()->RegisterClipboardFormat(&kFormatA);
    ASSERT_TRUE(clipboard->Clear());
    KDKPtr<KOSList> files;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&files));
    files->AddTail(String(u"/tmp/one").Get());
    files->AddTail(String(u"/tmp/two").Get());
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_FILE_LIST, files.Get()));
    ASSERT_TRUE(clipboard->SetData(registered, Data(std::string("x\0y", 3)).Get()));
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_RICH_TEXT, String(u"{\\rtf1 caf\u00e9}").Get()));

    KDKPtr<KOSInterface> rtf, list, data;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_RICH_TEXT, &rtf));
    EXPECT_EQ(TextOf(rtf.Get()), u"{\\rtf1 caf\u00e9}");
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_FILE_LIST, &list));
    KDKPtr<KOSList> paths;
    ASSERT_TRUE(list->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&paths)));
    ASSERT_EQ(paths->GetCount(), 2u);
    KOSInterface* first = nullptr;
    paths->GetHead(&first);
    EXPECT_EQ(TextOf(first), u"/tmp/one");
    ASSERT_TRUE(clipboard->GetData(registered, &data));
    EXPECT_EQ(BytesOfData(data.Get()), std::string("x\0y", 3));

    // A table in the rich text: nothing is read.
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_RICH_TEXT, String(u"{\\rtf1\\trowd\\cell\\row}").Get()));
    KDKPtr<KOSInterface> table;
    EXPECT_FALSE(clipboard->GetData(KWS_CLIPBOARD_RICH_TEXT, &table));
    EXPECT_EQ(table.Get(), nullptr);

    // Unknown ids and objects of the wrong kind are refused.
    EXPECT_FALSE(clipboard->SetData(7, String(u"x").Get()));
    EXPECT_FALSE(clipboard->SetData(KWS_CLIPBOARD_FILE_LIST, String(u"x").Get()));
    EXPECT_FALSE(clipboard->IsFormatAvailable(7));
}

TEST(Clipboard, TheSameGuidGivesTheSameFormat)
{
    KWSWindowFactory* factory = Framekit::host->Factory();
    const uint32_t a = factory->RegisterClipboardFormat(&kFormatA);
    EXPECT_EQ(factory->RegisterClipboardFormat(&kFormatA), a);
    EXPECT_EQ(a & 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_GE(a & 0xFFFFu, 0xC000u);
    EXPECT_NE(factory->RegisterClipboardFormat(&kFormatB), a);
    char16_t name[256];
    ASSERT_GT(GetClipboardFormatNameW(a & 0xFFFF, name, 256), 0);
    EXPECT_EQ(std::u16string(name),
              u"{ 0x3f2a1b0c, 0x5d6e, 0x4f70, { 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8 } }");
}

TEST(Clipboard, DragDataAnnouncedWithoutAnObjectIsRenderedByItsWindowWhenRead)
{
    KWSWindow* window = MakeWindow(10, 10, 50, 50);
    const uint32_t format = Framekit::host->Factory()->RegisterClipboardFormat(&kFormatA);
    EventLog log;
    std::vector<uint32_t> asked;
    log.onEvent = [&](KOSEvent* event) {
        const auto* data = static_cast<const KWS_RENDER_EVENT_DATA*>(event->GetData());
        if (KOSEventGroupOf(data->code) != KWS_FAMILY_RENDER) return;
        asked.push_back(data->format);
        EXPECT_EQ(data->window, window);
        EXPECT_TRUE(data->data->SetData(data->format, Data("made on request").Get()));
    };
    ASSERT_TRUE(window->AddListener(log.listener.Get()));

    KDKPtr<KWSClipboard> drag;
    ASSERT_TRUE(Framekit::host->Factory()->CreateDragClipboard(&drag));
    EXPECT_EQ(drag->IsDragClipboard(), 1u);
    ASSERT_TRUE(drag->SetDataForWindow(format, nullptr, window));
    EXPECT_TRUE(drag->IsFormatAvailable(format));
    EXPECT_TRUE(asked.empty());
    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(drag->GetData(format, &read));
    EXPECT_EQ(BytesOfData(read.Get()), "made on request");
    EXPECT_EQ(asked, std::vector<uint32_t>{format});
    KDKPtr<KOSInterface> again;
    ASSERT_TRUE(drag->GetData(format, &again)); // rendered once
    EXPECT_EQ(asked.size(), 1u);

    // The same data read as a drop: read-only.
    auto* dataObject = static_cast<KWSDropClipboardImpl*>(drag.Get())->GetDataObject();
    KDKPtr<KWSClipboard> drop;
    drop.Attach(new KWSDropClipboardImpl(dataObject, false));
    EXPECT_FALSE(drop->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get()));
    EXPECT_FALSE(drop->Clear());
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_RICH_TEXT, String(u"{\\rtf1\\trowd x}").Get()));
    KDKPtr<KOSInterface> table;
    EXPECT_FALSE(drop->GetData(KWS_CLIPBOARD_RICH_TEXT, &table));
    EXPECT_TRUE(drag->Clear());
    EXPECT_FALSE(drop->IsFormatAvailable(format));

    // The drag data hold their render window: let them go first, so the creator's release is the
    // one that closes the window.
    drop.Release();
    drag.Release();
    window->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
}

TEST(Clipboard, DesktopClipboardRendersDelayedFormatsThroughTheOwnersRenderEvent)
{
    KWSWindow* window = MakeWindow(10, 10, 50, 50);
    EventLog log;
    int renders = 0;
    log.onEvent = [&](KOSEvent* event) {
        const auto* data = static_cast<const KWS_RENDER_EVENT_DATA*>(event->GetData());
        if (KOSEventGroupOf(data->code) != KWS_FAMILY_RENDER) return;
        ++renders;
        EXPECT_EQ(data->format, KWS_CLIPBOARD_TEXT);
        EXPECT_EQ(data->data->IsDragClipboard(), 0u);
        EXPECT_TRUE(data->data->SetData(KWS_CLIPBOARD_TEXT, String(u"late\ntext").Get()));
    };
    ASSERT_TRUE(window->AddListener(log.listener.Get()));

    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    ASSERT_TRUE(clipboard->ClearForWindow(window));
    ASSERT_TRUE(clipboard->SetDataForWindow(KWS_CLIPBOARD_TEXT, nullptr, window));
    EXPECT_EQ(renders, 0);
    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_TEXT, &read));
    EXPECT_EQ(TextOf(read.Get()), u"late\ntext");
    EXPECT_EQ(renders, 1);

    // Rendering everything before the owner goes: the delayed format is asked for again.
    ASSERT_TRUE(clipboard->ClearForWindow(window));
    ASSERT_TRUE(clipboard->SetDataForWindow(KWS_CLIPBOARD_TEXT, nullptr, window));
    EXPECT_TRUE(clipboard->RenderAllFormats(window));
    EXPECT_EQ(renders, 2);
    EXPECT_FALSE(clipboard->RenderAllFormats(nullptr));
    // The inner window of the framed window asks the same listeners, once.
    ASSERT_TRUE(OpenClipboard(CoreOf(window)->GetHandle()));
    SendMessage(CoreOf(window)->GetWindowHandle(), WM_RENDERFORMAT, CF_UNICODETEXT, 0);
    CloseClipboard();
    EXPECT_EQ(renders, 3);

    window->RemoveListener(log.listener.Get());
    ASSERT_TRUE(clipboard->Clear());
    window->Release();
    Drain();
}
