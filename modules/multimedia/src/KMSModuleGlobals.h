// Module-wide state of the multimedia module (one per process, made by the module's Initialize)
// and the module functions its objects share: the supported-type table, the module's folders,
// cache files and casting the multimedia events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kdk/KDKModule.h"
#include "kms/KMSMultimedia.h"

class KMSAudioPlayerImpl;
class KOSFileSystem;
class KMSMultimediaFactoryImpl;
class KMSMultimediaManagerImpl;
class KMSMultimediaPlayerImpl;

// The module's long-lived objects; null before Initialize and after Uninitialize.
struct KMSModuleState {
    KMSAudioPlayerImpl* audioPlayer = nullptr;
    KMSMultimediaFactoryImpl* factory = nullptr;
    KMSMultimediaManagerImpl* manager = nullptr;
    uint32_t eventType = 0;
    bool flashAvailable = false;
    // Conversion through the outside converter program: off, and nothing sets it.
    bool clipConversion = false;
};
KMSModuleState& KMSModule();

// Makes the real player of a clip kind on the player thread, with the proxy as owner; null for
// a kind it does not play. Without a maker set (tests set their own), sound and video clips get
// the module's video and sound player and Flash movies the Flash host.
using KMSRealPlayerMaker = std::function<KMSMultimediaPlayer*(int32_t kind, KMSMultimediaPlayerImpl* owner)>;
void KMSSetRealPlayerMaker(KMSRealPlayerMaker maker);
KMSMultimediaPlayer* KMSMakeRealPlayer(int32_t kind, KMSMultimediaPlayerImpl* owner);

// The supported-type table: extension (lower case, no full stop) -> kind.
void KMSAddSupportedType(const std::u16string& extension, uint32_t kind);
bool KMSGetSupportedType(const std::u16string& extension, uint32_t* kind);
// Every extension whose kind k satisfies (k & kinds) == k, in ordinal key order.
std::vector<std::u16string> KMSListSupportedTypes(uint32_t kinds);
void KMSClearSupportedTypes();
// Fills the table as Initialize does (Flash first, when available; then video and sound).
void KMSRegisterSupportedTypes(bool flash);

// "<install>/system/mediakit"; empty when the install folder is unknown.
std::u16string KMSGetModuleFolder();
// Moves `files` into the clip store "<common data>/mediakit/clips"; with `create` the missing
// folders are made. False when a folder cannot be entered.
bool KMSEnterClipStore(KOSFileSystem* files, bool create);
// The clip store's full path; empty when it does not exist.
std::u16string KMSGetClipStoreFolder();
// A new, empty file "kavra_cache_<n>.<extension>" in the process's temporary folder
// "multimedia"; empty when none can be made (the search gives up after 10,000 names). With
// `keepOpen` the file is handed back open for writing through `stream`.
std::u16string KMSMakeCacheFileName(const std::u16string& extension, KOSIO** stream = nullptr);
void KMSRemoveFile(const std::u16string& path);

// The multimedia event code of a group and code.
uint32_t KMSEventCode(uint32_t group, uint32_t code);
// Casts a player event (`record` filled but for its code and context) on `source`; the caller
// keeps its reference to the source. With `trigger` the event is a trigger event.
bool KMSCastEvent(KOSEventSource* source, KOS_EVENT_DATA* record, KOSEventTriggerCallback* trigger = nullptr);

// Hands a conversion-progress event (group 3 code 0) of `percent` straight to the listener.
void KMSSendProgress(KOSEventListener* listener, uint32_t percent);

// The module factory's CreateAudioClip; false while the module is not initialized.
bool KMSCreateAudioClip(KOSIO* stream, const char16_t* extension, KMSAudioClip** out);

// Logs through the core's debug service (category 2).
void KMSLog(const char* function, uint32_t level, const void* object, const char16_t* format, const char16_t* text = nullptr);

// Lower-cases ASCII letters.
std::u16string KMSLower(std::u16string text);

// The holder's object with one reference for the caller; the holder keeps its own until it goes.
template <class T>
T* KMSHandOut(const KDKPtr<T>& held)
{
    T* object = held.Get();
    if (object != nullptr) object->AddRef();
    return object;
}
