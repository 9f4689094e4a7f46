// Drag and drop between the system's windows: drag events of a drop-enabled window with the
// effects its listeners choose, windows that take no drops, cancelling, feedback, and bitmaps and
// metafiles carried by the clipboard and by drag data.
#include <algorithm>
#include <deque>
#include <functional>

#include "FramekitTest.h"
#include "KWSClipboardDrop.h"
#include "KWSClipboardImpl.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/dragdrop.h"
#include "kpl/metafile.h"
#include "kws/KWSClipboard.h"

using namespace kpl;

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A vector image of an EMF whose frame is `right` x `bottom` (0.01 mm), with one map-mode record.
KDKPtr<KGSVectorImage> VectorImage(int32_t right, int32_t bottom)
{
    std::vector<uint8_t> v;
    Put32(v, EMR_HEADER);
    Put32(v, 88);
    for (int32_t b : {0, 0, 99, 99, 0, 0, right, bottom}) Put32(v, static_cast<uint32_t>(b));
    Put32(v, ENHMETA_SIGNATURE);
    Put32(v, 0x10000);
    Put32(v, 88 + 12 + 20);
    Put32(v, 3);
    for (uint32_t x : {1u, 0u, 0u, 0u, 1920u, 1080u, 508u, 286u}) Put32(v, x);
    Put32(v, EMR_SETMAPMODE);
    Put32(v, 12);
    Put32(v, MM_ANISOTROPIC);
    for (uint32_t x : {uint32_t{EMR_EOF}, 20u, 0u, 16u, 20u}) Put32(v, x);
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(v.size()), v.data());
    EXPECT_NE(emf, nullptr);
    KDKPtr<KGSVectorImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateVectorImage(&emf, &image));
    DeleteEnhMetaFile(emf);
    return image;
}

// The EMF bytes of a vector image object.
std::vector<uint8_t> EmfOf(KOSInterface* object)
{
    KDKPtr<KGSVectorImage> image;
    if (object == nullptr || !object->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&image))) return {};
    HENHMETAFILE emf = nullptr;
    image->GetMetafile(&emf);
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(emf);
    return bytes;
}

// The EMF bytes without the frame: the factory's vector images are re-framed at 104 pixels an
// inch each time a metafile is made into one, while the drawing stays as it was.
std::vector<uint8_t> DrawingOf(KOSInterface* object)
{
    std::vector<uint8_t> bytes = EmfOf(object);
    if (bytes.size() >= 40) std::fill(bytes.begin() + 24, bytes.begin() + 40, 0);
    return bytes;
}

std::vector<uint32_t> PixelsOf(KOSInterface* object)
{
    KDKPtr<KGSBitmapImage> image;
    if (object == nullptr || !object->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&image))) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(image->GetWidth()) * image->GetHeight());
    image->GetPixels(pixels.data());
    return pixels;
}

KDKPtr<KGSBitmapImage> BitmapImage(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h)
{
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(w, h, pixels.data(), &image));
    return image;
}

std::u16string TextOf(KOSInterface* object)
{
    KDKPtr<KOSString> s;
    if (object == nullptr || !object->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&s))) return u"<none>";
    return std::u16string(s->GetBuffer(), s->GetLength());
}

KDKPtr<KOSString> String(const char16_t* text)
{
    KDKPtr<KOSString> s;
    EXPECT_TRUE(KDKObjectFactory->CreateString(text, &s));
    return s;
}

// One drag event as a listener saw it.
struct DragSeen {
    uint32_t code;
    uint32_t key;
    float x, y;
    uint32_t allowed;
    bool withData;
    bool operator==(const DragSeen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DragSeen& s)
{
    return os << "{code " << s.code << ", key " << s.key << ", " << s.x << ", " << s.y << ", allowed " << s.allowed
              << ", data " << s.withData << "}";
}

class DragDropWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        source = MakeWindow(100, 100, 200, 200);
        target = MakeWindow(400, 100, 200, 200);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(source->AddListener(sourceLog.listener.Get()));
        ASSERT_TRUE(target->AddListener(targetLog.listener.Get()));
        // The source's feedback events drive the drag: each runs the next step's input.
        sourceLog.onEvent = [this](KOSEvent* event) {
            const auto* d = static_cast<const KWS_DRAG_EVENT_DATA*>(event->GetData());
            if (KOSEventGroupOf(d->code) != KWS_FAMILY_DRAG) return;
            feedback.push_back(d->allowedEffects);
            if (!steps.empty()) {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
            }
        };
        targetLog.onEvent = [this](KOSEvent* event) {
            const auto* d = static_cast<const KWS_DRAG_EVENT_DATA*>(event->GetData());
            if (KOSEventGroupOf(d->code) != KWS_FAMILY_DRAG) return;
            seen.push_back({KOSEventCodeOf(d->code), d->key, d->x, d->y, d->allowedEffects, d->data != nullptr});
            if (onDrag) onDrag(d);
        };
        ASSERT_TRUE(KWSGraphicsFactory() != nullptr);
        ASSERT_TRUE(Framekit::host->Factory()->CreateDragClipboard(&drag));
    }
    void TearDown() override
    {
        drag.Release();
        source->RemoveListener(sourceLog.listener.Get());
        target->RemoveListener(targetLog.listener.Get());
        source->Release();
        target->Release();
        if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) Mouse(MOUSEEVENTF_LEFTUP, 1500, 1000);
        if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) Mouse(MOUSEEVENTF_RIGHTUP, 1500, 1000);
        Drain();
    }

    // Presses the button over the source and drags with the steps.
    uint32_t Drag(std::vector<std::function<void()>> path, uint32_t allowed = KWS_DROP_COPY | KWS_DROP_MOVE,
                  DWORD press = MOUSEEVENTF_LEFTDOWN)
    {
        Mouse(0, 150, 150);
        Mouse(press, 150, 150);
        Drain();
        steps.assign(path.begin(), path.end());
        const uint32_t effect = source->DoDragDrop(drag.Get(), allowed);
        EXPECT_TRUE(steps.empty()) << "the drag ended before every step ran";
        return effect;
    }

    KWSWindow* source = nullptr;
    KWSWindow* target = nullptr;
    EventLog sourceLog, targetLog;
    std::deque<std::function<void()>> steps;
    std::vector<uint32_t> feedback;
    std::vector<DragSeen> seen;
    std::function<void(const KWS_DRAG_EVENT_DATA*)> onDrag;
    KDKPtr<KWSClipboard> drag;
};

TEST_F(DragDropWindows, ADropDeliversTheDataAndTheEffectTheListenerChose)
{
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_TEXT, String(u"dragged\ntext").Get()));
    ASSERT_TRUE(target->SetDropEnabled(true));
    EXPECT_TRUE(target->IsDropEnabled());
    std::u16string dropped;
    onDrag = [&](const KWS_DRAG_EVENT_DATA* d) {
        *d->effect = KWS_DROP_MOVE;
        if (KOSEventCodeOf(d->code) != 3) return;
        EXPECT_EQ(d->data->IsDragClipboard(), 1u);
        EXPECT_FALSE(d->data->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get())) << "a drop is read-only";
        KDKPtr<KOSInterface> text;
        if (d->data->GetData(KWS_CLIPBOARD_TEXT, &text)) dropped = TextOf(text.Get());
    };
    const uint32_t effect = Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(0, 460, 170); },
                                  [] { Mouse(MOUSEEVENTF_LEFTUP, 460, 170); }});
    EXPECT_EQ(effect, static_cast<uint32_t>(KWS_DROP_MOVE));
    EXPECT_EQ(dropped, u"dragged\ntext");
    // Client coordinates of the target, which starts at (400, 100).
    const std::vector<DragSeen> expected = {{0, KWS_KEY_LEFT_BUTTON, 50, 50, 3, true},
                                            {1, KWS_KEY_LEFT_BUTTON, 60, 70, 3, true},
                                            {3, 0, 60, 70, 3, true}};
    EXPECT_EQ(seen, expected);
    // Feedback: nothing under the pointer over the source, then the move over the target.
    ASSERT_EQ(feedback.size(), 3u);
    EXPECT_EQ(feedback[0], 0u);
    EXPECT_EQ(feedback[2], static_cast<uint32_t>(KWS_DROP_MOVE));
}

TEST_F(DragDropWindows, WindowsWithoutDropEnabledOrAListenerThatChoosesNothingGetNoDrop)
{
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get()));
    EXPECT_FALSE(target->IsDropEnabled());
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }}), 0u);
    EXPECT_TRUE(seen.empty());

    // Enabled, but nobody answers: the pointer leaves instead of dropping.
    ASSERT_TRUE(target->SetDropEnabled(true));
    ASSERT_TRUE(target->SetDropEnabled(true)); // once is enough
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }}), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, 0u);
    EXPECT_EQ(seen[1].code, 2u);

    // Disabled again.
    seen.clear();
    ASSERT_TRUE(target->SetDropEnabled(false));
    EXPECT_FALSE(target->IsDropEnabled());
    onDrag = [](const KWS_DRAG_EVENT_DATA* d) { *d->effect = KWS_DROP_COPY; };
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }}), 0u);
    EXPECT_TRUE(seen.empty());
}

TEST_F(DragDropWindows, LeavingTheTargetAndEscapeEndTheDragWithoutADrop)
{
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get()));
    ASSERT_TRUE(target->SetDropEnabled(true));
    onDrag = [](const KWS_DRAG_EVENT_DATA* d) { *d->effect = KWS_DROP_COPY; };
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(0, 200, 150); }, [] { Key(VK_ESCAPE); }}), 0u);
    Key(VK_ESCAPE, true);
    Mouse(MOUSEEVENTF_LEFTUP, 200, 150); // the button the drag began with, so that later tests start with none down
    Drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, 0u);
    // Leave carries no key and no allowed effects; its point is the screen origin's.
    EXPECT_EQ(seen[1], (DragSeen{2, 0, -400, -100, 0, true}));
}

TEST_F(DragDropWindows, ARightButtonDragDropsWhenTheRightButtonIsReleased)
{
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get()));
    ASSERT_TRUE(target->SetDropEnabled(true));
    onDrag = [](const KWS_DRAG_EVENT_DATA* d) { *d->effect = KWS_DROP_COPY | KWS_DROP_MOVE; };
    // The left button going up and down again does not end a right-button drag.
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTDOWN, 450, 150); },
                    [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }, [] { Mouse(MOUSEEVENTF_RIGHTUP, 450, 150); }},
                   KWS_DROP_COPY, MOUSEEVENTF_RIGHTDOWN),
              static_cast<uint32_t>(KWS_DROP_COPY));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().key, static_cast<uint32_t>(KWS_KEY_RIGHT_BUTTON));
    EXPECT_EQ(seen.back().code, 3u);
}

TEST_F(DragDropWindows, OnlyDragClipboardsAreDragged)
{
    KDKPtr<KWSClipboard> desktop;
    desktop.Attach(new KWSClipboardImpl(true));
    EXPECT_EQ(source->DoDragDrop(desktop.Get(), KWS_DROP_COPY), 0u);
    EXPECT_TRUE(feedback.empty()) << "no drag ran";
}

TEST_F(DragDropWindows, BitmapsAndMetafilesAreDroppedAsImages)
{
    const std::vector<uint32_t> pixels = {0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0};
    auto bitmap = BitmapImage(pixels, 2, 2);
    auto vector = VectorImage(2540, 1270);
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_BITMAP, bitmap.Get()));
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_METAFILE, vector.Get()));
    ASSERT_TRUE(target->SetDropEnabled(true));
    std::vector<uint32_t> droppedPixels;
    std::vector<uint8_t> droppedEmf;
    onDrag = [&](const KWS_DRAG_EVENT_DATA* d) {
        *d->effect = KWS_DROP_COPY;
        if (KOSEventCodeOf(d->code) != 3) return;
        EXPECT_TRUE(d->data->IsFormatAvailable(KWS_CLIPBOARD_BITMAP));
        EXPECT_TRUE(d->data->IsFormatAvailable(KWS_CLIPBOARD_METAFILE));
        KDKPtr<KOSInterface> a, b;
        if (d->data->GetData(KWS_CLIPBOARD_BITMAP, &a)) droppedPixels = PixelsOf(a.Get());
        if (d->data->GetData(KWS_CLIPBOARD_METAFILE, &b)) droppedEmf = EmfOf(b.Get());
    };
    EXPECT_EQ(Drag({[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }}), 1u);
    std::vector<uint32_t> opaque = pixels;
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    EXPECT_EQ(droppedPixels, opaque);
    if (droppedEmf.size() >= 40) std::fill(droppedEmf.begin() + 24, droppedEmf.begin() + 40, 0);
    EXPECT_EQ(droppedEmf, DrawingOf(vector.Get()));
    EXPECT_FALSE(droppedEmf.empty());
}

TEST(ClipboardMetafile, VectorImagesRoundTripThroughTheDesktopClipboardAndDragData)
{
    auto vector = VectorImage(5080, 2540);
    const std::vector<uint8_t> original = DrawingOf(vector.Get());
    ASSERT_FALSE(original.empty());

    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    ASSERT_TRUE(clipboard->Clear());
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_METAFILE, vector.Get()));
    EXPECT_TRUE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_METAFILE));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_METAFILE, &read));
    EXPECT_EQ(DrawingOf(read.Get()), original);
    // Read twice: the clipboard kept its own metafile.
    KDKPtr<KOSInterface> again;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_METAFILE, &again));
    EXPECT_EQ(DrawingOf(again.Get()), original);

    // Drag data carry it as an enhanced metafile and give it back as id 3.
    KDKPtr<KWSClipboard> drag;
    ASSERT_TRUE(Framekit::host->Factory()->CreateDragClipboard(&drag));
    auto* data = static_cast<KWSDropClipboardImpl*>(drag.Get())->GetDataObject();
    EXPECT_EQ(data->QueryGetData(CF_ENHMETAFILE), S_FALSE) << "nothing is on new drag data";
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_METAFILE, vector.Get()));
    EXPECT_EQ(data->Formats(), std::vector<UINT>{CF_ENHMETAFILE});
    EXPECT_EQ(data->QueryGetData(CF_ENHMETAFILE), S_OK);
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(CF_ENHMETAFILE, &medium), S_OK);
    EXPECT_EQ(medium.tymed, TYMED_ENHMF);
    ReleaseStgMedium(&medium);
    KDKPtr<KOSInterface> fromDrag;
    ASSERT_TRUE(drag->GetData(KWS_CLIPBOARD_METAFILE, &fromDrag));
    EXPECT_EQ(DrawingOf(fromDrag.Get()), original);

    // Objects that are not vector images are refused and change nothing.
    auto bitmap = BitmapImage({0xFF000000}, 1, 1);
    EXPECT_FALSE(clipboard->SetData(KWS_CLIPBOARD_METAFILE, bitmap.Get()));
    EXPECT_FALSE(drag->SetData(KWS_CLIPBOARD_METAFILE, String(u"x").Get()));
    KDKPtr<KOSInterface> still;
    ASSERT_TRUE(drag->GetData(KWS_CLIPBOARD_METAFILE, &still));
    EXPECT_EQ(DrawingOf(still.Get()), original);
}

TEST(ClipboardBitmap, BitmapsRoundTripThroughDragDataAndAreRenderedOnRequest)
{
    const std::vector<uint32_t> pixels = {0xFF010203, 0x00040506, 0xFF070809};
    auto bitmap = BitmapImage(pixels, 3, 1);
    KDKPtr<KWSClipboard> drag;
    ASSERT_TRUE(Framekit::host->Factory()->CreateDragClipboard(&drag));
    ASSERT_TRUE(drag->SetData(KWS_CLIPBOARD_BITMAP, bitmap.Get()));
    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(drag->GetData(KWS_CLIPBOARD_BITMAP, &read));
    EXPECT_EQ(PixelsOf(read.Get()), (std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809}));

    // Announced without an object: the render window makes the bitmap when it is read.
    KWSWindow* window = MakeWindow(10, 10, 50, 50);
    EventLog log;
    int renders = 0;
    log.onEvent = [&](KOSEvent* event) {
        const auto* d = static_cast<const KWS_RENDER_EVENT_DATA*>(event->GetData());
        if (KOSEventGroupOf(d->code) != KWS_FAMILY_RENDER) return;
        ++renders;
        EXPECT_EQ(d->format, static_cast<uint32_t>(KWS_CLIPBOARD_BITMAP));
        EXPECT_TRUE(d->data->SetData(KWS_CLIPBOARD_BITMAP, bitmap.Get()));
    };
    ASSERT_TRUE(window->AddListener(log.listener.Get()));
    ASSERT_TRUE(drag->Clear());
    ASSERT_TRUE(drag->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, window));
    EXPECT_EQ(renders, 0);
    KDKPtr<KOSInterface> rendered;
    ASSERT_TRUE(drag->GetData(KWS_CLIPBOARD_BITMAP, &rendered));
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(PixelsOf(rendered.Get()).size(), 3u);
    drag.Release(); // lets go of the render window first
    window->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
}

} // namespace

namespace {

// Data of another program as the drag loop hands them over: text and a file list, and one
// format whose medium is not the format's kind.
class ForeignData final : public DragData {
public:
    std::vector<UINT> Formats() override { return {CF_UNICODETEXT, CF_HDROP, CF_BITMAP}; }
    HRESULT QueryGetData(UINT format) override
    {
        const auto formats = Formats();
        return std::find(formats.begin(), formats.end(), format) != formats.end() ? S_OK : S_FALSE;
    }
    HRESULT GetData(UINT format, STGMEDIUM* out) override
    {
        ++reads;
        if (format == CF_UNICODETEXT) {
            const std::u16string text = u"line one\r\nline two";
            *out = STGMEDIUM{TYMED_HGLOBAL, Block(text.data(), text.size() * 2)}; // no terminator
            return S_OK;
        }
        if (format == CF_HDROP) {
            DROPFILES header{};
            header.pFiles = sizeof(header);
            header.fWide = 1;
            std::vector<uint8_t> bytes(sizeof(header));
            std::memcpy(bytes.data(), &header, sizeof(header));
            for (char16_t c : std::u16string(u"/home/a.txt\0/home/b", 19)) {
                bytes.push_back(static_cast<uint8_t>(c));
                bytes.push_back(static_cast<uint8_t>(c >> 8));
            }
            bytes.push_back(0); // the second name stops half-way through a character, unterminated
            *out = STGMEDIUM{TYMED_HGLOBAL, Block(bytes.data(), bytes.size())};
            return S_OK;
        }
        if (format == CF_BITMAP) { // a block where a bitmap belongs
            *out = STGMEDIUM{TYMED_HGLOBAL, Block("xxxx", 4)};
            return S_OK;
        }
        return DV_E_FORMATETC;
    }
    int reads = 0;

private:
    static HGLOBAL Block(const void* bytes, size_t size)
    {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(h), bytes, size);
        GlobalUnlock(h);
        return h;
    }
};

} // namespace

TEST(DropClipboard, DataOfAnotherProgramAreReadWithinTheirBlocksAndNeverWritten)
{
    auto foreign = std::make_shared<ForeignData>();
    KDKPtr<KWSClipboard> drop;
    drop.Attach(new KWSDropClipboardImpl(foreign));
    EXPECT_EQ(drop->IsDragClipboard(), 1u);
    EXPECT_EQ(static_cast<KWSDropClipboardImpl*>(drop.Get())->GetDataObject(), nullptr);
    EXPECT_TRUE(drop->IsFormatAvailable(KWS_CLIPBOARD_TEXT));
    EXPECT_FALSE(drop->IsFormatAvailable(KWS_CLIPBOARD_METAFILE));

    KDKPtr<KOSInterface> text;
    ASSERT_TRUE(drop->GetData(KWS_CLIPBOARD_TEXT, &text));
    EXPECT_EQ(TextOf(text.Get()), u"line one\nline two");

    KDKPtr<KOSInterface> files;
    ASSERT_TRUE(drop->GetData(KWS_CLIPBOARD_FILE_LIST, &files));
    KDKPtr<KOSList> list;
    ASSERT_TRUE(files->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&list)));
    ASSERT_EQ(list->GetCount(), 1u);
    KOSInterface* first = nullptr;
    list->GetHead(&first);
    EXPECT_EQ(TextOf(first), u"/home/a.txt"); // the name cut short is not taken

    // A medium of the wrong kind is not taken for the format's.
    KDKPtr<KOSInterface> bitmap;
    EXPECT_FALSE(drop->GetData(KWS_CLIPBOARD_BITMAP, &bitmap));
    EXPECT_EQ(bitmap.Get(), nullptr);

    // Read-only.
    const int reads = foreign->reads;
    EXPECT_FALSE(drop->SetData(KWS_CLIPBOARD_TEXT, String(u"x").Get()));
    EXPECT_FALSE(drop->Clear());
    EXPECT_EQ(foreign->reads, reads);
}
