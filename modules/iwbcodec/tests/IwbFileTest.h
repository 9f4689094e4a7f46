// Fixture of the IWB serializer tests: the SDK connected to the core's factories, the object
// model's factory, the graphics factory with PNG and JPEG, a temporary folder, packages written
// by hand and the objects of a loaded document.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DocumentReading.h"
#include "KGSGraphicsFactoryImpl.h"
#include "KOMBECTASerializerImpl.h"
#include "KOMGlobals.h"
#include "KOMPageImage.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "images/KGSImageManagerImpl.h"
#include "images/KGSImageSerializers.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

class IwbFileTest : public ::testing::Test, protected DocumentReading {
protected:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        ASSERT_TRUE(KOMResolveEventTypes());
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        graphics.Attach(new KGSGraphicsFactoryImpl());
        KDKGraphicsFactory = graphics.Get();
        images.Attach(new KGSImageManagerImpl(KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS)));
        KGSSetImageManager(images.Get());
        KOMModuleImageManager = images.Get();
        constexpr uint32_t readWrite = KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP;
        ASSERT_TRUE(images->RegisterImageType(u"image/png", u"PNG", Extension(u"png").Get(), readWrite,
                                              &KGSPngSerializer(), 0));
        // The platform codec's JPEG type, filed again with its extension: without a root it files
        // itself with none.
        jpeg.Attach(new KGSImageSerializerImpl(u"image/jpeg", u"JPEG", u"jpg", KGS_IMAGE_FLAG_JPEG));
        images->UnregisterImageType(u"image/jpeg");
        ASSERT_TRUE(images->RegisterImageType(u"image/jpeg", u"JPEG", Extension(u"jpg").Get(), readWrite, jpeg.Get(), 0));
        serializer.Attach(new KOMBECTASerializerImpl(factory.Get(), images.Get(), KOMObjectModelEventType));
        dir = std::filesystem::temp_directory_path() /
              ("kavra-iwb-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        serializer.Release();
        jpeg.Release();
        KOMModuleImageManager = nullptr;
        KGSSetImageManager(nullptr);
        images.Release();
        KDKGraphicsFactory.Release();
        graphics.Release();
        KOMModuleFactory = nullptr;
        factory.Release();
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKObjectFactory.Release();
    }

    static KDKPtr<KOSList> Extension(const char16_t* text)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        KDKPtr<KOSString> extension;
        KDKObjectFactory->CreateString(text, &extension);
        list->AddTail(extension.Get());
        return list;
    }

    // A zip package of the given entries, in name order.
    static void WritePackage(const std::filesystem::path& path, const std::map<std::string, std::string>& entries)
    {
        DocumentReading::WritePackage(path, {entries.begin(), entries.end()});
    }

    // content.xml of an IWB file: the records, then svg:svg with `body`.
    static std::string Content(const std::string& body, const std::string& records = {},
                               const std::string& viewBox = "0 0 800 600")
    {
        return "<?xml version=\"1.0\"?>\n<iwb xmlns:iwb=\"http://www.imsglobal.org/xsd/iwb_v1p0\" "
               "xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" +
               records + "<svg:svg" + (viewBox.empty() ? "" : " viewbox=\"" + viewBox + "\"") + ">" + body +
               "</svg:svg></iwb>";
    }

    uint32_t LoadPath(const std::filesystem::path& path, KDKPtr<KOMDocumentObject>& out,
                      KOSEventListener* listener = nullptr)
    {
        return LoadWith(serializer.Get(), path, out, listener);
    }
    // Loads a package of content.xml (and further entries).
    KDKPtr<KOMDocumentObject> Load(const std::string& content, std::map<std::string, std::string> entries = {},
                                   uint32_t expect = 0)
    {
        entries["content.xml"] = content;
        const auto path = dir / "lesson.iwb";
        std::filesystem::remove(path);
        WritePackage(path, entries);
        KDKPtr<KOMDocumentObject> document;
        EXPECT_EQ(LoadPath(path, document), expect);
        return document;
    }

    // A PNG file of w x h pixels of one colour.
    std::string Png(uint32_t w, uint32_t h, uint32_t argb)
    {
        const std::string bytes = PngBytes(w, h, std::vector<uint32_t>(size_t{w} * h, argb), dir / "picture.png");
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    KDKPtr<KOMObjectFactory> factory;
    KDKPtr<KGSGraphicsFactoryImpl> graphics;
    KDKPtr<KGSImageManagerImpl> images;
    KDKPtr<KGSImageSerializerImpl> jpeg;
    KDKPtr<KOMBECTASerializerImpl> serializer;
    std::filesystem::path dir;
};
