// Fixture of the notebook lesson reader's tests: the SDK connected to the core's factories, the
// file system with a private temporary folder of the test's own, the object model's factory, the
// graphics factory with PNG, a recording log, a stand-in clip factory (clips of zip entries, each
// with a preview picture), lesson packages written with the core's zip writer and the objects of
// a loaded document.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DocumentReading.h"
#include "KGSGraphicsFactoryImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMPageImage.h"
#include "KOMSMARTSerializerImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "RecordingLog.h"
#include "UnusedMultimediaOperations.h"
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

// A clip of a zip entry, named by the entry; with a preview picture unless told otherwise.
class SmartTestClip final : public KOSRefCounted<UnusedClipOperations> {
public:
    SmartTestClip(std::u16string entry, KGSImage* preview) : entry(std::move(entry)), preview(preview) {}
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
    uint32_t GetPreviewImage(KGSImage** out, const char16_t* parameters) override
    {
        previewParameters = parameters != nullptr ? parameters : u"<null>";
        if (out != nullptr) *out = preview.Get();
        return preview.IsValid() ? 0 : 2;
    }
    std::u16string entry;
    KDKPtr<KGSImage> preview;
    std::u16string previewParameters;
};

// Makes a clip of every entry that exists, but of names in `refused`.
class SmartTestMedia final : public KOSRefCounted<UnusedFactoryOperations> {
public:
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool,
                    KMSMultimediaClip** out) override
    {
        *out = nullptr;
        made.push_back(std::u16string(entry) + u"|" + extension);
        KDKPtr<KOSZipFileIO> zip;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path, KOS_IO_READ) || !zip->OpenEntry(entry)) return false;
        zip->Close();
        KDKPtr<KGSBitmapImage> preview;
        const uint32_t pixel = 0xFF0000FFu;
        KDKGraphicsFactory->CreateBitmapImage(1, 1, &pixel, &preview);
        auto* clip = new SmartTestClip(entry, static_cast<KGSImage*>(preview.Get()));
        clips.emplace_back(clip); // a reference of its own
        *out = clip;              // the one the clip was made with
        return true;
    }
    std::vector<std::u16string> made;
    std::vector<KDKPtr<SmartTestClip>> clips;
};

class SmartTest : public ::testing::Test, protected DocumentReading {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("kavra-smart-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "runtime");
        // The process's private temporary folder is a folder of the test's own.
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KOSSystemImpl* system = KOSSystemImpl::Create();
        system->SetUp(U16(dir).c_str());
        KDKSystem.Attach(system);
        log.Attach(new RecordingLog());
        KDKDebug = log.Get();
        ASSERT_TRUE(KOMResolveEventTypes());
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        graphics.Attach(new KGSGraphicsFactoryImpl());
        KDKGraphicsFactory = graphics.Get();
        images.Attach(new KGSImageManagerImpl(KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS)));
        KGSSetImageManager(images.Get());
        KOMModuleImageManager = images.Get();
        constexpr uint32_t readWrite = KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP;
        KDKPtr<KOSList> png;
        KDKObjectFactory->CreateList(&png);
        KDKPtr<KOSString> extension;
        KDKObjectFactory->CreateString(u"png", &extension);
        png->AddTail(extension.Get());
        ASSERT_TRUE(images->RegisterImageType(u"image/png", u"PNG", png.Get(), readWrite, &KGSPngSerializer(), 0));
        media.Attach(new SmartTestMedia());
        KDKMultimediaFactory = media.Get();
        serializer.Attach(new KOMSMARTSerializerImpl(factory.Get(), images.Get()));
    }
    void TearDown() override
    {
        serializer.Release();
        KDKMultimediaFactory.Release();
        media.Release();
        KOMModuleImageManager = nullptr;
        KGSSetImageManager(nullptr);
        images.Release();
        KDKGraphicsFactory.Release();
        graphics.Release();
        KOMModuleFactory = nullptr;
        factory.Release();
        KDKDebug.Release();
        log.Release();
        KDKSystem.Release();
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKObjectFactory.Release();
        std::filesystem::remove_all(dir);
    }

    // A manifest listing the pages in one "pages" resource.
    static std::string Manifest(const std::vector<std::string>& pages)
    {
        std::string files;
        for (const std::string& page : pages) files += "<file href=\"" + page + "\"/>";
        return "<?xml version=\"1.0\"?><manifest identifier=\"m\"><resources><resource identifier=\"pages\">" + files +
               "</resource></resources></manifest>";
    }
    // A page: the svg element with `body` (its background rect, defs and groups).
    static std::string SvgPage(const std::string& body, const std::string& size = "width=\"800\" height=\"600\"")
    {
        return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
               size + ">" + body + "</svg>";
    }

    uint32_t LoadPath(const std::filesystem::path& path, KDKPtr<KOMDocumentObject>& out)
    {
        return LoadWith(serializer.Get(), path, out);
    }
    // Loads a package of the entries.
    KDKPtr<KOMDocumentObject> LoadEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                                          uint32_t expect = 0)
    {
        const auto path = dir / "lesson.notebook";
        std::filesystem::remove(path);
        WritePackage(path, entries);
        KDKPtr<KOMDocumentObject> document;
        EXPECT_EQ(LoadPath(path, document), expect);
        return document;
    }
    // Loads a one-page lesson whose page holds one group with `objects`, and further entries.
    KDKPtr<KOMDocumentObject> LoadPage(const std::string& objects,
                                       std::vector<std::pair<std::string, std::string>> entries = {})
    {
        entries.emplace_back("imsmanifest.xml", Manifest({"page1.svg"}));
        entries.emplace_back("page1.svg", SvgPage("<g>" + objects + "</g>"));
        return LoadEntries(entries);
    }

    // The one object that a page holding `element` in its group gives (null when none).
    KDKPtr<KOMObject> One(const std::string& element, std::vector<std::pair<std::string, std::string>> entries = {})
    {
        KDKPtr<KOMDocumentObject> document = LoadPage(element, std::move(entries));
        auto objects = Objects(document.Get());
        EXPECT_LE(objects.size(), 1u) << element;
        return objects.empty() ? KDKPtr<KOMObject>() : objects[0];
    }

    static std::u16string Text(KOMObject* object)
    {
        KDKPtr<KOMTextObject> text;
        KDKPtr<KOSString> rtf;
        if (object == nullptr || !object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) ||
            !text->GetText(&rtf) || !rtf.IsValid())
            return {};
        return rtf->GetBuffer();
    }
    // A PNG file of the pixels (w x h, top row first).
    std::string Png(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
    {
        const std::string bytes = PngBytes(w, h, pixels, dir / "picture.png");
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> out;
        for (const LogEntry& e : log->entries) out.push_back(e.text);
        return out;
    }

    KDKPtr<KOMObjectFactory> factory;
    KDKPtr<KGSGraphicsFactoryImpl> graphics;
    KDKPtr<KGSImageManagerImpl> images;
    KDKPtr<SmartTestMedia> media;
    KDKPtr<RecordingLog> log;
    KDKPtr<KOMSMARTSerializerImpl> serializer;
    std::filesystem::path dir;
};
