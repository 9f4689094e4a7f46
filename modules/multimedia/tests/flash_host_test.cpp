// The Flash host with the tests' own plug-in (tests/plugin): loading and initialising it once,
// the movie header, the movie fed as a stream, painting with alpha, input, URL requests, the
// script calls into the movie and the identifier registry.
#include <dlfcn.h>
#include <zlib.h>

#include <memory>
#include <set>

#include "KMSGeckoPluginPlayerImpl.h"
#include "KMSScriptBridge.h"
#include "MediaKitTest.h"
#include "TestFlashMovie.h"
#include "TestFlashPluginState.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSKeys.h"

using namespace mediakit_test;

namespace {

std::string Compressed(const std::string& movie)
{
    uLongf size = compressBound(movie.size() - 8);
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(movie.data() + 8), movie.size() - 8);
    out.resize(size);
    return "CWS" + movie.substr(3, 5) + out;
}

// The player with the key state of the test.
class TestFlashPlayer final : public KMSGeckoPluginPlayerImpl {
public:
    using KMSGeckoPluginPlayerImpl::KMSGeckoPluginPlayerImpl;
    uint32_t shift = 0, control = 0;

protected:
    uint32_t GetKeyState(uint8_t key) override { return key == 78 ? shift : key == 79 ? control : 0; }
};

// The (group << 8 | code) of the multimedia events of one source, as the event host delivers them.
class FlashEventLog final : public KOSEventListenerCallback {
public:
    explicit FlashEventLog(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~FlashEventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const auto* data = static_cast<const KMS_PLAYER_EVENT_DATA*>(event->GetData());
        std::lock_guard guard(m_lock);
        const uint32_t code = KOSEventGroupOf(data->code) << 8 | KOSEventCodeOf(data->code);
        m_codes.push_back(code);
        if (code == (2 << 8 | 1)) {
            const auto* property = static_cast<const KMS_PROPERTY_EVENT_DATA*>(event->GetData());
            m_properties.push_back(kpl::ToUtf8(property->what->GetBuffer()) + " " + kpl::ToUtf8(property->name->GetBuffer()));
        }
    }
    std::vector<std::string> Properties()
    {
        std::lock_guard guard(m_lock);
        return m_properties;
    }
    size_t Count(uint32_t code)
    {
        std::lock_guard guard(m_lock);
        return static_cast<size_t>(std::count(m_codes.begin(), m_codes.end(), code));
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_lock;
    std::vector<uint32_t> m_codes;
    std::vector<std::string> m_properties; // "what name" of property events
};

} // namespace

class FlashHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mediaKitCore.root, nullptr);
        flashFolder = mediaKitCore.install->Install() + "/system/mediakit/flash";
        std::filesystem::create_directories(flashFolder);
        std::filesystem::copy_file(KMS_TEST_FLASH_PLUGIN, flashFolder + "/FlashPlayer.so",
                                   std::filesystem::copy_options::overwrite_existing);
        // The test's own handle keeps the plug-in (and what it recorded) loaded between the
        // host's loads; every test starts from a fresh record.
        library = dlopen((flashFolder + "/FlashPlayer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto state = reinterpret_cast<KavraTestPluginStateFunc>(dlsym(library, "KavraTestPluginState"));
        ASSERT_NE(state, nullptr);
        plugin = state();
        *plugin = TestFlashPluginState{};
        BeforeInitialize();
        module = new KOSModuleImpl(mediaKitCore.root);
        ASSERT_TRUE(module->Initialize());
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(mediaKitCore.root->GetService(&IID_KMSMultimediaFactory, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KMSMultimediaFactory, reinterpret_cast<void**>(&factory)));
        std::string folder = ::testing::TempDir() + "flash-files.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        files = folder;
    }
    void TearDown() override
    {
        clip.Release();
        factory.Release();
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        if (library != nullptr) dlclose(library);
        std::filesystem::remove_all(flashFolder);
        if (!files.empty()) std::filesystem::remove_all(files);
    }

    virtual void BeforeInitialize() {}

    // A fresh record that keeps the browser table the plug-in was initialised with.
    void Reset()
    {
        NPNetscapeFuncs* browser = plugin->browser;
        *plugin = TestFlashPluginState{};
        plugin->browser = browser;
    }

    // A clip of the movie bytes, written to a file of the test.
    void MakeClip(const std::string& bytes, const std::string& name = "movie.swf")
    {
        moviePath = files + "/" + name;
        std::ofstream(moviePath, std::ios::binary) << bytes;
        clip.Release();
        ASSERT_TRUE(factory->CreateClip(U16(moviePath).c_str(), nullptr, u"swf", false, &clip));
        ASSERT_EQ(clip->GetKind(), static_cast<int32_t>(KMS_MEDIA_ANIMATION));
    }

    std::string flashFolder, files, moviePath;
    void* library = nullptr;
    TestFlashPluginState* plugin = nullptr;
    KOSModuleImpl* module = nullptr;
    KDKPtr<KMSMultimediaFactory> factory;
    KDKPtr<KMSMultimediaClip> clip;
};

TEST(FlashHeaderTest, SizesRatesAndRefusedHeaders)
{
    struct Case {
        std::string bytes;
        bool ok;
        float width, height;
        uint32_t interval;
    };
    const std::vector<Case> cases = {
        {Movie(640, 480, 0, 24), true, 640, 480, 41},
        {Movie(2048, 1536, 0, 24), true, 1024, 768, 41},
        {Movie(800, 1600, 0x80, 0x0C), true, 384, 768, 80},
        {Movie(320, 240, 0, 0), true, 320, 240, 1000}, // rate 0 gives one frame a second
        {Compressed(Movie(1000, 500, 0, 30, 3000)), true, 1000, 500, 33},
        {Movie(640, 480, 0, 24).substr(0, 13), false, 0, 0, 0},
        {"XWS" + Movie(640, 480, 0, 24).substr(3), false, 0, 0, 0},
        // A rectangle of 31-bit values needs 17 bytes: 14 bytes hold neither it nor the rate.
        {std::string("FWS\x0A\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF", 14), false, 0, 0, 0},
        // The rate lies beyond the block.
        {Movie(640, 480, 0, 24).substr(0, 17), false, 0, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        KMSSwfHeader header;
        const bool ok = KMSParseSwfHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &header);
        EXPECT_EQ(ok, c.ok) << "case " << i;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(std::ceil(header.width), c.width) << "case " << i;
        EXPECT_EQ(std::ceil(header.height), c.height) << "case " << i;
        EXPECT_EQ(KMSFrameInterval(header.rate), c.interval) << "case " << i;
    }
}

TEST(FlashHeaderTest, AlphaFromPaintingsOverBlackAndWhite)
{
    // black, white -> out
    const std::vector<std::array<uint32_t, 3>> cases = {
        {0x00336699, 0x00336699, 0xFF336699}, // the same on both: opaque
        {0x00000000, 0x00FFFFFF, 0x00000000}, // untouched: fully transparent
        {0x00808080, 0x00BFBFBF, 0xC0AAAAAA}, // alpha 0x80 - 0xBF + 255 = 192, channels 0x80 x 255 / 192
        {0x00400000, 0x00FF0000 | 0xBFBF, 0x40FF0000}, // the largest estimate decides
    };
    for (const auto& [black, white, out] : cases) {
        uint32_t pixel = black;
        KMSRecoverAlpha(&pixel, &white, 1);
        EXPECT_EQ(pixel, out) << std::hex << black << " over " << white;
    }
}

TEST_F(FlashHostTest, MovieReachesThePluginWholeAndCloseDestroysTheInstance)
{
    EXPECT_EQ(plugin->initialized, 0);
    const std::string movie = Movie(640, 480, 0, 24, 20000);
    MakeClip(movie);
    plugin->writeReady = 3000; // blocks are written in parts
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);

    EXPECT_EQ(plugin->initialized, 1);
    EXPECT_EQ(plugin->securityDisabled, 1);
    EXPECT_EQ(plugin->browserSize, 196);
    EXPECT_EQ(plugin->browserVersion, 22);
    EXPECT_EQ(plugin->pluginSize, 60);
    EXPECT_EQ(plugin->mime, "application/x-shockwave-flash");
    EXPECT_EQ(plugin->mode, NP_EMBED);
    EXPECT_EQ(plugin->argn, (std::vector<std::string>{"wmode", "scale", "allowScriptAccess"}));
    EXPECT_EQ(plugin->argv, (std::vector<std::string>{"transparent", "exactfit", "always"}));
    ASSERT_EQ(plugin->streamBytes.size(), 1u);
    EXPECT_EQ(plugin->streamBytes[0], movie);
    EXPECT_EQ(plugin->streamUrls[0], moviePath);
    EXPECT_EQ(plugin->destroyReasons, std::vector<int>{NPRES_DONE});
    EXPECT_EQ(plugin->windowWidth, 640u);
    EXPECT_EQ(plugin->windowHeight, 480u);
    EXPECT_EQ(plugin->windowType, NPWindowTypeDrawable);
    EXPECT_EQ(player->GetSize().width, 640);
    EXPECT_EQ(player->GetSize().height, 480);
    EXPECT_EQ(player->GetFrameInterval(), 41u);
    EXPECT_FALSE(player->SetSize({640, 480})); // unchanged
    EXPECT_TRUE(player->SetSize({99.2f, 0}));
    EXPECT_EQ(player->GetSize().width, 100);
    EXPECT_EQ(player->GetSize().height, 1);

    // A second player does not load or initialise the plug-in again.
    auto* second = new TestFlashPlayer(nullptr);
    EXPECT_EQ(second->Open(clip.Get(), u""), KMS_OPEN_OK);
    EXPECT_EQ(plugin->initialized, 1);
    EXPECT_EQ(KMSPluginInitializeCount(), 1u);
    second->Release();

    EXPECT_TRUE(player->Close());
    EXPECT_EQ(plugin->created, 2);
    EXPECT_EQ(plugin->destroyed, 2);
    // Nothing reaches a closed player's plug-in.
    const size_t events = plugin->events.size();
    player->OnMouseMove(KWS_KEY_LEFT_BUTTON, 1, 1);
    EXPECT_EQ(plugin->events.size(), events);
    player->Release();

    module->Uninitialize();
    EXPECT_EQ(plugin->shutdowns, 1);
    module->Release();
    module = nullptr;
}

TEST_F(FlashHostTest, MoviesThatCannotPlayDoNotOpen)
{
    struct Case {
        std::string movie;
        int32_t writeReady;
        int writeAnswer;
    };
    const std::vector<Case> cases = {
        {Movie(0, 480, 0, 24), 8192, 0},                 // width 0
        {Movie(640, 480, 0, 24).substr(0, 12), 8192, 0}, // too short
        {Movie(640, 480, 0, 24, 100), 0, 0},             // the plug-in is never ready: no endless loop
        {Movie(640, 480, 0, 24, 100), 8192, -1},         // it refuses the bytes
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Reset();
        plugin->writeReady = cases[i].writeReady;
        plugin->writeAnswer = cases[i].writeAnswer;
        MakeClip(cases[i].movie);
        auto* player = new TestFlashPlayer(nullptr);
        EXPECT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_FAILED) << "case " << i;
        EXPECT_EQ(plugin->created, plugin->destroyed) << "case " << i; // the player is closed
        EXPECT_EQ(player->GetFrameInterval(), 0u) << "case " << i;
        player->Release();
    }
}

TEST_F(FlashHostTest, PaintedFrameComesOutWithAlpha)
{
    MakeClip(Movie(90, 20, 0, 12));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(90, 20, &graphics));
    player->Draw(graphics.Get());
    KGSBitmapImage* frame = player->GetFrameImage();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetWidth(), 90u);
    std::vector<uint32_t> pixels(90 * 20);
    ASSERT_TRUE(frame->GetPixels(pixels.data()));
    for (uint32_t y : {0u, 19u}) {
        EXPECT_EQ(pixels[y * 90 + 5], 0xFF336699u);
        EXPECT_EQ(pixels[y * 90 + 45], 0xC0AAAAAAu);
        EXPECT_EQ(pixels[y * 90 + 85], 0x00000000u);
    }
    // Painted once over white and once over black.
    const auto paints = std::count_if(plugin->events.begin(), plugin->events.end(),
                                      [](const NPEvent& e) { return e.event == NP_WM_PAINT; });
    EXPECT_EQ(paints, 2);
    // Nothing changed: the next Draw does not paint again; an invalidation does.
    player->Draw(graphics.Get());
    EXPECT_EQ(std::count_if(plugin->events.begin(), plugin->events.end(),
                            [](const NPEvent& e) { return e.event == NP_WM_PAINT; }),
              2);
    NPRect rect{1, 2, 3, 4};
    plugin->browser->invalidaterect(plugin->instance, &rect);
    player->Draw(graphics.Get());
    EXPECT_EQ(std::count_if(plugin->events.begin(), plugin->events.end(),
                            [](const NPEvent& e) { return e.event == NP_WM_PAINT; }),
              4);

    // Drawn over black and over white, the frame gives back what the plug-in painted over each.
    for (const auto& [background, middle] : {std::pair<uint32_t, uint32_t>{0xFF000000u, 0x80}, {0xFFFFFFFFu, 0xBF}}) {
        NPRect all{0, 0, 20, 90};
        plugin->browser->invalidaterect(plugin->instance, &all);
        std::vector<uint32_t> screen(90 * 20, background);
        KDKPtr<KGSBitmapImage> canvas;
        KDKPtr<KGSGraphics> onCanvas;
        ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapImage(90, 20, screen.data(), &canvas));
        ASSERT_TRUE(KDKGraphicsFactory->CreateImageGraphics(canvas.Get(), &onCanvas));
        player->Draw(onCanvas.Get());
        onCanvas.Release();
        ASSERT_TRUE(canvas->GetPixels(screen.data()));
        EXPECT_EQ(screen[10 * 90 + 5], 0xFF336699u);
        EXPECT_EQ(screen[10 * 90 + 85], background);
        for (int shift = 0; shift <= 16; shift += 8)
            EXPECT_NEAR(static_cast<int>((screen[10 * 90 + 45] >> shift) & 0xFF), static_cast<int>(middle), 1)
                << std::hex << screen[10 * 90 + 45];
    }
    player->Release();
}

TEST_F(FlashHostTest, InputReachesThePluginAsWindowMessages)
{
    MakeClip(Movie(200, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    plugin->events.clear();
    const uint32_t at = (20u << 16) | 10u;
    player->shift = 1;
    player->OnMouseMove(KWS_KEY_LEFT_BUTTON, 10.7f, 20.2f);
    player->shift = 0;
    // Right buttons never reach the plug-in.
    player->OnMouseDown(KWS_KEY_RIGHT_BUTTON, 10, 20);
    player->OnMouseUp(KWS_KEY_RIGHT_BUTTON, 10, 20);
    player->OnMouseClick(KWS_KEY_RIGHT_BUTTON, 10, 20);
    player->OnMouseDoubleClick(KWS_KEY_RIGHT_BUTTON, 10, 20);
    player->control = 1;
    player->OnMouseClick(KWS_KEY_LEFT_BUTTON, 10, 20);
    player->control = 0;
    player->OnMouseDoubleClick(KWS_KEY_MIDDLE_BUTTON, 10, 20);
    player->OnKeyDown(6); // A
    player->OnKeyUp(6);
    player->OnChar(u'\u00e9');
    player->OnFocusChanged(true);
    player->OnFocusChanged(false);
    const std::vector<std::array<uint32_t, 3>> expected = {
        {512, 5, at},   {512, 8, at},          {513, 9, at}, {514, 9, at}, {521, 0x10, at},
        {256, 0x41, 0x01500001}, {257, 0x41, 0xC1500001}, {258, 0xE9, 0}, {7, 0, 0}, {8, 0, 0},
    };
    ASSERT_EQ(plugin->events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plugin->events[i].event, expected[i][0]) << "event " << i;
        EXPECT_EQ(plugin->events[i].wParam, expected[i][1]) << "event " << i;
        EXPECT_EQ(plugin->events[i].lParam, expected[i][2]) << "event " << i;
    }
    player->Release();
}

TEST_F(FlashHostTest, RequestsStayInsideTheBaseFolder)
{
    const std::string base = files + "/base";
    std::filesystem::create_directories(base + "/sub");
    std::ofstream(base + "/sub/data.txt") << "inside";
    std::ofstream(files + "/secret.txt") << "outside";
    std::filesystem::create_symlink(files + "/secret.txt", base + "/link.txt");
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), U16(base).c_str()), KMS_OPEN_OK);
    // With a base folder the movie is sent under the folder's address.
    EXPECT_EQ(plugin->streamUrls[0], base + "/");
    NPNetscapeFuncs* browser = plugin->browser;
    NPP instance = plugin->instance;

    EXPECT_EQ(browser->geturl(instance, "sub/data.txt", nullptr), NPERR_NO_ERROR);
    ASSERT_EQ(plugin->streamBytes.size(), 2u);
    EXPECT_EQ(plugin->streamBytes[1], "inside");
    EXPECT_EQ(browser->geturl(instance, (base + "/sub/data.txt").c_str(), nullptr), NPERR_NO_ERROR);
    for (const std::string& outside : {std::string("../secret.txt"), std::string("sub/../../secret.txt"),
                                       files + "/secret.txt", std::string("link.txt"), std::string("/etc/passwd"),
                                       std::string("http://example.invalid/x"), std::string("missing.txt")})
        EXPECT_EQ(browser->geturlnotify(instance, outside.c_str(), nullptr, nullptr), NPERR_GENERIC_ERROR) << outside;
    EXPECT_EQ(plugin->streamBytes.size(), 3u);

    // Files are never posted; only web pages go to the desktop's opener.
    const std::string secret = files + "/secret.txt";
    EXPECT_EQ(browser->posturlnotify(instance, "http://example.invalid/up", nullptr, static_cast<uint32_t>(secret.size()),
                                     secret.c_str(), 1, nullptr),
              NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser->geturl(instance, "file:///etc/passwd", "_blank"), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser->geturl(instance, "/usr/bin/xterm", "_new"), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser->geturl(instance, "http://example.invalid/", "_self"), NPERR_GENERIC_ERROR);
    // Without an instance.
    EXPECT_EQ(browser->geturl(nullptr, "sub/data.txt", nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser->posturl(nullptr, "http://example.invalid/", nullptr, 1, "x", 0), NPERR_INVALID_INSTANCE_ERROR);
    player->Release();
}

TEST_F(FlashHostTest, MoviesWithoutBaseFolderReadTheirCompanionFolder)
{
    // The clip store's folder named as the movie, <install>/var/mediakit/clips/<movie name>,
    // holds a movie's own files.
    const std::string companion = mediaKitCore.install->Install() + "/var/mediakit/clips/lesson";
    std::filesystem::create_directories(companion);
    std::ofstream(companion + "/words.txt") << "companion";
    MakeClip(Movie(100, 100, 0, 24), "lesson.swf");
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    EXPECT_EQ(plugin->browser->geturl(plugin->instance, "words.txt", nullptr), NPERR_NO_ERROR);
    ASSERT_EQ(plugin->streamBytes.size(), 2u);
    EXPECT_EQ(plugin->streamBytes[1], "companion");
    EXPECT_EQ(player->GetBaseFolder(), U16(companion));
    EXPECT_EQ(plugin->browser->geturl(plugin->instance, "../lesson/../../mediakit.so", nullptr), NPERR_GENERIC_ERROR);
    player->Close();
    EXPECT_TRUE(player->GetBaseFolder().empty());
    player->Release();
    std::filesystem::remove_all(companion);
}

TEST_F(FlashHostTest, BrowserValuesAndTheWindowObject)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPNetscapeFuncs* browser = plugin->browser;
    NPP instance = plugin->instance;
    uint32_t flag = 7;
    EXPECT_EQ(browser->getvalue(instance, NPNVSupportsWindowless, &flag), NPERR_NO_ERROR);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(browser->getvalue(instance, NPNVisOfflineBool, &flag), NPERR_NO_ERROR);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(browser->getvalue(instance, NPNVnetscapeWindow, &flag), NPERR_GENERIC_ERROR);
    EXPECT_EQ(browser->getvalue(nullptr, NPNVSupportsWindowless, &flag), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser->requestread(nullptr, nullptr), NPERR_STREAM_NOT_SEEKABLE);
    EXPECT_EQ(browser->memalloc(0), nullptr);
    EXPECT_STREQ(browser->uagent(instance),
                 "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.1.3) Gecko/20090824 Firefox/3.5.3 (.NET CLR "
                 "3.5.30729)");

    // top.location.toString() gives the movie's address.
    NPObject* window = nullptr;
    ASSERT_EQ(browser->getvalue(instance, NPNVWindowNPObject, &window), NPERR_NO_ERROR);
    ASSERT_NE(window, nullptr);
    NPVariant top;
    ASSERT_TRUE(browser->getproperty(instance, window, browser->getstringidentifier("top"), &top));
    ASSERT_EQ(top.type, NPVariantType_Object);
    NPVariant text;
    ASSERT_TRUE(browser->invoke(instance, top.value.objectValue, browser->getstringidentifier("toString"), nullptr, 0, &text));
    ASSERT_EQ(text.type, NPVariantType_String);
    EXPECT_EQ(std::string(text.value.stringValue.UTF8Characters, text.value.stringValue.UTF8Length), "file://" + moviePath);
    browser->releasevariantvalue(&text);
    browser->releasevariantvalue(&top);
    EXPECT_EQ(top.type, NPVariantType_Void);
    EXPECT_FALSE(browser->hasproperty(instance, window, browser->getstringidentifier("document")));
    EXPECT_FALSE(browser->invoke(nullptr, window, browser->getstringidentifier("toString"), nullptr, 0, &text));
    player->Release();
}

TEST_F(FlashHostTest, ScriptCallsIntoTheMovie)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    EXPECT_TRUE(player->SendCommand(u"next"));
    EXPECT_EQ(plugin->commands, std::vector<std::string>{"next"});
    EXPECT_TRUE(player->SetProperty(u"colour", u"r\u00f6t"));
    EXPECT_EQ(plugin->properties["colour"], "r\xC3\xB6t");

    struct Case {
        int answer;
        bool ok;
        std::u16string text;
    };
    for (const Case& c : {Case{0, true, u"r\u00f6t"}, Case{3, true, u"7"}, Case{2, true, u"<void>"}, Case{1, false, u""}}) {
        plugin->getPropertyAnswer = c.answer;
        KOSString* value = nullptr;
        EXPECT_EQ(player->GetProperty(u"colour", &value), c.ok) << c.answer;
        if (c.ok && value != nullptr) {
            EXPECT_EQ(std::u16string(value->GetBuffer()), c.text);
        }
        if (value != nullptr) value->Release();
    }
    player->Release();

    // A movie without a script object never opens, so no call reaches an absent object.
    Reset();
    plugin->scriptable = false;
    auto* plain = new TestFlashPlayer(nullptr);
    EXPECT_EQ(plain->Open(clip.Get(), u""), KMS_OPEN_FAILED);
    EXPECT_FALSE(plain->SendCommand(u"next"));
    plain->Release();
}

TEST_F(FlashHostTest, WithoutTheScriptEngineScriptsAnswerFalse)
{
    // No engine library is in the test install: players run without a script context.
    ASSERT_FALSE(KMSScriptEngineLoaded());
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPNetscapeFuncs* browser = plugin->browser;
    NPP instance = plugin->instance;
    const char script[] = "SendKavraPropertyChanged('x')";
    NPString text{script, static_cast<uint32_t>(sizeof script - 1)};
    NPVariant result{};
    EXPECT_FALSE(browser->evaluate(instance, player->WindowObject(), &text, &result));
    EXPECT_FALSE(browser->invoke(instance, player->WindowObject(), browser->getstringidentifier("SomeFunction"), nullptr, 0,
                                 &result));
    player->Release();
}

TEST(FlashIdentifierTest, StringAndIntegerIdentifiers)
{
    // The registry is shared by the process: new names get the next identifiers in order.
    const std::string stem = "name-" + std::to_string(reinterpret_cast<uintptr_t>(&stem));
    const auto first = reinterpret_cast<uintptr_t>(KMSGetStringIdentifier((stem + "a").c_str()));
    const auto second = reinterpret_cast<uintptr_t>(KMSGetStringIdentifier((stem + "b").c_str()));
    EXPECT_EQ(first % 8, 4u);
    EXPECT_EQ(second, first + 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(KMSGetStringIdentifier((stem + "a").c_str())), first);
    EXPECT_TRUE(KMSIdentifierIsString(reinterpret_cast<NPIdentifier>(first)));
    char* name = KMSUTF8FromIdentifier(reinterpret_cast<NPIdentifier>(second));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), stem + "b");
    std::free(name);

    EXPECT_EQ(reinterpret_cast<uintptr_t>(KMSGetIntIdentifier(5)), 41u);
    EXPECT_EQ(KMSIntFromIdentifier(reinterpret_cast<NPIdentifier>(uintptr_t{12})), 1);
    EXPECT_TRUE(KMSIdentifierIsString(reinterpret_cast<NPIdentifier>(uintptr_t{12})));
    EXPECT_EQ(KMSIntFromIdentifier(KMSGetIntIdentifier(-3)), -3);
    EXPECT_FALSE(KMSIdentifierIsString(KMSGetIntIdentifier(5)));
    EXPECT_EQ(KMSUTF8FromIdentifier(KMSGetIntIdentifier(5)), nullptr);

    // Player threads share the registry: the same names get the same identifiers on every thread.
    std::vector<std::vector<uintptr_t>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                seen[t].push_back(reinterpret_cast<uintptr_t>(KMSGetStringIdentifier((stem + std::to_string(i)).c_str())));
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
    std::set<uintptr_t> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), 200u);
}

TEST_F(FlashHostTest, FlashClipsPlayThroughTheProxy)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KMSMultimediaManager> manager;
    ASSERT_TRUE(mediaKitCore.root->GetService(&IID_KMSMultimediaManager, &service));
    ASSERT_TRUE(service->QueryInterface(&IID_KMSMultimediaManager, reinterpret_cast<void**>(&manager)));
    // The plug-in is there: Flash movies are a supported type.
    EXPECT_TRUE(manager->IsSupportedType(u"swf"));

    MakeClip(Movie(120, 60, 0, 50));
    KDKPtr<KMSMultimediaPlayer> player;
    ASSERT_TRUE(factory->CreatePlayer(&player));
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(player->GetEventSource(&source));
    FlashEventLog events(source.Get());
    const uint32_t redraw = 2 << 8 | 0;
    ASSERT_EQ(player->Open(clip.Get(), nullptr), KMS_OPEN_OK);
    EXPECT_EQ(player->GetSize().width, 120);
    EXPECT_EQ(player->GetSize().height, 60);
    EXPECT_TRUE(player->SendCommand(u"go"));
    // Sizing the player asked for the first frame; until it is drawn nothing else is asked.
    ASSERT_TRUE(WaitFor([&] { return events.Count(redraw) >= 1; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(events.Count(redraw), 1u);
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(120, 60, &graphics));
    player->Draw(graphics.Get());
    // Once drawn, the frame timer (20 ms at 50 frames a second) turns the dirty area into a
    // redraw request.
    EXPECT_TRUE(WaitFor([&] { return events.Count(redraw) >= 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(player->Close());
    EXPECT_EQ(plugin->created, 1);
    EXPECT_EQ(plugin->destroyed, 1);
    EXPECT_EQ(plugin->commands, std::vector<std::string>{"go"});
}

// With the tests' stand-in engine as the module's js32.so.
class FlashScriptTest : public FlashHostTest {
protected:
    void BeforeInitialize() override { InstallEngine(KMS_TEST_SCRIPT_ENGINE); }
    // Copies the engine library in as the module's js32.so.
    void InstallEngine(const char* library)
    {
        enginePath = mediaKitCore.install->Install() + "/system/mediakit/js32.so";
        std::filesystem::copy_file(library, enginePath, std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        playerEvents.reset();
        watchedPlayer.Release();
        managerEvents.reset();
        watchedManager.Release();
        FlashHostTest::TearDown();
        KMSUnloadScriptEngine();
        std::filesystem::remove(enginePath);
    }

    // Opens a player of a small movie, with logs of its events and of the manager's.
    void OpenWatchedPlayer()
    {
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(mediaKitCore.root->GetService(&IID_KMSMultimediaManager, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KMSMultimediaManager, reinterpret_cast<void**>(&watchedManager)));
        KDKPtr<KOSEventSource> managerSource, playerSource;
        ASSERT_TRUE(watchedManager->GetEventSource(&managerSource));
        managerEvents = std::make_unique<FlashEventLog>(managerSource.Get());

        ASSERT_NO_FATAL_FAILURE(MakeClip(Movie(100, 100, 0, 24)));
        ASSERT_TRUE(factory->CreatePlayer(&watchedPlayer));
        ASSERT_TRUE(watchedPlayer->GetEventSource(&playerSource));
        playerEvents = std::make_unique<FlashEventLog>(playerSource.Get());
        ASSERT_EQ(watchedPlayer->Open(clip.Get(), nullptr), KMS_OPEN_OK);
    }

    std::string enginePath;
    KDKPtr<KMSMultimediaManager> watchedManager;
    KDKPtr<KMSMultimediaPlayer> watchedPlayer;
    std::unique_ptr<FlashEventLog> managerEvents, playerEvents;
};

TEST_F(FlashScriptTest, PropertyChangesFromTheMovieReachThePlayerAndTheManager)
{
    ASSERT_TRUE(KMSScriptEngineLoaded());
    ASSERT_NO_FATAL_FAILURE(OpenWatchedPlayer());
    KMSMultimediaPlayer* player = watchedPlayer.Get();

    EXPECT_TRUE(player->SendCommand(u"eval:SendKavraPropertyChanged('x')"));
    const std::vector<std::string> expected{"KMS_PROPERTY_CHANGED x"};
    EXPECT_TRUE(WaitFor([&] { return playerEvents->Properties() == expected && managerEvents->Properties() == expected; },
                        std::chrono::seconds(10)));
    // Without its argument the call fails and casts nothing.
    EXPECT_TRUE(player->SendCommand(u"eval:SendKavraPropertyChanged()"));
    EXPECT_TRUE(player->SendCommand(u"eval:KavraLog('hello')"));
    EXPECT_TRUE(player->Close());
    EXPECT_EQ(plugin->evaluated, (std::vector<bool>{true, false, true}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(playerEvents->Properties(), expected);
    EXPECT_EQ(managerEvents->Properties(), expected);
}

TEST_F(FlashScriptTest, ValuesCrossIntoScriptsAndBack)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPNetscapeFuncs* browser = plugin->browser;
    NPP instance = plugin->instance;
    NPObject* window = player->WindowObject();
    const NPIdentifier echo = browser->getstringidentifier("echo");

    // What goes in -> what the script answers.
    auto variant = [](NPVariantType type) {
        NPVariant v{};
        v.type = type;
        return v;
    };
    NPVariant seven = variant(NPVariantType_Int32);
    seven.value.intValue = 7;
    NPVariant half = variant(NPVariantType_Double);
    half.value.doubleValue = 2.5;
    NPVariant yes = variant(NPVariantType_Bool);
    yes.value.boolValue = true;
    NPVariant text = variant(NPVariantType_String);
    text.value.stringValue = {"abc", 3};
    NPVariant empty = variant(NPVariantType_String);
    empty.value.stringValue = {"", 0};
    const NPVariant none = variant(NPVariantType_Null);
    const std::vector<NPVariant> inputs{seven, half, yes, text, empty, none};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const NPVariant& in = inputs[i];
        NPVariant out{};
        ASSERT_TRUE(browser->invoke(instance, window, echo, &in, 1, &out)) << i;
        // An empty string arrives as undefined.
        EXPECT_EQ(out.type, i == 4 ? NPVariantType_Void : in.type) << i;
        if (out.type == NPVariantType_Int32) {
            EXPECT_EQ(out.value.intValue, 7);
        } else if (out.type == NPVariantType_Double) {
            EXPECT_EQ(out.value.doubleValue, 2.5);
        } else if (out.type == NPVariantType_Bool) {
            EXPECT_TRUE(out.value.boolValue);
        } else if (out.type == NPVariantType_String) {
            EXPECT_EQ(std::string(out.value.stringValue.UTF8Characters, out.value.stringValue.UTF8Length), "abc");
        }
        browser->releasevariantvalue(&out);
    }
    NPVariant out{};
    EXPECT_FALSE(browser->invoke(instance, window, browser->getstringidentifier("missing"), nullptr, 0, &out));
    NPString script{"7", 1};
    ASSERT_TRUE(browser->evaluate(instance, window, &script, &out));
    EXPECT_EQ(out.type, NPVariantType_Int32);
    EXPECT_EQ(out.value.intValue, 7);
    // The script runs up to its first NUL.
    const char twelve[] = {'1', '2', '\0', 'x'};
    NPString cut{twelve, 4};
    ASSERT_TRUE(browser->evaluate(instance, window, &cut, &out));
    EXPECT_EQ(out.value.intValue, 12);
    NPString endless{"7", 0xFFFFFFFFu};
    EXPECT_FALSE(browser->evaluate(instance, window, &endless, &out));
    player->Release();
}

// With the engine library the module stages (over SpiderMonkey) as its js32.so.
class FlashEngineTest : public FlashScriptTest {
protected:
    void SetUp() override
    {
#ifdef KMS_SCRIPT_ENGINE
        FlashScriptTest::SetUp();
#else
        GTEST_SKIP() << "the script engine library is not built here";
#endif
    }
    void TearDown() override
    {
        if (!enginePath.empty()) FlashScriptTest::TearDown();
    }
    void BeforeInitialize() override
    {
#ifdef KMS_SCRIPT_ENGINE
        InstallEngine(KMS_SCRIPT_ENGINE);
#endif
    }

    // Runs the script in the player's context; `out` keeps what the script answered.
    static bool Run(KMSGeckoPluginPlayerCommonImpl* player, const std::string& script, NPVariant* out)
    {
        const NPString text{script.c_str(), static_cast<uint32_t>(script.size())};
        return player->Evaluate(text, out);
    }
    static std::string Text(const NPVariant& v)
    {
        return v.type == NPVariantType_String ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
                                              : "<not a string>";
    }
};

TEST_F(FlashEngineTest, ScriptsOfAMovieReachThePlayerAndTheManager)
{
    ASSERT_TRUE(KMSScriptEngineLoaded());
    ASSERT_NO_FATAL_FAILURE(OpenWatchedPlayer());
    KMSMultimediaPlayer* player = watchedPlayer.Get();

    // The scripts run on the player's own thread.
    for (const char16_t* command :
         {u"eval:SendKavraPropertyChanged('x')", u"eval:SendKavraPropertyChanged()", u"eval:KavraLog('hello')",
          u"eval:var n = 6; SendKavraPropertyChanged('size' + n * 7)", u"eval:SendKavraPropertyChanged('\\u00e9t\\u00e9')",
          u"eval:try { SendKavraPropertyChanged(); } catch (e) { SendKavraPropertyChanged('caught'); }"})
        EXPECT_TRUE(player->SendCommand(command));
    const std::vector<std::string> expected{"KMS_PROPERTY_CHANGED x", "KMS_PROPERTY_CHANGED size42",
                                            "KMS_PROPERTY_CHANGED \xC3\xA9t\xC3\xA9", "KMS_PROPERTY_CHANGED caught"};
    EXPECT_TRUE(WaitFor([&] { return playerEvents->Properties() == expected && managerEvents->Properties() == expected; },
                        std::chrono::seconds(10)));
    EXPECT_TRUE(player->Close());
    // Without its argument the call fails: the script stops (or its catch runs) and nothing is cast.
    EXPECT_EQ(plugin->evaluated, (std::vector<bool>{true, false, true, true, true, true}));
    EXPECT_EQ(playerEvents->Properties(), expected);
    EXPECT_EQ(managerEvents->Properties(), expected);
}

TEST_F(FlashEngineTest, ValuesCrossIntoScriptsAndBack)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPVariant out{};
    ASSERT_TRUE(Run(player, "function echo(v) { return v; } function kind(v) { return typeof v; }"
                            "var count = 0; function next() { return ++count; } function object() { return {}; }",
                    &out));

    auto variant = [](NPVariantType type) {
        NPVariant v{};
        v.type = type;
        return v;
    };
    struct Case {
        NPVariant in;
        NPVariantType type; // what echo answers
        std::string kind;   // typeof in the script
    };
    NPVariant seven = variant(NPVariantType_Int32), big = seven, half = variant(NPVariantType_Double);
    seven.value.intValue = 7;
    big.value.intValue = 1 << 30; // beyond the tagged integers: a number read back as a double
    half.value.doubleValue = 2.5;
    NPVariant yes = variant(NPVariantType_Bool), text = variant(NPVariantType_String), accented = text, empty = text;
    yes.value.boolValue = true;
    text.value.stringValue = {"abc", 3};
    accented.value.stringValue = {"\xC3\xA9t\xC3\xA9", 5};
    empty.value.stringValue = {"", 0};
    const std::vector<Case> cases{{seven, NPVariantType_Int32, "number"},      {big, NPVariantType_Double, "number"},
                                  {half, NPVariantType_Double, "number"},      {yes, NPVariantType_Bool, "boolean"},
                                  {text, NPVariantType_String, "string"},      {accented, NPVariantType_String, "string"},
                                  {empty, NPVariantType_Void, "undefined"},    {variant(NPVariantType_Null), NPVariantType_Null, "object"},
                                  {variant(NPVariantType_Void), NPVariantType_Void, "undefined"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        NPVariant answer{};
        ASSERT_TRUE(player->CallJavascriptMethod("echo", &c.in, 1, &answer)) << i;
        EXPECT_EQ(answer.type, c.type) << i;
        if (answer.type == NPVariantType_Int32) {
            EXPECT_EQ(answer.value.intValue, 7);
        }
        if (answer.type == NPVariantType_Double) {
            EXPECT_EQ(answer.value.doubleValue, c.in.type == NPVariantType_Int32 ? 1073741824.0 : 2.5) << i;
        }
        if (answer.type == NPVariantType_Bool) {
            EXPECT_TRUE(answer.value.boolValue);
        }
        if (answer.type == NPVariantType_String) {
            EXPECT_EQ(Text(answer), std::string(c.in.value.stringValue.UTF8Characters, c.in.value.stringValue.UTF8Length));
        }
        KMSReleaseVariantValue(&answer);
        ASSERT_TRUE(player->CallJavascriptMethod("kind", &c.in, 1, &answer)) << i;
        EXPECT_EQ(Text(answer), c.kind) << i;
        KMSReleaseVariantValue(&answer);
    }

    // Script results.
    struct Result {
        std::string script;
        NPVariantType type;
        double number;
        std::string text;
    };
    const std::vector<Result> results{{"7", NPVariantType_Int32, 7, ""},          {"-5", NPVariantType_Int32, -5, ""},
                                      {"1.5 * 3", NPVariantType_Double, 4.5, ""}, {"-0", NPVariantType_Double, 0, ""},
                                      {"1 < 2", NPVariantType_Bool, 1, ""},       {"'a' + 'b'", NPVariantType_String, 0, "ab"},
                                      {"null", NPVariantType_Null, 0, ""},        {"undefined", NPVariantType_Void, 0, ""}};
    for (const Result& r : results) {
        NPVariant answer = variant(NPVariantType_Object);
        ASSERT_TRUE(Run(player, r.script, &answer)) << r.script;
        EXPECT_EQ(answer.type, r.type) << r.script;
        if (r.type == NPVariantType_Int32) {
            EXPECT_EQ(answer.value.intValue, r.number) << r.script;
        }
        if (r.type == NPVariantType_Double) {
            EXPECT_EQ(answer.value.doubleValue, r.number) << r.script;
        }
        if (r.type == NPVariantType_Bool) {
            EXPECT_TRUE(answer.value.boolValue) << r.script;
        }
        if (r.type == NPVariantType_String) {
            EXPECT_EQ(Text(answer), r.text);
        }
        KMSReleaseVariantValue(&answer);
    }
    // An object has no variant form: evaluating still answers true and leaves the result alone;
    // a function answering one fails.
    NPVariant untouched = variant(NPVariantType_Int32);
    untouched.value.intValue = 99;
    EXPECT_TRUE(Run(player, "({ a: 1 })", &untouched));
    EXPECT_EQ(untouched.type, NPVariantType_Int32);
    EXPECT_EQ(untouched.value.intValue, 99);
    EXPECT_FALSE(player->CallJavascriptMethod("object", nullptr, 0, &out));
    // The global object keeps its state between calls.
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(player->CallJavascriptMethod("next", nullptr, 0, &out));
        EXPECT_EQ(out.type, NPVariantType_Int32);
        EXPECT_EQ(out.value.intValue, expected);
    }
    // Through the window object the plug-in uses.
    NPNetscapeFuncs* browser = plugin->browser;
    EXPECT_TRUE(browser->invoke(plugin->instance, player->WindowObject(), browser->getstringidentifier("echo"), &seven, 1, &out));
    EXPECT_EQ(out.value.intValue, 7);
    EXPECT_FALSE(browser->invoke(plugin->instance, player->WindowObject(), browser->getstringidentifier("missing"), nullptr, 0,
                                 &out));
    const char twelve[] = {'1', '2', '\0', 'x'};
    NPString cut{twelve, 4};
    ASSERT_TRUE(browser->evaluate(plugin->instance, player->WindowObject(), &cut, &out));
    EXPECT_EQ(out.value.intValue, 12);
    player->Release();
}

TEST_F(FlashEngineTest, FailedScriptsAnswerFalseAndReachTheReporter)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* player = new TestFlashPlayer(nullptr);
    ASSERT_EQ(player->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPVariant out{};
    ::testing::internal::CaptureStderr();
    const bool syntax = Run(player, "function (", &out);
    const bool thrown = Run(player, "throw new Error('boom')", &out);
    const bool unknown = Run(player, "\n\nnowhere + 1", &out);
    // Endless recursion stops at the thread's stack limit instead of overrunning it.
    const bool deep = Run(player, "function f() { return f() + 1; } f()", &out);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(syntax);
    EXPECT_FALSE(thrown);
    EXPECT_FALSE(unknown);
    EXPECT_FALSE(deep);
    EXPECT_NE(reported.find(":1:SyntaxError"), std::string::npos) << reported;
    EXPECT_NE(reported.find(":1:Error: boom\n"), std::string::npos) << reported;
    EXPECT_NE(reported.find(":3:ReferenceError: nowhere is not defined\n"), std::string::npos) << reported;
    EXPECT_NE(reported.find("recursion"), std::string::npos) << reported;
    // Nothing of a failure stays behind for the next script.
    ASSERT_TRUE(Run(player, "1 + 1", &out));
    EXPECT_EQ(out.type, NPVariantType_Int32);
    EXPECT_EQ(out.value.intValue, 2);
    player->Release();
}

TEST_F(FlashEngineTest, EachPlayerHasItsOwnGlobalObjectOnItsThread)
{
    MakeClip(Movie(100, 100, 0, 24));
    auto* first = new TestFlashPlayer(nullptr);
    auto* second = new TestFlashPlayer(nullptr);
    ASSERT_EQ(first->Open(clip.Get(), u""), KMS_OPEN_OK);
    ASSERT_EQ(second->Open(clip.Get(), u""), KMS_OPEN_OK);
    NPVariant out{};
    ASSERT_TRUE(Run(first, "var only = 40; only", &out));
    ASSERT_TRUE(Run(second, "typeof only", &out));
    EXPECT_EQ(Text(out), "undefined");
    KMSReleaseVariantValue(&out);
    // Another thread may not run scripts in this thread's contexts.
    bool elsewhere = true;
    std::thread([&] {
        NPVariant v{};
        elsewhere = Run(first, "only", &v);
    }).join();
    EXPECT_FALSE(elsewhere);
    second->Release();
    ASSERT_TRUE(Run(first, "only + 2", &out));
    EXPECT_EQ(out.value.intValue, 42);
    first->Release();
    // The thread's engine starts again for the next player.
    auto* third = new TestFlashPlayer(nullptr);
    ASSERT_EQ(third->Open(clip.Get(), u""), KMS_OPEN_OK);
    ASSERT_TRUE(Run(third, "typeof only", &out));
    EXPECT_EQ(Text(out), "undefined");
    KMSReleaseVariantValue(&out);
    third->Release();
}
