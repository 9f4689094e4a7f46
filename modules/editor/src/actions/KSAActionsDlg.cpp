#include "KSAActionsDlg.h"

#include <algorithm>

#include "KOMHelperSupport.h"
#include "KSAHyperlinkPanel.h"
#include "KSAPanelSupport.h"
#include "KSASoundPanel.h"
#include "dialogs/KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kDialogStyle = 0xA0;
constexpr uint32_t kDialogPlacement = 0x22;
constexpr uint16_t kOk = 1, kCancel = 2, kHelp = 4;

} // namespace

KSAActionsDlg::KSAActionsDlg(KOMDocumentObject* document, const char16_t* baseFolder, KOMObject* object,
                             const char16_t* initialAction, const char16_t* initialFeature)
    : m_document(document), m_baseFolder(KOMText(baseFolder)), m_object(object),
      m_initialAction(KOMText(initialAction)), m_initialFeature(KOMText(initialFeature))
{
}

KSAActionsDlg::~KSAActionsDlg()
{
    ClearAll();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

void KSAActionsDlg::ClearAll()
{
    m_featureData.clear();
    m_actions.clear();
    m_features.clear(); // releases the panels
    if (KDKWindowSystem.IsValid())
        for (uint16_t id : m_commandIds) KDKWindowSystem->FreeCommandID(id);
    m_commandIds.clear();
    m_currentAction = m_currentFeature = kNone;
    m_actionsList.Release();
    m_featuresList.Release();
}

uint32_t KSAActionsDlg::DoModal(KWSWindow* owner)
{
    if (m_window != nullptr || !KDKWindowTable.IsValid() || !m_listener.IsValid()) return kCancel;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_ACTION", 0, 0, 0, 0, kDialogStyle, kDialogPlacement,
                                                 &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return kCancel;
    }
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(owner);
    m_window->RemoveListener(m_listener.Get());
    ClearAll();
    m_window->Release();
    m_window = nullptr;
    return result == kOk ? kOk : kCancel;
}

bool KSAActionsDlg::IsDialog(KWSWindow* window) const { return KSAIsSameWindow(window, m_window); }

KSAActionsDlg::KSA_ACTION_DATA* KSAActionsDlg::Action(uint16_t id)
{
    for (auto& [itemId, entry] : m_actions)
        if (itemId == id) return &entry;
    return nullptr;
}

KSAActionsDlg::KSA_FEATURE_DATA* KSAActionsDlg::Feature(uint16_t id)
{
    for (auto& [itemId, entry] : m_features)
        if (itemId == id) return &entry;
    return nullptr;
}

void KSAActionsDlg::OnInitDialog(KWSWindow* window)
{
    if (!IsDialog(window)) return;
    m_window->SetDefaultButton(kOk);
    KSAFindControl(m_window, u"DROP_DOWN_ACTIONS", m_actionsList, IID_KWSListWindow);
    KSAFindControl(m_window, u"DROP_DOWN_FEATURES", m_featuresList, IID_KWSListWindow);
    m_clickId = AddAction(KDKGetString(u"STR_ACTION_ON_CLICK"), KSA_ACTION_ON_CLICK);
    AddAction(KDKGetString(u"STR_ACTION_ON_DRAG"), KSA_ACTION_ON_DRAG);

    KDKPtr<KSAFeaturePanel> hyperlink, clone, sound;
    hyperlink.Attach(new (std::nothrow) KSAHyperlinkPanel(m_window, m_document.Get(), m_baseFolder.c_str()));
    clone.Attach(new (std::nothrow) KSAClonePanel());
    sound.Attach(new (std::nothrow) KSASoundPanel(m_window, m_document.Get()));
    AddFeature(KDKGetString(u"STR_FEATURE_NONE"), nullptr, nullptr);
    AddFeature(KDKGetString(u"STR_FEATURE_HYPERLINK"), KSA_FEATURE_HYPERLINK, hyperlink.Get());
    AddFeature(KDKGetString(u"STR_FEATURE_CLONE"), KSA_FEATURE_CLONE, clone.Get());
    AddFeature(KDKGetString(u"STR_FEATURE_SOUND"), KSA_FEATURE_AUDIO, sound.Get());

    uint16_t first = LoadFromObject(m_object.Get());
    if (first == kNone) first = m_clickId;
    if (m_initialAction.empty())
        SelectAction(first);
    else
        SelectActionByKey(m_initialAction);
    if (!m_initialFeature.empty()) {
        // The caller asks for this feature: the action no longer keeps a feature of its own.
        if (KSA_ACTION_DATA* action = Action(m_currentAction)) action->foreign = false;
        // Its panel shows what the object keeps under that feature, even when no action named it.
        KDKPtr<KOSObject> value;
        if (m_featureData.count(m_initialFeature) == 0 && m_object.IsValid() &&
            m_object->GetMetaData(m_initialFeature.c_str(), &value) && value.IsValid())
            SetFeatureDataCopy(m_initialFeature, value.Get());
        SelectFeatureByKey(m_initialFeature);
    } else if (m_featuresList.IsValid() && m_featuresList->GetSelectedItem() == KWS_NO_ITEM) {
        SelectFeatureByKey(u"");
    }
}

uint16_t KSAActionsDlg::AddAction(const char16_t* label, const char16_t* key)
{
    const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0;
    m_commandIds.push_back(id);
    m_actions.emplace_back(id, KSA_ACTION_DATA{KOMText(key), {}, false});
    if (m_actionsList.IsValid()) m_actionsList->AddItem(id, label, nullptr);
    return id;
}

uint16_t KSAActionsDlg::AddFeature(const char16_t* label, const char16_t* key, KSAFeaturePanel* panel)
{
    const uint16_t id = KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : 0;
    m_commandIds.push_back(id);
    KSA_FEATURE_DATA entry{KOMText(key), {}};
    entry.panel = panel;
    m_features.emplace_back(id, std::move(entry));
    KWSWindow* own = panel != nullptr ? panel->GetWindow() : nullptr;
    if (own != nullptr && m_window != nullptr) {
        KWSWindow* other = nullptr;
        for (auto& [itemId, feature] : m_features) {
            KWSWindow* w = feature.panel.IsValid() ? feature.panel->GetWindow() : nullptr;
            if (w != nullptr && w->GetID() != own->GetID()) {
                other = w;
                break;
            }
        }
        KDKPtr<KWSWindow> group;
        m_window->GetElement(u"GROUP_FEATURES", true, &group);
        KWS_LAYOUT_PROPERTIES properties{};
        properties.flags = KWS_LAYOUT_SIZE | KWS_LAYOUT_SAME_WIDTH | (other != nullptr ? static_cast<uint32_t>(KWS_LAYOUT_SAME_HEIGHT) : 0u);
        properties.widthUnit = KWS_UNIT_FILL;
        properties.heightUnit = KWS_UNIT_NONE;
        properties.sameWidth = m_featuresList.Get();
        properties.sameHeight = other;
        m_window->AddWindow(own, group.IsValid() ? group.Get() : m_window, KWS_POSITION_INSIDE, &properties);
        m_window->UpdateLayout(true);
    }
    if (m_featuresList.IsValid()) m_featuresList->AddItem(id, label, nullptr);
    return id;
}

uint16_t KSAActionsDlg::LoadFromObject(KOMObject* object)
{
    uint16_t first = kNone;
    if (object == nullptr) return first;
    for (auto& [id, entry] : m_actions) {
        std::u16string key;
        if (!KOMGetMetaDataText(object, entry.action.c_str(), key)) continue;
        entry.feature = key;
        entry.foreign = true;
        for (const auto& [featureId, feature] : m_features)
            if (feature.feature == key) entry.foreign = false;
        if (first == kNone) first = id;
        KDKPtr<KOSObject> value;
        if (object->GetMetaData(key.c_str(), &value) && value.IsValid()) SetFeatureDataCopy(key, value.Get());
    }
    return first;
}

bool KSAActionsDlg::GetFeatureDataCopy(const std::u16string& key, KOSObject** out)
{
    const auto found = m_featureData.find(key);
    if (out == nullptr || found == m_featureData.end() || !found->second.IsValid()) return false;
    return found->second->Clone(out) && *out != nullptr;
}

void KSAActionsDlg::SetFeatureDataCopy(const std::u16string& key, KOSObject* value)
{
    KDKPtr<KOSObject> copy;
    if (value == nullptr || !value->Clone(&copy) || !copy.IsValid()) {
        m_featureData.erase(key);
        return;
    }
    m_featureData[key] = copy;
}

void KSAActionsDlg::CommitFeature(uint16_t action, uint16_t feature)
{
    if (action == kNone) action = m_currentAction;
    if (feature == kNone) feature = m_currentFeature;
    KSA_ACTION_DATA* actionEntry = Action(action);
    KSA_FEATURE_DATA* featureEntry = Feature(feature);
    if (actionEntry == nullptr || featureEntry == nullptr || actionEntry->foreign) return;
    actionEntry->feature = featureEntry->feature;
    if (featureEntry->panel.IsValid()) {
        KDKPtr<KOSObject> data;
        if (featureEntry->panel->GetFeatureData(&data) && data.IsValid())
            SetFeatureDataCopy(featureEntry->feature, data.Get());
        else
            SetFeatureDataCopy(featureEntry->feature, nullptr);
    }
}

void KSAActionsDlg::SelectFeature(uint16_t feature)
{
    if (feature != kNone && m_featuresList.IsValid() && m_featuresList->GetSelectedItem() != feature)
        m_featuresList->SetSelectedItem(feature);
    const uint16_t action = m_actionsList.IsValid() ? m_actionsList->GetSelectedItem() : kNone;
    if (action == kNone) return;
    if (action != m_currentAction) {
        CommitFeature(m_currentAction, m_currentFeature);
    } else {
        if (feature == m_currentFeature) return;
        CommitFeature(action, m_currentFeature);
    }
    KWSWindow* shown = nullptr;
    if (KSA_FEATURE_DATA* entry = Feature(feature); entry != nullptr && entry->panel.IsValid()) {
        KDKPtr<KOSObject> data;
        GetFeatureDataCopy(entry->feature, &data);
        entry->panel->SetFeatureData(data.Get());
        shown = entry->panel->GetWindow();
    }
    if (shown != nullptr) shown->SetVisible(true);
    for (auto& [id, entry] : m_features) {
        KWSWindow* w = entry.panel.IsValid() ? entry.panel->GetWindow() : nullptr;
        if (w != nullptr && w->IsVisible() && (shown == nullptr || w->GetID() != shown->GetID())) w->SetVisible(false);
    }
    m_currentFeature = feature;
}

void KSAActionsDlg::SelectAction(uint16_t action)
{
    if (action == m_currentAction) return;
    if (action != kNone && m_actionsList.IsValid() && m_actionsList->GetSelectedItem() != action)
        m_actionsList->SetSelectedItem(action);
    if (const KSA_ACTION_DATA* entry = Action(action)) SelectFeatureByKey(entry->feature);
    m_currentAction = action;
}

void KSAActionsDlg::SelectFeatureByKey(const std::u16string& key)
{
    for (const auto& [id, entry] : m_features) {
        if (entry.feature == key) {
            SelectFeature(id);
            return;
        }
    }
}

void KSAActionsDlg::SelectActionByKey(const std::u16string& key)
{
    for (const auto& [id, entry] : m_actions) {
        if (entry.action == key) {
            SelectAction(id);
            return;
        }
    }
}

void KSAActionsDlg::OnSelectionChanged(KWSWindow* window)
{
    if (m_selecting || window == nullptr) return;
    m_selecting = true;
    if (m_featuresList.IsValid() && KSAIsSameWindow(window, m_featuresList.Get())) {
        // The user picks a feature for the action shown: it replaces any feature kept from the object.
        const uint16_t action = m_actionsList.IsValid() ? m_actionsList->GetSelectedItem() : kNone;
        if (KSA_ACTION_DATA* entry = Action(action)) entry->foreign = false;
        SelectFeature(m_featuresList->GetSelectedItem());
    } else if (m_actionsList.IsValid() && KSAIsSameWindow(window, m_actionsList.Get())) {
        SelectAction(m_actionsList->GetSelectedItem());
    }
    m_selecting = false;
}

void KSAActionsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    // A pressed button (Escape and Return press Cancel and the default button) reports the
    // command as its own, not as the dialog's; only the dialog's own windows reach its listener.
    if (!KSAIsDialogCommand(window, m_window)) return;
    switch (command) {
    case kOk:
        CommitFeature(kNone, kNone);
        ApplyToObject(m_object.Get());
        m_window->EndModal(kOk);
        break;
    case kCancel: m_window->EndModal(kCancel); break;
    case kHelp: KDKShowHelp(kHelpTopic); break;
    default: break;
    }
}

void KSAActionsDlg::ApplyToObject(KOMObject* object)
{
    if (object == nullptr || !KDKObjectFactory.IsValid()) return;
    if (m_document.IsValid()) m_document->BeginUndoGroup();
    std::vector<std::u16string> oldFeatures, newFeatures, kept;
    for (const auto& [id, entry] : m_actions)
        if (entry.foreign) kept.push_back(entry.feature);
    for (const auto& [id, entry] : m_actions) {
        if (entry.foreign) continue; // kept as the object has it, with its data
        const bool found = m_featureData.count(entry.feature) != 0;
        if (found) newFeatures.push_back(entry.feature);
        std::u16string old;
        if (KOMGetMetaDataText(object, entry.action.c_str(), old)) oldFeatures.push_back(old);
        if (found) {
            KDKPtr<KOSString> key;
            if (KOMMakeString(entry.feature, &key)) object->SetMetaData(entry.action.c_str(), key.Get(), 0);
        } else {
            object->SetMetaData(entry.action.c_str(), nullptr, 0);
        }
    }
    for (const std::u16string& key : oldFeatures)
        if (std::find(kept.begin(), kept.end(), key) == kept.end()) object->SetMetaData(key.c_str(), nullptr, 0);
    for (const std::u16string& key : newFeatures) {
        KDKPtr<KOSObject> copy;
        if (GetFeatureDataCopy(key, &copy)) object->SetMetaData(key.c_str(), copy.Get(), 0);
    }
    if (m_document.IsValid()) m_document->EndUndoGroup(0);
}
