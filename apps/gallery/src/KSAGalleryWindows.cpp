#include "KSAGalleryWindows.h"

#include "KSAContentWindow.h"
#include "KSAGalleryItemPropertyDlg.h"
#include "KSAGalleryWindow.h"
#include "KSANavigationWindow.h"
#include "KSASearchWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "KSAGallerySupport.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSPrintWindow.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowFactory.h"

namespace {

bool RunPostedCalls(void* manager)
{
    static_cast<KSAGalleryManager*>(manager)->RunPostedCalls();
    return true;
}

} // namespace

KSAGalleryWindows::KSAGalleryWindows(KSAGalleryManager* manager, KOMEditorTools* tools)
    : m_manager(manager), m_tools(tools)
{
    m_gallery = new KSAGalleryWindow(manager, this);
    KWSWindow* parent = m_gallery->Window();
    if (parent == nullptr) return;
    if (KWSWindow* host = m_gallery->ToolBarHost()) m_gallery->AddPane(host, 0);
    m_search = new KSASearchWindow(parent, manager);
    if (m_search->Window() != nullptr) m_gallery->AddPane(m_search->Window(), 0);
    m_navigation = new KSANavigationWindow(parent, manager);
    if (m_navigation->Window() != nullptr) {
        m_gallery->AddPane(m_navigation->Window(), 1);
        m_gallery->SetTreePane(m_navigation->Window());
        m_navigation->SetCommands(this);
    }
    m_content = new KSAContentWindow(parent, manager, m_gallery, tools);
    if (m_content->Window() != nullptr) {
        m_gallery->AddPane(m_content->Window(), 3);
        m_gallery->SetContentPane(m_content, m_content->Window());
    }
    Activate();
}

KSAGalleryWindows::~KSAGalleryWindows()
{
    if (m_gallery != nullptr && m_gallery->Window() != nullptr) m_gallery->Window()->SetVisible(false);
    if (m_search != nullptr) {
        if (m_gallery != nullptr) m_gallery->RemovePane(m_search->Window());
        m_search->Release();
        m_search = nullptr;
    }
    if (m_navigation != nullptr) {
        if (m_gallery != nullptr) m_gallery->RemovePane(m_navigation->Window());
        m_navigation->Release();
        m_navigation = nullptr;
    }
    if (m_content != nullptr) {
        if (m_gallery != nullptr) m_gallery->RemovePane(m_content->Window());
        m_content->Release();
        m_content = nullptr;
    }
    if (m_gallery != nullptr) {
        m_gallery->SetShutdown(nullptr);
        m_gallery->Release();
        m_gallery = nullptr;
    }
    m_tools.Release();
}

void KSAGalleryWindows::Activate()
{
    if (m_gallery != nullptr && m_gallery->Window() != nullptr) m_gallery->Window()->BringToForeground();
    if (m_navigation != nullptr && m_navigation->Window() != nullptr) m_navigation->Window()->SetFocus();
}

uint32_t KSAGalleryWindows::Panes()
{
    uint32_t panes = 0;
    if (m_search != nullptr && m_search->Window() != nullptr) panes |= SEARCH;
    if (m_navigation != nullptr && m_navigation->Window() != nullptr) panes |= NAVIGATION;
    if (m_content != nullptr && m_content->Window() != nullptr) panes |= CONTENT;
    return panes;
}

void KSAGalleryWindows::SetPanesEnabled(uint32_t panes, bool enabled)
{
    if ((panes & SEARCH) != 0 && m_search != nullptr && m_search->Window() != nullptr)
        m_search->Window()->SetEnabled(enabled);
    if ((panes & NAVIGATION) != 0 && m_navigation != nullptr && m_navigation->Window() != nullptr)
        m_navigation->Window()->SetEnabled(enabled);
    if ((panes & CONTENT) != 0 && m_content != nullptr && m_content->Window() != nullptr)
        m_content->Window()->SetEnabled(enabled);
}

void KSAGalleryWindows::ClearSearchText()
{
    if (m_search != nullptr) m_search->SetSearchText(u"");
}

void KSAGalleryWindows::ShowFolder(std::u16string_view path, const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    if (m_content == nullptr) return;
    m_content->SetGroupFolder(path);
    m_content->ShowItems(items);
}

void KSAGalleryWindows::ShowSearchResults(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    if (m_content != nullptr) m_content->ShowItems(items);
}

void KSAGalleryWindows::AddTreeFolder(std::u16string_view path, bool)
{
    if (m_navigation != nullptr) m_navigation->AddFolderNode(path, 1, true);
}

void KSAGalleryWindows::RemoveTreeFolder(std::u16string_view path)
{
    if (m_navigation != nullptr) m_navigation->RemoveFolderNode(path);
}

void KSAGalleryWindows::SelectTreeFolder(std::u16string_view path)
{
    if (m_navigation != nullptr) m_navigation->SelectFolderNode(path);
}

void KSAGalleryWindows::UpdateCommandStates()
{
    if (m_gallery != nullptr) m_gallery->UpdateCommandStates();
}

void KSAGalleryWindows::ShowMessage(std::u16string_view text, std::u16string_view title, bool overNavigation)
{
    if (m_messageBox) return m_messageBox(text, title);
    KWSWindow* owner = overNavigation && m_navigation != nullptr ? static_cast<KWSWindow*>(m_navigation->Window())
                                                                 : (m_gallery != nullptr ? m_gallery->Window() : nullptr);
    KDKPtr<KWSMessageWindow> box;
    const std::u16string t(title), m(text);
    if (KDKWindowFactory.IsValid() && KDKWindowFactory->CreateMessageWindow(t.c_str(), m.c_str(), KWS_MESSAGE_OK | KWS_MESSAGE_INFORMATION, &box) &&
        box.IsValid())
        RunBox(box.Get(), owner);
}

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryWindows::Selection(int32_t* focus)
{
    if (m_content == nullptr) {
        if (focus != nullptr) *focus = -1;
        return {};
    }
    return m_content->SelectedItems(focus);
}

void KSAGalleryWindows::EnterBusy(std::u16string_view text)
{
    if (m_gallery != nullptr) m_gallery->ShowProcessing(text);
}

void KSAGalleryWindows::LeaveBusy()
{
    if (m_gallery != nullptr) m_gallery->HideProcessing();
}

void KSAGalleryWindows::SetCloseEnabled(bool enabled)
{
    if (m_gallery != nullptr && m_gallery->Window() != nullptr) m_gallery->Window()->SetCloseEnabled(enabled);
}

void KSAGalleryWindows::SetStatusText(std::u16string_view text)
{
    if (m_content == nullptr) return;
    m_content->SetStatusText(text);
    if (m_content->Window() != nullptr) m_content->Window()->Redraw(2, nullptr);
}

void KSAGalleryWindows::WakeMainThread()
{
    if (m_gallery != nullptr && m_gallery->EventManager() != nullptr)
        KDKEventManager::PostCall(m_gallery->EventManager(), RunPostedCalls, m_manager);
}

uint32_t KSAGalleryWindows::ShowState()
{
    return m_gallery != nullptr && m_gallery->Window() != nullptr ? m_gallery->Window()->GetShowState() : 0;
}

void KSAGalleryWindows::SetShowState(uint32_t state)
{
    if (m_gallery != nullptr && m_gallery->Window() != nullptr) m_gallery->Window()->SetShowState(state);
}

uint32_t KSAGalleryWindows::Ask(std::u16string_view text, std::u16string_view title)
{
    if (m_questionBox) return m_questionBox(text, title);
    KDKPtr<KWSMessageWindow> box;
    const std::u16string t(title), m(text);
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateMessageWindow(t.c_str(), m.c_str(), KWS_MESSAGE_YES | KWS_MESSAGE_NO | KWS_MESSAGE_QUESTION,
                                               &box) ||
        !box.IsValid())
        return 0;
    return RunBox(box.Get(), m_gallery != nullptr ? m_gallery->Window() : nullptr);
}

uint32_t KSAGalleryWindows::RunBox(KWSMessageWindow* box, KWSWindow* owner)
{
    const KSAModalRun run(box);
    return run.Refused() ? 0 : box->DoModal(owner);
}

void KSAGalleryWindows::CloseModalWindows() { KSACloseModalWindows(); }

void KSAGalleryWindows::Run(Command command, bool fromTree)
{
    if (m_manager == nullptr) return;
    KDKPtr<KWSClipboard> clipboard;
    if (KDKWindowSystem.IsValid() && !KDKWindowSystem->GetClipboard(&clipboard)) clipboard.Release();
    switch (command) {
    case KSAGalleryCommands::COPY:
        if (fromTree) m_manager->CopyFolderCommand(clipboard.Get());
        else if (m_content != nullptr) m_content->CopySelection(clipboard.Get());
        break;
    case KSAGalleryCommands::PASTE:
        m_manager->PasteCommand(clipboard.Get());
        break;
    case KSAGalleryCommands::DELETE:
        if (fromTree) m_manager->DeleteFolderCommand();
        else m_manager->DeleteItemsCommand();
        break;
    case KSAGalleryCommands::IMPORT: {
        const std::u16string file = ChooseCollectionFile(false);
        if (!file.empty()) m_manager->ImportFiles({file});
        break;
    }
    case KSAGalleryCommands::EXPORT: {
        const std::vector<KDKPtr<KSAGalleryItem>> items =
            fromTree ? m_manager->FolderExportItems() : m_manager->SelectionExportItems();
        if (items.empty()) break;
        const std::u16string file = ChooseCollectionFile(true);
        if (!file.empty()) m_manager->ExportItems(items, m_manager->CurrentFolder(), file);
        break;
    }
    case KSAGalleryCommands::NEW_FOLDER: m_manager->NewFolderCommand(); break;
    case KSAGalleryCommands::INSERT_FILE: m_manager->InsertFileCommand(); break;
    default: break;
    }
    UpdateCommandStates();
}

bool KSAGalleryWindows::CanPaste(KWSClipboard* data)
{
    if (m_manager == nullptr) return false;
    if (data != nullptr) return m_manager->CanPaste(data);
    KDKPtr<KWSClipboard> clipboard;
    return KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid() &&
           m_manager->CanPaste(clipboard.Get());
}

std::u16string KSAGalleryWindows::ChooseCollectionFile(bool save)
{
    if (m_fileChooser) return m_fileChooser(save);
    const char16_t* untitled = KDKGetString(u"STR_UNTITLED");
    const std::u16string proposed = std::u16string(untitled != nullptr ? untitled : u"Untitled") + u".kcf";
    KDKPtr<KWSFileWindow> dialog;
    if (!ApplyLastPath(save, 0, proposed.c_str(), &dialog)) return {};
    // An import takes content packs (zip archives) as well as collections.
    const char16_t* description = KDKGetString(save ? u"STR_KCF_FILES" : u"STR_IMPORT_FILES");
    const std::vector<std::u16string> extension =
        save ? std::vector<std::u16string>{u"kcf"} : std::vector<std::u16string>{u"kcf", u"zip"};
    dialog->SetFileTypeIndex(AddFilterExtensions(&extension, description != nullptr ? description : u"Gallery collections",
                                                 -1, dialog.Get()));
    if (RunFileDialog(dialog.Get(), m_gallery != nullptr ? m_gallery->Window() : nullptr) != 1) return {};
    std::u16string file = KSAChosenFile(dialog.Get());
    // A collection written without its extension could not be taken back in by name.
    if (!file.empty() && save && GetExtensionOf(file) != u"kcf") file += u".kcf";
    return file;
}

std::u16string KSAGalleryWindows::ChooseInsertFile()
{
    if (m_insertChooser) return m_insertChooser();
    KDKPtr<KWSFileWindow> dialog;
    if (!ApplyLastPath(false, 0, nullptr, &dialog)) return {};
    SetupInsertFilters(dialog.Get());
    if (RunFileDialog(dialog.Get(), m_gallery != nullptr ? m_gallery->Window() : nullptr) != 1) return {};
    return KSAChosenFile(dialog.Get());
}

uint32_t KSAGalleryWindows::EditProperties(KSA_ITEM_PROPERTIES& properties)
{
    KSAGalleryItemPropertyDlg dialog(m_manager, properties);
    return dialog.DoModal(m_gallery != nullptr ? m_gallery->Window() : nullptr);
}

void KSAGalleryWindows::ShowNewItems(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    if (m_content == nullptr) return;
    m_content->SelectItems(items);
    if (m_gallery != nullptr && m_gallery->Window() != nullptr) m_gallery->Window()->BringToForeground();
    if (m_content->Window() != nullptr) m_content->Window()->SetFocus();
}

void KSAGalleryWindows::SelectAllItems()
{
    if (m_content != nullptr) m_content->SelectAll();
}

bool KSAGalleryWindows::ChoosePrinter(uint32_t pages, KGSPrinterGraphics** out)
{
    *out = nullptr;
    KDKPtr<KWSPrintWindow> dialog;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKWindowFactory.IsValid() || !KDKWindowFactory->CreatePrintWindow(1, pages, KWS_PRINT_ALL, &dialog) ||
        !dialog.IsValid())
        return false;
    dialog->SetPageRange(1, pages);
    const KSAModalRun run(dialog.Get());
    if (run.Refused() || dialog->DoModal(m_gallery != nullptr ? m_gallery->Window() : nullptr) != 1 ||
        !dialog->GetPrinterGraphics(&graphics) || !graphics.IsValid())
        return false;
    return graphics->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(out)) && *out != nullptr;
}

std::u16string KSAGalleryWindows::ChooseNotebookFile()
{
    if (m_notebookChooser) return m_notebookChooser();
    const char16_t* untitled = KDKGetString(u"STR_UNTITLED");
    KDKPtr<KWSFileWindow> dialog;
    if (!ApplyLastPath(true, 0, untitled != nullptr ? untitled : u"Untitled", &dialog)) return {};
    // The notebook format's own filter.
    std::u16string description = u"ink";
    for (const auto& [extension, text] : KSADocumentFormats(true))
        if (extension == u"ink") description = text;
    const std::vector<std::u16string> ink{u"ink"};
    dialog->SetFileTypeIndex(AddFilterExtensions(&ink, description, -1, dialog.Get()));
    if (RunFileDialog(dialog.Get(), m_gallery != nullptr ? m_gallery->Window() : nullptr) != 1) return {};
    std::u16string file = KSAChosenFile(dialog.Get());
    // A name typed without an extension is saved as a notebook.
    const size_t slash = file.rfind(u'/');
    if (!file.empty() && file.find(u'.', slash == std::u16string::npos ? 0 : slash) == std::u16string::npos)
        file += u".ink";
    return file;
}
