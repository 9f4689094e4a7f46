// What the bridge tests share: a core on the headless display, and the stand-ins of
// MeetFakes.h.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "HeadlessTestCore.h"
#include "MeetFakes.h"

inline HeadlessTestCore meetCore;

class MeetCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The bridge finds the whiteboard's windows among every process's windows: the stand-ins
        // of test programs running at the same time must not see one another.
        setenv("KPL_OBJECT_NAMESPACE", ("meetshare-" + std::to_string(getpid())).c_str(), 1);
        meetCore.Start("meetshare", 54000, {}, 2, {});
    }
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

