// Bitmap images and the image manager, without the module around them.
#include <gtest/gtest.h>

#include <cstring>

#include "PaintkitTestCore.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSImageManagerImpl.h"
#include "kdk/MD5.h"

namespace {

KDKPtr<KGSBitmapImage> Bitmap(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
{
    KDKPtr<KGSBitmapImage> image;
    EXPECT_TRUE(KGSCreateBitmapImage(w, h, pixels.empty() ? nullptr : pixels.data(), &image));
    return image;
}

// Counts the events cast on a manager.
class EventCounter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        auto* data = static_cast<KGS_IMAGE_TYPE_EVENT_DATA*>(event->GetData());
        seen.push_back(std::to_string(KOSEventCodeOf(data->code)) + " " +
                       std::string(data->mimeType, data->mimeType + std::char_traits<char16_t>::length(data->mimeType)));
    }
    std::vector<std::string> seen;
};

class NullSerializer final : public KGSImageSerializerCallback {
public:
    bool Read(KOSIO*, KGSImage**) override { return false; }
    bool Write(KGSImage*, KOSIO*) override { return false; }
};

KDKPtr<KOSList> Strings(std::initializer_list<const char16_t*> texts)
{
    std::vector<std::u16string> v(texts.begin(), texts.end());
    KDKPtr<KOSList> list;
    list.Attach(KGSNewStringList(v));
    return list;
}

std::vector<std::u16string> Texts(KOSList* list) { return KGSStringsOf(list); }

} // namespace

TEST(BitmapImage, PixelsGoInAndOutAndARefusedSizeStillMakesAnImage)
{
    auto image = Bitmap(2, 1, {0x80102030, 0xFFFFFFFF});
    std::vector<uint32_t> out(2);
    ASSERT_TRUE(image->GetPixels(out.data()));
    EXPECT_EQ(out, (std::vector<uint32_t>{0x80102030, 0xFFFFFFFF}));
    EXPECT_FALSE(image->GetPixels(nullptr));

    auto empty = Bitmap(0, 5, {});
    ASSERT_TRUE(empty.IsValid());
    EXPECT_TRUE(empty->IsValid());
    EXPECT_EQ(empty->GetWidth(), 0u);
    EXPECT_EQ(empty->GetHeight(), 0u);
    EXPECT_FALSE(empty->GetPixels(out.data()));
    EXPECT_FALSE(empty->SetPixels(out.data()));

    // More pixels than the platform accepts: the same, without allocating them.
    auto huge = Bitmap(100000, 100000, {});
    EXPECT_EQ(huge->GetWidth(), 0u);
}

TEST(BitmapImage, FlagsAreModifiedAndClearedBySetPixels)
{
    auto image = Bitmap(1, 1, {0});
    struct Case {
        uint32_t before, clear, set, after;
    };
    for (const Case& c : {Case{0x1, 0x1, 0, 0}, Case{0x1, 0, 0x4, 0x5}, Case{0x5, 0x4, 0x2, 0x3}}) {
        image->ModifyFlags(0xFFFFFFFF, c.before);
        image->ModifyFlags(c.clear, c.set);
        EXPECT_EQ(image->GetFlags(), c.after);
    }
    const uint32_t pixel = 7;
    image->SetPixels(&pixel);
    EXPECT_EQ(image->GetFlags(), 0u);
}

TEST(BitmapImage, ComparesBySizeThenDigest)
{
    auto a = Bitmap(2, 2, {1, 2, 3, 4});
    auto b = Bitmap(2, 2, {1, 2, 3, 4});
    auto wide = Bitmap(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(a->Compare(a.Get()), 0);
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_EQ(a->Compare(wide.Get()), -1);
    EXPECT_EQ(wide->Compare(a.Get()), 1);
    const uint32_t changed[] = {1, 2, 3, 5};
    b->SetPixels(changed);
    EXPECT_NE(a->Compare(b.Get()), 0);
    EXPECT_EQ(a->Compare(b.Get()), -b->Compare(a.Get()));
    // Another kind of object orders by address.
    KDKPtr<KOSString> text;
    text.Attach(KGSNewString(u"x"));
    const int32_t byAddress = a->Compare(text.Get());
    EXPECT_EQ(byAddress, reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(text.Get())) <
                                 reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(a.Get()))
                             ? 1
                             : -1);

    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(a->Clone(&clone));
    EXPECT_EQ(a->Compare(clone.Get()), 0);
    EXPECT_EQ(*clone->GetTypeId(), IID_KGSBitmapImage);
}

TEST(BitmapImage, DigestHashesEachRowsPixelsInMemoryOrder)
{
    const std::vector<uint32_t> pixels = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718};
    auto image = Bitmap(3, 2, pixels);
    auto* impl = static_cast<KGSBitmapImageImpl*>(image.Get());
    uint8_t digest[16];
    EXPECT_FALSE(impl->GetDigest(digest));
    image->UpdateDigest();
    ASSERT_TRUE(impl->GetDigest(digest));
    // Two rows of 12 bytes, each pixel as it lies in memory (B, G, R, A).
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, reinterpret_cast<const uint8_t*>(pixels.data()), 24);
    uint8_t expected[16];
    MD5Final(&c, expected);
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));
    // New pixels make it stale.
    image->SetPixels(pixels.data());
    EXPECT_FALSE(impl->GetDigest(digest));
}

TEST(ImageManager, RegistersOnceCastsEventsAndAnswersByFlagsAndExtension)
{
    KDKPtr<KGSImageManagerImpl> manager;
    manager.Attach(new KGSImageManagerImpl(KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS)));
    EventCounter counter;
    KDKPtr<KOSEventListener> listener;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&counter, false, &listener));
    ASSERT_TRUE(manager->AddListener(listener.Get()));
    NullSerializer serializer;

    EXPECT_TRUE(manager->RegisterImageType(u"image/x-rw", u"Both", Strings({u"rw"}).Get(), 3, &serializer, 0));
    EXPECT_TRUE(manager->RegisterImageType(u"image/x-r", u"Read", Strings({u"r", u"rd"}).Get(), 1, &serializer, 0));
    EXPECT_FALSE(manager->RegisterImageType(u"image/x-r", u"Again", Strings({u"x"}).Get(), 3, nullptr, 0));
    EXPECT_EQ(counter.seen, (std::vector<std::string>{"0 image/x-rw", "0 image/x-r"}));

    EXPECT_TRUE(manager->IsImageType(u"image/x-rw", 3));
    EXPECT_FALSE(manager->IsImageType(u"image/x-r", 3));
    EXPECT_TRUE(manager->IsImageType(u"image/x-r", 0));
    EXPECT_FALSE(manager->IsImageType(u"image/none", 0));
    KDKPtr<KOSList> list;
    ASSERT_TRUE(manager->GetImageTypes(1, &list, 0));
    EXPECT_EQ(Texts(list.Get()), (std::vector<std::u16string>{u"image/x-r", u"image/x-rw"}));
    ASSERT_TRUE(manager->GetImageTypes(2, &list, 0));
    EXPECT_EQ(Texts(list.Get()), (std::vector<std::u16string>{u"image/x-rw"}));
    ASSERT_TRUE(manager->GetImageTypes(0, &list, 0));
    EXPECT_EQ(list->GetCount(), 2u);
    ASSERT_TRUE(manager->GetImageTypeExtensions(u"image/x-r", &list, 0));
    EXPECT_EQ(Texts(list.Get()), (std::vector<std::u16string>{u"r", u"rd"}));

    KDKPtr<KOSString> type;
    ASSERT_TRUE(manager->GetImageTypeForExtension(u"rd", &type));
    EXPECT_TRUE(type->IsEqual(u"image/x-r"));
    EXPECT_FALSE(manager->GetImageTypeForExtension(u"RD", &type));
    ASSERT_TRUE(manager->GetImageTypeDescription(u"image/x-rw", &type));
    EXPECT_TRUE(type->IsEqual(u"Both"));
    EXPECT_EQ(manager->GetSerializer(u"image/x-r"), &serializer);

    EXPECT_TRUE(manager->UnregisterImageType(u"image/x-r"));
    EXPECT_FALSE(manager->UnregisterImageType(u"image/x-r"));
    EXPECT_EQ(manager->GetSerializer(u"image/x-r"), nullptr);
    EXPECT_EQ(counter.seen.back(), "1 image/x-r");
    EXPECT_EQ(counter.seen.size(), 3u);
    manager->RemoveListener(listener.Get());
}
