// The module-wide state of the device module: its event type numbers, whether this process owns
// the hardware, and its four service objects (borrowed: the module object holds them from
// Initialize to Uninitialize).
#pragma once

#include <cstdint>

class KCSDeviceManagerImpl;
class KCSDeviceFactoryImpl;
class KCSPenManagerImpl;
class KCSPenFactoryImpl;
class KCSMessageDevice;

struct KCSModuleState {
    uint32_t deviceEventType = 0;
    uint32_t penEventType = 0;
    uint32_t windowEventType = 0;
    uint32_t storageEventType = 0;
    // The process hosts the message bus: devices filter and route input and save themselves.
    bool systemProcess = false;
    KCSDeviceManagerImpl* deviceManager = nullptr;
    KCSDeviceFactoryImpl* deviceFactory = nullptr;
    KCSPenManagerImpl* penManager = nullptr;
    KCSPenFactoryImpl* penFactory = nullptr;
    // The bus mirror, from the module's Start to its Stop (null without a message bus).
    KCSMessageDevice* messageDevice = nullptr;
};

KCSModuleState& KCSModule();
