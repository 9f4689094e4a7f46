// The class dialog (layout LAYOUT_ADD_CLASS_DIALOG): asks for a class name, not blank and not
// another class's. The caller sets the name before (the current one when editing) and reads it
// after an end code of 1.
#pragma once

#include <cstdint>

#include "KSAGradebookDialog.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAAddClassDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    explicit KSAAddClassDlg(const char16_t* caption);

    uint32_t DoModal(KWSWindow* parent);

    const KDKString& GetClassName() const { return m_className; }
    void SetClassName(const char16_t* name) { m_className = name != nullptr ? name : u""; }

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    bool IsEditMode() const;
    void OnOK();

    KDKString m_caption;
    KDKString m_className;
    KDKPtr<KWSEditWindow> m_edit;
    KSADialogButtons m_buttons;
};
