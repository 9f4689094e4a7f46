// Text boxes, and the text, image, multimedia and polygon pens.
#include "KOMTextObjectImpl.h"
#include "MediaTest.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTextObject.h"

namespace {

// Stands in for the graphics module where text is measured and made: every context it makes is
// one recording context whose rich-text heights the test decides; rich text is made as a
// readable record of the arguments.
class TextGraphics final : public KGSGraphicsFactory {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateImageGraphics(KGSImage*, KGSGraphics** out) override { return None(out); }
    bool CreateGraphics(KGS_GRAPHICS_TARGET*, KGSGraphics** out) override { return None(out); }
    bool CreateBitmapGraphics(uint32_t, uint32_t, KGSGraphics** out) override
    {
        context.AddRef();
        *out = &context;
        return true;
    }
    bool CreateOffScreenGraphics(uint32_t, uint32_t, KGSOffScreenGraphics** out) override { return None(out); }
    bool CreateGraphicsEx(KGS_GRAPHICS_TARGET*, KGSGraphics** out) override { return None(out); }
    bool CreatePrinterGraphics(KGSPrinterGraphics** out) override { return None(out); }
    bool CreateMetafileGraphics(KGSGraphics** out) override { return None(out); }
    bool CreateGroupGraphics(uint32_t, uint32_t, KGSGraphics** out) override { return None(out); }
    bool LoadImage(KOSIO*, const char16_t*, KGSImage** out) override { return None(out); }
    bool CreateBitmapImage(uint32_t, uint32_t, const uint32_t*, KGSBitmapImage** out) override { return None(out); }
    bool CreateVectorImage(kpl::HENHMETAFILE*, KGSVectorImage** out) override { return None(out); }
    bool GetSharedImage(const char16_t*, KGSImage** out) override { return None(out); }
    bool CreateRichText(const char16_t* text, const char16_t* face, float size, uint32_t colour, uint32_t style,
                        uint32_t alignment, KOSString** out) override
    {
        *out = nullptr;
        if (text == nullptr || face == nullptr || refuseRichText) return false;
        const std::string record = "face=" + kpl::ToUtf8(face) + " size=" + std::to_string(int(size)) +
                                   " colour=" + std::to_string(colour) + " style=" + std::to_string(style) +
                                   " align=" + std::to_string(alignment) + " text=" + kpl::ToUtf8(text);
        return KDKObjectFactory->CreateString(kpl::Utf8ToUtf16Lossy(record).c_str(), out);
    }

    PaintRecorder context;
    bool refuseRichText = false;

private:
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
};

class TextTest : public LeafTest {
protected:
    void SetUp() override
    {
        LeafTest::SetUp();
        KDKGraphicsFactory = &graphics;
        graphics.context.measure = [this](const char16_t*, float) { return textHeight; };
    }
    void TearDown() override
    {
        KDKGraphicsFactory.Release();
        LeafTest::TearDown();
    }
    KDKPtr<KOMObject> Text(float x1, float y1, float x2, float y2, float width = 1, uint32_t lineColor = 0,
                           uint8_t transparency = 255, const char16_t* rtf = u"{\\rtf1 hello}")
    {
        KDKPtr<KOMObject> text;
        EXPECT_TRUE(factory->CreateText(x1, y1, x2, y2, width, lineColor, 0, 0, transparency, rtf, &text));
        return text;
    }
    static KDKPtr<KOMTextObject> Face(KOMObject* object)
    {
        KDKPtr<KOMTextObject> face;
        EXPECT_TRUE(object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&face)));
        return face;
    }
    static KOSRECT RectOf(KOMObject* o)
    {
        KOS_POINTF a{}, b{};
        float r = 0;
        o->GetRect(&a, &b, &r);
        return {a.x, a.y, b.x, b.y};
    }

    TextGraphics graphics;
    float textHeight = 50;
};

TEST_F(TextTest, TheBoxFitsItsHeightToTheTextAtItsWidthLessTheMargin)
{
    const struct {
        float width;
        uint32_t lineColor;
        uint8_t transparency;
        float x2, wantWidth, wantHeight;
    } cases[] = {
        {4, 0x00FF0000, 255, 200, 192, 58}, // an invisible border: margin 4
        {4, 0xFFFF0000, 255, 200, 188, 62}, // a visible border of width 4: margin 6
        {4, 0xFFFF0000, 0, 200, 192, 58},   // an invisible box: margin 4
        {0, 0, 255, 5, 1, 58},              // narrower than the margins: measured at width 1
    };
    for (const auto& c : cases) {
        graphics.context.measuredWidths.clear();
        KDKPtr<KOMObject> text = Text(0, 10, c.x2, 20, c.width, c.lineColor, c.transparency);
        ASSERT_FALSE(graphics.context.measuredWidths.empty());
        EXPECT_FLOAT_EQ(graphics.context.measuredWidths.back(), c.wantWidth) << std::hex << c.lineColor;
        const KOSRECT r = RectOf(text.Get());
        EXPECT_FLOAT_EQ(r.top, 10);
        EXPECT_FLOAT_EQ(r.bottom - r.top, c.wantHeight);
    }
    // The height follows the text at the box's width.
    graphics.context.measure = [](const char16_t*, float w) { return 4000.0f / w; };
    KDKPtr<KOMObject> text = Text(0, 0, 108, 10);
    EXPECT_FLOAT_EQ(RectOf(text.Get()).bottom, 4000.0f / 100 + 8);
    text->SetRect(0, 0, 208, 500, 0);
    EXPECT_FLOAT_EQ(RectOf(text.Get()).bottom, 4000.0f / 200 + 8);
}

TEST_F(TextTest, MovingAndTurningKeepTheHeightAndAStyleOrHandleChangeRefitsIt)
{
    KDKPtr<KOMObject> text = Text(0, 0, 100, 10);
    ASSERT_FLOAT_EQ(RectOf(text.Get()).bottom, 58);
    textHeight = 80;
    text->Move(5, 5, 0, 0);
    text->Rotate(30, 0, 0);
    KOSRECT r = RectOf(text.Get());
    EXPECT_FLOAT_EQ(r.bottom - r.top, 58);
    text->Rotate(-30, 0, 0);
    text->MoveHandle(3, 10, 0, 0, 0);
    r = RectOf(text.Get());
    EXPECT_FLOAT_EQ(r.bottom - r.top, 88);
    EXPECT_FLOAT_EQ(r.top, 5) << "the top edge stays";
    text->SetLineColor(0xFF000000);
    text->SetLineWidth(6);
    r = RectOf(text.Get());
    EXPECT_FLOAT_EQ(r.bottom - r.top, 80 + 2 * 7);
}

TEST_F(TextTest, SetTextReplacesTheTextWithNotificationsAndRefits)
{
    KDKPtr<KOMDocumentObject> document = Document();
    KDKPtr<KOMObject> text = Text(0, 0, 100, 10);
    CurrentLayer(document.Get())->AddObject(text.Get());
    document->ClearUndo();
    recorder.events.clear();
    textHeight = 20;
    Face(text.Get())->SetText(u"{\\rtf1 bye}");
    KDKPtr<KOSString> got;
    ASSERT_TRUE(Face(text.Get())->GetText(&got));
    EXPECT_TRUE(got->IsEqual(u"{\\rtf1 bye}"));
    EXPECT_FLOAT_EQ(RectOf(text.Get()).bottom, 28);
    EXPECT_EQ(recorder.Made(KOM_GROUP_OBJECT, 4).size(), 1u);
    EXPECT_EQ(recorder.Made(KOM_GROUP_OBJECT, KOM_CODE_CHANGED).size(), 1u);

    // One undo step takes back the text and the box it was fitted to; redo brings both again.
    auto textOf = [&] {
        KDKPtr<KOSString> now;
        EXPECT_TRUE(Face(text.Get())->GetText(&now));
        return std::u16string(now->GetBuffer());
    };
    ASSERT_TRUE(document->CanUndo());
    textHeight = 50; // what the stand-in lays the first text out in
    document->Undo();
    EXPECT_EQ(textOf(), u"{\\rtf1 hello}");
    EXPECT_FLOAT_EQ(RectOf(text.Get()).bottom, 58);
    EXPECT_FALSE(document->CanUndo()) << "text and box are one step";
    textHeight = 20;
    document->Redo();
    EXPECT_EQ(textOf(), u"{\\rtf1 bye}");
    EXPECT_FLOAT_EQ(RectOf(text.Get()).bottom, 28);

    // Two boxes differing only in their text differ; a clone is equal.
    KDKPtr<KOMObject> other = Text(0, 0, 100, 10, 1, 0, 255, u"{\\rtf1 bye}");
    KDKPtr<KOMObject> third = Text(0, 0, 100, 10, 1, 0, 255, u"{\\rtf1 other}");
    EXPECT_EQ(other->Compare(third.Get()) == 0, false);
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(third->Clone(&clone));
    EXPECT_EQ(third->Compare(clone.Get()), 0);
}

TEST_F(TextTest, TextAreaSizeSetsTheWidthAndTheTextsHeightWins)
{
    KDKPtr<KOMObject> text = Text(0, 0, 100, 10);
    Face(text.Get())->SetTextAreaSize(300, 500);
    KOSSIZE area{};
    Face(text.Get())->GetTextAreaSize(&area);
    EXPECT_FLOAT_EQ(area.width, 300);
    EXPECT_FLOAT_EQ(area.height, 50);
    Face(text.Get())->SetTextAndSize(u"{\\rtf1 x}", 40, 0);
    Face(text.Get())->GetTextAreaSize(&area);
    EXPECT_FLOAT_EQ(area.width, 40);
}

TEST_F(TextTest, DrawsBorderFillAndTextInsideTheMarginTurnedWhenTheBoxIsFlipped)
{
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(factory->CreateText(0, 0, 100, 10, 2, 0xFF0000FF, 0, 0xFF00FF00, 255, u"{\\rtf1 a}", &text));
    PaintRecorder paint;
    text->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillRectangle", "DrawRectangle", "DrawRichText"}));
    ExpectPoints(paint.calls[2].points, {{5, 5}, {95, 5 + 50}});
    EXPECT_EQ(paint.textMatrices[0], (std::array<double, 6>{1, 0, 0, 0, 1, 0}));

    // Flipped: y2 above y1.
    text->SetRect(0, 100, 100, 0, 0);
    PaintRecorder flipped;
    text->Draw(&flipped, 0);
    ASSERT_EQ(flipped.textMatrices.size(), 1u);
    const auto& m = flipped.textMatrices[0];
    EXPECT_NEAR(m[0], -1, 1e-6);
    EXPECT_NEAR(m[4], -1, 1e-6);
    EXPECT_EQ(flipped.transform.Get(), nullptr) << "the context's transform is put back";

    // A box smaller than its margins draws no text.
    graphics.context.measure = [](const char16_t*, float) { return 0.0f; };
    KDKPtr<KOMObject> tiny = Text(0, 0, 6, 6);
    KOSSIZE area{};
    Face(tiny.Get())->GetTextAreaSize(&area);
    EXPECT_EQ(area.width, 0);
    EXPECT_EQ(area.height, 0);
    PaintRecorder none;
    tiny->Draw(&none, 0);
    EXPECT_TRUE(none.texts.empty());
    // The whole box is hit, filled or not.
    EXPECT_NE(Text(0, 0, 100, 10)->HitTest(50, 4, 0, nullptr) & 0xFF, 0u);
}

// Pens.

class ContentPenTest : public TextTest {
protected:
    KDKPtr<KOMObject> Drag(KOMObjectPen* pen, KOS_POINTF from, KOS_POINTF to, uint32_t flags = 0)
    {
        pen->PenDown(from.x, from.y, 0, flags, 0);
        pen->PenMove((from.x + to.x) / 2, (from.y + to.y) / 2, 1, flags, 0);
        KDKPtr<KOMObject> made;
        pen->PenUp(to.x, to.y, 2, &made, flags, 0);
        return made;
    }
};

TEST_F(ContentPenTest, APolygonPenStretchesItsTemplateAndTheConstraintGivesASquare)
{
    const KOS_POINTF triangle[] = {{0, 10}, {5, 0}, {10, 10}};
    KDKPtr<KOMObjectPen> pen;
    ASSERT_TRUE(factory->CreatePolygonPen(triangle, 3, 2, 0xFF000000, 0, 0xFFFF0000, 255, &pen));
    EXPECT_EQ(pen->GetType(), static_cast<uint32_t>(KOM_TYPE_POLYGON));
    KDKPtr<KOMObject> free = Drag(pen.Get(), {0, 0}, {30, 20});
    ASSERT_TRUE(free.IsValid());
    EXPECT_EQ(free->GetType(), static_cast<uint32_t>(KOM_TYPE_POLYGON));
    const KOSRECT r = RectOf(free.Get());
    EXPECT_FLOAT_EQ(r.right, 30);
    EXPECT_FLOAT_EQ(r.bottom, 20);
    EXPECT_EQ(free->GetFillColor(), 0xFFFF0000u);
    KDKPtr<KOMObject> square = Drag(pen.Get(), {0, 0}, {30, 20}, KOM_PEN_FLAG_CONSTRAIN);
    ASSERT_TRUE(square.IsValid());
    const KOSRECT s = RectOf(square.Get());
    EXPECT_FLOAT_EQ(s.right - s.left, s.bottom - s.top);
    EXPECT_FLOAT_EQ(s.right, 30);
}

TEST_F(ContentPenTest, ImageAndMultimediaPensPassTheirTransparencyOnAndReportTheirOwnTypes)
{
    std::vector<uint32_t> pixels(4, 0xFF000000);
    KDKPtr<KGSImage> picture;
    {
        // Images come from the real graphics module here; the measuring stand-in makes none.
        KDKPtr<KGSGraphicsFactory> real;
        real.Attach(new KGSGraphicsFactoryImpl());
        KDKPtr<KGSBitmapImage> bitmap;
        ASSERT_TRUE(real->CreateBitmapImage(2, 2, pixels.data(), &bitmap));
        picture = static_cast<KGSImage*>(bitmap.Get());
    }
    KDKPtr<KOMObjectPen> imagePen, opaquePen, mediaPen;
    ASSERT_TRUE(factory->CreateImagePen(picture.Get(), 128, &imagePen));
    ASSERT_TRUE(factory->CreateImagePen(picture.Get(), &opaquePen));
    KDKPtr<KMSMultimediaClip> clip;
    clip.Attach(new TestClip(u"clip", picture.Get()));
    ASSERT_TRUE(factory->CreateMultimediaPen(clip.Get(), 64, &mediaPen));
    EXPECT_EQ(imagePen->GetType(), static_cast<uint32_t>(KOM_TYPE_IMAGE));
    EXPECT_EQ(mediaPen->GetType(), static_cast<uint32_t>(KOM_TYPE_MULTIMEDIA));

    const struct {
        KOMObjectPen* pen;
        uint32_t type;
        uint8_t transparency;
    } cases[] = {{imagePen.Get(), KOM_TYPE_IMAGE, 128},
                 {opaquePen.Get(), KOM_TYPE_IMAGE, 255},
                 {mediaPen.Get(), KOM_TYPE_MULTIMEDIA, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pen->GetTransparency(), c.transparency);
        KDKPtr<KOMObject> made = Drag(c.pen, {10, 10}, {50, 30}, KOM_PEN_FLAG_CONSTRAIN);
        ASSERT_TRUE(made.IsValid());
        EXPECT_EQ(made->GetType(), c.type);
        EXPECT_EQ(made->GetTransparency(), c.transparency);
        const KOSRECT r = RectOf(made.Get());
        EXPECT_FLOAT_EQ(r.right - r.left, r.bottom - r.top) << "made as a point, so constrained to a square";
    }
    KDKPtr<KOMObjectPen> none;
    EXPECT_FALSE(factory->CreateImagePen(nullptr, 255, &none));
    EXPECT_FALSE(factory->CreateMultimediaPen(nullptr, 255, &none));
}

TEST_F(ContentPenTest, ATextPenMakesRichTextWithItsSettingsAndFramesTheBox)
{
    KDKPtr<KOMObjectPen> pen;
    ASSERT_TRUE(factory->CreateTextPen(u"Hello", u"", 18.4f, 0xFF112233, 3, 0x10, &pen));
    EXPECT_EQ(pen->GetType(), static_cast<uint32_t>(KOM_TYPE_TEXT));
    EXPECT_EQ(pen->GetLineColor(), 0u);
    EXPECT_EQ(pen->GetTransparency(), 255);
    pen->PenDown(10, 10, 0, 0, 0);
    pen->PenMove(110, 60, 1, 0, 0);
    PaintRecorder paint;
    pen->Draw(&paint, 0);
    ASSERT_FALSE(paint.calls.empty());
    const PaintCall& frame = paint.calls.back();
    EXPECT_EQ(frame.call, "DrawRectangle");
    EXPECT_EQ(frame.colour, 0xFF000000u);
    EXPECT_EQ(frame.width, 0.0f);
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(pen->PenUp(110, 60, 2, &text, 0, 0));
    const KOSRECT r = RectOf(text.Get());
    EXPECT_FLOAT_EQ(r.left, 10);
    EXPECT_FLOAT_EQ(r.right, 110);
    EXPECT_FLOAT_EQ(r.bottom - r.top, 58) << "the box fits its text";
    KDKPtr<KOSString> rtf;
    ASSERT_TRUE(Face(text.Get())->GetText(&rtf));
    EXPECT_EQ(kpl::ToUtf8(rtf->GetBuffer()), "face= size=18 colour=4279312947 style=3 align=16 text=Hello");

    graphics.refuseRichText = true;
    pen->PenDown(0, 0, 0, 0, 0);
    KDKPtr<KOMObject> none;
    EXPECT_FALSE(pen->PenUp(10, 10, 1, &none, 0, 0));
    EXPECT_FALSE(none.IsValid());
}

// The same box measured by the real graphics module: the height is that of the laid-out text at
// the box's inner width, and a narrower box wraps into more lines.
class RealTextTest : public MediaTest {};

TEST_F(RealTextTest, TheBoxTakesTheHeightTheGraphicsModuleLaysTheTextOutIn)
{
    const char16_t* rtf = u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs24 one two three four five six "
                          u"seven eight nine ten eleven twelve\\par}";
    KDKPtr<KGSGraphics> measure;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure));
    float previous = 0;
    for (const float width : {600.0f, 200.0f, 80.0f}) {
        KDKPtr<KOMObject> text;
        ASSERT_TRUE(factory->CreateText(0, 0, width, 10, 0, 0, 0, 0, 255, rtf, &text));
        KOS_POINTF a{}, b{};
        float r = 0;
        text->GetRect(&a, &b, &r);
        const float inner = measure->GetRichTextHeight(rtf, width - 8);
        EXPECT_GT(inner, 10.0f) << width;
        EXPECT_NEAR(b.y - a.y, inner + 8, 0.01) << width;
        EXPECT_GT(b.y - a.y, previous) << "a narrower box is taller, at " << width;
        previous = b.y - a.y;
        // Asking again gives the same height: the measure does not drift between calls.
        text->SetRect(0, 0, width, 500, 0);
        text->GetRect(&a, &b, &r);
        EXPECT_NEAR(b.y - a.y, inner + 8, 0.01) << width;
    }
}

} // namespace
