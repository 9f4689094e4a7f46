// The object model's SDK helpers: segment intersection, stream copy, text files, XML builders and
// typed deep copies.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "KOSIOFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKObjectModel.h"
#include "kdk/KDKXML.h"

namespace {

class ObjectModelHelpersTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    }
    void TearDown() override
    {
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        SdkTest::TearDown();
    }
    KDKPtr<KOSIO> Memory(size_t bytes)
    {
        KDKPtr<KOSIO> io;
        EXPECT_TRUE(KDKIOFactory->CreateMemoryIO(&io));
        EXPECT_TRUE(io->Open(u"", KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7);
        uint32_t done = 0;
        if (bytes > 0) {
            EXPECT_TRUE(io->Write(data.data(), 1, static_cast<uint32_t>(bytes), &done));
        }
        io->SetPosition(0);
        return io;
    }
};

TEST_F(ObjectModelHelpersTest, SegmentIntersection)
{
    struct Case {
        float x1, y1, x2, y2, x3, y3, x4, y4;
        bool meets;
        float x, y;
    } cases[] = {
        {0, 0, 10, 10, 0, 10, 10, 0, true, 5, 5},    // crossing
        {0, 0, 10, 0, 10, 0, 10, 10, true, 10, 0},   // touching at an end point
        {0, 0, 10, 0, 5, 0, 15, 0, false, 0, 0},     // collinear overlap: parallel
        {0, 0, 10, 0, 11, -5, 11, 5, false, 0, 0},   // would meet beyond the first segment
        {0, 0, 0, 0, 0, 0, 10, 10, false, 0, 0},     // a point: degenerate
    };
    for (const auto& c : cases) {
        KOS_POINTF p{-1, -1};
        EXPECT_EQ(KDKSegmentIntersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &p), c.meets);
        if (c.meets) {
            EXPECT_FLOAT_EQ(p.x, c.x);
            EXPECT_FLOAT_EQ(p.y, c.y);
        } else {
            EXPECT_FLOAT_EQ(p.x, -1) << "left unchanged";
        }
    }
}

TEST_F(ObjectModelHelpersTest, CopyIOCopiesEverythingAtBlockEdges)
{
    for (size_t size : {size_t{0}, size_t{8192}, size_t{20000}}) {
        KDKPtr<KOSIO> source = Memory(size), target = Memory(0);
        EXPECT_TRUE(KDKCopyIO(source.Get(), target.Get())) << size;
        uint32_t length = 0;
        target->GetSize(&length);
        EXPECT_EQ(length, size);
        target->SetPosition(0);
        std::vector<uint8_t> copied(size);
        uint32_t done = 0;
        if (size > 0) target->Read(copied.data(), 1, static_cast<uint32_t>(size), &done);
        for (size_t i = 0; i < size; ++i)
            if (copied[i] != static_cast<uint8_t>(i * 7)) {
                ADD_FAILURE() << "byte " << i << " of " << size;
                break;
            }
    }
    EXPECT_FALSE(KDKCopyIO(nullptr, Memory(0).Get()));
}

TEST_F(ObjectModelHelpersTest, SaveTextFileWritesTheByteOrderMarkAndTheText)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "kdk_text_file";
    fs::create_directories(folder);
    const std::string path = (folder / "note.txt").string();
    const std::u16string wide(path.begin(), path.end());
    ASSERT_TRUE(KDKSaveTextFile(u"A\u00e9", wide.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFE, 'A', 0, 0xE9, 0}));
    EXPECT_FALSE(KDKSaveTextFile(u"x", u"/nonexistent-folder/x.txt"));
    fs::remove_all(folder);
}

TEST_F(ObjectModelHelpersTest, AppendAndFindChildElements)
{
    KDKPtr<KOSXMLElement> root;
    ASSERT_TRUE(KDKXMLFactory->CreateElement(u"ROOT", &root));
    KDKPtr<KOSXMLElement> page, second;
    page.Attach(KDKAppendNewElement(root.Get(), u"PAGE"));
    second.Attach(KDKAppendNewElement(root.Get(), u"PAGE"));
    ASSERT_TRUE(page.IsValid() && second.IsValid());
    KDKPtr<KOSXMLElement> found;
    found.Attach(KDKFindChildElement(root.Get(), u"PAGE"));
    EXPECT_EQ(found.Get(), page.Get());
    EXPECT_EQ(KDKFindChildElement(root.Get(), u"LAYER"), nullptr);
    KDKPtr<KOSList> pages;
    ASSERT_TRUE(KDKXMLGetChildElements(root.Get(), u"PAGE", &pages));
    EXPECT_EQ(pages->GetCount(), 2u);
    KOSInterface* last = nullptr;
    ASSERT_TRUE(pages->GetTail(&last));
    EXPECT_EQ(last, static_cast<KOSInterface*>(second.Get())) << "appended as the last child";
}

TEST_F(ObjectModelHelpersTest, TypedDeepCopies)
{
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    KDKPtr<KOSString> item;
    KDKObjectFactory->CreateString(u"ink", &item);
    list->AddTail(item.Get());
    KDKPtr<KOSList> copy;
    ASSERT_TRUE(KDKCloneList(list.Get(), &copy));
    KOSInterface* head = nullptr;
    ASSERT_TRUE(copy->GetHead(&head));
    EXPECT_NE(head, static_cast<KOSInterface*>(item.Get()));
    KDKPtr<KOSArray> wrongKind;
    EXPECT_FALSE(KDKCloneArray(reinterpret_cast<KOSArray*>(static_cast<KOSObject*>(item.Get())), &wrongKind));
    EXPECT_FALSE(wrongKind.IsValid());
    EXPECT_EQ(KDKGetEventContext(item.Get(), 1), static_cast<void*>(item.Get()));
    EXPECT_EQ(KDKGetEventContext(item.Get(), 2), nullptr);
}

} // namespace
