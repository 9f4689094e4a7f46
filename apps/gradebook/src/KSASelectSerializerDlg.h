// The export-format dialog (layout LAYOUT_SELECT_SERIALIZER_DIALOG): a list of serializers, each
// with a name and a description shown under the list; OK hands back the chosen one's type.
// 1 when a format was chosen, 2 otherwise.
#pragma once

#include <cstdint>
#include <map>

#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

// One format of the list.
struct KSA_SERIALIZER_DATA {
    KDKString type;
    KDKString name;
    KDKString description;
};

class KSASelectSerializerDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    explicit KSASelectSerializerDlg(const char16_t* caption);
    ~KSASelectSerializerDlg() override;

    // A list entry under a new command id.
    void AddSerializer(const char16_t* type, const char16_t* name, const char16_t* description);
    size_t GetCount() const { return m_entries.size(); }
    uint32_t DoModal(KWSWindow* parent);
    // The type chosen with OK.
    void GetSelectedType(KDKString& out) const { out = m_chosen; }

    void OnInitDialog(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    std::map<uint16_t, KSA_SERIALIZER_DATA> m_entries;
    KDKPtr<KWSListWindow> m_list;
    KDKPtr<KWSTextWindow> m_description;
    KDKPtr<KWSWindow> m_ok;
    uint16_t m_okCommand = 1;
    KDKString m_caption;
    KDKString m_chosen;
};
