// Import, export and reports: the archive import and the student-list import as jobs of the
// window's event manager (a student list as one write, with a progress window and Cancel), the
// exports through a chosen serializer, the reports written to the
// process's temporary folder and opened with the desktop's program, and what they share: the
// file windows, the serializers, the collected objects, the progress text and the error box.
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "KSAGradebookDialog.h"
#include "KSAGradebookIds.h"
#include "KSAGradebookWindow.h"
#include "KSASelectReportDlg.h"
#include "KSASelectSerializerDlg.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "serializers/KVMSerializerFunctions.h"

namespace {

constexpr char16_t kArchiveType[] = u"kavra/vote-archive-database";
constexpr int32_t kArchiveKind = KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS;
constexpr int32_t kStudentListKind = KVM_SERIALIZER_DATA | KVM_SERIALIZER_STUDENT;
// The warning box with one OK button.
constexpr uint32_t kTransferErrorStyle = 0x40001;

std::u16string TextOf(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

KDKPtr<KOSList> NewList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

void Append(KOSList* list, KOSInterface* item)
{
    if (list != nullptr && item != nullptr) list->AddTail(item);
}

// Each element of a model list appended to `list`.
void AppendAll(KOSList* list, KOSList* from)
{
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || from == nullptr || !from->GetEnumeration(&items) || !items.IsValid()) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (items->GetNextElement(&item) && item != nullptr) list->AddTail(item);
    }
}

// The serializers of exactly `kind` whose modes hold `mode`, in the manager's order.
std::vector<KDKPtr<KVMSerializer>> SerializersOf(KVMSerializerManager* manager, int32_t kind, int32_t mode)
{
    std::vector<KDKPtr<KVMSerializer>> out;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> items;
    if (manager == nullptr || !manager->GetSerializers(kind, mode, &list) || !list.IsValid() ||
        !list->GetEnumeration(&items) || !items.IsValid())
        return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KVMSerializer> serializer;
        if (items->GetNextElement(&item) && item != nullptr &&
            item->QueryInterface(&IID_KVMSerializer, reinterpret_cast<void**>(&serializer)))
            out.push_back(serializer);
    }
    return out;
}

// The serializer's extensions (";" between several), each without "*.".
std::vector<std::u16string> Extensions(KVMSerializer* serializer)
{
    KDKPtr<KOSString> text;
    std::vector<std::u16string> out;
    if (serializer == nullptr || !serializer->GetExtensions(&text)) return out;
    std::u16string all = TextOf(text.Get()), one;
    for (char16_t c : all + u";") {
        if (c == u';') {
            if (!one.empty()) out.push_back(one);
            one.clear();
        } else {
            one.push_back(c);
        }
    }
    return out;
}

// One file type for the serializer, keyed by its type, shown with its description.
void AddFileType(KWSFileWindow* window, KVMSerializer* serializer)
{
    KDKPtr<KOSString> type, name;
    if (!serializer->GetType(&type) || !serializer->GetDescription(&name)) return;
    const int32_t index = window->AddFileType(type->GetBuffer(), name->GetBuffer());
    if (index < 0) return;
    for (const std::u16string& extension : Extensions(serializer)) window->AddFileTypeExtension(index, extension.c_str());
}

// The folder and name of a confirmed file window.
std::u16string ChosenPath(KWSFileWindow* window, std::u16string& folder)
{
    KDKPtr<KOSString> folderText, name;
    window->GetFolder(&folderText);
    window->GetFileName(&name);
    folder = TextOf(folderText.Get());
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/') path.push_back(u'/');
    return path + TextOf(name.Get());
}

// The gradebook's own name and description of an export format; empty for a type it does not
// know.
std::pair<const char16_t*, const char16_t*> ExportTexts(const std::u16string& type)
{
    static const struct {
        const char16_t* type;
        const char16_t* name;
        const char16_t* description;
    } kKnown[] = {
        {u"kavra/vote-archive-database", u"STR_EXPORT_CLASS_NAME", u"STR_EXPORT_CLASS_DESCRIPTION"},
        {u"kavra/vote-archive-class-txt", u"STR_EXPORT_CLASS_RESULTS_NAME", u"STR_EXPORT_CLASS_RESULTS_DESCRIPTION"},
        {u"kavra/vote-archive-class-sessions-txt", u"STR_EXPORT_CLASS_SESSIONS_RESULTS_NAME",
         u"STR_EXPORT_CLASS_SESSIONS_RESULTS_DESCRIPTION"},
        {u"kavra/vote-archive-students-txt", u"STR_EXPORT_STUDENTS_NAME", u"STR_EXPORT_STUDENTS_DESCRIPTION"},
        {u"kavra/vote-archive-session-txt", u"STR_EXPORT_SESSIONS_RESULTS_NAME", u"STR_EXPORT_SESSIONS_RESULTS_DESCRIPTION"},
    };
    for (const auto& known : kKnown)
        if (type == known.type) return {known.name, known.description};
    return {nullptr, nullptr};
}

// The text after the last '.' of the name's last component, as written; empty without one.
std::u16string ExactExtension(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

} // namespace

// ---- Serializers ----

KDKPtr<KVMSerializerManager> KSAGradebookWindow::GetSerializerManager()
{
    return KSAGradebookService<KVMSerializerManager>(IID_KVMSerializerManager);
}

KDKPtr<KVMSerializer> KSAGradebookWindow::GetSerializer(const char16_t* type)
{
    KDKPtr<KVMSerializerManager> manager = GetSerializerManager();
    KDKPtr<KVMSerializer> serializer;
    if (manager.IsValid() && type != nullptr) manager->GetSerializer(type, &serializer);
    return serializer;
}

KDKPtr<KVMSerializer> KSAGradebookWindow::GetReportSerializer(int32_t kind)
{
    KDKPtr<KVMSerializerManager> manager = GetSerializerManager();
    std::vector<KDKPtr<KVMSerializer>> found = SerializersOf(manager.Get(), kind, KVM_SERIALIZER_EXPORT);
    return found.size() == 1 ? found.front() : KDKPtr<KVMSerializer>();
}

// ---- File windows ----

bool KSAGradebookWindow::ChooseImportFile(const std::vector<int32_t>& kinds, KDKString& path, KDKString& type)
{
    KDKPtr<KVMSerializerManager> manager = GetSerializerManager();
    KDKPtr<KWSFileWindow> window;
    if (!manager.IsValid() || !KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateFileOpenWindow(LastPathText(), 0, &window) || !window.IsValid())
        return false;
    for (int32_t kind : kinds)
        for (const KDKPtr<KVMSerializer>& serializer : SerializersOf(manager.Get(), kind, KVM_SERIALIZER_IMPORT))
            AddFileType(window.Get(), serializer.Get());
    if (window->GetFileTypeCount() == 0) return false;
    window->SetFileTypeIndex(0);
    if (window->DoModal(m_frame.Get()) != 1) return false;
    std::u16string folder;
    path = ChosenPath(window.Get(), folder).c_str();
    m_lastPath = folder.c_str();
    SaveLastPath();
    KDKPtr<KOSString> chosen;
    const int32_t index = window->GetFileTypeIndex();
    type = index >= 0 && window->GetFileTypeName(index, &chosen) ? TextOf(chosen.Get()).c_str() : u"";
    return true;
}

bool KSAGradebookWindow::ChooseExportFile(KVMSerializer* serializer, KDKString& path)
{
    // The installation's name for a new file; the gradebook's own when the core's tables have none
    // (the placeholder would stand as the name).
    KDKPtr<KOSString> expanded;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->ExpandString(u"%UNTITLED%", &expanded);
    std::u16string untitled = TextOf(expanded.Get());
    if (untitled.empty() || untitled == u"%UNTITLED%") untitled = KSAText(u"STR_UNTITLED").GetBuffer();
    KDKPtr<KWSFileWindow> window;
    if (serializer == nullptr || !KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateFileSaveWindow(LastPathText(), untitled.c_str(), &window) ||
        !window.IsValid())
        return false;
    AddFileType(window.Get(), serializer);
    window->SetFileTypeIndex(0);
    if (window->DoModal(m_frame.Get()) != 1) return false;
    std::u16string folder;
    path = ChosenPath(window.Get(), folder).c_str();
    m_lastPath = folder.c_str();
    SaveLastPath();
    return true;
}

const char16_t* KSAGradebookWindow::LastPathText() const
{
    return m_lastPath.GetBuffer() != nullptr && m_lastPath.GetBuffer()[0] != 0 ? m_lastPath.GetBuffer() : nullptr;
}

// ---- Collections ----

bool KSAGradebookWindow::ClassHasSessions(KVMClass* owner)
{
    KDKPtr<KOSList> sessions;
    return owner != nullptr && owner->GetSessions(&sessions, 1) && sessions.IsValid() && sessions->GetCount() > 0;
}

bool KSAGradebookWindow::HasSelectedSessionColumns()
{
    if (!m_grid.IsValid()) return false;
    switch (GetView()) {
    case 4: return true;
    case 3:
        for (const auto& entry : m_sessionColumns.byId)
            if (m_grid->IsColumnSelected(entry.first)) return true;
        return false;
    case 2:
        for (const auto& entry : m_dateColumns.byId)
            if (m_grid->IsColumnSelected(entry.first)) return true;
        return false;
    default: return false;
    }
}

void KSAGradebookWindow::CollectSelectedSessions(KOSList* list)
{
    if (!m_grid.IsValid()) return;
    switch (GetView()) {
    case 4: Append(list, m_session.Get()); break;
    case 3:
        for (const auto& [id, session] : m_sessionColumns.byId)
            if (m_grid->IsColumnSelected(id)) Append(list, session.Get());
        break;
    case 2:
        for (const auto& [id, day] : m_dateColumns.byId)
            if (m_grid->IsColumnSelected(id))
                for (const KDKPtr<KVMSession>& session : DaySessions(day.Get())) Append(list, session.Get());
        break;
    default: break;
    }
}

void KSAGradebookWindow::CollectClassSessions(KVMClass* owner, KOSList* list)
{
    switch (GetView()) {
    case 4: Append(list, m_session.Get()); break;
    case 3:
        for (const KDKPtr<KVMSession>& session : DaySessions(m_date.Get())) Append(list, session.Get());
        break;
    default: {
        KDKPtr<KOSList> sessions;
        if (owner != nullptr && owner->GetSessions(&sessions, 1)) AppendAll(list, sessions.Get());
    }
    }
}

void KSAGradebookWindow::CollectSessions(KOSList* list)
{
    if (HasSelectedSessionColumns()) {
        CollectSelectedSessions(list);
        return;
    }
    KDKPtr<KVMClass> selected = GetSelectedClass();
    if (selected.IsValid()) CollectClassSessions(selected.Get(), list);
}

void KSAGradebookWindow::CollectStudents(KOSList* list, bool all)
{
    if (!all && GetView() >= 2 && m_grid.IsValid() && m_grid->GetSelectedRowCount() > 0) {
        for (const auto& [id, student] : m_studentRows.byId)
            if (m_grid->IsRowSelected(id)) Append(list, student.Get());
        return;
    }
    KDKPtr<KVMClass> selected = GetSelectedClass();
    KDKPtr<KOSList> students;
    if (selected.IsValid() && selected->GetStudents(&students, 1)) AppendAll(list, students.Get());
}

void KSAGradebookWindow::CollectClasses(KOSList* list)
{
    KDKPtr<KVMClass> selected = GetSelectedClass();
    Append(list, selected.Get());
}

// ---- Progress and errors ----

void KSAGradebookWindow::ShowProgressText(uint32_t operation, uint32_t percent)
{
    const uint32_t kind = m_transferKind.load();
    const char16_t* name = nullptr;
    if (operation == KVM_PROGRESS_IMPORT && kind == 1) name = u"STR_PROGRESS_IMPORTING_CLASSES";
    else if (operation == KVM_PROGRESS_IMPORT && kind == 2) name = u"STR_PROGRESS_IMPORTING_STUDENTS";
    else if (operation == KVM_PROGRESS_EXPORT && kind == 1) name = u"STR_PROGRESS_EXPORTING_CLASSES";
    else if (operation == KVM_PROGRESS_EXPORT && kind == 2) name = u"STR_PROGRESS_EXPORTING_STUDENTS";
    else if (operation == KVM_PROGRESS_EXPORT && kind == 3) name = u"STR_PROGRESS_GENERATING_REPORT";
    KDKString text;
    if (name != nullptr) {
        const KDKString label = KSAText(name);
        if (label.GetBuffer() != nullptr && label.GetBuffer()[0] != 0) {
            if (percent != 0) text.Format(u"%ls... %d %%", label.GetBuffer(), static_cast<int>(percent));
            else text.Format(u"%ls...", label.GetBuffer());
        }
    }
    SetStatusText(text.GetBuffer() != nullptr ? text.GetBuffer() : u"");
    if (operation != KVM_PROGRESS_IMPORT) return;
    m_importPercent = percent;
    if (m_importProgress != nullptr) m_importProgress->SetPercent(percent);
}

void KSAGradebookWindow::SetStatusText(const char16_t* text)
{
    if (m_statusBar.IsValid() && m_statusItem != GRID_NO_ID) m_statusBar->SetItemText(m_statusItem, text);
}

std::u16string KSAGradebookWindow::StatusText() const
{
    KDKPtr<KOSString> text;
    if (!m_statusBar.IsValid() || m_statusItem == GRID_NO_ID || !m_statusBar->GetItemText(m_statusItem, &text)) return {};
    return TextOf(text.Get());
}

void KSAGradebookWindow::ShowTransferError(bool exportError, int32_t code)
{
    const char16_t* message = code == KVM_SERIALIZER_FILE_ERROR   ? u"STR_ERROR_CANNOT_OPEN_FILE"
                              : code == KVM_SERIALIZER_UNREADABLE ? u"STR_ERROR_INVALID_FILE"
                                                                  : nullptr;
    if (message == nullptr) return;
    KDKMessageBox(m_frame.Get(), KSAText(exportError ? u"STR_EXPORT_ERROR_TITLE" : u"STR_IMPORT_ERROR_TITLE").GetBuffer(),
                  KSAText(message).GetBuffer(), kTransferErrorStyle);
}

void KSAGradebookWindow::ShowRefusedValue(const char16_t* reason)
{
    KDKString text;
    text.Format(KSAText(u"STR_ERROR_ARCHIVE_VALUE").GetBuffer(), reason != nullptr ? reason : u"");
    KDKMessageBox(m_frame.Get(), KSAText(u"STR_IMPORT_ERROR_TITLE").GetBuffer(), text.GetBuffer(), kTransferErrorStyle);
}

// ---- Archive import ----

// The record of one archive import; the window holds a reference for it.
struct KSAGradebookWindow::ArchiveJob {
    KSAGradebookWindow* window;
    KDKString path;
    KDKString type;
    KDKPtr<KVMClass> target; // the class a student list goes into; null for an archive
    int32_t result = KVM_SERIALIZER_OK;
    KDKPtr<KOSString> reason{}; // what of the file the reader refused, when it named it
    bool written = false;  // the worker is done with the gradebook: the window thread may read it
    bool finished = false;
    ClassFigureMap figures{};
    StudentRowMap rows{};
    KDKPtr<KOSList> students{}; // a student list's class's members, as the worker read them
    bool handsetFree = true;  // AssignFreeHandsets's answer for that class
    // A student list's stop (its window's Cancel) and progress window: when the worker started it,
    // whether it had the window shown (the call's id), and, on the window thread, whether it has
    // ended it.
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point started{};
    bool progressPosted = false;
    uint32_t progressCall = 0;
    bool progressEnded = false;
};

// The archive reader's progress, from the worker to the window thread through the event
// manager's queue: a notice per object read, passed on only when its percentage changes, so the
// window thread sees at most one a percent. A student list that has taken kImportProgressDelay
// has its progress window shown by the window thread.
class KSAGradebookWindow::ProgressRelay final : public KOSEventListenerCallback {
public:
    explicit ProgressRelay(KDKEventManager* events) : m_events(events) {}
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
        if (data == nullptr || data->size < sizeof(KVM_PROGRESS_EVENT_DATA)) return;
        if (m_job != nullptr && m_job->target.IsValid() && !m_job->progressPosted &&
            std::chrono::steady_clock::now() - m_job->started >= kImportProgressDelay) {
            m_job->progressCall = KDKEventManager::PostCall(m_events, &KSAGradebookWindow::ShowImportProgress, m_job);
            m_job->progressPosted = true;
        }
        const auto* record = static_cast<const KVM_PROGRESS_EVENT_DATA*>(data);
        if (record->percent == m_last) return;
        m_last = record->percent;
        m_events->OnEvent(event);
    }
    // Window thread, before the worker starts: the job whose notices come next.
    void Restart(ArchiveJob* job)
    {
        m_last = 0xFFFFFFFF;
        m_job = job;
    }

private:
    KDKEventManager* m_events;
    uint32_t m_last = 0xFFFFFFFF;
    ArchiveJob* m_job = nullptr;
};

bool KSAGradebookWindow::ImportArchive(const char16_t* path)
{
    KDKString chosen;
    if (path == nullptr) {
        KDKString type;
        if (!ChooseImportFile({kArchiveKind}, chosen, type)) return false;
        path = chosen.GetBuffer();
    }
    KDKPtr<KOSFileSystem> files;
    uint32_t attributes = 0;
    if (path == nullptr || !KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->GetAttributes(path, &attributes) || (attributes & KOS_FILE_FOLDER) != 0)
        return false;
    // The extension is compared as written: "X.KVA" is not an archive of ours.
    if (ExactExtension(path) != u"kva") return false;
    m_pendingArchives.push_back({path, kArchiveType, {}});
    StartNextArchive();
    return true;
}

void KSAGradebookWindow::ReleaseProgressRelay()
{
    m_progressListener.Release();
    delete m_progressRelay;
    m_progressRelay = nullptr;
}

bool KSAGradebookWindow::ImportRunning() const { return m_archiveJob != nullptr || !m_pendingArchives.empty(); }

bool KSAGradebookWindow::ImportHoldsGradebook() const { return m_archiveJob != nullptr && !m_archiveJob->written; }

void KSAGradebookWindow::StartNextArchive()
{
    if (m_archiveJob != nullptr || m_pendingArchives.empty() || !m_events.IsValid() || m_events->IsProcessing()) return;
    const PendingImport& next = m_pendingArchives.front();
    auto* job = new ArchiveJob{this, next.path.c_str(), next.type.c_str(), next.target};
    if (m_progressRelay == nullptr) m_progressRelay = new ProgressRelay(m_events.Get());
    job->started = std::chrono::steady_clock::now();
    m_importPercent = 0;
    m_progressRelay->Restart(job);
    if (!m_progressListener.IsValid() && KDKEventFactory.IsValid())
        KDKEventFactory->CreateEventListener(m_progressRelay, false, &m_progressListener);
    AddRef();
    UnsubscribeModelEvents();
    m_archiveJob = job;
    if (!m_events->StartProcessing(&KSAGradebookWindow::RunArchiveJob, job, true)) {
        m_archiveJob = nullptr;
        delete job;
        SubscribeModelEvents();
        Release();
        return;
    }
    m_pendingArchives.pop_front();
}

bool KSAGradebookWindow::RunArchiveJob(void* data)
{
    auto* job = static_cast<ArchiveJob*>(data);
    KSAGradebookWindow* window = job->window;
    KDKPtr<KVMSerializer> serializer = GetSerializer(job->type.GetBuffer());
    const int32_t kind = job->target.IsValid() ? kStudentListKind : kArchiveKind;
    if (serializer.IsValid() && serializer->GetKind() == kind) {
        window->SetTransferKind(job->target.IsValid() ? 2 : 1);
        if (job->target.IsValid())
            ImportStudentListAsOne(job, serializer.Get());
        else
            job->result = serializer->ImportWithReason(job->path.GetBuffer(), nullptr, window->m_progressListener.Get(),
                                                       &job->reason);
        window->SetTransferKind(0);
    } else {
        job->result = KVM_SERIALIZER_FAILED;
    }
    EndImportProgress(job);
    // The class list is built again once the archive is in: its slow part, every class's score,
    // is read here while the window waits, not on the window's thread. A student list's class's
    // members and their rows' texts were read with the list (the window heard nothing of the class
    // meanwhile); a list that was undone leaves them to be read again as they are now.
    if (job->target.IsValid()) {
        if (job->result != KVM_SERIALIZER_OK) {
            job->rows.clear();
            ReadStudentRows(job->target.Get(), job->rows, job->students);
        }
    } else if (job->result == KVM_SERIALIZER_OK) {
        ReadClassFigures(job->figures);
    }
    // The box, the drop-down, the grid and the status bar belong to the window's thread.
    KDKEventManager* events = window->m_events.Get();
    events->WaitForCall(KDKEventManager::PostCall(events, &KSAGradebookWindow::FinishArchiveJob, job));
    return true;
}

void KSAGradebookWindow::ImportStudentListAsOne(ArchiveJob* job, KVMSerializer* serializer)
{
    // The rows, the new members' free handsets and the reading of the class's rows for the grid
    // are one write: the progress window stays up until the gradebook is done with the list (the
    // rows of a long list take longer to read than to write), a Cancel until then undoes all of
    // it, and the window thread, which reads nothing of the gradebook until the job ends, waits
    // for none of it.
    struct Write {
        ArchiveJob* job;
        KVMSerializer* serializer;
    } write{job, serializer};
    const auto change = [](void* context) {
        auto* w = static_cast<Write*>(context);
        ArchiveJob* job = w->job;
        job->result = w->serializer->ImportStoppable(job->path.GetBuffer(), job->target.Get(),
                                                     job->window->m_progressListener.Get(), &job->reason, &job->stop);
        if (job->result != KVM_SERIALIZER_OK) return false;
        job->handsetFree = AssignFreeHandsets(job->target.Get());
        if (!job->stop && ReadStudentRows(job->target.Get(), job->rows, job->students, &job->stop)) return true;
        job->result = KVM_SERIALIZER_STOPPED;
        return false;
    };
    job->result = KVM_SERIALIZER_FAILED;
    if (KSAVoteManager.IsValid() && !KSAVoteManager->WriteAsOne(change, &write) && job->result == KVM_SERIALIZER_OK)
        job->result = KVM_SERIALIZER_FAILED; // the write could not be kept
    // An undone write gave no handset: the class's may be free as before.
    if (job->result != KVM_SERIALIZER_OK) job->handsetFree = true;
}

bool KSAGradebookWindow::ShowImportProgress(void* data)
{
    auto* job = static_cast<ArchiveJob*>(data);
    KSAGradebookWindow* window = job->window;
    if (job->progressEnded) return true;
    const std::u16string_view path(job->path.GetBuffer());
    const size_t slash = path.find_last_of(u'/');
    KSAImportProgressDlg dialog(std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1)),
                                &job->stop);
    // The bar starts where the list is: the notices before the window came were shown in the
    // status bar only.
    dialog.SetPercent(window->m_importPercent);
    window->m_importProgress = &dialog;
    dialog.Run(window->m_frame.Get());
    window->m_importProgress = nullptr;
    return true;
}

void KSAGradebookWindow::EndImportProgress(ArchiveJob* job)
{
    if (!job->progressPosted) return;
    KDKEventManager* events = job->window->m_events.Get();
    const auto end = [](void* data) {
        auto* job = static_cast<ArchiveJob*>(data);
        job->progressEnded = true;
        if (job->window->m_importProgress != nullptr) job->window->m_importProgress->End();
        return true;
    };
    events->WaitForCall(KDKEventManager::PostCall(events, end, job));
    // The window's modal loop is over before the job goes on to the box or the grid.
    events->WaitForCall(job->progressCall);
}

bool KSAGradebookWindow::ReadStudentRows(KVMClass* owner, StudentRowMap& rows, KDKPtr<KOSList>& students,
                                         const std::atomic<bool>* stop)
{
    students.Release();
    if (owner == nullptr || !owner->GetStudents(&students, 1)) return true;
    KDKPtr<KOSEnumeration> items;
    if (!students.IsValid() || !students->GetEnumeration(&items) || !items.IsValid()) return true;
    while (items->HasMoreElements()) {
        if (stop != nullptr && stop->load()) return false;
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        auto* student = static_cast<KVMStudent*>(item);
        KDKPtr<KOSString> last, first;
        student->GetLastName(&last);
        student->GetFirstName(&first);
        rows[student->GetId()] = {TextOf(last.Get()), TextOf(first.Get()), TotalScoreText(owner, student)};
    }
    return true;
}

void KSAGradebookWindow::ReadClassFigures(ClassFigureMap& figures)
{
    std::vector<KDKPtr<KVMClass>> classes;
    AnyClass([&](KVMClass* owner) {
        classes.emplace_back(owner);
        return false;
    });
    // The scores in one pass over the sessions; each class on its own only where that fails.
    std::vector<KVM_CLASS_SCORE> scores(classes.size());
    for (size_t i = 0; i < classes.size(); ++i) scores[i] = {classes[i]->GetId(), 0, 0, 0};
    const bool batched = !classes.empty() && KSAVoteManager.IsValid() &&
                         KSAVoteManager->GetTotalAverageScores(scores.data(), static_cast<uint32_t>(scores.size()));
    for (size_t i = 0; i < classes.size(); ++i) {
        KVMClass* owner = classes[i].Get();
        ClassFigures& read = figures[owner->GetId()];
        read.students = StudentCount(owner);
        if (batched) {
            read.scored = scores[i].scored != 0;
            read.earned = scores[i].score;
            read.possible = scores[i].points;
        } else {
            read.scored = owner->GetTotalAverageScore(&read.earned, &read.possible);
        }
    }
}

bool KSAGradebookWindow::FinishArchiveJob(void* data)
{
    auto* job = static_cast<ArchiveJob*>(data);
    KSAGradebookWindow* window = job->window;
    job->written = true;
    // The changes heard before the import began, now that its write is over.
    std::vector<KDKPtr<KOSEvent>> held;
    held.swap(window->m_heldModelEvents);
    for (const KDKPtr<KOSEvent>& event : held) {
        const uint32_t code = event->GetType();
        window->OnModelEvent(KOSEventGroupOf(code), KOSEventCodeOf(code), event->GetData());
    }
    if (job->target.IsValid() && job->result == KVM_SERIALIZER_UNREADABLE)
        window->ShowStudentListError(job->path.GetBuffer());
    else if (job->result == KVM_SERIALIZER_UNREADABLE && job->reason.IsValid())
        window->ShowRefusedValue(job->reason->GetBuffer());
    else
        window->ShowTransferError(false, job->result);
    window->SetStatusText(u"");
    if (job->target.IsValid() && job->students.IsValid()) {
        // The model's events were not followed while the list came in: the grid is built once.
        window->m_studentRowTexts.swap(job->rows);
        window->m_studentsRead = job->students;
        window->m_studentsReadHandsetFree = job->handsetFree;
        if (window->IsSelectedClass(job->target.Get())) window->RefreshGrid();
        window->m_studentRowTexts.clear();
        window->m_studentsRead.Release();
        window->RefreshClassPanel(job->target.Get());
    } else if (job->result == KVM_SERIALIZER_OK) {
        window->m_classFigures.swap(job->figures);
        window->FillClassDropDown();
        if (!window->m_class.IsValid()) window->RefreshGrid();
        window->m_classFigures.clear();
    }
    window->SubscribeModelEvents();
    window->UpdateCommands();
    // The record and the window's reference go once the event manager has let the worker go.
    job->finished = true;
    return true;
}

bool KSAGradebookWindow::EndArchiveJob()
{
    if (m_archiveJob == nullptr || !m_archiveJob->finished || !m_events.IsValid() || m_events->IsProcessing())
        return false;
    if (m_progressRelay != nullptr) m_progressRelay->Restart(nullptr);
    delete m_archiveJob;
    m_archiveJob = nullptr;
    StartNextArchive();
    return Release() == 0;
}

// ---- Student import ----

std::filesystem::path KSAGradebookWindow::ReportsFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> data;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_USER_DATA) || !files->GetCurrentDirectory(&data) || !data.IsValid())
        return {};
    const std::filesystem::path folder = std::filesystem::path(kpl::ToUtf8(data->GetBuffer())) / "kavra" / "reports";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path();
}

void KSAGradebookWindow::RemoveOldReports(const std::filesystem::path& folder, std::filesystem::file_time_type now)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code itemError;
        // Only the folders this window makes ("report-N"), never anything else the folder holds.
        const std::string name = entry.path().filename().string();
        if (name.rfind("report-", 0) != 0 || !entry.is_directory(itemError) || entry.is_symlink(itemError)) continue;
        const auto written = std::filesystem::last_write_time(entry.path(), itemError);
        if (itemError) continue;
        const auto age = now - written;
        if (age > kReportLifetime) std::filesystem::remove_all(entry.path(), itemError);
    }
}

void KSAGradebookWindow::ImportStudents()
{
    KDKString path, type;
    if (!ChooseImportFile({kStudentListKind}, path, type)) return;
    KDKPtr<KVMSerializer> serializer = GetSerializer(type.GetBuffer());
    if (!serializer.IsValid() || serializer->GetKind() != kStudentListKind) return;
    ImportStudentList(path.GetBuffer(), type.GetBuffer());
}

bool KSAGradebookWindow::ImportStudentList(const char16_t* path, const char16_t* type)
{
    KDKPtr<KVMClass> selected = GetSelectedClass();
    if (path == nullptr || type == nullptr || !selected.IsValid()) return false;
    // A long list is read on a worker while the window goes on answering and shows the progress.
    m_pendingArchives.push_back({path, type, selected});
    StartNextArchive();
    return true;
}

void KSAGradebookWindow::ShowStudentListError(const char16_t* path)
{
    const std::u16string_view full(path != nullptr ? path : u"");
    const size_t slash = full.find_last_of(u'/');
    const std::u16string name(slash == std::u16string_view::npos ? full : full.substr(slash + 1));
    KDKString text;
    text.Format(KSAText(u"STR_ERROR_STUDENT_LIST_HEADER").GetBuffer(), name.c_str());
    KDKMessageBox(m_frame.Get(), KSAText(u"STR_IMPORT_ERROR_TITLE").GetBuffer(), text.GetBuffer(), kTransferErrorStyle);
}

// ---- Export ----

void KSAGradebookWindow::Export(uint32_t kind)
{
    std::vector<int32_t> kinds;
    const char16_t* title = nullptr;
    if (kind == 16) {
        kinds.push_back(kArchiveKind);
        KDKPtr<KVMClass> selected = m_class.IsValid() ? m_class : KDKPtr<KVMClass>(m_classRows.Get(m_rememberedRow));
        if (selected.IsValid() && ClassHasSessions(selected.Get()))
            kinds.push_back(KVM_SERIALIZER_DATA | KVM_SERIALIZER_CLASS | KVM_SERIALIZER_SESSIONS);
        title = u"STR_EXPORT_CLASS";
    } else if (kind == 32) {
        kinds.push_back(kStudentListKind);
        title = u"STR_EXPORT_STUDENTS";
    } else if (kind == 64) {
        kinds.push_back(KVM_SERIALIZER_DATA | KVM_SERIALIZER_SESSION);
        title = u"STR_EXPORT_SESSION";
    } else {
        return;
    }
    KDKPtr<KVMSerializerManager> manager = GetSerializerManager();
    if (!manager.IsValid()) return;
    KSASelectSerializerDlg dialog(KSAText(title).GetBuffer());
    for (int32_t offered : kinds)
        for (const KDKPtr<KVMSerializer>& serializer : SerializersOf(manager.Get(), offered, KVM_SERIALIZER_EXPORT)) {
            KDKPtr<KOSString> type;
            if (!serializer->GetType(&type)) continue;
            const auto [name, description] = ExportTexts(TextOf(type.Get()));
            if (name == nullptr) continue;
            dialog.AddSerializer(type->GetBuffer(), KSAText(name).GetBuffer(), KSAText(description).GetBuffer());
        }
    if (dialog.GetCount() == 0 || dialog.DoModal(m_frame.Get()) != 1) return;
    KDKString chosenType, path;
    dialog.GetSelectedType(chosenType);
    KDKPtr<KVMSerializer> serializer = GetSerializer(chosenType.GetBuffer());
    if (!serializer.IsValid() || !ChooseExportFile(serializer.Get(), path)) return;
    const int32_t content = serializer->GetKind();
    KDKPtr<KOSList> objects = NewList();
    if (!objects.IsValid()) return;
    if ((content & KVM_SERIALIZER_CLASS) != 0) {
        KDKPtr<KVMClass> selected = m_class.IsValid() ? m_class : KDKPtr<KVMClass>(m_classRows.Get(m_rememberedRow));
        Append(objects.Get(), selected.Get());
        SetTransferKind(1);
    } else if ((content & KVM_SERIALIZER_STUDENT) != 0) {
        CollectStudents(objects.Get(), true);
        SetTransferKind(2);
    } else if ((content & KVM_SERIALIZER_SESSION) != 0) {
        KDKPtr<KVMSession> session = GetSelectedSession();
        Append(objects.Get(), session.Get());
    }
    if ((content & KVM_SERIALIZER_SESSIONS) != 0) CollectSessions(objects.Get());
    if (objects->GetCount() > 0) {
        const int32_t result = serializer->Export(path.GetBuffer(), objects.Get(), m_listener.Get(), nullptr);
        ShowTransferError(true, result);
        SetStatusText(u"");
    }
    SetTransferKind(0);
}

// ---- Reports ----

void KSAGradebookWindow::CreateReport(uint32_t kind)
{
    uint32_t filter = kind == 0x10 ? 0x210u : kind == 0x20 ? 0x120u : 0u;
    if (filter == 0) return;
    if (GetSelectedSession().IsValid()) filter |= 0x400;
    KSASelectReportDlg dialog(filter);
    if (dialog.DoModal(m_frame.Get()) != 1) return;
    KDKString folder;
    dialog.GetReportPath(folder);
    const KSA_REPORT_INFO* report = dialog.GetSelectedReport();
    const uint32_t flags = report != nullptr ? report->flags : 0;
    KDKPtr<KVMSerializer> serializer = GetReportSerializer(static_cast<int32_t>(flags | KVM_SERIALIZER_REPORT));
    KDKPtr<KOSList> objects = NewList();
    if (!serializer.IsValid() || !objects.IsValid()) return;
    bool classReport = false;
    if ((flags & 0x10) != 0) {
        KDKPtr<KVMClass> selected = GetSelectedClass();
        Append(objects.Get(), selected.Get());
        classReport = true;
    } else if ((flags & 0x20) != 0) {
        KDKPtr<KVMStudent> student = GetSelectedStudent();
        Append(objects.Get(), student.Get());
    } else if ((flags & 0x40) != 0) {
        KDKPtr<KVMSession> session = GetSelectedSession();
        Append(objects.Get(), session.Get());
    }
    if ((flags & 0x100) != 0) CollectClasses(objects.Get());
    else if ((flags & 0x400) != 0) CollectSessions(objects.Get());
    else if ((flags & 0x200) != 0) CollectStudents(objects.Get(), classReport);
    if (objects->GetCount() == 0) return;

    const std::vector<std::u16string> extensions = Extensions(serializer.Get());
    if (extensions.empty()) return;
    // The report and its linked pages outlive the program (the browser shows them after it ends):
    // each report has a folder of its own in the user's data folder, old ones are removed by age.
    const std::filesystem::path reports = ReportsFolder();
    if (reports.empty()) return;
    RemoveOldReports(reports, std::filesystem::file_time_type::clock::now());
    std::filesystem::path made;
    for (uint32_t n = 0; n < 100000 && made.empty(); ++n) {
        std::error_code error;
        const std::filesystem::path candidate = reports / ("report-" + std::to_string(n));
        if (std::filesystem::create_directory(candidate, error) && !error) made = candidate;
        else if (error) return;
    }
    if (made.empty()) return;
    KDKPtr<KOSString> full;
    if (!KDKObjectFactory.IsValid() ||
        !KDKObjectFactory->CreateString((kpl::FromUtf8((made / "report").string()) + u"." + extensions.front()).c_str(),
                                        &full))
        return;
    if (!full.IsValid()) return;
    SetTransferKind(3);
    const int32_t result = serializer->Export(full->GetBuffer(), objects.Get(), m_listener.Get(), folder.GetBuffer());
    SetTransferKind(0);
    SetStatusText(u"");
    if (result == KVM_SERIALIZER_OK && KDKWindowSystem.IsValid()) KDKWindowSystem->OpenDocument(full->GetBuffer());
}
