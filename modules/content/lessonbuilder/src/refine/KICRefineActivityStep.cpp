#include "KICRefineActivityStep.h"

#include <algorithm>
#include <cmath>

#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kic/KICActivityData.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr char kSource[] = "KICRefineActivityStep";
constexpr float kFontSize = 8.0f;
constexpr uint32_t kStepStyle = KWS_STYLE_VISIBLE | KWS_STYLE_DOUBLE_BUFFER;

const char16_t* const kBubbleNames[] = {u"IMAGE_BUBBLE_1", u"IMAGE_BUBBLE_2", u"IMAGE_BUBBLE_3", u"IMAGE_BUBBLE_4",
                                        u"IMAGE_BUBBLE_5", u"IMAGE_BUBBLE_6", u"IMAGE_BUBBLE_7", u"IMAGE_BUBBLE_8",
                                        u"IMAGE_BUBBLE_9", u"IMAGE_BUBBLE_INVALID", u"IMAGE_BUBBLE_EMPTY"};

// A core list holding the collection's elements in order.
KDKPtr<KOSList> ListOf(KOSCollection* collection)
{
    KDKPtr<KOSList> list;
    list.Attach(KICNewList());
    if (list.IsValid())
        for (KOSInterface* element : KICElements<KOSInterface>(collection)) list->AddTail(element);
    return list;
}

bool Contains(const std::vector<KICActivityItemDAO*>& items, KICActivityItemDAO* item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

KICRefineActivityStep::KICRefineActivityStep(KICActivityWizardManagerCallback* manager) : m_manager(manager)
{
    if (m_manager.IsValid() && m_manager->GetLocale() != nullptr) m_localeKey = *m_manager->GetLocale();
    m_title = KICModuleString(u"STR_LABEL_REFINE");
    m_libraryText = KICModuleString(u"STR_LIBRARY");
    m_poolText = KICModuleString(u"STR_CHOICE_POOL");
    m_font = KDKGetDefaultFontName();
    m_includeMark = KICScaledModuleImage(u"IMAGE_INCLUDE", 16);
    m_excludeMark = KICScaledModuleImage(u"IMAGE_EXCLUDE", 16);
    for (size_t i = 0; i < m_bubbles.size(); ++i) m_bubbles[i] = KICScaledModuleImage(kBubbleNames[i], 16);
    KWSWindow* pane = m_manager.IsValid() ? m_manager->GetWizardPane() : nullptr;
    if (pane == nullptr || !KDKWindowFactory.IsValid()) return;
    float w = 0, h = 0;
    pane->GetClientSize(&w, &h);
    if (!KDKWindowFactory->CreateWindow(u"****Refine Item Window****", 0, 0, w, h, kStepStyle, 0, pane, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KICRefineActivityStep::~KICRefineActivityStep()
{
    ReleaseChildren();
    KICCloseStepWindow(m_window, m_listener.Get());
}

bool KICRefineActivityStep::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(static_cast<KICRefCounted<KICActivityWizardView>*>(this), id, out, IID_KOSInterface,
                          IID_KICActivityWizardView);
}

void KICRefineActivityStep::ReleaseChildren()
{
    m_libraryGrid.Release();
    m_library.Release();
    m_poolGrid.Release();
    m_strip.Release();
}

bool KICRefineActivityStep::ReleasePanels()
{
    ReleaseChildren();
    return true;
}

int32_t KICRefineActivityStep::Initialize(KICActivityData*, KICActivityDataDTO* saved, bool update)
{
    int32_t result = 0;
    const bool rebuilt = m_manager.IsValid() && m_manager->LoadActivityData();
    const bool built = m_library.IsValid() && m_libraryGrid.IsValid() && m_strip.IsValid() && m_poolGrid.IsValid();
    if (!built || rebuilt) {
        ReleaseChildren();
        m_category = 0;
        if (saved == nullptr) {
            m_mode = m_manager.IsValid() ? m_manager->GetSupportedMode() : KIC_ACTIVITY_MODE_TEXT;
            DrawPool();
        } else if (!RestoreChoicePool(saved, update)) {
            result = 1;
        }
        BuildBucketInfos();
        CreatePanels();
        SelectCategory(0);
        if (m_poolGrid.IsValid()) m_poolGrid->SetItems(m_pool.Get());
        if (m_strip.IsValid()) m_strip->UpdateButtons();
    }
    UpdateNext();
    return result;
}

bool KICRefineActivityStep::DrawPool()
{
    m_pool.Release();
    KDKPtr<KOSCollection> pool;
    const bool drawn = m_manager.IsValid() && m_manager->FillChoicePool(m_mode, &pool);
    if (pool.IsValid()) m_pool = ListOf(pool.Get());
    return drawn;
}

bool KICRefineActivityStep::RestoreChoicePool(KICActivityDataDTO* saved, bool update)
{
    m_mode = saved->Mode;
    m_pool.Release();
    bool ok = m_manager.IsValid() && m_manager->ApplySavedChoices(m_mode, saved, &m_pool);
    if (ok && update) ok = DrawPool();
    return ok;
}

void KICRefineActivityStep::BuildBucketInfos()
{
    m_buckets.clear();
    KDKPtr<KOSList> buckets;
    if (!m_manager.IsValid() || !m_manager->GetBuckets(&buckets) || !buckets.IsValid()) buckets.Attach(KICNewList());
    if (buckets.IsValid()) SortBuckets(buckets.Get());
    auto allocate = [] { return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : uint16_t{0}; };
    KIC_BUCKET_INFO distractors;
    bool haveDistractors = false;
    uint32_t named = 0;
    for (KICActivityBucketDAO* bucket : KICElements<KICActivityBucketDAO>(buckets.Get())) {
        const KDKString name = KICBucketName(bucket, m_localeKey);
        KIC_BUCKET_INFO entry;
        entry.Bucket = bucket;
        entry.CommandId = allocate();
        if (name.IsEmpty()) {
            entry.DisplayName = KICModuleString(u"STR_DISTRACTORS");
            entry.BubbleImage = m_bubbles[kDistractorsBubble];
            distractors = entry;
            haveDistractors = true;
            continue;
        }
        entry.DisplayName = name;
        // Nine bubbles for any number of buckets: they repeat from the first.
        entry.BubbleImage = m_bubbles[named % kNamedBubbles];
        ++named;
        m_buckets.push_back(entry);
    }
    if (haveDistractors) m_buckets.push_back(distractors);
    KIC_BUCKET_INFO empty;
    empty.CommandId = allocate();
    empty.DisplayName = KICModuleString(u"STR_EMPTY");
    empty.BubbleImage = m_bubbles[kEmptyBubble];
    m_buckets.push_back(empty);
}

void KICRefineActivityStep::CreatePanels()
{
    if (m_window == nullptr) return;
    KDKPtr<KGSGraphics> measure = CreateMeasureGraphics();
    // The step window is the panels' parent: they sit in its own coordinates, from x = 0.
    float W = 0, H = 0;
    const float X = 0;
    m_window->GetClientSize(&W, &H);
    KOSSIZE text{};
    if (measure.IsValid()) text = measure->MeasureText(m_libraryText.GetBuffer(), m_font.GetBuffer(), kFontSize, 1, 0, 0);
    m_libraryLabel = KOSRECT{10, 10, 10 + text.width, 10 + text.height};
    m_library.Attach(
        new KICRefineLibrary(this, m_manager.Get(), W - 20, kLibraryHeight, X + 10, m_libraryLabel.bottom));
    KWSWindow* group = m_library->GetElementWindow(u"DISPLAY_ITEMS_WINDOW_GROUP");
    float gx = 0, gy = 0, gw = 0, gh = 0;
    if (group != nullptr) {
        group->GetPosition(&gx, &gy);
        group->GetClientSize(&gw, &gh);
    }
    m_libraryGrid.Attach(new KICLibraryItemDisplay(this, m_manager.Get(), m_localeKey, W - 20 - 2, gy + gh - 26, 1, 26,
                                                   m_library->GetPanelWindow()));
    if (measure.IsValid()) text = measure->MeasureText(m_poolText.GetBuffer(), m_font.GetBuffer(), kFontSize, 1, 0, 0);
    const float poolTop = m_libraryLabel.bottom + kLibraryHeight + 20;
    m_poolLabel = KOSRECT{10, poolTop, 10 + text.width, poolTop + text.height};
    m_poolGrid.Attach(new KICChoicePoolItemDisplay(this, m_manager.Get(), m_localeKey, W - 20, kPoolHeight, X + 10,
                                                   m_poolLabel.bottom));
    m_strip.Attach(new KICRefineChoicePool(this, W - 20, kStripHeight, X + 10, m_poolLabel.bottom + kPoolHeight - 1));
}

void KICRefineActivityStep::SelectCategory(uint32_t index)
{
    m_category = index;
    KICActivityBucketDAO* bucket = index < m_buckets.size() ? m_buckets[index].Bucket.Get() : nullptr;
    KDKPtr<KOSCollection> items;
    KDKPtr<KOSList> shown;
    if (bucket != nullptr && m_manager.IsValid() &&
        m_manager->GetBucketItems(bucket, m_mode, &items, KIC_INCLUSION_ANY) && items.IsValid())
        shown = ListOf(items.Get());
    if (m_libraryGrid.IsValid()) m_libraryGrid->SetItems(shown.Get());
}

void KICRefineActivityStep::SetMode(int32_t mode)
{
    m_mode = mode;
    SelectCategory(m_category);
    if (m_poolGrid.IsValid()) m_poolGrid->SetItems(m_pool.Get());
}

bool KICRefineActivityStep::SetChoicePool(KOSList* pool)
{
    m_pool = pool;
    return true;
}

void KICRefineActivityStep::StoreChoices(KICActivityData* activity)
{
    if (activity == nullptr) return;
    if (m_library.IsValid()) activity->SetMode(m_mode);
    activity->SetChoicePool(m_pool.Get());
}

bool KICRefineActivityStep::GetMarkImage(int32_t which, KGSImage** out)
{
    *out = nullptr;
    if (which == KIC_INCLUSION_INCLUDE) *out = m_includeMark.Get();
    else if (which == KIC_INCLUSION_EXCLUDE) *out = m_excludeMark.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICRefineActivityStep::FindBucketByCommandId(KICActivityBucketDAO** out, uint16_t commandId)
{
    *out = nullptr;
    for (const KIC_BUCKET_INFO& entry : m_buckets)
        if (entry.CommandId == commandId) {
            if (!entry.Bucket.IsValid()) return false;
            *out = entry.Bucket.Get();
            (*out)->AddRef();
            return true;
        }
    return false;
}

bool KICRefineActivityStep::GetBucketImage(const KDKString& name, KGSImage** out)
{
    *out = nullptr;
    const KDKString key = name.IsEmpty() ? KDKString(KICModuleString(u"STR_DISTRACTORS")) : name;
    if (key == KICModuleString(u"STR_EMPTY")) {
        *out = m_bubbles[kEmptyBubble].Get();
    } else {
        for (const KIC_BUCKET_INFO& entry : m_buckets)
            if (entry.DisplayName == key.GetBuffer()) {
                *out = entry.BubbleImage.Get();
                break;
            }
    }
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KICRefineActivityStep::Message(const char16_t* name)
{
    const KDKString* title = m_manager.IsValid() ? m_manager->GetTitle() : nullptr;
    KDKMessageBox(m_window, title != nullptr ? title->GetBuffer() : u"", KICModuleString(name), 1);
}

bool KICRefineActivityStep::SetInclusion(int32_t inclusion, KWSWindow* source)
{
    if (source == nullptr) return false;
    const uint32_t id = source->GetID();
    KDKPtr<KOSList> entering, leaving;
    bool done = false;
    if ((m_library.IsValid() && m_library->GetPanelWindow() != nullptr && id == m_library->GetPanelWindow()->GetID()) ||
        (m_libraryGrid.IsValid() && id == m_libraryGrid->GetWindowID()))
        done = m_libraryGrid.IsValid() && m_libraryGrid->SetInclusion(inclusion, m_mode, &entering, &leaving);
    else if (m_poolGrid.IsValid() && id == m_poolGrid->GetWindowID())
        done = m_poolGrid->SetInclusion(inclusion, m_mode, &entering, &leaving);
    else
        return false;
    if (!done) {
        Message(inclusion == KIC_INCLUSION_INCLUDE ? u"STR_ERROR_TOO_MANY_INCLUDED" : u"STR_ERROR_TOO_MANY_EXCLUDED");
        return false;
    }
    UpdateChoicePool(leaving.Get(), entering.Get());
    if (m_libraryGrid.IsValid() && m_libraryGrid->GetGridWindow() != nullptr)
        m_libraryGrid->GetGridWindow()->Redraw(1, nullptr);
    if (m_poolGrid.IsValid()) m_poolGrid->SetItems(m_pool.Get());
    return true;
}

void KICRefineActivityStep::ChangeBucket(KICActivityBucketDAO* bucket)
{
    if (!m_poolGrid.IsValid()) return;
    KDKPtr<KOSList> selection;
    const uint32_t n = m_poolGrid->GetSelection(&selection);
    if (n == 0) return;
    const std::vector<KICActivityItemDAO*> selected = KICElements<KICActivityItemDAO>(selection.Get());
    const uint32_t poolCount = m_pool.IsValid() ? m_pool->GetCount() : 0;
    if (bucket == nullptr) {
        const auto items = static_cast<uint32_t>(std::count_if(selected.begin(), selected.end(),
                                                               [](KICActivityItemDAO* i) { return i != nullptr; }));
        if (items == poolCount) {
            Message(u"STR_ERROR_NO_CHOICE_POOL_ITEMS");
            return;
        }
    }
    KDKPtr<KOSList> request;
    request.Attach(KICNewList());
    if (!request.IsValid()) return;
    uint32_t replaceable = 0;
    for (KICActivityItemDAO* item : selected) {
        if (item == nullptr) {
            ++replaceable;
        } else if (item->GetInclusion() != KIC_INCLUSION_INCLUDE) {
            ++replaceable;
            request->AddTail(item);
        }
    }
    if (replaceable != n) {
        Message(u"STR_ERROR_CANNOT_REPLACE_INCLUDED_ITEM");
        return;
    }
    KDKPtr<KOSList> added;
    if (!m_manager.IsValid() || !m_manager->ReplaceActivityItems(m_mode, bucket, n, request.Get(), &added)) {
        Message(u"STR_ERROR_NOT_ENOUGH_ITEMS");
        return;
    }
    UpdateChoicePool(selection.Get(), added.Get());
    m_poolGrid->SetItems(m_pool.Get());
    if (m_strip.IsValid()) m_strip->UpdateButtons();
    if (m_libraryGrid.IsValid() && m_libraryGrid->GetGridWindow() != nullptr)
        m_libraryGrid->GetGridWindow()->Redraw(1, nullptr);
}

void KICRefineActivityStep::UpdateChoicePool(KOSList* leaving, KOSList* entering)
{
    const std::vector<KICActivityItemDAO*> gone = KICElements<KICActivityItemDAO>(leaving);
    const std::vector<KICActivityItemDAO*> coming = KICElements<KICActivityItemDAO>(entering);
    size_t next = 0;
    KDKPtr<KOSList> updated;
    updated.Attach(KICNewList());
    if (!updated.IsValid()) return;
    for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(m_pool.Get())) {
        if (!Contains(gone, item)) updated->AddTail(item);
        else if (next < coming.size()) updated->AddTail(coming[next++]);
    }
    for (; next < coming.size(); ++next) updated->AddTail(coming[next]);
    m_pool = updated;
}

void KICRefineActivityStep::Refresh()
{
    KIC_LOG("KICRefineActivityStep::Refresh", 0, u"Refresh Button Was Clicked");
    DrawPool();
    if (m_poolGrid.IsValid()) m_poolGrid->SetItems(m_pool.Get());
    if (m_strip.IsValid()) m_strip->UpdateButtons();
    UpdateNext();
}

void KICRefineActivityStep::UpdateNext()
{
    if (!m_manager.IsValid()) return;
    if (m_pool.IsValid() && m_pool->GetCount() > 0) m_manager->EnableNext();
    else m_manager->DisableNext();
}

void KICRefineActivityStep::OnKeyUp(KWSWindow*, uint8_t key)
{
    if (key == KIC_KEY_ESCAPE) KICCloseWizard(m_manager.Get());
}

void KICRefineActivityStep::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID() || graphics == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    KICPaintStepFrame(graphics, width, height);
    graphics->DrawText(m_libraryText.GetBuffer(), m_libraryLabel.left, m_libraryLabel.top, m_libraryLabel.right,
                       m_libraryLabel.bottom, m_font.GetBuffer(), kFontSize, 1, 0, 0, kLabelColour);
    graphics->DrawText(m_poolText.GetBuffer(), m_poolLabel.left, m_poolLabel.top, m_poolLabel.right, m_poolLabel.bottom,
                       m_font.GetBuffer(), kFontSize, 1, 0, 0, kLabelColour);
}
