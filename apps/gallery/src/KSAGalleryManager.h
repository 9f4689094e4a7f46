// KSAGalleryManager: every gallery item of the running program, the folders of the gallery tree
// and the content items filed in them, kept in memory in key order, with the folder and signature
// maps, the root folders, the disk folders and the queries and changes the windows ask for.
//
// Gallery folder paths are names each preceded by '\' ("\Gallery\Animals"), compared ordinally
// and case-sensitively; a path lies in a folder when it equals it or starts with it and a '\'.
// The item list, the folder map and the signature map carry no lock: the worker changes them only
// while the windows that read them are disabled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KSAGalleryItem.h"
#include "KSAPreviewCache.h"
#include "kdk/KDKPtr.h"
#include "kic/KICRepository.h"
#include "kos/KOSThread.h"

// The four root folders.
enum KSA_ROOT : uint32_t { KSA_ROOT_GALLERY = 0, KSA_ROOT_VOTE = 1, KSA_ROOT_IMPORTS = 2, KSA_ROOT_MARKUPS = 3 };
inline constexpr uint32_t KSA_ROOT_COUNT = 4;

// The install folder's sub-folder of the items' files. It is not named "gallery": that is the
// program's own file in the install folder. The markups are the markup program's, in the user's
// data folder (KSA_MARKUPS_USER_FOLDER).
inline constexpr char16_t KSA_GALLERY_FOLDER[] = u"gallery-data";

// Bounds of unpacking one collection file.
inline constexpr size_t KSA_IMPORT_MAX_ENTRIES = 100000;
inline constexpr uint64_t KSA_IMPORT_MAX_ENTRY_BYTES = 256ull << 20;
inline constexpr uint64_t KSA_IMPORT_MAX_TOTAL_BYTES = 1ull << 30;
// A first entry "0.xml" larger than this is not read to tell a content pack from a collection.
inline constexpr uint32_t KSA_DESCRIPTION_MAX_BYTES = 16u << 20;
// The system's clip art (Debian's openclipart-png) and the bounds of its walk: folders deeper
// than this are not entered, pictures beyond the count or larger than the size are left out.
inline constexpr char16_t KSA_CLIP_ART_FOLDER[] = u"/usr/share/openclipart/png";
inline constexpr uint32_t KSA_CLIP_ART_MAX_DEPTH = 6;
inline constexpr size_t KSA_CLIP_ART_MAX_PICTURES = 20000;
inline constexpr uint64_t KSA_CLIP_ART_MAX_BYTES = 16ull << 20;

// The placeholder a root's path is written as in descriptions, in the order they are tested.
inline constexpr const char16_t* KSA_ROOT_PLACEHOLDERS[KSA_ROOT_COUNT] = {u"[GALLERY]", u"[VOTE]", u"[IMPORTS]",
                                                                          u"[MARKUPS]"};

// Process-wide modes set by start-up keywords.
struct KSA_GALLERY_MODES {
    bool repair = false;          // "REPAIR": loading regenerates every item that is not built in
    bool multiKeyword = false;    // "MULTI_KEYWORD": properties of several items at once
    bool generateGallery = false; // "GENERATE_GALLERY": exports keep every folder of their items
};

struct KSA_ITEM_PROPERTIES;
class KGSPrinterGraphics;
class KOMObject;

// What the manager asks of the gallery's windows; every part may be absent (install mode, tests).
// Called on the main thread.
class KSAGalleryViews {
public:
    enum Pane : uint32_t { SEARCH = 1, NAVIGATION = 2, CONTENT = 4 };
    virtual ~KSAGalleryViews() = default;
    // Which of the panes exist.
    virtual uint32_t Panes() = 0;
    virtual void SetPanesEnabled(uint32_t panes, bool enabled) = 0;
    virtual void ClearSearchText() = 0;
    // The content window shows `path` and then `items`.
    virtual void ShowFolder(std::u16string_view path, const std::vector<KDKPtr<KSAGalleryItem>>& items) = 0;
    virtual void ShowSearchResults(const std::vector<KDKPtr<KSAGalleryItem>>& items) = 0;
    // The navigation tree.
    virtual void AddTreeFolder(std::u16string_view path, bool editable) = 0;
    virtual void RemoveTreeFolder(std::u16string_view path) = 0;
    virtual void SelectTreeFolder(std::u16string_view path) = 0;
    virtual void UpdateCommandStates() = 0;
    // A message box over the navigation window (`overNavigation`) or the gallery window.
    virtual void ShowMessage(std::u16string_view text, std::u16string_view title, bool overNavigation) = 0;
    // The items selected in the content window, in order; focus -1 when nothing has the focus.
    virtual std::vector<KDKPtr<KSAGalleryItem>> Selection(int32_t* focus) = 0;
    // The gallery window's busy state with its text, and its close button.
    virtual void EnterBusy(std::u16string_view text) = 0;
    virtual void LeaveBusy() = 0;
    virtual void SetCloseEnabled(bool enabled) = 0;
    // The content window's status line, redrawn at once.
    virtual void SetStatusText(std::u16string_view text) = 0;
    // Any thread: asks the main thread to call KSAGalleryManager::RunPostedCalls soon (the
    // gallery window posts it through its event manager).
    virtual void WakeMainThread() = 0;
    // The gallery window's show state (0 normal, 1 minimised, 2 maximised) and its change.
    virtual uint32_t ShowState() = 0;
    virtual void SetShowState(uint32_t state) = 0;
    // A yes/no question over the gallery window: 4 yes, anything else no.
    virtual uint32_t Ask(std::u16string_view, std::u16string_view) { return 0; }
    // Closes the modal windows that are open, message boxes, questions and the property, file
    // and print dialogs (the program stops): each answers as if cancelled, and no new one opens.
    virtual void CloseModalWindows() {}
    // The property dialog over the gallery window: 1 after OK (`properties` then hold what was
    // entered), anything else when cancelled.
    virtual uint32_t EditProperties(KSA_ITEM_PROPERTIES&) { return 2; }
    // The file the insert command takes (an open-file dialog with the insert filters over the
    // gallery window, in the remembered folder); empty when none was chosen.
    virtual std::u16string ChooseInsertFile() { return {}; }
    // New items shown: the content window selects them and scrolls to the first, the gallery
    // window comes forward and the content window takes the focus.
    virtual void ShowNewItems(const std::vector<KDKPtr<KSAGalleryItem>>&) {}
    // The content window selects every content item it shows.
    virtual void SelectAllItems() {}
    // The print dialog over the gallery window for `pages` pages: the printer context chosen
    // (one reference), false when cancelled.
    virtual bool ChoosePrinter(uint32_t, KGSPrinterGraphics**) { return false; }
    // The notebook file the save-as command writes (a save dialog over the gallery window);
    // empty when none was chosen.
    virtual std::u16string ChooseNotebookFile() { return {}; }
};

class KWSClipboard;
class KWSWindow;
class KOMClipboardManager;
class KOSList;

// The English names of the root folders, for tools and tests that run without the program's
// string table; any other name comes back as it is.
std::u16string KSABuiltInGalleryString(const char16_t* name);

class KSAGalleryManager {
public:
    // `strings` looks up the program's resource texts by name (the root folders' names and the
    // message texts); `views` may be null. The disk folders are "gallery" and "markups" of the
    // install folder, created when missing.
    using StringLookup = std::u16string (*)(const char16_t* name);
    KSAGalleryManager(StringLookup strings, KSAGalleryViews* views, KSA_GALLERY_MODES modes);
    ~KSAGalleryManager();
    KSAGalleryManager(const KSAGalleryManager&) = delete;
    KSAGalleryManager& operator=(const KSAGalleryManager&) = delete;

    // ---- Configuration -----------------------------------------------------------------------
    const std::u16string& DataFolder() const { return m_dataFolder; }
    const std::u16string& MarkupsFolder() const { return m_markupsFolder; }
    const KSA_GALLERY_MODES& Modes() const { return m_modes; }
    std::u16string String(const char16_t* name) const { return m_strings != nullptr ? m_strings(name) : u""; }
    // "\" + the root's localized name.
    const std::u16string& RootPath(KSA_ROOT root) const { return m_rootPaths[root]; }
    // The character a file name uses for `c`: '_' for the 14 characters that may not appear in
    // file names, else 0 (keep it, lower-cased).
    static char16_t SubstituteCharacter(char16_t c);
    void SetViews(KSAGalleryViews* views) { m_views = views; }
    // The picture of folder items (IMAGE_CONTENT_ITEM_FOLDER of the program's image table);
    // false without an image table (install mode).
    bool FolderImage(KGSImage** out) const;
    // The decoded previews the item grid paints.
    KSAPreviewCache& Previews() { return m_previews; }

    // ---- Items -------------------------------------------------------------------------------
    // The four root folders (built in; Vote and Markups protected).
    bool CreateRootFolders();
    // Files a new or reloaded item (one reference is taken); an item of the same signature is
    // merged into it and removed with its files; false when the item is not taken.
    bool AddItem(KSAGalleryItem* item, bool sorted);
    void InsertItem(KSAGalleryItem* item, bool sorted);
    void RemoveItem(KSAGalleryItem* item, bool deleteFiles, bool updateTree);
    // Takes a re-keyed item out of the list and puts it back in key order.
    void OnItemKeyChanged(KSAGalleryItem* item);
    // The content items with a folder in `path` (its whole sub-tree); with folders, the folder
    // items below it, the folder itself (`includeSelf`) and its parents (`includeAncestors`).
    // An empty path means the current folder.
    std::vector<KDKPtr<KSAGalleryItem>> QueryItems(std::u16string_view path, bool includeFolders,
                                                   bool includeSelf, bool includeAncestors) const;
    const std::vector<KDKPtr<KSAGalleryItem>>& Items() const { return m_items; }
    KSAGalleryItem* FindFolder(std::u16string_view path) const;
    KSAGalleryItem* FindSignature(const KSA_ITEM_SIGNATURE& signature) const;

    // ---- Folders -----------------------------------------------------------------------------
    const std::u16string& CurrentFolder() const { return m_currentFolder; }
    void SelectFolder(std::u16string_view path);
    // Renames the current folder to `text` (trimmed, '\' removed, at most 128 characters).
    void RenameFolder(std::u16string_view text);
    void DeleteFolder(std::u16string_view path);
    void PurgeFolders(const KSAStringSet& paths);
    // Creates the folder items of `path` and its missing parents.
    void EnsureFolder(std::u16string_view path);
    // `name`, or `name (n)` with the first n from 1 that no content item of the current folder's
    // sub-tree is named.
    std::u16string MakeUniqueName(std::u16string_view name) const;
    bool FolderExists(std::u16string_view path) const { return m_folders.count(std::u16string(path)) != 0; }
    bool IsBuiltInFolder(std::u16string_view path) const;
    bool IsProtectedPath(std::u16string_view path) const;
    bool CanModifyFolder(std::u16string_view path) const;

    // ---- Command predicates ------------------------------------------------------------------
    bool AnythingSelected() const;
    bool CanDeleteSelection() const;
    bool CanEditProperties() const;
    bool PagesOnly() const;
    bool FoldersInCommon() const;
    bool CurrentFolderKnown() const;
    bool NothingSelected() const;

    // ---- The worker ----------------------------------------------------------------------------
    // Runs `job` on the worker thread "kavra Gallery Worker Thread" after the previous one was
    // joined; the gallery window shows `busyText` and its close button is off until OnJobDone.
    bool StartWorker(std::u16string_view busyText, std::function<bool()> job);
    // Joins the worker and leaves the busy state.
    void StopWorker();
    bool IsWorking() const;
    // Joins the worker on the way out: stops a search, releases a waiting progress report, runs
    // the posted calls and joins; jobs that look at IsClosing stop at their next step.
    void Shutdown();
    bool IsClosing() const { return m_closing; }
    // Loads the items on the worker (from the index, else from the descriptions).
    bool LoadGallery();
    // Starts a search of the current folder's sub-tree for `text`, or ends the search (empty).
    void Search(std::u16string_view text);
    // Main thread, after every job: enables the panes, leaves the busy state, starts the queued
    // imports.
    void OnJobDone();
    void ReselectCurrentFolder() { SelectFolder(m_currentFolder); }
    // "IMPORT_MARKUPS": imports the waiting markups and shows the Markups folder; while a job runs
    // it waits for OnJobDone, as imports do.
    void ImportMarkupsCommand();
    // Worker: progress of a collection import or export (steps of the progress total).
    void ReportProgress(uint32_t step);
    // Main thread: the progress text of `percent`, unless it is the value shown last.
    void ShowProgress(uint32_t percent);
    // The percentage shown last (one value for the whole process, 0 at its start).
    static uint32_t ShownPercent();
    // Main thread: the text of one content-pack import report; false for an unknown stage.
    bool ShowPackProgress(const KIC_IMPORT_PROGRESS& record);
    void SetProgressFormat(const char16_t* name) { m_progressFormat = name; }
    void SetProgressTotal(uint32_t total) { m_progressTotal = total; m_progressDone = 0; }

    // ---- Markups ---------------------------------------------------------------------------------
    // Files every notebook file of the markups folder as a MARKUP item (or as the new content of
    // the markup whose signature names it).
    void ImportMarkups();
    // Whether exactly one MARKUP item is selected and it is not open for editing already.
    bool CanEditMarkup() const;
    // Copies the selected markup into the markups folder and starts the markup program on it.
    void EditMarkupCommand();

    // ---- Collections ---------------------------------------------------------------------------
    // Main thread: imports collection files and content packs on the worker; while a job runs
    // the files wait for it (false).
    bool ImportFiles(const std::vector<std::u16string>& files);
    // The import job: content packs to the repository, then each collection unpacked into
    // "gallery/import" and its descriptions imported (into the real roots with `install`).
    bool ImportContentFiles(std::vector<std::u16string> files, bool install);
    // The descriptions of `source` into `destinationRoot`; a user's import of `collection` files
    // them under ImportFolderName(collection).
    bool ImportGalleryFolder(const std::u16string& source, const std::u16string& destinationRoot,
                             const std::u16string& collection, bool install);
    bool ImportGalleryXml(const std::u16string& path, const std::u16string& destinationRoot,
                          const std::u16string& importFolder, bool install);
    // "\Imports\<title> Pack" (no second " Pack" when the title ends with it).
    std::u16string ImportFolderName(std::u16string_view collectionPath) const;
    // Writes `items` to the collection file `target` on the worker, their folders limited to
    // `filter`; false while a job runs.
    bool ExportItems(const std::vector<KDKPtr<KSAGalleryItem>>& items, const std::u16string& filter,
                     const std::u16string& target);
    bool ExportItemsJob(const std::vector<KDKPtr<KSAGalleryItem>>& items, const std::u16string& filter,
                        const std::u16string& target);
    // What the folder tree's export takes: the current folder's sub-tree with its parents, or
    // with "GENERATE_GALLERY" the Gallery and Vote roots' trees.
    std::vector<KDKPtr<KSAGalleryItem>> FolderExportItems() const;
    // What the content window's export takes: the selection, each selected folder replaced by
    // the content items of its sub-tree.
    std::vector<KDKPtr<KSAGalleryItem>> SelectionExportItems() const;

    // ---- Folder and item commands (KSAGalleryCommands.cpp) -------------------------------------
    // The registered clipboard formats of a folder path and of the dragged items' marker.
    void SetClipboardFormats(uint32_t folderFormat, uint32_t itemFormat)
    {
        m_folderFormat = folderFormat;
        m_itemFormat = itemFormat;
    }
    uint32_t FolderFormat() const { return m_folderFormat; }
    uint32_t ItemFormat() const { return m_itemFormat; }
    // The folder path of folder-format bytes: UTF-16 text ending in a 0 inside the block and
    // beginning with '\'; empty for anything else.
    static std::u16string FolderPathOfData(const void* bytes, size_t size);
    std::u16string FolderPathOf(KWSClipboard* data) const;
    // Whether `data` holds a folder that the current folder does not lie in, or the dragged
    // items' marker with items, and the current folder is not under a protected root.
    bool CanPaste(KWSClipboard* data) const;
    // Puts the current folder's path on `clipboard` in the folder format.
    bool CopyFolderCommand(KWSClipboard* clipboard);
    // Drops `data` on `target` with `effect`: a folder's tree or the dragged items are filed
    // below it. The effect when it was done, 0 when it was refused or an item failed.
    uint32_t DropOnFolder(KWSClipboard* data, uint32_t effect, std::u16string_view target);
    // The items of the last drag or copy of items and the folder they came from.
    void SetDraggedItems(std::vector<KDKPtr<KSAGalleryItem>> items, std::u16string_view source)
    {
        m_draggedItems = std::move(items);
        m_dragSource = source;
    }
    const std::vector<KDKPtr<KSAGalleryItem>>& DraggedItems() const { return m_draggedItems; }
    const std::u16string& DragSource() const { return m_dragSource; }
    // Set by a gallery folder that took dragged items with the move effect.
    void SetMovedData(bool moved) { m_movedData = moved; }
    bool MovedData() const { return m_movedData; }
    // After a move of the dragged items into `target`: their entries in the drag source's tree
    // are mapped to `target`, so they leave the source folder.
    void CompleteItemMove(std::u16string_view target);
    // Drops the desktop's `clipboard` on the current folder (copy), when it can be pasted.
    uint32_t PasteCommand(KWSClipboard* clipboard);
    // Offers the selected items on `clipboard` (the gallery's `owner` window renders the delayed
    // formats): pictures, backgrounds and markups as pictures and in the editor's format through
    // `clipboardManager`, lessons as a file list, every kind with the items' marker. The allowed
    // effects (3, or 1 when an item lies under a protected root); 0 when nothing can go.
    uint32_t FillItemDragData(KWSClipboard* clipboard, KWSWindow* owner, KOMClipboardManager* clipboardManager);
    // Each object of `objects` becomes a new item filed in `folder` (made with `flags`), which is
    // then shown; answers the items made. With `dataKind` 8 the entries are file names, each
    // file's content named after it.
    std::vector<KDKPtr<KSAGalleryItem>> AddObjects(KOSList* objects, std::u16string_view folder, uint32_t flags,
                                                   uint32_t dataKind = 0);
    // After confirmation (answer 4): the current folder, or the selection's entries in it.
    void DeleteFolderCommand();
    void DeleteItemsCommand();
    // The property dialog for a new folder below the current one: the entered name without its
    // surrounding spaces and any '\' names the folder (an existing one is taken as it is), the
    // keywords text its keywords; the tree then selects it. Nothing under a protected root.
    void NewFolderCommand();
    // The property dialog on the current folder: its name through RenameFolder, then its keywords.
    void FolderPropertiesCommand();
    // The property dialog on the selected items: keywords for each, with one item its name (an
    // empty name only shows STR_INVALID_FILE_NAME); a background whose page was changed becomes
    // a new item of that page with the old one's name, keywords and folders.
    void ItemPropertiesCommand();
    // A file chosen by the views loaded as an object (STR_INVALID_FILE_MESSAGE when it does not
    // load) and added to the current folder, named after the file.
    void InsertFileCommand();
    bool InsertFile(std::u16string_view path);
    // The selection on `clipboard` as FillItemDragData offers it; 0 when nothing is selected.
    uint32_t CopyItemsCommand(KWSClipboard* clipboard, KWSWindow* owner, KOMClipboardManager* clipboardManager);
    void SelectAllCommand();
    // A new document of the first pages of the selected lessons, backgrounds and markups (copies);
    // null when one of them has no page.
    KDKPtr<KOMObject> SelectionDocument() const;
    // The selected pages on the printer the views choose, one sheet each, numbered from 1.
    void PrintCommand();
    // The selected pages as one notebook, written where the views choose.
    void SaveAsNotebookCommand();
    // Whether the current folder lies in the Imports root and its tree holds anything.
    bool CanInstall() const;
    // Moves imported items (the current folder's tree, or the selection) from the Imports root
    // into the Gallery root, deleting the first-level import folders they leave empty.
    void InstallFolderCommand();
    void InstallSelectionCommand();

    // ---- Calls posted to the main thread ----------------------------------------------------
    // Any thread: queues `call` for the main thread and wakes it; answers the call's id.
    uint64_t PostCall(std::function<void()> call);
    // Worker: waits until the call has run, or until Shutdown releases it.
    void WaitForCall(uint64_t id);
    // Main thread: runs the queued calls in order, in a CallFrame.
    void RunPostedCalls();
    // Main thread: a frame of work on the manager and its windows, a posted call or a window's
    // event. Its call may run a modal loop (a message box, a dialog) in which the program is
    // asked to stop; the stop then waits until the outermost frame has ended. `manager` may be
    // null (no frame).
    class CallFrame {
    public:
        explicit CallFrame(KSAGalleryManager* manager);
        ~CallFrame();
        CallFrame(const CallFrame&) = delete;
        CallFrame& operator=(const CallFrame&) = delete;

    private:
        KSAGalleryManager* m_manager;
    };
    // Main thread: whether a CallFrame is running.
    bool InsideCallFrame() const { return m_callDepth > 0; }
    // Main thread: `after` runs once the outermost CallFrame has ended (it may destroy the
    // manager); at once when none runs.
    void RunAfterCallFrames(std::function<void()> after);

    // ---- The index (gallery.dat) -------------------------------------------------------------
    // Writes the index of the items that are not built in; false (and no index) on a failure.
    bool SaveIndex();
    // Adds the items of a valid index written under the current locale holding `expectedCount`
    // records; false, with the index discarded, otherwise.
    bool LoadIndex(uint32_t expectedCount);
    // The install pass: an old gallery is moved aside and imported again, the upgrade folders
    // and the shipped collections of "gallery/install" are imported; false when one failed (it
    // stays for the next pass).
    bool Install();
    // The system's clip art (a folder of PNG pictures in subject folders), filed under the
    // Gallery root's clip art folder with keywords from its folder and file names. It is taken
    // once for each state of the folder (count, sizes and times of its pictures, kept in
    // "clipart.stamp" beside the index); the gallery is loaded first unless `loaded`. Pictures
    // the picture reader refuses are left out; false when the state cannot be kept. While it files
    // it reports (SetInstallReport) how far it is, and each picture it leaves out with the reason.
    bool IndexClipArt(const std::u16string& folder, bool loaded);
    // "clipart.stamp" in the index's folder (made when missing); empty when it cannot be reached.
    static std::u16string ClipArtStampPath();
    // The folder the install pass takes clip art from (tests point it elsewhere or nowhere).
    void SetClipArtFolder(std::u16string folder) { m_clipArtFolder = std::move(folder); }
    // Where the install pass says what it does, a line at a time (the program's standard output);
    // without one it says nothing.
    void SetInstallReport(std::function<void(const std::u16string&)> report) { m_installReport = std::move(report); }
    // The loading job: the index or else every description, the items' folders, the waiting
    // markups, the repair pass; run on the worker, or directly by the install pass.
    bool LoadGalleryJob();
    // Deletes the index once per run (the first time a description in the data folder changes).
    void DiscardIndexOnce();
    void DiscardIndex();
    // The index file's full path; empty when its folder does not exist.
    static std::u16string IndexPath();

private:
    std::vector<KDKPtr<KSAGalleryItem>> SelectionOrEmpty(int32_t* focus) const;
    void OnSearchDone(uint64_t generation);
    // `why`, when given, receives the resource name of the reason a collection is not unpacked.
    bool UnpackCollection(const std::u16string& file, const std::u16string& folder, const char16_t** why = nullptr);
    void ImportCatalogElement(KOSXMLElement* element, const std::u16string& folder,
                              const std::u16string& destinationRoot, bool install);
    // Message box code 1 (invalid version) or 2 (invalid file), shown on the main thread.
    // `reason` (a string name) says what is wrong with an invalid file; the install pass reports
    // it too.
    void PostMessageBox(uint32_t code, const char16_t* reason = nullptr);
    // The message that ends a pack's import: what came in, or (`reason`, a string name, and the
    // repository's `detail`) why not. The install pass reports it too.
    void PostPackMessage(const std::u16string& pack, const char16_t* reason, const std::u16string& detail = {});
    // The message that ends a collection's import: how many items came in and how many were refused.
    void PostCollectionMessage(const std::u16string& collection);
    // Moves a description that cannot be read, with its preview and content, to "damaged".
    void SetAsideDamaged(const std::u16string& xmlName);
    bool HasPane(uint32_t pane) const { return m_views != nullptr && (m_views->Panes() & pane) != 0; }

    // The thread body that runs the current job.
    class Worker final : public KOSThreadCallback {
    public:
        explicit Worker(KSAGalleryManager* manager) : m_manager(manager) {}
        uint32_t Run() override;

    private:
        KSAGalleryManager* m_manager;
    };

    StringLookup m_strings;
    KSAGalleryViews* m_views;
    KSA_GALLERY_MODES m_modes;
    std::u16string m_rootPaths[KSA_ROOT_COUNT];
    std::u16string m_currentFolder;
    std::vector<KDKPtr<KSAGalleryItem>> m_items; // in key order
    std::map<std::u16string, KSAGalleryItem*> m_folders;
    std::map<KSA_ITEM_SIGNATURE, KSAGalleryItem*> m_signatures;
    std::u16string m_dataFolder;
    std::u16string m_markupsFolder;
    std::u16string m_clipArtFolder = KSA_CLIP_ART_FOLDER;
    std::function<void(const std::u16string&)> m_installReport;
    void InstallReport(const std::u16string& line) const
    {
        if (m_installReport) m_installReport(line);
    }
    bool m_indexDiscarded = false;
    KSAPreviewCache m_previews;

    // The worker and its job (set on the main thread before the thread starts).
    Worker m_workerBody{this};
    KDKPtr<KOSThread> m_worker;
    std::function<bool()> m_job;
    std::atomic<bool> m_searching{false};
    uint64_t m_searchGeneration = 0; // main thread only
    std::atomic<bool> m_closing{false};
    std::mutex m_resultsLock; // the search results between the worker and the main thread
    std::vector<KDKPtr<KSAGalleryItem>> m_searchResults;
    std::u16string m_progressFormat = u"STR_IMPORTING_GALLERY";
    std::atomic<uint32_t> m_progressTotal{0};
    std::atomic<uint32_t> m_progressDone{0};
    std::vector<std::u16string> m_pendingImports;
    // The collection being imported (worker): the items taken and the items refused, and the
    // reasons of the refusals (resource names, in the order first met).
    uint32_t m_importAdded = 0, m_importRefused = 0;
    std::vector<const char16_t*> m_importRefusals;
    void RefuseImportedItem(const char16_t* reason);
    bool m_pendingMarkups = false;

    void InstallItems(const std::vector<KDKPtr<KSAGalleryItem>>& items);
    uint32_t m_folderFormat = 0, m_itemFormat = 0;
    std::vector<KDKPtr<KSAGalleryItem>> m_draggedItems;
    std::u16string m_dragSource;
    bool m_movedData = false;

    // Posted calls.
    std::mutex m_callsLock;
    std::condition_variable m_callsDone;
    std::deque<std::pair<uint64_t, std::function<void()>>> m_calls;
    uint64_t m_nextCall = 1;
    uint64_t m_lastRun = 0;
    uint32_t m_callDepth = 0;
    std::function<void()> m_afterCalls;
};
