// The SDK's window functions against test windows.
#include "FakeWindow.h"
#include "KOSEventFactoryImpl.h"
#include "SdkTest.h"
#include "kdk/KDKWindowFunctions.h"

namespace {

class WindowFunctionsTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    }
    void TearDown() override
    {
        KDKEventFactory.Release();
        SdkTest::TearDown();
    }
};

TEST_F(WindowFunctionsTest, RootWindowClimbsToTheTopAndHandsOutOneReference)
{
    KDKPtr<FakeWindow> top, middle, child;
    top.Attach(new FakeWindow(1));
    middle.Attach(new FakeWindow(2, top.Get()));
    child.Attach(new FakeWindow(3, middle.Get()));
    const int32_t topCount = top->Count(), middleCount = middle->Count(), childCount = child->Count();

    KWSWindow* root = KDKGetRootWindow(child.Get());
    ASSERT_EQ(root, top.Get());
    EXPECT_EQ(top->Count(), topCount + 1);
    EXPECT_EQ(middle->Count(), middleCount) << "every window left behind is released";
    EXPECT_EQ(child->Count(), childCount);
    root->Release();

    root = KDKGetRootWindow(top.Get());
    EXPECT_EQ(root, top.Get()) << "a top-level window is its own root";
    EXPECT_EQ(top->Count(), topCount + 1);
    root->Release();

    EXPECT_EQ(KDKGetRootWindow(nullptr), nullptr);
}

} // namespace
