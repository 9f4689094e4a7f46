// A document manager's host window on the X display: full screen covers the screen and Escape
// typed on the keyboard gives the window its place back; Page Down typed there turns the page.
#include "DocumentX11Test.h"

TEST_F(DocumentX11, FullScreenCoversTheScreenAndEscapeGivesThePlaceBack)
{
    const Geometry before = Where();
    ASSERT_GT(before.width, 0);
    EXPECT_TRUE(manager->ExecuteCommand(KOM_COMMAND_FULLSCREEN, nullptr));
    EXPECT_TRUE(WaitFor(Screen())) << "the host window covers the screen";
    Type("Escape");
    Serve([&] { return !host->IsFullScreen(); });
    EXPECT_FALSE(host->IsFullScreen());
    EXPECT_TRUE(WaitFor(before)) << "Escape restored the window's geometry";
    // Escape outside full screen leaves the window alone.
    Type("Escape");
    EXPECT_FALSE(host->IsFullScreen());
    EXPECT_EQ(Where(), before);
}

TEST_F(DocumentX11, PageDownTypedOnTheHostTurnsThePage)
{
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(manager->GetDocument(&document));
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(CreateBlankPage(&page));
    document->AddPage(page.Get());
    ASSERT_EQ(document->GetCurrentPageIndex(), 0);
    Type("Page_Down");
    Serve([&] { return document->GetCurrentPageIndex() == 1; });
    EXPECT_EQ(document->GetCurrentPageIndex(), 1) << ::testing::PrintToString(view->log.Names())
                                                  << ::testing::PrintToString(control->log.Names());
    const DocCall* changed = control->log.Last("OnPageChanged");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->value, 1002) << "page 1 of 2";
}
