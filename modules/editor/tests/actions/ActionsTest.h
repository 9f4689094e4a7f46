// The actions dialog and its panels on the editor's test core, over a host window of the headless
// display. The multimedia system is a scripted fake: a factory that makes one recording player
// and clips of a chosen kind, and a manager that plays the extensions "wav" and "mp3".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../helpers/HelperTest.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorCounted.h"
#include "KSAActionsDlg.h"
#include "KSAHyperlinkPanel.h"
#include "KSASoundPanel.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kos/KOSCollections.h"
#include "kpl/msgbox.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"

// Access to the dialog's and the panels' controls.
struct KSAHyperlinkPanelTestPeer {
    static KWSListWindow* LinkTo(KSAHyperlinkPanel* p) { return p->m_linkTo.Get(); }
    static KWSEditWindow* Address(KSAHyperlinkPanel* p) { return p->m_address.Get(); }
    static KWSWindow* Browse(KSAHyperlinkPanel* p) { return p->m_browse.Get(); }
    static uint16_t FileOrWeb(KSAHyperlinkPanel* p) { return p->m_fileOrWebId; }
    static uint16_t Next(KSAHyperlinkPanel* p) { return p->m_nextId; }
    static uint16_t BrowseId(KSAHyperlinkPanel* p) { return p->m_browseId; }
    static const std::vector<KSAHyperlinkPanel::KSALinkInfo>& Links(KSAHyperlinkPanel* p) { return p->m_links; }
};

struct KSASoundPanelTestPeer {
    static KWSWindow* Preview(KSASoundPanel* p) { return p->m_preview.Get(); }
    static KOSRECT Rect(KSASoundPanel* p) { return p->m_previewRect; }
    static bool HasTransform(KSASoundPanel* p) { return p->m_previewTransform.IsValid(); }
    static uint16_t LoadId(KSASoundPanel* p) { return p->m_loadId; }
};

struct KSAActionsDlgTestPeer {
    static KWSModalDialogWindow* Dialog(KSAActionsDlg* d) { return d->m_window; }
    static KWSListWindow* Actions(KSAActionsDlg* d) { return d->m_actionsList.Get(); }
    static KWSListWindow* Features(KSAActionsDlg* d) { return d->m_featuresList.Get(); }
    static uint16_t ActionId(KSAActionsDlg* d, const std::u16string& key)
    {
        for (const auto& [id, entry] : d->m_actions)
            if (entry.action == key) return id;
        return 0xFFFF;
    }
    static uint16_t FeatureId(KSAActionsDlg* d, const std::u16string& key)
    {
        for (const auto& [id, entry] : d->m_features)
            if (entry.feature == key) return id;
        return 0xFFFF;
    }
    static KSAFeaturePanel* Panel(KSAActionsDlg* d, const std::u16string& key)
    {
        for (const auto& [id, entry] : d->m_features)
            if (entry.feature == key) return entry.panel.Get();
        return nullptr;
    }
};

class FakeActionClip final : public KOMEditorCounted<UnusedClipOperations> {
public:
    explicit FakeActionClip(int32_t kind) : m_kind(kind) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    int32_t GetKind() override { return m_kind; }

private:
    int32_t m_kind;
};

// Records what reaches it; opens every clip unless told to fail.
class FakeActionPlayer final : public KOMEditorCounted<UnusedPlayerOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KMSMultimediaPlayer, IID_KOSInterface);
    }
    KMS_SIZE GetSize() override { return size; }
    bool ModifyFlags(uint32_t set, uint32_t clear) override
    {
        flags = (flags | set) & ~clear;
        return true;
    }
    uint32_t Open(KMSMultimediaClip* clip, const char16_t*) override
    {
        if (refuse) return KMS_OPEN_FAILED;
        opened = clip;
        return KMS_OPEN_OK;
    }
    bool Close() override
    {
        opened = nullptr;
        ++closed;
        return true;
    }
    void OnMouseDown(uint8_t key, float x, float y) override { downs.push_back({static_cast<float>(key), x, y}); }

    KMS_SIZE size{100, 100};
    uint32_t flags = 0x6;
    bool refuse = false;
    KMSMultimediaClip* opened = nullptr; // not counted
    int closed = 0;
    std::vector<std::vector<float>> downs;
};

class FakeActionFactory final : public KOMEditorCounted<UnusedFactoryOperations> {
public:
    FakeActionFactory() { player.Attach(new FakeActionPlayer); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    bool CreateClip(const char16_t* path, const char16_t*, const char16_t* extension, bool,
                    KMSMultimediaClip** out) override
    {
        paths.push_back(kpl::ToUtf8(path) + "|" + kpl::ToUtf8(extension));
        *out = nullptr;
        if (!makeClips) return false;
        *out = new FakeActionClip(KMS_MEDIA_SOUND);
        return true;
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        player->AddRef();
        *out = player.Get();
        return true;
    }

    KDKPtr<FakeActionPlayer> player;
    bool makeClips = true;
    std::vector<std::string> paths;
};

class FakeActionManager final : public KOMEditorCounted<UnusedManagerOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KMSMultimediaManager, IID_KOSInterface);
    }
    bool GetSupportedTypes(uint32_t kinds, KOSList** out) override
    {
        *out = nullptr;
        if (kinds != KMS_MEDIA_SOUND || !KDKObjectFactory->CreateList(out)) return false;
        for (const char16_t* e : {u"wav", u"mp3"}) {
            KDKPtr<KOSString> s;
            KDKObjectFactory->CreateString(e, &s);
            (*out)->AddTail(s.Get());
        }
        return true;
    }
};

// Runs the window system's messages of this (the GUI) thread for `ms` milliseconds, at least once:
// closed windows go on the message loop.
inline void ActionsTestPump(uint32_t ms = 0)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG msg{};
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
        }
        if (ms > 0) kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

class ActionsTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"Host", 10, 10, 600, 400, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0,
                                                   nullptr, &host));
        media.Attach(new FakeActionFactory);
        players.Attach(new FakeActionManager);
        KDKMultimediaFactory = media.Get();
        KDKMultimediaManager = players.Get();
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back(kpl::ToUtf8(request.caption) + "|" + kpl::ToUtf8(request.text));
            return static_cast<int>(kpl::IDOK);
        });
    }
    void TearDown() override
    {
        kpl::SetMessageBoxScript({});
        KOMSetFileWindowScript({});
        KDKMultimediaFactory.Release();
        KDKMultimediaManager.Release();
        media.Release();
        players.Release();
        if (host.IsValid()) host->Close();
        host.Release();
        ActionsTestPump(20);
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        HelperTest::TearDown();
    }
    // The next file window answers `path` (folder and name split at the last '/').
    void AnswerFileWindow(const std::u16string& path)
    {
        KOMSetFileWindowScript([path](const KOM_FILE_WINDOW_REQUEST&, std::u16string& folder, std::u16string& name) {
            const size_t at = path.rfind(u'/');
            folder = path.substr(0, at + 1);
            name = path.substr(at + 1);
            return true;
        });
    }
    static std::u16string Text(KOMObject* object, const char16_t* key)
    {
        std::u16string text;
        return KOMGetMetaDataText(object, key, text) ? text : u"<none>";
    }

    KDKPtr<KWSWindow> host;
    KDKPtr<FakeActionFactory> media;
    KDKPtr<FakeActionManager> players;
    std::vector<std::string> boxes;
};
