// The clipboard tests: the helper fixture (editor test core, object factory) plus a clipboard of
// our own that behaves as the window system's does for one process: formats with data, formats
// announced for delayed rendering that are rendered by the manager when somebody reads them, and
// the drag or desktop kind.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../helpers/HelperTest.h"
#include "KOMObjectHelpers.h"
#include "KOMPaste.h"
#include "KOSRefCounted.h"
#include "kdk/KDKGeometry.h"
#include "kom/KOMAttachmentObject.h"
#include "clipboard/KOMClipboardManagerImpl.h"
#include "clipboard/KOMClipboardRecords.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSClipboard.h"

class TestClipboard final : public KOSRefCounted<KWSClipboard> {
public:
    explicit TestClipboard(uint32_t kind = 0) : kind(kind) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSClipboard, IID_KOSInterface);
    }
    uint32_t IsDragClipboard() override { return kind; }
    bool IsFormatAvailable(uint32_t format) override { return formats.count(format) != 0; }
    bool GetData(uint32_t format, KOSInterface** out) override
    {
        auto it = formats.find(format);
        if (it == formats.end()) return false;
        // A delayed format is rendered by its owner on the reader's thread, as the window
        // system asks the owning window; what the owner places is then handed out.
        if (!it->second.IsValid() && renderer != nullptr) renderer->RenderFormat(this, format, 0xFFFFFFFF);
        it = formats.find(format);
        if (it == formats.end() || !it->second.IsValid()) return false;
        *out = it->second.Get();
        (*out)->AddRef();
        return true;
    }
    bool ClearForWindow(KWSWindow*) override { return Clear(); }
    bool Clear() override
    {
        formats.clear();
        return true;
    }
    bool SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow*) override
    {
        formats[format] = object;
        return true;
    }
    bool SetData(uint32_t format, KOSInterface* object) override
    {
        formats[format] = object;
        ++placed;
        return true;
    }
    bool RenderAllFormats(KWSWindow*) override { return false; }

    uint32_t kind;
    std::map<uint32_t, KDKPtr<KOSInterface>> formats;
    KOMClipboardManager* renderer = nullptr; // not counted
    int placed = 0;
};

class ClipboardTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        KOMEditorModule().objectFactory = factory;
        KOMEditorModule().clipboardFormat = 0xFFFF0123;
        graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        ASSERT_TRUE(graphics.IsValid());
        manager.Attach(new KOMClipboardManagerImpl());
    }
    void TearDown() override
    {
        manager.Release();
        graphics.Release();
        HelperTest::TearDown();
    }

    static std::vector<uint8_t> Write(KOMObject* object)
    {
        KOMClipboardWriter writer;
        writer.SaveKOMObjectToMemoryIO(object);
        return writer.Bytes();
    }
    static KDKPtr<KOMObject> Read(const std::vector<uint8_t>& bytes, bool* whole = nullptr)
    {
        KOMClipboardReader reader(bytes.data(), bytes.size());
        KDKPtr<KOMObject> object;
        reader.LoadKOMObjectFromMemory(&object);
        if (whole != nullptr) *whole = !reader.Failed() && reader.Position() == bytes.size();
        return object;
    }
    // An editor object payload: kinds and the records of `objects`.
    static std::vector<uint8_t> Payload(uint32_t kind, std::initializer_list<KOMObject*> objects)
    {
        KOMClipboardWriter writer;
        writer.U32(kind);
        writer.U32(0);
        writer.U32(static_cast<uint32_t>(objects.size()));
        for (KOMObject* object : objects) writer.SaveKOMObjectToMemoryIO(object);
        return writer.Bytes();
    }
    static KDKPtr<KOSData> Data(const std::vector<uint8_t>& bytes)
    {
        KDKPtr<KOSData> data;
        KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data);
        return data;
    }
    static std::vector<uint8_t> Hex(const std::string& text)
    {
        std::vector<uint8_t> out;
        std::string digits;
        for (char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
        return out;
    }
    KDKPtr<KGSBitmapImage> Bitmap(uint32_t width, uint32_t height, uint32_t colour = 0xFF336699)
    {
        std::vector<uint32_t> pixels(size_t{width} * height, colour);
        KDKPtr<KGSBitmapImage> image;
        EXPECT_TRUE(graphics->CreateBitmapImage(width, height, pixels.data(), &image));
        return image;
    }
    static uint32_t Pixel(KGSImage* image, uint32_t x, uint32_t y)
    {
        KDKPtr<KGSBitmapImage> bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
        std::vector<uint32_t> pixels(size_t{image->GetWidth()} * image->GetHeight());
        if (!bitmap.IsValid() || !bitmap->GetPixels(pixels.data())) return 0xDEADBEEF;
        return pixels[size_t{y} * image->GetWidth() + x];
    }

    KDKPtr<KGSGraphicsFactory> graphics;
    KDKPtr<KOMClipboardManagerImpl> manager;
};
