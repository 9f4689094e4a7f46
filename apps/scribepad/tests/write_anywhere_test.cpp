// The receiving side of write anywhere on the headless display: the hook library's messages
// posted to the pad window reach its window procedure, strokes become a phrase that is recognized
// and typed with line feeds as spaces, a first stroke that is a gesture types its key at once, a
// click handed back discards the phrase, and focus reports choose where text goes.
#include "ScribepadTest.h"

#include <string>
#include <utility>

#include "KSHHookState.h"
#include "kpl/input.h"
#include "kpl/window.h"

namespace {

class WriteAnywhereTest : public ScribepadTypingTest {
protected:
    void Post(KSAWritingPadWindow* pad, std::initializer_list<std::array<intptr_t, 3>> messages)
    {
        for (const auto& m : messages)
            ASSERT_TRUE(kpl::PostMessage(pad->Native(), static_cast<kpl::UINT>(m[0]), static_cast<kpl::WPARAM>(m[1]),
                                         static_cast<kpl::LPARAM>(m[2])));
        PumpWindowMessages(30);
    }
};

TEST_F(WriteAnywhereTest, StrokesBecomeAPhraseThatIsTypedWhenItEnds)
{
    auto pad = std::make_unique<KSAWritingPadWindow>(Links());
    PumpWindowMessages(10);
    ASSERT_NE(pad->Native(), nullptr);
    EXPECT_FALSE(pad->WriteAnywhereOffered()) << "never on the headless display";
    // A zigzag (no gesture), then a second stroke of one point.
    Post(pad.get(), {{KSH_STROKE_BEGIN, 100, 100},
                     {KSH_STROKE_POINT, 120, 130},
                     {KSH_STROKE_POINT, 140, 100},
                     {KSH_STROKE_POINT, 160, 130},
                     {KSH_STROKE_END, 1, 0},
                     {KSH_STROKE_BEGIN, 200, 110},
                     {KSH_STROKE_END, 0, 0}});
    EXPECT_EQ(pad->ScreenStrokeCount(), 2u);
    EXPECT_TRUE(typed.empty());
    Post(pad.get(), {{KSH_STROKE_END, 0, 0}, {KSH_PHRASE_FINISH, 0, 0}});
    EXPECT_EQ(recognized, std::vector<size_t>{2});
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0], std::make_pair(std::u16string(u"hello "), true));
    EXPECT_EQ(pad->ScreenStrokeCount(), 0u);

    // A phrase ended by a click handed back is dropped unread.
    Post(pad.get(), {{KSH_STROKE_BEGIN, 100, 100}, {KSH_STROKE_POINT, 120, 130}, {KSH_STROKE_POINT, 140, 100},
                     {KSH_STROKE_END, 1, 0}, {KSH_STROKE_END, 0, 0}, {KSH_PHRASE_DISCARD, 0, 0}});
    EXPECT_EQ(pad->ScreenStrokeCount(), 0u);
    Post(pad.get(), {{KSH_PHRASE_FINISH, 0, 0}});
    EXPECT_EQ(recognized.size(), 1u);
    EXPECT_EQ(typed.size(), 1u);
}

TEST_F(WriteAnywhereTest, AFirstStrokeThatIsAGestureTypesItsKeyAtOnce)
{
    auto pad = std::make_unique<KSAWritingPadWindow>(Links());
    PumpWindowMessages(10);
    // Right to left, 40 px: Backspace. Not a gesture as a later stroke.
    Post(pad.get(), {{KSH_STROKE_BEGIN, 300, 200}, {KSH_STROKE_POINT, 280, 200}, {KSH_STROKE_POINT, 260, 200},
                     {KSH_STROKE_END, 1, 0}});
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0], std::make_pair(std::u16string(1, u'\b'), false));
    EXPECT_EQ(pad->ScreenStrokeCount(), 0u);
    Post(pad.get(), {{KSH_STROKE_BEGIN, 100, 100}, {KSH_STROKE_POINT, 120, 130}, {KSH_STROKE_END, 1, 0},
                     {KSH_STROKE_BEGIN, 300, 200}, {KSH_STROKE_POINT, 260, 200}, {KSH_STROKE_END, 0, 0}});
    EXPECT_EQ(typed.size(), 1u);
    EXPECT_EQ(pad->ScreenStrokeCount(), 2u);
}

TEST_F(WriteAnywhereTest, FocusReportsChooseTheTargetOnlyBetweenPhrases)
{
    auto pad = std::make_unique<KSAWritingPadWindow>(Links());
    PumpWindowMessages(10);
    Post(pad.get(), {{KSH_FOCUS_CHANGED, 0x400001, 0}});
    EXPECT_EQ(pad->SavedFocus(), 0x400001u);
    Post(pad.get(), {{KSH_FOCUS_CHANGED, 0, 0x400001}});
    EXPECT_EQ(pad->SavedFocus(), 0x400001u);
    // While a phrase waits the target stays.
    Post(pad.get(), {{KSH_STROKE_BEGIN, 100, 100}, {KSH_STROKE_POINT, 140, 130}, {KSH_STROKE_END, 1, 0},
                     {KSH_FOCUS_CHANGED, 0x500001, 0x400001}});
    EXPECT_EQ(pad->SavedFocus(), 0x400001u);
    Post(pad.get(), {{KSH_STROKE_END, 0, 0}, {KSH_PHRASE_FINISH, 0, 0}, {KSH_FOCUS_CHANGED, 0x500001, 0x400001}});
    EXPECT_EQ(pad->SavedFocus(), 0x500001u);
}

TEST_F(WriteAnywhereTest, ThePadNeverTakesTheActivationFromTheProgramWrittenInto)
{
    auto pad = std::make_unique<KSAWritingPadWindow>(Links());
    PumpWindowMessages(10);
    EXPECT_EQ(kpl::SendMessage(pad->Native(), kpl::WM_MOUSEACTIVATE, 0, 0), kpl::MA_NOACTIVATE);
}

} // namespace
