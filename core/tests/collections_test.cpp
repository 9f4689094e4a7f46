// Arrays, lists, ordered maps and sets: ownership, ordering and enumeration.
#include <string>
#include <vector>

#include "TestObjects.h"

namespace {

class CollectionsTest : public FactoryTest {
protected:
    std::vector<std::u16string> Strings(KOSCollection* c)
    {
        std::vector<std::u16string> out;
        Held<KOSEnumeration> e;
        EXPECT_TRUE(c->GetEnumeration(e.out()));
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            EXPECT_TRUE(e->GetNextElement(&item));
            out.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
        }
        return out;
    }
};

TEST_F(CollectionsTest, ArrayHoldsReferencesAndResizes)
{
    Held<KOSArray> a;
    ASSERT_TRUE(factory->CreateArray(a.out()));
    bool destroyed = false;
    auto* obj = new TrackedObject(&destroyed);
    a->Add(obj);
    a->Add(nullptr);
    EXPECT_EQ(obj->Count(), 2);
    KOSInterface* out = obj;
    EXPECT_FALSE(a->GetAt(2, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(a->GetAt(0, &out));
    EXPECT_EQ(out, obj);
    EXPECT_EQ(obj->Count(), 2); // borrowed

    a->SetAt(0, obj); // the same object again stays alive
    EXPECT_EQ(obj->Count(), 2);
    a->SetSize(5);
    EXPECT_EQ(a->GetCount(), 5u);
    EXPECT_TRUE(a->GetAt(4, &out));
    EXPECT_EQ(out, nullptr);
    a->InsertAt(0, obj);
    EXPECT_EQ(obj->Count(), 3);
    a->RemoveAt(0);
    a->SetSize(0);
    EXPECT_EQ(obj->Count(), 1);
    obj->Release();
    EXPECT_TRUE(destroyed);
}

TEST_F(CollectionsTest, ListBorrowedAndTakenElements)
{
    Held<KOSList> l;
    ASSERT_TRUE(factory->CreateList(l.out()));
    auto* x = new TrackedObject();
    auto* y = new TrackedObject();
    auto* stranger = new TrackedObject();
    l->AddTail(x);
    l->AddHead(y);
    EXPECT_FALSE(l->InsertBefore(stranger, x)); // ref not in the list: obj untouched
    EXPECT_EQ(x->Count(), 2);
    EXPECT_TRUE(l->InsertAfter(y, stranger));    // y, stranger, x
    KOSInterface* out = nullptr;
    EXPECT_TRUE(l->GetHead(&out));
    EXPECT_EQ(out, y);
    EXPECT_TRUE(l->GetTail(&out));
    EXPECT_EQ(out, x);
    l->Remove(stranger);
    EXPECT_EQ(stranger->Count(), 1);
    EXPECT_TRUE(l->TakeHead(&out));
    EXPECT_EQ(out, y);
    EXPECT_EQ(y->Count(), 2); // the list's reference came with it
    y->Release();
    EXPECT_TRUE(l->TakeTail(&out));
    x->Release();
    KOSInterface* untouched = stranger;
    EXPECT_FALSE(l->TakeHead(&untouched));
    EXPECT_EQ(untouched, stranger);
    EXPECT_EQ(x->Count(), 1);
    EXPECT_EQ(y->Count(), 1);
    x->Release();
    y->Release();
    stranger->Release();
}

TEST_F(CollectionsTest, MapEnumeratesKeysInOrderAsClones)
{
    Held<KOSMap> m;
    ASSERT_TRUE(factory->CreateMap(m.out()));
    auto b = Str(u"b"), a = Str(u"a"), c = Str(u"c");
    auto* value = new TrackedObject();
    for (KOSString* key : {b.get(), a.get(), c.get()}) m->SetAt(key, value);
    EXPECT_EQ(value->Count(), 4);
    EXPECT_EQ(Strings(m.get()), (std::vector<std::u16string>{u"a", u"b", u"c"}));

    // Iterated keys are clones: changing one leaves the map as it was.
    Held<KOSEnumeration> e;
    ASSERT_TRUE(m->GetEnumeration(e.out()));
    KOSInterface* first = nullptr;
    e->GetNextElement(&first);
    EXPECT_NE(first, static_cast<KOSInterface*>(a.get()));
    static_cast<KOSString*>(first)->Set(u"zzz");
    KOSInterface* out = nullptr;
    EXPECT_TRUE(m->Lookup(a.get(), &out));
    EXPECT_EQ(out, value);

    // Replacing an entry releases the old value and keeps one entry.
    auto* other = new TrackedObject();
    m->SetAt(a.get(), other);
    EXPECT_EQ(m->GetCount(), 3u);
    EXPECT_EQ(value->Count(), 3);
    m->SetAt(a.get(), other); // the value already stored under the key
    EXPECT_EQ(other->Count(), 2);
    m->RemoveKey(a.get());
    EXPECT_FALSE(m->Lookup(a.get(), &out));
    EXPECT_EQ(out, nullptr);
    m->Clear();
    EXPECT_EQ(value->Count(), 1);
    value->Release();
    other->Release();
}

TEST_F(CollectionsTest, SetKeepsOneOfEqualElements)
{
    Held<KOSSet> s, t;
    ASSERT_TRUE(factory->CreateSet(s.out()));
    ASSERT_TRUE(factory->CreateSet(t.out()));
    auto a1 = Str(u"a"), a2 = Str(u"a"), b = Str(u"b"), c = Str(u"c");
    s->Add(b.get());
    s->Add(a1.get());
    s->Add(a2.get()); // equal to a present one: no change, no reference taken
    EXPECT_EQ(s->GetCount(), 2u);
    EXPECT_EQ(a2->AddRef(), 2u);
    a2->Release();
    EXPECT_TRUE(s->Contains(a2.get()));
    EXPECT_EQ(Strings(s.get()), (std::vector<std::u16string>{u"a", u"b"}));

    t->Add(a2.get());
    t->Add(b.get());
    t->Add(c.get());
    EXPECT_LT(s->Compare(t.get()), 0); // 2 elements against 3
    EXPECT_TRUE(t->ContainsCollection(s.get()));
    EXPECT_FALSE(s->ContainsCollection(t.get()));
    t->RemoveCollection(s.get());
    EXPECT_EQ(Strings(t.get()), (std::vector<std::u16string>{u"c"}));
    t->AddCollection(s.get());
    t->Remove(c.get());
    EXPECT_EQ(t->Compare(s.get()), 0);

    // Elements that are not KOSObjects are skipped.
    Held<KOSList> mixed;
    ASSERT_TRUE(factory->CreateList(mixed.out()));
    auto* plain = new TrackedObject();
    mixed->AddTail(plain);
    mixed->AddTail(c.get());
    s->AddCollection(mixed.get());
    EXPECT_EQ(s->GetCount(), 3u);
    plain->Release();
}

TEST_F(CollectionsTest, EmptyCollectionsEnumerateNothing)
{
    Held<KOSArray> a;
    Held<KOSList> l;
    Held<KOSMap> m;
    Held<KOSSet> s;
    ASSERT_TRUE(factory->CreateArray(a.out()) && factory->CreateList(l.out()) && factory->CreateMap(m.out()) &&
                factory->CreateSet(s.out()));
    for (KOSCollection* c : {static_cast<KOSCollection*>(a.get()), static_cast<KOSCollection*>(l.get()),
                             static_cast<KOSCollection*>(m.get()), static_cast<KOSCollection*>(s.get())}) {
        EXPECT_TRUE(c->IsEmpty());
        Held<KOSEnumeration> e;
        ASSERT_TRUE(c->GetEnumeration(e.out()));
        EXPECT_FALSE(e->HasMoreElements());
    }
}

} // namespace
