// The activity wizard as the editor uses it: a factory service that makes wizard windows, each
// of which runs the wizard modally and hands out the page it built.
//
// The factory is registered in the root under IID_KICActivityWizardFactory; its QueryInterface
// answers only the KOSInterface id, so callers take the root's registered object as the factory
// (KICRootActivityWizardFactory) rather than asking an object for the factory id.
#pragma once

#include <cstdint>

#include "kos/KOSInterface.h"
#include "kos/KOSRoot.h"

KOS_DEFINE_ID(IID_KICActivityWizardFactory, "{668AD6CB-CE2F-4F0D-9910-F67757EBAEF1}");

class KOMDocumentObject;
class KOSXMLElement;
class KWSWindow;

// Modes of KICActivityWizardWindow::Run: a new activity, editing one, or updating its choices
// without showing the steps (the last two need the saved activity).
inline constexpr uint32_t KIC_WIZARD_NEW = 0;
inline constexpr uint32_t KIC_WIZARD_EDIT = 1;
inline constexpr uint32_t KIC_WIZARD_REFRESH = 2;
// Results of Run: closed otherwise (the close box), finished, cancelled or not startable, and a
// saved activity that cannot be restored for editing (17) or for updating (18). 16, a failed
// load, is reported by the editor but given by no wizard of this suite.
inline constexpr uint32_t KIC_WIZARD_CLOSED = 0;
inline constexpr uint32_t KIC_WIZARD_FINISHED = 1;
inline constexpr uint32_t KIC_WIZARD_CANCELLED = 2;
inline constexpr uint32_t KIC_WIZARD_FAILED_0 = 0x10;
inline constexpr uint32_t KIC_WIZARD_FAILED_1 = 0x11;
inline constexpr uint32_t KIC_WIZARD_FAILED_2 = 0x12;

class KICActivityWizardWindow : public KOSInterface {
public:
    // Runs the wizard modally over `owner`; `activity` is the saved activity data or null.
    virtual uint32_t Run(KWSWindow* owner, uint32_t mode, KOSXMLElement* activity) = 0;
    // A new document holding the page the last run built; one reference. False without one.
    virtual bool GetActivityPage(KOMDocumentObject** out) = 0;
    // Lets the steps of the last run go.
    virtual bool ResetSteps() = 0;
};

class KICActivityWizardFactory : public KOSInterface {
public:
    // A new wizard window; one reference.
    virtual bool CreateWizardWindow(KICActivityWizardWindow** out) = 0;
};

// The factory registered in `root` (one reference), or null when none is registered.
inline KICActivityWizardFactory* KICRootActivityWizardFactory(KOSRoot* root)
{
    KOSInterface* service = nullptr;
    if (root == nullptr || !root->GetService(&IID_KICActivityWizardFactory, &service) || service == nullptr)
        return nullptr;
    // Registered by its KOSInterface base, which is the factory's own.
    return static_cast<KICActivityWizardFactory*>(service);
}
