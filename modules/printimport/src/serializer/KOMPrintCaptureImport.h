// The import that the Word, PowerPoint and PDF serializers share: one print job through the
// module's converter, one import at a time among all the user's processes.
#pragma once

#include <memory>
#include <mutex>

#include "KOMDocumentConverter.h"
#include "kom/KOMObjectFactory.h"

// The module's converter: set while the module's service runs, empty otherwise. An import holds
// its own reference, so a converter stopped meanwhile ends only when the import has returned.
class KOMConverterSlot {
public:
    void Set(std::shared_ptr<KOMDocumentConverter> converter)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_converter = std::move(converter);
    }
    std::shared_ptr<KOMDocumentConverter> Get()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_converter;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<KOMDocumentConverter> m_converter;
};

KOMConverterSlot& KOMModuleConverter();

// The named mutex that keeps two imports from printing at once.
inline constexpr const char* KOM_CAPTURE_MUTEX = "{C8DC7E1D-1022-495f-8A0E-6C8FC64EBED8}";

// Prints `path` through the module's converter into a new document made with `factory`. On 0 the
// document, its undo and redo histories cleared, is appended to `documents`. 1 when no page came
// (or nothing could be printed), 6 when the job failed, was refused, timed out, or no converter
// runs, and once `stop` (when given) is set: the import then ends soon, waiting for another
// import or printing. Each page that comes goes to `progress` (when given) as a progress event
// of type `eventType`, phase 1, with the pages so far as its current count and no total.
uint32_t KOMPrintCaptureLoad(KOSList* documents, const char16_t* path, int32_t kind, int32_t rotation,
                             KOMObjectFactory* factory, const std::atomic<bool>* stop = nullptr,
                             KOSEventListener* progress = nullptr, uint32_t eventType = 0);
