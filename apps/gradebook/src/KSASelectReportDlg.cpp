#include "KSASelectReportDlg.h"

#include "KSAGradebookDialog.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSStringTable.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowSystem.h"

namespace {

std::u16string TextOf(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

uint32_t Bit(const std::u16string& kind, uint32_t classBit, uint32_t studentBit, uint32_t sessionBit)
{
    if (kind == u"CLASS") return classBit;
    if (kind == u"STUDENT") return studentBit;
    if (kind == u"SESSION") return sessionBit;
    return 0;
}

// The package's string table: the core's table when the document is a resource document, else
// the STRINGTABLE child of the document element (STRING elements, NAME attribute, text).
class ReportStrings {
public:
    ReportStrings(KOSResource* package, KOSXMLElement* root)
    {
        KDKPtr<KOSResourceProperty> property;
        if (package->GetProperty(KOS_RESOURCE_STRINGTABLE, &property) && property.IsValid())
            property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&m_table));
        if (!m_table.IsValid()) KDKXMLGetChildElement(root, KOS_RESOURCE_STRINGTABLE, &m_element);
    }
    bool Present() const { return m_table.IsValid() || m_element.IsValid(); }
    // The text stored under `name`; empty when there is none.
    std::u16string Get(const std::u16string& name) const
    {
        if (m_table.IsValid()) {
            const char16_t* found = m_table->GetString(name.c_str());
            return found != nullptr ? std::u16string(found) : std::u16string();
        }
        for (const KDKPtr<KOSXMLElement>& entry : KDKXMLChildElementList(m_element.Get())) {
            std::u16string key;
            if (KDKXMLTagName(entry.Get()) != u"STRING" || !KDKXMLGetAttribute(entry.Get(), u"NAME", key) || key != name)
                continue;
            KDKPtr<KOSString> text;
            return KDKXMLGetText(entry.Get(), &text) ? TextOf(text.Get()) : std::u16string();
        }
        return {};
    }

private:
    KDKPtr<KOSStringTable> m_table;
    KDKPtr<KOSXMLElement> m_element;
};

// The text of the child `name` looked up in the string table (the text itself without one).
std::u16string Resolved(KOSXMLElement* report, const char16_t* name, const ReportStrings& strings)
{
    KDKPtr<KOSXMLElement> child;
    KDKPtr<KOSString> text;
    if (!KDKXMLGetChildElement(report, name, &child) || !KDKXMLGetText(child.Get(), &text)) return {};
    const std::u16string key = TextOf(text.Get());
    return strings.Present() ? strings.Get(key) : key;
}

KDKPtr<KOSFileSystem> NewFileSystem()
{
    KDKPtr<KOSFileSystem> files;
    if (KDKSystem.IsValid()) KDKSystem->GetFileSystem(&files);
    return files;
}

} // namespace

void KSAReadReportPackage(const std::u16string& folder, uint32_t filter, std::vector<KSA_REPORT_INFO>& out)
{
    KDKPtr<KOSFileSystem> files = NewFileSystem();
    KDKPtr<KOSString> packagePath;
    KDKPtr<KOSResource> package;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!files.IsValid() || !KDKResourceFactory.IsValid() || !files->ChangeDirectoryPath(folder.c_str()) ||
        !files->GetFullPath(u"report.krr", &packagePath) || !packagePath.IsValid())
        return;
    uint32_t attributes = 0;
    // Only a file of that name: the resource factory would look for a missing one elsewhere.
    if (!files->GetAttributes(u"report.krr", &attributes) || (attributes & KOS_FILE_FOLDER) != 0) return;
    if (!KDKResourceFactory->OpenResource(packagePath->GetBuffer(), u"report.xml", &package) || !package.IsValid() ||
        !package->GetResourceDocument(&document) || !document.IsValid() || !document->GetDocumentElement(&root) ||
        !root.IsValid())
        return;
    const ReportStrings strings(package.Get(), root.Get());
    for (const KDKPtr<KOSXMLElement>& report : KDKXMLChildElementList(root.Get())) {
        if (KDKXMLTagName(report.Get()) != u"REPORT") continue;
        std::u16string type, data;
        KDKXMLGetAttribute(report.Get(), u"TYPE", type);
        KDKXMLGetAttribute(report.Get(), u"DATA", data);
        const uint32_t typeBit = Bit(type, 0x10, 0x20, 0x40), dataBit = Bit(data, 0x100, 0x200, 0x400);
        if (typeBit == 0 || (filter & typeBit) == 0 || dataBit == 0 || (filter & dataBit) == 0) continue;
        KSA_REPORT_INFO info;
        info.name = Resolved(report.Get(), u"NAME", strings);
        info.description = Resolved(report.Get(), u"DESCRIPTION", strings);
        if (info.name.empty() || info.description.empty()) continue;
        info.path = folder;
        info.flags = typeBit | dataBit;
        out.push_back(std::move(info));
    }
}

void KSAReadReports(const char16_t* reports, uint32_t filter, std::vector<KSA_REPORT_INFO>& out)
{
    KDKPtr<KOSFileSystem> files = NewFileSystem();
    if (!files.IsValid()) return;
    const bool entered = reports != nullptr ? files->ChangeDirectoryPath(reports)
                                            : files->ChangeDirectory(KOS_FOLDER_BASE) &&
                                                  files->ChangeDirectoryPath(u"reports");
    KDKPtr<KOSString> current;
    KDKPtr<KOSList> folders;
    if (!entered || !files->GetCurrentDirectory(&current) || !current.IsValid() ||
        !files->GetDirectories(nullptr, &folders, 0) || !folders.IsValid())
        return;
    std::u16string base = TextOf(current.Get());
    base.push_back(KDKSystem->GetPathSeparator());
    KDKPtr<KOSEnumeration> items;
    if (!folders->GetEnumeration(&items) || !items.IsValid()) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        KDKPtr<KOSString> name;
        if (!item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) || !name.IsValid()) continue;
        KSAReadReportPackage(base + TextOf(name.Get()), filter, out);
    }
}

KSASelectReportDlg::KSASelectReportDlg(uint32_t filter, const char16_t* reports)
{
    KSAReadReports(reports, filter, m_reports);
}

KSASelectReportDlg::~KSASelectReportDlg()
{
    if (KDKWindowSystem.IsValid())
        for (uint16_t id : m_ids) KDKWindowSystem->FreeCommandID(id);
}

uint32_t KSASelectReportDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_SELECT_REPORT_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE, m_window,
                                                  m_listener.Get(), parent);
    m_list.Release();
    m_description.Release();
    m_ok.Release();
    return result;
}

void KSASelectReportDlg::GetReportPath(KDKString& out) const
{
    if (const KSA_REPORT_INFO* report = GetSelectedReport()) out = report->path.c_str();
}

const KSA_REPORT_INFO* KSASelectReportDlg::GetSelectedReport() const
{
    return m_selected < m_reports.size() ? &m_reports[m_selected] : nullptr;
}

void KSASelectReportDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_okCommand = KSAButtonCommand(u"BUTTON_OK");
    m_ok = KSADialogElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    m_list = KSADialogElement<KWSListWindow>(m_window, u"LIST_REPORTS", IID_KWSListWindow);
    m_description = KSADialogElement<KWSTextWindow>(m_window, u"TEXT_DESCRIPTION", IID_KWSTextWindow);
    if (m_ok.IsValid()) m_ok->SetEnabled(false);
    if (m_ids.empty() && KDKWindowSystem.IsValid())
        for (size_t i = 0; i < m_reports.size(); ++i) m_ids.push_back(KDKWindowSystem->AllocateCommandID());
    if (m_list.IsValid())
        for (size_t i = 0; i < m_reports.size() && i < m_ids.size(); ++i)
            m_list->AddItem(m_ids[i], m_reports[i].name.c_str(), nullptr);
    m_window->SetDefaultButton(m_okCommand);
    m_selected = 0xFFFF;
    if (m_reports.empty() || m_ids.empty()) return;
    if (m_list.IsValid()) m_list->SetSelectedItem(m_ids[0]);
    if (m_description.IsValid()) m_description->SetWindowText(m_reports[0].description.c_str());
    m_selected = 0;
    if (m_ok.IsValid()) m_ok->SetEnabled(true);
}

void KSASelectReportDlg::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr || !m_list.IsValid() || window->GetID() != m_list->GetID()) return;
    const uint16_t item = m_list->GetSelectedItem();
    m_selected = 0xFFFF;
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == item) m_selected = static_cast<uint16_t>(i);
    const KSA_REPORT_INFO* report = GetSelectedReport();
    if (m_description.IsValid()) m_description->SetWindowText(report != nullptr ? report->description.c_str() : u"");
    if (m_ok.IsValid()) m_ok->SetEnabled(report != nullptr);
}

void KSASelectReportDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (command == m_okCommand) {
        if (GetSelectedReport() != nullptr) m_window->EndModal(1);
    } else if (command == 2 || command == KSAButtonCommand(u"BUTTON_CANCEL")) {
        m_window->EndModal(2);
    } else if (command == KSAButtonCommand(u"BUTTON_HELP") || command == 4) {
        if (KDKHelpSystem.IsValid()) KDKHelpSystem->ShowTopic(u"kavraVote/Using the Gradebook/Generating Reports.htm");
    }
}
