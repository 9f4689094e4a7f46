#include "KMSModuleGlobals.h"

#include <map>
#include <mutex>
#include <new>

#include "KMSDirectShowPlayerImpl.h"
#include "KMSGeckoPluginPlayerImpl.h"
#include "KMSQuestionPlayerImpl.h"
#include "kos/KOSDebug.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kpl/format.h"

namespace {

std::map<std::u16string, uint32_t>& SupportedTypes()
{
    static std::map<std::u16string, uint32_t> types;
    return types;
}

std::mutex& MakerLock()
{
    static std::mutex lock;
    return lock;
}

KMSRealPlayerMaker& Maker()
{
    static KMSRealPlayerMaker maker;
    return maker;
}

std::u16string Text(KOSString* string) { return string != nullptr ? std::u16string(string->GetBuffer()) : std::u16string(); }

} // namespace

KMSModuleState& KMSModule()
{
    static KMSModuleState state;
    return state;
}

void KMSSetRealPlayerMaker(KMSRealPlayerMaker maker)
{
    std::lock_guard lock(MakerLock());
    Maker() = std::move(maker);
}

KMSMultimediaPlayer* KMSMakeRealPlayer(int32_t kind, KMSMultimediaPlayerImpl* owner)
{
    KMSRealPlayerMaker maker;
    {
        std::lock_guard lock(MakerLock());
        maker = Maker();
    }
    if (maker) return maker(kind, owner);
    if (kind == static_cast<int32_t>(KMS_MEDIA_SOUND) || kind == static_cast<int32_t>(KMS_MEDIA_VIDEO))
        return new (std::nothrow) KMSDirectShowPlayerImpl(owner);
    if (kind == static_cast<int32_t>(KMS_MEDIA_ANIMATION)) return new (std::nothrow) KMSGeckoPluginPlayerImpl(owner);
    if (kind == static_cast<int32_t>(KMS_MEDIA_QUESTION)) return new (std::nothrow) KMSQuestionPlayerImpl(owner);
    return nullptr;
}

// Written only while the module initializes (one thread), read afterwards.
void KMSAddSupportedType(const std::u16string& extension, uint32_t kind) { SupportedTypes()[extension] = kind; }

bool KMSGetSupportedType(const std::u16string& extension, uint32_t* kind)
{
    const auto found = SupportedTypes().find(extension);
    if (found == SupportedTypes().end()) return false;
    *kind = found->second;
    return true;
}

std::vector<std::u16string> KMSListSupportedTypes(uint32_t kinds)
{
    std::vector<std::u16string> names;
    for (const auto& [extension, kind] : SupportedTypes())
        if ((kind & kinds) == kind) names.push_back(extension);
    return names;
}

void KMSClearSupportedTypes() { SupportedTypes().clear(); }

void KMSRegisterSupportedTypes(bool flash)
{
    if (flash) KMSAddSupportedType(u"swf", KMS_MEDIA_ANIMATION);
    for (const char16_t* video : {u"avi", u"mpg", u"mpeg", u"m1v", u"asf", u"wmv", u"mp4", u"m4v", u"divx", u"m2v",
                                  u"rm", u"rmvb", u"mov", u"qt", u"flv", u"3g2", u"3gp", u"ogg", u"ogv"})
        KMSAddSupportedType(video, KMS_MEDIA_VIDEO);
    for (const char16_t* sound :
         {u"wav", u"mpa", u"mp2", u"mp3", u"au", u"aif", u"aiff", u"snd", u"wma", u"m4a", u"aac", u"caf"})
        KMSAddSupportedType(sound, KMS_MEDIA_SOUND);
    KMSAddSupportedType(u"kvq", KMS_MEDIA_QUESTION);
}

std::u16string KMSGetModuleFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_SYSTEM) || !files->GetCurrentDirectory(&folder) || !folder.IsValid())
        return {};
    return Text(folder.Get()) + u"/mediakit";
}

bool KMSEnterClipStore(KOSFileSystem* files, bool create)
{
    if (files == nullptr || !files->ChangeDirectory(KOS_FOLDER_COMMON_DATA)) return false;
    for (const char16_t* folder : {u"mediakit", u"clips"}) {
        if (files->ChangeDirectoryPath(folder)) continue;
        if (!create || !files->CreateDirectory(folder) || !files->ChangeDirectoryPath(folder)) return false;
    }
    return true;
}

std::u16string KMSGetClipStoreFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> folder;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !KMSEnterClipStore(files.Get(), false) || !files->GetCurrentDirectory(&folder) || !folder.IsValid())
        return {};
    return Text(folder.Get());
}

std::u16string KMSMakeCacheFileName(const std::u16string& extension, KOSIO** stream)
{
    if (stream != nullptr) *stream = nullptr;
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSIO> file;
    if (!KDKSystem.IsValid() || !KDKIOFactory.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() || !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP))
        return {};
    files->CreateDirectory(u"multimedia");
    if (!files->ChangeDirectoryPath(u"multimedia")) return {};
    // A folder where no file can be made would keep the search going for ever: give up.
    constexpr int kMostNames = 10000;
    for (int n = 0; n < kMostNames; ++n) {
        const std::u16string name = kpl::Format(u"kavra_cache_%d.%ls", n, extension.c_str());
        KDKPtr<KOSString> path;
        uint32_t attributes = 0;
        if (!files->GetFullPath(name.c_str(), &path) || !path.IsValid()) return {};
        if (files->GetAttributes(path->GetBuffer(), &attributes)) continue;
        if (!file->Open(path->GetBuffer(), KOS_IO_WRITE | KOS_IO_CREATE)) continue;
        if (stream != nullptr) *stream = KMSHandOut(file);
        else file->Close();
        return Text(path.Get());
    }
    return {};
}

void KMSRemoveFile(const std::u16string& path)
{
    KDKPtr<KOSFileSystem> files;
    if (!path.empty() && KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) && files.IsValid())
        files->RemoveFile(path.c_str());
}

uint32_t KMSEventCode(uint32_t group, uint32_t code) { return KOSMakeEventCode(KMSModule().eventType, group, code); }

bool KMSCastEvent(KOSEventSource* source, KOS_EVENT_DATA* record, KOSEventTriggerCallback* trigger)
{
    if (source == nullptr || !KDKEventFactory.IsValid()) {
        delete trigger;
        return false;
    }
    record->context = source;
    record->accessor = KOSEventAccessor;
    KDKPtr<KOSEvent> event;
    const bool made = trigger != nullptr ? KDKEventFactory->CreateTriggerEvent(record, trigger, &event)
                                         : KDKEventFactory->CreateEvent(record, &event);
    if (!made || !event.IsValid()) {
        if (!made) delete trigger;
        return false;
    }
    return source->Cast(event.Get());
}

void KMSSendProgress(KOSEventListener* listener, uint32_t percent)
{
    if (listener == nullptr || !KDKEventFactory.IsValid()) return;
    KMS_PROGRESS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KMSEventCode(3, 0);
    record.value = percent;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event) && event.IsValid()) listener->OnEvent(event.Get());
}

void KMSLog(const char* function, uint32_t level, const void* object, const char16_t* format, const char16_t* text)
{
    if (!KDKDebug.IsValid()) return;
    if (text != nullptr) KDKDebug->Log("mediakit", __LINE__, function, level, KOS_LOG_RING, 0, object, format, text);
    else KDKDebug->Log("mediakit", __LINE__, function, level, KOS_LOG_RING, 0, object, format);
}

std::u16string KMSLower(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}
