// The tools program's callback: the palette made at the start, the start refused without the
// editor tools or the interactive manager, and the commands of a later start.
#include "KDKApplicationCallbackImpl.h"
#include "KOSRefCounted.h"
#include "ToolsTest.h"
#include "UnusedInteractiveOperations.h"
#include "kom/KOMEditorTypes.h"

// The interactive manager the program gets from the root; the palette's own interactive mode is
// the test's stand-in.
class ToolsCallbackManager final : public KOSRefCounted<UnusedInteractiveOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KISManager, IID_KOSInterface);
    }
};

class ToolsCallbackTest : public ToolsTest {
protected:
    ToolsCallbackTest() { startsEventManagers = false; }
    void SetUp() override
    {
        ToolsTest::SetUp();
        root = new OverlayRoot(toolsCore.root);
        root->Set(IID_KISManager, &interactiveManager);
        ConnectThrough(root);
    }
    void TearDown() override
    {
        ToolsTest::TearDown();
        root->Release();
    }
    OverlayRoot* root = nullptr;
    ToolsCallbackManager interactiveManager;
};

TEST_F(ToolsCallbackTest, StartWithoutTheEditorToolsOrTheInteractiveManagerIsRefused)
{
    struct Case {
        bool tools, manager;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        root->Set(IID_KOMEditorTools, c.tools ? static_cast<KOSInterface*>(&editor) : nullptr);
        root->Set(IID_KISManager, c.manager ? static_cast<KOSInterface*>(&interactiveManager) : nullptr);
        KDKApplicationCallbackImpl callback(Links());
        EXPECT_FALSE(callback.OnAppStart(nullptr)) << c.tools << c.manager;
        EXPECT_EQ(callback.Palette(), nullptr);
    }
}

TEST_F(ToolsCallbackTest, CloseAndToggleCloseThePalette)
{
    root->Set(IID_KOMEditorTools, &editor);
    struct Case {
        std::vector<std::u16string> plain, brackets;
        bool closes;
    };
    const Case cases[] = {
        {{}, {u"TOGGLE"}, true},
        {{}, {u"CLOSE"}, true},
        {{}, {u"OTHER", u"CLOSE"}, true},
        {{u"CLOSE", u"TOGGLE"}, {}, false}, // plain arguments are not commands
        {{}, {u"toggle", u"Close"}, false}, // commands are compared exactly
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        KDKApplicationCallbackImpl callback(Links());
        ASSERT_TRUE(callback.OnAppStart(nullptr));
        ASSERT_NE(callback.Palette(), nullptr);
        KDKPtr<KWSWindow> window(callback.Palette()->Window());
        ASSERT_TRUE(window->IsVisible());
        std::vector<std::u16string> plain = c.plain, brackets = c.brackets;
        std::vector<char16_t*> p, b;
        for (auto& s : plain) p.push_back(s.data());
        for (auto& s : brackets) b.push_back(s.data());
        KOS_COMMAND_LINE line{static_cast<uint32_t>(p.size()), p.data(), static_cast<uint32_t>(b.size()), b.data()};
        EXPECT_TRUE(callback.OnAppCommand(&line));
        ToolsPump(20);
        EXPECT_EQ(!window->IsVisible(), c.closes);
        EXPECT_EQ(shutdowns, c.closes ? 1 : 0);
        shutdowns = 0;
        EXPECT_TRUE(callback.OnAppStop());
        EXPECT_EQ(callback.Palette(), nullptr);
        EXPECT_TRUE(ToolsPumpUntil([&] { return !window->IsVisible(); }));
    }
}
