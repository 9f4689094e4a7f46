// What an object does when it is clicked or dragged during a lesson, stored on the object itself.
//
// Object metadata (written with flags 0; a null value removes an item):
//   "ONCLICK", "ONDRAG"   string: the key of the feature the action runs; absent = no action
//   "HYPERLINK"           string: the link target (see KOMHyperlinks.h)
//   "CLONE"               data: exactly one byte, 1
//   "AUDIO"               audio clip (KMSMultimediaClip of kind 1)
// One data item per feature, shared by both actions. Keys compare ordinally, letter case counts.
// Objects may carry other feature keys written elsewhere (for example "ANIMATION").
//
// KSAFeaturePanel: what the actions dialog edits one feature's data through. Counted (starts at
// 1), answers only IID_KOSInterface; used on the GUI thread.
#pragma once

#include "KOMEditorCounted.h"
#include "kos/KOSInterface.h"

class KWSWindow;

inline constexpr const char16_t* KSA_ACTION_ON_CLICK = u"ONCLICK";
inline constexpr const char16_t* KSA_ACTION_ON_DRAG = u"ONDRAG";
inline constexpr const char16_t* KSA_FEATURE_HYPERLINK = u"HYPERLINK";
inline constexpr const char16_t* KSA_FEATURE_CLONE = u"CLONE";
inline constexpr const char16_t* KSA_FEATURE_AUDIO = u"AUDIO";

class KSAFeaturePanel : public KOMEditorCounted<KOSInterface> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    // The panel's child window inside the dialog, borrowed; null for a feature without options.
    virtual KWSWindow* GetWindow() = 0;
    // Shows the data (borrowed) in the controls; null resets them.
    virtual void SetFeatureData(KOSObject* data) = 0;
    // A new reference to data built from the controls in `*out`; false with `*out` untouched when
    // the controls hold nothing usable.
    virtual bool GetFeatureData(KOSObject** out) = 0;
};

// The clone feature: no options, its data is always a fresh one-byte 1.
class KSAClonePanel final : public KSAFeaturePanel {
public:
    KWSWindow* GetWindow() override { return nullptr; }
    void SetFeatureData(KOSObject*) override {}
    bool GetFeatureData(KOSObject** out) override;

private:
    ~KSAClonePanel() override = default;
};
