#include "KOMInkRecognizerImpl.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/text.h"

KOMInkRecognizerImpl::~KOMInkRecognizerImpl() { ShutdownEngine(); }

bool KOMInkRecognizerImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Handwriting Recognizer", out);
}

bool KOMInkRecognizerImpl::SetupEngine()
{
    if (m_engineReady) return true;
    ShutdownEngine();
    if (KIREngine.CreateEngine == nullptr) return false;
    m_engine = KIREngine.CreateEngine(nullptr);
    if (m_engine == nullptr) return false;
    m_charset = KIRLoadEngineResource(m_engine, u"UTF-8.charset");
    if (m_charset == nullptr || !LoadLanguageResources()) return false;
    m_engineReady = true;
    return true;
}

bool KOMInkRecognizerImpl::LoadLanguageResources()
{
    for (int n = 1;; ++n) {
        KDKString name;
        name.Format(u"STR_LOCALE_RESOURCE_%d", n);
        const char16_t* entry = KDKGetString(name.GetBuffer());
        if (entry == nullptr || entry[0] == u'\0') break;
        voObject resource = KIRLoadEngineResource(m_engine, entry);
        if (resource == nullptr) {
            if (m_languages.empty() && KDKDebug.IsValid())
                KDKDebug->Log("KOMInkRecognizerImpl", __LINE__, "KOMInkRecognizerImpl::LoadLanguageResources", 2, 2, 0,
                              this, u"Error loading recognition resource: %ls\n", entry);
            return false;
        }
        m_languages.push_back(resource);
    }
    if (m_languages.empty()) {
        if (KDKDebug.IsValid())
            KDKDebug->Log("KOMInkRecognizerImpl", __LINE__, "KOMInkRecognizerImpl::LoadLanguageResources", 2, 2, 0, this,
                          u"No recognition language resources found!\n");
        return false;
    }
    return true;
}

void KOMInkRecognizerImpl::ShutdownEngine()
{
    if (m_engine != nullptr) {
        KIRRelease(m_engine, m_charset);
        while (!m_languages.empty()) {
            KIRRelease(m_engine, m_languages.back());
            m_languages.pop_back();
        }
        if (KIREngine.DestroyEngine != nullptr) KIREngine.DestroyEngine(m_engine);
    }
    m_languages.clear();
    m_charset = nullptr;
    m_engine = nullptr;
    m_engineReady = false;
}

bool KOMInkRecognizerImpl::Recognize(KOSCollection* input, KOSList** out, uint32_t, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!SetupEngine()) return false;
    voEngine e = m_engine;
    voObject recognizer = KIREngine.CreateObject(e, VO_TEXT_RECOGNIZER);
    if (recognizer != nullptr) {
        const int32_t one = 1;
        KIREngine.SetProperty(e, recognizer, VO_TEXT_SINGLE_CANDIDATE, &one, 4);
        auto attach = KIRFunction<voAttachFn>(e, VO_IATTACH, 0);
        for (voObject language : m_languages)
            if (attach == nullptr || !attach(e, recognizer, language)) break;
    }
    const std::vector<KDKPtr<KOMObject>> strokes = KIRCollectStrokes(input);
    if (strokes.empty()) {
        KIRRelease(e, recognizer);
        return false;
    }
    const KIRStrokeStats stats = KIRComputeStrokeStats(strokes);

    voObject in = KIREngine.CreateObject(e, VO_INPUT);
    bool ok = in != nullptr;
    auto addStroke = KIRFunction<voAddStrokeFn>(e, VO_IINPUT, 9);
    std::vector<float> xs, ys;
    for (size_t i = 0; ok && i < strokes.size(); ++i) {
        if (!KIRStrokePoints(strokes[i].Get(), xs, ys)) continue;
        ok = addStroke != nullptr && addStroke(e, in, xs.data(), 4, ys.data(), 4, static_cast<int32_t>(xs.size()));
    }
    if (ok) {
        auto setInput = KIRFunction<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1);
        ok = setInput != nullptr && setInput(e, recognizer, in);
    }
    if (ok) {
        auto run = KIRFunction<voRunFn>(e, VO_IRUNNABLE, 0);
        ok = run != nullptr && run(e, recognizer, nullptr, nullptr);
    }
    voObject result = nullptr, candidate = nullptr;
    std::string label;
    if (ok) {
        auto getResult = KIRFunction<voGetFn>(e, VO_IRECOGNITION_RESULT, 0);
        result = getResult != nullptr ? getResult(e, recognizer) : nullptr;
        auto first = KIRFunction<voGetFn>(e, VO_ITEXT_RESULT, 1);
        candidate = result != nullptr && first != nullptr ? first(e, result) : nullptr;
        auto status = KIRFunction<voStatusFn>(e, VO_ICANDIDATE_STATUS, 0);
        if (candidate == nullptr || status == nullptr || status(e, candidate) != 0 ||
            !KIRReadLabel(e, candidate, m_charset, KIRFunction<voLabelFn>(e, VO_ITEXT_CANDIDATE, 2), label))
            label.clear();
    }
    bool made = false;
    if (!label.empty() && KIRModule().factory.IsValid() && KDKObjectFactory.IsValid()) {
        std::u16string text;
        kpl::Utf8ToUtf16(label, text);
        KDKPtr<KOSString> rtf;
        if (KDKGraphicsFactory.IsValid())
            KDKGraphicsFactory->CreateRichText(text.c_str(), u"%DEFAULT_FONT%", stats.typicalHeight * 0.8f, stats.colour, 0,
                                               0, &rtf);
        // Without its rich text the word would come back as an empty box in place of the ink.
        KDKPtr<KOMObject> object;
        KDKPtr<KOSList> list;
        if (rtf.IsValid() && rtf->GetBuffer() != nullptr &&
            KIRModule().factory->CreateText(stats.x1, stats.y1, stats.x2, stats.y2, 1.0f, 0, 0, 0, 255, rtf->GetBuffer(),
                                            &object) &&
            KDKObjectFactory->CreateList(&list)) {
            list->AddTail(object.Get());
            *out = list.Get();
            (*out)->AddRef();
            made = true;
        }
    }
    KIRRelease(e, candidate);
    KIRRelease(e, result);
    KIRRelease(e, in);
    KIRRelease(e, recognizer);
    return made;
}
