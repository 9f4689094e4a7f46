// The desktop clipboard's bitmap format: images go on as bitmaps and come back opaque.
#include <vector>

#include "FramekitTest.h"
#include "KWSClipboardImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/clipboard.h"
#include "kws/KWSClipboard.h"

using namespace kpl;

TEST(ClipboardBitmap, ImageRoundTripsThroughTheDesktopClipboardOpaque)
{
    const std::vector<uint32_t> pixels = {0x80102030, 0x00405060, 0xFF708090, 0x01A0B0C0, 0x11223344, 0xFFFFFFFF};
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(3, 2, pixels.data(), &image));
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    ASSERT_TRUE(clipboard->Clear());
    EXPECT_FALSE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_BITMAP));
    ASSERT_TRUE(clipboard->SetData(KWS_CLIPBOARD_BITMAP, image.Get()));
    EXPECT_TRUE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_BITMAP));

    // On the desktop clipboard it is a bitmap of the image's size.
    ASSERT_TRUE(OpenClipboard(nullptr));
    BITMAP info{};
    EXPECT_EQ(GetObjectW(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), sizeof info, &info),
              static_cast<int>(sizeof info));
    CloseClipboard();
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);

    KDKPtr<KOSInterface> read;
    ASSERT_TRUE(clipboard->GetData(KWS_CLIPBOARD_BITMAP, &read));
    KDKPtr<KGSBitmapImage> back;
    ASSERT_TRUE(read->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&back)));
    ASSERT_EQ(back->GetWidth(), 3u);
    ASSERT_EQ(back->GetHeight(), 2u);
    std::vector<uint32_t> out(6);
    ASSERT_TRUE(back->GetPixels(out.data()));
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(out[i], pixels[i] | 0xFF000000u) << i;
}

TEST(ClipboardBitmap, OnlyImagesGoOnAsBitmaps)
{
    KDKPtr<KWSClipboard> clipboard;
    clipboard.Attach(new KWSClipboardImpl(true));
    ASSERT_TRUE(clipboard->Clear());
    KDKPtr<KOSString> text;
    ASSERT_TRUE(KDKObjectFactory->CreateString(u"not a picture", &text));
    EXPECT_FALSE(clipboard->SetData(KWS_CLIPBOARD_BITMAP, text.Get()));
    EXPECT_FALSE(clipboard->IsFormatAvailable(KWS_CLIPBOARD_BITMAP));
    KDKPtr<KOSInterface> none;
    EXPECT_FALSE(clipboard->GetData(KWS_CLIPBOARD_BITMAP, &none));
    EXPECT_EQ(none.Get(), nullptr);
}
