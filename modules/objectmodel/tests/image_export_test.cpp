// Page image export: one file per page, named after the target, fitted into the asked size.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../src/export/KOMImageSerializerImpl.h"
#include "MediaTest.h"

namespace {

class ImageExportTest : public MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        char pattern[] = "/tmp/kom-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        png.Attach(KOMImageSerializerImpl::Create(u"image/png", u"PNG", Extension(u"png").Get(), false));
        ASSERT_TRUE(png.IsValid());
    }
    void TearDown() override
    {
        png.Release();
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        MediaTest::TearDown();
    }
    KDKPtr<KOMDocumentObject> Pages(uint32_t count)
    {
        KDKPtr<KOSList> pages;
        KDKObjectFactory->CreateList(&pages);
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMPageObject> page;
            EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, nullptr, &page));
            pages->AddTail(page.Get());
        }
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(pages.Get(), &document));
        return document;
    }
    uint32_t Export(KOMObject* object, const std::string& name, uint32_t w, uint32_t h)
    {
        auto list = List({object});
        const std::u16string path = kpl::Utf8ToUtf16Lossy(folder + "/" + name);
        return png->Save(list.Get(), path.c_str(), w, h, nullptr, nullptr, 1);
    }
    bool Exists(const std::string& name) { return access((folder + "/" + name).c_str(), F_OK) == 0; }

    KDKPtr<KOMSerializer> png;
    std::string folder;
};

TEST_F(ImageExportTest, ThreePagesGoToNumberedFilesFittedIntoTheAskedSize)
{
    auto document = Pages(3);
    ASSERT_EQ(Export(document.Get(), "lesson.png", 800, 800), 0u);
    EXPECT_FALSE(Exists("lesson.png"));
    for (const char* name : {"lesson_1.png", "lesson_2.png", "lesson_3.png"}) {
        SCOPED_TRACE(name);
        auto image = ReadImage(folder + "/" + name, u"image/png");
        ASSERT_TRUE(image.IsValid());
        EXPECT_EQ(image->GetWidth(), 800u);
        EXPECT_EQ(image->GetHeight(), 600u);
    }
    EXPECT_FALSE(Exists("lesson_4.png"));

    // One page keeps the name as given; size 0 is the page's own.
    KDKPtr<KOMObject> page;
    ASSERT_TRUE(document->GetChild(1, &page));
    ASSERT_EQ(Export(page.Get(), "single.png", 0, 0), 0u);
    auto image = ReadImage(folder + "/single.png", u"image/png");
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 1024u);
    EXPECT_EQ(image->GetHeight(), 768u);
}

TEST_F(ImageExportTest, NamesComeFromTheFileNameAlone)
{
    const struct {
        const char16_t* path;
        uint32_t n, count;
        const char16_t* want;
    } cases[] = {
        {u"/a/lesson.png", 2, 3, u"/a/lesson_2.png"},
        {u"/a/lesson.png", 1, 1, u"/a/lesson.png"},
        {u"/a.b/lesson", 3, 3, u"/a.b/lesson_3"},
        {u"/a/my.lesson.png", 10, 12, u"/a/my.lesson_10.png"},
    };
    for (auto& c : cases) EXPECT_EQ(KOMImageSerializerImpl::PageFileName(c.path, c.n, c.count), c.want);
}

TEST_F(ImageExportTest, AnswersItsCapabilitiesRefusesLoadsAndReadOnlyTargets)
{
    EXPECT_EQ(png->GetCapabilities(), 6u);
    EXPECT_EQ(png->GetModeFlags(1), 0xC00u);
    KDKPtr<KOSString> extension;
    ASSERT_TRUE(png->GetExtension(&extension));
    EXPECT_EQ(std::u16string(extension->GetBuffer()), u"png");
    KDKPtr<KOMSerializer> wmf;
    wmf.Attach(KOMImageSerializerImpl::Create(u"image/wmf", u"Metafile", Extension(u"wmf").Get(), true));
    EXPECT_EQ(wmf->GetCapabilities(), 2u);
    EXPECT_EQ(png->Load(nullptr, u"/x.png", nullptr, nullptr, 1), 2u);

    auto document = Pages(1);
    ASSERT_EQ(Export(document.Get(), "ro.png", 10, 10), 0u);
    chmod((folder + "/ro.png").c_str(), 0400);
    if (access((folder + "/ro.png").c_str(), W_OK) != 0) {
        EXPECT_EQ(Export(document.Get(), "ro.png", 20, 20), 1u);
        EXPECT_EQ(ReadImage(folder + "/ro.png", u"image/png")->GetWidth(), 10u);
    }
    EXPECT_EQ(Export(document.Get(), "x.nosuchtype", 10, 10), 0u) << "the type is the serializer's, not the path's";
}

} // namespace
