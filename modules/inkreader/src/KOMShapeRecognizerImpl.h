// KOMShapeRecognizerImpl: the shape recognizer (kind 1). The selected strokes go into the
// engine's shape document, which keeps them between calls while each call's strokes begin with
// the ones given before; every segment of the document comes back as lines (with arrow heads),
// polygons, open chains, ellipses, arcs or, where no shape was taken, the ink it covers. The
// objects that are not strokes come first, unchanged; the input is not changed.
#pragma once

#include <vector>

#include "KIRRecognizerCommon.h"

class KOMShapeRecognizerImpl final : public KIRRecognizerBase {
public:
    KOMShapeRecognizerImpl() = default;

    bool GetName(KOSString** out) override;
    uint32_t GetKind() override { return 1; }
    // `*out` is always made; true when it holds an object.
    bool Recognize(KOSCollection* input, KOSList** out, uint32_t reserved1, uint32_t reserved2) override;

    // Gives the engine's objects back and destroys the engine instance (module shut-down).
    void ShutdownEngine();

    // The stroke of the points first ... last of `source`, in its style and kind, with its
    // per-point data when that covers every point; false (nothing made) unless
    // 0 <= first <= last < the point count.
    static bool MakeSubStroke(uint32_t first, uint32_t last, KOMObject* source, KOMObject** out);

private:
    ~KOMShapeRecognizerImpl() override;
    bool SetupEngine();

    struct Style {
        float width = 1.0f;
        uint32_t lineColor = 0xFF000000, lineStyle = 0, fillColor = 0xFFFFFFFF;
        uint8_t transparency = 255;
    };
    // The objects of one recognized-shape candidate; false when none of its primitives is a
    // line, a decorated line or an arc.
    bool ConvertShape(voObject candidate, const Style& style, std::vector<KDKPtr<KOMObject>>& made);
    void ConvertInk(voObject segment, const std::vector<KDKPtr<KOMObject>>& strokes,
                    std::vector<KDKPtr<KOMObject>>& made);

    bool m_engineReady = false;
    voEngine m_engine = nullptr;
    voObject m_recognizer = nullptr;
    voObject m_beautifier = nullptr;
    voObject m_document = nullptr;
    std::vector<uint32_t> m_strokeIds;
};
