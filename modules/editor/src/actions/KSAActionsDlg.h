// KSAActionsDlg: the modal dialog that sets what one object does when it is clicked and when it
// is dragged. Two actions (click, drag), four features (none, hyperlink, clone, sound); a feature
// with options shows its panel under the feature list. OK writes the choices onto the object as
// action metadata (KSAFeaturePanel.h) inside one undo group of the document; until then the
// dialog edits private clones, so Cancel leaves the object untouched.
//
// An action that names a feature the dialog does not offer (for example "ANIMATION", written by
// activity pages) keeps its key and data unless the user picks a feature for it.
//
// One dialog object serves one DoModal; GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KSAFeaturePanel.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KSAActionsDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr const char16_t* kHelpTopic = u"Adding Actions to Objects.htm";

    struct KSA_ACTION_DATA {
        std::u16string action;  // "ONCLICK" or "ONDRAG"
        std::u16string feature; // the chosen feature key; empty = none
        // The loaded feature key is one the dialog does not offer and the user has not replaced it.
        bool foreign = false;
    };
    struct KSA_FEATURE_DATA {
        std::u16string feature; // empty for none
        KDKPtr<KSAFeaturePanel> panel;
    };

    // Texts may be null. `document` and `object` are borrowed for the dialog's life.
    KSAActionsDlg(KOMDocumentObject* document, const char16_t* baseFolder, KOMObject* object,
                  const char16_t* initialAction, const char16_t* initialFeature);
    ~KSAActionsDlg() override;

    // 1 when confirmed and written; 2 when cancelled, closed or the window cannot be made.
    uint32_t DoModal(KWSWindow* owner);

    void OnInitDialog(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    uint16_t AddAction(const char16_t* label, const char16_t* key);
    uint16_t AddFeature(const char16_t* label, const char16_t* key, KSAFeaturePanel* panel);
    // The item of the first action the object has, or kNone.
    uint16_t LoadFromObject(KOMObject* object);
    bool GetFeatureDataCopy(const std::u16string& key, KOSObject** out);
    void SetFeatureDataCopy(const std::u16string& key, KOSObject* value);
    // kNone stands for the current action or feature.
    void CommitFeature(uint16_t action, uint16_t feature);
    void SelectFeature(uint16_t feature);
    void SelectAction(uint16_t action);
    void SelectFeatureByKey(const std::u16string& key);
    void SelectActionByKey(const std::u16string& key);
    void ApplyToObject(KOMObject* object);

private:
    friend struct KSAActionsDlgTestPeer;

    bool IsDialog(KWSWindow* window) const;
    KSA_ACTION_DATA* Action(uint16_t id);
    KSA_FEATURE_DATA* Feature(uint16_t id);
    void ClearAll();

    KDKPtr<KWSListWindow> m_actionsList;
    KDKPtr<KWSListWindow> m_featuresList;
    std::vector<std::pair<uint16_t, KSA_FEATURE_DATA>> m_features; // in the order added
    std::vector<std::pair<uint16_t, KSA_ACTION_DATA>> m_actions;   // in the order added
    std::map<std::u16string, KDKPtr<KOSObject>> m_featureData;
    std::vector<uint16_t> m_commandIds;
    uint16_t m_currentAction = kNone;
    uint16_t m_currentFeature = kNone;
    uint16_t m_clickId = kNone;
    bool m_selecting = false;
    KDKPtr<KOMDocumentObject> m_document;
    std::u16string m_baseFolder;
    KDKPtr<KOMObject> m_object;
    std::u16string m_initialAction;
    std::u16string m_initialFeature;
};
