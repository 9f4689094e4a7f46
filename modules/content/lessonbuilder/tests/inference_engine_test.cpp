// The inference engine over a table of facts: inheritance through the relation, negation,
// category roots, related values, the walks' end on a relation cycle, and topic records.
#include "LessonTest.h"

namespace {

class InferenceEngineTest : public LessonTest {
protected:
    void SetUp() override
    {
        LessonTest::SetUp();
        engine.Attach(new KICInferenceEngineImpl());
        engine->SetKnowledgeBase(knowledge.Get());
    }
    // DOG under MAMMAL under ANIMAL by the relation isa; the relation's values name the parents.
    void Tree()
    {
        knowledge->Add(E("DOG"), A("isa"), V("MAMMAL"));
        knowledge->Add(E("MAMMAL"), A("isa"), V("ANIMAL"));
        knowledge->Add(E("ANIMAL"), A("isa"), V("THING"));
    }
    bool Load(const std::vector<KICItem*>& attributeItems, KICItem* relation)
    {
        std::vector<KOSInterface*> list(attributeItems.begin(), attributeItems.end());
        return engine->LoadData(u"en_us", u"S", 5, 17, MakeList(list).Get(), relation);
    }
    std::string Values(const std::string& entity, const std::string& attribute)
    {
        KDKPtr<KOSList> out;
        const bool ok = engine->GetValues(E(entity), A(attribute), &out, 1);
        return (ok ? "" : "false:") + Keys(out.Get());
    }
    std::string Entities(const std::vector<KICItem*>& attributeItems, bool* ok = nullptr)
    {
        std::vector<KOSInterface*> list(attributeItems.begin(), attributeItems.end());
        KDKPtr<KOSList> out;
        const bool done = engine->GetEntities(MakeList(list).Get(), &out, 1);
        if (ok != nullptr) *ok = done;
        return Keys(out.Get());
    }

    KDKPtr<KICInferenceEngineImpl> engine;
};

TEST_F(InferenceEngineTest, ValuesAreInheritedNegatedAndOverridden)
{
    Tree();
    knowledge->Add(E("ANIMAL"), A("LEGS"), V("4"));
    ASSERT_TRUE(Load({A("LEGS")}, A("isa")));
    EXPECT_EQ(Values("DOG", "LEGS"), "4");
    EXPECT_EQ(Values("MAMMAL", "LEGS"), "4");

    // A negated fact of DOG cancels the inherited value; then its own value is all it has.
    knowledge->Add(E("DOG"), A("LEGS"), V("4"), true);
    engine.Attach(new KICInferenceEngineImpl());
    engine->SetKnowledgeBase(knowledge.Get());
    ASSERT_TRUE(Load({A("LEGS")}, A("isa")));
    ClearLog();
    EXPECT_EQ(Values("DOG", "LEGS"), "false:");
    EXPECT_TRUE(LoggedHas("No values found\n"));

    knowledge->Add(E("DOG"), A("LEGS"), V("3"));
    engine.Attach(new KICInferenceEngineImpl());
    engine->SetKnowledgeBase(knowledge.Get());
    ASSERT_TRUE(Load({A("LEGS")}, A("isa")));
    EXPECT_EQ(Values("DOG", "LEGS"), "3");
    EXPECT_EQ(Values("MAMMAL", "LEGS"), "4");
}

TEST_F(InferenceEngineTest, LoadingLogsAndSkipsAMissingParent)
{
    EXPECT_TRUE(Load({}, nullptr));
    EXPECT_EQ(Logged(), "Load Data - Begin\nLoad Data - End\n");
    EXPECT_EQ(knowledge->factQueries, 0);

    // DOG isa MAMMAL, but no entity is keyed MAMMAL.
    knowledge->Add(E("DOG"), A("isa"), V("MAMMAL"));
    knowledge->Add(E("DOG"), A("LEGS"), V("4"));
    ClearLog();
    EXPECT_TRUE(Load({A("LEGS")}, A("isa")));
    EXPECT_TRUE(LoggedHas("Entity MAMMAL not found - ignoring fact\n"));
    EXPECT_EQ(Values("DOG", "LEGS"), "4");

    // Unknown entity and unknown attribute.
    ClearLog();
    EXPECT_EQ(Values("CAT", "LEGS"), "false:");
    EXPECT_TRUE(LoggedHas("Entity not found [CAT]\n"));
    EXPECT_EQ(Values("DOG", "COLOR"), "false:");
    EXPECT_TRUE(LoggedHas("Attribute not found [COLOR]\n"));

    // A failing knowledge base fails the load.
    knowledge->failFacts = true;
    EXPECT_FALSE(Load({A("LEGS")}, nullptr));
}

TEST_F(InferenceEngineTest, EntitiesOfAnAttribute)
{
    // MAMMAL is the root of a category tree named like the value MAMMAL of CLASS: its children
    // are listed, not the root. CAT has a value of its own and comes once.
    knowledge->Add(E("DOG"), A("isa"), V("MAMMAL"));
    knowledge->Add(E("CAT"), A("isa"), V("MAMMAL"));
    knowledge->Add(E("PUP"), A("isa"), V("DOG"));
    knowledge->Add(E("MAMMAL"), A("CLASS"), V("MAMMAL"));
    knowledge->Add(E("CAT"), A("CLASS"), V("PET"));
    knowledge->Add(E("FROG"), A("COLOR"), V("GREEN"));
    ASSERT_TRUE(Load({A("CLASS"), A("COLOR")}, A("isa")));
    EXPECT_TRUE(LoggedHas("Same name - entity and value [MAMMAL]\n"));

    bool ok = false;
    ClearLog();
    EXPECT_EQ(Entities({A("CLASS")}, &ok), "DOG,PUP,CAT");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(LoggedHas("Filtering entity [MAMMAL]\n"));
    EXPECT_EQ(Entities({A("CLASS"), A("COLOR")}, &ok), "DOG,PUP,CAT,FROG");
    EXPECT_EQ(Values("PUP", "CLASS"), "MAMMAL");
    EXPECT_EQ(Values("CAT", "CLASS"), "MAMMAL,PET");

    // An attribute that was not loaded fails, with the out list made and empty.
    KDKPtr<KOSList> out;
    EXPECT_FALSE(engine->GetEntities(MakeList({A("SIZE")}).Get(), &out, 1));
    ASSERT_TRUE(out.IsValid());
    EXPECT_TRUE(out->IsEmpty());
    EXPECT_TRUE(LoggedHas("Attribute not found[SIZE]\n"));
}

TEST_F(InferenceEngineTest, RelatedValues)
{
    Tree();
    knowledge->Add(E("DOG"), A("CLASS"), V("DOG"));
    ASSERT_TRUE(Load({A("CLASS")}, A("isa")));
    KICRelatedValuesMap related;
    EXPECT_FALSE(engine->GetRelatedValues(MakeList({}).Get(), related));
    EXPECT_FALSE(engine->GetRelatedValues(nullptr, related));

    // MAMMAL's entity has ANIMAL above and DOG below: the related values of the list met there.
    KDKPtr<KOSList> values = MakeList({V("MAMMAL"), V("ANIMAL"), V("DOG"), V("ROCK")});
    ClearLog();
    ASSERT_TRUE(engine->GetRelatedValues(values.Get(), related));
    auto lookup = [&](const std::string& key) {
        KDKPtr<KOSList> list;
        return related.Lookup(V(key)->GetId(), list) ? Keys(list.Get()) : "(none)";
    };
    EXPECT_EQ(lookup("MAMMAL"), "MAMMAL,ANIMAL,DOG");
    EXPECT_EQ(lookup("ANIMAL"), "ANIMAL,MAMMAL,DOG");
    EXPECT_EQ(lookup("DOG"), "DOG,MAMMAL,ANIMAL");
    EXPECT_EQ(lookup("ROCK"), "ROCK"); // no entity of that name
    EXPECT_TRUE(LoggedHas("Found 3 related values ids for [MAMMAL]\n"));
}

// A relation cycle (A under B under A) ends every walk.
TEST_F(InferenceEngineTest, RelationCycleEndsEveryWalk)
{
    knowledge->Add(E("A"), A("isa"), V("B"));
    knowledge->Add(E("B"), A("isa"), V("A"));
    knowledge->Add(E("A"), A("SIZE"), V("BIG"));
    knowledge->Add(E("B"), A("COLOR"), V("RED"));
    ASSERT_TRUE(Load({A("SIZE"), A("COLOR")}, A("isa")));
    EXPECT_EQ(Values("A", "COLOR"), "RED");
    EXPECT_EQ(Values("B", "SIZE"), "BIG");
    EXPECT_EQ(Entities({A("SIZE"), A("COLOR")}), "A,B");
    KICRelatedValuesMap related;
    ASSERT_TRUE(engine->GetRelatedValues(MakeList({V("A"), V("B")}).Get(), related));
    KDKPtr<KOSList> list;
    ASSERT_TRUE(related.Lookup(V("A")->GetId(), list));
    EXPECT_EQ(Keys(list.Get()), "A,B");
}

TEST_F(InferenceEngineTest, TopicRecordsCompareAsMultisets)
{
    struct Case {
        std::vector<std::string> left, right;
        bool equal;
    } cases[] = {
        {{"RED", "BLUE"}, {"BLUE", "RED"}, true},
        {{"RED", "BLUE"}, {"RED", "BLUE", "GREEN"}, false},
        {{"RED", "RED"}, {"RED", "BLUE"}, false}, // a repeated value is not a different one
        {{"RED", "BLUE"}, {"RED", "RED"}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        KDKPtr<KICAttrValues> left, right;
        left.Attach(new KICAttrValues(A("COLOR")));
        right.Attach(new KICAttrValues(A("COLOR")));
        for (const std::string& v : c.left) left->AddValue(V(v));
        for (const std::string& v : c.right) right->AddValue(V(v));
        EXPECT_EQ(left->Equals(right.Get()), c.equal) << c.left.size() << "/" << c.right.size();
        EXPECT_EQ(right->Equals(left.Get()), c.equal) << c.left.size() << "/" << c.right.size();
    }
    KDKPtr<KICAttrValues> one, other;
    one.Attach(new KICAttrValues(A("COLOR")));
    other.Attach(new KICAttrValues(A("SIZE")));
    EXPECT_TRUE(one->Equals(one.Get()));
    EXPECT_FALSE(one->Equals(nullptr));
    EXPECT_FALSE(one->Equals(other.Get()));
}

} // namespace
