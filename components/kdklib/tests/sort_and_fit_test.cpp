// Sorting a core array, fitting a rectangle to an aspect ratio and setting an element's text as
// character data.
#include <vector>

#include "KOSIOFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKAspectRatio.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKCollectionSort.h"
#include "kdk/KDKXML.h"
#include "kdk/KDKXMLText.h"

namespace {

class SortAndFit : public SdkTest {};

bool Less(KOSInterface* a, KOSInterface* b)
{
    return static_cast<KDKObject<int32_t>*>(a)->GetValue() < static_cast<KDKObject<int32_t>*>(b)->GetValue();
}

TEST_F(SortAndFit, SortCollection)
{
    KDKPtr<KOSArray> array;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&array));
    for (int32_t n : {5, -2, 9, 0, 5, 3}) {
        KDKPtr<KDKObject<int32_t>> box;
        box.Attach(new KDKObject<int32_t>(n));
        array->Add(box.Get());
    }
    KOSArray* core = array.Get();
    KDKSortCollection(Less, core);
    std::vector<int32_t> sorted;
    for (uint32_t i = 0; i < core->GetCount(); ++i) {
        KOSInterface* e = nullptr;
        core->GetAt(i, &e);
        sorted.push_back(static_cast<KDKObject<int32_t>*>(e)->GetValue());
    }
    EXPECT_EQ(sorted, (std::vector<int32_t>{-2, 0, 3, 5, 5, 9}));

    // Empty and single collections, and null arguments, change nothing.
    KDKPtr<KOSArray> empty, single;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&empty));
    KDKSortCollection(Less, empty.Get());
    EXPECT_EQ(empty->GetCount(), 0u);
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&single));
    auto* probe = new Probe();
    single->Add(probe);
    const int32_t references = probe->Count();
    KDKSortCollection(Less, single.Get());
    KOSInterface* kept = nullptr;
    ASSERT_TRUE(single->GetAt(0, &kept));
    EXPECT_EQ(kept, probe);
    EXPECT_EQ(probe->Count(), references);
    probe->Release();
    KDKSortCollection(nullptr, core);
    KDKSortCollection(Less, nullptr);
    EXPECT_EQ(core->GetCount(), 6u);
}

TEST_F(SortAndFit, FitRectToAspectRatio)
{
    struct Case {
        KOSRECT rect;
        float width, height;
        KOSRECT fitted;
    } cases[] = {
        {{0, 0, 100, 50}, 1, 1, {25, 0, 75, 50}},
        {{0, 0, 100, 50}, 4, 1, {0, 12.5f, 100, 37.5f}},
        {{100, 50, 0, 0}, 2, 1, {0, 0, 100, 50}},   // normalized first
        {{0, 0, 100, 50}, 3, 0, {0, 0, 100, 50}},   // a height of 0: unchanged
        {{0, 0, 100, 50}, 0.005f, 1, {0, 0, 100, 50}},
        {{10, 10, 10, 60}, 1, 1, {10, 10, 10, 60}}, // no width
    };
    for (const Case& c : cases) {
        KOSRECT r = c.rect;
        KDKFitRectToAspectRatio(&r, c.width, c.height);
        EXPECT_FLOAT_EQ(r.left, c.fitted.left) << c.width << ":" << c.height;
        EXPECT_FLOAT_EQ(r.top, c.fitted.top) << c.width << ":" << c.height;
        EXPECT_FLOAT_EQ(r.right, c.fitted.right) << c.width << ":" << c.height;
        EXPECT_FLOAT_EQ(r.bottom, c.fitted.bottom) << c.width << ":" << c.height;
    }
}

TEST_F(SortAndFit, XMLSetTextWritesCharacterData)
{
    KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
    KDKSystem.Attach(KOSSystemImpl::Create());
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFromString(u"<A><B>plain</B></A>", &document));
    KDKPtr<KOSXMLElement> a, b;
    ASSERT_TRUE(document->GetDocumentElement(&a));
    ASSERT_TRUE(KDKXMLGetChildElement(a.Get(), u"B", &b));
    KDKXMLSetText(b.Get(), u"x < y & z");
    KDKXMLSetText(b.Get(), u"a < b");
    KDKXMLSetText(nullptr, u"ignored");
    KDKPtr<KOSString> saved;
    ASSERT_TRUE(KDKXMLToString(document.Get(), &saved));
    const std::u16string text = saved->GetBuffer();
    EXPECT_NE(text.find(u"<B>plain<![CDATA[a < b]]></B>"), std::u16string::npos) << std::string(text.begin(), text.end());
    KDKSystem.Release();
    KDKXMLFactory.Release();
    KDKIOFactory.Release();
}

} // namespace
