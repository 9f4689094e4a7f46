#include "KICWizardStepFactory.h"

#include "KICDefineActivityStep.h"
#include "KICRefineActivityStep.h"
#include "KICReviewActivityStep.h"
#include "KICTopicSelectionStep.h"

bool KICMakeWizardStep(uint32_t step, KICActivityWizardManagerCallback* manager, KWSWindow*,
                       KICActivityWizardView** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    switch (step) {
    case KIC_STEP_DEFINE: *out = new KICDefineActivityStep(manager); break;
    case KIC_STEP_SELECT: *out = new KICTopicSelectionStep(manager); break;
    case KIC_STEP_REFINE: *out = static_cast<KICRefCounted<KICActivityWizardView>*>(new KICRefineActivityStep(manager)); break;
    case KIC_STEP_REVIEW: *out = new KICReviewActivityStep(manager); break;
    default: return false;
    }
    return true;
}
