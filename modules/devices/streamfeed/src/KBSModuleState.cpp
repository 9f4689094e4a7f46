#include "KBSModuleState.h"

KBSModuleState& KBSModule()
{
    static KBSModuleState state;
    return state;
}
