// KOSModuleImpl: the module object of docmodel. Initialize brings the object model up: the
// object factory registered in the root under the object factory, serializer manager and ink
// recognition manager ids, the object model's event types, and a listener on the graphics
// module's image manager; Uninitialize takes all of it back, so that it may run after a partly
// failed Initialize and Initialize may run again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kdk/KDKModuleObject.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"

class KGSImageManager;
class KOMObjectFactoryImpl;

class KOSModuleImpl final : public KDKModuleObject, public KOSEventListenerCallback {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    // The graphics system's ids and the image manager's.
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    // The object factory, serializer manager and recognition manager ids.
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    // Asks for every serializer and recognizer module too (the two ids, appended each time).
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // Image manager events: type registered (code 0) or unregistered (code 1).
    void OnEvent(KOSEvent* event) override;

    // The module-wide values this module object keeps while initialized.
    KOMObjectFactoryImpl* Factory() const { return m_factory.Get(); }

private:
    ~KOSModuleImpl() override;
    void RegisterSerializers();
    void UnregisterSerializers();
    // The page image exporters of an image type the image manager has just registered (one per
    // kind it writes: bitmap, vector), and those of a type it has unregistered.
    void RegisterImageExporters(const char16_t* mimeType);
    void UnregisterImageSerializer(const char16_t* mimeType);
    // With m_lock held.
    void AddImageExporter(const char16_t* mimeType, bool vector);
    void RemoveFromManager(KOMSerializer* serializer);

    KDKPtr<KGSImageManager> m_imageManager;
    KDKPtr<KOMObjectFactoryImpl> m_factory;
    KDKPtr<KOMSerializerManager> m_serializerManager;
    KDKPtr<KOMInkRecognitionManager> m_recognitionManager;
    KDKPtr<KOSArray> m_serializers; // the serializers this module registered
    // The page image exporters among them, with the image type each was made for (the serializer
    // manager files them by extension).
    std::vector<std::pair<std::u16string, KDKPtr<KOMSerializer>>> m_imageExporters;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSThreadSync> m_lock;
    uint32_t m_graphicsEventType = 0;
};
