// What the PDF writer's tests share: the core's object and stream factories made in the test
// program, bitmap pictures, documents written into memory, and a small reader of written files
// (objects by number, stream data inflated).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KOMPdfDocument.h"
#include "KOMPdfPageObject.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "PaintkitTestStreams.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"

class PdfCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!KDKObjectFactory.IsValid()) KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        if (!KDKIOFactory.IsValid()) KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    }
    void TearDown() override
    {
        KDKIOFactory.Release();
        KDKObjectFactory.Release();
    }
};

// Registered once however many test files include this.
inline ::testing::Environment* const kPdfCoreEnvironment = ::testing::AddGlobalTestEnvironment(new PdfCoreEnvironment);

inline KDKPtr<KOMPdfDocument> NewPdfDocument()
{
    KDKPtr<KOMPdfDocument> document;
    document.Attach(KOMPdfDocument::Create());
    EXPECT_TRUE(document.IsValid());
    return document;
}

inline KDKPtr<KOMPdfPageObject> AddPdfPage(KOMPdfDocument* document, float width, float height)
{
    KDKPtr<KOMPdfPageObject> page;
    page.Attach(document->AddPage(0, 0, width, height));
    EXPECT_TRUE(page.IsValid());
    return page;
}

// A picture of w x h whose pixel at (x, y) is colour(x, y) (0xAARRGGBB).
inline KDKPtr<KGSBitmapImage> Picture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour)
{
    KDKPtr<KGSBitmapImage> image;
    image.Attach(new KGSBitmapImageImpl(w, h));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = colour(x, y);
    EXPECT_TRUE(image->SetPixels(pixels.data()));
    return image;
}

inline KDKPtr<KGSBitmapImage> Plain(uint32_t w, uint32_t h, uint32_t colour)
{
    return Picture(w, h, [colour](uint32_t, uint32_t) { return colour; });
}

inline KDKPtr<KOSIO> PdfMemoryStream() { return MemoryStream(); }

inline std::string StreamBytes(KOSIO* s)
{
    const std::vector<uint8_t> bytes = Contents(s);
    return std::string(bytes.begin(), bytes.end());
}

// Writes the document into memory; the write's answer goes to `ok`.
inline std::string WritePdf(KOMPdfDocument* document, bool* ok = nullptr)
{
    KDKPtr<KOSIO> s = PdfMemoryStream();
    const bool written = document->Write(s.Get());
    if (ok != nullptr) *ok = written;
    return StreamBytes(s.Get());
}

inline std::string Inflate(const std::string& compressed)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

// One indirect object of a written file: where its "obj" line starts, its dictionary text
// (from "<<" to the ">>" line, CR LF kept) and its raw stream bytes.
struct PdfObjectText {
    size_t offset = 0;
    std::string dictionary;
    std::string stream;
};

// Reads the objects of a file the writer made, in file order ("N 0 obj" lines at line starts).
inline std::vector<std::pair<int, PdfObjectText>> PdfObjects(const std::string& file)
{
    std::vector<std::pair<int, PdfObjectText>> objects;
    size_t at = 17;
    while (at < file.size()) {
        const size_t header = file.find(" 0 obj\r\n", at);
        if (header == std::string::npos) break;
        const size_t lineStart = file.rfind("\r\n", header) + 2;
        const size_t end = file.find("endobj\r\n", header);
        if (end == std::string::npos) break;
        PdfObjectText object;
        object.offset = lineStart;
        const size_t body = header + 8;
        const size_t close = file.find("\r\n>>\r\n", body);
        object.dictionary = file.substr(body, close + 6 - body);
        const size_t streamStart = close + 6;
        if (file.compare(streamStart, 8, "stream\r\n") == 0) {
            const size_t dataEnd = file.rfind("\r\nendstream\r\n", end);
            object.stream = file.substr(streamStart + 8, dataEnd - streamStart - 8);
        }
        objects.emplace_back(std::stoi(file.substr(lineStart, header - lineStart)), object);
        at = end + 8;
    }
    return objects;
}

// The value of a dictionary entry "key value" on its own line; empty when absent.
inline std::string Entry(const std::string& dictionary, const std::string& key)
{
    const size_t at = dictionary.find("\r\n" + key + " ");
    if (at == std::string::npos) return {};
    const size_t start = at + 2 + key.size() + 1;
    return dictionary.substr(start, dictionary.find("\r\n", start) - start);
}
