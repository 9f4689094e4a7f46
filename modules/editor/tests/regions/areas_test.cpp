// Cutting a page's areas into sub-areas, the rules of the sub-areas, finding sub-areas and pieces,
// and the document changes the manager follows.
#include "RegionTest.h"

namespace {

struct DecompositionCase {
    const char* what;
    KOSRECT first, second;
    // The sub-areas in array order: their rectangle and how many areas cover each.
    std::vector<std::pair<KOSRECT, size_t>> expected;
};

} // namespace

TEST_F(RegionTest, AreasAreCutIntoSubAreas)
{
    const DecompositionCase cases[] = {
        {"inside with room on every side: the old sub-area shrinks, copies keep the full-height strips",
         {0, 0, 200, 100}, {50, 30, 150, 70},
         {{{50, 30, 150, 70}, 2}, {{0, 0, 50, 100}, 1}, {{150, 0, 200, 100}, 1}}},
        {"an overlap of 10 or less: a separate sub-area overlapping the old one",
         {0, 0, 100, 100}, {95, 0, 200, 100},
         {{{0, 0, 100, 100}, 1}, {{95, 0, 200, 100}, 1}}},
        {"identical rectangles: one sub-area with both areas",
         {0, 0, 100, 100}, {100, 100, 0, 0},
         {{{0, 0, 100, 100}, 2}}},
        {"a partial overlap: the common part, the old one's rest and the new one's rest",
         {0, 0, 100, 100}, {50, 0, 200, 100},
         {{{50, 0, 100, 100}, 2}, {{0, 0, 50, 100}, 1}, {{100, 0, 200, 100}, 1}}},
    };
    for (const DecompositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KOMRegion> region = Region();
        region->RemoveAllAreas();
        AddArea(c.first, u"colour", u"red");
        AddArea(c.second, u"colour", u"blue");
        KSARegionManager* m = MakeManager();
        ASSERT_EQ(m->GetSubAreaCount(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(ShapeRect(m->GetSubArea(i)), c.expected[i].first) << i;
            EXPECT_EQ(m->GetSubArea(i)->AreaCount(), c.expected[i].second) << i;
        }
        // Where both areas cover a sub-area, its one rule requires both values.
        const auto& rules = m->GetSubArea(0)->Rules();
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules.begin()->second->GetValues().size(), c.expected[0].second);
    }
}

TEST_F(RegionTest, RemovingAreasTakesValuesAndEmptySubAreasAway)
{
    KDKPtr<KOMRegionArea> a = AddArea({0, 0, 100, 100}, u"colour", u"red");
    KDKPtr<KOMRegionArea> b = AddArea({0, 0, 100, 100}, u"colour", u"red");
    KDKPtr<KOMRegionArea> lone = AddArea({300, 0, 400, 100}, u"shape", u"round");
    KSARegionManager* m = MakeManager();
    ASSERT_EQ(m->GetSubAreaCount(), 2u);
    KDKPtr<KOMObject> blue = AddPiece({400, 400, 420, 420}, u"colour", {u"blue"});
    EXPECT_EQ(m->GetSubArea(0)->MatchObject(blue.Get()), KSA_MATCH_REJECTED);

    m->RemoveArea(lone.Get());
    EXPECT_EQ(m->GetSubAreaCount(), 1u) << "the only area's sub-area goes";
    m->RemoveArea(a.Get());
    ASSERT_EQ(m->GetSubAreaCount(), 1u);
    EXPECT_TRUE(m->GetSubArea(0)->Rules().at(u"colour")->GetValues().empty())
        << "one of two equal areas takes the value with it";
    EXPECT_EQ(m->GetSubArea(0)->MatchObject(blue.Get()), KSA_MATCH_SATISFIED)
        << "a rule without values is satisfied by any value under its name";
    m->RemoveArea(b.Get());
    EXPECT_EQ(m->GetSubAreaCount(), 0u);
}

TEST_F(RegionTest, PiecesMatchRulesCaseSensitivelyAndCompletely)
{
    AddArea({0, 0, 100, 100}, u"colour", u"red");
    AddArea({0, 0, 100, 100}, u"shape", u"round");
    KSARegionManager* m = MakeManager();
    ASSERT_EQ(m->GetSubAreaCount(), 1u);
    struct {
        const char* what;
        std::vector<std::pair<const char16_t*, std::vector<const char16_t*>>> attributes;
        uint32_t match;
    } cases[] = {
        {"none of the names", {{u"size", {u"big"}}}, KSA_MATCH_NONE},
        {"every rule", {{u"colour", {u"blue", u"red"}}, {u"shape", {u"round"}}}, KSA_MATCH_SATISFIED},
        {"Red is not red", {{u"colour", {u"Red"}}, {u"shape", {u"round"}}}, KSA_MATCH_REJECTED},
        {"one rule of two", {{u"colour", {u"red"}}}, KSA_MATCH_REJECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KOMObject> piece = AddPiece({200, 200, 220, 220}, nullptr, {});
        for (const auto& [name, values] : c.attributes) SetValues(piece.Get(), name, values);
        EXPECT_EQ(m->GetSubArea(0)->MatchObject(piece.Get()), c.match);
        EXPECT_EQ(m->IsObjectInAnySubArea(piece.Get()), c.match != KSA_MATCH_NONE);
    }
}

TEST_F(RegionTest, OverlappingSubAreasAnswerLaterByPointEarlierByRules)
{
    AddArea({0, 0, 100, 100}, u"colour", u"red");
    AddArea({95, 0, 200, 100}, u"colour", u"red");
    KSARegionManager* m = MakeManager();
    ASSERT_EQ(m->GetSubAreaCount(), 2u);
    KDKPtr<KSARegionSubArea> at;
    ASSERT_TRUE(m->FindSubAreaAt({97, 50}, &at));
    EXPECT_EQ(at.Get(), m->GetSubArea(1));
    KDKPtr<KOMObject> red = AddPiece({300, 300, 320, 320}, u"colour", {u"red"});
    EXPECT_EQ(m->FindMatchingSubArea(red.Get()), m->GetSubArea(0));
    EXPECT_FALSE(m->FindSubAreaAt({150, 150}, &at));
    EXPECT_FALSE(at.IsValid());
}

TEST_F(RegionTest, OnlyWholeHomeRectanglesMakePiecesInContainerOrder)
{
    KDKPtr<KOMObject> first = AddPiece({0, 0, 10, 10}, nullptr, {});
    KDKPtr<KOMObject> shortHome = AddPiece({20, 0, 30, 10}, nullptr, {});
    SetHome(shortHome.Get(), {20, 0, 30, 10}, 12);
    KDKPtr<KOMObject> inner = AddPiece({40, 0, 50, 10}, nullptr, {});
    KDKPtr<KOSList> members;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&members));
    members->AddTail(inner.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(layer->GroupObjects(members.Get(), &group, 1));
    SetHome(group.Get(), {40, 0, 50, 10});

    KSARegionManager* m = MakeManager();
    KOSRECT home{};
    EXPECT_FALSE(KSARegionManager::GetHomeLocation(shortHome.Get(), &home)) << "12 bytes are no rectangle";
    KDKPtr<KOSList> pieces;
    ASSERT_TRUE(m->CollectHomedObjects(page.Get(), &pieces));
    std::vector<KOSInterface*> order;
    KDKPtr<KOSEnumeration> items;
    ASSERT_TRUE(pieces->GetEnumeration(&items));
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        order.push_back(item);
    }
    KDKPtr<KOMObject> child;
    group->GetChild(0, &child);
    const std::vector<KOSInterface*> expected = {first.Get(), group.Get(), child.Get()};
    EXPECT_EQ(order, expected) << "a container comes before its children";
}

TEST_F(RegionTest, TheManagerFollowsAreasOfTheCurrentPageOnly)
{
    KSARegionManager* m = MakeManager();
    EXPECT_FALSE(m->IsInitialized()) << "a page without areas is not initialised";
    AddArea({0, 0, 100, 100}, u"colour", u"red");
    EXPECT_TRUE(m->IsInitialized());
    EXPECT_EQ(m->GetSubAreaCount(), 1u);
    KDKPtr<KOMRegionArea> second = AddArea({200, 0, 300, 100}, u"colour", u"blue");
    EXPECT_EQ(m->GetSubAreaCount(), 2u);
    Region()->RemoveArea(second.Get());
    EXPECT_EQ(m->GetSubAreaCount(), 1u);

    // An area of another page changes nothing; switching there and back rebuilds from the areas.
    KDKPtr<KOMPageObject> other = NewPage();
    manager.document->AddPage(other.Get());
    KDKPtr<KOMRegionArea> elsewhere = NewArea({0, 0, 50, 50}, u"colour", u"green");
    KOMQuery<KOMRegion>(other.Get(), IID_KOMRegion)->AddArea(elsewhere.Get());
    EXPECT_EQ(m->GetSubAreaCount(), 1u);
    manager.document->SetCurrentPage(other.Get());
    m->Refresh();
    EXPECT_EQ(m->GetSubAreaCount(), 1u);
    EXPECT_EQ(ShapeRect(m->GetSubArea(0)), (KOSRECT{0, 0, 50, 50}));
    manager.document->SetCurrentPage(page.Get());
    m->Refresh();
    EXPECT_EQ(ShapeRect(m->GetSubArea(0)), (KOSRECT{0, 0, 100, 100}));
}

TEST_F(RegionTest, ResetAnswersRunsForEveryValueButMinusOne)
{
    AddArea({0, 0, 100, 100}, u"colour", u"red");
    KDKPtr<KOMObject> piece = AddPiece({10, 10, 30, 30}, u"colour", {u"red"});
    KDKPtr<KOMObject> trigger = AddPiece({300, 300, 310, 310}, nullptr, {});
    MakeManager();
    const struct {
        const char16_t* text;
        bool resets;
    } cases[] = {{u"-1", false}, {u"", true}, {u"0", true}, {u"abc", true}, {u"-1.0", false}};
    for (const auto& c : cases) {
        const std::u16string text = c.text;
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        PlaceAt(piece.Get(), 200, 200);
        SetText(trigger.Get(), u"MM_RESET_ANSWERS", c.text);
        const KOS_POINTF at = Center(piece.Get());
        // A reset sends the piece home, into the sub-area, where the layout places it.
        EXPECT_EQ(at.x != 200, c.resets) << at.x << "," << at.y;
        trigger->SetMetaData(u"MM_RESET_ANSWERS", nullptr, 0);
        EXPECT_EQ(Center(piece.Get()).x, at.x) << "removing the key runs nothing";
    }
}
