// Metadata items and animation sets.
#include "KOMDataElement.h"
#include "ModelTest.h"
#include "kos/KOSString.h"

namespace {

class DataElementsTest : public ModelTest {
protected:
    KDKPtr<KOSString> String(const char16_t* text)
    {
        KDKPtr<KOSString> s;
        KDKObjectFactory->CreateString(text, &s);
        return s;
    }
    static KOM_ANIMATION_STEP Step(uint32_t kind, float start, float duration)
    {
        KOM_ANIMATION_STEP step{};
        step.set = 1;
        step.kind = kind;
        step.start = start;
        step.duration = duration;
        return step;
    }
    static std::vector<std::pair<float, float>> Times(KOMTransitionSet* set)
    {
        std::vector<std::pair<float, float>> out;
        for (uint32_t i = 0; i < set->GetStepCount(); ++i) {
            KOM_ANIMATION_STEP s{};
            EXPECT_TRUE(set->GetStep(i, &s));
            out.emplace_back(s.start, s.duration);
        }
        return out;
    }
};

TEST_F(DataElementsTest, ElementComparesItsValueAndIgnoresFlags)
{
    KDKPtr<KOSString> pen = String(u"pen");
    KDKPtr<KOMDataElement> a, b;
    a.Attach(KOMDataElement::Create(pen.Get(), 0x4));
    b.Attach(KOMDataElement::Create(pen.Get(), 0x10));
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_EQ(a->Compare(pen.Get()), 0);
    EXPECT_NE(a->Compare(String(u"ink").Get()), 0);
    EXPECT_NE(a->GetValue(), static_cast<KOSObject*>(pen.Get())) << "the element holds a copy";
}

TEST_F(DataElementsTest, ClonedElementHoldsNewCopiesOfArrayElements)
{
    KDKPtr<KOSArray> array;
    KDKObjectFactory->CreateArray(&array);
    KDKPtr<KOSString> text = String(u"a");
    array->Add(text.Get());
    KDKPtr<KOMDataElement> element;
    element.Attach(KOMDataElement::Create(array.Get(), 0));
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(element->Clone(&clone));
    auto* copy = static_cast<KOMDataElement*>(clone.Get());
    KDKPtr<KOSArray> copied;
    ASSERT_TRUE(copy->GetValue()->QueryInterface(&IID_KOSArray, reinterpret_cast<void**>(&copied)));
    EXPECT_NE(copied.Get(), array.Get());
    KOSInterface* first = nullptr;
    ASSERT_TRUE(copied->GetAt(0, &first));
    EXPECT_NE(first, static_cast<KOSInterface*>(text.Get()));
    EXPECT_TRUE(static_cast<KOSString*>(static_cast<KOSObject*>(first))->IsEqual(u"a"));
}

TEST_F(DataElementsTest, SetCloneForgetsPlayTimesAndCompareIgnoresThem)
{
    KDKPtr<KOMTransitionSet> set;
    set.Attach(KOMTransitionSet::Create(nullptr, true));
    const auto step = Step(KOM_ANIMATION_ROTATION, 0, 1);
    set->AddStep(&step);
    set->playStart = 3;
    set->finishTime = 7;
    KDKPtr<KOSObject> clone;
    ASSERT_TRUE(set->Clone(&clone));
    auto* copy = static_cast<KOMTransitionSet*>(clone.Get());
    EXPECT_FLOAT_EQ(copy->playStart, -1);
    EXPECT_FLOAT_EQ(copy->finishTime, -1);
    EXPECT_TRUE(copy->looping);
    EXPECT_EQ(copy->Compare(set.Get()), 0);
    copy->looping = false;
    EXPECT_LT(copy->Compare(set.Get()), 0);
}

TEST_F(DataElementsTest, StepsKeepStartThenDurationOrder)
{
    KDKPtr<KOMTransitionSet> set;
    set.Attach(KOMTransitionSet::Create(nullptr, false));
    EXPECT_EQ(set->GetStepCount(), 0u);
    for (auto [start, duration] : {std::pair{2.0f, 1.0f}, {1.0f, 3.0f}, {1.00005f, 2.0f}, {1.0f, 3.00001f}, {0.5f, 1.0f}}) {
        const auto step = Step(KOM_ANIMATION_POSITION, start, duration);
        EXPECT_TRUE(set->AddStep(&step));
    }
    // 1.00005 counts as 1.0 with a shorter duration; 3.00001 equals 3 and lands after it.
    const std::vector<std::pair<float, float>> expected{{0.5f, 1.0f}, {1.00005f, 2.0f}, {1.0f, 3.0f}, {1.0f, 3.00001f},
                                                        {2.0f, 1.0f}};
    EXPECT_EQ(Times(set.Get()), expected);
}

TEST_F(DataElementsTest, CanAddStepRefusesOverlapsOfOneKind)
{
    struct Case {
        uint32_t kind;
        float start, duration;
        bool accepted;
    } cases[] = {
        {KOM_ANIMATION_POSITION, 1.0f, 1.0f, true},   // adjacent: starts where the first ends
        {KOM_ANIMATION_POSITION, 0.5f, 1.0f, false},  // overlaps 0..1
        {KOM_ANIMATION_ROTATION, 0.5f, 1.0f, true},   // another kind overlaps freely
        {KOM_ANIMATION_POSITION, 0.99f, 0.0f, false}, // a point inside the step
        {KOM_ANIMATION_POSITION, 1.0f, 0.0f, true},   // a point at its shrunk end
    };
    for (const auto& c : cases) {
        KDKPtr<KOMTransitionSet> set;
        set.Attach(KOMTransitionSet::Create(nullptr, false));
        const auto first = Step(KOM_ANIMATION_POSITION, 0, 1);
        EXPECT_TRUE(set->CanAddStep(&first));
        set->AddStep(&first);
        const auto step = Step(c.kind, c.start, c.duration);
        EXPECT_EQ(set->CanAddStep(&step), c.accepted) << c.kind << " " << c.start << "+" << c.duration;
    }
}

TEST_F(DataElementsTest, HasFinishedForgetsAFinishTimeAfterTheTimeAsked)
{
    KDKPtr<KOMTransitionSet> set;
    set.Attach(KOMTransitionSet::Create(nullptr, false));
    EXPECT_FALSE(set->HasFinished(10));
    set->finishTime = 5;
    EXPECT_TRUE(set->HasFinished(5.00005f));
    EXPECT_TRUE(set->HasFinished(6));
    EXPECT_FALSE(set->HasFinished(3));
    EXPECT_FLOAT_EQ(set->finishTime, -1);
}

} // namespace
