// Affine transforms: composition order, inversion, point mapping, comparison, the factory's
// transform creators and applying a transform to a shape.
#include <array>
#include <cmath>
#include <limits>

#include "KOSArrayImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "TestObjects.h"
#include "kos/KOSGeometry.h"

namespace {

using Matrix = std::array<double, 6>;

class TransformTest : public ::testing::Test {
protected:
    Held<KOSTransform> Identity()
    {
        Held<KOSTransform> t;
        EXPECT_TRUE(factory->CreateIdentity(t.out()));
        return t;
    }
    Held<KOSTransform> FromMatrix(const Matrix& m)
    {
        Held<KOSTransform> t;
        EXPECT_TRUE(factory->CreateFromMatrix(m.data(), t.out()));
        return t;
    }
    static Matrix MatrixOf(KOSTransform* t)
    {
        Matrix m;
        t->GetMatrix(m.data());
        return m;
    }
    static KOS_POINTF Map(KOSTransform* t, float x, float y)
    {
        KOS_POINTF p{x, y};
        t->TransformPoint(&p);
        return p;
    }
    static void ExpectMatrixNear(const Matrix& actual, const Matrix& expected)
    {
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "coefficient " << i;
    }

    Held<KOSGeometryFactory> factory{KOSGeometryFactoryImpl::Create()};
};

TEST_F(TransformTest, IdentityIsExact)
{
    struct Case {
        const char* name;
        void (*build)(KOSTransform*);
        bool identity;
    } cases[] = {
        {"new", [](KOSTransform*) {}, true},
        {"SetIdentity after a rotation", [](KOSTransform* t) { t->SetRotation(30); t->SetIdentity(); }, true},
        {"Translate(0, 0)", [](KOSTransform* t) { t->Translate(0, 0); }, true},
        {"Scale(1.0000001, 1)", [](KOSTransform* t) { t->Scale(1.0000001, 1); }, false},
        {"SetTranslation(0, 1e-12)", [](KOSTransform* t) { t->SetTranslation(0, 1e-12); }, false},
        {"SetShearing(0, 0.5)", [](KOSTransform* t) { t->SetShearing(0, 0.5); }, false},
    };
    for (const Case& c : cases) {
        Held<KOSTransform> t = Identity();
        c.build(t.get());
        EXPECT_EQ(t->IsIdentity(), c.identity) << c.name;
    }
}

TEST_F(TransformTest, MatrixOrderAndGetters)
{
    Held<KOSTransform> t = FromMatrix({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(MatrixOf(t.get()), (Matrix{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t->GetScaleX(), 1);
    EXPECT_EQ(t->GetShearX(), 2);
    EXPECT_EQ(t->GetTranslateX(), 3);
    EXPECT_EQ(t->GetShearY(), 4);
    EXPECT_EQ(t->GetScaleY(), 5);
    EXPECT_EQ(t->GetTranslateY(), 6);
    KOS_POINTF p = Map(t.get(), 1, 1);
    EXPECT_EQ(p.x, 6.0f);
    EXPECT_EQ(p.y, 15.0f);
}

// Each relative operation happens after what the transform did before.
TEST_F(TransformTest, MapsPointsInCompositionOrder)
{
    struct Case {
        const char* name;
        void (*build)(KOSTransform*);
        KOS_POINTF in, expected;
    } cases[] = {
        {"SetRotation(90)", [](KOSTransform* t) { t->SetRotation(90); }, {1, 0}, {0, 1}},
        {"SetRotation(-90)", [](KOSTransform* t) { t->SetRotation(-90); }, {1, 0}, {0, -1}},
        {"SetRotationAt(90) about (5, 5)", [](KOSTransform* t) { t->SetRotationAt(90, 5, 5); }, {10, 5}, {5, 10}},
        {"scaling after translation", [](KOSTransform* t) { t->SetTranslation(10, 0); t->Scale(2, 2); }, {1, 1}, {22, 2}},
        {"translation after scaling", [](KOSTransform* t) { t->SetScaling(2, 2); t->Translate(10, 0); }, {1, 1}, {12, 2}},
        {"rotation after translation", [](KOSTransform* t) { t->SetTranslation(1, 0); t->Rotate(90); }, {0, 0}, {0, 1}},
        {"rotation about a point after scaling",
         [](KOSTransform* t) { t->SetScaling(2, 1); t->RotateAt(180, 1, 0); }, {1, 1}, {0, -1}},
        {"SetShearing(2, 3)", [](KOSTransform* t) { t->SetShearing(2, 3); }, {1, 1}, {3, 4}},
        {"shear after translation", [](KOSTransform* t) { t->SetTranslation(0, 1); t->Shear(2, 0); }, {0, 0}, {2, 1}},
        // Both shear factors read the coefficients as they were before the call.
        {"shear of both axes at once", [](KOSTransform* t) { t->SetScaling(2, 3); t->Shear(1, 1); }, {1, 1}, {5, 5}},
        {"matrix after translation",
         [](KOSTransform* t) {
             const double m[6] = {2, 0, 0, 0, 2, 0};
             t->SetTranslation(1, 2);
             t->TransformPointF(m);
         },
         {0, 0}, {2, 4}},
    };
    for (const Case& c : cases) {
        Held<KOSTransform> t = Identity();
        c.build(t.get());
        KOS_POINTF p = Map(t.get(), c.in.x, c.in.y);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5) << c.name;
    }
}

TEST_F(TransformTest, MultiplyAppliesTheArgumentAfterAndLeavesItAlone)
{
    Held<KOSTransform> t, s;
    ASSERT_TRUE(factory->CreateTranslation(10, 0, t.out()));
    ASSERT_TRUE(factory->CreateScaling(2, 2, s.out()));
    t->Multiply(s.get());
    KOS_POINTF p = Map(t.get(), 1, 1);
    EXPECT_FLOAT_EQ(p.x, 22);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_EQ(MatrixOf(s.get()), (Matrix{2, 0, 0, 0, 2, 0}));
}

TEST_F(TransformTest, PointArraysMapEveryPoint)
{
    Held<KOSTransform> t = FromMatrix({2, 0, 1, 0, 3, -1});
    KOS_POINTF pts[3] = {{0, 0}, {1, 1}, {-2, 4}};
    t->TransformPoints(pts, 3);
    const KOS_POINTF mapped[3] = {{1, -1}, {3, 2}, {-3, 11}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(pts[i].x, mapped[i].x);
        EXPECT_FLOAT_EQ(pts[i].y, mapped[i].y);
    }
    t->InverseTransformPoints(pts, 3);
    EXPECT_FLOAT_EQ(pts[2].x, -2);
    EXPECT_FLOAT_EQ(pts[2].y, 4);
}

TEST_F(TransformTest, InvertGivesTheInverseOrTheIdentityWhenNearlySingular)
{
    struct Case {
        const char* name;
        Matrix m;
        bool becomesIdentity;
    } cases[] = {
        {"scaling (2, 4)", {2, 0, 0, 0, 4, 0}, false},
        {"general", {2, 1, 5, 1, 3, -7}, false},
        {"rotation with translation", {0, -1, 3, 1, 0, 2}, false},
        {"determinant exactly 0.0005", {0.0005, 0, 0, 0, 1, 0}, false},
        {"determinant -0.0005", {0, 1, 0, 0.0005, 0, 0}, false},
        {"scaling (0, 0)", {0, 0, 0, 0, 0, 0}, true},
        {"determinant 0.0004", {0.0004, 0, 7, 0, 1, 9}, true},
        {"rank 1", {1, 2, 3, 2, 4, 6}, true},
    };
    for (const Case& c : cases) {
        Held<KOSTransform> t = FromMatrix(c.m);
        t->Invert();
        if (c.becomesIdentity) {
            EXPECT_TRUE(t->IsIdentity()) << c.name;
            continue;
        }
        // The inverse after the original is the identity.
        Held<KOSTransform> product = FromMatrix(c.m);
        product->Multiply(t.get());
        ExpectMatrixNear(MatrixOf(product.get()), {1, 0, 0, 0, 1, 0});
    }

    Held<KOSTransform> s;
    ASSERT_TRUE(factory->CreateScaling(2, 4, s.out()));
    s->Invert();
    KOS_POINTF p = Map(s.get(), 2, 4);
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 1);
}

TEST_F(TransformTest, InverseMappingOfPoints)
{
    // Agrees with the inverted matrix.
    Held<KOSTransform> t = FromMatrix({2, 1, 5, 1, 3, -7});
    Held<KOSTransform> inverse;
    ASSERT_TRUE(factory->CreateInverse(t.get(), inverse.out()));
    KOS_POINTF back{4, -9};
    t->InverseTransformPoint(&back);
    KOS_POINTF viaInverse = Map(inverse.get(), 4, -9);
    EXPECT_FLOAT_EQ(back.x, viaInverse.x);
    EXPECT_FLOAT_EQ(back.y, viaInverse.y);
    KOS_POINTF there = Map(t.get(), back.x, back.y);
    EXPECT_NEAR(there.x, 4, 1e-5);
    EXPECT_NEAR(there.y, -9, 1e-5);

    // A small but regular determinant still maps back, although Invert gives up on it.
    Held<KOSTransform> small = FromMatrix({0.0001, 0, 0, 0, 1, 0});
    KOS_POINTF p{0.0001f, 1};
    small->InverseTransformPoint(&p);
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_FLOAT_EQ(p.y, 1);

    // No inverse at all: the point stays finite and where it was.
    for (const Matrix& m : {Matrix{0, 0, 3, 0, 0, 4}, Matrix{1, 2, 3, 2, 4, 6}}) {
        Held<KOSTransform> singular = FromMatrix(m);
        KOS_POINTF q{7, -2};
        singular->InverseTransformPoint(&q);
        EXPECT_EQ(q.x, 7);
        EXPECT_EQ(q.y, -2);
    }
}

TEST_F(TransformTest, CompareWithinToleranceThenByBytes)
{
    Held<KOSTransform> t = FromMatrix({1, 0, 10, 0, 1, 20});
    EXPECT_EQ(t->Compare(t.get()), 0);

    Held<KOSTransform> near = FromMatrix({1.00005, 0, 10.00005, -0.00005, 1, 20});
    EXPECT_EQ(t->Compare(near.get()), 0);
    EXPECT_EQ(near->Compare(t.get()), 0);

    Held<KOSTransform> far = FromMatrix({1, 0, 10.001, 0, 1, 20});
    EXPECT_NE(t->Compare(far.get()), 0);
    EXPECT_EQ(t->Compare(far.get()), -far->Compare(t.get()));

    // The order is that of the coefficients' bytes, not of their values: 1.5 ends in the bytes
    // F8 3F, 2.0 in 00 40.
    Held<KOSTransform> x15 = FromMatrix({1, 0, 1.5, 0, 1, 0});
    Held<KOSTransform> x20 = FromMatrix({1, 0, 2.0, 0, 1, 0});
    EXPECT_EQ(x15->Compare(x20.get()), 1);
    EXPECT_EQ(x20->Compare(x15.get()), -1);

    // Other kinds order by type id: the transform id's first byte (E0) is above the array's (B2).
    Held<KOSArray> array(KOSArrayImpl::Create());
    EXPECT_EQ(t->Compare(array.get()), 1);
    EXPECT_EQ(array->Compare(t.get()), -1);
}

TEST_F(TransformTest, CloneAndInterfaces)
{
    Held<KOSTransform> t = FromMatrix({1, 2, 3, 4, 5, 6});
    Held<KOSObject> clone;
    ASSERT_TRUE(t->Clone(clone.out()));
    ASSERT_NE(clone.get(), t.get());
    EXPECT_EQ(clone->GetTypeId(), &IID_KOSTransform);
    auto* copy = static_cast<KOSTransform*>(clone.get());
    EXPECT_EQ(MatrixOf(copy), MatrixOf(t.get()));
    copy->Translate(1, 1);
    EXPECT_EQ(t->GetTranslateX(), 3);

    for (const GUID* id : {&IID_KOSTransform, &IID_KOSObject, &IID_KOSInterface}) {
        void* out = nullptr;
        EXPECT_TRUE(t->QueryInterface(id, &out));
        EXPECT_EQ(out, static_cast<KOSInterface*>(t.get()));
        t->Release();
    }
    void* out = t.get();
    EXPECT_FALSE(t->QueryInterface(&IID_KOSShape, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(TransformTest, FactoryCreators)
{
    Held<KOSTransform> base, after;
    ASSERT_TRUE(factory->CreateTranslation(10, 0, base.out()));
    ASSERT_TRUE(factory->CreateScaling(2, 2, after.out()));
    const double c90 = std::cos(90.0 / 360.0 * 6.283185307179586);

    struct Case {
        const char* name;
        Held<KOSTransform> t;
        Matrix expected;
    };
    auto make = [&](const char* name, auto create, Matrix expected) {
        Case c{name, {}, expected};
        EXPECT_TRUE(create(c.t.out())) << name;
        return c;
    };
    const double m[6] = {1, 2, 3, 4, 5, 6};
    Case cases[] = {
        make("translation", [&](KOSTransform** o) { return factory->CreateTranslation(3, 4, o); }, {1, 0, 3, 0, 1, 4}),
        make("scaling", [&](KOSTransform** o) { return factory->CreateScaling(2, 5, o); }, {2, 0, 0, 0, 5, 0}),
        make("shearing", [&](KOSTransform** o) { return factory->CreateShearing(0.5, 2, o); }, {1, 0.5, 0, 2, 1, 0}),
        make("rotation", [&](KOSTransform** o) { return factory->CreateRotation(90, o); }, {c90, -1, 0, 1, c90, 0}),
        make("rotation at", [&](KOSTransform** o) { return factory->CreateRotationAt(90, 5, 5, o); },
             {c90, -1, 10, 1, c90, 0}),
        make("matrix", [&](KOSTransform** o) { return factory->CreateFromMatrix(m, o); }, {1, 2, 3, 4, 5, 6}),
        make("identity", [&](KOSTransform** o) { return factory->CreateIdentity(o); }, {1, 0, 0, 0, 1, 0}),
        make("inverse", [&](KOSTransform** o) { return factory->CreateInverse(after.get(), o); },
             {0.5, 0, 0, 0, 0.5, 0}),
        make("copy of t1 with t2 after it",
             [&](KOSTransform** o) { return factory->CreateCopy(base.get(), after.get(), o); }, {2, 0, 20, 0, 2, 0}),
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(MatrixOf(c.t.get()), c.expected);
    }
    EXPECT_EQ(MatrixOf(base.get()), (Matrix{1, 0, 10, 0, 1, 0}));

    void* out = nullptr;
    EXPECT_TRUE(factory->QueryInterface(&IID_KOSGeometryFactory, &out));
    factory->Release();
    EXPECT_FALSE(factory->QueryInterface(&IID_KOSObject, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(TransformTest, TransformShapeComposesAfterTheShapesOwn)
{
    Held<KOSShape> rect;
    ASSERT_TRUE(factory->CreateRectShape(0, 0, 10, 10, nullptr, rect.out()));
    Held<KOSTransform> move, grow;
    ASSERT_TRUE(factory->CreateTranslation(5, 0, move.out()));
    ASSERT_TRUE(factory->CreateScaling(2, 1, grow.out()));

    auto bounds = [&] {
        KOSRECT r;
        rect->GetBounds(&r);
        return std::array<float, 4>{r.left, r.top, r.right, r.bottom};
    };
    move->TransformShape(rect.get());  // the shape had none: it takes a copy
    EXPECT_EQ(bounds(), (std::array<float, 4>{5, 0, 15, 10}));
    grow->TransformShape(rect.get());  // scaling after the translation
    EXPECT_EQ(bounds(), (std::array<float, 4>{10, 0, 30, 10}));
    grow->InverseTransformShape(rect.get());
    EXPECT_EQ(bounds(), (std::array<float, 4>{5, 0, 15, 10}));
    move->InverseTransformShape(rect.get());
    Held<KOSTransform> left;
    EXPECT_FALSE(rect->GetTransform(left.out()));  // back to the identity: none kept
    EXPECT_EQ(MatrixOf(grow.get()), (Matrix{2, 0, 0, 0, 1, 0}));
}

} // namespace
