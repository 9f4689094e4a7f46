#include "KMSGeckoPluginPlayerImpl.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "KMSModuleGlobals.h"
#include "KMSMultimediaPlayerImpl.h"
#include "KMSScriptBridge.h"
#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"
#include "kos/KOSIO.h"
#include "kos/KOSString.h"
#include "kpl/text.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kBlockSize = 8192;
constexpr size_t kHeaderBlock = 1024;
constexpr uint8_t kKeyShift = 78;
constexpr uint8_t kKeyControl = 79;

// The process's one plug-in: the library, both function tables and its shut-down entry. Only
// loading and shutting down take the lock; the tables are written before any instance exists.
struct PluginHost {
    std::mutex lock;
    void* library = nullptr;
    bool ready = false; // loaded and initialised without failure
    NPNetscapeFuncs browser{};
    NPPluginFuncs plugin{};
    NP_ShutdownFunc shutdown = nullptr;
    uint32_t initializations = 0;
};

PluginHost& Host()
{
    static PluginHost host;
    return host;
}

NPPluginFuncs& Plugin() { return Host().plugin; }

// Logs a line whose argument is narrow text.
void LogNarrow(const char* function, uint32_t level, const void* object, const char16_t* format, const char* text)
{
    if (KDKDebug.IsValid()) KDKDebug->Log("mediakit", __LINE__, function, level, KOS_LOG_RING, 0, object, format, text);
}

void LogNumber(const char* function, uint32_t level, const void* object, const char16_t* format, int value)
{
    if (KDKDebug.IsValid()) KDKDebug->Log("mediakit", __LINE__, function, level, KOS_LOG_RING, 0, object, format, value);
}

// The desktop's window system, a reference of the caller's; null when the core has none.
KWSWindowSystem* AcquireWindowSystem()
{
    KDKPtr<KOSInterface> service;
    KWSWindowSystem* windows = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KWSWindowSystem, &service) && service.IsValid())
        service->QueryInterface(&IID_KWSWindowSystem, reinterpret_cast<void**>(&windows));
    return windows;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// ---- browser functions ----

KMSGeckoPluginPlayerCommonImpl* PlayerOf(NPP instance) { return KMSGeckoPluginPlayerCommonImpl::FromInstance(instance); }

NPError NGetURLNotify(NPP instance, const char* url, const char* target, void* notifyData)
{
    KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance);
    return player != nullptr ? player->GetURLNotify(url, target, notifyData) : NPERR_INVALID_INSTANCE_ERROR;
}
NPError NGetURL(NPP instance, const char* url, const char* target) { return NGetURLNotify(instance, url, target, nullptr); }
NPError NPostURLNotify(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file,
                       void* notifyData)
{
    KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance);
    return player != nullptr ? player->PostURLNotify(url, target, len, buf, file, notifyData)
                             : NPERR_INVALID_INSTANCE_ERROR;
}
NPError NPostURL(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file)
{
    return NPostURLNotify(instance, url, target, len, buf, file, nullptr);
}
NPError NRequestRead(NPStream*, void*) { return NPERR_STREAM_NOT_SEEKABLE; }
NPError NNewStream(NPP instance, NPMIMEType, const char*, NPStream**)
{
    return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}
int32_t NWrite(NPP, NPStream*, int32_t, void*) { return 0; }
NPError NDestroyStream(NPP instance, NPStream*, NPReason)
{
    return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}
void NStatus(NPP, const char*) {}
const char* NUserAgent(NPP)
{
    return "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.1.3) Gecko/20090824 Firefox/3.5.3 (.NET CLR "
           "3.5.30729)";
}
void* NMemAlloc(uint32_t size) { return size == 0 ? nullptr : std::malloc(size); }
void NMemFree(void* pointer) { std::free(pointer); }
uint32_t NMemFlush(uint32_t) { return 0; }
void NReloadPlugins(NPBool) {}
void* NGetJavaEnv() { return nullptr; }
void* NGetJavaPeer(NPP) { return nullptr; }

NPError NGetValue(NPP instance, int32_t variable, void* value)
{
    KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance);
    if (player == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    switch (variable) {
    case NPNVxDisplay:
    case NPNVnetscapeWindow:
    case NPNVserviceManager:
    case NPNVDOMElement:
    case NPNVDOMWindow:
        return NPERR_GENERIC_ERROR;
    case NPNVxtAppContext:
        return NPERR_NO_ERROR;
    case NPNVjavascriptEnabledBool:
    case NPNVSupportsWindowless:
        if (value != nullptr) *static_cast<uint32_t*>(value) = 1;
        return NPERR_NO_ERROR;
    case NPNVasdEnabledBool:
    case NPNVisOfflineBool:
        if (value != nullptr) *static_cast<uint32_t*>(value) = 0;
        return NPERR_NO_ERROR;
    case NPNVWindowNPObject:
        if (value != nullptr) *static_cast<NPObject**>(value) = player->WindowObject();
        return NPERR_NO_ERROR;
    case NPNVPluginElementNPObject:
        if (value != nullptr) *static_cast<NPObject**>(value) = nullptr;
        return NPERR_GENERIC_ERROR;
    default:
        return NPERR_NO_ERROR; // the platform's values: none, value untouched
    }
}

NPError NSetValue(NPP instance, int32_t, void*)
{
    // Whatever the plug-in declares, the host renders windowless.
    return PlayerOf(instance) == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}

void NInvalidateRect(NPP instance, NPRect* rect)
{
    KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance);
    if (player != nullptr && rect != nullptr) player->InvalidateRect(*rect);
}
void NInvalidateRegion(NPP instance, void*)
{
    if (KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance)) player->InvalidateRegion();
}
void NForceRedraw(NPP instance)
{
    if (KMSGeckoPluginPlayerCommonImpl* player = PlayerOf(instance)) player->ForceRedraw();
}
void NSetException(NPObject*, const char*) {}
void NPushPopups(NPP, NPBool) {}
void NPopPopups(NPP) {}
// An asynchronous call is never run.
void NAsyncCall(NPP, void (*)(void*), void*) {}
bool NConstruct(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }
NPError NGetValueForURL(NPP, int32_t, const char*, char**, uint32_t*) { return NPERR_NO_ERROR; }
NPError NSetValueForURL(NPP, int32_t, const char*, const char*, uint32_t) { return NPERR_NO_ERROR; }
NPError NGetAuthenticationInfo(NPP, const char*, const char*, int32_t, const char*, const char*, char**, uint32_t*,
                               char**, uint32_t*)
{
    return NPERR_NO_ERROR;
}

void FillBrowserTable(NPNetscapeFuncs& t)
{
    std::memset(&t, 0, sizeof t);
    t.size = KMS_NP_BROWSER_FUNCS_SIZE;
    t.version = KMS_NP_BROWSER_FUNCS_VERSION;
    t.geturl = NGetURL;
    t.posturl = NPostURL;
    t.requestread = NRequestRead;
    t.newstream = NNewStream;
    t.write = NWrite;
    t.destroystream = NDestroyStream;
    t.status = NStatus;
    t.uagent = NUserAgent;
    t.memalloc = NMemAlloc;
    t.memfree = NMemFree;
    t.memflush = NMemFlush;
    t.reloadplugins = NReloadPlugins;
    t.getJavaEnv = NGetJavaEnv;
    t.getJavaPeer = NGetJavaPeer;
    t.geturlnotify = NGetURLNotify;
    t.posturlnotify = NPostURLNotify;
    t.getvalue = NGetValue;
    t.setvalue = NSetValue;
    t.invalidaterect = NInvalidateRect;
    t.invalidateregion = NInvalidateRegion;
    t.forceredraw = NForceRedraw;
    t.getstringidentifier = KMSGetStringIdentifier;
    t.getstringidentifiers = KMSGetStringIdentifiers;
    t.getintidentifier = KMSGetIntIdentifier;
    t.identifierisstring = KMSIdentifierIsString;
    t.utf8fromidentifier = KMSUTF8FromIdentifier;
    t.intfromidentifier = KMSIntFromIdentifier;
    t.createobject = KMSCreateObject;
    t.retainobject = KMSRetainObject;
    t.releaseobject = KMSReleaseObject;
    t.invoke = KMSInvoke;
    t.invokeDefault = KMSInvokeDefault;
    t.evaluate = KMSEvaluate;
    t.getproperty = KMSGetProperty;
    t.setproperty = KMSSetProperty;
    t.removeproperty = KMSRemoveProperty;
    t.hasproperty = KMSHasProperty;
    t.hasmethod = KMSHasMethod;
    t.releasevariantvalue = KMSReleaseVariantValue;
    t.setexception = NSetException;
    t.pushpopupsenabledstate = NPushPopups;
    t.poppopupsenabledstate = NPopPopups;
    t.enumerate = KMSEnumerate;
    t.pluginthreadasynccall = NAsyncCall;
    t.construct = NConstruct;
    t.getvalueforurl = NGetValueForURL;
    t.setvalueforurl = NSetValueForURL;
    t.getauthenticationinfo = NGetAuthenticationInfo;
}

// NP_GetEntryPoints, NP_Initialize, then Flash_DisableLocalSecurity; a library lacking any of
// them fails before anything is called.
bool InitializePlugin(PluginHost& host)
{
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(host.library, "NP_Initialize"));
    auto entryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(host.library, "NP_GetEntryPoints"));
    auto disable = reinterpret_cast<Flash_DisableLocalSecurityFunc>(dlsym(host.library, "Flash_DisableLocalSecurity"));
    host.shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(host.library, "NP_Shutdown"));
    if (initialize == nullptr || entryPoints == nullptr || disable == nullptr) return false;
    if (entryPoints(&host.plugin) != NPERR_NO_ERROR) return false;
    if (initialize(&host.browser) != NPERR_NO_ERROR) return false;
    disable();
    return true;
}

// Answers whether it failed. After a failed initialisation the library stays loaded and every
// later open fails without calling the plug-in again.
bool EnsurePluginLoaded()
{
    PluginHost& host = Host();
    std::lock_guard lock(host.lock);
    if (host.library != nullptr) return !host.ready;
    host.library = KMSGeckoPluginPlayerImpl::LoadPluginLibrary();
    if (host.library == nullptr) return true;
    std::memset(&host.plugin, 0, sizeof host.plugin);
    host.plugin.size = KMS_NP_PLUGIN_FUNCS_SIZE;
    FillBrowserTable(host.browser);
    ++host.initializations;
    if (!InitializePlugin(host)) return true;
    if (!KMSInitializeJavascript()) return true;
    host.ready = true;
    return false;
}

// The bits of a bit stream, most significant first.
struct BitReader {
    const uint8_t* bytes;
    size_t count;
    size_t bit = 0;
    uint32_t Read(uint32_t n)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit)
            value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
        return value;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

bool KMSParseSwfHeader(const uint8_t* bytes, size_t count, KMSSwfHeader* out)
{
    if (bytes == nullptr || count < 14) return false;
    std::vector<uint8_t> inflated;
    const uint8_t* body = nullptr;
    size_t length = 0;
    if (std::memcmp(bytes, "FWS", 3) == 0) {
        body = bytes + 8;
        length = count - 8;
    } else if (std::memcmp(bytes, "CWS", 3) == 0) {
        // Only the start of the compressed file is here: take whatever it inflates to.
        inflated.resize(4 * count);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        z.next_in = const_cast<Bytef*>(bytes + 8);
        z.avail_in = static_cast<uInt>(count - 8);
        z.next_out = inflated.data();
        z.avail_out = static_cast<uInt>(inflated.size());
        inflate(&z, Z_SYNC_FLUSH);
        length = z.total_out;
        inflateEnd(&z);
        body = inflated.data();
    } else {
        return false;
    }
    if (length < 1) return false;
    BitReader bits{body, length};
    const uint32_t b = bits.Read(5);
    const size_t rectBytes = (5 + 4 * static_cast<size_t>(b) + 7) / 8;
    // The rectangle and the two bytes of the rate must both be there.
    if (length < rectBytes + 2) return false;
    bits.Read(b);
    const uint32_t xmax = bits.Read(b);
    bits.Read(b);
    const uint32_t ymax = bits.Read(b);
    const double width = xmax / 1440.0 * 72.0;
    const double height = ymax / 1440.0 * 72.0;
    double scale = 1;
    if (width > 1024) scale = width / 1024;
    if (height > 768 && height / 768 > scale) scale = height / 768;
    out->width = static_cast<float>(width / scale);
    out->height = static_cast<float>(height / scale);
    out->rate = body[rectBytes + 1] + body[rectBytes] / 256.0;
    return true;
}

uint32_t KMSFrameInterval(double rate)
{
    if (!(rate > 0)) return 1000;
    const double interval = 1000.0 / rate;
    if (interval < 1) return 1;
    return interval >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(interval);
}

void KMSRecoverAlpha(uint32_t* black, const uint32_t* white, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t& b = black[i];
        const uint32_t w = white[i];
        if (b == w) {
            b |= 0xFF000000u;
            continue;
        }
        if (w == 0x00FFFFFFu && b == 0) continue;
        uint32_t alpha = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t estimate = ((b >> shift) & 0xFF) + 255 - ((w >> shift) & 0xFF);
            alpha = std::max(alpha, estimate);
        }
        alpha = std::min<uint32_t>(alpha, 255);
        uint32_t pixel = alpha << 24;
        for (int shift = 0; shift <= 16; shift += 8) {
            uint32_t channel = (b >> shift) & 0xFF;
            if (alpha >= 1 && alpha <= 254) channel = channel * 255 / alpha;
            pixel |= std::min<uint32_t>(channel, 255) << shift;
        }
        b = pixel;
    }
}

void KMSShutdownPluginHost()
{
    PluginHost& host = Host();
    std::lock_guard lock(host.lock);
    if (host.library == nullptr) return;
    if (host.shutdown != nullptr && host.ready) host.shutdown();
    KMSEndJavascript();
    dlclose(host.library);
    host.library = nullptr;
    host.ready = false;
    host.shutdown = nullptr;
    std::memset(&host.plugin, 0, sizeof host.plugin);
    std::memset(&host.browser, 0, sizeof host.browser);
}

uint32_t KMSPluginInitializeCount()
{
    std::lock_guard lock(Host().lock);
    return Host().initializations;
}

// ---- KMSGeckoPluginPlayerCommonImpl ----

KMSGeckoPluginPlayerCommonImpl::KMSGeckoPluginPlayerCommonImpl(KMSMultimediaPlayerImpl* owner) : m_owner(owner)
{
    m_windowObject.object._class = KMSWindowObjectClass();
    m_windowObject.object.referenceCount = 1;
    m_windowObject.player = this;
}

KMSGeckoPluginPlayerCommonImpl::~KMSGeckoPluginPlayerCommonImpl() { Close(); }

uint32_t KMSGeckoPluginPlayerCommonImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSGeckoPluginPlayerCommonImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaPlayer && *id != IID_KMSGeckoPluginPlayer)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaPlayer*>(this);
    return true;
}

KMSGeckoPluginPlayerCommonImpl* KMSGeckoPluginPlayerCommonImpl::FromInstance(NPP instance)
{
    return instance != nullptr ? static_cast<KMSGeckoPluginPlayerCommonImpl*>(instance->ndata) : nullptr;
}

bool KMSGeckoPluginPlayerCommonImpl::SetSize(KMS_SIZE size)
{
    const float width = std::max(1.0f, std::ceil(size.width));
    const float height = std::max(1.0f, std::ceil(size.height));
    if (!(width < 65536) || !(height < 65536)) return false;
    if (width == m_size.width && height == m_size.height) return false;
    m_size = {width, height};
    FreeSurfaces();
    if (!CreateSurfaces()) return false;
    RequestOwnerRedraw();
    return true;
}

uint32_t KMSGeckoPluginPlayerCommonImpl::Open(KMSMultimediaClip* clip, const char16_t* parameters)
{
    if (clip == nullptr) return KMS_OPEN_FAILED;
    {
        KOSObject* copy = nullptr;
        if (clip->Clone(&copy) && copy != nullptr) m_clip.Attach(static_cast<KMSMultimediaClip*>(copy));
        else m_clip = clip;
    }
    if (parameters != nullptr && *parameters != 0) m_baseFolder = parameters;
    else m_baseFolder.clear();
    m_stream.Attach(m_clip->OpenStream());
    if (!m_stream.IsValid()) return KMS_OPEN_FAILED;
    if (EnsurePluginLoaded()) return KMS_OPEN_FAILED;
    if (!KMSCreateJavascriptContext(this, &m_scriptContext, &m_scriptGlobal)) {
        Close();
        return KMS_OPEN_FAILED;
    }
    KDKPtr<KOSString> name;
    m_movieUrl = m_stream->GetName(&name) && name.IsValid() ? kpl::ToUtf8(name->GetBuffer()) : std::string();

    m_instance.ndata = this;
    m_instance.pdata = nullptr;
    uint32_t result = KMS_OPEN_FAILED;
    char wmode[] = "wmode", scale[] = "scale", access[] = "allowScriptAccess";
    char transparent[] = "transparent", exactfit[] = "exactfit", always[] = "always";
    char* names[] = {wmode, scale, access};
    char* values[] = {transparent, exactfit, always};
    const NPError made = Plugin().newp != nullptr
                             ? Plugin().newp(m_mimeType.data(), &m_instance, NP_EMBED, 3, names, values, nullptr)
                             : NPERR_GENERIC_ERROR;
    if (made != NPERR_NO_ERROR) {
        m_instance.ndata = nullptr; // no instance was made: nothing to destroy
        KMSLog("KMSGeckoPluginPlayerCommonImpl::Open", 2, this, u"Failed to allocate new instance");
    } else {
        if (Plugin().getvalue != nullptr) Plugin().getvalue(&m_instance, NPPVpluginScriptableNPObject, &m_pluginObject);
        KMSSwfHeader header;
        if (m_pluginObject != nullptr && m_stream.IsValid() && ReadSwfHeader(&header) &&
            !(header.width > -0.0001f && header.width < 0.0001f) && !(header.height > -0.0001f && header.height < 0.0001f)) {
            SetSize({header.width, header.height});
            if (SendClipData()) {
                Play();
                StartFrameTimer(header.rate);
                result = KMS_OPEN_OK;
            }
        }
    }
    if (result == KMS_OPEN_OK) return result;
    Close();
    return KMS_OPEN_FAILED;
}

bool KMSGeckoPluginPlayerCommonImpl::Close()
{
    if (HasInstance()) {
        KMSReleaseObject(m_pluginObject);
        m_pluginObject = nullptr;
        if (Plugin().destroy != nullptr) Plugin().destroy(&m_instance, nullptr);
        m_instance.pdata = nullptr;
        m_instance.ndata = nullptr;
        m_baseFolder.clear();
    }
    KMSDestroyJavascriptContext(&m_scriptContext, &m_scriptGlobal);
    m_stream.Release();
    m_clip.Release();
    return true;
}

bool KMSGeckoPluginPlayerCommonImpl::ReadSwfHeader(KMSSwfHeader* out)
{
    uint32_t position = 0, size = 0, done = 0;
    m_stream->GetPosition(&position);
    bool ok = false;
    if (m_stream->GetSize(&size) && m_stream->SetPosition(0)) {
        std::vector<uint8_t> block(std::min<size_t>(size, kHeaderBlock));
        if (!block.empty() && m_stream->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &done))
            ok = KMSParseSwfHeader(block.data(), std::min<size_t>(done, block.size()), out);
    }
    m_stream->SetPosition(position);
    return ok;
}

bool KMSGeckoPluginPlayerCommonImpl::SendClipData()
{
    std::string url = m_movieUrl;
    if (!m_baseFolder.empty()) {
        const char16_t separator = KDKSystem.IsValid() ? KDKSystem->GetPathSeparator() : u'/';
        url = kpl::ToUtf8(m_baseFolder + separator);
    }
    return SendDataToPlugin(m_stream.Get(), url, m_mimeType.c_str(), nullptr);
}

bool KMSGeckoPluginPlayerCommonImpl::SendDataToPlugin(KOSIO* stream, const std::string& url, const char* mimeType,
                                                      void* notifyData)
{
    NPPluginFuncs& plugin = Plugin();
    NPStream record{m_instance.pdata, m_instance.ndata, url.c_str(), 0, 0, notifyData, nullptr};
    uint16_t type = NP_NORMAL;
    bool succeeded = false;
    std::string mime = mimeType != nullptr ? mimeType : "";
    if (plugin.newstream == nullptr || plugin.newstream(&m_instance, mime.data(), &record, 0, &type) != NPERR_NO_ERROR) {
        KMSLog("KMSGeckoPluginPlayerCommonImpl::SendDataToPlugin", 2, this, u"Failed to open new data stream");
    } else if (type != NP_NORMAL) {
        LogNumber("KMSGeckoPluginPlayerCommonImpl::SendDataToPlugin", 2, this, u"Unsupported type %d", type);
        if (plugin.destroystream != nullptr) plugin.destroystream(&m_instance, &record, NPRES_DONE);
    } else {
        std::vector<uint8_t> block(kBlockSize);
        uint32_t offset = 0;
        bool broken = false;
        while (!broken && plugin.write != nullptr && plugin.writeready != nullptr) {
            uint32_t got = 0;
            if (!stream->Read(block.data(), 1, kBlockSize, &got) || got == 0) break;
            got = std::min(got, kBlockSize);
            const int32_t ready = plugin.writeready(&m_instance, &record);
            uint32_t at = 0;
            while (at < got) {
                // A plug-in that takes nothing (or answers an error) ends the stream.
                if (ready <= 0) {
                    broken = true;
                    break;
                }
                const int32_t length = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(ready), got - at));
                const int32_t wrote = plugin.write(&m_instance, &record, static_cast<int32_t>(offset), length, block.data() + at);
                if (wrote <= 0) {
                    broken = true;
                    break;
                }
                const uint32_t taken = std::min<uint32_t>(static_cast<uint32_t>(wrote), static_cast<uint32_t>(length));
                at += taken;
                offset += taken;
            }
            if (!broken) succeeded = true;
        }
        if (plugin.destroystream != nullptr) plugin.destroystream(&m_instance, &record, broken ? NPRES_NETWORK_ERR : NPRES_DONE);
    }
    if (notifyData != nullptr && plugin.urlnotify != nullptr)
        plugin.urlnotify(&m_instance, url.c_str(), succeeded ? NPRES_DONE : NPRES_NETWORK_ERR, notifyData);
    return succeeded;
}

KOSIO* KMSGeckoPluginPlayerCommonImpl::OpenBaseFolderFile(const std::string& url)
{
    namespace fs = std::filesystem;
    if (m_baseFolder.empty() || !KDKIOFactory.IsValid()) return nullptr;
    std::string path = url;
    if (StartsWithNoCase(path, "file://")) path = path.substr(7);
    else if (path.find("://") != std::string::npos) return nullptr;
    if (path.empty()) return nullptr;
    std::error_code error;
    const fs::path base = fs::canonical(fs::path(kpl::ToUtf8(m_baseFolder)), error);
    if (error) return nullptr;
    const fs::path wanted = path[0] == '/' ? fs::path(path) : base / path;
    // Links and ".." are resolved first: what is read must lie inside the base folder.
    const fs::path resolved = fs::weakly_canonical(wanted, error);
    if (error) return nullptr;
    const std::string inside = base.string() + "/";
    if (resolved.string().compare(0, inside.size(), inside) != 0 || !fs::is_regular_file(resolved, error)) return nullptr;
    KOSIO* file = nullptr;
    if (!KDKIOFactory->CreateFileIO(&file) || file == nullptr) return nullptr;
    if (!file->Open(kpl::FromUtf8(resolved.string()).c_str(), KOS_IO_READ)) {
        file->Release();
        return nullptr;
    }
    return file;
}

NPError KMSGeckoPluginPlayerCommonImpl::GetURLNotify(const char* url, const char* target, void* notifyData)
{
    if (!HasInstance()) return NPERR_INVALID_INSTANCE_ERROR;
    const std::string address = url != nullptr ? url : "";
    if (target != nullptr) {
        if (std::strcmp(target, "_blank") != 0 && std::strcmp(target, "_new") != 0) return NPERR_GENERIC_ERROR;
        // Only web pages go to the desktop's opener, never files or programs.
        if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return NPERR_GENERIC_ERROR;
        KDKPtr<KWSWindowSystem> windows;
        windows.Attach(AcquireWindowSystem());
        if (!windows.IsValid()) return NPERR_GENERIC_ERROR;
        return windows->OpenDocument(kpl::FromUtf8(address).c_str()) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    }
    // The movie's companion folder in the clip store, named as the movie.
    if (m_baseFolder.empty()) {
        const size_t slash = m_movieUrl.find_last_of("/\\");
        const size_t dot = m_movieUrl.rfind('.');
        if (slash != std::string::npos && dot != std::string::npos && dot > slash + 1) {
            const std::string name = m_movieUrl.substr(slash + 1, dot - slash - 1);
            const std::u16string folder = KMSGetClipStoreFolder();
            std::error_code error;
            if (!folder.empty() && name[0] != '.') {
                const std::filesystem::path companion = std::filesystem::path(kpl::ToUtf8(folder)) / name;
                if (std::filesystem::is_directory(companion, error)) m_baseFolder = kpl::FromUtf8(companion.string());
            }
        }
    }
    KDKPtr<KOSIO> stream;
    stream.Attach(OpenBaseFolderFile(address));
    if (stream.IsValid()) return SendDataToPlugin(stream.Get(), address, "", notifyData) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    LogNarrow("KMSGeckoPluginPlayerCommonImpl::GetURLNotify", 2, this, u"GetURLNotify: Error loading file %hs\n",
              address.c_str());
    return NPERR_GENERIC_ERROR;
}

NPError KMSGeckoPluginPlayerCommonImpl::PostURLNotify(const char*, const char* target, uint32_t, const char*,
                                                      NPBool file, void*)
{
    if (!HasInstance()) return NPERR_INVALID_INSTANCE_ERROR;
    if (target != nullptr) return NPERR_GENERIC_ERROR;
    // A movie may not upload files of the machine.
    if (file) return NPERR_GENERIC_ERROR;
    // Bodies go only to a network stream, and no network stream factory is registered.
    return NPERR_GENERIC_ERROR;
}

void KMSGeckoPluginPlayerCommonImpl::RequestOwnerRedraw()
{
    m_redrawPending = true;
    if (m_owner != nullptr) m_owner->RequestRedraw();
}

void KMSGeckoPluginPlayerCommonImpl::InvalidateRect(const NPRect& rect)
{
    m_dirty.top = std::min(m_dirty.top, rect.top);
    m_dirty.left = std::min(m_dirty.left, rect.left);
    m_dirty.bottom = std::max(m_dirty.bottom, rect.bottom);
    m_dirty.right = std::max(m_dirty.right, rect.right);
    m_needsRender = true;
}

void KMSGeckoPluginPlayerCommonImpl::InvalidateRegion()
{
    m_dirty = {0, 0, static_cast<uint16_t>(m_size.height), static_cast<uint16_t>(m_size.width)};
    m_needsRender = true;
}

void KMSGeckoPluginPlayerCommonImpl::ForceRedraw()
{
    InvalidateRegion();
    RequestOwnerRedraw();
}

void KMSGeckoPluginPlayerCommonImpl::Draw(KGSGraphics* graphics)
{
    if (m_frameImage.IsValid()) {
        RenderFrame();
        if (graphics != nullptr)
            graphics->DrawImageStretched(m_frameImage.Get(), 0, 0, static_cast<float>(m_frameImage->GetWidth()),
                                         static_cast<float>(m_frameImage->GetHeight()));
    }
    m_redrawPending = false;
}

uint32_t KMSGeckoPluginPlayerCommonImpl::GetKeyState(uint8_t) { return 0; }

uint32_t KMSGeckoPluginPlayerCommonImpl::Modifiers()
{
    uint32_t flags = 0;
    if (GetKeyState(kKeyControl) & 1) flags |= NP_MK_CONTROL;
    if (GetKeyState(kKeyShift) & 1) flags |= NP_MK_SHIFT;
    return flags;
}

void KMSGeckoPluginPlayerCommonImpl::SendEvent(uint16_t message, uint32_t wParam, uint32_t lParam)
{
    if (!HasInstance() || Plugin().event == nullptr) return;
    NPEvent event{message, wParam, lParam};
    Plugin().event(&m_instance, &event);
}

namespace {
uint32_t Position(float x, float y)
{
    const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    return (static_cast<uint32_t>(iy) << 16) | (static_cast<uint32_t>(ix) & 0xFFFFu);
}
} // namespace

void KMSGeckoPluginPlayerCommonImpl::SendButton(uint8_t key, uint16_t left, uint16_t middle, float x, float y)
{
    if (key == KWS_KEY_LEFT_BUTTON) SendEvent(left, NP_MK_LBUTTON | Modifiers(), Position(x, y));
    else if (key == KWS_KEY_MIDDLE_BUTTON) SendEvent(middle, NP_MK_MBUTTON | Modifiers(), Position(x, y));
    else SendEvent(0, Modifiers(), Position(x, y));
}

void KMSGeckoPluginPlayerCommonImpl::OnMouseMove(uint8_t key, float x, float y)
{
    if (!HasInstance()) return;
    const uint32_t flags = key == KWS_KEY_LEFT_BUTTON ? NP_MK_LBUTTON : key == KWS_KEY_MIDDLE_BUTTON ? NP_MK_MBUTTON : 0;
    SendEvent(NP_WM_MOUSEMOVE, flags | Modifiers(), Position(x, y));
}

void KMSGeckoPluginPlayerCommonImpl::OnMouseDown(uint8_t key, float x, float y)
{
    if (!HasInstance() || key == KWS_KEY_RIGHT_BUTTON) return;
    OnMouseMove(0, x, y);
    SendButton(key, NP_WM_LBUTTONDOWN, NP_WM_MBUTTONDOWN, x, y);
}

void KMSGeckoPluginPlayerCommonImpl::OnMouseUp(uint8_t key, float x, float y)
{
    if (!HasInstance() || key == KWS_KEY_RIGHT_BUTTON) return;
    SendButton(key, NP_WM_LBUTTONUP, NP_WM_MBUTTONUP, x, y);
}

void KMSGeckoPluginPlayerCommonImpl::OnMouseClick(uint8_t key, float x, float y)
{
    if (!HasInstance() || key == KWS_KEY_RIGHT_BUTTON) return;
    OnMouseDown(key, x, y);
    OnMouseUp(key, x, y);
}

void KMSGeckoPluginPlayerCommonImpl::OnMouseDoubleClick(uint8_t key, float x, float y)
{
    if (!HasInstance() || key == KWS_KEY_RIGHT_BUTTON) return;
    SendButton(key, NP_WM_LBUTTONDBLCLK, NP_WM_MBUTTONDBLCLK, x, y);
}

// Key codes outside the key table send virtual key 0.
void KMSGeckoPluginPlayerCommonImpl::OnKeyDown(uint8_t key) { SendEvent(NP_WM_KEYDOWN, KWSVirtualKeyOf(key), 0x01500001u); }
void KMSGeckoPluginPlayerCommonImpl::OnKeyUp(uint8_t key) { SendEvent(NP_WM_KEYUP, KWSVirtualKeyOf(key), 0xC1500001u); }
void KMSGeckoPluginPlayerCommonImpl::OnChar(char16_t character) { SendEvent(NP_WM_CHAR, character, 0); }
void KMSGeckoPluginPlayerCommonImpl::OnFocusChanged(bool focused)
{
    SendEvent(focused ? NP_WM_SETFOCUS : NP_WM_KILLFOCUS, 0, 0);
}

bool KMSGeckoPluginPlayerCommonImpl::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_owner != nullptr && m_owner->GetEventSource(out);
}

// ---- the movie's script functions ----

bool KMSGeckoPluginPlayerCommonImpl::CallJavascriptMethod(const char* name, const NPVariant* arguments, uint32_t count,
                                                          NPVariant* result)
{
    return KMSCallJavascriptMethod(m_scriptContext, m_scriptGlobal, name, arguments, count, result);
}

bool KMSGeckoPluginPlayerCommonImpl::Evaluate(const NPString& script, NPVariant* result)
{
    return KMSEvaluateScript(m_scriptContext, m_scriptGlobal, script, result);
}

bool KMSGeckoPluginPlayerCommonImpl::CallMovie(const char* function, const std::vector<std::string>& arguments,
                                               NPVariant* result)
{
    if (m_pluginObject == nullptr || m_pluginObject->_class == nullptr) return false;
    NPClass* type = m_pluginObject->_class;
    const NPIdentifier id = KMSGetStringIdentifier(function);
    if (type->hasMethod == nullptr || type->invoke == nullptr || !type->hasMethod(m_pluginObject, id)) return false;
    std::vector<NPVariant> values(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        values[i].type = NPVariantType_String;
        values[i].value.stringValue = {arguments[i].c_str(), static_cast<uint32_t>(arguments[i].size())};
    }
    result->type = NPVariantType_Void;
    result->value.objectValue = nullptr;
    return type->invoke(m_pluginObject, id, values.data(), static_cast<uint32_t>(values.size()), result);
}

bool KMSGeckoPluginPlayerCommonImpl::SendCommand(const char16_t* command)
{
    NPVariant result;
    if (!CallMovie("SendKavraCommand", {kpl::ToUtf8(command != nullptr ? command : u"")}, &result)) return false;
    KMSReleaseVariantValue(&result);
    return true;
}

bool KMSGeckoPluginPlayerCommonImpl::SetProperty(const char16_t* name, const char16_t* value)
{
    NPVariant result;
    if (!CallMovie("SetKavraProperty",
                   {kpl::ToUtf8(name != nullptr ? name : u""), kpl::ToUtf8(value != nullptr ? value : u"")}, &result))
        return false;
    KMSReleaseVariantValue(&result);
    ForceRedraw();
    return true;
}

bool KMSGeckoPluginPlayerCommonImpl::GetProperty(const char16_t* name, KOSString** value)
{
    if (value == nullptr) return false;
    NPVariant result;
    if (!CallMovie("GetKavraProperty", {kpl::ToUtf8(name != nullptr ? name : u"")}, &result)) return false;
    std::u16string text;
    char buffer[64];
    switch (result.type) {
    case NPVariantType_Void:
        text = u"<void>";
        break;
    case NPVariantType_Bool:
        text = result.value.boolValue ? u"1" : u"0";
        break;
    case NPVariantType_Int32:
        std::snprintf(buffer, sizeof buffer, "%d", result.value.intValue);
        text = kpl::FromUtf8(buffer);
        break;
    case NPVariantType_Double:
        std::snprintf(buffer, sizeof buffer, "%f", result.value.doubleValue);
        text = kpl::FromUtf8(buffer);
        break;
    case NPVariantType_String:
        if (result.value.stringValue.UTF8Characters != nullptr)
            text = kpl::FromUtf8(std::string(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length));
        break;
    case NPVariantType_Object:
        std::snprintf(buffer, sizeof buffer, "%p", static_cast<void*>(result.value.objectValue));
        text = kpl::FromUtf8(buffer);
        break;
    default:
        break; // null: no value
    }
    KMSReleaseVariantValue(&result);
    if (text.empty() || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateString(text.c_str(), value) && *value != nullptr;
}

// ---- KMSGeckoPluginPlayerImpl ----

KMSGeckoPluginPlayerImpl::KMSGeckoPluginPlayerImpl(KMSMultimediaPlayerImpl* owner) : KMSGeckoPluginPlayerCommonImpl(owner)
{
    m_windowSystem = AcquireWindowSystem();
}

KMSGeckoPluginPlayerImpl::~KMSGeckoPluginPlayerImpl()
{
    StopFrameTimer();
    FreeSurfaces();
    if (m_windowSystem != nullptr) m_windowSystem->Release();
    m_windowSystem = nullptr;
    Close();
}

void* KMSGeckoPluginPlayerImpl::LoadPluginLibrary()
{
    const std::u16string module = KMSGetModuleFolder();
    std::error_code error;
    const std::string folder = kpl::ToUtf8(module) + "/flash";
    if (module.empty() || !std::filesystem::is_directory(folder, error)) {
        KMSLog("KMSGeckoPluginPlayerImpl::LoadPluginLibrary", 2, nullptr, u"Unable to Load Flash File");
        return nullptr;
    }
    const std::string path = folder + "/FlashPlayer.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr)
        KMSLog("KMSGeckoPluginPlayerImpl::LoadPluginLibrary", 1, nullptr, u"Loaded Flash File: %s",
               kpl::FromUtf8(path).c_str());
    return library;
}

bool KMSGeckoPluginPlayerImpl::IsPluginAvailable()
{
    void* library = LoadPluginLibrary();
    if (library == nullptr) return false;
    const bool has = dlsym(library, "NP_Initialize") != nullptr;
    dlclose(library);
    return has;
}

bool KMSGeckoPluginPlayerImpl::CreateSurfaces()
{
    const auto w = static_cast<int32_t>(std::floor(m_size.width));
    const auto h = static_cast<int32_t>(std::floor(m_size.height));
    if (w <= 0 || h <= 0 || !KDKGraphicsFactory.IsValid()) return false;
    m_dc = kpl::CreateCompatibleDC(nullptr);
    kpl::BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = kpl::BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<kpl::DWORD>(4 * w * h);
    void* black = nullptr;
    void* white = nullptr;
    m_black = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &black, nullptr, 0);
    m_white = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &white, nullptr, 0);
    m_blackBits = static_cast<uint32_t*>(black);
    m_whiteBits = static_cast<uint32_t*>(white);
    m_frameImage.Release();
    KGSBitmapImage* image = nullptr;
    if (KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr, &image))
        m_frameImage.Attach(image);
    if (m_dc == nullptr || m_black == nullptr || m_white == nullptr || m_blackBits == nullptr || m_whiteBits == nullptr ||
        !m_frameImage.IsValid()) {
        FreeSurfaces();
        return false;
    }
    m_dirty = {0, 0, static_cast<uint16_t>(h), static_cast<uint16_t>(w)};
    m_needsRender = true;
    m_window.window = m_dc;
    m_window.x = m_window.y = 0;
    m_window.width = static_cast<uint32_t>(w);
    m_window.height = static_cast<uint32_t>(h);
    m_window.clipRect = {0, 0, static_cast<uint16_t>(h), static_cast<uint16_t>(w)};
    m_window.type = NPWindowTypeDrawable;
    if (HasInstance() && Plugin().setwindow != nullptr) Plugin().setwindow(&m_instance, &m_window);
    return true;
}

void KMSGeckoPluginPlayerImpl::FreeSurfaces()
{
    if (m_dc != nullptr) kpl::DeleteDC(m_dc);
    if (m_black != nullptr) kpl::DeleteObject(m_black);
    if (m_white != nullptr) kpl::DeleteObject(m_white);
    m_dc = nullptr;
    m_black = m_white = nullptr;
    m_blackBits = m_whiteBits = nullptr;
    m_window.window = nullptr;
    m_frameImage.Release();
}

bool KMSGeckoPluginPlayerImpl::RenderFrame()
{
    if (!m_needsRender || m_dc == nullptr || m_blackBits == nullptr || m_whiteBits == nullptr) return false;
    const size_t count = static_cast<size_t>(m_window.width) * m_window.height;
    std::fill(m_whiteBits, m_whiteBits + count, 0x00FFFFFFu);
    std::fill(m_blackBits, m_blackBits + count, 0x00000000u);
    kpl::HGDIOBJ previous = kpl::SelectObject(m_dc, m_white);
    SendEvent(NP_WM_PAINT, 0, 0);
    kpl::SelectObject(m_dc, m_black);
    SendEvent(NP_WM_PAINT, 0, 0);
    kpl::SelectObject(m_dc, previous);
    KMSRecoverAlpha(m_blackBits, m_whiteBits, count);
    if (m_frameImage.IsValid()) m_frameImage->SetPixels(m_blackBits);
    m_needsRender = false;
    return true;
}

uint32_t KMSGeckoPluginPlayerImpl::GetKeyState(uint8_t key)
{
    return m_windowSystem != nullptr ? m_windowSystem->GetKeyState(key) : 0;
}

void KMSGeckoPluginPlayerImpl::StartFrameTimer(double rate)
{
    StopFrameTimer();
    m_frameInterval = KMSFrameInterval(rate);
    KMSMultimediaPlayerImpl* owner = m_owner;
    if (owner == nullptr) return; // nobody to post ticks to
    {
        std::lock_guard lock(m_timerLock);
        m_timerRunning = true;
    }
    const std::chrono::milliseconds period(m_frameInterval);
    KMSMultimediaPlayer* self = this;
    m_timer = std::thread([this, owner, self, period] {
        std::unique_lock lock(m_timerLock);
        while (!m_timerWake.wait_for(lock, period, [&] { return !m_timerRunning; })) {
            owner->Post([self](KMSMultimediaPlayer* real) {
                if (real == self) static_cast<KMSGeckoPluginPlayerImpl*>(real)->OnFrameTimer();
            });
        }
    });
}

void KMSGeckoPluginPlayerImpl::StopFrameTimer()
{
    {
        std::lock_guard lock(m_timerLock);
        m_timerRunning = false;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable()) m_timer.join();
    const bool wasRunning = m_frameInterval != 0;
    m_frameInterval = 0;
    if (wasRunning && m_dirty.left < m_dirty.right && m_dirty.top < m_dirty.bottom) {
        RequestOwnerRedraw();
        m_dirty = {0, 0, 0, 0};
    }
}

void KMSGeckoPluginPlayerImpl::OnFrameTimer()
{
    if (m_dirty.left < m_dirty.right && m_dirty.top < m_dirty.bottom && !m_redrawPending) {
        RequestOwnerRedraw();
        m_dirty = {0, 0, 0, 0};
    }
}
