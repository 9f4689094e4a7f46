// The wizard's four steps in order: define, topic selection, refine, review.
#pragma once

#include "kic/KICActivityWizardView.h"

bool KICMakeWizardStep(uint32_t step, KICActivityWizardManagerCallback* manager, KWSWindow* pane,
                       KICActivityWizardView** out);
