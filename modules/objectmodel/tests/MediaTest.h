// Fixture of the tests of pictures, clips, files and page images: the leaf fixture plus the real
// drawing contexts and images of the graphics module (PNG and JPEG types registered), the core's
// file streams, file system and a recording log, and a stand-in media clip.
#pragma once

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "KOMPageImage.h"
#include "KOSIOFactoryImpl.h"
#include "KOSRefCounted.h"
#include "KOSSystemImpl.h"
#include "LeafTest.h"
#include "RecordingLog.h"
#include "TemporaryInstall.h"
#include "UnusedMultimediaOperations.h"
#include "images/KGSImageManagerImpl.h"
#include "images/KGSImageSerializers.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KMSMultimediaInterfaces.h"
#include "kos/KOSCore.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSRoot.h"
#include "kpl/guid.h"
#include "kpl/text.h"

// Stands in for a clip of the multimedia system: a content name, its content and extension, and
// a preview picture or none. Counted atomically as the system's clips are: pages read side by
// side share a clip.
class TestClip final : public KOSRefCounted<UnusedClipOperations, KOSAtomicCount> {
public:
    TestClip(std::u16string name, KGSImage* preview = nullptr, std::string content = {},
             std::u16string extension = u"wav")
        : name(std::move(name)), preview(preview), content(std::move(content)), extension(std::move(extension))
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    // A clip's copy is the clip itself.
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override
    {
        if (other == this) return 0;
        auto* clip = dynamic_cast<TestClip*>(other);
        if (clip == nullptr) return 1;
        return name.compare(clip->name) < 0 ? -1 : (name == clip->name ? 0 : 1);
    }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool WriteTo(KOSIO* destination, const char16_t* what) override
    {
        uint32_t done = 0;
        if (what != nullptr && std::u16string_view(what) == u"FILENAME")
            return destination->Write(name.c_str(), 2, static_cast<uint32_t>(name.size() + 1), &done) &&
                   done == name.size() + 1;
        if (!writable) return false;
        return content.empty() ||
               (destination->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done) &&
                done == content.size());
    }
    bool GetExtension(KOSString** out) override { return KDKObjectFactory->CreateString(extension.c_str(), out); }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (out != nullptr) *out = preview.Get();
        return preview.IsValid() ? 0 : 2;
    }

    std::u16string name;
    KDKPtr<KGSImage> preview;
    std::string content;
    std::u16string extension;
    bool writable = true;
};

// Stands in for the multimedia system's factory and manager: clips from zip members carry the
// member's bytes (and are named by them); clips in the "store" are found by their id.
class TestMediaSystem final : public KOSRefCounted<UnusedFactoryOperations>, public UnusedManagerOperations {
public:
    // One count serves both faces.
    uint32_t AddRef() override { return KOSRefCounted::AddRef(); }
    uint32_t Release() override { return KOSRefCounted::Release(); }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool OpenClip(const GUID* id, KMSMultimediaClip** out) override
    {
        *out = nullptr;
        for (auto& [storedId, clip] : stored)
            if (storedId == *id) {
                *out = clip.Get();
                clip.Get()->AddRef();
                return true;
            }
        return false;
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateClip(const char16_t* path, const char16_t* entry, const char16_t* extension, bool,
                    KMSMultimediaClip** out) override
    {
        *out = nullptr;
        made.push_back(std::u16string(entry != nullptr ? entry : u"") + u"|" + extension);
        KDKPtr<KOSZipFileIO> zip;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path, KOS_IO_READ) || !zip->OpenEntry(entry))
            return false;
        std::string bytes;
        char buffer[4096];
        uint32_t done = 0;
        while (zip->Read(buffer, 1, sizeof buffer, &done) && done > 0) bytes.append(buffer, done);
        zip->Close();
        *out = new TestClip(std::u16string(bytes.begin(), bytes.end()), nullptr, bytes, extension);
        return true;
    }
    bool GetClipId(KMSMultimediaClip* clip, GUID* out) override
    {
        for (auto& [storedId, known] : stored)
            if (known.Get() == clip) {
                *out = storedId;
                return true;
            }
        return false;
    }

    std::vector<std::u16string> made; // "entry|extension" of every CreateClip
    std::vector<std::pair<GUID, KDKPtr<KMSMultimediaClip>>> stored;
};

class MediaTest : public LeafTest {
protected:
    void SetUp() override
    {
        LeafTest::SetUp();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        log.Attach(new RecordingLog());
        KDKDebug = log.Get();
        graphics.Attach(new KGSGraphicsFactoryImpl());
        KDKGraphicsFactory = graphics.Get();
        images.Attach(new KGSImageManagerImpl(KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS)));
        KGSSetImageManager(images.Get());
        KOMModuleImageManager = images.Get();
        constexpr uint32_t readWrite = KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP;
        ASSERT_TRUE(images->RegisterImageType(u"image/png", u"PNG", Extension(u"png").Get(), readWrite,
                                              &KGSPngSerializer(), 0));
        // The codec type registers itself without extensions here (there is no root to split them
        // with): registered again with its extension.
        jpeg.Attach(new KGSImageSerializerImpl(u"image/jpeg", u"JPEG", u"jpg", KGS_IMAGE_FLAG_JPEG));
        images->UnregisterImageType(u"image/jpeg");
        ASSERT_TRUE(images->RegisterImageType(u"image/jpeg", u"JPEG", Extension(u"jpg").Get(), readWrite, jpeg.Get(), 0));
    }
    void TearDown() override
    {
        jpeg.Release();
        KOMModuleImageManager = nullptr;
        KGSSetImageManager(nullptr);
        images.Release();
        KDKGraphicsFactory.Release();
        graphics.Release();
        KDKDebug.Release();
        log.Release();
        KDKSystem.Release();
        KDKIOFactory.Release();
        LeafTest::TearDown();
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
    // A bitmap of one colour.
    KDKPtr<KGSImage> Picture(uint32_t w, uint32_t h, uint32_t argb = 0xFF336699)
    {
        std::vector<uint32_t> pixels(size_t{w} * h, argb);
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &bitmap));
        KDKPtr<KGSImage> image = static_cast<KGSImage*>(bitmap.Get());
        return image;
    }
    static std::vector<uint32_t> Pixels(KGSImage* image)
    {
        KDKPtr<KGSBitmapImage> bitmap;
        if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return {};
        std::vector<uint32_t> pixels(size_t{image->GetWidth()} * image->GetHeight());
        bitmap->GetPixels(pixels.data());
        return pixels;
    }
    // Reads an image file back through the registered type.
    KDKPtr<KGSImage> ReadImage(const std::string& path, const char16_t* mimeType)
    {
        KDKPtr<KOSIO> stream;
        KDKPtr<KGSImage> image;
        if (!KDKIOFactory->CreateFileIO(&stream)) return image;
        const std::u16string wide = kpl::Utf8ToUtf16Lossy(path);
        if (!stream->Open(wide.c_str(), KOS_IO_READ)) return image;
        KDKGraphicsFactory->LoadImage(stream.Get(), mimeType, &image);
        stream->Close();
        return image;
    }
    static KDKPtr<KOSString> String(const std::u16string& text)
    {
        KDKPtr<KOSString> s;
        KDKObjectFactory->CreateString(text.c_str(), &s);
        return s;
    }

    KDKPtr<RecordingLog> log;
    KDKPtr<KGSGraphicsFactoryImpl> graphics;
    KDKPtr<KGSImageManagerImpl> images;
    KDKPtr<KGSImageSerializerImpl> jpeg;
};

// The media fixture with the system service of a core loaded from a temporary install, so that
// the standard folders (the per-process temporary folder among them) can be entered.
class FileTest : public MediaTest {
protected:
    static void SetUpTestSuite()
    {
        s_install = new TemporaryInstall("docmodel-files", KAVRA_STAGE_DIR);
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        s_core = create(2);
        ASSERT_NE(s_core, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) s_core->Release();
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
        s_core = nullptr;
        s_library = nullptr;
        s_install = nullptr;
    }
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_NE(s_core, nullptr);
        KDKPtr<KOSRoot> root;
        root.Attach(s_core->GetRoot());
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(root->GetService(&IID_KOSSystem, &service));
        KDKSystem.Release();
        ASSERT_TRUE(service->QueryInterface(&IID_KOSSystem, reinterpret_cast<void**>(&KDKSystem)));
    }
    // The folder `name` of the per-process temporary folder.
    static std::string ProcessTempFolder(const char16_t* name)
    {
        KDKPtr<KOSFileSystem> files;
        if (!KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP)) return {};
        KDKPtr<KOSString> path;
        if (!files->GetFullPath(name, &path)) return {};
        std::string out;
        kpl::Utf16ToUtf8(path->GetBuffer(), out);
        return out;
    }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
};
