// Hands the document's hit-test hooks and metadata changes to a page view, as the document
// manager does, for tests whose document manager is a recorder.
#pragma once

#include "KOMEditorGlobals.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKModule.h"
#include "kom/KOMTypes.h"
#include "kos/KOSEvent.h"

class ViewHookForwarder final : public KOSEventListenerCallback {
public:
    ViewHookForwarder(KOMDocumentObject* document, KSASinglePageWindow* view) : m_document(document), m_view(view)
    {
        if (KDKEventFactory->CreateEventListener(this, false, &m_listener)) m_document->AddListener(m_listener.Get());
    }
    ~ViewHookForwarder() override
    {
        if (m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
    }
    ViewHookForwarder(const ViewHookForwarder&) = delete;
    ViewHookForwarder& operator=(const ViewHookForwarder&) = delete;

    void OnEvent(KOSEvent* event) override
    {
        KOS_EVENT_DATA* data = event->GetData();
        if (data == nullptr || KOSEventTypeOf(data->code) != (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) ||
            KOSEventGroupOf(data->code) != KOM_GROUP_OBJECT)
            return;
        const auto* record = static_cast<const KOM_OBJECT_RECORD*>(data);
        auto* object = record->objectAccessor != nullptr
                           ? static_cast<KOMObject*>(record->objectAccessor(record->object, 1))
                           : nullptr;
        if (KOSEventCodeOf(data->code) == 7) {
            auto* r = static_cast<KOM_HIT_TEST_RECORD*>(data);
            auto* transform = r->transformAccessor != nullptr
                                  ? static_cast<KOSTransform*>(r->transformAccessor(r->transform, 1))
                                  : nullptr;
            m_view->OnHitTestObject(object, r->x, r->y, r->hitMode, transform, r->stage, &r->hitCode);
        } else if (KOSEventCodeOf(data->code) == 1) {
            const auto* r = static_cast<const KOM_METADATA_RECORD*>(data);
            const auto* key = r->keyAccessor != nullptr
                                  ? static_cast<const char16_t*>(r->keyAccessor(const_cast<char16_t*>(r->key), 1))
                                  : nullptr;
            m_view->OnObjectMetaDataChanged(object, key);
        }
    }

private:
    KDKPtr<KOMDocumentObject> m_document;
    KSASinglePageWindow* m_view;
    KDKPtr<KOSEventListener> m_listener;
};
