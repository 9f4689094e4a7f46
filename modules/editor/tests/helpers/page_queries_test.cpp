// Blank pages and documents, clearing page properties in one undo step, interactive mode's
// device, and the recognizer ids.
#include "FakeDeviceOperations.h"
#include "HelperTest.h"
#include "KOSRefCounted.h"
#include "UnusedInteractiveOperations.h"
#include "KOMPageQueries.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMRegionArea.h"

namespace {

class PageQueries : public HelperTest {
protected:
    KDKPtr<KOMObject> Background()
    {
        KDKPtr<KOMObject> image = NewRectangle(0, 0, 10, 10);
        return image;
    }
    void AddRegion(KOMPageObject* page)
    {
        KDKPtr<KOSShape> shape;
        ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(0, 0, 50, 50, nullptr, &shape));
        KDKPtr<KOMRegionArea> area;
        ASSERT_TRUE(factory->CreateRegionArea(shape.Get(), u"zone", u"", 0, &area));
        KOMQuery<KOMRegion>(page, IID_KOMRegion)->AddArea(area.Get());
    }
};

TEST_F(PageQueries, BlankPagesAndDocuments)
{
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(CreateBlankPage(&page));
    EXPECT_TRUE(IsPageBlank(page.Get()));
    KOS_POINTF a{}, b{};
    float angle = 0;
    page->GetRect(&a, &b, &angle);
    EXPECT_EQ(b.x - a.x, 1024);
    EXPECT_EQ(b.y - a.y, 768);
    EXPECT_EQ(page->GetChildCount(), 1u);
    EXPECT_EQ(page->GetCurrentLayerIndex(), 0);

    // Objects on a layer that is not current do not count.
    KDKPtr<KOMLayerObject> second;
    ASSERT_TRUE(factory->CreateLayer(nullptr, &second));
    second->AddObject(NewRectangle().Get());
    page->AddLayer(second.Get());
    EXPECT_TRUE(IsPageBlank(page.Get()));
    page->SetCurrentLayerAt(1);
    EXPECT_FALSE(IsPageBlank(page.Get()));
    page->SetCurrentLayerAt(0);
    AddRegion(page.Get());
    EXPECT_FALSE(IsPageBlank(page.Get())) << "a region";

    KDKPtr<KOMPageObject> background;
    ASSERT_TRUE(CreateBlankPage(&background));
    background->SetBackground(nullptr, KOM_BACKGROUND_PLACE);
    EXPECT_FALSE(IsPageBlank(background.Get()));

    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    EXPECT_TRUE(IsDocumentBlank(document.Get()));
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(document.Get(), 0).Get());
    const KOS_POINTF points[] = {{10, 10}, {40, 30}, {80, 20}};
    KDKPtr<KOMObject> stroke;
    ASSERT_TRUE(factory->CreateStroke(points, 3, 2, 0xFF000000, 255, 0, nullptr, &stroke));
    layer->AddObject(stroke.Get());
    EXPECT_FALSE(IsDocumentBlank(document.Get()));
    document->Undo();
    EXPECT_EQ(layer->GetChildCount(), 0u);
    EXPECT_FALSE(IsDocumentBlank(document.Get())) << "the stroke can be redone";
    EXPECT_FALSE(IsDocumentBlank(NewDocument(2).Get()));
}

TEST_F(PageQueries, ClearingPropertiesIsOneUndoStep)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMPageObject> page = PageAt(document.Get(), 0);
    page->SetFillColor(0xFF336699);
    page->SetBackground(Background().Get(), KOM_BACKGROUND_CENTER);
    CurrentLayer(page.Get())->AddObject(NewRectangle().Get());
    AddRegion(page.Get());
    SetText(page.Get(), u"NAME", u"Quiz");
    KDKPtr<KOSString> kept;
    KOMMakeString(u"kept", &kept);
    page->SetMetaData(u"SCRATCH", kept.Get(), KOM_METADATA_NOT_SAVED);
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(page.Get(), IID_KOMAnimation);
    ASSERT_TRUE(animation.IsValid());
    ASSERT_TRUE(animation->AddFillColorAnimation(1, 0, 1, 0xFF000000, 0));
    document->ClearUndo();

    ClearPageProperties(page.Get(), 0x6F);
    EXPECT_FALSE(IsPageBlank(page.Get())) << "the background mode is 0x11";
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_PLACE);
    KDKPtr<KOMObject> none;
    EXPECT_FALSE(page->GetBackground(&none) && none.IsValid());
    EXPECT_EQ(page->GetFillColor(), 0xFFFFFFFFu);
    EXPECT_EQ(CurrentLayer(page.Get())->GetChildCount(), 0u);
    EXPECT_FALSE(KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion)->HasAreas());
    EXPECT_EQ(Text(page.Get(), u"NAME"), u"");
    EXPECT_EQ(Text(page.Get(), u"SCRATCH"), u"kept");
    EXPECT_EQ(animation->GetAnimationStepCount(1), 1u) << "0x6F keeps the transition";

    document->Undo();
    EXPECT_EQ(page->GetFillColor(), 0xFF336699u);
    EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_CENTER);
    EXPECT_EQ(CurrentLayer(page.Get())->GetChildCount(), 1u);
    EXPECT_TRUE(KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion)->HasAreas());
    EXPECT_EQ(Text(page.Get(), u"NAME"), u"Quiz");
    EXPECT_FALSE(document->CanUndo()) << "one step undid it all";

    ClearPageProperties(page.Get(), KOM_PAGE_CLEAR_ANIMATIONS);
    EXPECT_EQ(animation->GetAnimationStepCount(KOM_ANIMATION_ALL_SETS), 0u);
}

TEST_F(PageQueries, BackgroundBitsClearImageAndModeSeparately)
{
    const struct {
        uint32_t flags;
        bool imageKept;
        uint32_t mode;
    } cases[] = {
        {0x02, false, KOM_BACKGROUND_NONE},
        {0x04, true, KOM_BACKGROUND_PLACE},
        {0x06, false, KOM_BACKGROUND_PLACE},
        {0x01, true, KOM_BACKGROUND_CENTER},
    };
    for (const auto& c : cases) {
        KDKPtr<KOMPageObject> page = NewPage();
        page->SetBackground(Background().Get(), KOM_BACKGROUND_CENTER);
        ClearPageProperties(page.Get(), c.flags);
        KDKPtr<KOMObject> image;
        page->GetBackground(&image);
        EXPECT_EQ(image.IsValid(), c.imageKept) << c.flags;
        EXPECT_EQ(page->GetBackgroundMode(), c.mode) << c.flags;
    }
}

// A recognizer that only has a kind and an id.
class FakeRecognizer final : public KOSRefCounted<KOMInkRecognizer> {
public:
    explicit FakeRecognizer(uint32_t kind) : m_kind(kind) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMInkRecognizer, IID_KOSInterface);
    }
    bool GetName(KOSString** out) override { return KOMMakeString(u"fake", out); }
    uint32_t GetId() override { return id; }
    uint32_t GetKind() override { return m_kind; }
    bool Recognize(KOSCollection*, KOSList** out, uint32_t, uint32_t) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t id = 0;

private:
    uint32_t m_kind;
};

TEST_F(PageQueries, RecognizerIdsAreFoundOnceAndKept)
{
    KDKPtr<KOMInkRecognitionManager> manager = KOMRootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOSList> present;
    const bool had = manager->GetRecognizers(1, &present, 1);
    KDKPtr<FakeRecognizer> shapes;
    shapes.Attach(new FakeRecognizer(1));
    ASSERT_TRUE(manager->AddRecognizer(shapes.Get(), &shapes->id));
    const int32_t expected = had ? GetRecognizerId(1) : static_cast<int32_t>(shapes->id);
    EXPECT_EQ(GetRecognizerId(1), expected);
    EXPECT_NE(expected, -1);
    ASSERT_TRUE(manager->RemoveRecognizer(shapes->id));
    EXPECT_EQ(GetRecognizerId(1), expected) << "kept for the process";
    EXPECT_EQ(GetRecognizerId(7), -1);
}

// A device class of a given style.
class StyledClass final : public KOMEditorCounted<UnusedClassOperations> {
public:
    explicit StyledClass(uint32_t style) : m_style(style) {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetStyle() override { return m_style; }

private:
    uint32_t m_style;
};

// A device with a unique id, a class or none, and child devices.
class TreeDevice final : public KOMEditorCounted<UnusedDeviceOperations> {
public:
    explicit TreeDevice(uint32_t uniqueId) : m_uniqueId(uniqueId) {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetUniqueID() override { return m_uniqueId; }
    uint32_t GetStyle() override { return 0; }
    bool IsConnected() override { return true; }
    uint32_t GetRelationship() override { return 0; }
    bool GetDeviceClass(KCSDeviceClass** out) override
    {
        *out = deviceClass.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetChildren(KOSArray** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateArray(out)) return false;
        for (const KDKPtr<TreeDevice>& child : children) (*out)->Add(static_cast<KCSDevice*>(child.Get()));
        return true;
    }
    KDKPtr<KCSDeviceClass> deviceClass;
    std::vector<KDKPtr<TreeDevice>> children;

private:
    uint32_t m_uniqueId;
};

// Interactive mode with a device of its own, recording what it is told.
class FakeInteractiveMode final : public KOMEditorCounted<UnusedInteractiveOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KISManager, IID_KOSInterface);
    }
    bool SetEnabled(bool on) override
    {
        switches.push_back(on);
        return accepts;
    }
    bool GetDevice(KCSDevice** out) override
    {
        *out = device.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    KDKPtr<KCSDevice> device;
    std::vector<bool> switches;
    bool accepts = true;
};

TEST_F(PageQueries, TheInteractiveDeviceIsTheServicesDeviceByUniqueId)
{
    KDKPtr<TreeDevice> board;
    board.Attach(new TreeDevice(7));
    // Without the service nothing is the interactive device and nothing can be switched off.
    EXPECT_FALSE(IsInteractiveDevice(board.Get(), false));
    EXPECT_FALSE(DisableInteractiveMode());

    KDKPtr<FakeInteractiveMode> interactive;
    interactive.Attach(new FakeInteractiveMode);
    ASSERT_TRUE(KDKRoot->RegisterService(&IID_KISManager, interactive.Get()));
    EXPECT_FALSE(IsInteractiveDevice(board.Get(), false)) << "the service drives no device";

    // Another object with the same unique id counts; a combined device (no class) whose child
    // has a writing surface counts only when flagged devices are not skipped.
    interactive->device.Attach(new TreeDevice(7));
    KDKPtr<TreeDevice> combined;
    combined.Attach(new TreeDevice(7));
    combined->children.emplace_back().Attach(new TreeDevice(8));
    combined->children.back()->deviceClass.Attach(new StyledClass(0x8));
    KDKPtr<TreeDevice> other;
    other.Attach(new TreeDevice(9));
    const struct {
        const char* name;
        KCSDevice* device;
        bool skipFlagged;
        bool expected;
    } cases[] = {
        {"same id", board.Get(), false, true},
        {"same id, skipping flagged, not flagged", board.Get(), true, true},
        {"another id", other.Get(), false, false},
        {"combined with a flagged child", combined.Get(), false, true},
        {"combined with a flagged child, skipping flagged", combined.Get(), true, false},
        {"no device", nullptr, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInteractiveDevice(c.device, c.skipFlagged), c.expected) << c.name;

    EXPECT_TRUE(DisableInteractiveMode());
    interactive->accepts = false;
    EXPECT_FALSE(DisableInteractiveMode()) << "the service's answer is the answer";
    EXPECT_EQ(interactive->switches, (std::vector<bool>{false, false}));
    EXPECT_TRUE(KDKRoot->UnregisterService(&IID_KISManager));
}

TEST_F(PageQueries, OnlyTheExactLocaleIdEnUsIsTheDefault)
{
    const struct {
        const char16_t* locale;
        bool expected;
    } cases[] = {
        {u"en_us", true}, {u"EN_US", false}, {u"en_US", false}, {u"en-us", false},
        {u"en_us ", false}, {u"en", false},  {u"de_de", false}, {u"", false}, {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDefaultLocaleId(c.locale), c.expected) << "case " << (&c - cases);

    // The system's own locale gives the same answer as its id.
    KDKPtr<KOSString> locale;
    ASSERT_TRUE(KDKSystem->GetLocale(&locale));
    EXPECT_EQ(IsDefaultLocale(), IsDefaultLocaleId(locale->GetBuffer()));
}

} // namespace
