// The report dialog (layout LAYOUT_SELECT_REPORT_DIALOG) and the report packages it offers.
//
// Every sub-folder of the installation's "reports" folder holds a package "report.krr" whose
// document "report.xml" declares reports: REPORT elements with TYPE and DATA ("CLASS",
// "STUDENT" or "SESSION") and NAME and DESCRIPTION children naming strings of the package's
// string table (without a table the texts themselves). A report's flags are its TYPE bit (0x10,
// 0x20, 0x40) and its DATA bit (0x100, 0x200, 0x400); a report is offered when both bits are in
// the dialog's filter and it has a name and a description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

// One report of the list.
struct KSA_REPORT_INFO {
    std::u16string name;
    std::u16string description;
    std::u16string path; // the report's folder
    uint32_t flags = 0;
};

// The reports of the package in `folder` (its "report.krr") that pass `filter`, appended in
// document order. Nothing for a missing or unreadable package.
void KSAReadReportPackage(const std::u16string& folder, uint32_t filter, std::vector<KSA_REPORT_INFO>& out);
// The reports of every package folder below `reports` (the installation's "reports" folder when
// null), in the order the file system lists the folders.
void KSAReadReports(const char16_t* reports, uint32_t filter, std::vector<KSA_REPORT_INFO>& out);

class KSASelectReportDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // Reads the packages of `reports` (the installation's when null) through `filter`.
    explicit KSASelectReportDlg(uint32_t filter, const char16_t* reports = nullptr);
    ~KSASelectReportDlg() override;

    uint32_t DoModal(KWSWindow* parent);
    // The folder of the chosen report; `out` untouched when none is chosen.
    void GetReportPath(KDKString& out) const;
    // The chosen report; null when none.
    const KSA_REPORT_INFO* GetSelectedReport() const;
    const std::vector<KSA_REPORT_INFO>& Reports() const { return m_reports; }

    void OnInitDialog(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    std::vector<KSA_REPORT_INFO> m_reports;
    KDKPtr<KWSListWindow> m_list;
    KDKPtr<KWSTextWindow> m_description;
    KDKPtr<KWSWindow> m_ok;
    uint16_t m_okCommand = 1;
    std::vector<uint16_t> m_ids;
    uint16_t m_selected = 0xFFFF;
};
