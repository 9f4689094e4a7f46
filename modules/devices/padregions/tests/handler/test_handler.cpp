// A control panel handler library for the tests: it records every call as a line of text, which
// the tests read through the library's "TestHandlerCalls" export.
#include <mutex>
#include <string>
#include <vector>

#include "kcs/KCSControlPanel.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_calls;

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

void Record(const char* what, uint32_t id, const char16_t* region, int32_t pen)
{
    std::lock_guard lock(g_lock);
    g_calls.push_back(std::string(what) + " " + std::to_string(id) + " " + Narrow(region) + " " + std::to_string(pen));
}

class RecordingHandler final : public KCSControlPanelCallback {
public:
    void OnInstanceAdded(uint32_t id) override { Record("added", id, u"", 0); }
    void OnInstanceRemoved(uint32_t id) override { Record("removed", id, u"", 0); }
    void OnRegionDown(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Record("down", id, region, pen);
    }
    void OnRegionMove(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Record("move", id, region, pen);
    }
    void OnRegionUp(uint32_t id, const char16_t* region, int32_t pen, float, float, uint32_t) override
    {
        Record("up", id, region, pen);
    }
};

RecordingHandler g_handler;

} // namespace

extern "C" __attribute__((visibility("default"))) KCSControlPanelCallback* CreateControlPanelHandler()
{
    return &g_handler;
}

// The calls so far, one per line; clears them.
extern "C" __attribute__((visibility("default"))) void TestHandlerCalls(std::string* out)
{
    std::lock_guard lock(g_lock);
    out->clear();
    for (const std::string& call : g_calls) *out += call + "\n";
    g_calls.clear();
}
