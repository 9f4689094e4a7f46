#include "KSASelectSerializerDlg.h"

#include "KSAGradebookDialog.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

KSASelectSerializerDlg::KSASelectSerializerDlg(const char16_t* caption) : m_caption(caption != nullptr ? caption : u"")
{
}

KSASelectSerializerDlg::~KSASelectSerializerDlg()
{
    if (KDKWindowSystem.IsValid())
        for (const auto& entry : m_entries) KDKWindowSystem->FreeCommandID(entry.first);
}

void KSASelectSerializerDlg::AddSerializer(const char16_t* type, const char16_t* name, const char16_t* description)
{
    if (!KDKWindowSystem.IsValid()) return;
    const uint16_t id = KDKWindowSystem->AllocateCommandID();
    KSA_SERIALIZER_DATA& entry = m_entries[id];
    entry.type = type != nullptr ? type : u"";
    entry.name = name != nullptr ? name : u"";
    entry.description = description != nullptr ? description : u"";
}

uint32_t KSASelectSerializerDlg::DoModal(KWSWindow* parent)
{
    const uint32_t result = KSARunGradebookDialog(u"LAYOUT_SELECT_SERIALIZER_DIALOG", KSA_GRADEBOOK_DIALOG_STYLE,
                                                  m_window, m_listener.Get(), parent);
    m_list.Release();
    m_description.Release();
    m_ok.Release();
    return result;
}

void KSASelectSerializerDlg::OnInitDialog(KWSWindow* window)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    m_okCommand = KSAButtonCommand(u"BUTTON_OK");
    m_ok = KSADialogElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    m_list = KSADialogElement<KWSListWindow>(m_window, u"LIST_SERIALIZERS", IID_KWSListWindow);
    m_description = KSADialogElement<KWSTextWindow>(m_window, u"TEXT_DESCRIPTION", IID_KWSTextWindow);
    m_window->SetDefaultButton(m_okCommand);
    if (m_caption.GetBuffer() != nullptr && m_caption.GetBuffer()[0] != 0) m_window->SetText(m_caption.GetBuffer());
    if (m_list.IsValid()) {
        for (const auto& [id, entry] : m_entries) m_list->AddItem(id, entry.name.GetBuffer(), nullptr);
        if (!m_entries.empty()) m_list->SetSelectedItem(m_entries.begin()->first);
    }
    OnSelectionChanged(m_list.Get());
}

void KSASelectSerializerDlg::OnSelectionChanged(KWSWindow* window)
{
    if (window == nullptr || !m_list.IsValid() || window->GetID() != m_list->GetID()) return;
    const auto it = m_entries.find(m_list->GetSelectedItem());
    const bool selected = it != m_entries.end();
    if (m_description.IsValid()) m_description->SetWindowText(selected ? it->second.description.GetBuffer() : u"");
    if (m_ok.IsValid()) m_ok->SetEnabled(selected);
}

void KSASelectSerializerDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (command == m_okCommand) {
        const auto it = m_list.IsValid() ? m_entries.find(m_list->GetSelectedItem()) : m_entries.end();
        // Return reaches the default button's command while no format is chosen.
        if (it == m_entries.end()) return;
        m_chosen = it->second.type;
        m_window->EndModal(1);
    } else if (command == 2 || command == KSAButtonCommand(u"BUTTON_CANCEL")) {
        m_window->EndModal(2);
    }
}
