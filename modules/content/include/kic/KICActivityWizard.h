// The activity wizard as the editor uses it: a factory service that makes wizard windows, each
// of which runs the wizard modally and hands out the pages it built.
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KICActivityWizardFactory, "{668AD6CB-CE2F-4F0D-9910-F67757EBAEF1}");

class KOMGroupObject;
class KOSXMLElement;
class KWSWindow;

// Modes of KICActivityWizardWindow::Run.
inline constexpr uint32_t KIC_WIZARD_NEW = 0;
inline constexpr uint32_t KIC_WIZARD_EDIT = 1;
inline constexpr uint32_t KIC_WIZARD_REFRESH = 2;
// Results of Run: finished, the three failures; anything else is a cancel.
inline constexpr uint32_t KIC_WIZARD_FINISHED = 1;
inline constexpr uint32_t KIC_WIZARD_CANCELLED = 2;
inline constexpr uint32_t KIC_WIZARD_FAILED_0 = 0x10;
inline constexpr uint32_t KIC_WIZARD_FAILED_1 = 0x11;
inline constexpr uint32_t KIC_WIZARD_FAILED_2 = 0x12;

class KICActivityWizardWindow : public KOSInterface {
public:
    // Runs the wizard modally over `owner`; `activity` is the saved activity data or null.
    virtual uint32_t Run(KWSWindow* owner, uint32_t mode, KOSXMLElement* activity) = 0;
    // The container of the pages the last run built; one reference.
    virtual bool GetActivityPage(KOMGroupObject** out) = 0;
    virtual void ResetSteps() = 0;
};

class KICActivityWizardFactory : public KOSInterface {
public:
    // A new wizard window; one reference.
    virtual bool CreateWizardWindow(KICActivityWizardWindow** out) = 0;
};
