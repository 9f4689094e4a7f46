// KOSModuleImpl: the module object of the recognition module. Initialize obtains the ink
// recognition manager and the object factory, registers the handwriting and the shape
// recognizer with the manager and binds the engine library from the module's own folder;
// Uninitialize takes all of it back. The loader activates the module for programs that want
// recognizers (the KOMInkRecognizer id); it registers no service of its own.
#pragma once

#include "KOMInkRecognizerImpl.h"
#include "KOMShapeRecognizerImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    // It runs no service.
    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The recognition manager and the object factory.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    // The graphics, window and help systems, all tolerated.
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    // None.
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    // The recognizer interface id, so that programs wanting recognizers activate the module.
    bool ProvidesClass(const GUID* id) override;

    // The folder the engine is loaded from; the module's own folder unless a test sets another.
    void SetEngineFolder(const std::u16string& folder) { m_engineFolder = folder; m_folderSet = true; }

private:
    ~KOSModuleImpl() override = default;

    bool m_engineLoaded = false;
    KOMInkRecognizerImpl* m_handwriting = nullptr;
    KOMShapeRecognizerImpl* m_shapes = nullptr;
    std::u16string m_engineFolder;
    bool m_folderSet = false;
};
