// Multimedia objects, with a stand-in clip.
#include "KOMImageObjectImpl.h"
#include "MediaTest.h"
#include "kom/KOMMultimediaObject.h"

namespace {

class MultimediaTest : public MediaTest {
protected:
    KDKPtr<KMSMultimediaClip> Clip(const char16_t* name, KGSImage* preview = nullptr)
    {
        KDKPtr<KMSMultimediaClip> clip;
        clip.Attach(new TestClip(name, preview));
        return clip;
    }
    static KDKPtr<KOMMultimediaObject> Face(KOMObject* object)
    {
        KDKPtr<KOMMultimediaObject> face;
        EXPECT_TRUE(object->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&face)));
        return face;
    }
    static bool HasFixedAspectRatio(KOMObject* object)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        return object->GetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, &value) &&
               value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) && data->GetSize() == 1 &&
               *static_cast<uint8_t*>(data->GetBuffer()) == 1;
    }
};

TEST_F(MultimediaTest, AClipWithoutAPictureGetsAPlainPreviewAndTheObjectItsSize)
{
    KDKPtr<KMSMultimediaClip> clip = Clip(u"movie.mpg");
    KDKPtr<KOMObject> media;
    ASSERT_TRUE(factory->CreateMultimediaAt(20, 30, clip.Get(), nullptr, 200, &media));
    KOS_POINTF a{}, b{};
    float rotation = -1;
    media->GetRect(&a, &b, &rotation);
    ExpectPoints({a, b}, {{20, 30}, {120, 130}});
    EXPECT_EQ(media->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
    EXPECT_EQ(*media->GetTypeId(), IID_KOMObject);
    EXPECT_EQ(media->GetSupportedProperties(), 0x20u);
    EXPECT_EQ(media->GetDefinedProperties(), 0x20u);
    EXPECT_EQ(media->GetTransparency(), 200);
    EXPECT_TRUE(HasFixedAspectRatio(media.Get()));

    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(Face(media.Get())->GetPreviewImage(&preview));
    EXPECT_EQ(preview->GetWidth(), 100u);
    EXPECT_EQ(Pixels(preview.Get()), std::vector<uint32_t>(100 * 100, KOM_DEFAULT_PREVIEW_COLOR));
    KMSMultimediaClip* shared = nullptr;
    ASSERT_TRUE(Face(media.Get())->GetClip(&shared));
    EXPECT_EQ(shared->Compare(clip.Get()), 0);
}

TEST_F(MultimediaTest, ThePreviewIsTheGivenPictureElseTheClipsAndAPointRectangleStaysAPoint)
{
    KDKPtr<KGSImage> own = Picture(40, 30, 0xFF112233), given = Picture(8, 6, 0xFF445566);
    KDKPtr<KMSMultimediaClip> clip = Clip(u"a.wav", own.Get());
    KDKPtr<KOMObject> fromClip, fromCaller, point;
    ASSERT_TRUE(factory->CreateMultimediaAt(0, 0, clip.Get(), nullptr, 255, &fromClip));
    ASSERT_TRUE(factory->CreateMultimediaAt(0, 0, clip.Get(), given.Get(), 255, &fromCaller));
    ASSERT_TRUE(factory->CreateMultimedia(5, 5, 5, 5, 0, clip.Get(), nullptr, 255, &point));
    EXPECT_EQ(Bounds(fromClip.Get()).right, 40 + 12) << "the highlight frame of an object with an action";
    KOS_POINTF a{}, b{};
    float rotation = 0;
    fromCaller->GetRect(&a, &b, &rotation);
    EXPECT_EQ(b.x, 8);
    EXPECT_EQ(b.y, 6);
    point->GetRect(&a, &b, &rotation);
    ExpectPoints({a, b}, {{5, 5}, {5, 5}});
    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(Face(fromClip.Get())->GetPreviewImage(&preview));
    EXPECT_EQ(Pixels(preview.Get()), std::vector<uint32_t>(40 * 30, 0xFF112233));
    KDKPtr<KOMObject> none;
    EXPECT_FALSE(factory->CreateMultimediaAt(0, 0, nullptr, given.Get(), 255, &none));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(MultimediaTest, DrawsThePreviewOverTheNormalisedRectangleUnlessLiveClipsAreDrawn)
{
    KDKPtr<KMSMultimediaClip> clip = Clip(u"a");
    KDKPtr<KOMObject> media;
    ASSERT_TRUE(factory->CreateMultimedia(50, 40, 10, 0, 0, clip.Get(), Picture(2, 2).Get(), 255, &media));
    PaintRecorder recorder;
    media->Draw(&recorder, KOM_DRAW_LIVE_CLIPS);
    const auto live = recorder.Names();
    EXPECT_EQ(std::count(live.begin(), live.end(), "DrawImageStretched"), 0);
    recorder.calls.clear();
    media->Draw(&recorder, 0);
    const auto names = recorder.Names();
    ASSERT_EQ(std::count(names.begin(), names.end(), "DrawImageStretched"), 1);
    const auto call = std::find_if(recorder.calls.begin(), recorder.calls.end(),
                                   [](const PaintCall& c) { return c.call == "DrawImageStretched"; });
    ExpectPoints(call->points, {{10, 0}, {50, 40}});

    EXPECT_NE(media->HitTest(30, 20, 0, nullptr) & 0xFF, 0u) << "inside, although nothing fills it";
}

TEST_F(MultimediaTest, SetPreviewImageReplacesThePictureWithNotificationsAndNullChangesNothing)
{
    KDKPtr<KMSMultimediaClip> clip = Clip(u"a");
    KDKPtr<KOMObject> media;
    ASSERT_TRUE(factory->CreateMultimediaAt(0, 0, clip.Get(), Picture(2, 2).Get(), 255, &media));
    KDKPtr<KOMDocumentObject> document = Document();
    CurrentLayer(document.Get())->AddObject(media.Get());
    document->ClearUndo();
    recorder.events.clear();
    Face(media.Get())->SetPreviewImage(nullptr);
    EXPECT_TRUE(recorder.events.empty());
    Face(media.Get())->SetPreviewImage(Picture(3, 3, 0xFF000000).Get());
    ASSERT_EQ(recorder.events.size(), 3u) << "before, after, and the undo list's change";
    EXPECT_TRUE(recorder.events[0].announced);
    EXPECT_EQ(recorder.events[0].code, 5u);
    EXPECT_EQ(recorder.events[0].object, static_cast<void*>(media.Get()));
    EXPECT_EQ(recorder.Made(0, 5).size(), 1u);
    KDKPtr<KGSImage> preview;
    ASSERT_TRUE(Face(media.Get())->GetPreviewImage(&preview));
    EXPECT_EQ(preview->GetWidth(), 3u);

    // The change is an undo step of its own: undo brings the previous picture back, redo the new.
    ASSERT_TRUE(document->CanUndo());
    document->Undo();
    ASSERT_TRUE(Face(media.Get())->GetPreviewImage(&preview));
    EXPECT_EQ(preview->GetWidth(), 2u);
    document->Redo();
    ASSERT_TRUE(Face(media.Get())->GetPreviewImage(&preview));
    EXPECT_EQ(preview->GetWidth(), 3u);
}

TEST_F(MultimediaTest, ClipsDecideTheComparisonAndClonesKeepTheFixedAspectRatio)
{
    KDKPtr<KMSMultimediaClip> one = Clip(u"one"), same = Clip(u"one"), other = Clip(u"two");
    KDKPtr<KOMObject> a, b, c;
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 10, 10, 0, one.Get(), Picture(2, 2).Get(), 255, &a));
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 10, 10, 0, same.Get(), Picture(4, 4).Get(), 255, &b));
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 10, 10, 0, other.Get(), Picture(2, 2).Get(), 255, &c));
    EXPECT_EQ(a->Compare(b.Get()), 0) << "previews play no part";
    EXPECT_NE(a->Compare(c.Get()), 0);

    a->SetMetaData(KOM_METADATA_FIXED_ASPECT_RATIO, nullptr, 0);
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(a->Clone(&copy));
    KDKPtr<KOMObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&clone)));
    EXPECT_TRUE(HasFixedAspectRatio(clone.Get()));
    KMSMultimediaClip *x = nullptr, *y = nullptr;
    Face(a.Get())->GetClip(&x);
    Face(clone.Get())->GetClip(&y);
    EXPECT_EQ(x, y);
}

} // namespace
