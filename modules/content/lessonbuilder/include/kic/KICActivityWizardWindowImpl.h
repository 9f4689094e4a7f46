// The activity wizard's dialog: the four steps in a pane, one shown at a time, the Back, Next,
// Cancel and Help buttons and the step indicators. One window object serves one run: Run makes
// the wizard manager and the dialog, whose initialisation makes the steps (through the step
// factory) and, given a saved activity, replays them to restore it. Results: 0 closed otherwise
// (the close box), 1 finished or choices updated, 2 cancelled or not startable, 17 and 18 a saved
// activity that could not be restored for editing or for updating.
#pragma once

#include <cstdint>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kic/KICActivityWizard.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityWizardMgr.h"
#include "kic/KICActivityWizardView.h"
#include "kom/KOMContainers.h"
#include "kos/KOSXML.h"
#include "kws/KWSModalDialogWindow.h"

inline constexpr uint32_t KIC_WIZARD_RESULT_CLOSED = KIC_WIZARD_CLOSED;
inline constexpr uint32_t KIC_WIZARD_RESULT_FINISHED = KIC_WIZARD_FINISHED;
inline constexpr uint32_t KIC_WIZARD_RESULT_CANCELLED = KIC_WIZARD_CANCELLED;
inline constexpr uint32_t KIC_WIZARD_RESULT_EDIT_FAILED = KIC_WIZARD_FAILED_1;
inline constexpr uint32_t KIC_WIZARD_RESULT_UPDATE_FAILED = KIC_WIZARD_FAILED_2;
static_assert(KIC_WIZARD_RESULT_EDIT_FAILED == 17 && KIC_WIZARD_RESULT_UPDATE_FAILED == 18);

class KICActivityWizardWindowImpl final : public KICRefCounted<KICActivityWizardWindow>,
                                          public KDKWindow<KWSModalDialogWindow>,
                                          public KICActivityWizardHost {
public:
    KICActivityWizardWindowImpl();
    bool QueryInterface(const GUID* id, void** out) override;

    // Mode 0 new, 1 edit, 2 update the choices without showing the steps (1 and 2 need `saved`).
    uint32_t Run(KWSWindow* parent, uint32_t mode, KOSXMLElement* saved) override;
    // A new document holding the page the review step built.
    bool GetActivityPage(KOMDocumentObject** out) override;
    // Lets the steps go (and with them the manager they hold).
    bool ResetSteps() override;

    // The steps the window makes: the wizard's own four unless a test sets others (null restores them).
    static void SetStepFactory(KICActivityWizardStepFactory factory);
    // The help topic of a step.
    static const char16_t* HelpTopic(uint32_t step);
    // The size a push button showing `text` takes.
    static void MeasureLayout(const char16_t* text, float* width, float* height);

    // KICActivityWizardHost.
    void EnableNext() override;
    void DisableNext() override;
    KWSModalDialogWindow* GetWizardDialog() override { return m_window; }
    KWSWindow* GetWizardPane() override { return m_pane.Get(); }

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    KICActivityWizardMgr* Manager() const { return m_manager.Get(); }

private:
    ~KICActivityWizardWindowImpl() override;
    void CreateSteps();
    // The step reached when replaying the saved activity: 3 when every step took it, the failing
    // step otherwise, -1 when it could not be read.
    int32_t RestoreSavedActivity();
    void Next();
    void Back();
    void ShowStep(uint32_t shown);
    void UpdateIndicators(uint32_t step);
    void UpdateInstruction();
    void SetButtonEnabled(size_t index, bool enabled);
    void SetNextText(const char16_t* name);
    bool AllChoicesMade();
    bool HasValidItems();
    void Message(KWSWindow* parent, const char16_t* name);
    void Close();

    KDKPtr<KICActivityWizardMgr> m_manager;
    KDKPtr<KWSWindow> m_pane;
    uint32_t m_helpId = 0, m_cancelId = 0, m_nextId = 0, m_finishId = 0, m_backId = 0;
    std::vector<KDKPtr<KWSWindow>> m_indicators;
    // Back, Next, Cancel, Help, Finish as found, with their command ids.
    std::vector<KDKPtr<KWSWindow>> m_buttons;
    std::vector<uint16_t> m_buttonCommands;
    std::vector<KDKPtr<KICActivityWizardView>> m_steps;
    KDKPtr<KWSWindow> m_instruction;
    std::vector<std::pair<KDKPtr<KGSImage>, KDKPtr<KGSImage>>> m_indicatorImages;
    uint32_t m_mode = 0;
    KDKPtr<KOSXMLElement> m_saved;
    KDKString m_title;
};
