// A window system services object of a test's own (the factory's would carry state between
// tests), released when its holder goes.
#pragma once

#include <cstdint>

#include "KWSWindowSystemImpl.h"
#include "kdk/KDKPtr.h"

class TestWindowServices final : public KWSWindowSystemImpl {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0) delete this;
        return count;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }

private:
    ~TestWindowServices() override = default;
    uint32_t m_count = 1;
};

struct ServicesHolder {
    KDKPtr<TestWindowServices> services;
    ServicesHolder() { services.Attach(new TestWindowServices); }
    TestWindowServices* operator->() const { return services.Get(); }
};
