// What both recognizers share: the module's services, picking the ink strokes out of a
// selection, their statistics, the mapping of a stroke's stored points to the page, loading the
// package's engine resources, reading labels, and the recognizers' common object plumbing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KIREngineBinding.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMPointObjects.h"

// The module's services while it is initialized.
struct KIRModuleState {
    KDKPtr<KOMObjectFactory> factory;
    KDKPtr<KOMInkRecognitionManager> manager;
    uint32_t eventType = 0;
};
KIRModuleState& KIRModule();

// The objects of type stroke (0x40) of the collection, in its order; the other document objects
// go to `others` when it is given.
std::vector<KDKPtr<KOMObject>> KIRCollectStrokes(KOSCollection* input, std::vector<KDKPtr<KOMObject>>* others = nullptr);

struct KIRStrokeStats {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0; // union of the bounding rectangles
    float typicalHeight = 0;
    uint32_t colour = 0; // the most frequent line colour
};
// The union of the strokes' bounding rectangles; the typical height is the mean of the heights
// above the mean height when there are any, else the mean; the colour the most frequent one
// (on a tie the lowest value). Zeros for no strokes.
KIRStrokeStats KIRComputeStrokeStats(const std::vector<KDKPtr<KOMObject>>& strokes);

// The stroke's points as the page shows them: the stored points mapped through the move, resize,
// mirror and rotation of the stroke's rectangle since they were drawn. False (arrays empty) when
// the object is no point object.
bool KIRStrokePoints(KOMObject* stroke, std::vector<float>& xs, std::vector<float>& ys);

// The entry `name` of the module's package loaded into the engine; null when the package, the
// entry or the load fails.
voObject KIRLoadEngineResource(voEngine engine, const char16_t* name);

// A label read by the two-call rule with `label` (interface function of the engine); false when a
// call fails.
bool KIRReadLabel(voEngine engine, voObject object, voObject charset, voLabelFn label, std::string& out);

// Releases an engine object when there is one, and clears the handle.
void KIRRelease(voEngine engine, voObject& object);

// The base of both recognizers: the atomic count, the KOMInkRecognizer and KOSInterface
// answers, and the id the manager gives it at construction.
class KIRRecognizerBase : public KOMInkRecognizer {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetId() override { return m_id; }

    // Adds the recognizer to the manager (which keeps a reference) and keeps the id it gives.
    void Register(KOMInkRecognitionManager* manager);

protected:
    KIRRecognizerBase() = default;
    virtual ~KIRRecognizerBase() = default;

    int32_t m_refCount = 1;
    uint32_t m_id = 0;
};
