#include "KCSModuleState.h"

KCSModuleState& KCSModule()
{
    static KCSModuleState state;
    return state;
}
