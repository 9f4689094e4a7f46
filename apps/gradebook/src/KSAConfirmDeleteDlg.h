// The confirm-delete dialog (layout LAYOUT_CONFIRM_DELETE_DIALOG): shows a warning and allows OK
// only while the edit holds exactly the delete word (STR_DELETE). 1 confirmed, 2 otherwise.
#pragma once

#include <cstdint>

#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAConfirmDeleteDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    explicit KSAConfirmDeleteDlg(const char16_t* message);

    uint32_t DoModal(KWSWindow* parent);

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    KDKString m_message;
    KDKPtr<KWSTextWindow> m_text;
    KDKPtr<KWSEditWindow> m_edit;
    KDKPtr<KWSWindow> m_ok, m_cancel;
    uint16_t m_okCommand = 1, m_cancelCommand = 2;
};
