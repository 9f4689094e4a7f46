// The window system services: command ids, monitors, colours, synthesized input, command
// delivery, capture, mail and documents, the default monitor's message object; the key names and
// display names of the module.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FramekitTest.h"
#include "KWSModuleValues.h"
#include "KWSWindowSystemImpl.h"
#include "WindowSystemServices.h"
#include "kgs/KGSImage.h"
#include "kos/KOSRoot.h"
#include "kpl/gdiplus.h"
#include "kpl/monitor.h"
#include "kpl/text.h"

using namespace kpl;

namespace {

// Puts PATH on a temporary folder holding the given scripts for the life of the object.
class FakePrograms {
public:
    FakePrograms()
    {
        m_folder = ::testing::TempDir() + "fakebin.XXXXXX";
        EXPECT_NE(mkdtemp(m_folder.data()), nullptr);
        if (const char* path = std::getenv("PATH")) m_savedPath = path;
        setenv("PATH", m_folder.c_str(), 1);
    }
    ~FakePrograms()
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        std::filesystem::remove_all(m_folder);
    }
    // A program that writes each of its arguments on a line of `<folder>/<name>.args`.
    void Add(const std::string& name, int exitCode = 0)
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << path
                            << ".args\"\nexit " << exitCode << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> Arguments(const std::string& name) const
    {
        std::ifstream in(m_folder + "/" + name + ".args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string m_folder;
    std::string m_savedPath;
};

KDKPtr<KOSList> Texts(std::initializer_list<const char16_t*> texts)
{
    KDKPtr<KOSList> list;
    EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
    for (const char16_t* text : texts) {
        KDKPtr<KOSString> string;
        EXPECT_TRUE(KDKObjectFactory->CreateString(text, &string));
        list->AddTail(string.Get());
    }
    return list;
}

bool SameRect(const KOSRECT& a, const RECT& b)
{
    return a.left == static_cast<float>(b.left) && a.top == static_cast<float>(b.top) &&
           a.right == static_cast<float>(b.right) && a.bottom == static_cast<float>(b.bottom);
}

} // namespace

TEST(WindowSystem, CommandIdsStartAt255AndAFreedIdComesBackOnce)
{
    ServicesHolder system;
    EXPECT_EQ(system->AllocateCommandID(), 255);
    EXPECT_EQ(system->AllocateCommandID(), 256);
    EXPECT_EQ(system->AllocateCommandID(), 257);
    system->FreeCommandID(256);
    EXPECT_EQ(system->AllocateCommandID(), 256);
    EXPECT_EQ(system->AllocateCommandID(), 258);

    // Given back twice, handed out once.
    system->FreeCommandID(257);
    system->FreeCommandID(257);
    EXPECT_EQ(system->AllocateCommandID(), 257);
    EXPECT_EQ(system->AllocateCommandID(), 259);

    // Ids never handed out and the reserved ones are ignored; the oldest freed id comes first.
    for (uint16_t id : {uint16_t{0}, uint16_t{4}, uint16_t{255}, uint16_t{300}, uint16_t{0xFFFF}})
        system->FreeCommandID(id);
    system->FreeCommandID(258);
    system->FreeCommandID(256);
    EXPECT_EQ(system->AllocateCommandID(), 258);
    EXPECT_EQ(system->AllocateCommandID(), 256);
    EXPECT_EQ(system->AllocateCommandID(), 260);
}

TEST(WindowSystem, MonitorRectanglesForNumbersAndSpecialValues)
{
    ServicesHolder system;
    RECT desktop{}, work{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    const RECT empty{0, 0, 0, 0};
    const struct {
        uint32_t area;
        int32_t monitor;
        RECT expected;
    } cases[] = {
        {0, 0, desktop},
        {0, 99, desktop}, // no such monitor: the desktop
        {1, 99, work},    // no such monitor: the system work area
        {0, KWS_MONITOR_PRIMARY, desktop},
        {0, KWS_MONITOR_VIRTUAL_SCREEN, desktop},
        {0, KWS_MONITOR_OF_WINDOW, empty},
        {0, -1, empty},
        {2, 0, empty},
    };
    for (const auto& c : cases) {
        const KOSRECT r = system->GetMonitorRect(c.area, c.monitor);
        EXPECT_TRUE(SameRect(r, c.expected)) << "area " << c.area << " monitor " << c.monitor << ": " << r.left << ","
                                             << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_EQ(system->GetMonitorCount(), 1u);
    EXPECT_EQ(system->GetPrimaryMonitor(), 0u);
}

TEST(WindowSystem, SecondMonitorAndTheDefaultMonitor)
{
    ServicesHolder system;
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}}});
    EXPECT_EQ(system->GetMonitorCount(), 2u);
    EXPECT_TRUE(SameRect(system->GetMonitorRect(0, 1), RECT{1920, 0, 3200, 1024}));
    EXPECT_TRUE(SameRect(system->GetMonitorRect(1, 1), RECT{1920, 0, 3200, 1000}));
    EXPECT_TRUE(SameRect(system->GetMonitorRect(0, KWS_MONITOR_VIRTUAL_SCREEN), RECT{0, 0, 3200, 1080}));

    EXPECT_EQ(system->GetDefaultMonitor(), 0); // unset: the primary monitor
    for (int32_t refused : {KWS_MONITOR_VIRTUAL_SCREEN, KWS_MONITOR_OF_WINDOW, KWS_MONITOR_DEFAULT, -1})
        EXPECT_FALSE(system->SetDefaultMonitor(refused)) << refused;
    EXPECT_TRUE(system->SetDefaultMonitor(1));
    EXPECT_EQ(system->GetDefaultMonitor(), 1);
    EXPECT_TRUE(SameRect(system->GetMonitorRect(0, KWS_MONITOR_DEFAULT), RECT{1920, 0, 3200, 1024}));
    EXPECT_TRUE(system->SetDefaultMonitor(KWS_MONITOR_PRIMARY));
    EXPECT_EQ(system->GetDefaultMonitor(), 0);
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
}

TEST(WindowSystem, SystemColoursAreOpaqueRedGreenBlue)
{
    ServicesHolder system;
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(system->GetSystemColor(6),
              0xFF000000u | GetRValue(highlight) << 16 | GetGValue(highlight) << 8 | GetBValue(highlight));
    EXPECT_EQ(system->GetSystemColor(1), 0xFFFFFFFFu);
    EXPECT_EQ(system->GetSystemColor(14), 0xFF000000u);
    const KOSPOINT vertical = system->GetSystemSize(3);
    EXPECT_EQ(vertical.x, static_cast<float>(GetSystemMetrics(SM_CXVSCROLL)));
    EXPECT_EQ(system->GetSystemSize(1).x, 0.0f);
}

TEST(WindowSystem, FontFamiliesAreListedOnceInNameOrder)
{
    ServicesHolder system;
    KDKPtr<KOSList> families;
    ASSERT_TRUE(system->GetFontFamilies(&families, 0));
    std::vector<std::u16string> names;
    KDKPtr<KOSEnumeration> walk;
    ASSERT_TRUE(families->GetEnumeration(&walk));
    while (walk->HasMoreElements()) {
        KOSInterface* item = nullptr;
        ASSERT_TRUE(walk->GetNextElement(&item));
        names.emplace_back(static_cast<KOSString*>(item)->GetBuffer());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), u"DejaVu Sans"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(WindowSystem, AWindowsFontIsTheSystemsFace)
{
    ServicesHolder system;
    KWSWindow* window = MakeWindow(0, 0, 100, 100);
    ASSERT_NE(window, nullptr);
    KDKPtr<KOSString> face;
    float size = 0;
    ASSERT_TRUE(system->GetWindowFont(window, &face, &size));
    EXPECT_EQ(std::u16string(face->GetBuffer()), kpl::gdiplus::GenericSansSerifFamily());
    EXPECT_EQ(size, 9.0f);
    EXPECT_TRUE(system->GetWindowFont(window, nullptr, nullptr));
    window->Release();
    Drain();
    EXPECT_FALSE(system->GetWindowFont(nullptr, &face, &size));
    EXPECT_EQ(size, 0.0f);
}

TEST(WindowSystem, SynthesizedMouseInputMovesThePointerAndPressesButtons)
{
    ServicesHolder system;
    system->SendMouseMove(0, 300, 200);
    Drain();
    KOSPOINT at = system->GetCursorPosition();
    EXPECT_EQ(at.x, 300.0f);
    EXPECT_EQ(at.y, 200.0f);

    // The space bar is no mouse key: a move sends nothing, a press sends only the move.
    system->SendMouseMove(75, 500, 500);
    Drain();
    EXPECT_EQ(system->GetCursorPosition().x, 300.0f);
    system->SendMouseDown(75, 400, 250);
    Drain();
    at = system->GetCursorPosition();
    EXPECT_EQ(at.x, 400.0f);
    EXPECT_EQ(at.y, 250.0f);
    EXPECT_EQ(system->GetAsyncKeyState(KWS_KEY_LEFT_BUTTON) & 1, 0u);

    system->SendMouseDown(KWS_KEY_LEFT_BUTTON, 410, 260);
    Drain();
    EXPECT_EQ(system->GetAsyncKeyState(KWS_KEY_LEFT_BUTTON) & 1, 1u);
    system->SendMouseUp(KWS_KEY_LEFT_BUTTON, 410, 260);
    Drain();
    EXPECT_EQ(system->GetAsyncKeyState(KWS_KEY_LEFT_BUTTON) & 1, 0u);
}

TEST(WindowSystem, SynthesizedKeysReachTheFocusWindow)
{
    ServicesHolder system;
    KWSWindow* window = MakeWindow(50, 50, 200, 100);
    ASSERT_NE(window, nullptr);
    EventLog log;
    window->AddListener(log.listener.Get());
    window->SetFocus();
    Drain();
    log.Clear();
    system->SendKeyDown(6); // A
    Drain();
    EXPECT_EQ(system->GetAsyncKeyState(6) & 1, 1u);
    system->SendKeyUp(6);
    Drain();
    EXPECT_EQ(system->GetAsyncKeyState(6) & 1, 0u);
    const std::vector<Seen> keys = log.Take(KWS_FAMILY_INPUT);
    const std::vector<Seen> expected = {{KWS_FAMILY_INPUT, KWS_INPUT_KEY_DOWN, 6},
                                        {KWS_FAMILY_INPUT, KWS_INPUT_CHARACTER, u'a'},
                                        {KWS_FAMILY_INPUT, KWS_INPUT_KEY_UP, 6}};
    EXPECT_EQ(keys, expected);
    window->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
}

TEST(WindowSystem, CommandsAreSentPostedOrNotSentByTheirFlags)
{
    ServicesHolder system;
    KWSWindow* window = MakeWindow(50, 50, 200, 100);
    ASSERT_NE(window, nullptr);
    EventLog log;
    window->AddListener(log.listener.Get());
    const Seen command{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 700};

    EXPECT_FALSE(system->SendCommand(window, 700, 0));
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());

    system->SendCommand(window, 700, KWS_SENDCOMMAND_SEND);
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), std::vector<Seen>{command}); // delivered before the call returned

    EXPECT_TRUE(system->SendCommand(window, 700, KWS_SENDCOMMAND_SEND_OR_POST)); // this is the window's thread
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), std::vector<Seen>{command});

    EXPECT_TRUE(system->PostCommand(window, 700));
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    Drain();
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), std::vector<Seen>{command});

    EXPECT_FALSE(system->SendCommand(nullptr, 700, KWS_SENDCOMMAND_POST));
    window->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
}

TEST(WindowSystem, TheForegroundWindowIsFoundAmongTheProcesssWindows)
{
    ServicesHolder system;
    KWSWindow* window = MakeWindow(50, 50, 200, 100);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(CoreOf(window)->GetHandle());
    Drain();
    KDKPtr<KWSWindow> found;
    ASSERT_TRUE(system->GetForegroundWindow(&found));
    EXPECT_EQ(found.Get(), window);
    found.Reset();
    window->Release();
    Drain();
    EXPECT_FALSE(system->GetForegroundWindow(&found));
    EXPECT_FALSE(found.IsValid());
}

TEST(WindowSystem, CaptureReadsTheScreenAndRefusesAnEmptyArea)
{
    ServicesHolder system;
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(system->CaptureScreen(10, 20, 42.9f, 36, &image));
    EXPECT_EQ(image->GetWidth(), 32u); // truncated: 42 - 10
    EXPECT_EQ(image->GetHeight(), 16u);
    KDKPtr<KGSBitmapImage> bitmap;
    ASSERT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
    std::vector<uint32_t> pixels(32 * 16);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    const COLORREF background = GetSysColor(COLOR_BACKGROUND);
    EXPECT_EQ(pixels[0], 0xFF000000u | GetRValue(background) << 16 | GetGValue(background) << 8 |
                             GetBValue(background));

    ASSERT_TRUE(system->CaptureMonitor(0, &image));
    EXPECT_EQ(image->GetWidth(), 1920u);

    EXPECT_FALSE(system->CaptureScreen(10, 10, 10, 50, &image));
    EXPECT_FALSE(image.IsValid());
}

TEST(WindowSystem, MailGoesToTheDesktopComposerAsSeparateArguments)
{
    FakePrograms programs;
    ServicesHolder system;
    EXPECT_FALSE(system->IsMailAvailable());
    auto recipients = Texts({u"-x a@b.org", u"c@d.org"});
    EXPECT_FALSE(system->SendMail(recipients.Get(), u"Hello", u"Hi", nullptr, 0));

    programs.Add("xdg-email");
    EXPECT_TRUE(system->IsMailAvailable());
    auto attachments = Texts({u"/tmp/a b.png", u"--help"});
    ASSERT_TRUE(system->SendMail(recipients.Get(), u"Hello; rm -rf ~", u"Hi", attachments.Get(), 1));
    const std::vector<std::string> expected = {"--utf8",           "--subject", "Hello; rm -rf ~", "--body", "Hi",
                                               "--attach",         "/tmp/a b.png", "--attach",    "--help",
                                               "mailto:-x%20a@b.org,c@d.org"};
    EXPECT_EQ(programs.Arguments("xdg-email"), expected);

    // A composer that reports failure is a failure.
    programs.Add("xdg-email", 3);
    EXPECT_FALSE(system->SendMail(recipients.Get(), nullptr, nullptr, nullptr, 0));
}

TEST(WindowSystem, DocumentsGoToTheDesktopOpenerAsOneArgument)
{
    FakePrograms programs;
    ServicesHolder system;
    const std::string document = ::testing::TempDir() + "a b; c.txt";
    std::ofstream(document) << "x";
    EXPECT_FALSE(system->OpenDocumentEx(kpl::FromUtf8(document).c_str()));

    programs.Add("xdg-open");
    EXPECT_TRUE(system->OpenDocumentEx(kpl::FromUtf8(document).c_str()));
    EXPECT_EQ(programs.Arguments("xdg-open"), std::vector<std::string>{document});

    programs.Add("xdg-open", 4);
    EXPECT_FALSE(system->OpenDocumentEx(kpl::FromUtf8(document).c_str()));
    EXPECT_FALSE(system->OpenDocument(u""));
    std::filesystem::remove(document);
}

TEST(WindowSystem, TheCursorShownFlagFollowsShowCursor)
{
    ServicesHolder system;
    EXPECT_EQ(system->IsCursorShown(), 1);
    EXPECT_TRUE(system->ShowCursor(0));
    EXPECT_EQ(system->IsCursorShown(), 0);
    EXPECT_TRUE(system->ShowCursor(0));
    EXPECT_TRUE(system->ShowCursor(1));
    EXPECT_EQ(system->IsCursorShown(), 1);
}

TEST(KeyNames, TheHotKeyNamesMapToOwnKeyNumbers)
{
    ASSERT_TRUE(KWSCreateKeyNames());
    ASSERT_NE(KWSKeyNames(), nullptr);
    EXPECT_EQ(KWSKeyNames()->GetCount(), 88u);
    const struct {
        const char16_t* name;
        uint8_t key;
    } known[] = {{u"A", 6},           {u"Z", 31},          {u"0", 32},        {u"9", 41},          {u"F1", 127},
                 {u"F12", 138},       {u"NUMPAD_0", 108},  {u"NUMPAD_9", 117}, {u"DIVIDE", 122},    {u"DECIMAL", 121},
                 {u"MULTIPLY", 118},  {u"PAGE_UP", 90},    {u"ESC", 71},       {u"SPACE_BAR", 75},  {u"SLASH", 47},
                 {u"BACK_SLASH", 58}, {u"CLOSE_BRACKET", 61}};
    for (const auto& k : known) {
        uint8_t key = 0;
        EXPECT_TRUE(KWSLookupKeyName(k.name, &key)) << kpl::ToUtf8(k.name);
        EXPECT_EQ(key, k.key) << kpl::ToUtf8(k.name);
    }
    for (const char16_t* unknown : {u"CAPS", u"F13", u"a", u"META", u"LEFT_BUTTON", u""}) {
        uint8_t key = 0;
        EXPECT_FALSE(KWSLookupKeyName(unknown, &key)) << kpl::ToUtf8(unknown);
    }
    KWSDeleteKeyNames();
    uint8_t key = 0;
    EXPECT_FALSE(KWSLookupKeyName(u"A", &key));
}

TEST(KeyNames, DisplayNamesAndVirtualKeysOfTheKeyTable)
{
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[62]), u"Meta");
    EXPECT_EQ(KWSVirtualKeyOf(62), 0xC0);
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[58]), u"\\");
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[121]), u"Decimal");
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[151]), u"Forward Button");
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[152]), u"");
    EXPECT_EQ(std::u16string(KWS_KEY_DISPLAY_NAMES[0]), u"");
    EXPECT_EQ(KWSVirtualKeyOf(152), 0);
    EXPECT_EQ(KWSVirtualKeyOf(159), 0);
}

TEST(WindowSystem, CaptureBehindWindowsLeavesOutTransparentWindowsAndKeepsLayeredOnes)
{
    ServicesHolder system;
    KWSWindow* hidden = MakeWindow(100, 100, 200, 150, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTURE_TRANSPARENT);
    KWSWindow* faded = MakeWindow(400, 100, 200, 150, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTURE_TRANSPARENT);
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(faded, nullptr);
    ASSERT_TRUE(faded->SetOpacity(200));
    Drain();
    const HWND hiddenHandle = CoreOf(hidden)->GetHandle(), fadedHandle = CoreOf(faded)->GetHandle();

    auto centre = [&](bool behind) {
        KDKPtr<KGSImage> image;
        const bool made = behind ? system->CaptureScreenBehindWindows(195, 170, 205, 180, &image)
                                 : system->CaptureScreen(195, 170, 205, 180, &image);
        EXPECT_TRUE(made);
        KDKPtr<KGSBitmapImage> bitmap;
        if (!made || !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return 0u;
        std::vector<uint32_t> pixels(10 * 10);
        bitmap->GetPixels(pixels.data());
        return pixels[55];
    };
    const COLORREF background = GetSysColor(COLOR_BACKGROUND);
    const uint32_t desktop =
        0xFF000000u | GetRValue(background) << 16 | GetGValue(background) << 8 | GetBValue(background);
    EXPECT_NE(centre(false), desktop); // the window covers the point
    EXPECT_EQ(centre(true), desktop);  // left out of this capture

    EXPECT_EQ(GetWindowLong(hiddenHandle, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED), 0);
    BYTE alpha = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(fadedHandle, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 200); // a window layered before keeps its opacity
    EXPECT_NE(GetWindowLong(fadedHandle, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED), 0);

    faded->Release();
    hidden->Release();
    Drain();
}

TEST(WindowSystem, TheClipboardIsOneObjectOverTheDesktopClipboard)
{
    ServicesHolder system;
    KDKPtr<KWSClipboard> first, second;
    ASSERT_TRUE(system->GetClipboard(&first));
    ASSERT_TRUE(system->GetClipboard(&second));
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->IsDragClipboard(), 0u);
}

namespace {

// A message object that records what its owner does with it; the outermost Unlock "sends" each
// value marked changed by reading it from the callback, as the bus's objects do.
class RecordingObject final : public KOSMessageObject {
public:
    explicit RecordingObject(KOSMessageObjectCallback* callback) : m_callback(callback) {}
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override
    {
        const uint32_t left = --count;
        if (left == 0) delete this;
        return left;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void Lock() override
    {
        ++m_depth;
        log.push_back("lock");
    }
    void Unlock() override
    {
        log.push_back("unlock");
        if (--m_depth != 0) return;
        for (uint32_t id : m_changed) {
            KDKPtr<KOSData> data;
            if (!m_callback->GetValue(id, &data)) continue;
            const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
            sent.emplace_back(bytes, bytes + data->GetSize());
        }
        m_changed.clear();
    }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t GetId() override { return 7; }
    bool IsClient() override { return false; }
    void SetValueChanged(uint32_t id) override
    {
        log.push_back("changed " + std::to_string(id));
        m_changed.push_back(id);
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = nullptr;
        return false;
    }

    std::atomic<uint32_t> count{1};
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> sent;

private:
    ~RecordingObject() override = default;
    KOSMessageObjectCallback* m_callback;
    int m_depth = 0;
    std::vector<uint32_t> m_changed;
};

// Hands out one RecordingObject (or nothing when `fail`) and keeps what it was asked for.
class RecordingFactory final : public KOSMessageFactory {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateMessageObject(const char16_t* name, uint32_t kind, KOSMessageObjectCallback* callback,
                             const uint32_t* ids, uint32_t count, KOSMessageObject** out) override
    {
        *out = nullptr;
        asked = name != nullptr ? name : u"";
        this->kind = kind;
        valueIds.assign(ids, ids + count);
        if (fail) return false;
        object.Attach(new RecordingObject(callback));
        *out = object.Get();
        object->AddRef();
        return true;
    }

    bool fail = false;
    std::u16string asked;
    uint32_t kind = 99;
    std::vector<uint32_t> valueIds;
    KDKPtr<RecordingObject> object;
};

std::vector<uint8_t> Bytes(int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

} // namespace

TEST(DefaultMonitorObject, StoredBeforeTheStartAndSentToThePeersAfterIt)
{
    ServicesHolder system;
    RecordingFactory messages;
    EXPECT_TRUE(system->SetDefaultMonitor(1)); // no object yet: stored only
    EXPECT_EQ(system->GetDefaultMonitor(), 1);

    ASSERT_TRUE(system.services->StartService(&messages, 2));
    EXPECT_EQ(messages.asked, u"KWSWindowSystem");
    EXPECT_EQ(messages.kind, KOS_MESSAGE_OBJECT_CLIENT);
    EXPECT_EQ(messages.valueIds, std::vector<uint32_t>{0});
    RecordingObject* object = messages.object.Get();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->log.empty());
    EXPECT_EQ(object->count.load(), 2u); // the test's and the services'

    EXPECT_TRUE(system->SetDefaultMonitor(2));
    EXPECT_EQ(object->log, (std::vector<std::string>{"lock", "changed 0", "unlock"}));
    ASSERT_EQ(object->sent.size(), 1u);
    EXPECT_EQ(object->sent[0], Bytes(2));
    EXPECT_TRUE(system->SetDefaultMonitor(KWS_MONITOR_PRIMARY));
    ASSERT_EQ(object->sent.size(), 2u);
    EXPECT_EQ(object->sent[1], (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF}));

    // A refused value neither changes the default nor reaches the peers.
    EXPECT_TRUE(system->SetDefaultMonitor(1));
    const size_t sentBefore = object->sent.size();
    EXPECT_FALSE(system->SetDefaultMonitor(KWS_MONITOR_VIRTUAL_SCREEN));
    EXPECT_EQ(object->sent.size(), sentBefore);
    EXPECT_EQ(system->GetDefaultMonitor(), 1);

    // The stop lets the object go; the value is kept and later ones are stored only.
    system.services->StopService();
    EXPECT_EQ(object->count.load(), 1u);
    EXPECT_TRUE(system->SetDefaultMonitor(3));
    EXPECT_EQ(system->GetDefaultMonitor(), 3);
    EXPECT_EQ(object->sent.size(), sentBefore);
}

TEST(DefaultMonitorObject, TheSystemProcessHostsTheObjectAndAMissingBusIsNoFailureOfTheValue)
{
    ServicesHolder system;
    RecordingFactory messages;
    ASSERT_TRUE(system.services->StartService(&messages, KOS_CORE_SYSTEM_PROCESS));
    EXPECT_EQ(messages.kind, KOS_MESSAGE_OBJECT_HOST);
    system.services->StopService();

    ServicesHolder other;
    RecordingFactory failing;
    failing.fail = true;
    EXPECT_FALSE(other.services->StartService(&failing, 2));
    EXPECT_FALSE(other.services->StartService(nullptr, 2));
    EXPECT_TRUE(other->SetDefaultMonitor(1));
    EXPECT_EQ(other->GetDefaultMonitor(), 1);
    other.services->StopService();
}

TEST(DefaultMonitorObject, TheCallbackCarriesValueZeroAsFourLittleEndianBytes)
{
    ServicesHolder system;
    KOSMessageObjectCallback* callback = system.services.Get();

    KDKPtr<KOSData> data;
    ASSERT_TRUE(callback->GetValue(0, &data));
    ASSERT_EQ(data->GetSize(), 4u);
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), Bytes(KWS_MONITOR_PRIMARY));
    KOSData* none = data.Get(); // must be cleared
    EXPECT_FALSE(callback->GetValue(1, &none));
    EXPECT_EQ(none, nullptr);

    const std::vector<uint8_t> two = Bytes(2);
    EXPECT_TRUE(callback->SetValue(0, two.data(), 4));
    EXPECT_EQ(system->GetDefaultMonitor(), 2);
    ASSERT_TRUE(callback->GetValue(0, &data));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(data->GetBuffer()),
                                   static_cast<const uint8_t*>(data->GetBuffer()) + 4),
              two);

    // Records of another id or size leave the default.
    const std::vector<uint8_t> five{1, 0, 0, 0, 0};
    const struct {
        uint32_t id;
        const uint8_t* data;
        uint32_t size;
    } refused[] = {{1, two.data(), 4}, {0, five.data(), 5}, {0, five.data(), 3}, {0, nullptr, 4}};
    for (const auto& record : refused) {
        EXPECT_FALSE(callback->SetValue(record.id, record.data, record.size)) << record.id << " " << record.size;
        EXPECT_EQ(system->GetDefaultMonitor(), 2);
    }

    KOSEvent* event = nullptr;
    EXPECT_FALSE(callback->CreateNotificationEvent(two.data(), 4, &event));
    EXPECT_EQ(event, nullptr);
}

TEST(WindowSystem, ADestroyedWindowKeepsNoNativeHandleAndTakesNoCommands)
{
    ServicesHolder system;
    KWSWindow* window = MakeWindow(0, 0, 50, 50);
    window->AddRef();
    const HWND outer = KWSWindowCoreImpl::FromWindow(window)->GetHandle();
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(system->SendCommand(window, 7, KWS_SENDCOMMAND_POST));
    Drain();
    ASSERT_TRUE(DestroyWindow(outer));
    Drain();
    EXPECT_EQ(KWSWindowCoreImpl::FromWindow(window)->GetHandle(), nullptr);
    EXPECT_EQ(KWSWindowCoreImpl::FromWindow(window)->GetWindowHandle(), nullptr);
    for (uint32_t flags : {KWS_SENDCOMMAND_POST, KWS_SENDCOMMAND_SEND, KWS_SENDCOMMAND_SEND_OR_POST})
        EXPECT_FALSE(system->SendCommand(window, 7, flags)) << flags;
    window->Release();
    window->Release();
    Drain();
}
