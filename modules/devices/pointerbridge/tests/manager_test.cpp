// The interactive manager: switching the mode, calibrations from request to completion, stored
// calibrations and their older layout, losing and regaining the current device, flags.
#include "InteractiveTest.h"

namespace {

using ManagerTest = InteractiveTest;

// Nine device points, one per target, far enough apart to be accepted.
const KISPointSet kDeviceGrid = {
    {{10, 10}, {60, 12}, {110, 10}, {112, 50}, {110, 90}, {60, 88}, {10, 90}, {8, 50}, {60, 50}}};

} // namespace

TEST_F(ManagerTest, EnablingWithoutAnyDeviceFailsAndStaysOff)
{
    MakeManager();
    EXPECT_FALSE(manager->SetEnabled(true));
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_FALSE(manager->Calibrate());
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_IDLE);
}

TEST_F(ManagerTest, NineStablePressesCompleteACalibrationAndSwitchTheModeOn)
{
    KDKPtr<KCSDevice> board = Board(101);
    KDKPtr<KCSPen> pen = Pen(1);
    MakeManager();
    ManagerEventLog log(manager.Get());
    // No stored calibration: enabling starts one and the mode stays off until it completes.
    ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->GetCalibrationState() != 0; }));
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_STARTED));
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_TRUE(manager->SetEnabled(true)) << "enabling while calibrating changes nothing";
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_CALIBRATING);
    const std::shared_ptr<FakeCalibrationWindow> calibrationWindow = OpenedCalibrationWindow();
    ASSERT_NE(calibrationWindow, nullptr);

    // Four samples are too few; a press within 3.0 units of the previous point is rejected.
    Press(board.Get(), pen.Get(), 10, 10, 4);
    Press(board.Get(), pen.Get(), 10, 10);
    ASSERT_TRUE(WaitUntil([&] { return calibrationWindow->Index() == 1; }));
    Press(board.Get(), pen.Get(), 12, 11);
    for (size_t i = 1; i < 9; ++i) Press(board.Get(), pen.Get(), kDeviceGrid[i].x, kDeviceGrid[i].y);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_COMPLETED));
    EXPECT_FALSE(log.Has(KIS_EVENT_CALIBRATION_ENDED));
    EXPECT_TRUE(manager->IsEnabled());
    const KISPointSet points = manager->GetDevicePoints();
    EXPECT_EQ(points[1].x - points[0].x, 50.0f) << "the rejected press was overwritten by the next one";
    KDKPtr<KCSDevice> current;
    ASSERT_TRUE(manager->GetDevice(&current));
    EXPECT_EQ(current->GetUniqueID(), board->GetUniqueID());
    EXPECT_EQ(manager->GetMonitor(), 0);
    // The four values of the stored calibration.
    KDKPtr<KOSRegistry> key = CalibrationKey(board.Get());
    ASSERT_TRUE(key.IsValid());
    EXPECT_EQ(ValueSize(key.Get(), u"Display Monitor"), 4);
    EXPECT_EQ(ValueSize(key.Get(), u"Display Dimensions"), 16);
    EXPECT_EQ(ValueSize(key.Get(), u"Calibration Points"), 72);
    EXPECT_EQ(ValueSize(key.Get(), u"Display Points"), 72);
    // The double-click size is widened while the mode is on and given back after.
    EXPECT_EQ(window->doubleClick.x, 10.0f);
    ASSERT_TRUE(manager->SetEnabled(false));
    EXPECT_EQ(window->doubleClick.x, 4.0f);
}

TEST_F(ManagerTest, PointsThatDoNotSolveEndTheCalibrationWithoutResult)
{
    KDKPtr<KCSDevice> board = Board(102);
    KDKPtr<KCSPen> pen = Pen(2);
    MakeManager();
    ManagerEventLog log(manager.Get());
    ASSERT_TRUE(WaitUntil([&] { return manager->Calibrate() && manager->GetCalibrationState() == 2; }));
    // Nine accepted presses on one line.
    for (int i = 0; i < 9; ++i) Press(board.Get(), pen.Get(), 10.0f + 5.0f * i, 40);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_ENDED));
    EXPECT_FALSE(log.Has(KIS_EVENT_CALIBRATION_COMPLETED));
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_IDLE);
    KDKPtr<KOSRegistry> key = CalibrationKey(board.Get());
    EXPECT_EQ(ValueSize(key.Get(), u"Calibration Points"), -1) << "nothing was stored";
}

TEST_F(ManagerTest, ACancelledCalibrationEndsWithoutResult)
{
    KDKPtr<KCSDevice> board = Board(103);
    MakeManager();
    ManagerEventLog log(manager.Get());
    ASSERT_TRUE(WaitUntil([&] { return manager->Calibrate() && manager->GetCalibrationState() == 2; }));
    manager->RequestCalibrationStop();
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_ENDED));
    EXPECT_FALSE(log.Has(KIS_EVENT_CALIBRATION_COMPLETED));
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_IDLE);
    EXPECT_EQ(board->GetStyle() & KCS_STYLE_ANYWHERE, 0u) << "the calibration hook gave the style bit back";
}

TEST_F(ManagerTest, TheInteractiveButtonMovesToTheSecondMonitorOnceThenCancels)
{
    window->SetMonitors({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
    KDKPtr<KCSDevice> board = Board(104);
    MakeManager();
    ManagerEventLog log(manager.Get());
    ASSERT_TRUE(WaitUntil([&] { return manager->Calibrate() && manager->GetCalibrationState() == 2; }));
    const std::shared_ptr<FakeCalibrationWindow> calibrationWindow = OpenedCalibrationWindow();
    ASSERT_NE(calibrationWindow, nullptr);
    CastButton(board.Get(), KIS_INTERACTIVE_BUTTON);
    ASSERT_TRUE(WaitUntil([&] { return calibrationWindow->GetMonitor() == 1; }));
    CastButton(board.Get(), KIS_INTERACTIVE_BUTTON);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_ENDED));
}

TEST_F(ManagerTest, AStoredCalibrationOnTheSecondMonitorLoads)
{
    window->SetMonitors({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
    KDKPtr<KCSDevice> board = Board(105);
    StoreIdentityCalibration(board.Get(), 1, {1024, 0, 2048, 768});
    MakeManager();
    manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
    ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }));
    EXPECT_EQ(manager->GetMonitor(), 1);
    EXPECT_EQ(window->defaultMonitor, 1);
    EXPECT_FLOAT_EQ(manager->GetScale(), 1.0f);
    // One monitor fewer: the stored index is not below the count any more.
    manager->SetEnabled(false);
    window->SetMonitors({{0, 0, 1024, 768}});
    EXPECT_TRUE(manager->SetEnabled(true));
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_NE(manager->GetCalibrationState(), KIS_STATE_IDLE) << "a calibration was requested instead";
    EXPECT_EQ(ValueSize(CalibrationKey(board.Get()).Get(), u"Display Monitor"), -1)
        << "the failed load and the older layout's clean-up removed the stale values";
}

TEST_F(ManagerTest, AnOlderCalibrationValueBecomesTheFourValuesAndSurvivesARestart)
{
    KDKPtr<KCSDevice> board = Board(106);
    const KISPointSet display = FakeCalibrationWindow().GetTargets();
    {
        KDKPtr<KOSRegistry> key = CalibrationKey(board.Get());
        ASSERT_TRUE(key.IsValid());
        KISPointSet both[2] = {kDeviceGrid, display};
        KDKWriteSettingBytes(key.Get(), u"1024.000000,768.000000", both, sizeof both);
        KDKWriteSettingBytes(key.Get(), u"800.000000,600.000000", both, sizeof both);
    }
    MakeManager();
    manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
    ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }));
    {
        KDKPtr<KOSRegistry> key = CalibrationKey(board.Get());
        EXPECT_EQ(ValueSize(key.Get(), u"1024.000000,768.000000"), -1);
        EXPECT_EQ(ValueSize(key.Get(), u"800.000000,600.000000"), -1);
        EXPECT_EQ(ValueSize(key.Get(), u"Display Monitor"), 4);
        EXPECT_EQ(ValueSize(key.Get(), u"Display Dimensions"), 16);
        EXPECT_EQ(ValueSize(key.Get(), u"Calibration Points"), 72);
        EXPECT_EQ(ValueSize(key.Get(), u"Display Points"), 72);
    }
    Restart();
    ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }))
        << "the migrated calibration loads after a restart";
    EXPECT_EQ(manager->GetFlags(), KIS_FLAG_USE_PREVIOUS | KIS_FLAG_ENABLED) << "Style kept bit 1, never bit 0";
}

TEST_F(ManagerTest, AnOlderValueOfAnotherResolutionLoadsNothingAndIsRemoved)
{
    KDKPtr<KCSDevice> board = Board(107);
    KISPointSet both[2] = {kDeviceGrid, FakeCalibrationWindow().GetTargets()};
    KDKWriteSettingBytes(CalibrationKey(board.Get()).Get(), u"800.000000,600.000000", both, sizeof both);
    MakeManager();
    manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
    ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->GetCalibrationState() != 0; }));
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_EQ(ValueSize(CalibrationKey(board.Get()).Get(), u"800.000000,600.000000"), -1);
}

TEST_F(ManagerTest, UnpluggingTheCurrentDeviceSwitchesOffAndRepluggingSwitchesOn)
{
    KDKPtr<KCSDevice> board = Board(108);
    MakeManager();
    EnableWithIdentity(board.Get());
    ManagerEventLog log(manager.Get());
    ASSERT_TRUE(board->Disconnect());
    ASSERT_TRUE(WaitUntil([&] { return !manager->IsEnabled(); }));
    for (uint32_t code : {0u, 1u, 2u, 3u}) EXPECT_TRUE(log.WaitFor(code)) << "event " << code;
    KDKPtr<KCSDevice> none;
    EXPECT_FALSE(manager->GetDevice(&none));
    board->Connect(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return manager->IsEnabled(); }));
    KDKPtr<KCSDevice> current;
    ASSERT_TRUE(manager->GetDevice(&current));
    EXPECT_EQ(current->GetUniqueID(), board->GetUniqueID());
}

TEST_F(ManagerTest, LiftingAPenSwitchesTheModeOnAndAStylusDoesNot)
{
    KDKPtr<KCSDevice> board = Board(109);
    StoreIdentityCalibration(board.Get(), 0, {0, 0, 1024, 768});
    MakeManager();
    manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
    // Device examined once the thread has listed it.
    ASSERT_TRUE(WaitUntil([&] { return manager->GetDeviceCount() == 1; }));
    KDKPtr<KCSPen> stylus = Stylus(9, 0xFF0000FF);
    CastPen(board.Get(), KCS_INPUT_DOWN, stylus.Get(), 5, 5, 0x2);
    CastPen(board.Get(), KCS_INPUT_UP, stylus.Get(), 5, 5, 0x2);
    KDKPtr<KCSPen> pen = Pen(3);
    ASSERT_TRUE(WaitUntil([&] {
        CastPen(board.Get(), KCS_INPUT_DOWN, pen.Get(), 5, 5, 0x2);
        CastPen(board.Get(), KCS_INPUT_UP, pen.Get(), 5, 5, 0x2);
        return manager->IsEnabled();
    }));
}

TEST_F(ManagerTest, FlagsSetWinsAndStyleNeverStoresTheMode)
{
    MakeManager();
    ManagerEventLog log(manager.Get());
    EXPECT_TRUE(manager->ModifyFlags(KIS_FLAG_USE_PREVIOUS, KIS_FLAG_USE_PREVIOUS));
    EXPECT_EQ(manager->GetFlags(), KIS_FLAG_USE_PREVIOUS);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_FLAGS_CHANGED));
    EXPECT_TRUE(manager->ModifyFlags(KIS_FLAG_USE_PREVIOUS, KIS_FLAG_ENABLE_ON_CONNECT));
    EXPECT_EQ(manager->GetFlags(), KIS_FLAG_ENABLE_ON_CONNECT);
    Restart();
    EXPECT_EQ(manager->GetFlags(), KIS_FLAG_ENABLE_ON_CONNECT);
    EXPECT_FALSE(manager->SetClickCommand(0x95));
    EXPECT_TRUE(manager->SetClickCommand(KIS_CLICK_RIGHT));
    EXPECT_EQ(manager->GetClickCommand(), KIS_CLICK_RIGHT);
}

TEST_F(ManagerTest, TheSampleRingKeepsTheLastFiveSamples)
{
    MakeManager(false);
    for (int i = 1; i <= 7; ++i) manager->PushCalibrationSample({static_cast<float>(i), 0});
    uint32_t count = 0;
    const auto ring = manager->GetSampleRing(&count);
    EXPECT_EQ(count, 7u);
    const float expected[5] = {6, 7, 3, 4, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring[i].x, expected[i]) << "slot " << i;
}
