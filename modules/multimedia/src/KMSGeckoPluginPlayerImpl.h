// The Flash host: the real player of Flash movies, made by the player proxy on its
// "MediaPlayerThread" and called only there. It loads the browser plug-in library
// system/mediakit/flash/FlashPlayer.so once per process, hands it the browser function table,
// runs one windowless plug-in instance per player, feeds it the movie as a stream read from the
// clip, forwards input as the window messages the plug-in expects and turns each painting into a
// 32-bit image with alpha (painted once over white and once over black).
//
// KMSGeckoPluginPlayerCommonImpl holds the instance, the streams, the URL requests and the
// scripting side; KMSGeckoPluginPlayerImpl adds the library, the memory surfaces, the painting
// and the frame timer. The frame timer is a thread of the player that only posts its ticks to
// the player thread through the proxy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KMSNPAPI.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kpl/gdi.h"

class KMSMultimediaPlayerImpl;
class KMSGeckoPluginPlayerCommonImpl;
class KWSWindowSystem;

// The window script object of a player: an NPObject whose class is the host's, with a back
// pointer to its player. It lives inside the player; its count never frees it.
struct KMSGeckoNPObjectImpl {
    NPObject object;
    KMSGeckoPluginPlayerCommonImpl* player;
};

// The second interface id the Flash players answer.
KOS_DEFINE_ID(IID_KMSGeckoPluginPlayer, "{9F22A7FD-AB24-443D-9727-9B4D26AAB19F}");

// The movie header: size in pixels (fitted into 1024 x 768) and frame rate.
struct KMSSwfHeader {
    float width = 0;
    float height = 0;
    double rate = 0;
};
// Reads the header from the first bytes of a movie ("FWS" plain, "CWS" compressed). False for a
// block too short to hold the signature, the rectangle and the rate, or of another kind.
bool KMSParseSwfHeader(const uint8_t* bytes, size_t count, KMSSwfHeader* out);
// The frame timer's period in milliseconds for a rate: 1000 / rate, truncated, at least 1; 1000
// for a rate of 0 or less.
uint32_t KMSFrameInterval(double rate);
// Recovers colour and alpha from a painting over black (`black`, rewritten in place) and the
// same painting over white: 0xAARRGGBB values, straight alpha.
void KMSRecoverAlpha(uint32_t* black, const uint32_t* white, size_t count);

class KMSGeckoPluginPlayerCommonImpl : public KMSMultimediaPlayer {
public:
    explicit KMSGeckoPluginPlayerCommonImpl(KMSMultimediaPlayerImpl* owner);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    KMS_SIZE GetSize() override { return m_size; }
    bool SetSize(KMS_SIZE size) override;
    bool ModifyFlags(uint32_t, uint32_t) override { return false; }
    uint32_t GetFlags() override { return 0; }
    uint32_t Open(KMSMultimediaClip* clip, const char16_t* parameters) override;
    bool Close() override;
    bool Play() override { return true; }
    bool Pause() override { return true; }
    bool Stop() override { return true; }
    int32_t GetState() override { return 0; }
    bool CanSeek() override { return false; }
    uint32_t GetDuration() override { return 0; }
    bool SetPosition(uint32_t) override { return false; }
    uint32_t GetPosition() override { return 0; }
    bool FastForward() override { return false; }
    bool Rewind() override { return false; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    bool Reserved3() override { return false; }
    void Draw(KGSGraphics* graphics) override;
    void OnMouseMove(uint8_t key, float x, float y) override;
    void OnMouseDown(uint8_t key, float x, float y) override;
    void OnMouseUp(uint8_t key, float x, float y) override;
    void OnMouseClick(uint8_t key, float x, float y) override;
    void OnMouseDoubleClick(uint8_t key, float x, float y) override;
    void OnKeyDown(uint8_t key) override;
    void OnKeyUp(uint8_t key) override;
    void OnChar(char16_t character) override;
    void OnFocusChanged(bool focused) override;
    bool SetProperty(const char16_t* name, const char16_t* value) override;
    bool GetProperty(const char16_t* name, KOSString** value) override;
    bool SendCommand(const char16_t* command) override;
    bool GetEventSource(KOSEventSource** out) override;

    // Browser functions that act on a player (the instance's ndata).
    NPError GetURLNotify(const char* url, const char* target, void* notifyData);
    NPError PostURLNotify(const char* url, const char* target, uint32_t length, const char* buffer, NPBool file,
                          void* notifyData);
    void InvalidateRect(const NPRect& rect);
    void InvalidateRegion();
    void ForceRedraw();
    NPObject* WindowObject() { return &m_windowObject.object; }
    // A script function of the player's context; false without one.
    bool CallJavascriptMethod(const char* name, const NPVariant* arguments, uint32_t count, NPVariant* result);
    bool Evaluate(const NPString& script, NPVariant* result);
    const std::string& MovieUrl() const { return m_movieUrl; }
    KMSMultimediaPlayerImpl* Owner() const { return m_owner; }
    // The player of a living instance; null for anything else.
    static KMSGeckoPluginPlayerCommonImpl* FromInstance(NPP instance);

    // For hosts' tests: the frame image (lent), the frame timer's period (0 when stopped) and
    // the base folder.
    KGSBitmapImage* GetFrameImage() const { return m_frameImage.Get(); }
    uint32_t GetFrameInterval() const { return m_frameInterval; }
    const std::u16string& GetBaseFolder() const { return m_baseFolder; }

protected:
    ~KMSGeckoPluginPlayerCommonImpl() override;

    // The platform's part (KMSGeckoPluginPlayerImpl).
    virtual bool CreateSurfaces() { return true; }
    virtual void FreeSurfaces() {}
    virtual bool RenderFrame() { return false; }
    virtual void StartFrameTimer(double) {}
    virtual void StopFrameTimer() {}
    // Bit 0 set while the window system's key is down.
    virtual uint32_t GetKeyState(uint8_t key);

    bool HasInstance() const { return m_instance.ndata != nullptr; }
    void SendEvent(uint16_t message, uint32_t wParam, uint32_t lParam);
    // The left or the middle button's message at the point; message 0 for any other key.
    void SendButton(uint8_t key, uint16_t left, uint16_t middle, float x, float y);
    void RequestOwnerRedraw();
    bool ReadSwfHeader(KMSSwfHeader* out);
    bool SendClipData();
    bool SendDataToPlugin(KOSIO* stream, const std::string& url, const char* mimeType, void* notifyData);
    // Calls a script function the movie publishes, with string arguments; the result variant
    // is the caller's to release (true only when the call succeeded).
    bool CallMovie(const char* function, const std::vector<std::string>& arguments, NPVariant* result);
    uint32_t Modifiers();
    // A file the movie asked for, inside the base folder: null for anything that leaves it.
    KOSIO* OpenBaseFolderFile(const std::string& url);

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KMSMultimediaClip> m_clip;
    KDKPtr<KOSIO> m_stream;
    KMSMultimediaPlayerImpl* m_owner;
    std::string m_mimeType = "application/x-shockwave-flash";
    std::string m_movieUrl;
    KMSGeckoNPObjectImpl m_windowObject;
    NPP_t m_instance{nullptr, nullptr};
    void* m_scriptContext = nullptr;
    void* m_scriptGlobal = nullptr;
    NPObject* m_pluginObject = nullptr;
    KMS_SIZE m_size{0, 0};
    NPWindow m_window{};
    NPRect m_dirty{0, 0, 0, 0};
    bool m_needsRender = false;
    bool m_redrawPending = false;
    KDKPtr<KGSBitmapImage> m_frameImage;
    std::u16string m_baseFolder;
    uint32_t m_frameInterval = 0;
};

class KMSGeckoPluginPlayerImpl : public KMSGeckoPluginPlayerCommonImpl {
public:
    explicit KMSGeckoPluginPlayerImpl(KMSMultimediaPlayerImpl* owner);

    // Whether the plug-in library of the module's folder loads and has "NP_Initialize".
    static bool IsPluginAvailable();
    // Loads system/mediakit/flash/FlashPlayer.so; null when it is not there or does not load.
    static void* LoadPluginLibrary();

protected:
    ~KMSGeckoPluginPlayerImpl() override;

    bool CreateSurfaces() override;
    void FreeSurfaces() override;
    bool RenderFrame() override;
    void StartFrameTimer(double rate) override;
    void StopFrameTimer() override;
    uint32_t GetKeyState(uint8_t key) override;

private:
    // On the player thread, posted by the frame timer.
    void OnFrameTimer();

    KWSWindowSystem* m_windowSystem = nullptr; // held
    kpl::HDC m_dc = nullptr;
    kpl::HBITMAP m_black = nullptr;
    uint32_t* m_blackBits = nullptr;
    kpl::HBITMAP m_white = nullptr;
    uint32_t* m_whiteBits = nullptr;

    std::thread m_timer;
    std::mutex m_timerLock;
    std::condition_variable m_timerWake;
    bool m_timerRunning = false;
};

// Process-wide: whether a Flash player was ever set up, and its undoing at module shut-down
// (NP_Shutdown once, the script runtime ended, the library freed).
void KMSShutdownPluginHost();
// Test hook: how many times the plug-in library was loaded and initialised in this process.
uint32_t KMSPluginInitializeCount();
