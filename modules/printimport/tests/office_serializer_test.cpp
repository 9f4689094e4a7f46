// The Word, PowerPoint and PDF serializers as the serializer manager sees them, and their Load
// through a converter on the stand-in kit.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "CaptureTestSupport.h"
#include "KOMOfficeDocumentSerializerImpl.h"
#include "KOMPDFDocumentSerializerImpl.h"
#include "KOMPrintCaptureImport.h"

namespace {

std::u16string Text(KOMSerializer* serializer, bool extension)
{
    KDKPtr<KOSString> text;
    if (!(extension ? serializer->GetExtension(&text) : serializer->GetDescription(&text)) || !text.IsValid())
        return u"?";
    return text->GetBuffer();
}

TEST(PrintSerializers, DeclareTheirFormats)
{
    const struct {
        const char16_t* extension;
        const char16_t* description;
        int32_t kind;
    } office[] = {{u"doc", u"Word (doc)", 2},
                  {u"docx", u"Word (docx)", 2},
                  {u"ppt", u"Power Point (ppt)", 4},
                  {u"pptx", u"Power Point (pptx)", 4}};
    const std::string never = ::testing::TempDir() + "/never.doc";
    for (const auto& c : office) {
        KDKPtr<KOMOfficeDocumentSerializerImpl> serializer;
        serializer.Attach(new KOMOfficeDocumentSerializerImpl(c.extension, c.description,
                                                              CaptureCoreEnvironment::objects.Get()));
        EXPECT_EQ(Text(serializer.Get(), true), c.extension);
        EXPECT_EQ(Text(serializer.Get(), false), c.description);
        EXPECT_EQ(serializer->GetCapabilities(), 1u);
        EXPECT_EQ(serializer->GetModeFlags(1), 3072u);
        EXPECT_EQ(serializer->GetKind(), c.kind);
        const std::u16string path(never.begin(), never.end());
        EXPECT_EQ(serializer->Save(nullptr, path.c_str(), 0, 0, nullptr, nullptr, 0), 2u);
        EXPECT_FALSE(std::filesystem::exists(never));
    }
    KDKPtr<KOMPDFDocumentSerializerImpl> pdf;
    pdf.Attach(new KOMPDFDocumentSerializerImpl(CaptureCoreEnvironment::objects.Get(), 0));
    EXPECT_EQ(Text(pdf.Get(), true), u"pdf");
    EXPECT_EQ(Text(pdf.Get(), false), u"Acrobat (pdf)");
    EXPECT_EQ(pdf->GetCapabilities(), 7u);
    EXPECT_EQ(pdf->GetModeFlags(2), 3072u);
    KDKPtr<KOSInterface> any;
    EXPECT_TRUE(pdf->QueryInterface(&IID_KOMSerializer, reinterpret_cast<void**>(&any)));
    EXPECT_FALSE(pdf->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&any)));
}

class OfficeLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit.reset(true, true);
        folder = ::testing::TempDir() + "office-load.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        file = folder + "/lesson.docx";
        std::ofstream(file) << "PK";
        serializer.Attach(
            new KOMOfficeDocumentSerializerImpl(u"ppt", u"Power Point (ppt)", CaptureCoreEnvironment::objects.Get()));
        ASSERT_TRUE(KDKObjectFactory->CreateList(&documents));
    }
    void TearDown() override
    {
        KOMModuleConverter().Set(nullptr);
        std::filesystem::remove_all(folder);
    }
    uint32_t Load(const std::string& path)
    {
        const std::u16string wide(path.begin(), path.end());
        return serializer->Load(documents.Get(), wide.c_str(), nullptr, nullptr, 0);
    }

    FakeKit kit;
    std::string folder, file;
    KDKPtr<KOMOfficeDocumentSerializerImpl> serializer;
    KDKPtr<KOSList> documents;
};

TEST_F(OfficeLoad, WithoutConverterNothingIsPrinted)
{
    EXPECT_EQ(Load(file), 6u);
    EXPECT_EQ(documents->GetCount(), 0u);
    EXPECT_EQ(kit.printed(), 0u);
}

TEST_F(OfficeLoad, PrintedPagesBecomeTheDocument)
{
    auto converter = std::make_shared<KOMDocumentConverter>(CaptureCoreEnvironment::objects.Get(), KAVRA_FAKE_KIT);
    ASSERT_TRUE(converter->Start());
    ASSERT_TRUE(WaitFor([&] { return !converter->GetListenerName().empty(); }));
    KOMModuleConverter().Set(converter);

    auto result = std::async(std::launch::async, [this] { return Load(file); });
    ASSERT_TRUE(WaitFor([this] { return kit.printed() == 1u; }));
    kit.Emit(1, 1);
    for (int i = 0; i < 10; ++i) kit.Emit(1, 8, PlainBmp(30 + i, 20));
    kit.Emit(1, 4);
    ASSERT_EQ(result.get(), 0u);
    ASSERT_EQ(documents->GetCount(), 1u);
    KOSInterface* head = nullptr;
    documents->GetHead(&head);
    auto* document = static_cast<KOMDocumentObject*>(head);
    const std::vector<PageFacts> pages = DocumentPages(document);
    ASSERT_EQ(pages.size(), 10u);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_FLOAT_EQ(pages[i].width, 30 + i);  // print order
    EXPECT_FALSE(document->CanUndo());
    EXPECT_FALSE(document->CanRedo());

    // A failed job leaves the list as it was; a missing file fails at once.
    auto failed = std::async(std::launch::async, [this] { return Load(file); });
    ASSERT_TRUE(WaitFor([this] { return kit.printed() == 2u; }));
    kit.Emit(2, 1);
    kit.Emit(2, 5);
    EXPECT_EQ(failed.get(), 6u);
    EXPECT_EQ(Load(folder + "/absent.docx"), 6u);
    EXPECT_EQ(documents->GetCount(), 1u);
    KOMModuleConverter().Set(nullptr);
    converter->Stop();
}

}  // namespace
