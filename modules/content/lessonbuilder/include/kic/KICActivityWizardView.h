// A step of the activity wizard as the wizard window drives it: the window creates the four steps
// (define, select, refine, review) through the step factory, puts each step's window in its pane,
// shows one at a time and calls Initialize when a step is entered, StoreChoices when it is left.
#pragma once

#include <cstdint>

#include "kdk/KDKString.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KICActivityWizardView, "{7AE1B499-55BD-422E-846E-4BF7D823DEBF}");

class KICActivityData;
class KICActivityDataDTO;
class KICActivityWizardManagerCallback;
class KWSWindow;

// Steps by position.
inline constexpr uint32_t KIC_STEP_DEFINE = 0;
inline constexpr uint32_t KIC_STEP_SELECT = 1;
inline constexpr uint32_t KIC_STEP_REFINE = 2;
inline constexpr uint32_t KIC_STEP_REVIEW = 3;
inline constexpr uint32_t KIC_STEP_COUNT = 4;

class KICActivityWizardView : public KOSInterface {
public:
    virtual KDKString GetTitle() = 0;
    // Makes the step ready from the activity (and the saved activity when one is restored); 0
    // when ready. The select step answers 2 when the template's texts lack translations.
    virtual int32_t Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool update) = 0;
    virtual bool ReleasePanels() = 0;
    // The step's window; no reference added.
    virtual KWSWindow* GetWindow() = 0;
    // Writes the step's choices into `activity` and changes nothing else.
    virtual void StoreChoices(KICActivityData* activity) = 0;
    virtual bool Reserved() = 0;
};

// Makes the step at position `step` (KIC_STEP_...) for `manager`, its window a child of `pane`;
// false when it cannot.
using KICActivityWizardStepFactory = bool (*)(uint32_t step, KICActivityWizardManagerCallback* manager,
                                              KWSWindow* pane, KICActivityWizardView** out);
