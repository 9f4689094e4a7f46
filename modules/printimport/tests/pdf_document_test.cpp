// The PDF writer's file: objects and their numbering, the byte layout, the cross-reference table
// and the trailer, compared whole where the layout is fixed.
#include <cstdio>
#include <string>

#include "PdfTestSupport.h"

namespace {

const std::string kHeader = std::string("%PDF-1.2\r\n%\xE2\xE3\xCF\xD3\r\n");

// The table line of an offset.
std::string XrefLine(size_t offset)
{
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
    return line;
}

TEST(PdfDocument, WithoutPagesIsTheHeaderTwoObjectsAndTheTable)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    bool ok = false;
    const std::string file = WritePdf(document.Get(), &ok);
    EXPECT_TRUE(ok);

    const std::string catalog = "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\nendobj\r\n";
    const std::string pages = "2 0 obj\r\n<<\r\n/Type /Pages\r\n/Count 0\r\n/Kids []\r\n>>\r\nendobj\r\n";
    const size_t pagesAt = kHeader.size() + catalog.size();
    const size_t xrefAt = pagesAt + pages.size();
    const std::string expected = kHeader + catalog + pages + "xref\r\n0 3\r\n0000000000 65535 f\r\n" +
                                 "0000000017 00000 n\r\n" + XrefLine(pagesAt) +
                                 "trailer\r\n<<\r\n/Root 1 0 R\r\n/Size 3\r\n>>\r\n" + "startxref\r\n" +
                                 std::to_string(xrefAt) + "\r\n%%EOF";
    EXPECT_EQ(kHeader.size(), 17u);
    EXPECT_EQ(file, expected);
}

TEST(PdfDocument, OnePictureMakesSixObjectsAtTheirTableOffsets)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KGSBitmapImage> picture =
        Picture(1024, 768, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF); });
    {
        KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
        page->DrawImageAt(picture.Get(), 0, 0);
    }
    bool ok = false;
    const std::string file = WritePdf(document.Get(), &ok);
    ASSERT_TRUE(ok);

    const auto objects = PdfObjects(file);
    ASSERT_EQ(objects.size(), 6u);
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].first, static_cast<int>(i + 1));

    // The table lists each object where its "obj" line starts.
    const size_t xref = file.find("xref\r\n0 7\r\n0000000000 65535 f\r\n");
    ASSERT_NE(xref, std::string::npos);
    std::string table;
    for (const auto& [number, object] : objects) table += XrefLine(object.offset);
    EXPECT_EQ(file.substr(xref + 31, table.size()), table);
    EXPECT_EQ(file.substr(xref + 31 + table.size()),
              "trailer\r\n<<\r\n/Root 1 0 R\r\n/Size 7\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF");

    EXPECT_EQ(objects[1].second.dictionary, "<<\r\n/Type /Pages\r\n/Count 1\r\n/Kids [3 0 R]\r\n>>\r\n");
    EXPECT_EQ(objects[2].second.dictionary,
              "<<\r\n/Type /Page\r\n/MediaBox [0.000000 0.000000 792.000000 612.000000]\r\n/Parent 2 0 R\r\n"
              "/Resources 4 0 R\r\n/Contents 5 0 R\r\n>>\r\n");
    EXPECT_EQ(objects[3].second.dictionary,
              "<<\r\n/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\r\n/XObject << /XImage0 6 0 R >>\r\n>>\r\n");

    const PdfObjectText& contents = objects[4].second;
    EXPECT_EQ(contents.dictionary, "<<\r\n/Length " + std::to_string(contents.stream.size()) +
                                       "\r\n/Filter /FlateDecode\r\n>>\r\n");
    EXPECT_EQ(Inflate(contents.stream), " q 756 0 0 567 18 22 cm/XImage0 Do Q");

    const PdfObjectText& image = objects[5].second;
    EXPECT_EQ(image.dictionary, "<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /XImage0\r\n/Height 768\r\n"
                                "/Width 1024\r\n/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n/Length " +
                                    std::to_string(image.stream.size()) + "\r\n/Filter /FlateDecode\r\n>>\r\n");
    const std::string rgb = Inflate(image.stream);
    ASSERT_EQ(rgb.size(), 1024u * 768u * 3u);
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {1023, 0}, {5, 700}, {1023, 767}}) {
        const size_t at = (static_cast<size_t>(y) * 1024 + x) * 3;
        EXPECT_EQ(static_cast<uint8_t>(rgb[at]), x & 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(rgb[at + 1]), y & 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(rgb[at + 2]), (x + y) & 0xFF);
    }
}

TEST(PdfDocument, ThreePagesAreNumberedInFileOrder)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    for (uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        KDKPtr<KOMPdfPageObject> page = AddPdfPage(document.Get(), 1024, 768);
        page->DrawImageAt(Plain(64, 48, colour).Get(), 0, 0);
    }
    bool ok = false;
    const std::string file = WritePdf(document.Get(), &ok);
    ASSERT_TRUE(ok);

    const auto objects = PdfObjects(file);
    ASSERT_EQ(objects.size(), 14u);
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].first, static_cast<int>(i + 1));
    EXPECT_EQ(Entry(objects[1].second.dictionary, "/Count"), "3");
    EXPECT_EQ(Entry(objects[1].second.dictionary, "/Kids"), "[3 0 R 7 0 R 11 0 R]");
    for (int p = 0; p < 3; ++p) {
        const std::string& page = objects[2 + 4 * p].second.dictionary;
        EXPECT_EQ(Entry(page, "/Resources"), std::to_string(4 + 4 * p) + " 0 R");
        EXPECT_EQ(Entry(page, "/Contents"), std::to_string(5 + 4 * p) + " 0 R");
        EXPECT_EQ(Entry(objects[3 + 4 * p].second.dictionary, "/XObject"),
                  "<< /XImage0 " + std::to_string(6 + 4 * p) + " 0 R >>");
        EXPECT_EQ(Entry(objects[5 + 4 * p].second.dictionary, "/Subtype"), "/Image");
    }
    EXPECT_NE(file.find("xref\r\n0 15\r\n"), std::string::npos);
    EXPECT_NE(file.find("/Size 15\r\n"), std::string::npos);
}

TEST(PdfDocument, ASecondWriteAnswersFalseAndWritesNothing)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    AddPdfPage(document.Get(), 800, 600)->DrawImageAt(Plain(8, 6, 0xFF336699).Get(), 0, 0);
    KDKPtr<KOSIO> s = PdfMemoryStream();
    ASSERT_TRUE(document->Write(s.Get()));
    const std::string first = StreamBytes(s.Get());
    s->SetPosition(static_cast<uint32_t>(first.size()));
    EXPECT_FALSE(document->Write(s.Get()));
    EXPECT_EQ(StreamBytes(s.Get()), first);
}

TEST(PdfDocument, AFullFileSystemFailsTheWrite)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    AddPdfPage(document.Get(), 1024, 768)
        ->DrawImageAt(Picture(256, 192, [](uint32_t x, uint32_t y) { return x * 2654435761u ^ y * 40503u; }).Get(), 0, 0);
    KDKPtr<KOSIO> file;
    ASSERT_TRUE(KDKIOFactory->CreateFileIO(&file));
    ASSERT_TRUE(file->Open(u"/dev/full", KOS_IO_WRITE));
    EXPECT_FALSE(document->Write(file.Get()));
    file->Close();
}

TEST(PdfDocument, TheFirstFailedWriteStopsTheFile)
{
    // Cut inside the header, the catalog, the pages, a stream and the table.
    for (uint32_t limit : {10u, 40u, 100u, 400u, 700u}) {
        KDKPtr<KOMPdfDocument> document = NewPdfDocument();
        AddPdfPage(document.Get(), 100, 100)->DrawImageAt(Plain(4, 4, 0xFF808080).Get(), 0, 0);
        KDKPtr<ShortStream> stream;
        stream.Attach(new ShortStream(limit));
        EXPECT_FALSE(document->Write(stream.Get())) << limit;
        // The file is longer than every limit, and nothing is tried after the failed write.
        uint32_t written = 0;
        stream->GetSize(&written);
        EXPECT_EQ(written, limit);
    }
}

TEST(PdfObjects, TextGoesOutOneByteAUnitAndEmptyTextFails)
{
    KDKPtr<KOSIO> s = PdfMemoryStream();
    EXPECT_FALSE(KOMPdfWriteText(s.Get(), u""));
    EXPECT_TRUE(KOMPdfWriteText(s.Get(), u"A\u00E9\u0141\u20AC"));
    EXPECT_EQ(StreamBytes(s.Get()), std::string("A\xE9\x41\xAC"));
}

TEST(PdfObjects, KindsWriteTheirOwnForms)
{
    KDKPtr<KOMPdfDocument> document = NewPdfDocument();
    KDKPtr<KOMPdfDictionaryObject> outer, inner;
    outer.Attach(document->NewDictionary(false));
    inner.Attach(document->NewDictionary(true));
    KDKPtr<KOMPdfArrayObject> array, indirectArray;
    array.Attach(document->NewArray(true));
    indirectArray.Attach(document->NewArray(false));
    EXPECT_EQ(outer->GetNumber(), 3);
    EXPECT_EQ(inner->GetNumber(), -1);
    EXPECT_EQ(indirectArray->GetNumber(), 4);

    KDKPtr<KOMPdfObject> name, integer, real, boolean;
    name.Attach(new KOMPdfNameObject(u"Image"));
    integer.Attach(new KOMPdfNumberObject(-42));
    real.Attach(new KOMPdfNumberObject(612.0f));
    boolean.Attach(new KOMPdfBooleanObject(false));
    for (KOMPdfObject* o : {name.Get(), integer.Get(), real.Get(), boolean.Get(), static_cast<KOMPdfObject*>(indirectArray.Get())})
        array->Add(o);
    inner->SetText(u"/A", u"1");
    outer->SetObject(u"/Inner", inner.Get());
    outer->SetObject(u"/List", array.Get());
    outer->SetText(u"/Inner", u"replaced");  // keeps its place
    outer->SetObject(u"/Inner", inner.Get());

    KDKPtr<KOSIO> s = PdfMemoryStream();
    ASSERT_TRUE(outer->Write(s.Get()));
    EXPECT_EQ(StreamBytes(s.Get()), "3 0 obj\r\n<<\r\n/Inner <<\r\n/A 1\r\n>>\r\n\r\n/List [/Image -42 612.000000 false 4 0 R]\r\n"
                                    ">>\r\nendobj\r\n");
    EXPECT_EQ(outer->GetOffset(), 0u);

    // Only the KOSInterface id is answered.
    KDKPtr<KOSInterface> any;
    EXPECT_TRUE(outer->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&any)));
    EXPECT_FALSE(outer->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&any)));
    EXPECT_TRUE(outer->Read(s.Get()));
}

}  // namespace
