// The session dialog (layout LAYOUT_ADD_SESSION_DIALOG): a session's name, type, points and day.
// It proposes a name unique for the class on the chosen day, lays the date out in the order of
// the user's language and refuses a duplicate name, zero points or a day that does not exist.
#pragma once

#include <cstdint>
#include <map>

#include "KSAGradebookDialog.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSSystem.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAAddSessionDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr int32_t kTest = 0;
    static constexpr int32_t kHomework = 0x10000;
    static constexpr int32_t kOther = static_cast<int32_t>(0xFFFF0000u);
    static constexpr int kYears = 10;

    KSAAddSessionDlg(const char16_t* caption, const char16_t* className, KOS_DATETIME date, float points,
                     bool pointsFixed);
    ~KSAAddSessionDlg() override;

    uint32_t DoModal(KWSWindow* parent);

    KDKString name;
    int32_t type = kTest;
    float points = 0;
    KOS_DATETIME date{};
    // The date drop-downs' order: "DMY", "YMD" or another (the layout's own); from
    // STR_DATE_ORDER_FORMAT at construction.
    KDKString dateOrder;

    // The type and date items while the dialog runs (0 after DoModal).
    size_t GetItemCount() const;

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    using ItemMap = std::map<uint16_t, int32_t>;
    void ArrangeDate();
    void FillList(KWSListWindow* list, ItemMap& items, int32_t value, const KDKString& text);
    void Select(KWSListWindow* list, const ItemMap& items, int32_t value);
    int32_t Selected(KWSListWindow* list, const ItemMap& items, int32_t otherwise) const;
    void ProposeName();
    void CheckInput();
    void OnOK();
    void FreeItems();

    KDKString m_caption, m_className, m_startName;
    bool m_pointsFixed = false, m_adding = true;
    KDKString m_acceptedPoints;
    KDKString m_shownPoints; // the points as the dialog opened with them, rounded for the eye
    KDKPtr<KWSEditWindow> m_nameEdit, m_pointsEdit;
    KDKPtr<KWSListWindow> m_typeList, m_monthList, m_dayList, m_yearList;
    ItemMap m_typeItems, m_monthItems, m_dayItems, m_yearItems;
    KSADialogButtons m_buttons;
    bool m_checking = false;
};
