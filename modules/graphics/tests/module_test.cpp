// The module object: its services, its image types, image tables of resource packages and the
// serializers reached through the factory.
#include <gtest/gtest.h>

#include <filesystem>

#include "KGSGraphicsFactoryImpl.h"
#include "kpl/print.h"
#include "KGSModuleFaces.h"
#include "PaintkitTestCore.h"
#include "PaintkitTestStreams.h"
#include "images/KGSImageManagerImpl.h"
#include "kgs/KGSImageManager.h"
#include "kgs/KGSImageTable.h"
#include "kpl/codecs.h"
#include "kpl/gdi.h"
#include "kpl/text.h"

namespace {

std::vector<uint8_t> Encoded(kpl::codecs::ImageFormat format, const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(kpl::codecs::EncodeImage(format, pixels.data(), w, h, bytes));
    return bytes;
}

template <class T>
KDKPtr<T> Service(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (PaintkitCore::root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

// A module object made, initialized and ended around each test.
class ModuleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (module != nullptr) {
            if (initialized) module->Uninitialize();
            module->Release();
        }
        PaintkitCore::root->Forget(IID_KOSResourcePropertyManager);
        ASSERT_TRUE(PaintkitCore::Reconnect());
    }
    void Start()
    {
        module = KGSNewModule(PaintkitCore::root.Get());
        ASSERT_NE(module, nullptr);
        initialized = module->Initialize();
        ASSERT_TRUE(initialized);
    }

    KOSModule* module = nullptr;
    bool initialized = false;
};

} // namespace

TEST_F(ModuleTest, WithoutThePropertyManagerInitializeFailsAndRegistersNothing)
{
    PaintkitCore::root->Set(IID_KOSResourcePropertyManager, nullptr);
    module = KGSNewModule(PaintkitCore::root.Get());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->Initialize());
    for (const GUID& id : {IID_KGSGraphicsFactory, IID_KGSGraphicsManager, IID_KGSImageManager}) {
        KDKPtr<KOSInterface> service;
        EXPECT_FALSE(PaintkitCore::root->GetService(&id, &service));
    }
}

TEST_F(ModuleTest, AFailedStartLeavesAnotherProvidersServiceRegistered)
{
    // Another provider holds the graphics manager's id: the module's registration is refused,
    // and its clean-up must remove only the factory it did register.
    KDKPtr<KOSInterface> other;
    other.Attach(new StandInService(IID_KGSGraphicsManager));
    ASSERT_TRUE(PaintkitCore::coreRoot->RegisterService(&IID_KGSGraphicsManager, other.Get()));
    module = KGSNewModule(PaintkitCore::root.Get());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->Initialize());
    KDKPtr<KOSInterface> service;
    EXPECT_TRUE(PaintkitCore::root->GetService(&IID_KGSGraphicsManager, &service));
    EXPECT_EQ(service.Get(), other.Get());
    KDKPtr<KOSInterface> factory;
    EXPECT_FALSE(PaintkitCore::root->GetService(&IID_KGSGraphicsFactory, &factory));
    EXPECT_TRUE(PaintkitCore::coreRoot->UnregisterService(&IID_KGSGraphicsManager));
}

TEST_F(ModuleTest, RegistersItsServicesAndImageTypesAndRemovesThemAgain)
{
    Start();
    auto factory = Service<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    auto manager = Service<KGSGraphicsManager>(IID_KGSGraphicsManager);
    auto images = Service<KGSImageManager>(IID_KGSImageManager);
    ASSERT_TRUE(factory.IsValid());
    ASSERT_TRUE(manager.IsValid());
    ASSERT_TRUE(images.IsValid());
    EXPECT_EQ(manager->GetScreenScale(), 1.0f);
    for (const char16_t* type : {u"image/png", u"image/jpeg", u"image/gif", u"image/tiff", u"image/bmp"})
        EXPECT_TRUE(images->IsImageType(type, KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP)) << kpl::ToUtf8(type);
    KDKPtr<KOSString> type;
    ASSERT_TRUE(images->GetImageTypeForExtension(u"jpe", &type));
    EXPECT_TRUE(type->IsEqual(u"image/jpeg"));

    EXPECT_TRUE(module->Uninitialize());
    initialized = false;
    for (const GUID& id : {IID_KGSGraphicsFactory, IID_KGSGraphicsManager, IID_KGSImageManager}) {
        KDKPtr<KOSInterface> service;
        EXPECT_FALSE(PaintkitCore::root->GetService(&id, &service));
    }
    // The manager object outlives its registration here (this test holds it): it is empty.
    KDKPtr<KOSList> left;
    ASSERT_TRUE(images->GetImageTypes(0, &left, 0));
    EXPECT_TRUE(left->IsEmpty());
    // Packages opened now have no image table.
    const std::string path = PaintkitCore::install->Root() + "/late.krf";
    WritePackage(path, {{u"resource.xml", Bytes("<RESOURCE><IMAGETABLE/></RESOURCE>")}});
    KDKPtr<KOSResource> package;
    ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
    KDKPtr<KOSResourceProperty> property;
    EXPECT_FALSE(package->GetProperty(KOS_RESOURCE_IMAGETABLE, &property));
}

TEST_F(ModuleTest, AnImageTableWithoutEntriesLoadsAndFindsNothing)
{
    Start();
    const std::string path = PaintkitCore::install->Root() + "/empty.krf";
    WritePackage(path, {{u"resource.xml", Bytes("<RESOURCE><IMAGETABLE><OTHER/></IMAGETABLE></RESOURCE>")}});
    KDKPtr<KOSResource> package;
    ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(package->GetProperty(KOS_RESOURCE_IMAGETABLE, &property));
    KDKPtr<KOSString> kind;
    ASSERT_TRUE(property->GetKind(&kind));
    EXPECT_TRUE(kind->IsEqual(u"IMAGETABLE"));
    KDKPtr<KGSImageTable> table;
    ASSERT_TRUE(property->QueryInterface(&IID_KGSImageTable, reinterpret_cast<void**>(&table)));
    KDKPtr<KGSImage> image;
    EXPECT_FALSE(table->GetImage(u"Anything", &image));
    // A document without IMAGETABLE gives the package no table at all.
    const std::string other = PaintkitCore::install->Root() + "/none.krf";
    WritePackage(other, {{u"resource.xml", Bytes("<RESOURCE><STRINGTABLE/></RESOURCE>")}});
    ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(other).c_str(), KOS_RESOURCE_DOCUMENT, &package));
    EXPECT_FALSE(package->GetProperty(KOS_RESOURCE_IMAGETABLE, &property));
}

TEST_F(ModuleTest, SerializersReadAndWriteThroughTheFactory)
{
    Start();
    auto factory = Service<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    ASSERT_TRUE(factory.IsValid());
    const std::vector<uint32_t> pixels = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF};
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(factory->CreateBitmapImage(2, 2, pixels.data(), &image));

    // PNG: written and read back identical.
    auto stream = MemoryStream();
    ASSERT_TRUE(image->Save(stream.Get(), u"image/png"));
    auto again = MemoryStream(Contents(stream.Get()));
    KDKPtr<KGSImage> read;
    ASSERT_TRUE(factory->LoadImage(again.Get(), u"image/png", &read));
    EXPECT_EQ(image->Compare(read.Get()), 0);

    // Types that cannot write bitmaps, or are not registered, leave the stream alone.
    auto untouched = MemoryStream();
    EXPECT_FALSE(image->Save(untouched.Get(), u"image/emf"));
    EXPECT_FALSE(image->Save(untouched.Get(), u"image/x-none"));
    EXPECT_TRUE(Contents(untouched.Get()).empty());
    EXPECT_FALSE(factory->LoadImage(untouched.Get(), u"image/x-none", &read));
    EXPECT_FALSE(read.IsValid());

    // A stream that takes only part of the file: the write fails.
    KDKPtr<KOSIO> shortStream;
    shortStream.Attach(new ShortStream(20));
    EXPECT_FALSE(image->Save(shortStream.Get(), u"image/png"));
    EXPECT_FALSE(image->Save(shortStream.Get(), u"image/bmp"));

    // JPEG images carry the JPEG flag, the other codec types none.
    const std::vector<uint32_t> opaque(64, 0xFF336699);
    struct Case {
        const char16_t* type;
        kpl::codecs::ImageFormat format;
        uint32_t flags;
    };
    for (const Case& c : {Case{u"image/jpeg", kpl::codecs::ImageFormat::Jpeg, KGS_IMAGE_FLAG_JPEG},
                          Case{u"image/gif", kpl::codecs::ImageFormat::Gif, 0},
                          Case{u"image/tiff", kpl::codecs::ImageFormat::Tiff, 0},
                          Case{u"image/bmp", kpl::codecs::ImageFormat::Bmp, 0}}) {
        auto file = MemoryStream(Encoded(c.format, opaque, 8, 8));
        KDKPtr<KGSImage> decoded;
        ASSERT_TRUE(factory->LoadImage(file.Get(), c.type, &decoded)) << kpl::ToUtf8(c.type);
        EXPECT_EQ(decoded->GetWidth(), 8u);
        EXPECT_EQ(decoded->GetFlags(), c.flags) << kpl::ToUtf8(c.type);
    }
    // A corrupt file is refused.
    auto corrupt = MemoryStream({'B', 'M', 1, 2, 3});
    EXPECT_FALSE(factory->LoadImage(corrupt.Get(), u"image/bmp", &read));
}

TEST_F(ModuleTest, ImageTablesMapNamesToEntriesOfTheirPackage)
{
    Start();
    namespace fs = std::filesystem;
    const std::string path = PaintkitCore::install->Root() + "/images.krf";
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<RESOURCE>
  <IMAGETABLE>
    <IMAGE NAME="Logo" FILE="logo.png"/>
    <IMAGE NAME="Logo" FILE="second.png"/>
    <IMAGE NAME="logo" FILE="second.png"/>
    <IMAGE NAME="Upper" FILE="icon.PNG"/>
    <IMAGE NAME="Dots" FILE="my.icon.png"/>
    <IMAGE NAME="Long" FILE="icon.jpeg"/>
    <IMAGE NAME="Bare" FILE="icon"/>
    <IMAGE NAME="Gone" FILE="missing.png"/>
    <IMAGE NAME="" FILE="logo.png"/>
    <IMAGE NAME="NoFile"/>
    <OTHER NAME="Other" FILE="logo.png"/>
  </IMAGETABLE>
</RESOURCE>
)";
    const auto red = Encoded(kpl::codecs::ImageFormat::Png, {0xFFFF0000}, 1, 1);
    WritePackage(path, {{u"resource.xml", Bytes(xml)},
                        {u"logo.png", red},
                        {u"second.png", Encoded(kpl::codecs::ImageFormat::Png, {0xFF0000FF}, 1, 1)},
                        {u"icon.PNG", red},
                        {u"my.icon.png", red},
                        {u"icon.jpeg", red},
                        {u"icon", red}});
    const size_t logged = PaintkitCore::log->entries.size();
    KDKPtr<KOSResource> package;
    ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(package->GetProperty(KOS_RESOURCE_IMAGETABLE, &property));
    KDKPtr<KGSImageTable> table;
    ASSERT_TRUE(property->QueryInterface(&IID_KGSImageTable, reinterpret_cast<void**>(&table)));

    // One line for the one duplicate, naming it.
    std::vector<LogEntry> duplicates;
    for (size_t i = logged; i < PaintkitCore::log->entries.size(); ++i) duplicates.push_back(PaintkitCore::log->entries[i]);
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].source, "KGSImageTableImpl");
    EXPECT_EQ(duplicates[0].line, 227u);
    EXPECT_EQ(duplicates[0].function, "KGSImageTableImpl::ParseImages");
    EXPECT_EQ(duplicates[0].level, 2u);
    EXPECT_EQ(duplicates[0].text, "Duplicate image Logo\n");

    auto pixelOf = [&](const char16_t* name) -> std::optional<uint32_t> {
        KDKPtr<KGSImage> image;
        if (!table->GetImage(name, &image)) {
            EXPECT_FALSE(image.IsValid());
            return std::nullopt;
        }
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        uint32_t pixel = 0;
        bitmap->GetPixels(&pixel);
        return pixel;
    };
    EXPECT_EQ(pixelOf(u"Logo"), 0xFFFF0000u); // the first entry wins
    EXPECT_EQ(pixelOf(u"logo"), 0xFF0000FFu); // names are case-sensitive
    for (const char16_t* none : {u"Upper", u"Dots", u"Long", u"Bare", u"Gone", u"NoFile", u"Other", u"LOGO"})
        EXPECT_FALSE(pixelOf(none).has_value()) << kpl::ToUtf8(none);
    KDKPtr<KGSImage> none;
    EXPECT_FALSE(table->GetImage(nullptr, &none));

    // The table's own references hold its package: with the package and the property given
    // back, the table still reads from it.
    property.Release();
    package.Release();
    EXPECT_EQ(pixelOf(u"Logo"), 0xFFFF0000u);
    table.Release();
    fs::remove(path);
}

TEST_F(ModuleTest, SharedImagesComeFromTheOemPackageBeforeTheCommonOne)
{
    namespace fs = std::filesystem;
    const std::string resources = PaintkitCore::install->Install() + "/resources/";
    // The shared packages of this install, with image tables, for the module's start only.
    for (const char* name : {"kos_oem.krf", "kos_common.krf"}) fs::rename(resources + name, resources + name + ".saved");
    auto table = [](const char* images) {
        return Bytes(std::string("<RESOURCE><STRINGTABLE/><IMAGETABLE>") + images + "</IMAGETABLE></RESOURCE>");
    };
    const auto red = Encoded(kpl::codecs::ImageFormat::Png, {0xFFFF0000}, 1, 1);
    const auto blue = Encoded(kpl::codecs::ImageFormat::Png, {0xFF0000FF}, 1, 1);
    WritePackage(resources + "kos_oem.krf", {{u"resource.xml", table(R"(<IMAGE NAME="Both" FILE="red.png"/>)")},
                                             {u"red.png", red}});
    WritePackage(resources + "kos_common.krf",
                 {{u"resource.xml", table(R"(<IMAGE NAME="Both" FILE="blue.png"/><IMAGE NAME="Common" FILE="blue.png"/>)")},
                  {u"blue.png", blue}});
    Start();
    for (const char* name : {"kos_oem.krf", "kos_common.krf"}) fs::rename(resources + name + ".saved", resources + name);

    auto factory = Service<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    auto pixelOf = [&](const char16_t* name) -> std::optional<uint32_t> {
        KDKPtr<KGSImage> image;
        if (!factory->GetSharedImage(name, &image)) return std::nullopt;
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        uint32_t pixel = 0;
        bitmap->GetPixels(&pixel);
        return pixel;
    };
    EXPECT_EQ(pixelOf(u"Both"), 0xFFFF0000u);
    EXPECT_EQ(pixelOf(u"Common"), 0xFF0000FFu);
    EXPECT_FALSE(pixelOf(u"Neither").has_value());
}

TEST_F(ModuleTest, FactoryAnswersItsFacesAndRefusesWhatItCannotMake)
{
    Start();
    auto factory = Service<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    struct Face {
        GUID id;
        bool answered;
    };
    for (const Face& f : {Face{IID_KGSGraphicsFactory, true}, Face{IID_KOSInterface, true},
                          Face{IID_KOSResourcePropertyFactory, true}, Face{IID_KGSGraphicsManager, true},
                          Face{IID_KGSImageManager, false}}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->QueryInterface(&f.id, &out), f.answered);
        EXPECT_EQ(out != nullptr, f.answered);
        if (out != nullptr) static_cast<KOSInterface*>(out)->Release();
    }

    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(factory->CreateBitmapGraphics(5, 3, &graphics));
    KGSImage* image = nullptr;
    ASSERT_TRUE(graphics->GetImage(&image));
    EXPECT_EQ(image->GetWidth(), 5u);
    EXPECT_EQ(image->GetHeight(), 3u);
    graphics.Release(); // the context held the only reference to its image

    KDKPtr<KGSOffScreenGraphics> offScreen;
    EXPECT_FALSE(factory->CreateOffScreenGraphics(0, 10, &offScreen));
    ASSERT_TRUE(factory->CreateOffScreenGraphics(8, 8, &offScreen));
    KDKPtr<KGSPrinterGraphics> printer;
    ASSERT_TRUE(offScreen->QueryInterface(&IID_KGSGraphicsImplId, reinterpret_cast<void**>(&graphics)));
    EXPECT_FALSE(offScreen->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
    graphics.Release();

    EXPECT_FALSE(factory->CreatePrinterGraphics(&printer));
    EXPECT_FALSE(printer.IsValid());
    // Metafile DCs have no context; a printer DC gets the printer kind (the printer flag wins);
    // a plain DC has one, which deletes the DC when asked to.
    kpl::HDC dc = kpl::CreateCompatibleDC(nullptr);
    {
        KGS_GRAPHICS_TARGET target{16, KGS_TARGET_METAFILE_DC, nullptr, dc};
        EXPECT_FALSE(factory->CreateGraphics(&target, &graphics));
        EXPECT_FALSE(graphics.IsValid());
    }
    {
        kpl::HDC printerDC = kpl::CreateDCW(nullptr, u"file:/nonexistent-dir/unused.pdf", nullptr, nullptr);
        ASSERT_NE(printerDC, nullptr);
        KGS_GRAPHICS_TARGET target{16, KGS_TARGET_PRINTER_DC | KGS_TARGET_METAFILE_DC | KGS_TARGET_DELETE_DC, nullptr,
                                   printerDC};
        ASSERT_TRUE(factory->CreateGraphics(&target, &graphics));
        EXPECT_TRUE(graphics->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
        ASSERT_TRUE(printer.IsValid());
        EXPECT_EQ(printer->GetPageSize().width, 794);
        printer.Release();
        graphics.Release();
    }
    EXPECT_FALSE(factory->CreateGraphics(nullptr, &graphics));
    KGS_GRAPHICS_TARGET target{16, KGS_TARGET_DELETE_DC, nullptr, dc};
    ASSERT_TRUE(factory->CreateGraphicsEx(&target, &graphics));
    EXPECT_FALSE(graphics->QueryInterface(&IID_KGSOffScreenGraphics, reinterpret_cast<void**>(&offScreen)));
    graphics.Release();
}
