// KSAGalleryWindows: the gallery program's four windows (the gallery window with its search,
// folder tree and item grid panes), made at start and taken down at stop, and what the manager
// asks of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KSAGalleryManager.h"
#include "KSAGalleryWindow.h"
#include "kom/KOMEditorTools.h"
#include "kws/KWSMessageWindow.h"

class KSAGalleryWindow;
class KSASearchWindow;
class KSANavigationWindow;
class KSAContentWindow;
class KOMEditorTools;

// Also the tool bar's commands: copy, paste and delete of folders, delete of items.
class KSAGalleryWindows final : public KSAGalleryViews, public KSAGalleryCommands {
public:
    // Makes the windows: the gallery window, then the search, tree and grid panes in it (the
    // grid filling). `tools` (kept) may be null.
    KSAGalleryWindows(KSAGalleryManager* manager, KOMEditorTools* tools);
    // Hides the gallery window, takes the panes out and releases them, then the window.
    ~KSAGalleryWindows() override;
    KSAGalleryWindows(const KSAGalleryWindows&) = delete;
    KSAGalleryWindows& operator=(const KSAGalleryWindows&) = delete;

    KSAGalleryWindow* GalleryWindow() const { return m_gallery; }
    KSASearchWindow* SearchWindow() const { return m_search; }
    KSANavigationWindow* NavigationWindow() const { return m_navigation; }
    KSAContentWindow* ContentWindow() const { return m_content; }
    // Brings the gallery window forward and gives the tree the focus.
    void Activate();
    // What a message box does (by default a modal message window over the gallery window).
    void SetMessageBox(std::function<void(std::u16string_view text, std::u16string_view title)> box)
    {
        m_messageBox = std::move(box);
    }

    uint32_t Panes() override;
    void SetPanesEnabled(uint32_t panes, bool enabled) override;
    void ClearSearchText() override;
    void ShowFolder(std::u16string_view path, const std::vector<KDKPtr<KSAGalleryItem>>& items) override;
    void ShowSearchResults(const std::vector<KDKPtr<KSAGalleryItem>>& items) override;
    void AddTreeFolder(std::u16string_view path, bool editable) override;
    void RemoveTreeFolder(std::u16string_view path) override;
    void SelectTreeFolder(std::u16string_view path) override;
    void UpdateCommandStates() override;
    void ShowMessage(std::u16string_view text, std::u16string_view title, bool overNavigation) override;
    std::vector<KDKPtr<KSAGalleryItem>> Selection(int32_t* focus) override;
    void EnterBusy(std::u16string_view text) override;
    void LeaveBusy() override;
    void SetCloseEnabled(bool enabled) override;
    void SetStatusText(std::u16string_view text) override;
    void WakeMainThread() override;
    uint32_t ShowState() override;
    void SetShowState(uint32_t state) override;
    uint32_t Ask(std::u16string_view text, std::u16string_view title) override;
    void CloseModalWindows() override;
    uint32_t EditProperties(KSA_ITEM_PROPERTIES& properties) override;
    std::u16string ChooseInsertFile() override;
    void ShowNewItems(const std::vector<KDKPtr<KSAGalleryItem>>& items) override;
    void SelectAllItems() override;
    bool ChoosePrinter(uint32_t pages, KGSPrinterGraphics** out) override;
    std::u16string ChooseNotebookFile() override;
    // What Ask does (by default a yes/no message window over the gallery window).
    void SetQuestionBox(std::function<uint32_t(std::u16string_view, std::u16string_view)> box)
    {
        m_questionBox = std::move(box);
    }

    // Where the import and export commands ask for a collection file: by default the file dialog
    // over the gallery window, starting in the remembered folder; empty when none was chosen.
    void SetFileChooser(std::function<std::u16string(bool save)> chooser) { m_fileChooser = std::move(chooser); }
    // Where the insert command asks for its file (by default the file dialog with the insert
    // filters over the gallery window).
    void SetInsertChooser(std::function<std::u16string()> chooser) { m_insertChooser = std::move(chooser); }
    // Where save-as-notebook asks for its file (by default the save dialog over the gallery window).
    void SetNotebookChooser(std::function<std::u16string()> chooser) { m_notebookChooser = std::move(chooser); }
    std::u16string ChooseCollectionFile(bool save);

    void Run(Command command, bool fromTree) override;
    bool CanPaste(KWSClipboard* data) override;

private:
    KSAGalleryManager* m_manager; // borrowed
    KDKPtr<KOMEditorTools> m_tools;
    KSAGalleryWindow* m_gallery = nullptr;
    KSASearchWindow* m_search = nullptr;
    KSANavigationWindow* m_navigation = nullptr;
    KSAContentWindow* m_content = nullptr;
    std::function<void(std::u16string_view, std::u16string_view)> m_messageBox;
    std::function<uint32_t(std::u16string_view, std::u16string_view)> m_questionBox;
    // Runs `box` modally over `owner`, listed among the running modal windows meanwhile.
    uint32_t RunBox(KWSMessageWindow* box, KWSWindow* owner);
    std::function<std::u16string(bool)> m_fileChooser;
    std::function<std::u16string()> m_insertChooser, m_notebookChooser;
};
