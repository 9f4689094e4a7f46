// What the test plug-in saw, read by the tests through the plug-in's export KavraTestPluginState.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KMSNPAPI.h"

struct TestFlashPluginState {
    // Set by the tests.
    int32_t writeReady = 8192;
    int writeAnswer = 0;       // 0: takes what it is given; otherwise answers this from NPP_Write
    int getPropertyAnswer = 0; // 0: the stored property as a string, 1 null, 2 void, 3 the integer 7
    bool scriptable = true;    // answers a script object

    // Recorded by the plug-in.
    int initialized = 0, shutdowns = 0, securityDisabled = 0, created = 0, destroyed = 0;
    uint16_t browserSize = 0, browserVersion = 0, pluginSize = 0;
    uint16_t mode = 0;
    std::vector<std::string> argn, argv;
    std::string mime;
    std::vector<std::string> streamUrls;
    std::vector<std::string> streamBytes; // one per stream
    std::vector<int> destroyReasons;
    std::vector<NPEvent> events;
    uint32_t windowWidth = 0, windowHeight = 0;
    int32_t windowType = 0;
    std::vector<std::string> commands;
    std::vector<bool> evaluated; // answers of the scripts run through the page
    std::map<std::string, std::string> properties;
    NPNetscapeFuncs* browser = nullptr;
    NPP instance = nullptr;
    NPObject* object = nullptr;
};

using KavraTestPluginStateFunc = TestFlashPluginState* (*)();
