// Editor object data as any program of the desktop may put it on the clipboard: the payload
// after the kinds and the object count, read record by record as a paste reads it. Objects,
// shapes and values are made by the object model's own factory; pictures, clips and attachments
// need services this process does not have and read as nothing, their bytes still checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KOMEditorGlobals.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "clipboard/KOMClipboardRecords.h"
#include "kdk/KDKCore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    if (!KOMResolveEventTypes()) abort();
    KOMEditorModule().objectFactory.Attach(KOMObjectFactoryImpl::Create());
    if (!KOMEditorModule().objectFactory.IsValid()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The whole payload: content kind, drop kind, count, records.
    KOMClipboardReader reader(data, size);
    uint32_t kind = 0, drop = 0, count = 0;
    if (!reader.ReadU32(&kind) || !reader.ReadU32(&drop) || !reader.ReadU32(&count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> object;
        if (!reader.LoadKOMObjectFromMemory(&object)) break;
        if (!object.IsValid()) abort();
        // What a paste does with what it read: copy it.
        KDKPtr<KOSObject> copy;
        object->Clone(&copy);
    }
    if (reader.Position() > size) abort();
    return 0;
}
