#include "KVMSelectClassDlg.h"

#include "KVMVoteViewFunctions.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_SELECT_CLASS_DIALOG";
// Caption and system menu; centred over the owner.
constexpr uint32_t kDialogStyle = 0xA0;
constexpr uint32_t kDialogPlacement = 0x22;
constexpr uint16_t kCommandOk = 1, kCommandCancel = 2;
// DoModal's answer when the dialog could not run.
constexpr uint32_t kNotRun = 0xFFFFFFFF;

std::u16string ItemText(KWSListWindow* list, uint16_t id)
{
    KDKPtr<KOSString> text;
    if (!list->GetItemText(id, &text) || !text.IsValid()) return {};
    return text->GetBuffer();
}

} // namespace

KVMSelectClassDlg::KVMSelectClassDlg(KOSList* names)
{
    KDKPtr<KOSObject> copy;
    if (names != nullptr && names->Clone(&copy) && copy.IsValid())
        copy->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&m_names));
}

KVMSelectClassDlg::~KVMSelectClassDlg()
{
    // RunModal gives everything back before it returns; nothing outlives a run.
    ReleaseControls();
}

uint32_t KVMSelectClassDlg::RunModal(KWSWindow* owner)
{
    if (m_window != nullptr || !m_listener.IsValid() || !KDKWindowTable.IsValid()) return kResultCancelled;
    if (!KDKWindowTable->CreateModalDialogWindow(kLayout, 0, 0, 0, 0, kDialogStyle, kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return kResultCancelled;
    }
    m_chosen.clear();
    m_window->AddListener(m_listener.Get());
    uint32_t result = m_window->DoModal(owner);
    ReleaseControls();
    if (result == kNotRun) result = kResultCancelled;
    return result;
}

void KVMSelectClassDlg::ReleaseControls()
{
    m_ok.Release();
    m_list.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
    if (KDKWindowSystem.IsValid())
        for (uint16_t id : m_commands) KDKWindowSystem->FreeCommandID(id);
    m_commands.clear();
}

void KVMSelectClassDlg::OnInitDialog(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window)) return;
    KDKPtr<KWSWindow> list;
    if (m_window->GetElement(u"BUTTON_OK", true, &m_ok) && m_ok.IsValid()) m_ok->SetEnabled(false);
    if (m_window->GetElement(u"LIST_CLASSES", true, &list) && list.IsValid())
        list->QueryInterface(&IID_KWSGridWindow, reinterpret_cast<void**>(&m_list));
    if (m_list.IsValid()) {
        m_list->SetColumnText(KWS_GRID_FIRST_COLUMN, KVMString(u"STR_CLASS").c_str());
        FillList();
    }
    m_window->UpdateLayout(true);
}

void KVMSelectClassDlg::FillList()
{
    KDKPtr<KGSImage> picture, anonymousPicture;
    KDKGetImage(u"IMAGE_SELECT_CLASS", &picture);
    KDKGetImage(u"IMAGE_SELECT_ANONYMOUS", &anonymousPicture);
    for (KOSInterface* item : KVMItems(m_names.Get())) {
        KDKPtr<KOSString> name;
        if (item == nullptr || !item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) ||
            !name.IsValid())
            continue;
        const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0;
        if (id == 0) continue; // every command id is in use
        m_commands.push_back(id);
        m_list->AddItem(id, name->GetBuffer(), picture.Get());
    }

    // The anonymous class goes first, with its own picture.
    const std::u16string anonymous = KVMString(u"STR_ANONYMOUS_CLASS");
    const uint16_t count = m_list->GetItemCount();
    for (uint16_t index = 0; index < count; ++index) {
        const uint16_t id = m_list->GetItemID(index);
        const std::u16string text = ItemText(m_list.Get(), id);
        if (text != anonymous) continue;
        m_list->RemoveItem(id);
        m_list->InsertItem(0, id, text.c_str(), anonymousPicture.Get());
        break;
    }
}

void KVMSelectClassDlg::OnSelectionChanged(KWSWindow* window)
{
    if (!m_list.IsValid() || !KVMSameWindow(window, m_list.Get())) return;
    const bool selected = m_list->GetSelectedItem() != KWS_NO_ITEM;
    if (!selected) m_list->ClearSelection();
    if (m_ok.IsValid()) m_ok->SetEnabled(selected);
}

void KVMSelectClassDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_window == nullptr) return;
    if (command == kCommandOk) {
        // The command can come without a selection (sent to the dialog, or Return on the default
        // button): there is no name to give back then, and the dialog stays open.
        const uint16_t selected = m_list.IsValid() ? m_list->GetSelectedItem() : KWS_NO_ITEM;
        if (selected == KWS_NO_ITEM) return;
        m_chosen = ItemText(m_list.Get(), selected);
        m_window->EndModal(kResultChosen);
    } else if (command == kCommandCancel) {
        m_window->EndModal(kResultCancelled);
    }
}
