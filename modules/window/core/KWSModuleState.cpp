#include "KWSModuleState.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowEvents.h"

KWSModuleState& KWSModule()
{
    static KWSModuleState state;
    return state;
}

bool KWSInitEventType()
{
    if (!KDKEventFactory.IsValid()) return false;
    KWSModule().windowEventType = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW);
    return true;
}

bool KWSRunOnGui(KWSGuiFunction function, void* argument)
{
    if (KWSModule().dispatcher != nullptr) return KWSModule().dispatcher(function, argument);
    if (!KDKSystem.IsValid()) return false;
    return KDKSystem->SendApplicationMessage(function, argument);
}

KGSGraphicsFactory* KWSGraphicsFactory()
{
    if (KWSModule().graphics != nullptr) return KWSModule().graphics;
    return KDKGraphicsFactory.Get();
}

bool KWSIsShuttingDown()
{
    if (KWSModule().shuttingDown != nullptr) return KWSModule().shuttingDown();
    return KDKSystem.IsValid() && KDKSystem->IsShuttingDown();
}
