#include "kic/KICActivityWizardMgr.h"

#include <algorithm>
#include <vector>

#include "KICLessonCommon.h"
#include "kdk/KDKModule.h"
#include "kic/KICActivityItem.h"
#include "kic/KICRandom.h"
#include "kic/KICSortValueItems.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSResource.h"
#include "kos/KOSSystem.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr char kSource[] = "KICActivityWizardMgr";

// The fixed age map: ages 5 to 17 and their ranges.
constexpr uint32_t kFirstAge = 5;
constexpr uint32_t kLastAge = 17;
uint32_t MappedRange(uint32_t age) { return age >= 14 ? 3 : (age - kFirstAge) / 3; }

KDKString Trimmed(KDKString text)
{
    text.TrimLeft();
    text.TrimRight();
    return text;
}

// Unstable sort of the entries by key, the array emptied and refilled in the new order.
template <class Key>
void SortEntries(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& entries, Key key)
{
    std::vector<std::pair<std::u16string, KIC_DEFINE_ACTIVITY_DATA>> sorted;
    for (const KIC_DEFINE_ACTIVITY_DATA& entry : KICValues(entries)) sorted.emplace_back(key(entry), entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.Clear();
    for (const auto& [k, entry] : sorted) entries.Add(entry);
}

// The system locale's id, uncut.
KDKString SystemLocale()
{
    KDKPtr<KOSString> locale;
    if (KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid()) return locale->GetBuffer();
    return {};
}

bool LessByItemName(KOSInterface* first, KOSInterface* second)
{
    static thread_local KDKString locale;
    locale = SystemLocale();
    auto name = [](KOSInterface* element) {
        KDKPtr<KOSString> text;
        static_cast<KICActivityItemDAO*>(element)->GetProperty(locale.GetBuffer(), &text);
        return std::u16string(Trimmed(text.IsValid() ? KDKString(text->GetBuffer()) : KDKString()).GetBuffer());
    };
    return name(first) < name(second);
}

// The attribute's name in the system locale, trimmed.
std::u16string AttributeName(KICItem* item, const KDKString& locale)
{
    KDKPtr<KOSString> text;
    if (item != nullptr) item->GetName(locale.GetBuffer(), &text);
    return std::u16string(Trimmed(text.IsValid() ? KDKString(text->GetBuffer()) : KDKString()).GetBuffer());
}

} // namespace

KDKPtr<KICRepositoryManager>& KICWizardRepositoryManager()
{
    static KDKPtr<KICRepositoryManager> manager;
    return manager;
}

KDKString KICWizardLocale(const char16_t* locale)
{
    KDKString text = locale != nullptr ? locale : u"";
    return text.GetLength() > 5 ? text.GetLeft(5) : text;
}

KICActivityWizardMgr::KICActivityWizardMgr(KICActivityWizardHost* host) : m_host(host)
{
    static constexpr char kFunction[] = "KICActivityWizardMgr::KICActivityWizardMgr";
    const char16_t* title = KDKGetString(u"STR_WIZARD_DIALOG_TITLE");
    m_title = title != nullptr ? title : u"";
    m_activityData.Attach(new KICActivityData());
    m_locale = KICWizardLocale(SystemLocale().GetBuffer());
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->GetFontFamilies(&m_fontFamilies, 1);
    KDKPtr<KOSList> repositories;
    KICRepositoryManager* manager = KICWizardRepositoryManager().Get();
    if (manager == nullptr || !manager->GetRepositories(&repositories, 1) || !repositories.IsValid() ||
        repositories->IsEmpty())
        return;
    KDKPtr<KOSInterface> head;
    if (!repositories->TakeHead(&head) || !head.IsValid() ||
        !head->QueryInterface(&IID_KICRepository, reinterpret_cast<void**>(&m_repository)) || !m_repository.IsValid())
        return;
    KDKPtr<KICKnowledgeBase> knowledge;
    KDKPtr<KICAssetBase> assets;
    if (!m_repository->GetKnowledgeBase(&knowledge) || !m_repository->GetAssetBase(&assets)) {
        KIC_LOG(kFunction, 2, u"Knowledge base or asset base not created");
        return;
    }
    m_dataService.Attach(new KICActivityDataService(m_locale.GetBuffer(), knowledge.Get(), assets.Get()));
}

bool KICActivityWizardMgr::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

void KICActivityWizardMgr::EnableNext()
{
    if (m_host != nullptr) m_host->EnableNext();
}

void KICActivityWizardMgr::DisableNext()
{
    if (m_host != nullptr) m_host->DisableNext();
}

KWSModalDialogWindow* KICActivityWizardMgr::GetWizardWindow()
{
    return m_host != nullptr ? m_host->GetWizardDialog() : nullptr;
}

KWSWindow* KICActivityWizardMgr::GetWizardPane() { return m_host != nullptr ? m_host->GetWizardPane() : nullptr; }

bool KICActivityWizardMgr::AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
{
    static constexpr char kFunction[] = "KICActivityWizardMgr::AvailableSubjects";
    KDKPtr<KOSList> subjects;
    if (m_dataService.IsValid() && m_dataService->GetSubjects(&subjects) && subjects.IsValid()) {
        KIC_LOG(kFunction, 0, u"%d subjects found", static_cast<int>(subjects->GetCount()));
        while (!subjects->IsEmpty()) {
            KOSInterface* taken = nullptr;
            if (!subjects->TakeHead(&taken) || taken == nullptr) break;
            KDKPtr<KOSString> key;
            key.Attach(static_cast<KOSString*>(taken));
            const char16_t* text = KDKGetString(key->GetBuffer());
            if (text == nullptr) {
                KIC_LOG(kFunction, 2, u"%ls subject not found", key->GetBuffer());
                continue;
            }
            KIC_DEFINE_ACTIVITY_DATA entry;
            entry.Caption = text;
            entry.Key = key->GetBuffer();
            if (!KDKGetImage(key->GetBuffer(), &entry.ShownImage)) continue;
            entry.Available = 1;
            out.Add(entry);
        }
    }
    if (out.GetCount() > 1)
        SortEntries(out, [](const KIC_DEFINE_ACTIVITY_DATA& e) { return std::u16string(e.Caption.GetBuffer()); });
    return !out.IsEmpty();
}

void KICActivityWizardMgr::AgeRangeEntries(const bool* available, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
{
    for (uint32_t range = 0; range < KIC_AGE_RANGE_COUNT; ++range) {
        KIC_DEFINE_ACTIVITY_DATA entry;
        KDKString name;
        name.Format(u"STR_AGE_RANGE_%d", static_cast<int>(range));
        const char16_t* caption = KDKGetString(name.GetBuffer());
        entry.Caption = caption != nullptr ? caption : u"";
        entry.Ages.Create();
        for (uint32_t age = kFirstAge; age <= kLastAge; ++age)
            if (MappedRange(age) == range) entry.Ages.Add(age);
        const bool on = available != nullptr && available[range];
        name.Format(on ? u"IMAGE_AGE_RANGE_%d" : u"IMAGE_DISABLED_AGE_RANGE_%d", static_cast<int>(range));
        KDKGetImage(name.GetBuffer(), &entry.ShownImage);
        entry.Available = on ? 1 : 0;
        entry.Enabled = 0;
        out.Add(entry);
    }
}

bool KICActivityWizardMgr::GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
{
    out.Clear();
    AgeRangeEntries(nullptr, out);
    return true;
}

uint32_t KICActivityWizardMgr::AgeRange(uint32_t age)
{
    // Below the first age there is no range (the unsigned difference would wrap to the last one).
    if (age < kFirstAge) return KIC_AGE_RANGE_COUNT;
    return std::min<uint32_t>((age - kFirstAge) / 3, 3);
}

bool KICActivityWizardMgr::AvailableAgeRanges(KDKString subject, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
{
    if (subject.IsEmpty()) return false;
    out.Clear();
    bool available[KIC_AGE_RANGE_COUNT] = {false, false, false, false};
    KDKPtr<KOSArray> ages;
    if (m_dataService.IsValid() && m_dataService->SetSelectedSubject(subject.GetBuffer()) &&
        m_dataService->GetAges(&ages) && ages.IsValid()) {
        for (uint32_t i = 0; i < ages->GetCount(); ++i) {
            KOSInterface* element = nullptr;
            if (!ages->GetAt(i, &element) || element == nullptr) continue;
            const uint32_t range = AgeRange(static_cast<uint32_t>(static_cast<KDKObject<int32_t>*>(element)->GetValue()));
            if (range < KIC_AGE_RANGE_COUNT) available[range] = true;
        }
    }
    AgeRangeEntries(available, out);
    return true;
}

KDKString KICActivityWizardMgr::GetTemplatesFolder() const
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> system;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->GetCurrentDirectory(&system) || !system.IsValid())
        return {};
    const char16_t separator = KDKSystem->GetPathSeparator();
    KDKString folder = system->GetBuffer();
    folder += separator;
    folder += u"lessonbuilder";
    folder += separator;
    folder += u"templates";
    folder += separator;
    return folder;
}

bool KICActivityWizardMgr::AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
{
    const KDKString folder = GetTemplatesFolder();
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSList> names;
    if (!folder.IsEmpty() && KDKSystem->GetFileSystem(&files) && files->ChangeDirectoryPath(folder.GetBuffer()) &&
        files->GetFiles(u"*.kwt", &names, 1) && names.IsValid()) {
        while (!names->IsEmpty()) {
            KOSInterface* taken = nullptr;
            if (!names->TakeHead(&taken) || taken == nullptr) break;
            KDKPtr<KOSString> name;
            name.Attach(static_cast<KOSString*>(taken));
            KDKString path = folder;
            path += name->GetBuffer();
            KDKPtr<KOSZipFileIO> zip;
            if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() ||
                !zip->Open(path.GetBuffer(), KOS_IO_READ))
                continue;
            KDKPtr<KOSResourceFactory> resources;
            KDKPtr<KOSResource> resource;
            KDKPtr<KOSResourceProperty> strings, images;
            if (KDKRoot.IsValid() &&
                KDKRoot->GetService(&IID_KOSResourceFactory, reinterpret_cast<KOSInterface**>(&resources)) &&
                resources.IsValid() && resources->OpenResource(path.GetBuffer(), KOS_RESOURCE_DOCUMENT, &resource) &&
                resource.IsValid()) {
                if (!resource->GetProperty(KOS_RESOURCE_STRINGTABLE, &strings)) strings.Release();
                if (!resource->GetProperty(KOS_RESOURCE_IMAGETABLE, &images)) images.Release();
            }
            KDKPtr<KICTemplateInfo> info;
            info.Attach(new KICTemplateInfo());
            // A template whose description cannot be read is still offered, with empty texts.
            info->Load(zip.Get(), static_cast<KOSStringTable*>(strings.Get()), static_cast<KGSImageTable*>(images.Get()));
            info->SetPath(path);
            KIC_DEFINE_ACTIVITY_DATA entry;
            entry.Caption = info->GetName();
            info->GetPreviewImage(&entry.PreviewImage);
            info->GetDisabledImage(&entry.DisabledImage);
            if (entry.DisabledImage.IsValid()) {
                entry.ShownImage = entry.DisabledImage;
                entry.Enabled = 0;
            } else {
                entry.ShownImage = entry.PreviewImage;
                entry.Enabled = 1;
            }
            entry.Template = info.Get();
            entry.Available = 0;
            out.Add(entry);
        }
    }
    SortEntries(out, [](const KIC_DEFINE_ACTIVITY_DATA& e) {
        auto* info = static_cast<KICTemplateInfo*>(e.Template.Get());
        if (info == nullptr) return std::u16string();
        KDKString key = info->GetType();
        key += u" ";
        key += info->GetName().GetBuffer();
        return std::u16string(Trimmed(key).GetBuffer());
    });
    return !out.IsEmpty();
}

void KICActivityWizardMgr::PoolSizes(uint32_t maximumAge, uint32_t& poolSize, uint32_t& distractorCount)
{
    // An age outside the map counts as the first range.
    const uint32_t range = maximumAge >= kFirstAge && maximumAge <= kLastAge ? MappedRange(maximumAge) : 0;
    const bool large = range >= 2;
    poolSize = large ? 12 : 6;
    distractorCount = large ? 4 : 2;
}

uint32_t KICActivityWizardMgr::AvailableTopics(uint32_t minimumAge, uint32_t maximumAge, uint32_t minimumValueCount,
                                               KIC_TOPIC_DATA& topic)
{
    static constexpr char kFunction[] = "KICActivityWizardMgr::AvailableTopics";
    uint32_t code = 1;
    if (m_dataService.IsValid()) {
        m_dataService->SetSelectedAgeRange(minimumAge, maximumAge);
        uint32_t poolSize = 0, distractors = 0;
        PoolSizes(maximumAge, poolSize, distractors);
        m_dataService->SetPoolSizes(poolSize, distractors);
        KDKPtr<KICTemplateInfo> info = m_activityData->GetTemplate();
        m_dataService->SetTopicParameters(static_cast<int32_t>(info->GetTopicCount()),
                                          static_cast<int32_t>(minimumValueCount), info->GetIntersection());
        KDKPtr<KOSList> attributes;
        code = m_dataService->GetAttributes(&attributes);
        if (code == 0) {
            topic.OfferedAttributes.Create();
            for (KICItem* item : KICElements<KICItem>(attributes.Get()))
                topic.OfferedAttributes.Add(KDKPtr<KICItem>(item));
        } else if (code == 3) {
            KIC_LOG(kFunction, 2, u"No topics available - no data\n");
        } else if (code == 2) {
            KIC_LOG(kFunction, 2, u"No topics available - no translations\n");
        } else {
            KIC_LOG(kFunction, 2, u"No topics available - general error\n");
        }
    }
    const KDKString locale = SystemLocale();
    std::vector<std::pair<std::u16string, KDKPtr<KICItem>>> sorted;
    for (const KDKPtr<KICItem>& item : KICValues(topic.OfferedAttributes))
        sorted.emplace_back(AttributeName(item.Get(), locale), item);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    topic.OfferedAttributes.Clear();
    for (const auto& [name, item] : sorted) topic.OfferedAttributes.Add(item);
    return code;
}

bool KICActivityWizardMgr::AvailableCategories(KIC_TOPIC_DATA& topic)
{
    bool offered = false;
    KDKPtr<KOSList> values;
    if (m_dataService.IsValid() &&
        m_dataService->GetAttributeValues(topic.ChosenAttribute.Get(), &values, topic.RelatedValues) &&
        values.IsValid()) {
        for (KICItem* value : KICElements<KICItem>(values.Get())) {
            for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
                KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
                category.OfferedValues.Add(KDKPtr<KICItem>(value));
                topic.Categories.SetAt(c, category);
                offered = true;
            }
        }
    }
    for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
        KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
        std::vector<KDKPtr<KICItem>> ordered;
        for (const KDKPtr<KICItem>& value : KICValues(category.OfferedValues)) ordered.push_back(value);
        KICSortValueItems(ordered, true);
        category.OfferedValues.Clear();
        for (const auto& value : ordered) category.OfferedValues.Add(value);
        topic.Categories.SetAt(c, category);
    }
    return offered;
}

bool KICActivityWizardMgr::LoadActivityData()
{
    // Without a data service there is nothing to load.
    if (!m_dataService.IsValid()) return false;
    KDKPtr<KOSList> topics;
    topics.Attach(KICNewList());
    if (!topics.IsValid()) return false;
    KDKPtr<KICTemplateInfo> info = m_activityData->GetTemplate();
    for (uint32_t t = 0; t < info->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = info->GetTopic(t);
        KDKPtr<KICAttrValues> values;
        values.Attach(new KICAttrValues(topic.ChosenAttribute.Get()));
        for (const KIC_CATEGORY_DATA& category : KICValues(topic.Categories))
            values->AddValue(category.ChosenValue.Get());
        topics->AddTail(values.Get());
    }
    m_dataService->SetSelectedTopics(topics.Get());
    const int32_t before = m_dataSequence;
    m_dataSequence = m_dataService->LoadActivityData();
    return m_dataSequence != before;
}

bool KICActivityWizardMgr::GetActivityData(KICActivityData** out)
{
    if (out == nullptr) return false;
    *out = m_activityData.Get();
    (*out)->AddRef();
    return true;
}

void KICActivityWizardMgr::RedrawWizard()
{
    if (KWSModalDialogWindow* dialog = GetWizardWindow(); dialog != nullptr)
        dialog->Redraw(KWS_REDRAW_NOW, nullptr);
}

int32_t KICActivityWizardMgr::GetSupportedMode()
{
    return m_dataService.IsValid() ? m_dataService->GetSupportedMode() : KIC_ACTIVITY_MODE_IMAGE;
}

void KICActivityWizardMgr::SetTitle(const char16_t* title)
{
    if (title != nullptr) m_title = title;
}

bool KICActivityWizardMgr::ShuffleCollection(KOSCollection* collection)
{
    if (collection == nullptr || collection->IsEmpty()) return false;
    std::vector<KDKPtr<KOSInterface>> elements;
    for (KOSInterface* element : KICElements<KOSInterface>(collection)) elements.emplace_back(element);
    KICRandom& random = KICRandom::Shared();
    random.Reseed();
    for (size_t i = elements.size() - 1; i >= 1; --i) std::swap(elements[i], elements[random.Next() % (i + 1)]);
    collection->Clear();
    auto* list = static_cast<KOSList*>(collection);
    for (const auto& element : elements) list->AddTail(element.Get());
    return true;
}

bool KICActivityWizardMgr::FillChoicePool(int32_t mode, KOSCollection** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> pool;
    if (!m_dataService.IsValid() || !m_dataService->FillChoicePool(mode, &pool) || !pool.IsValid()) return false;
    const bool shuffled = ShuffleCollection(pool.Get());
    *out = pool.Get();
    pool->AddRef();
    return shuffled;
}

bool KICActivityWizardMgr::ApplySavedChoices(int32_t mode, KICActivityDataDTO* saved, KOSList** out)
{
    if (!m_dataService.IsValid() || saved == nullptr) return false;
    return m_dataService->ApplySavedChoices(mode, saved->Included, saved->Excluded, saved->ChoicePool, out);
}

bool KICActivityWizardMgr::ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* bucket, uint32_t count,
                                                KOSList* items, KOSList** added)
{
    return m_dataService.IsValid() && m_dataService->ReplaceActivityItems(mode, bucket, count, items, added);
}

bool KICActivityWizardMgr::GetBuckets(KOSList** out) { return m_dataService.IsValid() && m_dataService->GetBuckets(out); }

bool KICActivityWizardMgr::GetBucketItems(KICActivityBucketDAO* bucket, int32_t mode, KOSCollection** out,
                                          int32_t inclusion)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSList> items;
    if (!m_dataService.IsValid()) return false;
    const bool ok = m_dataService->GetBucketItems(bucket, mode, &items, inclusion);
    if (items.IsValid()) {
        // Sorted by name, then handed out in that order (the items are not core objects, so
        // not through a core array).
        std::vector<KDKPtr<KOSInterface>> sorted;
        for (KOSInterface* item : KICElements<KOSInterface>(items.Get())) sorted.emplace_back(item);
        std::sort(sorted.begin(), sorted.end(), [](const KDKPtr<KOSInterface>& a, const KDKPtr<KOSInterface>& b) {
            return LessByItemName(a.Get(), b.Get());
        });
        items->Clear();
        for (const KDKPtr<KOSInterface>& item : sorted) items->AddTail(item.Get());
        *out = items.Get();
        items->AddRef();
    }
    return ok;
}

bool KICActivityWizardMgr::SetInclusionSetting(int32_t mode, KOSList* items, int32_t inclusion, KOSList** added,
                                               KOSList** removed)
{
    return m_dataService.IsValid() && m_dataService->SetInclusionSetting(mode, items, inclusion, added, removed);
}

bool KICActivityWizardMgr::SetCurrentStep(uint32_t step)
{
    if (step <= 3) m_currentStep = step;
    return m_currentStep == step;
}

bool KICActivityWizardMgr::CompareAgeLists(const KDKArray<uint32_t>& first, const KDKArray<uint32_t>& second)
{
    if (first.GetCount() != second.GetCount()) return false;
    for (uint32_t i = 0; i < first.GetCount(); ++i)
        if (first.GetAt(i) != second.GetAt(i)) return false;
    return true;
}
