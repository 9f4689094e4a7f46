// What the bridge tests share: a core on the headless display, and the stand-ins of
// MeetFakes.h.
#pragma once

#include "HeadlessTestCore.h"
#include "MeetFakes.h"

inline HeadlessTestCore meetCore;

class MeetCoreEnvironment : public ::testing::Environment {
public:
    // The bridge finds the whiteboard's windows among every process's windows; the core's own
    // object namespace keeps the stand-ins of test programs running at once apart.
    void SetUp() override { meetCore.Start("meetshare", 54000, {}, 2, {}); }
    void TearDown() override
    {
        KDKDisconnectCore();
        meetCore.Stop();
    }
};

inline const bool kMeetEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new MeetCoreEnvironment);
    return true;
}();

