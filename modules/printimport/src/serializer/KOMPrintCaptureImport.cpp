#include "KOMPrintCaptureImport.h"

#include "KOMBECTASerializerImpl.h"

#include "kdk/KDKCore.h"
#include "kos/KOSCollections.h"
#include "kpl/handle.h"
#include "kpl/named.h"

KOMConverterSlot& KOMModuleConverter()
{
    static KOMConverterSlot slot;
    return slot;
}

uint32_t KOMPrintCaptureLoad(KOSList* documents, const char16_t* path, int32_t kind, int32_t rotation,
                             KOMObjectFactory* factory, const std::atomic<bool>* stop, KOSEventListener* progress,
                             uint32_t eventType)
{
    const std::shared_ptr<KOMDocumentConverter> converter = KOMModuleConverter().Get();
    if (converter == nullptr || factory == nullptr || path == nullptr || !KDKThreadFactory.IsValid())
        return KOM_CONVERSION_FAILED;

    kpl::HANDLE mutex = kpl::CreateMutex(KOM_CAPTURE_MUTEX);
    // Another import of the user's holds the printer meanwhile: waited for in steps, so that a
    // stop is seen.
    bool owned = false;
    while (mutex != nullptr) {
        const uint32_t waited = kpl::WaitForSingleObject(mutex, stop != nullptr ? 50 : kpl::INFINITE);
        if (waited == kpl::WAIT_FAILED) break;
        if (waited != kpl::WAIT_TIMEOUT) {
            owned = true;
            break;
        }
        if (stop != nullptr && stop->load()) {
            kpl::CloseHandle(mutex);
            return KOM_CONVERSION_FAILED;
        }
    }

    KOM_FILE_CONVERSION_INFO request;
    KDKPtr<KOSThreadEvent> done;
    uint32_t result = KOM_CONVERSION_FAILED;
    if (factory->CreateDocument(nullptr, &request.document) && request.document.IsValid() &&
        KDKThreadFactory->CreateThreadEvent(false, false, &done) && done.IsValid()) {
        request.doneEvent = done.Get();
        request.path = path;
        request.result = KOM_CONVERSION_MADE;
        request.rotation = rotation;
        request.kind = kind;
        if (progress != nullptr)
            request.pageAdded = [progress, eventType](uint32_t pages) {
                KOMIWBNotifyProgress(progress, eventType, 1, 0, pages);
            };
        converter->Convert(&request, stop);
        // The converter has finished with the request when Convert returns; the event says so.
        done->Wait(0xFFFFFFFF);
        result = static_cast<uint32_t>(request.result);
    }

    if (owned) kpl::ReleaseMutex(mutex);
    if (mutex != nullptr) kpl::CloseHandle(mutex);

    if (result == KOM_CONVERSION_DONE && request.document.IsValid()) {
        request.document->ClearUndo();
        request.document->ClearRedo();
        if (documents != nullptr) documents->AddTail(request.document.Get());
    }
    return result;
}
