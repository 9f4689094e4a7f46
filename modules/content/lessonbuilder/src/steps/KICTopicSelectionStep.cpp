#include "KICTopicSelectionStep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityData.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSSystem.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char kSource[] = "KICTopicSelectionStep.cpp";

template <class T>
KDKPtr<T> Element(KWSWindow* parent, const char16_t* name, const GUID& id)
{
    KDKPtr<KWSWindow> element;
    KDKPtr<T> typed;
    if (parent != nullptr && parent->GetElement(name, true, &element) && element.IsValid())
        element->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

KDKPtr<KWSWindow> Element(KWSWindow* parent, const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    if (parent == nullptr || !parent->GetElement(name, true, &element)) element.Release();
    return element;
}

// Copies the open entry of `zip` into a new file at `path`; false when it is larger than
// `limit` (the file is then removed by the caller) or cannot be written.
bool CopyEntry(KOSZipFileIO* zip, const char16_t* path, uint64_t limit)
{
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path, KOS_IO_WRITE | KOS_IO_CREATE))
        return false;
    std::vector<char> block(8192);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        uint32_t done = 0;
        if (!zip->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &done) || done == 0) break;
        total += done;
        uint32_t written = 0;
        if (total > limit || !file->Write(block.data(), 1, done, &written) || written != done) {
            ok = false;
            break;
        }
    }
    file->Close();
    return ok && total > 0;
}

} // namespace

KICTopicSelectionStep::KICTopicSelectionStep(KICActivityWizardManagerCallback* manager) : m_manager(manager)
{
    m_title = KICModuleString(u"STR_LABEL_SELECT");
    KWSWindow* pane = m_manager.IsValid() ? m_manager->GetWizardPane() : nullptr;
    if (pane == nullptr || !KDKWindowFactory.IsValid()) return;
    pane->GetClientSize(&m_clientWidth, &m_clientHeight);
    if (!KDKWindowFactory->CreateWindow(u"****Topic Selection Window****", 0, 0, m_clientWidth, m_clientHeight,
                                        KIC_STEP_CHILD_STYLE, 0, pane, &m_window) ||
        m_window == nullptr)
        return;
    if (KDKWindowTable.IsValid() &&
        KDKWindowTable->CreateLayoutWindow(u"LAYOUT_SELECT_FEEDBACK", 0, 0, 0, 0,
                                           KWS_STYLE_VISIBLE | KWS_STYLE_FORWARD_EVENTS, 0, m_window,
                                           &m_feedbackLayout) &&
        m_feedbackLayout.IsValid()) {
        m_feedbackLayout->UpdateLayout(false);
        m_feedbackText = Element(m_feedbackLayout.Get(), u"TEXT_FEEDBACK");
        m_feedbackDropDown = Element<KWSListWindow>(m_feedbackLayout.Get(), u"FEEDBACK_FILTER", IID_KWSListWindow);
    }
    LayoutFeedback();
    if (m_feedbackDropDown.IsValid()) {
        float width = 0;
        m_feedbackDropDown->GetSize(&width, &m_dropDownHeight);
    }
    if (KDKWindowTable.IsValid()) {
        m_immediateId = KDKWindowTable->GetCommandID(u"ITEM_FEEDBACK_IMMEDIATE");
        m_delayedId = KDKWindowTable->GetCommandID(u"ITEM_FEEDBACK_DELAYED");
    }
    if (m_feedbackDropDown.IsValid()) m_feedbackDropDown->SetSelectedItem(m_immediateId);
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KICTopicSelectionStep::~KICTopicSelectionStep()
{
    CloseDropDowns();
    KICCloseStepWindow(m_window, m_listener.Get());
}

bool KICTopicSelectionStep::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface, IID_KICActivityWizardView);
}

void KICTopicSelectionStep::LayoutFeedback()
{
    if (!m_feedbackLayout.IsValid() || !m_feedbackDropDown.IsValid()) return;
    float mx = 0, m = 0, dw = 0, fh = 0;
    m_feedbackDropDown->GetPosition(&mx, &m);
    m_feedbackDropDown->GetSize(&dw, &fh);
    KDKPtr<KGSGraphics> measure = CreateMeasureGraphics();
    float w = 0, tw = 0;
    if (measure.IsValid() && KDKWindowSystem.IsValid()) {
        KDKPtr<KOSString> face;
        float size = 0;
        if (KDKWindowSystem->GetWindowFont(m_feedbackDropDown.Get(), &face, &size) && face.IsValid())
            for (const char16_t* name : {u"STR_FEEDBACK_IMMEDIATE", u"STR_FEEDBACK_DELAYED"})
                w = std::max(w, measure->MeasureText(KICModuleString(name), face->GetBuffer(), size, 0, 0, 0).width);
        w += 5;
        face.Release();
        if (m_feedbackText.IsValid() && KDKWindowSystem->GetWindowFont(m_feedbackText.Get(), &face, &size) &&
            face.IsValid())
            tw = measure->MeasureText(KICModuleString(u"STR_REVEAL_ANSWERS"), face->GetBuffer(), size, 1, 0, 0).width;
    }
    dw = w + 25;
    m_feedbackDropDown->SetSize(dw, fh);
    float lw = dw + tw + 3 * m + 5;
    const float lh = 2 * m + fh;
    if (m_clientWidth <= lw) {
        lw = m_clientWidth;
        m_feedbackDropDown->SetSize(m_clientWidth - 3 * m - tw, fh);
    }
    m_feedbackLayout->SetSize(lw, lh);
    float width = 0;
    m_feedbackLayout->GetSize(&width, &m_feedbackHeight);
    m_preview.left = 10;
    m_preview.top = m_feedbackHeight + 20;
    m_preview.right = m_clientWidth - 10;
    m_preview.bottom = m_preview.top + (m_clientHeight - 40 - 2 * m_feedbackHeight);
    m_feedbackLayout->SetPosition((m_clientWidth - width) / 2, m_preview.bottom + 10);
}

void KICTopicSelectionStep::CloseDropDowns()
{
    if (!m_template.IsValid()) return;
    for (uint32_t t = 0; t < m_template->GetTopicCount(); ++t) {
        KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        if (topic.DropDown.IsValid()) topic.DropDown->RemoveAllItems();
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            if (category.DropDown.IsValid()) category.DropDown->Close();
            category.DropDown.Release();
            topic.Categories.SetAt(c, category);
        }
        topic.DropDown.Release();
        m_template->SetTopic(t, topic);
    }
    if (m_topicLayout.IsValid()) m_topicLayout->Close();
    m_topicLayout.Release();
    m_firstTopicText.Release();
    m_secondTopicText.Release();
}

int32_t KICTopicSelectionStep::Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool)
{
    CloseDropDowns();
    m_template.Release();
    m_page.Release();
    m_transform.Release();
    if (activity == nullptr) return 1;
    m_template = activity->GetTemplate();
    if (!m_template.IsValid()) return 1;
    // A page that does not load leaves no page: the activity is never built on another one.
    if (!LoadTemplatePage(m_template.Get())) return 1;
    if (const int32_t result = CreateDropDowns(); result != 0) return result;
    KOSTransform* transform = nullptr;
    if (CreateFitTransform(&transform, m_page.Get(), m_preview.left, m_preview.top, m_preview.right,
                           m_preview.bottom))
        m_transform.Attach(transform);
    PositionCategoryDropDowns();
    UpdateNext(activity->IsChanged());
    if (m_feedbackLayout.IsValid()) m_feedbackLayout->SetFocus();
    if (saved != nullptr && !RestoreChoices(saved)) return 1;
    return 0;
}

bool KICTopicSelectionStep::LoadTemplatePage(KICTemplateInfo* info)
{
    static constexpr char kFunction[] = "KICTopicSelectionStep::LoadTemplatePage";
    m_page.Release();
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (info == nullptr || !KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) || !files->GetCurrentDirectory(&folder) || !folder.IsValid())
        return false;
    // The page goes to one fixed name inside the process's own folder, whatever the entry is
    // called: an entry name never chooses where the file is written or what is deleted.
    std::u16string target = folder->GetBuffer();
    target += KDKSystem->GetPathSeparator();
    target += kPageFileName;
    KDKPtr<KOSZipFileIO> zip;
    KDKPtr<KOSArray> names;
    const KDKString path = info->GetPath();
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() ||
        !zip->Open(path.GetBuffer(), KOS_IO_READ))
        return false;
    bool extracted = false;
    if (zip->GetEntryNames(&names) && names.IsValid()) {
        for (uint32_t i = 0; i < names->GetCount() && !extracted; ++i) {
            KOSInterface* element = nullptr;
            if (!names->GetAt(i, &element) || element == nullptr) continue;
            const std::u16string name = static_cast<KOSString*>(element)->GetBuffer();
            if (name.find(u".ink") == std::u16string::npos || !zip->OpenEntry(name.c_str())) continue;
            extracted = CopyEntry(zip.Get(), target.c_str(), kMaximumPageSize);
            if (!extracted) KIC_LOG(kFunction, 2, u"Template page %ls not extracted", name.c_str());
            zip->CloseEntry();
            break;
        }
    }
    zip->Close();
    if (extracted) {
        KDKPtr<KOMSerializerManager> serializers;
        KDKPtr<KOMSerializer> serializer;
        KDKPtr<KOSList> documents;
        if (KDKRoot.IsValid() &&
            KDKRoot->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers)) &&
            serializers.IsValid() && serializers->GetSerializer(u"ink", &serializer) && serializer.IsValid() &&
            KDKObjectFactory->CreateList(&documents)) {
            serializer->Load(documents.Get(), target.c_str(), nullptr, nullptr, 1);
            KOSInterface* first = nullptr;
            KDKPtr<KOMDocumentObject> document;
            if (documents->GetHead(&first) && first != nullptr)
                first->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document));
            if (document.IsValid()) document->GetCurrentPage(&m_page);
        }
    }
    files->RemoveFile(target.c_str());
    if (!m_page.IsValid()) {
        KIC_LOG(kFunction, 2, u"No template page in %ls", path.GetBuffer());
        m_page.Release();
        return false;
    }
    // Bind the layer's objects by index, then empty the layer.
    KDKPtr<KOMLayerObject> layer;
    if (m_page->GetCurrentLayer(&layer) && layer.IsValid()) {
        const uint32_t count = layer->GetChildCount();
        for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
            KDKPtr<KOMObject> object;
            if (!layer->GetChild(i, &object) || !object.IsValid()) continue;
            KOSRECT r{};
            object->GetBoundingRect(&r);
            info->SetObjectBounds(static_cast<uint16_t>(i), r.left, r.top, r.right - r.left, r.bottom - r.top, object);
        }
        for (uint32_t i = 0; i < count; ++i) layer->RemoveObjectAt(0);
    }
    return true;
}

int32_t KICTopicSelectionStep::CreateDropDowns()
{
    static constexpr char kFunction[] = "KICTopicSelectionStep::CreateDropDowns";
    const uint32_t n = m_template->GetTopicCount();
    const char16_t* layoutName = n == 1 ? u"LAYOUT_ONE_TOPIC" : n == 2 ? u"LAYOUT_TWO_TOPICS" : nullptr;
    // Only one and two topics have a layout: any other count has nowhere to choose them.
    if (layoutName == nullptr || !KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateLayoutWindow(layoutName, 0, 0, 0, m_feedbackHeight, KIC_STEP_CHILD_STYLE, 0, m_window,
                                            &m_topicLayout) ||
        !m_topicLayout.IsValid()) {
        KIC_LOG(kFunction, 0, u"Unable to create a topic layout window for %d topics.", static_cast<int>(n));
        return 1;
    }
    m_firstTopicText = Element(m_topicLayout.Get(), u"TEXT_ONE_TOPIC");
    const char16_t* dropDowns[] = {u"TOPIC_ONE_DROPDOWN", u"TOPIC_TWO_DROPDOWN"};
    if (n == 2) m_secondTopicText = Element(m_topicLayout.Get(), u"TEXT_TWO_TOPIC");
    for (uint32_t t = 0; t < n; ++t) {
        KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        topic.DropDown = Element<KWSListWindow>(m_topicLayout.Get(), dropDowns[t], IID_KWSListWindow);
        m_template->SetTopic(t, topic);
    }
    m_topicLayout->UpdateLayout(true);
    float width = 0, height = 0, stepWidth = 0, stepHeight = 0;
    m_topicLayout->GetSize(&width, &height);
    m_window->GetSize(&stepWidth, &stepHeight);
    m_topicLayout->SetPosition((stepWidth - width) / 2, 10);
    for (uint32_t t = 0; t < n; ++t) {
        KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        if (const uint32_t result = FillTopicChoices(topic); result != 0) {
            m_template->SetTopic(t, topic);
            return static_cast<int32_t>(result);
        }
        const uint32_t count = topic.OfferedAttributes.GetCount();
        if (topic.DropDown.IsValid()) {
            for (uint32_t j = 0; j < count; ++j)
                topic.DropDown->AddItem(static_cast<uint16_t>(j), ItemText(topic.OfferedAttributes.GetAt(j).Get()),
                                        nullptr);
            topic.DropDown->InsertItem(0, static_cast<uint16_t>(count), KICModuleString(u"STR_TOPIC_SELECT"), nullptr);
            topic.DropDown->SetSelectedItem(static_cast<uint16_t>(count));
        }
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            KDKString name;
            name.Format(u"TOPIC_%d_CATEGORY_%d", static_cast<int>(t), static_cast<int>(c));
            const float* r = category.CaptionObject.Bounds;
            if (KDKWindowFactory->CreateDropDownWindow(name.GetBuffer(), r[0], r[1], r[2], m_dropDownHeight,
                                                       KIC_STEP_CHILD_STYLE, 0, m_window, &category.DropDown) &&
                category.DropDown.IsValid())
                category.DropDown->SetEnabled(false);
            topic.Categories.SetAt(c, category);
        }
        m_template->SetTopic(t, topic);
    }
    return 0;
}

uint32_t KICTopicSelectionStep::FillTopicChoices(KIC_TOPIC_DATA& topic)
{
    if (topic.OfferedAttributes.GetCount() > 0) topic.OfferedAttributes.Clear();
    uint32_t lowest = 100, highest = 0;
    KDKPtr<KICActivityData> activity;
    if (m_manager->GetActivityData(&activity) && activity.IsValid()) {
        const KDKArray<uint32_t> ages = activity->GetAges();
        for (uint32_t i = 0; i < ages.GetCount(); ++i) {
            lowest = std::min(lowest, ages.GetAt(i));
            highest = std::max(highest, ages.GetAt(i));
        }
    }
    return m_manager->AvailableTopics(lowest, highest, topic.Categories.GetCount(), topic);
}

bool KICTopicSelectionStep::PositionCategoryDropDowns()
{
    static constexpr char kFunction[] = "KICTopicSelectionStep::PositionCategoryDropDowns";
    if (!m_transform.IsValid()) {
        KIC_LOG(kFunction, 2, u"Cannot position dropdowns, transform invalid.\n");
        return false;
    }
    const float sx = static_cast<float>(m_transform->GetScaleX()), sy = static_cast<float>(m_transform->GetScaleY());
    const float tx = static_cast<float>(m_transform->GetTranslateX()), ty = static_cast<float>(m_transform->GetTranslateY());
    bool placed = false;
    for (uint32_t t = 0; m_template.IsValid() && t < m_template->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            const KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            if (!category.DropDown.IsValid()) continue;
            const float* r = category.CaptionObject.Bounds;
            float dw = 0, dh = 0;
            category.DropDown->GetSize(&dw, &dh);
            // A drop-down's window covers its opened list: the closed field, as high as the
            // feedback drop-down, is what is centred on the object.
            const float closed = m_dropDownHeight > 0 && m_dropDownHeight < dh ? m_dropDownHeight : dh;
            float x = tx + sx * r[0] + 1;
            const float y = ty + sy * r[1] + sy * r[3] / 2 - closed / 2;
            float w = sx * r[2];
            if (w > 200) {
                w = 200;
                x = x + sx * r[2] / 2 - 100;
            }
            x = std::floor(x) + 3;
            w = std::floor(w) - 6;
            category.DropDown->SetPosition(x, y);
            category.DropDown->SetSize(w, dh);
            placed = true;
        }
    }
    return placed;
}

const char16_t* KICTopicSelectionStep::ItemText(KICItem* item)
{
    m_itemText.clear();
    KDKPtr<KOSString> name;
    KDKString* locale = m_manager->GetLocale();
    if (item != nullptr && locale != nullptr && item->GetName(locale->GetBuffer(), &name) && name.IsValid())
        m_itemText = name->GetBuffer();
    return m_itemText.c_str();
}

void KICTopicSelectionStep::OnSelectionChanged(KWSWindow* window)
{
    if (!m_template.IsValid() || window == nullptr) return;
    for (uint32_t t = 0; t < m_template->GetTopicCount(); ++t) {
        KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        if (topic.DropDown.IsValid() && IsWindow(window, topic.DropDown.Get())) {
            const uint16_t s = topic.DropDown->GetSelectedItem();
            const uint32_t count = topic.OfferedAttributes.GetCount();
            if (s < count) {
                topic.ChosenAttribute = topic.OfferedAttributes.GetAt(s);
                m_template->SetTopic(t, topic);
                FillCategoryDropDowns(t);
                topic.DropDown->RemoveItem(static_cast<uint16_t>(count));
            }
            continue;
        }
        for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            if (!category.DropDown.IsValid() || !IsWindow(window, category.DropDown.Get())) continue;
            const uint16_t s = category.DropDown->GetSelectedItem();
            const uint32_t count = category.OfferedValues.GetCount();
            if (s >= count) continue;
            category.ChosenValue = category.OfferedValues.GetAt(s);
            topic.Categories.SetAt(c, category);
            m_template->SetTopic(t, topic);
            ClearConflicts(t, c, category.ChosenValue.Get());
            category.DropDown->RemoveItem(static_cast<uint16_t>(count));
            topic = m_template->GetTopic(t);
        }
    }
    UpdateNext(false);
}

void KICTopicSelectionStep::FillCategoryDropDowns(uint32_t topicIndex)
{
    KIC_TOPIC_DATA topic = m_template->GetTopic(topicIndex);
    for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
        KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
        if (category.DropDown.IsValid()) {
            category.DropDown->SetSelectedItem(KWS_NO_ITEM);
            category.DropDown->RemoveAllItems();
        }
        category.ChosenValue.Release();
        category.OfferedValues.Clear();
        topic.Categories.SetAt(c, category);
    }
    m_template->SetTopic(topicIndex, topic);
    KIC_TOPIC_DATA copy = topic;
    m_manager->AvailableCategories(copy);
    topic = copy;
    for (uint32_t c = 0; c < topic.Categories.GetCount(); ++c) {
        KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
        if (!category.DropDown.IsValid()) continue;
        category.DropDown->SetEnabled(true);
        category.DropDown->SetVisible(true);
        const uint32_t count = category.OfferedValues.GetCount();
        for (uint32_t j = 0; j < count; ++j)
            category.DropDown->AddItem(static_cast<uint16_t>(j), ItemText(category.OfferedValues.GetAt(j).Get()),
                                       nullptr);
        category.DropDown->InsertItem(0, static_cast<uint16_t>(count), KICModuleString(u"STR_CATEGORY_SELECT"), nullptr);
        category.DropDown->SetSelectedItem(static_cast<uint16_t>(count));
    }
    m_template->SetTopic(topicIndex, topic);
}

void KICTopicSelectionStep::ClearConflicts(uint32_t topicIndex, uint32_t categoryIndex, KICItem* value)
{
    if (value == nullptr) return;
    const KIC_TOPIC_DATA chosen = m_template->GetTopic(topicIndex);
    for (uint32_t j = 0; j < m_template->GetTopicCount(); ++j) {
        KIC_TOPIC_DATA topic = m_template->GetTopic(j);
        const bool sameTopic = chosen.ChosenAttribute.IsValid() && topic.ChosenAttribute.IsValid() &&
                               chosen.ChosenAttribute->GetId() == topic.ChosenAttribute->GetId();
        if (j != topicIndex && !sameTopic) continue;
        KDKPtr<KOSList> related;
        if (!topic.RelatedValues.Lookup(value->GetId(), related) || !related.IsValid()) continue;
        for (uint32_t m = 0; m < topic.Categories.GetCount(); ++m) {
            if (j == topicIndex && m == categoryIndex) continue;
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(m);
            if (!category.ChosenValue.IsValid()) continue;
            bool conflicts = false;
            for (KICItem* other : KICElements<KICItem>(related.Get()))
                if (other != nullptr && other->GetId() == category.ChosenValue->GetId()) {
                    conflicts = true;
                    break;
                }
            if (!conflicts) continue;
            category.ChosenValue.Release();
            if (category.DropDown.IsValid()) {
                const uint16_t prompt = static_cast<uint16_t>(category.OfferedValues.GetCount());
                category.DropDown->InsertItem(0, prompt, KICModuleString(u"STR_CATEGORY_SELECT"), nullptr);
                category.DropDown->SetSelectedItem(prompt);
            }
            topic.Categories.SetAt(m, category);
            m_template->SetTopic(j, topic);
        }
    }
}

void KICTopicSelectionStep::UpdateNext(bool force)
{
    bool complete = m_template.IsValid();
    for (uint32_t t = 0; complete && t < m_template->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        complete = topic.ChosenAttribute.IsValid();
        for (uint32_t c = 0; complete && c < topic.Categories.GetCount(); ++c)
            complete = topic.Categories.GetAt(c).ChosenValue.IsValid();
    }
    if (complete && !force) m_manager->EnableNext();
    else m_manager->DisableNext();
}

bool KICTopicSelectionStep::RestoreChoices(KICActivityDataDTO* saved)
{
    const uint32_t n = m_template->GetTopicCount();
    bool ok = n == saved->Topics.GetCount();
    for (uint32_t t = 0; ok && t < n; ++t) {
        const KIC_TOPIC_DATA_DTO wanted = saved->Topics.GetAt(t);
        KIC_TOPIC_DATA topic = m_template->GetTopic(t);
        const uint32_t count = topic.OfferedAttributes.GetCount();
        uint32_t j = 0;
        while (j < count && KICKeyName(topic.OfferedAttributes.GetAt(j).Get()) != wanted.Name.GetBuffer()) ++j;
        if (j == count) {
            ok = false;
            break;
        }
        if (topic.DropDown.IsValid()) topic.DropDown->SetSelectedItem(static_cast<uint16_t>(j));
        topic.ChosenAttribute = topic.OfferedAttributes.GetAt(j);
        m_template->SetTopic(t, topic);
        FillCategoryDropDowns(t);
        if (topic.DropDown.IsValid()) topic.DropDown->RemoveItem(static_cast<uint16_t>(count));
        topic = m_template->GetTopic(t);
        if (topic.Categories.GetCount() != wanted.CategoryNames.GetCount()) {
            ok = false;
            break;
        }
        for (uint32_t c = 0; ok && c < topic.Categories.GetCount(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            const KDKString key = wanted.CategoryNames.GetAt(c);
            const uint32_t values = category.OfferedValues.GetCount();
            uint32_t k = 0;
            while (k < values && KICKeyName(category.OfferedValues.GetAt(k).Get()) != key.GetBuffer()) ++k;
            if (k == values) {
                ok = false;
                break;
            }
            category.ChosenValue = category.OfferedValues.GetAt(k);
            if (category.DropDown.IsValid()) {
                category.DropDown->SetSelectedItem(static_cast<uint16_t>(k));
                category.DropDown->RemoveItem(static_cast<uint16_t>(values));
            }
            topic.Categories.SetAt(c, category);
            m_template->SetTopic(t, topic);
        }
    }
    if (m_feedbackDropDown.IsValid())
        m_feedbackDropDown->SetSelectedItem(saved->Feedback == 0 ? m_immediateId : m_delayedId);
    UpdateNext(false);
    return ok;
}

void KICTopicSelectionStep::StoreChoices(KICActivityData* activity)
{
    if (activity == nullptr) return;
    if (m_template.IsValid()) {
        m_template->AddRef();
        activity->SetTemplate(m_template.Get());
    }
    if (m_feedbackDropDown.IsValid()) {
        const uint16_t selected = m_feedbackDropDown->GetSelectedItem();
        if (selected == m_immediateId) activity->SetFeedback(0);
        else if (selected == m_delayedId) activity->SetFeedback(1);
    }
    if (m_page.IsValid()) activity->SetTemplatePage(m_page.Get());
}

void KICTopicSelectionStep::OnKeyUp(KWSWindow*, uint8_t key)
{
    if (key == KIC_KEY_ESCAPE) KICCloseWizard(m_manager.Get());
}

void KICTopicSelectionStep::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    static constexpr char kFunction[] = "KICTopicSelectionStep::OnPaint";
    if (graphics == nullptr || window == nullptr) return;
    const uint32_t face = KICDialogFaceColour();
    if (IsWindow(window, m_window)) {
        KICPaintStepFrame(graphics, m_clientWidth, m_clientHeight);
        if (!m_page.IsValid()) return;
        if (!m_transform.IsValid()) {
            KOSTransform* transform = nullptr;
            if (!CreateFitTransform(&transform, m_page.Get(), m_preview.left, m_preview.top, m_preview.right,
                                    m_preview.bottom)) {
                KIC_LOG(kFunction, 2, u"Failed to create transform for the template.\n");
                return;
            }
            m_transform.Attach(transform);
        }
        graphics->SetTransform(m_transform.Get());
        m_page->Draw(graphics, 0);
        graphics->SetClip(nullptr, 0);
        graphics->SetTransform(nullptr);
        return;
    }
    if (IsWindow(window, m_feedbackLayout.Get()) || IsWindow(window, m_topicLayout.Get()))
        graphics->FillRectangle(update.left, update.top, update.right, update.bottom, face);
}
