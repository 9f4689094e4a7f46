// KVMSelectClassDlg: the small modal dialog that asks the teacher for a class when an activity
// needs one and none is current. It lists the class names it is given under the column title
// "Class", the anonymous class first with a picture of its own, and gives back the chosen name.
// OK is enabled only while a name is selected.
//
// Made from the layout "LAYOUT_SELECT_CLASS_DIALOG" of the module's window table each time it
// runs. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKWindow.h"
#include "kos/KOSCollections.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KVMSelectClassDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr uint32_t kResultChosen = 1, kResultCancelled = 2;

    // `names` is a list of KOSString; the dialog keeps a clone of it (null: no names).
    explicit KVMSelectClassDlg(KOSList* names);
    ~KVMSelectClassDlg() override;

    // Runs the dialog over `owner` (may be null): kResultChosen with a name chosen, otherwise
    // kResultCancelled, at once when the dialog cannot be made. The dialog's window, its controls
    // and the items' command ids are given back before it returns.
    uint32_t RunModal(KWSWindow* owner);
    // The name chosen by the last run that answered kResultChosen.
    const std::u16string& GetChosenName() const { return m_chosen; }

    // While the dialog runs (null or empty otherwise); read by tests.
    KWSModalDialogWindow* GetWindow() const { return m_window; }
    KWSWindow* GetOKButton() const { return m_ok.Get(); }
    KWSGridWindow* GetList() const { return m_list.Get(); }
    const std::vector<uint16_t>& GetItemCommands() const { return m_commands; }

    void OnInitDialog(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void FillList();
    void ReleaseControls();

    KDKPtr<KOSList> m_names;
    KDKPtr<KWSWindow> m_ok;
    KDKPtr<KWSGridWindow> m_list;
    // The command ids allocated for the list's items, one per name.
    std::vector<uint16_t> m_commands;
    std::u16string m_chosen;
};
