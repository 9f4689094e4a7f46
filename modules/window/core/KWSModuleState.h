// Module-wide state of the window module: the window manager instance, the window event type's
// number and the road to the GUI thread.
#pragma once

#include <cstdint>

class KWSWindowManagerImpl;
class KGSGraphicsFactory;

// Runs function(argument) on the GUI thread and waits; at once when called on the GUI thread.
using KWSGuiFunction = bool (*)(void* argument);
using KWSGuiDispatcher = bool (*)(KWSGuiFunction function, void* argument);

struct KWSModuleState {
    KWSWindowManagerImpl* manager = nullptr; // not counted here; owned by whoever set it
    uint32_t windowEventType = 0;            // KOSEventFactory::GetEventType of the window events
    // Null: the core's KOSSystem::SendApplicationMessage carries calls to the GUI thread.
    KWSGuiDispatcher dispatcher = nullptr;
    KGSGraphicsFactory* graphics = nullptr; // null: the SDK's graphics factory
    // Null: the core's KOSSystem::IsShuttingDown says whether the application is shutting down.
    bool (*shuttingDown)() = nullptr;
};

KWSModuleState& KWSModule();

// Takes the window event type number from the SDK's event factory.
bool KWSInitEventType();

// Runs function(argument) on the GUI thread and answers its result.
bool KWSRunOnGui(KWSGuiFunction function, void* argument);

// Runs a callable on the GUI thread and waits for it.
template <class F>
bool KWSRunOnGuiThread(F&& body)
{
    auto trampoline = [](void* argument) -> bool {
        (*static_cast<F*>(argument))();
        return true;
    };
    return KWSRunOnGui(trampoline, &body);
}

KGSGraphicsFactory* KWSGraphicsFactory();
bool KWSIsShuttingDown();
