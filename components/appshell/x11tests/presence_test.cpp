// A program's system object on the X display: moving the pointer with another program (xdotool)
// makes the running program see its user as present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ProgramRunFixture.h"
#include "kdk/KDKApplication.h"

namespace {

// Moves the display's pointer with xdotool; true when it ran and succeeded.
bool MovePointer(int x, int y)
{
    kpl::HANDLE mover = kpl::SpawnProcess("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    if (mover == nullptr) return false;
    const bool ended = kpl::WaitForSingleObject(mover, 20000) == kpl::WAIT_OBJECT_0;
    uint32_t code = 1;
    kpl::GetExitCodeProcess(mover, &code);
    kpl::CloseHandle(mover);
    return ended && code == 0;
}

TEST_F(ProgramRunTest, PointerMovesMakeTheUserPresent)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on an X display";
    ASSERT_TRUE(MovePointer(10, 10));
    m_environment.emplace_back("KAVRA_SHELLTEST_PRESENCE", "1");
    kpl::HANDLE program = Start({});
    ASSERT_TRUE(WaitForLine("start null"));
    // The program samples the pointer every 10 s; it keeps moving until the program has seen it.
    bool present = false;
    for (int i = 0; i < 60 && !present; ++i) {
        ASSERT_TRUE(MovePointer(100 + (i % 2) * 200, 150 + i));
        present = WaitForLineWithin("present", 500);
    }
    EXPECT_TRUE(present);
    EXPECT_EQ(Wait(Start({"quit"})), KDK_EXIT_OK);
    EXPECT_EQ(Wait(program), KDK_EXIT_OK);
}

} // namespace
