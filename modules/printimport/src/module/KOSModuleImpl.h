// KOSModuleImpl: the module object of the document serializer. Activated with the object model
// (it answers the serializer id), it sets up the virtual printer when it can (on a thread of its
// own, so the start does not wait for the print server), files the Word, PowerPoint and PDF
// serializers while it is initialized, and runs the print-capture converter while its service
// runs.
#pragma once

#include <memory>
#include <string>

#include "KOMDocumentConverter.h"
#include "KOMPrinterSetup.h"
#include "kdk/KDKModuleObject.h"
#include "kom/KOMObjectFactory.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    // The service: the converter runs from Start to Stop. Both answer false.
    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The graphics system's, the serializer manager and the object factory.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    bool ProvidesClass(const GUID* id) override;

    // The module's own folder: system/printimport beside the library.
    static std::string ModuleFolder();

private:
    ~KOSModuleImpl() override = default;

    KDKPtr<KOMObjectFactory> m_factory;
    KDKPtr<KOMSerializerManager> m_serializers;
    KDKPtr<KOMSerializer> m_office[4];
    KDKPtr<KOMSerializer> m_pdf;
    uint32_t m_eventType = 0;
    std::shared_ptr<KOMDocumentConverter> m_converter;
    std::shared_ptr<KOMSetupGuard> m_setup; // the printer's set-up, running aside
};
