// Shapes: hit tests, bounds, transforms of their own, geometry, comparison and copies.
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "KOSArrayImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "TestObjects.h"
#include "kos/KOSGeometry.h"

namespace {

using Rect = std::array<float, 4>;

Rect AsArray(const KOSRECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class ShapeTest : public ::testing::Test {
protected:
    Held<KOSTransform> RotationAt(double angle, double cx, double cy)
    {
        Held<KOSTransform> t;
        EXPECT_TRUE(factory->CreateRotationAt(angle, cx, cy, t.out()));
        return t;
    }
    Held<KOSTransform> Translation(double dx, double dy)
    {
        Held<KOSTransform> t;
        EXPECT_TRUE(factory->CreateTranslation(dx, dy, t.out()));
        return t;
    }
    Held<KOSShape> Rectangle(float x1, float y1, float x2, float y2, KOSTransform* t = nullptr)
    {
        Held<KOSShape> s;
        EXPECT_TRUE(factory->CreateRectShape(x1, y1, x2, y2, t, s.out()));
        return s;
    }
    Held<KOSShape> Ellipse(float x1, float y1, float x2, float y2, KOSTransform* t = nullptr)
    {
        Held<KOSShape> s;
        EXPECT_TRUE(factory->CreateEllipticShape(x1, y1, x2, y2, t, s.out()));
        return s;
    }
    Held<KOSShape> Polygon(const std::vector<KOS_POINTF>& pts, KOSTransform* t = nullptr)
    {
        Held<KOSShape> s;
        EXPECT_TRUE(factory->CreatePolygonShape(pts.data(), static_cast<uint32_t>(pts.size()), t, s.out()));
        return s;
    }
    Held<KOSShape> Compound(std::initializer_list<KOSShape*> members, KOSTransform* t = nullptr)
    {
        Held<KOSArray> array(KOSArrayImpl::Create());
        for (KOSShape* m : members) array->Add(m);
        Held<KOSShape> s;
        EXPECT_TRUE(factory->CreateComplexShape(array.get(), t, s.out(), 1));
        return s;
    }
    static Rect Bounds(KOSShape* s)
    {
        KOSRECT r;
        s->GetBounds(&r);
        return AsArray(r);
    }
    template <class Kind>
    static Kind* As(KOSShape* s)
    {
        // The kind interface is the shape itself; the reference taken here is given back.
        void* out = nullptr;
        EXPECT_TRUE(s->QueryInterface(s->GetTypeId(), &out));
        s->Release();
        return static_cast<Kind*>(static_cast<KOSInterface*>(out));
    }

    Held<KOSGeometryFactory> factory{KOSGeometryFactoryImpl::Create()};
};

TEST_F(ShapeTest, HitTests)
{
    const std::vector<KOS_POINTF> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<KOS_POINTF> u = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    std::vector<KOS_POINTF> star;  // a pentagram: under the even-odd rule its centre is outside
    for (int k : {0, 2, 4, 1, 3}) {
        const double a = (-90.0 + 72.0 * k) * std::numbers::pi / 180.0;
        star.push_back({static_cast<float>(10 + 10 * std::cos(a)), static_cast<float>(10 + 10 * std::sin(a))});
    }
    Held<KOSTransform> turn = RotationAt(45, 5, 5);
    Held<KOSTransform> doubled;
    ASSERT_TRUE(factory->CreateScaling(2, 2, doubled.out()));
    Held<KOSTransform> right = Translation(3, 0);
    Held<KOSShape> small = Rectangle(0, 0, 2, 2);
    Held<KOSShape> moved = Rectangle(0, 0, 2, 2, right.get());
    Held<KOSShape> round = Ellipse(10, 10, 14, 14);
    Held<KOSTransform> flatten;
    ASSERT_TRUE(factory->CreateScaling(0, 0, flatten.out()));

    std::map<std::string, Held<KOSShape>> shapes;
    shapes.emplace("rect", Rectangle(10, 10, 0, 0));
    shapes.emplace("ellipse", Ellipse(0, 0, 10, 10));
    shapes.emplace("flat ellipse", Ellipse(0, 0, 10, 0));
    shapes.emplace("square", Polygon(square));
    shapes.emplace("u", Polygon(u));
    shapes.emplace("star", Polygon(star));
    shapes.emplace("segment", Polygon({{0, 0}, {10, 10}}));
    shapes.emplace("no vertex", Polygon({}));
    shapes.emplace("rotated rect", Rectangle(0, 0, 10, 10, turn.get()));
    shapes.emplace("rotated ellipse", Ellipse(0, 0, 20, 10, turn.get()));
    shapes.emplace("compound", Compound({small.get(), round.get()}));
    shapes.emplace("scaled compound", Compound({moved.get()}, doubled.get()));
    shapes.emplace("empty compound", Compound({}));
    shapes.emplace("collapsed rect", Rectangle(0, 0, 10, 10, flatten.get()));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* shape;
        float x, y;
        bool inside;
    } cases[] = {
        {"rect", 10, 10, true},  {"rect", 0, 5, true},         {"rect", 0, 0, true},
        {"rect", 10.001f, 5, false}, {"rect", 5, -0.001f, false}, {"rect", nan, 5, false},
        {"rect", 5, nan, false},
        {"ellipse", 5, 0, true},  {"ellipse", 5, 5, true},      {"ellipse", 0, 0, false},
        {"ellipse", 10, 5, true}, {"ellipse", 1.5f, 1.5f, true}, {"ellipse", 1.4f, 1.4f, false},
        {"flat ellipse", 5, 0, false}, {"flat ellipse", 0, 0, false},
        {"square", 5, 5, true},   {"square", 15, 5, false},     {"square", 5, 10.5f, false},
        // The crossing test counts the left border in and the right one out.
        {"square", 0, 5, true},   {"square", 10, 5, false},
        {"u", 5, 20, true},       {"u", 15, 5, true},           {"u", 15, 20, false},
        {"u", 25, 25, true},
        {"star", 10, 10, false},  {"star", 10, 2, true},        {"star", 1, 1, false},
        {"segment", 5, 5, false}, {"no vertex", 0, 0, false},
        {"rotated rect", 0.5f, 0.5f, false}, {"rotated rect", 5, 5, true},
        {"rotated rect", 5, -1.5f, true},    {"rotated rect", 12, 5, true},
        {"rotated rect", 9.5f, 0.5f, false},
        {"rotated ellipse", 5, 5, true},     {"rotated ellipse", 1, 1, false},
        {"compound", 1, 1, true}, {"compound", 12, 12, true},   {"compound", 5, 5, false},
        {"compound", 10, 10, false},
        {"scaled compound", 7, 1, true},     {"scaled compound", 1, 1, false},
        {"scaled compound", 10.5f, 4, false},
        {"empty compound", 0, 0, false},
        // A transform without an inverse leaves the point as it is: the bounds keep it honest.
        {"collapsed rect", 5, 5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shapes.at(c.shape)->Contains(c.x, c.y), c.inside) << c.shape << " (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(ShapeTest, Bounds)
{
    Held<KOSTransform> turn = RotationAt(45, 5, 5);
    Held<KOSTransform> move = Translation(1, 1);
    Held<KOSShape> a = Rectangle(2, 3, 4, 5);
    Held<KOSShape> b = Ellipse(6, 9, 8, 7);
    Held<KOSShape> rotated = Rectangle(0, 0, 10, 10, turn.get());
    const float r = static_cast<float>(5 * std::sqrt(2.0));

    struct Case {
        const char* name;
        Held<KOSShape> shape;
        Rect expected;
    } cases[] = {
        {"rect given backwards", Rectangle(10, 10, 0, 0), {0, 0, 10, 10}},
        {"rotated rect", Rectangle(0, 0, 10, 10, turn.get()), {5 - r, 5 - r, 5 + r, 5 + r}},
        {"polygon", Polygon({{3, 1}, {-2, 4}, {5, -1}}), {-2, -1, 5, 4}},
        {"polygon without vertices", Polygon({}), {0, 0, 0, 0}},
        {"compound", Compound({a.get(), b.get()}), {2, 3, 8, 9}},
        {"moved compound", Compound({a.get(), b.get()}, move.get()), {3, 4, 9, 10}},
        {"compound of a rotated member", Compound({rotated.get()}), {5 - r, 5 - r, 5 + r, 5 + r}},
        {"empty compound", Compound({}), {0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        Rect got = Bounds(c.shape.get());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4) << c.name << " value " << i;
    }
    EXPECT_NEAR(Bounds(rotated.get())[0], -2.0710678f, 1e-5);
}

TEST_F(ShapeTest, ContainsRectNeedsBothCorners)
{
    Held<KOSShape> rect = Rectangle(0, 0, 10, 10);
    struct Case {
        float x1, y1, x2, y2;
        bool inside;
    } cases[] = {
        {1, 1, 9, 9, true}, {1, 1, 11, 9, false}, {-1, 1, 9, 9, false}, {0, 0, 10, 10, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rect->ContainsRect(c.x1, c.y1, c.x2, c.y2), c.inside) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
}

TEST_F(ShapeTest, GeometryAndTransformChangesReachTheNextTest)
{
    Held<KOSShape> rect = Rectangle(0, 0, 10, 10);
    EXPECT_EQ(Bounds(rect.get()), (Rect{0, 0, 10, 10}));
    EXPECT_TRUE(rect->Contains(5, 5));

    As<KOSRectShape>(rect.get())->SetGeometry(30, 30, 20, 20);
    EXPECT_FALSE(rect->Contains(5, 5));
    EXPECT_TRUE(rect->Contains(25, 25));
    EXPECT_EQ(Bounds(rect.get()), (Rect{20, 20, 30, 30}));

    Held<KOSTransform> move = Translation(-20, -20);
    rect->SetTransform(move.get());
    EXPECT_TRUE(rect->Contains(5, 5));
    EXPECT_EQ(Bounds(rect.get()), (Rect{0, 0, 10, 10}));
    move->Translate(100, 100);  // the shape holds its own copy
    EXPECT_EQ(Bounds(rect.get()), (Rect{0, 0, 10, 10}));

    rect->SetTransform(nullptr);
    EXPECT_EQ(Bounds(rect.get()), (Rect{20, 20, 30, 30}));

    Held<KOSShape> poly = Polygon({{0, 0}, {4, 0}, {0, 4}});
    EXPECT_TRUE(poly->Contains(1, 1));
    const KOS_POINTF far[3] = {{10, 10}, {14, 10}, {10, 14}};
    As<KOSPolygonShape>(poly.get())->SetGeometry(far, 3);
    EXPECT_FALSE(poly->Contains(1, 1));
    EXPECT_TRUE(poly->Contains(11, 11));
    EXPECT_EQ(Bounds(poly.get()), (Rect{10, 10, 14, 14}));
}

TEST_F(ShapeTest, OwnTransformIsACopyAndIdentityMeansNone)
{
    Held<KOSTransform> identity;
    ASSERT_TRUE(factory->CreateIdentity(identity.out()));
    Held<KOSShape> rect = Rectangle(0, 0, 10, 10, identity.get());
    Held<KOSTransform> out;
    EXPECT_FALSE(rect->GetTransform(out.out()));
    EXPECT_EQ(out.get(), nullptr);

    Held<KOSTransform> move = Translation(2, 3);
    rect->SetTransform(move.get());
    ASSERT_TRUE(rect->GetTransform(out.out()));
    EXPECT_NE(out.get(), move.get());
    EXPECT_EQ(out->Compare(move.get()), 0);
    out->Translate(50, 50);  // a clone for the caller: the shape is not changed
    EXPECT_EQ(Bounds(rect.get()), (Rect{2, 3, 12, 13}));

    rect->SetTransform(identity.get());
    EXPECT_FALSE(rect->GetTransform(out.out()));
    EXPECT_EQ(Bounds(rect.get()), (Rect{0, 0, 10, 10}));
}

TEST_F(ShapeTest, KindGeometry)
{
    Held<KOSShape> rect = Rectangle(10, 10, 0, 0);
    Held<KOSShape> ellipse = Ellipse(4, 1, -4, -1);
    KOSRECT r;
    As<KOSRectShape>(rect.get())->GetGeometry(&r);
    EXPECT_EQ(AsArray(r), (Rect{0, 0, 10, 10}));
    As<KOSEllipticShape>(ellipse.get())->GetGeometry(&r);
    EXPECT_EQ(AsArray(r), (Rect{-4, -1, 4, 1}));

    std::vector<KOS_POINTF> source = {{0, 0}, {1, 10}, {2, 20}, {3, 30}};
    Held<KOSShape> poly = Polygon(source);
    source[1] = {99, 99};  // the polygon keeps its own copy
    auto* p = As<KOSPolygonShape>(poly.get());
    struct Case {
        uint32_t end, first, copied;
    } cases[] = {
        {3, 1, 2}, {4, 0, 4}, {10, 2, 2}, {4, 4, 0}, {9, 7, 0}, {1, 3, 0}, {2, 2, 0},
    };
    EXPECT_EQ(p->GetGeometry(nullptr, 0, 0), 4u);
    for (const Case& c : cases) {
        KOS_POINTF out[6];
        for (KOS_POINTF& o : out) o = {-1, -1};
        ASSERT_EQ(p->GetGeometry(out, c.end, c.first), c.copied) << c.end << "," << c.first;
        for (uint32_t i = 0; i < c.copied; ++i) {
            EXPECT_EQ(out[i].x, static_cast<float>(c.first + i));
            EXPECT_EQ(out[i].y, static_cast<float>(10 * (c.first + i)));
        }
        EXPECT_EQ(out[c.copied].x, -1);  // nothing beyond
    }
}

TEST_F(ShapeTest, CompoundHoldsClonesOfItsMembers)
{
    Held<KOSTransform> move = Translation(5, 0);
    Held<KOSShape> a = Rectangle(0, 0, 2, 2, move.get());
    Held<KOSShape> b = Ellipse(10, 10, 14, 14);
    Held<KOSShape> compound = Compound({a.get(), b.get()});
    As<KOSRectShape>(a.get())->SetGeometry(100, 100, 200, 200);  // after creation: no effect
    EXPECT_TRUE(compound->Contains(6, 1));
    EXPECT_FALSE(compound->Contains(150, 150));

    Held<KOSArray> members;
    ASSERT_TRUE(As<KOSComplexShape>(compound.get())->GetGeometry(members.out()));
    ASSERT_EQ(members->GetCount(), 2u);
    KOSInterface* first = nullptr;
    ASSERT_TRUE(members->GetAt(0, &first));
    auto* member = static_cast<KOSShape*>(first);
    EXPECT_NE(member, a.get());
    EXPECT_EQ(member->GetShapeType(), KOS_SHAPE_RECT);
    EXPECT_EQ(Bounds(member), (Rect{5, 0, 7, 2}));  // with its own transform
    As<KOSRectShape>(member)->SetGeometry(0, 0, 50, 50);  // a copy: the compound is not changed
    EXPECT_FALSE(compound->Contains(30, 30));

    // New members replace the old ones; elements that are not shapes are left out.
    Held<KOSArray> next(KOSArrayImpl::Create());
    TrackedObject* stranger = new TrackedObject();
    next->Add(stranger);
    next->Add(b.get());
    next->Add(nullptr);
    stranger->Release();
    As<KOSComplexShape>(compound.get())->SetGeometry(next.get(), false);
    EXPECT_FALSE(compound->Contains(6, 1));
    EXPECT_EQ(Bounds(compound.get()), (Rect{10, 10, 14, 14}));
    ASSERT_TRUE(As<KOSComplexShape>(compound.get())->GetGeometry(members.out()));
    EXPECT_EQ(members->GetCount(), 1u);
}

TEST_F(ShapeTest, CompareOrdersKindsTransformsThenGeometry)
{
    Held<KOSTransform> move = Translation(1, 0);
    Held<KOSTransform> nearlyMove = Translation(1.00005, 0);
    std::vector<KOS_POINTF> many(256, KOS_POINTF{1, 1});
    Held<KOSShape> r1 = Rectangle(0, 0, 10, 10);
    Held<KOSShape> r2 = Ellipse(0, 0, 10, 10);

    struct Case {
        const char* name;
        Held<KOSShape> a, b;
        int sign;  // of a->Compare(b)
    } cases[] = {
        {"rects within the tolerance", Rectangle(0, 0, 10, 10), Rectangle(0.00005f, 0, 10, 9.99995f), 0},
        {"rects apart", Rectangle(0, 0, 10, 10), Rectangle(0, 0, 10, 10.001f), 2},
        // The rectangle id's first byte (77) is below the ellipse's (79).
        {"rect before ellipse", Rectangle(0, 0, 10, 10), Ellipse(0, 0, 10, 10), -1},
        {"no transform before a transform", Rectangle(0, 0, 10, 10), Rectangle(0, 0, 10, 10, move.get()), -1},
        {"transforms within the tolerance", Ellipse(0, 0, 1, 1, move.get()), Ellipse(0, 0, 1, 1, nearlyMove.get()), 0},
        {"transform decides before geometry", Rectangle(0, 0, 1, 1, move.get()), Rectangle(0, 0, 1, 1), 1},
        {"polygons within the tolerance", Polygon({{0, 0}, {1, 0}, {0, 1}}), Polygon({{0, 0}, {1.00005f, 0}, {0, 1}}), 0},
        {"polygons apart", Polygon({{0, 0}, {1, 0}, {0, 1}}), Polygon({{0, 0}, {1, 0}, {0, 2}}), 2},
        // Counts compare by their bytes: 256 is 00 01 00 00, 1 is 01 00 00 00.
        {"polygon counts by bytes", Polygon(many), Polygon({{1, 1}}), -1},
        {"polygon counts", Polygon({{0, 0}, {1, 1}}), Polygon({{0, 0}, {1, 1}, {2, 2}}), -1},
        {"compounds alike", Compound({r1.get(), r2.get()}), Compound({r1.get(), r2.get()}), 0},
        {"compounds apart", Compound({r1.get(), r2.get()}), Compound({r2.get(), r1.get()}), 2},
        {"compounds of different sizes", Compound({r1.get()}), Compound({r1.get(), r2.get()}), -1},
    };
    for (Case& c : cases) {
        int32_t ab = c.a->Compare(c.b.get()), ba = c.b->Compare(c.a.get());
        if (c.sign == 2) {
            EXPECT_NE(ab, 0) << c.name;
            EXPECT_EQ(ab > 0, ba < 0) << c.name;
        } else {
            EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << c.name;
            EXPECT_EQ((ba > 0) - (ba < 0), -c.sign) << c.name;
        }
        EXPECT_EQ(c.a->Compare(c.a.get()), 0) << c.name;
    }
}

TEST_F(ShapeTest, CloneCopiesGeometryAndTransform)
{
    Held<KOSTransform> turn = RotationAt(30, 1, 1);
    Held<KOSShape> inner = Ellipse(0, 0, 4, 2);
    Held<KOSShape> shapes[] = {
        Rectangle(0, 0, 3, 4, turn.get()),
        Ellipse(1, 2, 5, 9, turn.get()),
        Polygon({{0, 0}, {5, 1}, {2, 6}}, turn.get()),
        Compound({inner.get()}, turn.get()),
    };
    for (Held<KOSShape>& s : shapes) {
        SCOPED_TRACE(s->GetShapeType());
        Held<KOSObject> clone;
        ASSERT_TRUE(s->Clone(clone.out()));
        ASSERT_NE(clone.get(), s.get());
        EXPECT_EQ(clone->GetTypeId(), s->GetTypeId());
        EXPECT_EQ(clone->Compare(s.get()), 0);
        auto* copy = static_cast<KOSShape*>(clone.get());
        EXPECT_EQ(Bounds(copy), Bounds(s.get()));
        copy->SetTransform(nullptr);  // the clone has its own transform
        Held<KOSTransform> kept;
        EXPECT_TRUE(s->GetTransform(kept.out()));
        EXPECT_NE(clone->Compare(s.get()), 0);
    }
}

TEST_F(ShapeTest, KindsAndInterfaces)
{
    Held<KOSShape> inner = Rectangle(0, 0, 1, 1);
    struct Case {
        Held<KOSShape> shape;
        uint32_t type;
        const GUID* id;
    } cases[] = {
        {Rectangle(0, 0, 1, 1), KOS_SHAPE_RECT, &IID_KOSRectShape},
        {Ellipse(0, 0, 1, 1), KOS_SHAPE_ELLIPSE, &IID_KOSEllipticShape},
        {Polygon({{0, 0}}), KOS_SHAPE_POLYGON, &IID_KOSPolygonShape},
        {Compound({inner.get()}), KOS_SHAPE_COMPLEX, &IID_KOSComplexShape},
    };
    for (Case& c : cases) {
        KOSShape* s = c.shape.get();
        EXPECT_EQ(s->GetShapeType(), c.type);
        EXPECT_EQ(s->GetTypeId(), c.id);
        for (const GUID* id : {c.id, &IID_KOSShape, &IID_KOSObject, &IID_KOSInterface}) {
            void* out = nullptr;
            ASSERT_TRUE(s->QueryInterface(id, &out));
            EXPECT_EQ(out, static_cast<KOSInterface*>(s));
            EXPECT_EQ(s->Release(), 1u);
        }
        for (const GUID* id : {&IID_KOSRectShape, &IID_KOSComplexShape, &IID_KOSTransform, &IID_KOSCollection}) {
            if (id == c.id) continue;
            void* out = s;
            EXPECT_FALSE(s->QueryInterface(id, &out));
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(s->AddRef(), 2u);
        EXPECT_EQ(s->Release(), 1u);
    }
}

} // namespace
