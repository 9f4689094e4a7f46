// Pasting through a clipboard manager that hands out prepared content: where objects land, one
// undo step for several pages, one vote question per layer, pages and page properties, files;
// and copying page properties.
#include <cmath>
#include <limits>

#include "HelperTest.h"
#include "KOSRefCounted.h"
#include "KOMHyperlinks.h"
#include "KOMPaste.h"
#include "kdk/KDKObjectFunctions.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMRegionArea.h"

namespace {

// Hands out fresh copies of the prepared content on every read, as a clipboard does.
class FakeClipboardManager final : public KOSRefCounted<KOMClipboardManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMClipboardManager, IID_KOSInterface);
    }
    bool ReadObjects(KWSClipboard*, KOMObject* firstTarget, uint32_t accepted, uint32_t options, KOSList** out,
                     bool* fromFiles, KOSString** unplayable) override
    {
        *out = nullptr;
        lastFirstTarget = firstTarget;
        lastOptions = options;
        lastOuts = {fromFiles, unplayable};
        if (!content.IsValid() || (accepted & kind) == 0) return false;
        KDKPtr<KOSObject> copy;
        if (!KDKCloneCollection(content.Get(), &copy)) return false;
        return copy->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(out));
    }
    uint32_t GetPasteContentKind(KWSClipboard*, uint32_t accepted, bool* ownFormat) override
    {
        *ownFormat = own;
        return (accepted & kind) != 0 ? kind : 0;
    }
    void RenderFormat(KWSClipboard*, uint32_t, uint32_t) override {}
    void StoreObjects(uint32_t, uint32_t, uint32_t, KOSList*) override {}
    void RenderObjectsToBitmap(KOSList*, uint32_t, KGSImage** out) override { *out = nullptr; }
    uint32_t GetDropEffect(uint32_t) override { return 0; }
    uint32_t GetDropContentKind(KWSClipboard*, uint32_t, bool*) override { return 0; }
    void ClearDragObjects(bool) override {}

    KDKPtr<KOSList> content;
    uint32_t kind = 0;
    bool own = true;
    KOMObject* lastFirstTarget = nullptr;
    uint32_t lastOptions = 0;
    std::pair<bool*, KOSString**> lastOuts;

};

constexpr uint32_t kAll = KOM_PASTE_OBJECTS | KOM_PASTE_PAGES | KOM_PASTE_PAGE_PROPERTIES | KOM_PASTE_FILES;

class Paste : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        clipboard.Attach(new FakeClipboardManager);
        ASSERT_TRUE(editorCore.root->RegisterService(&IID_KOMClipboardManager, clipboard.Get()));
    }
    void TearDown() override
    {
        editorCore.root->UnregisterService(&IID_KOMClipboardManager);
        clipboard.Release();
        HelperTest::TearDown();
    }
    void Offer(std::initializer_list<KOSInterface*> items, uint32_t kind, bool own = true)
    {
        clipboard->content = ListOf(items);
        clipboard->kind = kind;
        clipboard->own = own;
    }
    static KOSRECT Rect(KOMObject* object)
    {
        KOS_POINTF a{}, b{};
        float angle = 0;
        object->GetRect(&a, &b, &angle);
        return {a.x, a.y, b.x, b.y};
    }
    static KDKPtr<KOMObject> ChildAt(KOMGroupObject* group, uint32_t index)
    {
        KDKPtr<KOMObject> child;
        group->GetChild(index, &child);
        return child;
    }
    KDKPtr<KOMObject> Question()
    {
        KDKPtr<KOMObject> object = NewRectangle();
        SetText(object.Get(), u"MM_VOTE_QUESTION", u"<QUESTION/>");
        return object;
    }

    KDKPtr<FakeClipboardManager> clipboard;
};

TEST_F(Paste, ACopyOnItsOwnPageLandsFivePixelsOnEachTime)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMPageObject> page = PageAt(document.Get(), 0);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(page.Get());
    KDKPtr<KOMObject> original = NewRectangle(10, 10, 60, 40);
    layer->AddObject(original.Get());
    Offer({original.Get()}, KOM_PASTE_OBJECTS);

    bool fromFiles = false;
    KOSString* unplayable = nullptr;
    for (float shift : {5.0f, 10.0f}) {
        KDKPtr<KOSList> pasted;
        EXPECT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, kAll, nullptr, &pasted, &fromFiles,
                                     &unplayable),
                  1u);
        ASSERT_TRUE(pasted.IsValid());
        std::vector<KOSInterface*> items = Items(pasted.Get());
        ASSERT_EQ(items.size(), 1u);
        KDKPtr<KOMObject> copy = KOMQuery<KOMObject>(items[0], IID_KOMObject);
        EXPECT_EQ(layer->GetChildIndex(copy.Get()), static_cast<int32_t>(layer->GetChildCount()) - 1);
        const KOSRECT r = Rect(copy.Get());
        EXPECT_NEAR(r.left, 10 + shift, 1e-3);
        EXPECT_NEAR(r.top, 10 + shift, 1e-3);
    }
    EXPECT_EQ(clipboard->lastFirstTarget, static_cast<KOMObject*>(page.Get()));
    EXPECT_EQ(clipboard->lastOptions, 0x101u);
    EXPECT_EQ(clipboard->lastOuts, (std::pair<bool*, KOSString**>{&fromFiles, &unplayable}));

    // At a 2:1 view the step is 2.5 page units.
    KDKPtr<KOSTransform> zoom;
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(2, 2, &zoom));
    KDKPtr<KOMObject> another = NewRectangle(10, 10, 60, 40);
    const KOS_POINTF offset = GetPasteOffset(layer.Get(), false, ListOf({another.Get()}).Get(), 1024, 768, zoom.Get());
    EXPECT_NEAR(offset.x, 2.5f, 1e-3);
    EXPECT_NEAR(offset.y, 2.5f, 1e-3);
}

TEST_F(Paste, DegenerateViewsEndTheSearchForAFreePlace)
{
    KDKPtr<KOMPageObject> page = NewPage();
    KDKPtr<KOMLayerObject> layer = CurrentLayer(page.Get());
    KDKPtr<KOMObject> original = NewRectangle(10, 10, 60, 40);
    layer->AddObject(original.Get());
    KDKPtr<KOMObject> copy = NewRectangle(10, 10, 60, 40);
    KDKPtr<KOSList> objects = ListOf({copy.Get()});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An infinite scale maps every window point to one page point (a step of 0), a huge one gives
    // a step too small to move the offset.
    for (double scale : {nan, 0.0, std::numeric_limits<double>::infinity(), 1e30}) {
        KDKPtr<KOSTransform> view;
        ASSERT_TRUE(KDKGeometryFactory->CreateScaling(scale, scale, &view));
        const KOS_POINTF offset = GetPasteOffset(layer.Get(), false, objects.Get(), 1024, 768, view.Get());
        EXPECT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y)) << scale;
    }
    EXPECT_EQ(Rect(copy.Get()).left, 10) << "the objects end where they started";

    KDKPtr<KOSTransform> identity;
    ASSERT_TRUE(KDKGeometryFactory->CreateIdentity(&identity));
    const KOS_POINTF centred = GetPasteOffset(layer.Get(), true, ListOf({}).Get(), 1024, 768, identity.Get());
    EXPECT_EQ(centred.x, 512);
    EXPECT_EQ(centred.y, 384);
}

TEST_F(Paste, ForeignContentIsCentredAndOwnContentKeepsItsPlace)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMPageObject> page = PageAt(document.Get(), 0);
    KDKPtr<KOMObject> picture = NewRectangle(0, 0, 100, 50);
    Offer({picture.Get()}, KOM_PASTE_OBJECTS, false);
    KDKPtr<KOSList> pasted;
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, kAll, nullptr, &pasted, 0, 0), 1u);
    const KOSRECT r = Rect(KOMQuery<KOMObject>(Items(pasted.Get())[0], IID_KOMObject).Get());
    EXPECT_NEAR((r.left + r.right) / 2, 512, 1e-3);
    EXPECT_NEAR((r.top + r.bottom) / 2, 384, 1e-3);

    KDKPtr<KOMObject> own = NewRectangle(300, 200, 340, 260);
    Offer({own.Get()}, KOM_PASTE_OBJECTS, true);
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, kAll, nullptr, &pasted, 0, 0), 1u);
    const KOSRECT o = Rect(KOMQuery<KOMObject>(Items(pasted.Get())[0], IID_KOMObject).Get());
    EXPECT_EQ(o.left, 300);
    EXPECT_EQ(o.top, 200);

    // Nothing of an accepted kind, or no target page.
    EXPECT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, KOM_PASTE_PAGES, nullptr, &pasted, 0, 0),
              0u);
    EXPECT_FALSE(pasted.IsValid());
    const uint32_t before = CurrentLayer(page.Get())->GetChildCount();
    EXPECT_EQ(PasteFromClipboard(document.Get(), ListOf({}).Get(), 0, kAll, nullptr, &pasted, 0, 0), 1u);
    EXPECT_EQ(CurrentLayer(page.Get())->GetChildCount(), before);
}

TEST_F(Paste, SeveralPagesGetTheirOwnCopiesInOneUndoStep)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(3);
    KDKPtr<KOMObject> shape = NewRectangle();
    Offer({shape.Get()}, KOM_PASTE_OBJECTS);
    document->ClearUndo();
    KDKPtr<KOSList> targets = ListOf({PageAt(document.Get(), 0).Get(), PageAt(document.Get(), 1).Get(),
                                      PageAt(document.Get(), 2).Get()});
    KDKPtr<KOSList> pasted;
    ASSERT_EQ(PasteFromClipboard(document.Get(), targets.Get(), 0, kAll, nullptr, &pasted, 0, 0), 1u);
    EXPECT_FALSE(pasted.IsValid()) << "nothing to select across pages";
    std::vector<KOMObject*> copies;
    for (uint32_t i = 0; i < 3; ++i) {
        KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(document.Get(), i).Get());
        ASSERT_EQ(layer->GetChildCount(), 1u);
        copies.push_back(ChildAt(layer.Get(), 0).Get());
    }
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_NE(copies[1], copies[2]);
    document->Undo();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(CurrentLayer(PageAt(document.Get(), i).Get())->GetChildCount(), 0u);
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(Paste, VoteQuestionsStayOnePerLayer)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMPageObject> page = PageAt(document.Get(), 0);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(page.Get());
    KDKPtr<KOMObject> q1 = Question(), q2 = Question(), q3 = Question();
    SetText(q3.Get(), u"NAME", u"third");
    Offer({q1.Get(), q2.Get(), q3.Get()}, KOM_PASTE_OBJECTS);
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, kAll, nullptr, nullptr, 0, 0), 1u);
    ASSERT_EQ(layer->GetChildCount(), 1u);
    EXPECT_EQ(Text(ChildAt(layer.Get(), 0).Get(), u"NAME"), u"third");

    // Another question replaces it, and one undo brings the old one back.
    KDKPtr<KOMObject> fresh = Question();
    SetText(fresh.Get(), u"NAME", u"fresh");
    Offer({fresh.Get()}, KOM_PASTE_OBJECTS);
    document->ClearUndo();
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({page.Get()}).Get(), 0, kAll, nullptr, nullptr, 0, 0), 1u);
    ASSERT_EQ(layer->GetChildCount(), 1u);
    EXPECT_EQ(Text(ChildAt(layer.Get(), 0).Get(), u"NAME"), u"fresh");
    document->Undo();
    ASSERT_EQ(layer->GetChildCount(), 1u);
    EXPECT_EQ(Text(ChildAt(layer.Get(), 0).Get(), u"NAME"), u"third");
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(Paste, PagesAreInsertedAndTheirLinksPinned)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(2, {u"Intro"});
    KDKPtr<KOMPageObject> a = NewPage(), b = NewPage();
    KDKPtr<KOMObject> linked = NewRectangle();
    SetText(linked.Get(), u"HYPERLINK", u"page://\"Intro\"");
    CurrentLayer(a.Get())->AddObject(linked.Get());
    Offer({a.Get(), b.Get()}, KOM_PASTE_PAGES);
    document->ClearUndo();
    KDKPtr<KOSList> inserted;
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({}).Get(), 1, kAll, nullptr, &inserted, 0, 0), 2u);
    ASSERT_EQ(document->GetChildCount(), 4u);
    std::vector<KOSInterface*> pages = Items(inserted.Get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(document->GetChildIndex(KOMQuery<KOMObject>(pages[0], IID_KOMObject).Get()), 1);
    EXPECT_EQ(document->GetChildIndex(KOMQuery<KOMObject>(pages[1], IID_KOMObject).Get()), 2);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(document.Get(), 1).Get());
    const std::u16string link = Text(ChildAt(layer.Get(), 0).Get(), u"HYPERLINK");
    EXPECT_EQ(link.rfind(u"page://0x", 0), 0u) << Narrow(link);
    EXPECT_EQ(ResolvePageLink(link.c_str(), document.Get(), true), 0);
    document->Undo();
    EXPECT_EQ(document->GetChildCount(), 2u);
}

TEST_F(Paste, PagePropertiesReachEveryTargetPage)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(3);
    KDKPtr<KOMPageObject> source = NewPage();
    source->SetFillColor(0xFF112233);
    source->SetBackground(NewRectangle(0, 0, 8, 8).Get(), KOM_BACKGROUND_TILE);
    CurrentLayer(source.Get())->AddObject(NewRectangle(1, 2, 3, 4).Get());
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(0, 0, 50, 50, nullptr, &shape));
    KDKPtr<KOMRegionArea> area;
    ASSERT_TRUE(factory->CreateRegionArea(shape.Get(), u"zone", u"", 0, &area));
    KOMQuery<KOMRegion>(source.Get(), IID_KOMRegion)->AddArea(area.Get());
    Offer({source.Get()}, KOM_PASTE_PAGE_PROPERTIES);
    document->ClearUndo();

    KDKPtr<KOMPageObject> first = PageAt(document.Get(), 1), second = PageAt(document.Get(), 2);
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({first.Get(), second.Get()}).Get(), 0, kAll, nullptr, nullptr,
                                 0, 0),
              4u);
    for (KOMPageObject* page : {first.Get(), second.Get()}) {
        KDKPtr<KOMObject> background;
        EXPECT_TRUE(page->GetBackground(&background) && background.IsValid());
        EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_TILE);
        EXPECT_EQ(CurrentLayer(page)->GetChildCount(), 1u);
        EXPECT_TRUE(KOMQuery<KOMRegion>(page, IID_KOMRegion)->HasAreas());
        EXPECT_EQ(page->GetFillColor(), 0xFFFFFFFFu) << "0x2E leaves the fill colour";
    }
    document->Undo();
    for (KOMPageObject* page : {first.Get(), second.Get()}) {
        EXPECT_EQ(page->GetBackgroundMode(), KOM_BACKGROUND_NONE);
        EXPECT_EQ(CurrentLayer(page)->GetChildCount(), 0u);
        EXPECT_FALSE(KOMQuery<KOMRegion>(page, IID_KOMRegion)->HasAreas());
    }
    EXPECT_FALSE(document->CanUndo());

    // Without a target page the page is inserted when pages are accepted, else nothing happens.
    EXPECT_EQ(PasteFromClipboard(document.Get(), ListOf({}).Get(), 0, KOM_PASTE_PAGE_PROPERTIES, nullptr, nullptr, 0,
                                 0),
              0u);
    EXPECT_EQ(document->GetChildCount(), 3u);
    EXPECT_EQ(PasteFromClipboard(document.Get(), ListOf({}).Get(), 3, kAll, nullptr, nullptr, 0, 0), 2u);
    EXPECT_EQ(document->GetChildCount(), 4u);
}

TEST_F(Paste, FilesGoBackToTheCaller)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOSString> file;
    KOMMakeString(u"/home/t/a.png", &file);
    Offer({file.Get()}, KOM_PASTE_FILES);
    KDKPtr<KOSList> files;
    ASSERT_EQ(PasteFromClipboard(document.Get(), ListOf({PageAt(document.Get(), 0).Get()}).Get(), 0, kAll, nullptr,
                                 &files, 0, 0),
              8u);
    std::vector<KOSInterface*> items = Items(files.Get());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(KOMText(KOMQuery<KOSString>(items[0], IID_KOSString).Get()), u"/home/t/a.png");
}

TEST_F(Paste, CopyPagePropertiesTakesOnlyTheChosenOnes)
{
    KDKPtr<KOMPageObject> source = NewPage(), target = NewPage();
    source->SetBackground(NewRectangle(0, 0, 8, 8).Get(), KOM_BACKGROUND_TILE);
    source->SetFillColor(0xFF445566);
    SetText(source.Get(), u"NAME", u"Template");
    KDKPtr<KOSString> scratch;
    KOMMakeString(u"scratch", &scratch);
    source->SetMetaData(u"SCRATCH", scratch.Get(), KOM_METADATA_NOT_SAVED);
    KDKPtr<KOMAnimation> from = KOMQuery<KOMAnimation>(source.Get(), IID_KOMAnimation);
    ASSERT_TRUE(from->AddFillColorAnimation(1, 0, 1, 0xFF000000, 0));
    target->SetBackground(nullptr, KOM_BACKGROUND_CENTER);
    KDKPtr<KOMAnimation> to = KOMQuery<KOMAnimation>(target.Get(), IID_KOMAnimation);
    ASSERT_TRUE(to->AddTransparencyAnimation(1, 0, 2, 10, 0));

    CopyPageProperties(target.Get(), source.Get(), KOM_PAGE_COPY_BACKGROUND);
    KDKPtr<KOMObject> background;
    EXPECT_TRUE(target->GetBackground(&background) && background.IsValid());
    EXPECT_EQ(target->GetBackgroundMode(), KOM_BACKGROUND_CENTER) << "the mode stays";
    EXPECT_EQ(target->GetFillColor(), 0xFFFFFFFFu);

    CopyPageProperties(target.Get(), source.Get(), KOM_PAGE_COPY_FILL | KOM_PAGE_COPY_METADATA | KOM_PAGE_COPY_TRANSITION);
    EXPECT_EQ(target->GetFillColor(), 0xFF445566u);
    EXPECT_EQ(Text(target.Get(), u"NAME"), u"Template");
    EXPECT_EQ(Text(target.Get(), u"SCRATCH"), u"");
    ASSERT_EQ(to->GetAnimationStepCount(1), 1u);
    KOM_ANIMATION_STEP step{};
    ASSERT_TRUE(to->GetAnimationStep(1, 0, &step));
    EXPECT_EQ(step.kind, KOM_ANIMATION_FILL_COLOR);

    KDKPtr<KOMPageObject> plain = NewPage();
    CopyPageProperties(target.Get(), plain.Get(), KOM_PAGE_COPY_TRANSITION);
    EXPECT_EQ(to->GetAnimationStepCount(1), 0u) << "a source without steps clears the transition";
}

} // namespace
