// The gallery's worker: one job at a time (loading, searching, importing, exporting) on the
// thread "kavra Gallery Worker Thread", results and the end of each job handed to the main thread
// as posted calls.
#include <algorithm>
#include <utility>

#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKString.h"
#include "kpl/text.h"

namespace {

// The last percentage shown, for the whole process.
std::atomic<uint32_t> g_shownPercent{0};

constexpr uint32_t kJobPanes = KSAGalleryViews::SEARCH | KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT;
constexpr uint32_t kSearchPanes = KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT;

} // namespace

uint32_t KSAGalleryManager::Worker::Run()
{
    if (m_manager->m_job) m_manager->m_job();
    return 0;
}

bool KSAGalleryManager::IsWorking() const { return m_worker.IsValid() && m_worker->IsRunning(); }

bool KSAGalleryManager::StartWorker(std::u16string_view busyText, std::function<bool()> job)
{
    if (m_views != nullptr) m_views->EnterBusy(busyText);
    if (m_worker.IsValid()) m_worker->Stop();
    m_worker.Release();
    m_job = std::move(job);
    if (!KDKThreadFactory.IsValid() ||
        !KDKThreadFactory->CreateThread(&m_workerBody, u"kavra Gallery Worker Thread", 3, 0, &m_worker) ||
        !m_worker.IsValid())
        return false;
    if (m_views != nullptr) m_views->SetCloseEnabled(false);
    return m_worker->Start();
}

void KSAGalleryManager::StopWorker()
{
    if (!m_worker.IsValid()) return;
    m_worker->Stop();
    m_worker.Release();
    if (m_views != nullptr) m_views->LeaveBusy();
}

void KSAGalleryManager::Shutdown()
{
    m_searching = false;
    {
        std::lock_guard<std::mutex> hold(m_callsLock);
        m_closing = true;
    }
    m_callsDone.notify_all();
    RunPostedCalls();
    if (m_worker.IsValid()) m_worker->Stop();
    m_worker.Release();
    // What the job posted on its way out: the windows are gone or going, the calls look first.
    RunPostedCalls();
}

bool KSAGalleryManager::LoadGallery()
{
    StopWorker();
    if (m_views != nullptr) m_views->SetPanesEnabled(kJobPanes, false);
    return StartWorker(String(u"STR_LOADING_GALLERY"), [this] { return LoadGalleryJob(); });
}

// ---- Search ---------------------------------------------------------------------------------------

void KSAGalleryManager::Search(std::u16string_view text)
{
    m_searching = false;
    StopWorker();
    if (m_views != nullptr) m_views->SetPanesEnabled(kSearchPanes, true);
    if (text.empty()) {
        SelectFolder(m_currentFolder);
        return;
    }
    // The worker reads a snapshot taken here: the item list may change on the main thread while
    // it searches.
    struct Entry {
        KDKPtr<KSAGalleryItem> item;
        std::u16string name;
        std::vector<std::u16string> keywords;
    };
    auto snapshot = std::make_shared<std::vector<Entry>>();
    for (const KDKPtr<KSAGalleryItem>& item : QueryItems(m_currentFolder, true, false, false)) {
        Entry entry{item, MakeLowerCopy(item->GetDisplayName()), {}};
        for (const std::u16string& keyword : item->GetKeywords()) entry.keywords.push_back(MakeLowerCopy(keyword));
        snapshot->push_back(std::move(entry));
    }
    m_searching = true;
    const uint64_t generation = ++m_searchGeneration;
    if (m_views != nullptr) m_views->SetPanesEnabled(kSearchPanes, false);
    const std::u16string lower = MakeLowerCopy(text);
    StartWorker(u"", [this, snapshot, lower, generation] {
        std::vector<KDKPtr<KSAGalleryItem>> found;
        for (const Entry& entry : *snapshot) {
            if (!m_searching) return false;
            if (entry.name.find(lower) != std::u16string::npos ||
                std::any_of(entry.keywords.begin(), entry.keywords.end(),
                            [&](const std::u16string& k) { return k.find(lower) != std::u16string::npos; }))
                found.push_back(entry.item);
        }
        if (!m_searching) return false;
        {
            std::lock_guard<std::mutex> hold(m_resultsLock);
            m_searchResults = std::move(found);
        }
        if (m_views != nullptr) PostCall([this, generation] { OnSearchDone(generation); });
        return true;
    });
}

void KSAGalleryManager::OnSearchDone(uint64_t generation)
{
    // A search that finished just before the next one started posted its end already: only the
    // latest search shows its results.
    if (generation != m_searchGeneration) return;
    std::vector<KDKPtr<KSAGalleryItem>> results;
    {
        std::lock_guard<std::mutex> hold(m_resultsLock);
        results = m_searchResults;
    }
    if (HasPane(KSAGalleryViews::CONTENT)) m_views->ShowSearchResults(results);
    OnJobDone();
}

void KSAGalleryManager::OnJobDone()
{
    if (m_views != nullptr) {
        m_views->SetPanesEnabled(kJobPanes, true);
        m_views->LeaveBusy();
        m_views->SetCloseEnabled(true);
    }
    // A job posts this call as its last act, so its thread may not have ended yet: what waited
    // for the job starts once it has, or it would find the job still running and wait again.
    if ((m_pendingMarkups || !m_pendingImports.empty()) && !m_closing && m_worker.IsValid()) m_worker->Stop();
    if (m_pendingMarkups && !m_closing) {
        m_pendingMarkups = false;
        ImportMarkupsCommand();
    }
    if (!m_pendingImports.empty() && !m_closing) {
        std::vector<std::u16string> files;
        files.swap(m_pendingImports);
        ImportFiles(files);
    }
}

// ---- Progress -------------------------------------------------------------------------------------

void KSAGalleryManager::ReportProgress(uint32_t step)
{
    if (m_views == nullptr) return;
    const uint32_t done = m_progressDone += step;
    const uint32_t total = m_progressTotal;
    const uint32_t percent =
        total == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    PostCall([this, percent] { ShowProgress(percent); });
}

uint32_t KSAGalleryManager::ShownPercent() { return g_shownPercent; }

void KSAGalleryManager::ShowProgress(uint32_t percent)
{
    if (!HasPane(KSAGalleryViews::CONTENT) || percent == g_shownPercent) return;
    KDKString text;
    const std::u16string format = String(m_progressFormat.c_str());
    text.Format(format.c_str(), static_cast<int>(percent));
    m_views->SetStatusText(text.GetBuffer());
    g_shownPercent = percent;
}

bool KSAGalleryManager::ShowPackProgress(const KIC_IMPORT_PROGRESS& record)
{
    if (!HasPane(KSAGalleryViews::CONTENT)) return false;
    const char16_t* name = record.PackName != nullptr ? record.PackName : u"";
    const int progress = static_cast<int>(record.Percent);
    KDKString text;
    switch (record.Phase) {
    case 1: text.Format(String(u"STR_IMPORTING_CONTENT_PACK").c_str(), name); break;
    case 2: text.Format(String(u"STR_IMPORTING_ASSETS").c_str(), name, progress); break;
    case 3: text.Format(String(u"STR_IMPORTING_FACTS").c_str(), name, progress); break;
    case 4:
        text.Format(String(u"STR_IMPORTING_TRANSLATIONS").c_str(), name, record.Index, record.Count, progress);
        break;
    case 5: text.Format(String(u"STR_REMOVING_CONTENT_PACK").c_str(), name, progress); break;
    default: return false;
    }
    m_views->SetStatusText(text.GetBuffer());
    return true;
}

// ---- Posted calls ---------------------------------------------------------------------------------

uint64_t KSAGalleryManager::PostCall(std::function<void()> call)
{
    uint64_t id;
    {
        std::lock_guard<std::mutex> hold(m_callsLock);
        id = m_nextCall++;
        m_calls.emplace_back(id, std::move(call));
    }
    if (m_views != nullptr) m_views->WakeMainThread();
    return id;
}

void KSAGalleryManager::WaitForCall(uint64_t id)
{
    std::unique_lock<std::mutex> hold(m_callsLock);
    m_callsDone.wait(hold, [&] { return m_lastRun >= id || m_closing; });
}

KSAGalleryManager::CallFrame::CallFrame(KSAGalleryManager* manager) : m_manager(manager)
{
    if (m_manager != nullptr) ++m_manager->m_callDepth;
}

KSAGalleryManager::CallFrame::~CallFrame()
{
    if (m_manager == nullptr || --m_manager->m_callDepth > 0 || !m_manager->m_afterCalls) return;
    // The last use of the manager here: `after` may destroy it.
    const std::function<void()> after = std::exchange(m_manager->m_afterCalls, nullptr);
    after();
}

void KSAGalleryManager::RunPostedCalls()
{
    const CallFrame frame(this);
    for (;;) {
        std::pair<uint64_t, std::function<void()>> call;
        {
            std::lock_guard<std::mutex> hold(m_callsLock);
            if (m_calls.empty()) break;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call.second();
        {
            std::lock_guard<std::mutex> hold(m_callsLock);
            m_lastRun = call.first;
        }
        m_callsDone.notify_all();
    }
}

void KSAGalleryManager::RunAfterCallFrames(std::function<void()> after)
{
    if (m_callDepth > 0) m_afterCalls = std::move(after);
    else if (after) after();
}
