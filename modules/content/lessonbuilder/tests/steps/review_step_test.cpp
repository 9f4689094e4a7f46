// The review step: where the choice pool's items go, the page it builds from the choices (captions,
// items and their metadata) and what Finish adds (objective panel, regions, saved activity).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ActivityPool.h"
#include "KICReviewActivityStep.h"
#include "StepTest.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICContentModel.h"
#include "kom/KOMContainers.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMRegionArea.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kws/KWSTextWindow.h"

namespace {

using Layout = KICReviewActivityStep::HomeLayout;

TEST(ReviewHomeLocations, RowsCellsAndShift)
{
    const float pool[4] = {0, 0, 1000, 300};
    const Layout eight = KICReviewActivityStep::LayoutHomes(pool, nullptr, 8);
    EXPECT_EQ(eight.perRow, 8u);
    EXPECT_EQ(eight.rows, 1u);
    ASSERT_EQ(eight.homes.size(), 8u);
    EXPECT_EQ(eight.homes[7].top, eight.homes[0].top);
    const struct {
        uint32_t count, perRow, shifted;
    } rows[] = {{9, 5, 1}, {10, 5, 0}, {16, 8, 0}};
    for (const auto& c : rows) {
        const Layout two = KICReviewActivityStep::LayoutHomes(pool, nullptr, c.count);
        EXPECT_EQ(two.rows, 2u) << c.count;
        EXPECT_EQ(two.perRow, c.perRow) << c.count;
        ASSERT_EQ(two.homes.size(), c.count);
        const float step = two.homes[1].left - two.homes[0].left;
        EXPECT_GT(two.homes[c.perRow].top, two.homes[0].bottom) << c.count;
        EXPECT_FLOAT_EQ(two.homes[c.perRow].left - two.homes[0].left, c.shifted ? step / 2 : 0) << c.count;
    }
    // Cells at most 250, and within the first category's area.
    const float wide[4] = {0, 0, 2000, 1000};
    const Layout large = KICReviewActivityStep::LayoutHomes(wide, nullptr, 2);
    EXPECT_EQ(large.cellWidth, 250);
    EXPECT_EQ(large.cellHeight, 250);
    const float area[4] = {0, 0, 100, 80};
    const Layout narrow = KICReviewActivityStep::LayoutHomes(wide, area, 2);
    EXPECT_EQ(narrow.cellWidth, 90);
    EXPECT_EQ(narrow.cellHeight, 70);
    EXPECT_EQ(narrow.homes[0].right - narrow.homes[0].left, 90);
    // An empty pool: nothing to lay out.
    EXPECT_TRUE(KICReviewActivityStep::LayoutHomes(pool, nullptr, 0).homes.empty());
}

class ReviewStepTest : public StepTest {
protected:
    void SetUp() override
    {
        StepTest::SetUp();
        ASSERT_TRUE(StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects)));
    }
    void TearDown() override
    {
        step.Release();
        service.Release();
        objects.Release();
        StepTest::TearDown();
    }
    KDKPtr<KICItem> Item(KIC_ITEM_TYPE type, const std::u16string& key, const std::u16string& name)
    {
        KDKPtr<KICItem> item;
        item.Attach(new KICItemImpl(++ids, type, nullptr));
        item->SetName(KIC_NAME_KEY, key.c_str());
        item->SetName(u"en_us", name.c_str());
        item->SetPluralName(u"en_us", name.c_str());
        return item;
    }
    // A template with the pool at (0, 420, 800, 180) and two categories named `first` and
    // `second` of the topic COLOR, with areas 400 by 400 (flags 0x10000001); a choice pool of
    // `count` text items; feedback `feedback`.
    void Prepare(const std::u16string& first, const std::u16string& second, int count, uint16_t feedback = 0,
                 KICAssetBase* pictures = nullptr)
    {
        info = MakeTemplate(folder + "/review.kwt", R"(<T><ID>sort-two</ID><CHOICEPOOL OBJECT_INDEX="0"/>
<OBJECTIVE>Sort the colours</OBJECTIVE><TOPIC><CATEGORY OBJECT_INDEX="1"><AREA OBJECT_INDEX="3" FLAGS="0x10000001"/>
</CATEGORY><CATEGORY OBJECT_INDEX="2"><AREA OBJECT_INDEX="4" FLAGS="0x10000001"/></CATEGORY></TOPIC></T>)");
        info->SetObjectBounds(0, 0, 420, 800, 180, nullptr);
        info->SetObjectBounds(1, 0, 0, areaWidth, 40, nullptr);
        info->SetObjectBounds(2, 400, 0, areaWidth, 40, nullptr);
        info->SetObjectBounds(3, 0, 0, areaWidth, 400, nullptr);
        info->SetObjectBounds(4, 400, 0, areaWidth, 400, nullptr);
        KDKPtr<KICItem> colour = Item(KIC_ITEM_TYPE_ATTRIBUTE, u"COLOR", u"Colour");
        KDKPtr<KICItem> values[2] = {Item(KIC_ITEM_TYPE_VALUE, u"V1", first), Item(KIC_ITEM_TYPE_VALUE, u"V2", second)};
        KIC_TOPIC_DATA topic = info->GetTopic(0);
        topic.ChosenAttribute = colour;
        for (uint32_t c = 0; c < 2; ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            category.ChosenValue = values[c];
            topic.Categories.SetAt(c, category);
        }
        info->SetTopic(0, topic);
        // The pool: entities of both values through the data service.
        for (int i = 0; i < count; ++i)
            entities.push_back(Item(KIC_ITEM_TYPE_ENTITY, u"E" + std::u16string(1, char16_t(u'A' + i)),
                                    i == 0 ? u"Hippopotamus" : u"Item " + std::u16string(1, char16_t(u'A' + i))));
        KDKPtr<KOSList> pool;
        const int32_t mode = pictures != nullptr ? KIC_ACTIVITY_MODE_IMAGE : KIC_ACTIVITY_MODE_TEXT;
        ASSERT_TRUE(MakeTextPool(colour.Get(), {values[0], values[1]}, entities, service, pool, pictures, mode));
        poolCount = pool->GetCount();
        KICActivityData* data = manager->activity.Get();
        info->AddRef();
        data->SetTemplate(info.Get());
        data->SetMode(mode);
        data->SetFeedback(feedback);
        data->SetChoicePool(pool.Get());
        KDKPtr<KOSList> members, layers;
        members.Attach(KICNewList());
        layers.Attach(KICNewList());
        KDKPtr<KOMObject> leftover;
        objects->CreateRectangle(10, 10, 50, 50, 1, 0xFF000000, 0, 0, 0xFF, &leftover);
        members->AddTail(leftover.Get());
        KDKPtr<KOMLayerObject> layer;
        ASSERT_TRUE(objects->CreateLayer(members.Get(), &layer));
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, layers.Get(), &page));
        data->SetTemplatePage(page.Get());
        if (!step.IsValid()) step.Attach(new KICReviewActivityStep(manager.Get()));
        ASSERT_EQ(step->Initialize(data, nullptr, false), 0);
    }
    std::vector<KDKPtr<KOMObject>> LayerObjects()
    {
        std::vector<KDKPtr<KOMObject>> out;
        KDKPtr<KOMLayerObject> layer;
        if (step->GetPage() == nullptr || !step->GetPage()->GetCurrentLayer(&layer)) return out;
        for (uint32_t i = 0; i < layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (layer->GetChild(i, &child)) out.push_back(child);
        }
        return out;
    }
    static std::vector<uint8_t> Bytes(KOMObject* object, const char16_t* key)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!object->GetMetaData(key, &value) || !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }
    static std::string Text(KOMObject* object)
    {
        KDKPtr<KOMTextObject> text;
        KDKPtr<KOSString> rich;
        if (!object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) || !text->GetText(&rich))
            return {};
        return kpl::ToUtf8(rich->GetBuffer());
    }
    std::string Objective()
    {
        KDKPtr<KWSTextWindow> box;
        KDKPtr<KOSString> text;
        step->GetTextBox()->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&box));
        box->GetWindowText(&text);
        return kpl::ToUtf8(text->GetBuffer());
    }
    void SetObjective(const std::u16string& text)
    {
        KDKPtr<KWSTextWindow> box;
        step->GetTextBox()->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&box));
        box->SetWindowText(text.c_str());
    }

    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<KICTemplateInfo> info;
    KDKPtr<KICActivityDataService> service;
    KDKPtr<KICReviewActivityStep> step;
    std::vector<KDKPtr<KICItem>> entities;
    uint32_t poolCount = 0;
    int32_t ids = 0;
    float areaWidth = 400;
};

TEST_F(ReviewStepTest, ThePageHoldsCaptionsAndItemsWithTheirMetadata)
{
    Prepare(u"Red", u"Blue", 4);
    ASSERT_EQ(poolCount, 4u);
    const auto layer = LayerObjects();
    // The old object went; two captions and four items came.
    ASSERT_EQ(layer.size(), 6u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Bytes(layer[i].Get(), u"LOCKED"), std::vector<uint8_t>{1}) << i;
        EXPECT_EQ(Bytes(layer[i].Get(), u"HOME_LOCATION_INDEX").size(), 0u);
    }
    EXPECT_NE(Text(layer[0].Get()).find("Red"), std::string::npos);
    EXPECT_EQ(Text(layer[0].Get()).find("Colour"), std::string::npos);
    std::vector<uint16_t> indexes;
    float bottom = -1;
    for (size_t i = 2; i < layer.size(); ++i) {
        KOMObject* item = layer[i].Get();
        const std::vector<uint8_t> index = Bytes(item, u"HOME_LOCATION_INDEX");
        ASSERT_EQ(index.size(), 2u);
        indexes.push_back(static_cast<uint16_t>(index[0] | index[1] << 8));
        const std::vector<uint8_t> home = Bytes(item, u"HOME_LOCATION");
        ASSERT_EQ(home.size(), 16u);
        float r[4];
        std::memcpy(r, home.data(), 16);
        KOSRECT bounds{};
        item->GetBoundingRect(&bounds);
        EXPECT_EQ(r[0], bounds.left);
        EXPECT_EQ(r[3], bounds.bottom);
        // One row: every item ends on the same line.
        if (bottom >= 0) {
            EXPECT_EQ(bounds.bottom, bottom);
        }
        bottom = bounds.bottom;
        KDKPtr<KOSObject> name, values;
        ASSERT_TRUE(item->GetMetaData(u"ENTITY_NAME", &name));
        KDKPtr<KOSString> key;
        ASSERT_TRUE(name->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&key)));
        EXPECT_EQ(kpl::ToUtf8(key->GetBuffer()).substr(0, 1), "E");
        EXPECT_TRUE(item->GetMetaData(u"COLOR", &values));
    }
    EXPECT_EQ(indexes, (std::vector<uint16_t>{0, 1, 2, 3}));
    // One long name makes every item text smaller.
    EXPECT_LT(step->GetItemFontSize(), KICReviewActivityStep::kLargestFont);
    EXPECT_GE(step->GetItemFontSize(), KICReviewActivityStep::kSmallestFont);
}

TEST_F(ReviewStepTest, NumericCategoriesNameTheirTopic)
{
    for (const char16_t* first : {u"1/2", u"25%", u"3.5"}) {
        Prepare(first, u"3/4", 2);
        const auto layer = LayerObjects();
        ASSERT_GE(layer.size(), 2u);
        EXPECT_NE(Text(layer[1].Get()).find("Colour: 3/4"), std::string::npos) << kpl::ToUtf8(first);
    }
    // A word first keeps plain captions even when a later one is a number.
    Prepare(u"Red", u"10", 2);
    EXPECT_EQ(Text(LayerObjects()[1].Get()).find("Colour"), std::string::npos);
}

// Captions share their topic's size; one that never fits ends at 8 points.
TEST_F(ReviewStepTest, CaptionsShrinkToEightPointsAtMost)
{
    Prepare(u"Supercalifragilistic", u"Blue", 2);
    const auto size = [this](size_t i) {
        const std::string text = Text(LayerObjects()[i].Get());
        const size_t at = text.find("\\fs");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 3);
    };
    EXPECT_GT(size(0), 16);
    EXPECT_EQ(size(0), size(1));
    // Too narrow for a name of many words at any size: 8 points, taller than its box.
    areaWidth = 30;
    Prepare(u"A name of many words", u"Blue", 2);
    EXPECT_EQ(size(0), 16);
    EXPECT_EQ(size(1), 16);
}

// The fixed clip goes to the bottom-left corner, locked, once mediakit's store holds it.
TEST_F(ReviewStepTest, TheFixedClipWhenTheStoreHoldsIt)
{
    Prepare(u"Red", u"Blue", 2);
    ASSERT_EQ(LayerObjects().size(), 4u);
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> common;
    ASSERT_TRUE(KDKSystem->GetFileSystem(&files) && files->ChangeDirectory(KOS_FOLDER_COMMON_DATA) &&
                files->GetCurrentDirectory(&common));
    const std::filesystem::path store = std::filesystem::path(kpl::ToUtf8(common->GetBuffer())) / "mediakit" / "clips";
    std::filesystem::create_directories(store);
    const std::filesystem::path clip = store / (kpl::ToUtf8(KICReviewActivityStep::kClipId) + "-1.wav");
    std::ofstream(clip, std::ios::binary) << "RIFF";
    ASSERT_EQ(step->Initialize(manager->activity.Get(), nullptr, false), 0);
    std::filesystem::remove(clip);
    const auto layer = LayerObjects();
    ASSERT_EQ(layer.size(), 5u);
    KOS_POINTF first{}, second{};
    float rotation = 0;
    layer.back()->GetRect(&first, &second, &rotation);
    EXPECT_EQ(first.x, 15);
    EXPECT_EQ(first.y, 714);
    EXPECT_EQ(second.x, 60);
    EXPECT_EQ(second.y, 759);
    EXPECT_EQ(Bytes(layer.back().Get(), u"LOCKED"), std::vector<uint8_t>{1});
}

TEST_F(ReviewStepTest, TheObjectiveBoxKeepsItsText)
{
    Prepare(u"Red", u"Blue", 2);
    KDKPtr<KWSEditWindow> edit;
    ASSERT_TRUE(step->GetTextBox()->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&edit)));
    EXPECT_EQ(edit->GetTextLimit(), 450);
    EXPECT_EQ(Objective(), "Sort the colours");
    SetObjective(u"Mine");
    // Back and Next again: the page is rebuilt, the objective stays.
    ASSERT_EQ(step->Initialize(manager->activity.Get(), nullptr, false), 0);
    EXPECT_EQ(Objective(), "Mine");
    EXPECT_EQ(LayerObjects().size(), 4u);
}

TEST_F(ReviewStepTest, AnEmptyPoolPlacesNoItems)
{
    Prepare(u"Red", u"Blue", 2);
    KDKPtr<KOSList> empty;
    empty.Attach(KICNewList());
    manager->activity->SetChoicePool(empty.Get());
    ASSERT_EQ(step->Initialize(manager->activity.Get(), nullptr, false), 0);
    EXPECT_TRUE(step->GetHomeLocations().empty());
    EXPECT_EQ(LayerObjects().size(), 2u);
}

// A picture whose asset gives no object is left out of the rows and their metadata; the others
// keep their places and indexes; a picture activity keeps the category flags.
TEST_F(ReviewStepTest, PicturesWithoutAnObjectAreLeftOut)
{
    KDKPtr<PictureAssets> pictures;
    pictures.Attach(new PictureAssets());
    pictures->objects[u"[EA]"] = nullptr;
    for (const char16_t* tag : {u"[EB]", u"[EC]"})
        pictures->objects[tag] = [] {
            KDKPtr<KOMObjectFactory> factory;
            StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&factory));
            KDKPtr<KOMObject> rect;
            factory->CreateRectangle(0, 0, 40, 20, 1, 0xFF000000, 0, 0xFF00FF00, 0xFF, &rect);
            return rect;
        };
    Prepare(u"Red", u"Blue", 3, 0, pictures.Get());
    ASSERT_EQ(poolCount, 3u);
    const auto layer = LayerObjects();
    ASSERT_EQ(layer.size(), 4u);
    std::vector<uint16_t> indexes;
    for (size_t i = 2; i < layer.size(); ++i) {
        const std::vector<uint8_t> index = Bytes(layer[i].Get(), u"HOME_LOCATION_INDEX");
        ASSERT_EQ(index.size(), 2u);
        indexes.push_back(static_cast<uint16_t>(index[0] | index[1] << 8));
        // Fitted to the picture's 2:1 aspect inside its home location.
        KOSRECT r{};
        layer[i]->GetBoundingRect(&r);
        EXPECT_NEAR((r.right - r.left) / (r.bottom - r.top), 2, 0.1);
        EXPECT_EQ(Bytes(layer[i].Get(), u"HOME_LOCATION").size(), 16u);
    }
    // Both pictured items are placed; which two of the three indexes depends on the shuffle.
    EXPECT_EQ(indexes.size(), 2u);
    EXPECT_NE(indexes[0], indexes[1]);
    SetObjective(u"");
    step->StoreChoices(manager->activity.Get());
    KDKPtr<KOMRegion> region;
    ASSERT_TRUE(step->GetPage()->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
    KDKPtr<KOSList> areas;
    ASSERT_TRUE(region->GetAreas(&areas));
    auto* category = static_cast<KOMRegionArea*>(KICElements<KOSInterface>(areas.Get()).back());
    EXPECT_NE(category->GetFlags() & 0x10000000u, 0u);
}

TEST_F(ReviewStepTest, FinishAddsThePanelRegionsAndTheSavedActivity)
{
    Prepare(u"Red", u"Blue", 2);
    // Only spaces: no panel, an empty objective.
    SetObjective(u"   ");
    step->StoreChoices(manager->activity.Get());
    EXPECT_EQ(U8(manager->activity->GetObjective()), "");
    for (const auto& object : LayerObjects()) EXPECT_NE(object->GetType(), 0x100u);
    // The regions: the pool's and one per category.
    KDKPtr<KOMRegion> region;
    ASSERT_TRUE(step->GetPage()->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
    KDKPtr<KOSList> areas;
    ASSERT_TRUE(region->GetAreas(&areas));
    std::vector<std::string> seen;
    for (KOSInterface* element : KICElements<KOSInterface>(areas.Get())) {
        auto* area = static_cast<KOMRegionArea*>(element);
        std::string line = std::to_string(area->GetFlags());
        KDKPtr<KOSString> name, value;
        area->GetName(&name);
        area->GetValue(&value);
        line += ":" + kpl::ToUtf8(name->GetBuffer()) + "=" + kpl::ToUtf8(value->GetBuffer());
        for (uint32_t action : {1u, 2u}) {
            uint32_t accept = 0, reject = 0;
            if (area->GetEffectsForAction(action, &accept, &reject))
                line += " " + std::to_string(action) + "=" + std::to_string(accept) + "," + std::to_string(reject);
        }
        seen.push_back(line);
    }
    // Immediate feedback; a text activity clears 0x10000000 of the category flags.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(seen[0].find(':')), ":= 1=1,1 2=4,4");
    for (size_t i = 1; i < 3; ++i) {
        const uint32_t flags = static_cast<uint32_t>(std::stoul(seen[i].substr(0, seen[i].find(':'))));
        EXPECT_EQ(flags & 0x10000000u, 0u) << seen[i];
        EXPECT_EQ(flags & 1u, 1u) << seen[i];
        // Named by the topic's key, which the pieces carry as metadata, valued by the category's.
        EXPECT_EQ(seen[i].substr(seen[i].find(':')), ":COLOR=V" + std::to_string(i) + " 1=2,3");
    }
    // The saved activity names the template by its ID.
    KDKPtr<KOSObject> saved;
    ASSERT_TRUE(step->GetPage()->GetMetaData(u"SAVED_ACTIVITY_DATA", &saved));
    KDKPtr<KOSXMLElement> element;
    ASSERT_TRUE(saved->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)));
    KDKPtr<KOSString> id;
    ASSERT_TRUE(element->GetAttribute(u"TEMPLATE", &id));
    EXPECT_EQ(kpl::ToUtf8(id->GetBuffer()), "sort-two");
}

TEST_F(ReviewStepTest, TheObjectivePanelSlidesIn)
{
    Prepare(u"Red", u"Blue", 2, 1);
    // A picture item that is a group stays when the panel is made.
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(step->GetPage()->GetCurrentLayer(&layer));
    KDKPtr<KOSList> members;
    members.Attach(KICNewList());
    KDKPtr<KOMObject> part;
    objects->CreateRectangle(0, 0, 10, 10, 1, 0xFF000000, 0, 0, 0xFF, &part);
    members->AddTail(part.Get());
    KDKPtr<KOMGroupObject> picture;
    ASSERT_TRUE(objects->CreateGroup(0, 0, 10, 10, 0, members.Get(), &picture));
    layer->AddObject(picture.Get());
    std::u16string objective(500, u'x');
    objective[10] = u'\t';
    SetObjective(objective);
    step->StoreChoices(manager->activity.Get());
    const auto objects = LayerObjects();
    ASSERT_GE(objects.size(), 2u);
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return o.Get() == picture.Get(); }));
    KOMObject* panel = objects.back().Get();
    EXPECT_EQ(panel->GetType(), 0x100u);
    KOSRECT r{};
    panel->GetBoundingRect(&r);
    EXPECT_NEAR(r.right - r.left, 500, 1);
    // At rest only the tab shows, at the page's bottom.
    EXPECT_NEAR(r.top, 600 - 60, 1);
    KDKPtr<KOSObject> click, sets;
    ASSERT_TRUE(panel->GetMetaData(u"ONCLICK", &click));
    KDKPtr<KOSString> onclick;
    ASSERT_TRUE(click->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&onclick)));
    EXPECT_EQ(kpl::ToUtf8(onclick->GetBuffer()), "ANIMATION");
    ASSERT_TRUE(panel->GetMetaData(u"ANIMATION", &sets));
    KDKPtr<KOSArray> array;
    ASSERT_TRUE(sets->QueryInterface(&IID_KOSArray, reinterpret_cast<void**>(&array)));
    ASSERT_EQ(array->GetCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        KOSInterface* element = nullptr;
        ASSERT_TRUE(array->GetAt(i, &element));
        KDKPtr<KOSData> set;
        ASSERT_TRUE(element->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&set)));
        ASSERT_EQ(set->GetSize(), 4u);
        uint32_t value = 0;
        std::memcpy(&value, set->GetBuffer(), 4);
        EXPECT_EQ(value, i == 0 ? 4u : 8u);
    }
    EXPECT_EQ(Bytes(panel, u"LOCKED"), std::vector<uint8_t>{1});
    // The text: the tab widened to four spaces, cut to 450 characters.
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(panel->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)));
    // The frame: the module's corner pictures in its corners, white inside.
    KDKPtr<KOMObject> frameObject;
    KDKPtr<KOMImageObject> frameImage;
    KDKPtr<KGSImage> corner;
    KGSImage* frame = nullptr;  // lent by the image object
    KDKPtr<KGSBitmapImage> frameBits, cornerBits;
    ASSERT_TRUE(group->GetChild(0, &frameObject));
    ASSERT_TRUE(frameObject->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&frameImage)));
    ASSERT_TRUE(frameImage->GetImage(&frame) && frame != nullptr);
    ASSERT_TRUE(KDKGetImage(u"IMAGE_OBJECTIVE_BOTTOM_RIGHT", &corner));
    ASSERT_TRUE(frame->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&frameBits)));
    ASSERT_TRUE(corner->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&cornerBits)));
    const uint32_t fw = frame->GetWidth(), fh = frame->GetHeight();
    ASSERT_EQ(fw, 500u);
    std::vector<uint32_t> framePixels(static_cast<size_t>(fw) * fh), cornerPixels(25 * 25);
    ASSERT_TRUE(frameBits->GetPixels(framePixels.data()));
    ASSERT_TRUE(cornerBits->GetPixels(cornerPixels.data()));
    for (uint32_t y = 0; y < 25; ++y)
        for (uint32_t x = 0; x < 25; ++x)
            ASSERT_EQ(framePixels[static_cast<size_t>(fh - 25 + y) * fw + fw - 25 + x], cornerPixels[y * 25 + x]) << x << "," << y;
    EXPECT_EQ(framePixels[static_cast<size_t>(fh / 2) * fw + fw / 2], 0xFFFFFFFFu);
    std::string text;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        KDKPtr<KOSObject> mark;
        if (group->GetChild(i, &child) && child->GetMetaData(u"OBJECTIVE_TEXT", &mark)) text = Text(child.Get());
    }
    const std::string kept = std::string(10, 'x') + "    " + std::string(436, 'x');
    ASSERT_NE(text.find(kept), std::string::npos);
    EXPECT_NE(text[text.find(kept) + kept.size()], 'x');
    EXPECT_EQ(U8(manager->activity->GetObjective()).size(), 500u);
    // Delayed feedback: the categories' effects.
    KDKPtr<KOMRegion> region;
    ASSERT_TRUE(step->GetPage()->QueryInterface(&IID_KOMRegion, reinterpret_cast<void**>(&region)));
    KDKPtr<KOSList> areas;
    ASSERT_TRUE(region->GetAreas(&areas));
    auto* last = static_cast<KOMRegionArea*>(KICElements<KOSInterface>(areas.Get()).back());
    uint32_t accept = 0, reject = 0;
    ASSERT_TRUE(last->GetEffectsForAction(2, &accept, &reject));
    EXPECT_EQ(accept, 2u);
    EXPECT_EQ(reject, 3u);
}

// The objective panel's height follows its text alone: the frame is (15 + 25 + 5 + t) * 1.2 high,
// rounded up, where t is the text's wrapped height at 460 plus 1, rounded up; the text lies 15
// under the tab, t high, and the tab's top is 60 above the page's bottom, whatever the pool.
TEST_F(ReviewStepTest, TheObjectivePanelsHeightFollowsItsText)
{
    std::u16string words;
    while (words.size() < 600) words += u"sort every animal into its home ";
    const struct {
        int pool;
        std::u16string objective;
    } cases[] = {{2, u"Sort them"}, {9, u"Sort them"}, {16, u"Sort them"},
                 {2, words.substr(0, 120)}, {9, words.substr(0, 300)}, {16, words}};
    KDKPtr<KGSGraphics> measure;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure));
    const KDKString font = KDKGetDefaultFontName();
    std::vector<uint32_t> heights;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pool) + " items, " + std::to_string(c.objective.size()) + " characters");
        entities.clear();
        Prepare(u"Red", u"Blue", c.pool);
        ASSERT_EQ(poolCount, static_cast<uint32_t>(c.pool));
        SetObjective(c.objective);
        step->StoreChoices(manager->activity.Get());
        KDKPtr<KOMGroupObject> group;
        ASSERT_TRUE(LayerObjects().back()->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)));
        // The Part's formula over the text as the panel shows it (at most 450 characters, a line break after).
        KDKPtr<KOSString> rich;
        std::u16string shown = c.objective;
        while (!shown.empty() && shown.back() == u' ') shown.pop_back();
        shown = shown.substr(0, 450) + u"\n";
        ASSERT_TRUE(KDKGraphicsFactory->CreateRichText(shown.c_str(), font.GetBuffer(), 12, 0xFF000000, 0, 8, &rich));
        const float t = std::ceil(measure->GetRichTextHeight(rich->GetBuffer(), 460) + 1);
        const float height = std::ceil((15 + 25 + 5 + t) * 1.2f);
        KDKPtr<KOMObject> frameObject, textObject;
        KDKPtr<KOMImageObject> frameImage;
        KGSImage* frame = nullptr; // lent by the image object
        ASSERT_TRUE(group->GetChild(0, &frameObject) && group->GetChild(2, &textObject));
        ASSERT_TRUE(frameObject->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&frameImage)));
        ASSERT_TRUE(frameImage->GetImage(&frame) && frame != nullptr);
        EXPECT_EQ(frame->GetWidth(), 500u);
        EXPECT_EQ(frame->GetHeight(), static_cast<uint32_t>(height));
        // The group spans the tab's top to 60 + H below it; the text lies 15 inside the frame's
        // sides and about 15 under the tab (the group's rectangle is a unit taller than the tab
        // and frame it holds, which the object model stretches to fill it).
        KOSRECT g{}, f{}, text{};
        group->GetBoundingRect(&g);
        frameObject->GetBoundingRect(&f);
        textObject->GetBoundingRect(&text);
        EXPECT_NEAR(g.top, 600 - 60, 0.01);
        EXPECT_NEAR(g.bottom, 600 - 60 + 60 + height, 0.01);
        EXPECT_NEAR(g.left, 150, 0.01);
        EXPECT_NEAR(g.right, 650, 0.01);
        EXPECT_NEAR(f.bottom, g.bottom, 0.01);
        EXPECT_NEAR(f.top, g.top + 60 - 1, 1);
        EXPECT_NEAR(text.top, g.top + 60 + 15, 1);
        EXPECT_NEAR(text.left, f.left + 15, 0.01);
        EXPECT_NEAR(text.right, f.right - 25, 0.01);
        heights.push_back(frame->GetHeight());
    }
    // One line of text whatever the pool; longer objectives make taller panels.
    ASSERT_EQ(heights.size(), 6u);
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_EQ(heights[0], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    EXPECT_LT(heights[3], heights[4]);
    EXPECT_LT(heights[4], heights[5]);
}

} // namespace
