// The native notebook format: round trips, atomic saves, hostile packages and a hand-made
// fixture.
#include "InkTest.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

#include "KOMPageImage.h"
#include "KOMPageLinks.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSXML.h"
#include "../src/serializer/KOMInkPages.h"

namespace {

const char16_t* As16(KOSObject* value)
{
    KDKPtr<KOSString> s;
    if (value != nullptr) value->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&s));
    return s.IsValid() ? s->GetBuffer() : u"(not a string)";
}

KDKPtr<KOSString> Str(const char16_t* text)
{
    KDKPtr<KOSString> s;
    KDKObjectFactory->CreateString(text, &s);
    return s;
}

KDKPtr<KOSData> Bytes(std::vector<uint32_t> values)
{
    KDKPtr<KOSData> d;
    KDKObjectFactory->CreateData(values.data(), static_cast<uint32_t>(values.size() * 4), false, &d);
    return d;
}

class InkSerializerTest : public InkTest {
protected:
    // `object` is read after the call that fills it has run.
    template <class T>
    KDKPtr<KOMObject> Make(bool ok, T*& object)
    {
        EXPECT_TRUE(ok);
        EXPECT_NE(object, nullptr);
        KDKPtr<KOMObject> p;
        p.Attach(object);
        object = nullptr;
        return p;
    }

    KDKPtr<KOMObject> Stroke(uint32_t style, std::vector<uint32_t> times)
    {
        const KOS_POINTF points[] = {{1.5f, 2.25f}, {40.125f, 30.0f}, {80.0f, 12.0f}};
        KOMObject* o = nullptr;
        auto stamps = Bytes(std::move(times));
        return Make(factory->CreateStroke(points, 3, 4.0f, 0xFF112233, 200, style, stamps.Get(), &o), o);
    }

    // Two region areas: a turned rectangle with two actions, and a compound of an ellipse and a
    // polygon.
    void AddAreas(KOMPageObject* page)
    {
        KDKPtr<KOMRegion> region;
        ASSERT_TRUE(page->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
        KDKPtr<KOSTransform> turn;
        ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(30, 50, 50, &turn));
        KDKPtr<KOSShape> rect, ellipse, polygon, compound;
        ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(10, 10, 90.5f, 60, turn.Get(), &rect));
        ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(200, 200, 260, 240, nullptr, &ellipse));
        const KOS_POINTF points[] = {{300, 300}, {340, 310}, {320, 350.25f}};
        ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(points, 3, nullptr, &polygon));
        KDKPtr<KOSArray> members;
        KDKObjectFactory->CreateArray(&members);
        members->Add(ellipse.Get());
        members->Add(polygon.Get());
        ASSERT_TRUE(KDKGeometryFactory->CreateComplexShape(members.Get(), nullptr, &compound, 0));
        KDKPtr<KOMRegionArea> a, b;
        ASSERT_TRUE(factory->CreateRegionArea(rect.Get(), u"drop", u"answer <1>", 0x00200000 | 0x00020000, &a));
        a->SetEffectsForAction(1, 2, 3);
        a->SetEffectsForAction(2, 4, 0);
        ASSERT_TRUE(factory->CreateRegionArea(compound.Get(), u"two\tparts", u"", 0, &b));
        region->AddArea(a.Get());
        region->AddArea(b.Get());
    }

    // An XML element whose white space and "LOCALE" child must come back untouched.
    static KDKPtr<KOSXMLElement> ActivityXml()
    {
        const std::string text = "<ACTIVITY kind=\"drag &amp; drop\"><ITEM>  two  spaces </ITEM><LOCALE lang=\"de\"/></ACTIVITY>";
        KDKPtr<KOSXMLDocument> document;
        KDKPtr<KOSXMLElement> element;
        EXPECT_TRUE(KDKXMLFactory->CreateDocument(&document));
        kom_ink::TextStream stream(text);
        EXPECT_TRUE(document->Load(&stream));
        EXPECT_TRUE(document->GetDocumentElement(&element));
        document->RemoveChild(element.Get());
        return element;
    }

    // A document of every kind the model has, with the states the format keeps.
    KDKPtr<KOMDocumentObject> RichDocument()
    {
        KOMObject* o = nullptr;
        auto ink = Stroke(KOM_STROKE_INK, {0, 16, 17});
        auto brush = Stroke(KOM_STROKE_BRUSH, {0, 8, 9});
        auto line = Make(factory->CreateLine(5, 6, 105.5f, -20, 2, 0xFF00FF00, 1, 0x101, 255, &o), o);
        auto rect = Make(factory->CreateRotatedRectangle(10, 10, 60.3f, 40, 33.5f, 3, 0xFF0000FF, 0, 0x8000FF00, 128, &o), o);
        auto ellipse = Make(factory->CreateRotatedEllipse(100, 100, 50, 80, -12, 1, 0xFF000000, 2, 0xFFFFFF00, 255, &o), o);
        const KOS_POINTF poly[] = {{0, 0}, {10, 0}, {5, 8.5f}};
        auto polygon = Make(factory->CreatePolygon(200, 200, 260, 250, 45, poly, 3, 2, 0xFF123456, 0, 0xFF654321, 255, &o), o);
        auto hidden = Make(factory->CreateRectangle(0, 0, 5, 5, 1, 0xFF000000, 0, 0, 255, &o), o);
        hidden->SetVisible(false);

        KOMGroupObject* g = nullptr;
        auto a = Make(factory->CreateLine(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 255, &o), o);
        auto b = Make(factory->CreateEllipse(20, 20, 30, 40, 1, 0xFF000000, 0, 0, 255, &o), o);
        auto inner = Make(factory->CreateGroupFromList(List({a.Get(), b.Get()}).Get(), &g), g);
        auto c = Make(factory->CreateRectangle(50, 0, 70, 15, 1, 0xFF000000, 0, 0, 255, &o), o);
        auto group = Make(factory->CreateGroupFromList(List({inner.Get(), c.Get()}).Get(), &g), g);
        group->Rotate(30, 0, 0);

        // Every metadata value kind the format stores.
        auto tagged = Make(factory->CreateRectangle(300, 300, 400, 350, 1, 0xFF000000, 0, 0, 255, &o), o);
        tagged->SetMetaData(u"HYPERLINK", Str(u"https://example.org/?a=1&b=\"2\"").Get(), 3);
        tagged->SetMetaData(u"CONTROL", Str(u"tab\there\x0001 <&>").Get(), 3);
        tagged->SetMetaData(u"LOCKED", Bytes({1, 0xFFFFFFFF}).Get(), 3);
        tagged->SetMetaData(u"TRANSIENT", Str(u"not saved").Get(), 3 | KOM_METADATA_NOT_SAVED);
        KDKPtr<KOSArray> array;
        KDKObjectFactory->CreateArray(&array);
        array->Add(Str(u"one").Get());
        array->Add(nullptr);
        array->Add(Bytes({7}).Get());
        tagged->SetMetaData(u"ARRAY", array.Get(), 3);
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        list->AddTail(Str(u"x").Get());
        auto clip = Make(factory->CreateLine(1, 2, 3, 4, 1, 0xFF000000, 0, 0, 255, &o), o);
        list->AddTail(clip.Get());
        tagged->SetMetaData(u"LIST", list.Get(), 3);
        KDKPtr<KOSSet> set;
        KDKObjectFactory->CreateSet(&set);
        set->Add(Str(u"s").Get());
        tagged->SetMetaData(u"SET", set.Get(), 3);
        tagged->SetMetaData(u"OBJECT", Make(factory->CreateCollection(List({}).Get(), &g), g).Get(), 3);
        tagged->SetMetaData(u"FLAGGED", Str(u"kept with its flags").Get(), 3 | 0x8 | 0x40000000);
        tagged->SetMetaData(u"SAVED_ACTIVITY_DATA", ActivityXml().Get(), 3);
        KDKPtr<KOSShape> turned;
        KDKPtr<KOSTransform> turn;
        EXPECT_TRUE(KDKGeometryFactory->CreateRotationAt(15, 5, 5, &turn));
        EXPECT_TRUE(KDKGeometryFactory->CreateEllipticShape(0, 0, 10, 20, turn.Get(), &turned));
        tagged->SetMetaData(u"SHAPE", turned.Get(), 3);
        KDKPtr<KOSMap> map;
        KDKObjectFactory->CreateMap(&map);
        map->SetAt(Str(u"key").Get(), Bytes({3}).Get());
        map->SetAt(Str(u"none").Get(), nullptr);
        KDKPtr<KOSMetadata> store;
        KDKObjectFactory->CreateMetadata(&store);
        store->SetValue(u"inner", Str(u"value").Get());
        map->SetAt(Bytes({9}).Get(), store.Get());
        tagged->SetMetaData(u"MAP", map.Get(), 3);
        KDKPtr<KOMAnimation> anim;
        tagged->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&anim));
        EXPECT_TRUE(anim->AddPositionAnimation(4, 0.5f, 1.25f, 10, 20, KOM_ANIMATION_STEP_CONTINUOUS));
        EXPECT_TRUE(anim->AddRotationAnimation(4, 2.0f, 1.0f, 90, 0));
        anim->SetAnimationLooping(4, true);

        KOMLayerObject* l = nullptr;
        auto text = Make(factory->CreateRotatedText(400, 100, 700, 160, 10, 1, 0xFF000000, 0, 0xFFFFFFFF, 255,
                                                    u"{\\rtf1 Hello \\b w\u00f6rld\\b0}", &o),
                         o);
        auto layer1 = Make(factory->CreateLayer(List({ink.Get(), brush.Get(), line.Get(), rect.Get(), ellipse.Get(),
                                                      polygon.Get(), hidden.Get(), group.Get(), text.Get()})
                                                    .Get(),
                                                &l),
                           l);
        auto layer2 = Make(factory->CreateLayer(List({tagged.Get()}).Get(), &l), l);
        layer2->SetMetaData(u"NAME", Str(u"Notes").Get(), 3);
        auto layer3 = Make(factory->CreateLayer(List({}).Get(), &l), l);
        layer3->SetVisible(false);

        // One page per background mode; the first holds the layers.
        const uint32_t modes[] = {KOM_BACKGROUND_STRETCH, KOM_BACKGROUND_NONE, KOM_BACKGROUND_PLACE,
                                  KOM_BACKGROUND_CENTER, KOM_BACKGROUND_TILE};
        KDKPtr<KOSList> pages;
        KDKObjectFactory->CreateList(&pages);
        for (uint32_t i = 0; i < 5; ++i) {
            KDKPtr<KOSList> layers;
            if (i == 0)
                layers = List({layer1.Get(), layer2.Get(), layer3.Get()});
            else
                layers = List({Make(factory->CreateLayer(List({}).Get(), &l), l).Get()});
            KOMPageObject* p = nullptr;
            EXPECT_TRUE(factory->CreatePage(1024 + i, 768, i == 1 ? 0xFF202020 : 0xFFFFFFFF, layers.Get(), &p));
            KDKPtr<KOMPageObject> page;
            page.Attach(p);
            if (modes[i] != KOM_BACKGROUND_NONE) {
                auto bg = Make(factory->CreateRectangle(0, 0, 64, 48, 0, 0, 0, 0xFF8080FF, 255, &o), o);
                page->SetBackground(bg.Get(), modes[i]);
            }
            KDKPtr<KOMAnimation> transition;
            page->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&transition));
            KOM_ANIMATION_STEP step{1, KOM_ANIMATION_TRANSPARENCY, 0, 0.0f, 0.75f, {}, {}};
            step.value1.u = 0x80 + i;
            EXPECT_TRUE(transition->AddAnimationStep(&step));
            page->SetMetaData(u"NAME", Str(i == 0 ? u"Intro" : u"Page").Get(), 3);
            if (i == 0) AddAreas(page.Get());
            pages->AddTail(page.Get());
        }
        KOMDocumentObject* d = nullptr;
        EXPECT_TRUE(factory->CreateDocument(pages.Get(), &d));
        KDKPtr<KOMDocumentObject> document;
        document.Attach(d);
        Child<KOMPageObject>(document.Get(), 0, IID_KOMPageObject)->SetCurrentLayerAt(1);
        document->SetCurrentPageAt(2);
        // Links to the fourth page by id, and to an id that is no page.
        auto fourth = Child<KOMObject>(document.Get(), 3, IID_KOMObject);
        std::u16string pageLink = u"page://0x" + kom_ink::ToUtf16([&] {
            char b[16];
            snprintf(b, sizeof b, "%X", fourth->GetId());
            return std::string(b);
        }());
        rect->SetMetaData(u"HYPERLINK", Str(pageLink.c_str()).Get(), 3);
        ellipse->SetMetaData(u"HYPERLINK", Str(u"page://0xFFFFFFFF").Get(), 3);
        document->SetMetaData(u"AUTHOR", Str(u"Ms. \u00c5se \U0001F600").Get(), 3);
        return document;
    }
};

TEST_F(InkSerializerTest, EveryKindRoundTripsAndASecondSaveIsByteIdentical)
{
    auto document = RichDocument();
    const auto first = dir / "lesson.ink";
    ASSERT_EQ(SaveTo(document.Get(), first), 0u);

    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(first, loaded), 0u);
    ASSERT_TRUE(loaded.IsValid());
    EXPECT_EQ(document->Compare(loaded.Get()), 0);
    EXPECT_EQ(Xml(loaded.Get()), Xml(document.Get())) << "everything the writer sees comes back";
    EXPECT_EQ(loaded->GetCurrentPageIndex(), 2);
    EXPECT_FALSE(loaded->CanUndo());

    auto page = Child<KOMPageObject>(loaded.Get(), 0, IID_KOMPageObject);
    ASSERT_TRUE(page.IsValid());
    EXPECT_EQ(page->GetChildCount(), 3u);
    EXPECT_EQ(page->GetCurrentLayerIndex(), 1);
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_STRETCH);
    const uint32_t modes[] = {KOM_BACKGROUND_STRETCH, KOM_BACKGROUND_NONE, KOM_BACKGROUND_PLACE,
                              KOM_BACKGROUND_CENTER, KOM_BACKGROUND_TILE};
    for (uint32_t i = 0; i < 5; ++i) {
        auto p = Child<KOMPageObject>(loaded.Get(), i, IID_KOMPageObject);
        EXPECT_EQ(p->GetBackgroundMode(), modes[i]) << i;
        KDKPtr<KOMObject> bg;
        EXPECT_EQ(p->GetBackground(&bg) && bg.IsValid(), modes[i] != KOM_BACKGROUND_NONE) << i;
        KDKPtr<KOMAnimation> t;
        p->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&t));
        KOM_ANIMATION_STEP step{};
        ASSERT_TRUE(t->GetAnimationStep(1, 0, &step)) << "transition of page " << i;
        EXPECT_EQ(step.value1.u, 0x80 + i);
    }
    KDKPtr<KOMRegion> region;
    ASSERT_TRUE(page->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
    KDKPtr<KOSList> areas;
    ASSERT_TRUE(region->GetAreas(&areas));
    ASSERT_EQ(areas->GetCount(), 2u);
    KOSInterface* head = nullptr;
    ASSERT_TRUE(areas->GetHead(&head));
    KDKPtr<KOMRegionArea> area;
    ASSERT_TRUE(head->QueryInterface(&IID_KOMRegionArea, reinterpret_cast<void**>(&area)));
    uint32_t accept = 0, reject = 0;
    ASSERT_TRUE(area->GetEffectsForAction(1, &accept, &reject));
    EXPECT_EQ(accept, 2u);
    EXPECT_EQ(reject, 3u);
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(area->GetShape(&shape));
    EXPECT_TRUE(shape->Contains(50, 50));
    EXPECT_FALSE(shape->Contains(12, 12)) << "the shape keeps its turn";
    auto layer3 = Child<KOMObject>(page.Get(), 2, IID_KOMObject);
    EXPECT_FALSE(layer3->IsVisible());

    // Both strokes keep their time stamps: the brush stroke through TIMES, the plain one through
    // the data form.
    auto layer1 = Child<KOMObject>(page.Get(), 0, IID_KOMObject);
    for (uint32_t i = 0; i < 2; ++i) {
        auto stroke = Child<KOMStrokeObject>(layer1.Get(), i, IID_KOMStrokeObject);
        ASSERT_TRUE(stroke.IsValid());
        KOSData* times = nullptr;
        ASSERT_TRUE(stroke->GetTimeStamps(&times));
        ASSERT_EQ(times->GetSize(), 12u);
        EXPECT_EQ(static_cast<uint32_t*>(times->GetBuffer())[1], i == 0 ? 16u : 8u);
        EXPECT_EQ(stroke->GetPoints()[1].x, 40.125f);
    }
    EXPECT_FALSE(Child<KOMObject>(layer1.Get(), 6, IID_KOMObject)->IsVisible());

    auto text = Child<KOMTextObject>(layer1.Get(), 8, IID_KOMTextObject);
    ASSERT_TRUE(text.IsValid());
    KDKPtr<KOSString> rich;
    ASSERT_TRUE(text->GetText(&rich));
    EXPECT_EQ(std::u16string(rich->GetBuffer()), u"{\\rtf1 Hello \\b w\u00f6rld\\b0}");

    // Page links name the loaded pages again.
    KDKPtr<KOSObject> linked;
    ASSERT_TRUE(Child<KOMObject>(layer1.Get(), 3, IID_KOMObject)->GetMetaData(u"HYPERLINK", &linked));
    KDKPtr<KOSString> linkText;
    linked->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&linkText));
    EXPECT_EQ(ResolvePageLink(0, linkText.Get(), loaded.Get()), 3);
    ASSERT_TRUE(Child<KOMObject>(layer1.Get(), 4, IID_KOMObject)->GetMetaData(u"HYPERLINK", &linked));
    EXPECT_EQ(std::u16string(As16(linked.Get())), u"page://0xFFFFFFFF");

    auto tagged = Child<KOMObject>(Child<KOMObject>(page.Get(), 1, IID_KOMObject).Get(), 0, IID_KOMObject);
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(tagged->GetMetaData(u"CONTROL", &value));
    EXPECT_EQ(std::u16string(As16(value.Get())), u"tab\there\x0001 <&>");
    EXPECT_FALSE(tagged->GetMetaData(u"TRANSIENT", &value)) << "items marked not to be saved stay out";
    KDKPtr<KOSList> flagged;
    ASSERT_TRUE(tagged->GetMetaDataList(0x8 | 0x40000000, 0, &flagged));
    ASSERT_EQ(flagged->GetCount(), 1u);
    ASSERT_TRUE(tagged->GetMetaData(u"SAVED_ACTIVITY_DATA", &value));
    KDKPtr<KOSXMLElement> activity;
    ASSERT_TRUE(value->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&activity)));
    EXPECT_EQ(activity->Compare(ActivityXml().Get()), 0);
    ASSERT_TRUE(tagged->GetMetaData(u"MAP", &value));
    KDKPtr<KOSMap> map;
    ASSERT_TRUE(value->QueryInterface(&IID_KOSMap, reinterpret_cast<void**>(&map)));
    EXPECT_EQ(map->GetCount(), 3u);
    KOSInterface* inner = nullptr;
    ASSERT_TRUE(map->Lookup(Bytes({9}).Get(), &inner));
    KDKPtr<KOSMetadata> store;
    ASSERT_TRUE(inner->QueryInterface(&IID_KOSMetadata, reinterpret_cast<void**>(&store)));
    KDKPtr<KOSObject> innerValue;
    ASSERT_TRUE(store->GetValue(u"inner", &innerValue));
    EXPECT_EQ(std::u16string(As16(innerValue.Get())), u"value");
    ASSERT_TRUE(tagged->GetMetaData(u"SHAPE", &value));
    KDKPtr<KOSShape> stored;
    ASSERT_TRUE(value->QueryInterface(&IID_KOSShape, reinterpret_cast<void**>(&stored)));
    KDKPtr<KOSShape> turned;
    KDKPtr<KOSTransform> turn;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(15, 5, 5, &turn));
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(0, 0, 10, 20, turn.Get(), &turned));
    for (const KOS_POINTF p : {KOS_POINTF{5, 18}, KOS_POINTF{9, 17}, KOS_POINTF{1, 3}, KOS_POINTF{-2, 15}})
        EXPECT_EQ(stored->Contains(p.x, p.y), turned->Contains(p.x, p.y)) << p.x << "," << p.y;
    ASSERT_TRUE(loaded->GetMetaData(u"AUTHOR", &value));
    EXPECT_EQ(std::u16string(As16(value.Get())), u"Ms. \u00c5se \U0001F600");

    const auto second = dir / "again.ink";
    ASSERT_EQ(SaveTo(loaded.Get(), second), 0u);
    // The two saves may fall in different two-second steps of the entries' dates: those aside,
    // the files are the same bytes.
    const auto withoutDates = [](std::string zip) {
        for (size_t at = 0; at + 16 <= zip.size(); ++at) {
            if (zip.compare(at, 4, "PK\x03\x04") == 0) zip.replace(at + 10, 4, 4, '\0');
            else if (zip.compare(at, 4, "PK\x01\x02") == 0) zip.replace(at + 12, 4, 4, '\0');
        }
        return zip;
    };
    EXPECT_EQ(withoutDates(ReadFile(first)), withoutDates(ReadFile(second)));
}

// Records progress events; while it runs, another thread must be able to change the document.
class ProgressListener final : public KOSEventListener {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsLocked() override { return false; }
    void OnEvent(KOSEvent* event) override
    {
        seen.push_back(*reinterpret_cast<const KOM_SERIALIZER_STATUS*>(event->GetData()));
        if (document != nullptr) {
            auto edit = std::async(std::launch::async, [this] { document->SetCurrentPageAt(0); });
            unlocked = unlocked && edit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
    }
    std::vector<KOM_SERIALIZER_STATUS> seen;
    KOMDocumentObject* document = nullptr;
    bool unlocked = true;
};

TEST_F(InkSerializerTest, SavesReportEachPageBeforeItIsWrittenAndLoadsReportOnce)
{
    auto document = RichDocument();
    ProgressListener listener;
    listener.document = document.Get();
    auto list = List({document.Get()});
    ASSERT_EQ(serializer->Save(list.Get(), U16(dir / "progress.ink").c_str(), 0, 0, nullptr, &listener, 1), 0u);
    EXPECT_TRUE(listener.unlocked) << "the document is not locked while the listener runs";
    ASSERT_EQ(listener.seen.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const auto& status = listener.seen[i];
        EXPECT_EQ(status.state, 2u);
        EXPECT_EQ(status.total, 5u);
        EXPECT_EQ(status.current, i + 1);
        EXPECT_EQ(status.percent, i * 20) << "rising by a fifth a page, from 0";
    }

    ProgressListener loading;
    KDKPtr<KOSList> loaded;
    KDKObjectFactory->CreateList(&loaded);
    ASSERT_EQ(serializer->Load(loaded.Get(), U16(dir / "progress.ink").c_str(), nullptr, &loading, 1), 0u);
    ASSERT_EQ(loading.seen.size(), 1u);
    EXPECT_EQ(loading.seen[0].state, 1u);
    EXPECT_EQ(loading.seen[0].total, 0u);
    EXPECT_EQ(loading.seen[0].current, 0u);
    EXPECT_EQ(loading.seen[0].percent, 0u);

    // Loose objects make one page.
    ProgressListener loose;
    KOMObject* o = nullptr;
    auto rect = Make(factory->CreateRectangle(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 255, &o), o);
    ASSERT_EQ(serializer->Save(List({rect.Get()}).Get(), U16(dir / "loose.ink").c_str(), 0, 0, nullptr, &loose, 1), 0u);
    ASSERT_EQ(loose.seen.size(), 1u);
    EXPECT_EQ(loose.seen[0].current, 1u);
    EXPECT_EQ(loose.seen[0].total, 1u);
}

TEST_F(InkSerializerTest, ContentWithoutADocumentIsSavedAsOnePageOrAsThePagesGiven)
{
    KOMObject* o = nullptr;
    auto rect = Make(factory->CreateRectangle(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 255, &o), o);
    ASSERT_EQ(SaveTo(rect.Get(), dir / "loose.ink"), 0u);
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "loose.ink", loaded), 0u);
    auto page = Child<KOMObject>(loaded.Get(), 0, IID_KOMObject);
    KOS_POINTF a{}, b{};
    float r = 0;
    page->GetRect(&a, &b, &r);
    EXPECT_EQ(b.x - a.x, 1024.0f);
    EXPECT_EQ(b.y - a.y, 768.0f);
    EXPECT_EQ(Child<KOMObject>(Child<KOMObject>(page.Get(), 0, IID_KOMObject).Get(), 0, IID_KOMObject)->Compare(rect.Get()), 0);

    KDKPtr<KOSList> nothing;
    KDKObjectFactory->CreateList(&nothing);
    EXPECT_EQ(serializer->Save(nothing.Get(), U16(dir / "empty.ink").c_str(), 0, 0, nullptr, nullptr, 1), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.ink"));
}

TEST_F(InkSerializerTest, AFailedSaveLeavesThePreviousFileAndNoLeftovers)
{
    auto document = RichDocument();
    const auto path = dir / "keep.ink";
    ASSERT_EQ(SaveTo(document.Get(), path), 0u);
    const std::string before = ReadFile(path);

    KDKPtr<KOSList> nothing;
    KDKObjectFactory->CreateList(&nothing);
    EXPECT_EQ(serializer->Save(nothing.Get(), U16(path).c_str(), 0, 0, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(ReadFile(path), before);

    // A folder that cannot be written: the package cannot be made beside the target.
    const auto locked = dir / "locked";
    std::filesystem::create_directories(locked);
    ASSERT_EQ(SaveTo(document.Get(), locked / "n.ink"), 0u);
    const std::string old = ReadFile(locked / "n.ink");
    ::chmod(locked.c_str(), 0500);
    if (::access(locked.c_str(), W_OK) != 0) { // not when the tests run as root
        EXPECT_EQ(SaveTo(document.Get(), locked / "n.ink"), 1u);
        EXPECT_EQ(ReadFile(locked / "n.ink"), old);
    }
    ::chmod(locked.c_str(), 0700);

    // A read-only notebook is not replaced.
    ::chmod(path.c_str(), 0400);
    if (::access(path.c_str(), W_OK) != 0) {
        EXPECT_EQ(SaveTo(document.Get(), path), 1u);
    }
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), before);

    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary package is left behind";
}

constexpr char kMinimal[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0"><PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" FILLCOLOR="0xFFFFFFFF" BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER>%s</LAYER></PAGE></DOCUMENT></OBJECTS>)";

std::string Minimal(const std::string& layerContent)
{
    std::string s = kMinimal;
    s.replace(s.find("%s"), 2, layerContent);
    return s;
}

struct HostileCase {
    const char* name;
    std::function<std::string()> objectsXml; // null: no objects.xml entry
    uint32_t expected;
    size_t objects; // on the first layer, when loaded
};

TEST_F(InkSerializerTest, HostileAndBrokenPackagesAnswerTheirCodes)
{
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += R"(<GROUP X="0" Y="0" WIDTH="1" HEIGHT="1">)";
    for (int i = 0; i < 300; ++i) deep += "</GROUP>";
    const HostileCase cases[] = {
        {"no objects.xml", nullptr, 4, 0},
        {"not XML", [] { return std::string("PK this is not xml <<"); }, 4, 0},
        {"wrong root", [] { return std::string("<NOTEBOOK><DOCUMENT/></NOTEBOOK>"); }, 4, 0},
        {"no document", [] { return std::string(R"(<OBJECTS VERSION="4.0.0.0"/>)"); }, 4, 0},
        {"newer version", [] { return std::string(R"(<OBJECTS VERSION="5.1.0.0"><DOCUMENT/></OBJECTS>)"); }, 5, 0},
        {"bad version", [] { return std::string(R"(<OBJECTS VERSION="x"><DOCUMENT/></OBJECTS>)"); }, 4, 0},
        {"negative version", [] { return std::string(R"(<OBJECTS VERSION="-1"><DOCUMENT/></OBJECTS>)"); }, 4, 0},
        {"hexadecimal version", [] { return std::string(R"(<OBJECTS VERSION="0x5"><DOCUMENT/></OBJECTS>)"); }, 4, 0},
        {"older version", [] { return std::string(R"(<OBJECTS VERSION="3.2"><DOCUMENT/></OBJECTS>)"); }, 0, 0},
        {"nesting beyond the limit", [&] { return Minimal(deep); }, 4, 0},
        {"entity declarations", [] { return std::string(R"(<!DOCTYPE a [<!ENTITY e "x">]><OBJECTS><DOCUMENT/></OBJECTS>)"); }, 4, 0},
        {"unknown elements and malformed objects are skipped",
         [] {
             return Minimal(R"(<WIDGET/><INK POINTS="1,2,3"/><INK POINTS=""/><POLYGON POINTS="a,b"/>)"
                            R"(<INK STROKESTYLE="1" POINTS="1,1 2,2" TIMES="5 6 7 8 9 10" TIMESDATA="!!"/>)"
                            R"(<RECTANGLE X="1e39" WIDTH="1"/><LINE X="0" Y="0" WIDTH="10" HEIGHT="10" TRANSPARENCY="99999"/>)"
                            R"(<INK STROKESTYLE="1" POINTS="1,1 2,2" TIMES="5 6 7 8 9 10"/>)");
         },
         0, 3},
        {"huge indexes are ignored",
         [] {
             std::string s = Minimal("<LINE/>");
             s.replace(s.find(R"(CURRENTPAGE="0")"), 15, R"(CURRENTPAGE="4294967290")");
             s.replace(s.find(R"(CURRENTLAYER="0")"), 16, R"(CURRENTLAYER="99999999")");
             return s;
         },
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "case.ink";
        std::vector<std::pair<std::u16string, std::string>> entries = {{u"../../escape.txt", "x"}, {u"/abs.txt", "y"}};
        if (c.objectsXml) entries.emplace_back(u"objects.xml", c.objectsXml());
        WriteZip(path, entries);
        KDKPtr<KOMDocumentObject> loaded;
        ASSERT_EQ(LoadFrom(path, loaded), c.expected);
        if (c.expected == 0 && c.objects != 0) {
            auto layer = Child<KOMGroupObject>(Child<KOMObject>(loaded.Get(), 0, IID_KOMObject).Get(), 0,
                                               IID_KOMGroupObject);
            ASSERT_TRUE(layer.IsValid());
            EXPECT_EQ(layer->GetChildCount(), c.objects);
            EXPECT_EQ(loaded->GetCurrentPageIndex(), 0) << "the new document's own current page";
        }
        EXPECT_FALSE(std::filesystem::exists(dir.parent_path().parent_path() / "escape.txt"));
    }
}

TEST_F(InkSerializerTest, FilesThatAreNoPackageOrAreMissingOrTruncated)
{
    KDKPtr<KOMDocumentObject> loaded;
    EXPECT_EQ(LoadFrom(dir / "missing.ink", loaded), 3u);
    std::ofstream(dir / "old.ink", std::ios::binary) << "INKB\x01\x02 an older binary notebook";
    EXPECT_EQ(LoadFrom(dir / "old.ink", loaded), 4u);
    std::ofstream(dir / "empty.ink", std::ios::binary).close();
    EXPECT_EQ(LoadFrom(dir / "empty.ink", loaded), 4u);

    auto document = RichDocument();
    ASSERT_EQ(SaveTo(document.Get(), dir / "full.ink"), 0u);
    const std::string whole = ReadFile(dir / "full.ink");
    for (size_t cut : {whole.size() / 2, whole.size() - 10, size_t{30}}) {
        std::ofstream(dir / "cut.ink", std::ios::binary) << whole.substr(0, cut);
        EXPECT_EQ(LoadFrom(dir / "cut.ink", loaded), 4u) << cut;
    }
    KDKPtr<KOSList> list;
    KDKObjectFactory->CreateList(&list);
    EXPECT_EQ(serializer->Load(nullptr, U16(dir / "full.ink").c_str(), nullptr, nullptr, 1), 1u);
}

TEST_F(InkSerializerTest, TheHandMadeNotebookLoadsIntoTheExpectedObjects)
{
    const auto fixture = std::filesystem::path(KAVRA_INK_FIXTURES) / "golden-objects.xml";
    const std::string xml = ReadFile(fixture);
    ASSERT_FALSE(xml.empty()) << fixture;
    WriteZip(dir / "golden.ink", {{u"objects.xml", xml}});
    KDKPtr<KOMDocumentObject> loaded;
    ASSERT_EQ(LoadFrom(dir / "golden.ink", loaded), 0u);
    ASSERT_EQ(loaded->GetChildCount(), 2u);
    EXPECT_EQ(loaded->GetCurrentPageIndex(), 1);

    auto page = Child<KOMPageObject>(loaded.Get(), 0, IID_KOMPageObject);
    EXPECT_EQ(page->GetFillColor(), 0xFFFFFFF0u);
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_CENTER);
    auto layer = Child<KOMGroupObject>(page.Get(), 0, IID_KOMGroupObject);
    ASSERT_EQ(layer->GetChildCount(), 4u);

    auto ink = Child<KOMStrokeObject>(layer.Get(), 0, IID_KOMStrokeObject);
    ASSERT_TRUE(ink.IsValid());
    EXPECT_EQ(ink->GetPointCount(), 3u);
    EXPECT_EQ(ink->GetLineColor(), 0xFFFF0000u);
    EXPECT_EQ(ink->GetLineWidth(), 1.0f) << "LINEWIDTH defaults to 1";
    EXPECT_EQ(ink->GetTransparency(), 255u);
    KOSData* times = nullptr;
    ASSERT_TRUE(ink->GetTimeStamps(&times));
    ASSERT_EQ(times->GetSize(), 12u);
    EXPECT_EQ(static_cast<uint32_t*>(times->GetBuffer())[2], 0u) << "a missing TIMES value reads as 0";
    EXPECT_EQ(static_cast<uint32_t*>(times->GetBuffer())[1], 15u);

    auto polygon = Child<KOMVariablePointObject>(layer.Get(), 1, IID_KOMVariablePointObject);
    ASSERT_TRUE(polygon.IsValid());
    EXPECT_EQ(polygon->GetType(), KOM_TYPE_POLYGON);
    EXPECT_EQ(polygon->GetPoints()[2].y, 30.5f);
    EXPECT_EQ(polygon->GetFillColor(), 0xFF00FF00u);
    EXPECT_EQ(polygon->GetTransparency(), 128u);

    auto group = Child<KOMGroupObject>(layer.Get(), 2, IID_KOMGroupObject);
    ASSERT_TRUE(group.IsValid());
    EXPECT_EQ(group->GetChildCount(), 2u);
    auto line = Child<KOMObject>(layer.Get(), 3, IID_KOMObject);
    EXPECT_EQ(line->GetType(), KOM_TYPE_LINE);
    EXPECT_FALSE(line->IsVisible());
    KDKPtr<KOSObject> link;
    ASSERT_TRUE(line->GetMetaData(u"HYPERLINK", &link));
    EXPECT_EQ(std::u16string(As16(link.Get())), u"https://example.org/a?b=1&c=2");

    auto second = Child<KOMPageObject>(loaded.Get(), 1, IID_KOMPageObject);
    KDKPtr<KOSObject> name;
    ASSERT_TRUE(second->GetMetaData(u"NAME", &name));
    EXPECT_EQ(std::u16string(As16(name.Get())), u"Zw\u00f6lf");
}

} // namespace
