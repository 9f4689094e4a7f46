// Test stand-ins for the device interfaces: every operation answers nothing, so a test's device
// or class overrides only what the code under test reads.
#pragma once

#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"

class UnusedClassOperations : public KCSDeviceClass {
public:
    bool GetName(KOSString** out) override { return None(out); }
    bool GetDescription(KOSString** out) override { return None(out); }
    bool GetIconImage(KGSImage** out) override { return None(out); }
    bool GetDisplayImage(KGSImage** out) override { return None(out); }
    uint32_t GetProductID() override { return 0; }
    bool GetPens(KOSArray** out, uint32_t) override { return None(out); }
    bool GetForm(KOSShape** out) override { return None(out); }
    bool GetBounds(KOSShape** out) override { return None(out); }
    bool GetMountingStyles(KOSArray** out, uint32_t) override { return None(out); }
    bool GetDefaultMountingStyle(KCSMountingStyle** out) override { return None(out); }

protected:
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
};

class UnusedDeviceOperations : public KCSDevice {
public:
    bool GetName(KOSString** out) override { return None(out); }
    void SetName(const char16_t*) override {}
    bool GetDescription(KOSString** out) override { return None(out); }
    void SetDescription(const char16_t*) override {}
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    uint32_t GetUniqueID() override { return 0; }
    uint32_t GetDeviceID() override { return 0; }
    uint32_t GetNetID() override { return 0; }
    bool Disconnect() override { return false; }
    bool Connect(KOSInterface*) override { return false; }
    bool QueryDeviceInterface(const GUID*, void** out) override { return None(out); }
    bool SetShape(KOSShape*) override { return false; }
    bool GetShape(KOSShape** out) override { return None(out); }
    bool HasParent() override { return false; }
    bool GetParent(KCSDevice** out) override { return None(out); }
    bool SetParent(KCSDevice*, int32_t, KOSTransform*) override { return false; }
    bool SetRelationship(uint32_t) override { return false; }
    bool GetTransform(KOSTransform** out) override { return None(out); }
    bool SetTransform(KOSTransform*) override { return false; }
    uint32_t GetChildCount() override { return 0; }
    void Draw(KGSGraphics*, void*) override {}
    bool GetEventSource(KOSEventSource** out) override { return None(out); }

protected:
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
};
