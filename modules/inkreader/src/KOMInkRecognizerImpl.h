// KOMInkRecognizerImpl: the handwriting recognizer (kind 0). The selected strokes go to the
// engine as one piece of writing; the first candidate's text comes back as one new text object
// over the strokes, in their typical size and most frequent colour. The input is not changed.
#pragma once

#include <vector>

#include "KIRRecognizerCommon.h"

class KOMInkRecognizerImpl final : public KIRRecognizerBase {
public:
    KOMInkRecognizerImpl() = default;

    bool GetName(KOSString** out) override;
    uint32_t GetKind() override { return 0; }
    bool Recognize(KOSCollection* input, KOSList** out, uint32_t reserved1, uint32_t reserved2) override;

    // Gives the engine's objects back and destroys the engine instance (module shut-down).
    void ShutdownEngine();

private:
    ~KOMInkRecognizerImpl() override;
    bool SetupEngine();
    bool LoadLanguageResources();

    bool m_engineReady = false;
    voEngine m_engine = nullptr;
    std::vector<voObject> m_languages;
    voObject m_charset = nullptr;
};
