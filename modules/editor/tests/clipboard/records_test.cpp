// The clipboard's byte records: hand-made golden payloads, round trips of every object and value
// kind, the rewriting of page links, the choice of image form, and payloads that lie.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ClipboardTest.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMPointObjects.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSXML.h"
#include "kpl/text.h"

namespace {

// Stands in for a clip of the multimedia system: its path and kind.
class RecordsTestClip final : public KOSRefCounted<UnusedClipOperations> {
public:
    RecordsTestClip(std::u16string path, std::u16string extension) : path(std::move(path)), extension(std::move(extension)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool WriteTo(KOSIO* destination, const char16_t* what) override
    {
        uint32_t done = 0;
        return what != nullptr && std::u16string(what) == u"FILENAME" &&
               destination->Write(path.c_str(), 2, static_cast<uint32_t>(path.size() + 1), &done);
    }
    bool GetExtension(KOSString** out) override { return KOMMakeString(extension, out); }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (out != nullptr) *out = nullptr;
        return 2;
    }
    std::u16string path, extension;
};

// Makes stand-in clips and records what it was asked for.
class RecordsTestMedia final : public KOSRefCounted<UnusedFactoryOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    bool OpenClip(const GUID*, KMSMultimediaClip** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool, KMSMultimediaClip** out) override
    {
        asked.push_back(KOMText(path) + u"|" + KOMText(entry) + u"|" + KOMText(extension));
        *out = new RecordsTestClip(KOMText(path), KOMText(extension));
        return true;
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        *out = nullptr;
        return false;
    }
    std::vector<std::u16string> asked;
};

// Record fields of the fixtures, little-endian.
const char* kRectangle10x10to60x40 =
    "02000000"                            // type: rectangle
    "00002041 00002041 00007042 00002042" // point 1 (10, 10), point 2 (60, 40)
    "00000000"                            // angle
    "37000000 37000000"                   // supported and defined properties
    "0000803F 000000FF 00000000 00000000" // line width 1, black, style 0, caps 0
    "FFFFFFFF 00"                         // white fill, transparency 0
    "00000000 00000000 00000000"          // no metadata, no steps, no sets
    "00000000";                           // no region areas

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

class Records : public ClipboardTest {
protected:
    // Writes, reads back and writes again: the two byte runs must be equal.
    void ExpectRoundTrip(KOMObject* object, const char* what)
    {
        const std::vector<uint8_t> bytes = Write(object);
        bool whole = false;
        KDKPtr<KOMObject> copy = Read(bytes, &whole);
        ASSERT_TRUE(copy.IsValid()) << what;
        EXPECT_TRUE(whole) << what;
        EXPECT_EQ(copy->GetType(), object->GetType()) << what;
        EXPECT_EQ(HexOf(Write(copy.Get())), HexOf(bytes)) << what;
    }
    KDKPtr<KOMObject> Value(KOSInterface* value)
    {
        KDKPtr<KOMObject> holder = NewRectangle();
        holder->SetMetaData(u"VALUE", KOMQuery<KOSObject>(value, IID_KOSObject).Get(), 0);
        return holder;
    }
    KDKPtr<KOSShape> RectShape(float l, float t, float r, float b)
    {
        KDKPtr<KOSShape> shape;
        EXPECT_TRUE(KDKGeometryFactory->CreateRectShape(l, t, r, b, nullptr, &shape));
        return shape;
    }
    KDKPtr<KGSImage> Vector(uint32_t width, uint32_t height)
    {
        KDKPtr<KGSGraphics> context;
        KGSImage* lent = nullptr; // the context's own
        EXPECT_TRUE(graphics->CreateMetafileGraphics(&context));
        context->FillRectangle(0, 0, static_cast<float>(width), static_cast<float>(height), 0xFF00FF00);
        EXPECT_TRUE(context->GetImage(&lent));
        KDKPtr<KGSImage> image = lent;
        context.Release(); // ends the recording
        return image;
    }
};

TEST_F(Records, ABareRectangleIsItsSixtyNineByteRecord)
{
    KDKPtr<KOMObject> rectangle = NewRectangle(10, 10, 60, 40);
    const std::vector<uint8_t> expected = Hex(kRectangle10x10to60x40);
    ASSERT_EQ(expected.size(), 69u);
    EXPECT_EQ(HexOf(Write(rectangle.Get())), HexOf(expected));

    bool whole = false;
    KDKPtr<KOMObject> copy = Read(expected, &whole);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_TRUE(whole);
    EXPECT_EQ(copy->Compare(rectangle.Get()), 0);
}

TEST_F(Records, AGroupWritesItsHeaderThenEachChildRecord)
{
    KDKPtr<KOMObject> first = NewRectangle(10, 10, 60, 40), second = NewRectangle(10, 10, 60, 40);
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({first.Get(), second.Get()}).Get(), &group));
    const std::string child = kRectangle10x10to60x40;
    const std::vector<uint8_t> written = Write(group.Get());
    const std::vector<uint8_t> expected = Hex(std::string("00010000"                            // type: group
                                                          "00002041 00002041 00007042 00002042" // (10,10)-(60,40)
                                                          "00000000") +
                                              // the group's own properties and styles
                                              HexOf(std::vector<uint8_t>(written.begin() + 24, written.begin() + 53)) +
                                              "00000000 00000000 00000000" // no metadata, steps, sets
                                              "02000000" + child + child + // two children
                                              "00000000");                 // no region areas
    const std::vector<uint8_t> bytes = Write(group.Get());
    ASSERT_EQ(bytes.size(), 53u + 12 + 4 + 69 * 2 + 4);
    EXPECT_EQ(HexOf(bytes), HexOf(expected));

    bool whole = false;
    KDKPtr<KOMObject> copy = Read(bytes, &whole);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_TRUE(whole);
    KDKPtr<KOMGroupObject> copied = KOMQuery<KOMGroupObject>(copy.Get(), IID_KOMGroupObject);
    ASSERT_TRUE(copied.IsValid());
    ASSERT_EQ(copied->GetChildCount(), 2u);
    EXPECT_EQ(copy->Compare(group.Get()), 0);
}

TEST_F(Records, APageCarriesItsBackgroundLayersAndRegionAreas)
{
    KDKPtr<KOMPageObject> page = NewPage(1000, 700);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(factory->CreateImage(0, 0, 2, 1, 0, Bitmap(2, 1, 0xFF112233).Get(), 0xFF, &background));
    page->SetBackground(background.Get(), KOM_BACKGROUND_STRETCH);
    CurrentLayer(page.Get())->AddObject(NewRectangle(10, 10, 60, 40).Get());
    KDKPtr<KOMRegionArea> area;
    ASSERT_TRUE(factory->CreateRegionArea(RectShape(1, 2, 3, 4).Get(), u"box", u"7", KOM_AREA_FLAG_ONE, &area));
    area->SetEffectsForAction(KOM_AREA_ACTION_DROP, KOM_AREA_EFFECT_MARK_CORRECT, KOM_AREA_EFFECT_GO_HOME);
    KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion)->AddArea(area.Get());

    const std::vector<uint8_t> bytes = Write(page.Get());
    // Page part: background mode, 1, the background's image record, then the layer.
    const std::string hex = HexOf(bytes);
    const std::string backgroundRecord = HexOf(Write(background.Get()));
    const size_t part = 53 + 12;
    EXPECT_EQ(hex.substr(0, 8), "00040000");
    EXPECT_EQ(hex.substr(part * 2, 10), "0000010001");
    EXPECT_EQ(hex.substr(part * 2 + 10, backgroundRecord.size()), backgroundRecord);
    // The background image is raw: form 0, 2 × 1, flags, two pixels.
    EXPECT_NE(backgroundRecord.find(HexOf(Hex("00 02000000 01000000 00000000 332211FF 332211FF"))), std::string::npos);
    // Region part: one area, its rectangle shape, flags, name, value and one action.
    // The area keeps its flags normalized: 0x21110001.
    const std::string areas = "01000000" + HexOf(Hex("825528EF 6E9C 254E 8419FBD439ECA451")) +
                              "00000000 0000803F 00000040 00004040 00008040" + "01001121" +
                              HexOf(Hex("4CD36C6E 9491 D411 9E5B004005A3A330")) + "04000000 62006F00 78000000" +
                              HexOf(Hex("4CD36C6E 9491 D411 9E5B004005A3A330")) + "02000000 37000000" +
                              "01000000 01000000 02000000 01000000";
    std::string areasHex = HexOf(Hex(areas));
    ASSERT_GE(hex.size(), areasHex.size());
    EXPECT_EQ(hex.substr(hex.size() - areasHex.size()), areasHex);

    bool whole = false;
    KDKPtr<KOMObject> copy = Read(bytes, &whole);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_TRUE(whole);
    KDKPtr<KOMPageObject> copied = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject);
    ASSERT_TRUE(copied.IsValid());
    EXPECT_EQ(copied->GetBackgroundMode(), KOM_BACKGROUND_STRETCH);
    KDKPtr<KOMObject> copiedBackground;
    ASSERT_TRUE(copied->GetBackground(&copiedBackground));
    EXPECT_EQ(copiedBackground->Compare(background.Get()), 0);
    KDKPtr<KOSList> copiedAreas;
    ASSERT_TRUE(KOMQuery<KOMRegion>(copy.Get(), IID_KOMRegion)->GetAreas(&copiedAreas));
    ASSERT_EQ(copiedAreas->GetCount(), 1u);
    EXPECT_EQ(HexOf(Write(copy.Get())), hex);
}

TEST_F(Records, EveryObjectKindRoundTrips)
{
    std::vector<std::pair<const char*, KDKPtr<KOMObject>>> objects;
    KDKPtr<KOMObject> o;
    ASSERT_TRUE(factory->CreateLine(1, 2, 30, 40, 3, 0xFF00FF00, 1, 2, 0x80, &o));
    objects.emplace_back("line", o);
    ASSERT_TRUE(factory->CreateRotatedEllipse(5, 5, 50, 25, 30, 2, 0xFF0000FF, 0, 0x8000FF00, 0xFF, &o));
    objects.emplace_back("ellipse", o);
    const KOS_POINTF points[] = {{0, 0}, {10, 0}, {5, 8}};
    ASSERT_TRUE(factory->CreatePolygon(0, 0, 10, 8, 0, points, 3, 1, 0xFF000000, 0, 0xFFFF0000, 0xFF, &o));
    objects.emplace_back("polygon", o);
    ASSERT_TRUE(factory->CreateText(0, 0, 200, 50, 1, 0, 0, 0, 0xFF, u"{\\rtf1 hello}", &o));
    objects.emplace_back("text", o);
    ASSERT_TRUE(factory->CreateImage(0, 0, 20, 10, 0, Bitmap(20, 10).Get(), 0xFF, &o));
    objects.emplace_back("raw image", o);
    ASSERT_TRUE(factory->CreateImage(0, 0, 401, 500, 0, Bitmap(401, 500).Get(), 0xFF, &o));
    objects.emplace_back("png image", o);
    ASSERT_TRUE(factory->CreateImage(0, 0, 40, 50, 0, Vector(40, 50).Get(), 0xFF, &o));
    objects.emplace_back("vector image", o);
    const uint32_t stamps[] = {0, 10, 20};
    KDKPtr<KOSData> stampData;
    ASSERT_TRUE(KDKObjectFactory->CreateData(stamps, sizeof stamps, false, &stampData));
    ASSERT_TRUE(factory->CreateStroke(points, 3, 4, 0xFF123456, 0xFF, KOM_STROKE_INK, stampData.Get(), &o));
    objects.emplace_back("stroke", o);
    KDKPtr<KOMGroupObject> collection;
    ASSERT_TRUE(factory->CreateCollection(ListOf({NewRectangle().Get(), NewRectangle(0, 0, 5, 5).Get()}).Get(),
                                          &collection));
    objects.emplace_back("collection", KDKPtr<KOMObject>(collection.Get()));
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(factory->CreateLayer(ListOf({NewRectangle().Get()}).Get(), &layer));
    objects.emplace_back("layer", KDKPtr<KOMObject>(layer.Get()));

    // Animated, with every metadata value kind.
    KDKPtr<KOMObject> animated = NewRectangle();
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(animated.Get(), IID_KOMAnimation);
    ASSERT_TRUE(animation.IsValid());
    ASSERT_TRUE(animation->AddPositionAnimation(1, 0, 1, 100, 50, 0));
    ASSERT_TRUE(animation->AddRotationAnimation(4, 0.5f, 2, 90, 0));
    animation->SetAnimationLooping(4, true);
    SetText(animated.Get(), u"TEXT", u"a value");
    SetFlag(animated.Get(), u"FLAG", 1);
    KDKPtr<KOSString> xmlText;
    KDKPtr<KOSObject> xml;
    ASSERT_TRUE(KOMMakeString(u"<A B=\"1\"><C/></A>", &xmlText));
    ASSERT_TRUE(WritePropertyValue(u"XML", xmlText.Get(), &xml));
    animated->SetMetaData(u"XML", xml.Get(), 0);
    KDKPtr<KOSShape> ellipse, polygon, complex;
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(0, 0, 4, 2, nullptr, &ellipse));
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(points, 3, nullptr, &polygon));
    KDKPtr<KOSArray> members;
    KDKObjectFactory->CreateArray(&members);
    members->Add(RectShape(0, 0, 1, 1).Get());
    members->Add(ellipse.Get());
    ASSERT_TRUE(KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &complex, 0));
    KDKPtr<KOSArray> array;
    KDKObjectFactory->CreateArray(&array);
    KDKPtr<KOSShape> rectangle = RectShape(1, 2, 3, 4);
    for (KOSShape* item : {rectangle.Get(), ellipse.Get(), polygon.Get(), complex.Get()}) array->Add(item);
    animated->SetMetaData(u"SHAPES", array.Get(), 0);
    KDKPtr<KOSList> list = ListOf({NewRectangle(1, 1, 2, 2).Get(), xmlText.Get()});
    animated->SetMetaData(u"LIST", list.Get(), 0);
    objects.emplace_back("animated rectangle with values", animated);

    for (auto& [what, object] : objects) ExpectRoundTrip(object.Get(), what);

    KDKPtr<KOMObject> copy = Read(Write(animated.Get()));
    ASSERT_TRUE(copy.IsValid());
    KDKPtr<KOMAnimation> copied = KOMQuery<KOMAnimation>(copy.Get(), IID_KOMAnimation);
    EXPECT_EQ(copied->GetAnimationStepCount(0x7FFFFFFF), 2u);
    EXPECT_TRUE(copied->IsAnimationLooping(4));
    EXPECT_FALSE(copied->IsAnimationLooping(1));
    EXPECT_EQ(Text(copy.Get(), u"TEXT"), u"a value");
}

TEST_F(Records, ClipsAreMadeAgainFromTheirPathOrPackageEntry)
{
    KDKPtr<RecordsTestMedia> media;
    media.Attach(new RecordsTestMedia);
    const StandInService mediaService(IID_KMSMultimediaFactory, media.Get());
    ASSERT_TRUE(mediaService.Registered());
    for (const char16_t* path : {u"/clips/a.wav", u"a::b"}) {
        KDKPtr<RecordsTestClip> clip;
        clip.Attach(new RecordsTestClip(path, u"wav"));
        KDKPtr<KOMObject> object;
        ASSERT_TRUE(factory->CreateMultimedia(0, 0, 40, 30, 0, clip.Get(), Bitmap(4, 3).Get(), 0xFF, &object));
        object->SetMetaData(u"CLIP", clip.Get(), 0);
        media->asked.clear();
        bool whole = false;
        KDKPtr<KOMObject> copy = Read(Write(object.Get()), &whole);
        ASSERT_TRUE(copy.IsValid());
        EXPECT_TRUE(whole);
        EXPECT_EQ(copy->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));
        const std::u16string expected = std::u16string(path) == u"a::b" ? u"a|b|wav" : u"/clips/a.wav||wav";
        ASSERT_EQ(media->asked.size(), 2u) << "the object's clip and the clip value";
        EXPECT_EQ(media->asked[0], expected);
        EXPECT_EQ(media->asked[1], expected);
    }
    editorCore.root->UnregisterService(&IID_KMSMultimediaFactory);
    // Without a multimedia system a clip record makes no object.
    KDKPtr<RecordsTestClip> clip;
    clip.Attach(new RecordsTestClip(u"/clips/a.wav", u"wav"));
    KDKPtr<KOMObject> object;
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 40, 30, 0, clip.Get(), Bitmap(4, 3).Get(), 0xFF, &object));
    EXPECT_FALSE(Read(Write(object.Get())).IsValid());
}

TEST_F(Records, PageLinksByIdAreFreedInTheBytesOnlyAndUnsavedItemsStayBehind)
{
    struct Case {
        const char16_t* link;
        const char16_t* written;
    };
    const Case cases[] = {{u"page://0x1A2B", u"page://0xFFFFFFFF"},
                          {u"page://next", u"page://next"},
                          {u"page://first", u"page://first"},
                          {u"attach://notes.txt", u"attach://notes.txt"}};
    for (const Case& c : cases) {
        KDKPtr<KOMObject> text;
        ASSERT_TRUE(factory->CreateText(0, 0, 100, 40, 1, 0, 0, 0, 0xFF, u"{\\rtf1 x}", &text));
        SetText(text.Get(), u"HYPERLINK", c.link);
        KDKPtr<KOSString> path;
        ASSERT_TRUE(KOMMakeString(u"/tmp/source.png", &path));
        text->SetMetaData(u"SOURCE_FILE", path.Get(), 7);

        KDKPtr<KOMObject> copy = Read(Write(text.Get()));
        ASSERT_TRUE(copy.IsValid());
        EXPECT_EQ(Text(copy.Get(), u"HYPERLINK"), c.written) << Narrow(c.link);
        EXPECT_EQ(Text(text.Get(), u"HYPERLINK"), c.link) << "the stored object keeps its link";
        KDKPtr<KOSObject> source;
        EXPECT_FALSE(copy->GetMetaData(u"SOURCE_FILE", &source));
    }
}

TEST_F(Records, ImagesUpToTwoHundredThousandPixelsGoRawLargerOnesEncoded)
{
    struct Case {
        KDKPtr<KGSImage> image;
        uint8_t form;
        const char16_t* format;
    };
    const Case cases[] = {{KDKPtr<KGSImage>(Bitmap(400, 500).Get()), 0, nullptr},
                          {KDKPtr<KGSImage>(Bitmap(401, 500).Get()), 1, u"png"},
                          {Vector(401, 500), 1, u"emf"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.image.IsValid());
        KOMClipboardWriter writer;
        writer.SaveImageToMemoryIO(c.image.Get());
        const std::vector<uint8_t>& bytes = writer.Bytes();
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(bytes[0], c.form);
        if (c.format != nullptr) {
            const std::u16string expected = std::u16string(c.format) + u'\0';
            uint32_t n = 0;
            std::memcpy(&n, bytes.data() + 1, 4);
            ASSERT_EQ(n, expected.size());
            EXPECT_EQ(std::memcmp(bytes.data() + 5, expected.data(), expected.size() * 2), 0);
        } else {
            EXPECT_EQ(bytes.size(), 13u + 400 * 500 * 4);
        }
        // The image record inside an image object's record reads back as a picture of its size
        // (the object keeps vector pictures as bitmaps).
        std::vector<uint8_t> record = Hex("20000000 00000000 00000000 00002041 00002041 00000000 00000000 00000000"
                                          "0000803F 000000FF 00000000 00000000 FFFFFFFF FF"
                                          "00000000 00000000 00000000");
        record.insert(record.end(), bytes.begin(), bytes.end());
        record.insert(record.end(), 4, 0);
        bool whole = false;
        KDKPtr<KOMObject> copy = Read(record, &whole);
        ASSERT_TRUE(copy.IsValid());
        EXPECT_TRUE(whole);
        KGSImage* copied = nullptr;
        ASSERT_TRUE(KOMQuery<KOMImageObject>(copy.Get(), IID_KOMImageObject)->GetImage(&copied));
        EXPECT_EQ(copied->GetWidth(), c.image->GetWidth());
        EXPECT_EQ(copied->GetHeight(), c.image->GetHeight());
    }
}

TEST_F(Records, EveryPrefixOfAPayloadFailsCleanly)
{
    KDKPtr<KOMPageObject> page = NewPage(300, 200);
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(factory->CreateText(0, 0, 100, 40, 1, 0, 0, 0, 0xFF, u"{\\rtf1 x}", &text));
    SetText(text.Get(), u"HYPERLINK", u"page://next");
    CurrentLayer(page.Get())->AddObject(text.Get());
    KDKPtr<KOMRegionArea> area;
    ASSERT_TRUE(factory->CreateRegionArea(RectShape(1, 2, 3, 4).Get(), u"a", u"b", 0, &area));
    KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion)->AddArea(area.Get());
    const std::vector<uint8_t> bytes = Write(page.Get());
    ASSERT_TRUE(Read(bytes).IsValid());
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(Read(prefix).IsValid()) << n;
    }
}

TEST_F(Records, RecordsThatLieAreRefused)
{
    const std::string header = "02000000 00000000 00000000 00002041 00002041 00000000 00000000 00000000"
                               "0000803F 000000FF 00000000 00000000 FFFFFFFF 00";
    const std::string image = "20000000 00000000 00000000 00002041 00002041 00000000 00000000 00000000"
                              "0000803F 000000FF 00000000 00000000 FFFFFFFF FF 00000000 00000000 00000000";
    struct Case {
        const char* what;
        std::string hex;
    };
    const Case cases[] = {
        {"a metadata count past the end", header + "FFFFFFFF"},
        {"a name without its final zero",
         header + "01000000 02000000 41004100" + "4CD36C6E9491D4119E5B004005A3A330 01000000 0000"},
        {"an unknown value type", header + "01000000 02000000 41000000" + "00112233445566778899AABBCCDDEEFF" +
                                      "00000000 00000000 00000000 00000000"},
        {"an image of more than 200000 pixels", image + "00 91010000 F4010000 00000000"},
        {"an image whose pixel count wraps in 32 bits", image + "00 00000100 00000100 00000000"},
        {"an image with fewer pixels than it says", image + "00 02000000 02000000 00000000 01020304"},
        {"a custom object type", "00000100" + header.substr(8) + "00000000 00000000 00000000 00000000"},
        {"an unknown object type", "00800000" + header.substr(8) + "00000000 00000000 00000000 00000000"},
        {"areas on an object without them", header + "00000000 00000000 00000000 01000000"},
        {"a group holding a page", "00010000" + header.substr(8) + "00000000 00000000 00000000 01000000" +
                                       "00040000" + header.substr(8) +
                                       "00000000 00000000 00000000 FFFFFFFF 00 00000000 00000000" + "00000000"},
        {"a non-finite coordinate", "02000000 0000C07F" + header.substr(16) + "00000000 00000000 00000000 00000000"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Hex(c.hex);
        EXPECT_FALSE(Read(bytes).IsValid()) << c.what;
    }

    // Deep nesting: groups inside groups, far beyond what any document holds.
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "00010000" + header.substr(8) + "00000000 00000000 00000000 01000000";
    nested += HexOf(Hex(kRectangle10x10to60x40));
    for (int i = 0; i < 200; ++i) nested += "00000000";
    EXPECT_FALSE(Read(Hex(nested)).IsValid());
}

TEST_F(Records, AnAttachmentPastedTwiceLandsInTwoNumberedFolders)
{
    const std::filesystem::path source = std::filesystem::temp_directory_path() /
                                         ("kavra-clip-" + std::to_string(getpid()) + "-notes.txt");
    std::ofstream(source) << "notes";
    KDKPtr<KOMAttachmentObject> attachment;
    ASSERT_TRUE(factory->CreateAttachment(kpl::FromUtf8(source.string()).c_str(), false, 0, &attachment));
    std::filesystem::remove(source);
    const std::vector<uint8_t> bytes = Write(Value(attachment.Get()).Get());

    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> temp;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&files));
    ASSERT_TRUE(files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP));
    ASSERT_TRUE(files->GetCurrentDirectory(&temp));
    const std::filesystem::path clipboard = std::filesystem::path(kpl::ToUtf8(KOMText(temp.Get()))) / "clipboard";
    std::filesystem::remove_all(clipboard);

    std::vector<KDKPtr<KOMObject>> pasted;
    for (int n = 0; n < 2; ++n) {
        KDKPtr<KOMObject> copy = Read(bytes);
        ASSERT_TRUE(copy.IsValid());
        pasted.push_back(copy);
        KDKPtr<KOSObject> value;
        ASSERT_TRUE(copy->GetMetaData(u"VALUE", &value));
        KDKPtr<KOMAttachmentObject> copied = KOMQuery<KOMAttachmentObject>(value.Get(), IID_KOMAttachmentObject);
        ASSERT_TRUE(copied.IsValid());
        KDKPtr<KOSString> path;
        ASSERT_TRUE(copied->GetFilePath(&path));
        std::ifstream in(kpl::ToUtf8(KOMText(path.Get())));
        std::string content;
        in >> content;
        EXPECT_EQ(content, "notes");
        EXPECT_TRUE(std::filesystem::is_directory(clipboard / ("attachment_" + std::to_string(n))));
    }
}

TEST_F(Records, AFolderAttachmentTravelsWithItsFiles)
{
    const std::filesystem::path source = std::filesystem::temp_directory_path() /
                                         ("kavra-clip-" + std::to_string(getpid()) + "-unit");
    std::filesystem::remove_all(source);
    std::filesystem::create_directories(source / "week1");
    std::ofstream(source / "plan.txt") << "plan";
    std::ofstream(source / "week1" / "sheet.txt") << "sheet";
    KDKPtr<KOMAttachmentObject> attachment;
    ASSERT_TRUE(factory->CreateAttachment(kpl::FromUtf8(source.string()).c_str(), true, 0, &attachment));
    std::filesystem::remove_all(source);
    KDKPtr<KOSString> stored;
    ASSERT_TRUE(attachment->GetPath(&stored)) << "a folder attachment names its copy";

    KDKPtr<KOMObject> copy = Read(Write(Value(attachment.Get()).Get()));
    ASSERT_TRUE(copy.IsValid());
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(copy->GetMetaData(u"VALUE", &value));
    KDKPtr<KOMAttachmentObject> copied = KOMQuery<KOMAttachmentObject>(value.Get(), IID_KOMAttachmentObject);
    ASSERT_TRUE(copied.IsValid());
    EXPECT_TRUE(copied->IsDirectory());
    KDKPtr<KOSString> path, file;
    ASSERT_TRUE(copied->GetPath(&path));
    EXPECT_FALSE(copied->GetFilePath(&file));
    const std::filesystem::path folder(kpl::ToUtf8(KOMText(path.Get())));
    EXPECT_NE(folder, std::filesystem::path(kpl::ToUtf8(KOMText(stored.Get())))) << "a copy of its own";
    std::string plan, sheet;
    std::ifstream(folder / "plan.txt") >> plan;
    std::ifstream(folder / "week1" / "sheet.txt") >> sheet;
    EXPECT_EQ(plan, "plan");
    EXPECT_EQ(sheet, "sheet");
}

TEST_F(Records, AttachmentSourcesAreTheUsersOwnPlainFilesOnly)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kavra-clip-" + std::to_string(getpid()) + "-links");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "tree");
    std::ofstream(folder / "tree" / "a.txt") << "a";
    std::filesystem::create_symlink("/etc/hostname", folder / "link.txt");
    std::filesystem::create_symlink("/etc", folder / "tree" / "etc");
    const auto u16 = [](const std::filesystem::path& p) { return kpl::FromUtf8(p.string()); };
    std::u16string destination;
    EXPECT_FALSE(KOMCopyAttachmentSource(u16(folder / "link.txt"), false, &destination)) << "a link";
    EXPECT_FALSE(KOMCopyAttachmentSource(u16(folder / "tree"), true, &destination)) << "a link inside";
    EXPECT_FALSE(KOMCopyAttachmentSource(u"/", true, &destination)) << "not the user's";
    EXPECT_FALSE(KOMCopyAttachmentSource(u"relative.txt", false, &destination));
    std::filesystem::remove(folder / "tree" / "etc");
    ASSERT_TRUE(KOMCopyAttachmentSource(u16(folder / "tree"), true, &destination));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(kpl::ToUtf8(destination)) / "a.txt"));
    std::filesystem::remove_all(folder);
}

// Another process's records reach a paste through the clipboard's manager: the payload in the
// editor format beside the files that process offered as files.
class ForeignRecords : public Records {
protected:
    void SetUp() override
    {
        Records::SetUp();
        media.Attach(new RecordsTestMedia);
        mediaService = std::make_unique<StandInService>(IID_KMSMultimediaFactory, media.Get());
        ASSERT_TRUE(mediaService->Registered());
        folder = std::filesystem::temp_directory_path() / ("kavra-foreign-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        mediaService.reset();
        media.Release();
        Records::TearDown();
    }
    static std::u16string U16(const std::filesystem::path& p) { return kpl::FromUtf8(p.string()); }
    // A rectangle's record carrying an attachment value that names `path`.
    std::vector<uint8_t> AttachmentHolder(const std::u16string& path, bool isFolder = false)
    {
        const std::vector<uint8_t> plain = Write(NewRectangle().Get());
        // The plain record up to its metadata count (at 53), one item, the rest of the record.
        std::vector<uint8_t> out(plain.begin(), plain.begin() + 53);
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto string = [&](const std::u16string& text) {
            u32(static_cast<uint32_t>(text.size() + 1));
            for (char16_t c : text + u'\0') out.push_back(static_cast<uint8_t>(c)), out.push_back(static_cast<uint8_t>(c >> 8));
        };
        u32(1);
        string(u"VALUE");
        const auto* id = reinterpret_cast<const uint8_t*>(&IID_KOMAttachmentObject);
        out.insert(out.end(), id, id + sizeof(GUID));
        out.push_back(isFolder ? 1 : 0);
        string(path);
        out.insert(out.end(), plain.begin() + 57, plain.end());
        return out;
    }
    // A multimedia object's record whose clip names `path`.
    std::vector<uint8_t> ClipHolder(const std::u16string& path)
    {
        KDKPtr<RecordsTestClip> clip;
        clip.Attach(new RecordsTestClip(path, u"wav"));
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateMultimedia(0, 0, 40, 30, 0, clip.Get(), Bitmap(4, 3).Get(), 0xFF, &object));
        return Write(object.Get());
    }
    // Pastes the record from a clipboard that also offers `files` as files.
    KDKPtr<KOMObject> Paste(const std::vector<uint8_t>& record, const std::vector<std::u16string>& files = {})
    {
        KOMClipboardWriter payload;
        payload.U32(KOM_PASTE_OBJECTS);
        payload.U32(0);
        payload.U32(1);
        std::vector<uint8_t> bytes = payload.Bytes();
        bytes.insert(bytes.end(), record.begin(), record.end());
        KDKPtr<TestClipboard> clipboard;
        clipboard.Attach(new TestClipboard(0));
        KDKPtr<KOSData> data;
        KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data);
        clipboard->formats[KOMEditorModule().clipboardFormat] = data.Get();
        if (!files.empty()) {
            KDKPtr<KOSList> list;
            KDKObjectFactory->CreateList(&list);
            for (const auto& file : files) {
                KDKPtr<KOSString> name;
                KOMMakeString(file, &name);
                list->AddTail(name.Get());
            }
            clipboard->formats[KWS_CLIPBOARD_FILE_LIST] = list.Get();
        }
        KDKPtr<KOSList> out;
        if (!manager->ReadObjects(clipboard.Get(), nullptr, KOM_PASTE_OBJECTS, 0x101, &out, nullptr, nullptr) ||
            out->GetCount() != 1)
            return {};
        KOSInterface* head = nullptr;
        out->GetHead(&head);
        return KOMQuery<KOMObject>(head, IID_KOMObject);
    }
    static std::string Content(const std::u16string& path)
    {
        std::ifstream in(kpl::ToUtf8(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    KDKPtr<RecordsTestMedia> media;
    std::unique_ptr<StandInService> mediaService;
    std::filesystem::path folder;
};

TEST_F(ForeignRecords, AttachmentsComeOnlyFromTheFilesTheOtherProcessOffered)
{
    std::ofstream(folder / "id_rsa") << "private key";
    std::ofstream(folder / "offered.txt") << "offered";
    const std::u16string secret = U16(folder / "id_rsa"), offered = U16(folder / "offered.txt");

    // Named in the records only: the object comes, the file stays where it is.
    for (const auto& files : {std::vector<std::u16string>{}, std::vector<std::u16string>{offered}}) {
        KDKPtr<KOMObject> pasted = Paste(AttachmentHolder(secret), files);
        ASSERT_TRUE(pasted.IsValid());
        KDKPtr<KOSObject> value;
        EXPECT_FALSE(pasted->GetMetaData(u"VALUE", &value)) << files.size() << " files offered";
    }
    // Offered as a file too: taken, as a copy.
    KDKPtr<KOMObject> pasted = Paste(AttachmentHolder(offered), {offered});
    ASSERT_TRUE(pasted.IsValid());
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(pasted->GetMetaData(u"VALUE", &value));
    KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(value.Get(), IID_KOMAttachmentObject);
    ASSERT_TRUE(attachment.IsValid());
    KDKPtr<KOSString> path;
    ASSERT_TRUE(attachment->GetFilePath(&path));
    EXPECT_NE(KOMText(path.Get()), offered);
    EXPECT_EQ(Content(KOMText(path.Get())), "offered");
}

TEST_F(ForeignRecords, ThisProcesssOwnRecordsReadBackKeepTheirAttachments)
{
    std::ofstream(folder / "notes.txt") << "notes";
    KDKPtr<KOMAttachmentObject> attachment;
    ASSERT_TRUE(factory->CreateAttachment(U16(folder / "notes.txt").c_str(), false, 0, &attachment));
    KDKPtr<TestClipboard> clipboard;
    clipboard.Attach(new TestClipboard(0));
    clipboard->renderer = manager.Get();
    clipboard->SetDataForWindow(KOMEditorModule().clipboardFormat, nullptr, nullptr);
    manager->StoreObjects(0, KOM_PASTE_OBJECTS, 0, ListOf({Value(attachment.Get()).Get()}).Get());
    // Rendered for somebody else first, then read back by this process.
    KDKPtr<KOSInterface> rendered;
    ASSERT_TRUE(clipboard->GetData(KOMEditorModule().clipboardFormat, &rendered));
    ASSERT_EQ(manager->LoadInkFromClipboard(clipboard.Get(), true), KOMClipboardManagerImpl::InkRead::Read);
    KDKPtr<KOSList> out;
    ASSERT_TRUE(manager->ReadObjects(clipboard.Get(), nullptr, KOM_PASTE_OBJECTS, 0x101, &out, nullptr, nullptr));
    KOSInterface* head = nullptr;
    ASSERT_TRUE(out->GetHead(&head));
    KDKPtr<KOSObject> value;
    EXPECT_TRUE(KOMQuery<KOMObject>(head, IID_KOMObject)->GetMetaData(u"VALUE", &value));
}

// A copy in one process offers the attachments of its records as files; a notebook in another
// process takes them from there (copies), and does not paste those files as files of their own.
TEST_F(ForeignRecords, ACopyOffersItsAttachmentsAsFilesThatAnotherProcessTakes)
{
    std::ofstream(folder / "notes.png") << "notes";
    std::ofstream(folder / "lesson.png") << "lesson";
    KDKPtr<KOMAttachmentObject> notes, lesson;
    ASSERT_TRUE(factory->CreateAttachment(U16(folder / "notes.png").c_str(), false, 0, &notes));
    ASSERT_TRUE(factory->CreateAttachment(U16(folder / "lesson.png").c_str(), false, 0, &lesson));
    KDKPtr<KOMObject> inner = Value(lesson.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({inner.Get(), Value(notes.Get()).Get()}).Get(), &group));
    KDKPtr<KOSList> copied = ListOf({Value(notes.Get()).Get(), group.Get()});

    KDKPtr<TestClipboard> source;
    source.Attach(new TestClipboard(0));
    source->renderer = manager.Get();
    KOMOfferAttachmentFiles(source.Get(), ListOf({NewRectangle().Get()}).Get(), nullptr);
    EXPECT_FALSE(source->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST)) << "nothing to offer";
    source->SetDataForWindow(KOMEditorModule().clipboardFormat, nullptr, nullptr);
    KOMOfferAttachmentFiles(source.Get(), copied.Get(), nullptr);
    manager->StoreObjects(0, KOM_PASTE_OBJECTS, 0, copied.Get());

    // What the window system hands another process: both formats, rendered.
    KDKPtr<TestClipboard> remote;
    remote.Attach(new TestClipboard(0));
    for (const uint32_t format : {KOMEditorModule().clipboardFormat, uint32_t{KWS_CLIPBOARD_FILE_LIST}}) {
        KDKPtr<KOSInterface> rendered;
        ASSERT_TRUE(source->GetData(format, &rendered)) << format;
        remote->formats[format] = rendered;
    }
    std::vector<std::u16string> offered;
    KOMForEach(KOMQuery<KOSCollection>(remote->formats[KWS_CLIPBOARD_FILE_LIST].Get(), IID_KOSList).Get(),
               [&](KOSInterface* item) { offered.push_back(KOMText(KOMQuery<KOSString>(item, IID_KOSString).Get())); });
    auto pathOf = [](KOMAttachmentObject* attachment) {
        KDKPtr<KOSString> path;
        attachment->GetPath(&path);
        return KOMText(path.Get());
    };
    const std::vector<std::u16string> own{pathOf(notes.Get()), pathOf(lesson.Get())};
    EXPECT_EQ(offered, own);

    KDKPtr<KOMClipboardManagerImpl> other;
    other.Attach(new KOMClipboardManagerImpl());
    KDKPtr<KOSList> out;
    ASSERT_TRUE(other->ReadObjects(remote.Get(), nullptr, KOM_PASTE_OBJECTS, 0x101, &out, nullptr, nullptr));
    ASSERT_EQ(out->GetCount(), 2u);
    std::vector<std::string> taken;
    KOMForEach(out.Get(), [&](KOSInterface* item) {
        KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
        std::vector<KDKPtr<KOMObject>> holders{object};
        if (KDKPtr<KOMGroupObject> pasted = KOMQuery<KOMGroupObject>(object.Get(), IID_KOMGroupObject); pasted.IsValid())
            for (uint32_t i = 0; i < pasted->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (pasted->GetChild(i, &child)) holders.push_back(child);
            }
        for (const auto& holder : holders) {
            KDKPtr<KOSObject> value;
            if (!holder->GetMetaData(u"VALUE", &value)) continue;
            KDKPtr<KOSString> path;
            KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(value.Get(), IID_KOMAttachmentObject);
            ASSERT_TRUE(attachment.IsValid() && attachment->GetFilePath(&path));
            EXPECT_EQ(std::find(own.begin(), own.end(), KOMText(path.Get())), own.end()) << "a copy";
            taken.push_back(Content(KOMText(path.Get())));
        }
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"notes", "lesson", "notes"}));

    // Copied as pages, pasted where only objects go: the pictures among the records' attachments
    // are not pasted as pictures of their own.
    manager->StoreObjects(0, KOM_PASTE_PAGES, 0, copied.Get());
    source->formats[KOMEditorModule().clipboardFormat] = nullptr;
    ASSERT_TRUE(source->GetData(KOMEditorModule().clipboardFormat, &remote->formats[KOMEditorModule().clipboardFormat]));
    EXPECT_EQ(other->GetPasteContentKind(remote.Get(), KOM_PASTE_OBJECTS, nullptr), 0u);
}

TEST_F(ForeignRecords, ClipsAreCopiesOfTheUsersOwnPlainFilesWithinBounds)
{
    std::ofstream(folder / "song.wav", std::ios::binary) << "RIFF song";
    std::filesystem::create_symlink(folder / "song.wav", folder / "link.wav");
    {
        std::ofstream(folder / "huge.wav", std::ios::binary);
    }
    std::filesystem::resize_file(folder / "huge.wav", (uint64_t{256} << 20) + 1); // sparse
    // A package holding a member and one that inflates beyond what a paste takes.
    {
        KDKPtr<KOSZipFileIO> zip;
        ASSERT_TRUE(KDKIOFactory->CreateZipFileIO(&zip));
        ASSERT_TRUE(zip->Open(U16(folder / "lesson.ink").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->SetCompressionLevel(1));
        ASSERT_TRUE(zip->OpenEntry(u"clips/clip1.wav"));
        ASSERT_TRUE(zip->Write("RIFF member", 1, 11, nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->OpenEntry(u"clips/bomb.wav"));
        const std::string zeros(size_t{1} << 20, '\0');
        for (int i = 0; i <= 256; ++i) ASSERT_TRUE(zip->Write(zeros.data(), 1, static_cast<uint32_t>(zeros.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }
    const std::u16string package = U16(folder / "lesson.ink");
    struct Case {
        std::u16string path;
        const char* content; // of the copy the clip is made from; null: no clip
    };
    const Case cases[] = {
        {U16(folder / "song.wav"), "RIFF song"},
        {package + u"::clips/clip1.wav", "RIFF member"},
        {U16(folder / "link.wav"), nullptr},
        {U16(folder / "huge.wav"), nullptr},
        {package + u"::clips/bomb.wav", nullptr},
        {U16(folder / "link.wav") + u"::clips/clip1.wav", nullptr},
        {u"relative.wav", nullptr},
    };
    for (const Case& c : cases) {
        media->asked.clear();
        KDKPtr<KOMObject> pasted = Paste(ClipHolder(c.path));
        const std::string what = kpl::ToUtf8(c.path);
        if (c.content == nullptr) {
            EXPECT_TRUE(media->asked.empty()) << what;
            continue;
        }
        ASSERT_EQ(media->asked.size(), 1u) << what;
        const std::u16string asked = media->asked[0];
        const std::u16string copy = asked.substr(0, asked.find(u'|'));
        EXPECT_EQ(asked.substr(copy.size()), u"||wav") << what;
        EXPECT_EQ(copy.find(U16(folder)), std::u16string::npos) << what << ": a copy, not the file named";
        EXPECT_EQ(Content(copy), c.content) << what;
    }
}

} // namespace
