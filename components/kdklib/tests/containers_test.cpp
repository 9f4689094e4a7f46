// Typed arrays, lists, maps and sets over the core's collections: boxing, order, ownership of
// the elements, and copies that never share a collection.
#include "SdkTest.h"

#include "kdk/KDKList.h"
#include "kdk/KDKMap.h"
#include "kdk/KDKSet.h"

namespace {

using KDKContainersTest = SdkTest;

template <class T, class H>
std::vector<T> Values(KDKEnumeration<T, H> e)
{
    std::vector<T> out;
    while (e.HasMoreElements()) out.push_back(e.GetNextValue());
    return out;
}

template <class H>
std::vector<std::u16string> Values(KDKEnumeration<KDKString, H> e)
{
    std::vector<std::u16string> out;
    while (e.HasMoreElements()) out.push_back(Text(e.GetNextValue()));
    return out;
}

TEST_F(KDKContainersTest, NeverUsedContainersAreEmpty)
{
    EXPECT_EQ(KDKArray<int>().GetCount(), 0u);
    EXPECT_TRUE(KDKArray<int>().IsEmpty());
    EXPECT_EQ(KDKList<int>().GetCount(), 0u);
    EXPECT_TRUE((KDKMap<int, int>().IsEmpty()));
    EXPECT_TRUE(KDKSet<int>().IsEmpty());
    EXPECT_FALSE(KDKList<int>().GetEnumeration().HasMoreElements());
}

TEST_F(KDKContainersTest, ArrayKeepsBoxedCopies)
{
    KDKArray<KDKString> a;
    KDKString text(u"b");
    a.Add(text);
    text += u"!"; // the array holds a copy
    a.InsertAt(0, KDKString(u"a"));
    a.Add(KDKString(u"c"));
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    a.SetAt(1, KDKString(u"B"));
    EXPECT_EQ(Values(a.GetEnumeration()), (std::vector<std::u16string>{u"a", u"B", u"c"}));
    EXPECT_EQ(Text(a.GetAt(3)), u""); // past the end: the empty text
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());

    // Replacing and clearing give the boxes back.
    {
        KDKArray<Tracked> t;
        t.Add(Tracked(1));
        t.Add(Tracked(2));
        EXPECT_EQ(Tracked::live, 2);
        t.SetAt(0, Tracked(3));
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(t.GetAt(0).value, 3);
        EXPECT_EQ(t.GetAt(5).value, 0);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(KDKContainersTest, CopiesHoldClonesOfTheCollection)
{
    KDKMap<int, int> source; // never used
    KDKMap<int, int> copy(source);
    copy.SetAt(1, 10);
    source.SetAt(2, 20);
    int value = 0;
    EXPECT_FALSE(source.Lookup(1, value));
    EXPECT_FALSE(copy.Lookup(2, value));
    EXPECT_EQ(copy.GetCount(), 1u);

    KDKArray<int> a;
    a.Add(1);
    KDKArray<int> b;
    b.Add(9);
    b = a;
    a.Add(2);
    EXPECT_EQ(b.GetCount(), 1u);
    EXPECT_EQ(b.GetAt(0), 1);
    KDKArray<int>& same = b;
    b = same;
    EXPECT_EQ(b.GetCount(), 1u);

    // A boxed container holds a clone of its source's collection; a clone of the box another.
    KDKList<int> list;
    auto* box = new KDKObject<KDKList<int>>(list);
    box->GetValue().AddTail(5);
    EXPECT_TRUE(list.IsEmpty());
    KOSObject* clone = nullptr;
    ASSERT_TRUE(box->Clone(&clone));
    static_cast<KDKObject<KDKList<int>>*>(clone)->GetValue().AddTail(6);
    EXPECT_EQ(box->GetValue().GetCount(), 1u);
    EXPECT_EQ(box->GetValue().GetHead(), 5);
    clone->Release();
    box->Release();
}

TEST_F(KDKContainersTest, MapInsertsReplacesAndOrdersByBoxBytes)
{
    KDKMap<unsigned long, Tracked> m;
    m.SetAt(1, Tracked(10));
    m.SetAt(2, Tracked(20));
    m.SetAt(256, Tracked(2560));
    EXPECT_EQ(Values(m.GetEnumeration()), (std::vector<unsigned long>{256, 1, 2}));
    EXPECT_EQ(Tracked::live, 3);

    m.SetAt(2, Tracked(21)); // replaces; the old value's box is given back
    EXPECT_EQ(m.GetCount(), 3u);
    EXPECT_EQ(Tracked::live, 3);
    Tracked out(-1);
    EXPECT_TRUE(m.Lookup(2, out));
    EXPECT_EQ(out.value, 21);
    out.value = -1;
    EXPECT_FALSE(m.Lookup(3, out));
    EXPECT_EQ(out.value, -1); // untouched
    m.RemoveKey(1);
    m.RemoveKey(7);
    EXPECT_FALSE(m.Lookup(1, out));
    EXPECT_EQ(m.GetCount(), 2u);
    m.Clear();
    EXPECT_EQ(Tracked::live, 1); // only `out`

    KDKMap<KDKString, int> byName;
    for (const char16_t* name : {u"pear", u"Apple", u"apple", u"fig"}) byName.SetAt(KDKString(name), 1);
    EXPECT_EQ(Values(byName.GetEnumeration()), (std::vector<std::u16string>{u"Apple", u"apple", u"fig", u"pear"}));
    int n = 0;
    EXPECT_TRUE(byName.Lookup(KDKString(u"fig"), n));
    EXPECT_FALSE(byName.Lookup(KDKString(u"FIG"), n));
}

TEST_F(KDKContainersTest, MapOfInterfacesHoldsTheObjectsThemselves)
{
    auto* p = new Probe();
    {
        KDKMap<int, KDKPtr<Probe>, KDKObjectHandler<int>, KDKInterfaceHandler<Probe>> m;
        m.SetAt(1, KDKPtr<Probe>(p));
        EXPECT_EQ(p->Count(), 2); // the map's reference, no box
        KDKPtr<Probe> out;
        EXPECT_TRUE(m.Lookup(1, out));
        EXPECT_EQ(out.Get(), p);
        EXPECT_EQ(p->Count(), 3);
        m.SetAt(1, KDKPtr<Probe>(p)); // replacing an entry with itself keeps it alive
        EXPECT_EQ(p->Count(), 3);
    }
    EXPECT_EQ(p->Count(), 1);
    p->Release();
}

TEST_F(KDKContainersTest, ListFindsRemovesAndTakesByValue)
{
    KDKList<KDKString> l;
    for (const char16_t* s : {u"a", u"b", u"b"}) l.AddTail(KDKString(s));
    l.Remove(KDKString(u"b")); // only the first match goes
    EXPECT_EQ(Values(l.GetEnumeration()), (std::vector<std::u16string>{u"a", u"b"}));
    l.Remove(KDKString(u"zz"));
    EXPECT_EQ(l.GetCount(), 2u);

    EXPECT_TRUE(l.InsertBefore(KDKString(u"b"), KDKString(u"x")));
    EXPECT_FALSE(l.InsertBefore(KDKString(u"absent"), KDKString(u"y")));
    l.AddHead(KDKString(u"h"));
    EXPECT_EQ(Values(l.GetEnumeration()), (std::vector<std::u16string>{u"h", u"a", u"x", u"b"}));
    EXPECT_EQ(Text(l.GetHead()), u"h");
    EXPECT_EQ(Text(l.GetTail()), u"b");
    EXPECT_EQ(Text(l.TakeHead()), u"h");
    EXPECT_EQ(Text(l.TakeTail()), u"b");
    EXPECT_EQ(l.GetCount(), 2u);

    // Taking leaves no reference to the element behind.
    {
        KDKList<Tracked> t;
        t.AddTail(Tracked(1));
        t.AddTail(Tracked(2));
        Tracked taken = t.TakeTail();
        EXPECT_EQ(taken.value, 2);
        EXPECT_EQ(Tracked::live, 2); // the one left in the list and `taken`
        t.TakeHead();
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(t.TakeHead().value, 0); // empty: the default value
        EXPECT_EQ(t.GetTail().value, 0);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(KDKContainersTest, ListOfInterfacesPassesReferencesThrough)
{
    auto* p = new Probe();
    auto* q = new Probe();
    KDKList<KDKPtr<Probe>, KDKInterfaceHandler<Probe>> l;
    l.AddTail(KDKPtr<Probe>(p));
    l.AddTail(KDKPtr<Probe>(q));
    EXPECT_EQ(p->Count(), 2);
    EXPECT_EQ(l.GetHead().Get(), p);
    EXPECT_EQ(p->Count(), 2); // the temporary holder gave its reference back
    {
        KDKPtr<Probe> taken = l.TakeTail();
        EXPECT_EQ(taken.Get(), q);
        EXPECT_EQ(q->Count(), 2); // the list's reference moved to `taken`
    }
    EXPECT_EQ(q->Count(), 1);
    l.Remove(KDKPtr<Probe>(q)); // not in the list
    l.Remove(KDKPtr<Probe>(p));
    EXPECT_EQ(p->Count(), 1);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_FALSE(l.TakeTail().IsValid());
    p->Release();
    q->Release();
}

TEST_F(KDKContainersTest, SetKeepsOneOfEqualValues)
{
    KDKSet<KDKString> s;
    for (const char16_t* t : {u"a", u"b", u"a", u"A"}) s.Add(KDKString(t));
    EXPECT_EQ(s.GetCount(), 3u);
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(KDKContainersTest, EnumerationCopiesShareTheirPosition)
{
    KDKArray<int> a;
    for (int i : {1, 2, 3}) a.Add(i);
    KDKEnumeration<int> e = a.GetEnumeration();
    KDKEnumeration<int> copy = e;
    EXPECT_EQ(e.GetNextValue(), 1);
    EXPECT_EQ(copy.GetNextValue(), 2);
    ASSERT_NE(e.GetNextElement(), nullptr);
    EXPECT_FALSE(copy.HasMoreElements());
    EXPECT_EQ(e.GetNextElement(), nullptr);
    EXPECT_EQ(e.GetNextValue(), 0);
    EXPECT_FALSE(KDKEnumeration<int>().HasMoreElements());
}

TEST(KDKContainersUnconnectedTest, WorkOnNothing)
{
    ASSERT_FALSE(KDKObjectFactory.IsValid());
    KDKArray<int> a;
    a.Add(1);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetAt(0), 0);
    KDKMap<int, int> m;
    m.SetAt(1, 1);
    int v = 7;
    EXPECT_FALSE(m.Lookup(1, v));
    EXPECT_EQ(v, 7);
    KDKList<int> l;
    l.AddTail(1);
    EXPECT_EQ(l.TakeHead(), 0);
    EXPECT_FALSE(l.GetEnumeration().HasMoreElements());
}

} // namespace
