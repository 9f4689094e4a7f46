// In-place clips of the page view with a scripted player: how the property description moves
// values between the object and the player, what leaving a clip stores, the edit-mode button and
// the pointer input that reaches the player.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "UnusedMultimediaOperations.h"
#include "KOMObjectMetadata.h"
#include "KOSRefCounted.h"
#include "ViewHookForwarder.h"
#include "ViewTest.h"
#include "kom/KOMEditorServices.h"
#include "kgs/KGSImage.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"
#include "kpl/menu.h"

namespace {

class ClipsTestClip final : public KOSRefCounted<UnusedClipOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaClip, IID_KOSObject, IID_KOSInterface);
    }
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool GetExtension(KOSString** out) override { return KOMMakeString(extension, out); }
    int32_t GetKind() override { return kind; }
    int32_t kind = 2;
    std::u16string extension = u"wmv";
};

std::u16string ClipsNumber(uint32_t n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Ends any menu that comes up and counts how often one did.
int g_clipsMenus = 0;
void ClipsEndMenu(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    ++g_clipsMenus;
    kpl::EndMenu();
}

// A player whose properties, size and picture the test sets; it records what it is told.
class ClipsTestPlayer final : public KOSRefCounted<UnusedPlayerOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    uint32_t Open(KMSMultimediaClip*, const char16_t* name) override
    {
        openedAs = KOMText(name);
        return opens ? KMS_OPEN_OK : KMS_OPEN_FAILED;
    }
    KMS_SIZE GetSize() override { return size; }
    bool SetSize(KMS_SIZE size) override
    {
        shown = size;
        return true;
    }
    void Draw(KGSGraphics* graphics) override { graphics->FillRectangle(0, 0, 40, 30, colour); }
    void OnMouseDown(uint8_t, float x, float y) override { input.push_back({u"down", x, y}); }
    void OnMouseMove(uint8_t, float x, float y) override { input.push_back({u"move", x, y}); }
    void OnMouseUp(uint8_t, float x, float y) override { input.push_back({u"up", x, y}); }
    void OnMouseDoubleClick(uint8_t, float x, float y) override { input.push_back({u"double", x, y}); }
    void OnFocusChanged(bool focused) override { focus = focused; }
    void OnKeyDown(uint8_t key) override { keys.push_back(u"down " + ClipsNumber(key)); }
    void OnKeyUp(uint8_t key) override { keys.push_back(u"up " + ClipsNumber(key)); }
    void OnChar(char16_t character) override { keys.push_back(u"char " + std::u16string(1, character)); }
    int32_t GetState() override { return state; }
    bool Play() override
    {
        state = 1;
        return true;
    }
    bool Pause() override
    {
        state = 2;
        return true;
    }
    bool SetProperty(const char16_t* name, const char16_t* value) override
    {
        told.push_back(KOMText(name) + u"=" + KOMText(value));
        values[name] = value;
        return true;
    }
    bool GetProperty(const char16_t* name, KOSString** value) override
    {
        *value = nullptr;
        const auto it = values.find(name);
        return it != values.end() && KOMMakeString(it->second, value);
    }
    struct Input {
        std::u16string what;
        float x, y;
    };
    bool opens = true;
    bool focus = false;
    KMS_SIZE size{40, 30};
    std::u16string openedAs = u"(not opened)";
    std::vector<std::u16string> keys;
    int32_t state = 0;
    uint32_t colour = 0xFF0000FF;
    KMS_SIZE shown{};
    std::map<std::u16string, std::u16string> values;
    std::vector<std::u16string> told;
    std::vector<Input> input;
};

class ClipsTestMedia final : public KOSRefCounted<UnusedFactoryOperations, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KMSMultimediaFactory, IID_KOSInterface);
    }
    bool CreatePlayer(KMSMultimediaPlayer** out) override
    {
        *out = next.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    KDKPtr<ClipsTestPlayer> next;
};

class ViewClips : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        media.Attach(new ClipsTestMedia);
        mediaService = std::make_unique<StandInService>(IID_KMSMultimediaFactory, media.Get());
        ASSERT_TRUE(mediaService->Registered());
        player.Attach(new ClipsTestPlayer);
        media->next = player;
        KSASinglePageWindow::Services services;
        services.messageBox = [this](const std::u16string& title, const std::u16string&, uint32_t style) {
            boxes.push_back(title);
            styles.push_back(style);
            return answer;
        };
        services.openDocument = [this](const char16_t* path) {
            opened.push_back(path);
            return true;
        };
        MakeZoomedView(1.0f);
        hooks.emplace(manager.document.Get(), view.Get());
        view->SetServices(services);
        SetTool(KOM_TOOL_SELECTION);
    }
    void TearDown() override
    {
        hooks.reset();
        mediaService.reset();
        player.Release();
        media.Release();
        ViewTest::TearDown();
    }
    // A clip object on the layer at (50, 50)-(250, 200), with a player opened for it.
    KDKPtr<KOMObject> AddClip(const std::u16string& description, const char16_t* extension = u"wmv")
    {
        player->values[u"MM_PROPERTIES"] = description;
        KDKPtr<ClipsTestClip> clip;
        clip.Attach(new ClipsTestClip);
        clip->extension = extension;
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateMultimedia(50, 50, 250, 200, 0, clip.Get(), nullptr, 255, &object));
        EXPECT_TRUE(Layer()->AddObject(object.Get()));
        return object;
    }
    static std::u16string Text(KOMObject* object, const char16_t* name)
    {
        std::u16string text;
        return KOMGetMetaDataText(object, name, text) ? text : u"(none)";
    }
    static uint32_t PreviewPixel(KOMObject* object)
    {
        KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
        KDKPtr<KGSImage> picture;
        if (!media.IsValid() || !media->GetPreviewImage(&picture) || !picture.IsValid()) return 0;
        KDKPtr<KGSBitmapImage> image = KOMQuery<KGSBitmapImage>(picture.Get(), IID_KGSBitmapImage);
        if (!image.IsValid()) return 0;
        std::vector<uint32_t> pixels(size_t(image->GetWidth()) * image->GetHeight());
        if (pixels.empty() || !image->GetPixels(pixels.data())) return 0;
        return pixels[pixels.size() / 2];
    }

    std::optional<ViewHookForwarder> hooks;
    KDKPtr<ClipsTestMedia> media;
    std::unique_ptr<StandInService> mediaService;
    KDKPtr<ClipsTestPlayer> player;
    std::vector<std::u16string> boxes;
    std::vector<uint32_t> styles;
    uint32_t answer = 1;
    std::vector<std::u16string> opened;
};

TEST_F(ViewClips, ShowingAClipTakesReadOnlyValuesAndPushesHeldWritableOnesOutsideUndo)
{
    KDKPtr<KOMObject> clip = AddClip(uR"(<PROPERTIES>
        <PROPERTY NAME="MM_RO" SERIALIZE="TRUE"/>
        <PROPERTY NAME="MM_W" READ_ONLY="FALSE" SERIALIZE="TRUE"/>
        <PROPERTY NAME="MM_NEW" READ_ONLY="FALSE" SERIALIZE="TRUE" TYPE="STRING"/>
        <PROPERTY NAME="MM_HIDDEN"/>
        <PROPERTY NAME=""/>
    </PROPERTIES>)");
    SetText(clip.Get(), u"MM_RO", u"old");
    SetText(clip.Get(), u"MM_W", u"mine");
    player->values.insert({{u"MM_RO", u"clip"}, {u"MM_W", u"clipW"}, {u"MM_NEW", u"fresh"}, {u"MM_HIDDEN", u"h"}});
    manager.document->ClearUndo();

    view->RefreshMultimediaObject(clip.Get());

    EXPECT_NEAR(player->shown.width, 200, 0.01);
    EXPECT_NEAR(player->shown.height, 150, 0.01);
    EXPECT_EQ(Text(clip.Get(), u"MM_RO"), u"clip");
    EXPECT_EQ(Text(clip.Get(), u"MM_W"), u"mine");
    EXPECT_EQ(player->values[u"MM_W"], u"mine");
    EXPECT_EQ(Text(clip.Get(), u"MM_NEW"), u"fresh");
    EXPECT_EQ(Text(clip.Get(), u"MM_HIDDEN"), u"h");
    EXPECT_EQ(Text(clip.Get(), u"_TYPE_MM_NEW"), u"STRING");
    EXPECT_TRUE(HasMetaDataItem(clip.Get(), u"_SERIALIZE_MM_HIDDEN"));
    EXPECT_FALSE(HasMetaDataItem(clip.Get(), u"_TYPE_"));
    EXPECT_FALSE(manager.document->CanUndo()); // viewing leaves the history alone

    player->values[u"MM_PROPERTIES"] = u"not xml <";
    player->values[u"MM_RO"] = u"changed";
    view->RefreshMultimediaObject(clip.Get());
    EXPECT_EQ(Text(clip.Get(), u"MM_RO"), u"clip");
}

TEST_F(ViewClips, LeavingAClipStoresItsSerializedPropertiesAndPreviewInOneUndoStep)
{
    KDKPtr<KOMObject> clip = AddClip(uR"(<?xml version="1.0"?><PROPERTIES>
        <PROPERTY NAME="MM_VOLUME" READ_ONLY="FALSE" SERIALIZE="TRUE"/>
        <PROPERTY NAME="MM_POSITION" READ_ONLY="FALSE"/>
    </PROPERTIES>)");
    SetText(clip.Get(), u"MM_EDIT_MODE", u"TRUE");
    player->values.insert({{u"MM_VOLUME", u"5"}, {u"MM_POSITION", u"0"}});
    view->RefreshMultimediaObject(clip.Get());
    manager.document->ClearUndo();
    const uint32_t before = PreviewPixel(clip.Get());

    KDKPtr<KMSMultimediaPlayer> found;
    ASSERT_TRUE(view->FindClipPlayer(clip.Get(), &found));
    view->ActivateClip(clip.Get(), found.Get());
    EXPECT_TRUE(player->focus);
    player->values[u"MM_VOLUME"] = u"8";
    player->values[u"MM_POSITION"] = u"100";
    player->colour = 0xFFFF0000;
    player->told.clear();
    view->DeactivateClip();

    EXPECT_FALSE(player->focus);
    EXPECT_EQ(Text(clip.Get(), u"MM_VOLUME"), u"8");
    EXPECT_EQ(Text(clip.Get(), u"MM_POSITION"), u"0");
    EXPECT_EQ(Text(clip.Get(), u"MM_EDIT_MODE"), u"FALSE");
    EXPECT_EQ(player->told, (std::vector<std::u16string>{u"MM_EDIT_MODE=FALSE", u"KMS_PREVIEW_IMAGE=TRUE",
                                                         u"KMS_PREVIEW_IMAGE=FALSE"}));
    EXPECT_EQ(PreviewPixel(clip.Get()), 0xFFFF0000u);

    ASSERT_TRUE(manager.document->CanUndo());
    manager.document->Undo();
    EXPECT_EQ(Text(clip.Get(), u"MM_VOLUME"), u"5");
    EXPECT_EQ(PreviewPixel(clip.Get()), before);
    EXPECT_FALSE(manager.document->CanUndo());
}

TEST_F(ViewClips, TheEditModeButtonAppearsOnlyWhereItFitsAtItsScreenSize)
{
    KDKPtr<KGSImage> button;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_EDIT_MODE_ON", &button));
    const float w = static_cast<float>(button->GetWidth()), h = static_cast<float>(button->GetHeight());
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    KDKPtr<KOMObject> narrow;
    ASSERT_TRUE(factory->CreateRectangle(20, 20, 20 + w + 8, 20 + h + 40, 0, 0xFF000000, 0, 0, 0, &narrow));
    SetText(narrow.Get(), u"MM_EDIT_MODE", u"FALSE");
    auto place = [&](float zoom) {
        KSASinglePageTestPeer::SetZoom(view.Get(), zoom, false);
        view->LayoutTo(100, 100);
        bool on = true;
        KDKPtr<KOSShape> shape;
        EXPECT_TRUE(view->GetEditModeButton(narrow.Get(), &on, &shape));
        EXPECT_FALSE(on);
        KOSRECT r{};
        if (shape.IsValid()) shape->GetBounds(&r);
        return r;
    };
    const KOSRECT atOne = place(1.0f);
    EXPECT_NEAR(atOne.right - atOne.left, 0, 0.01);
    const KOSRECT atFour = place(4.0f);
    EXPECT_NEAR(atFour.right - atFour.left, w / 4, 0.01);
    EXPECT_NEAR(atFour.right, 20 + w + 8 - 10.0f / 4, 0.01); // 10 screen pixels from the corner
    EXPECT_NEAR(atFour.bottom - atFour.top, h / 4, 0.01);

    SetText(narrow.Get(), u"MM_EDIT_MODE_ENABLED", u"FALSE");
    KDKPtr<KOSShape> none;
    EXPECT_FALSE(view->GetEditModeButton(narrow.Get(), nullptr, &none));
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(view->GetEditModeButton(clip.Get(), nullptr, &none)); // no edit mode at all
}

TEST_F(ViewClips, PressesOnAClipReachItsPlayerInItsOwnCoordinates)
{
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    Press(100, 80);
    EXPECT_TRUE(view->IsMultimediaActive());
    EXPECT_TRUE(player->focus);
    Move(150, 110);
    Release(150, 110);
    EXPECT_FALSE(view->IsMultimediaActive());
    ASSERT_EQ(player->input.size(), 3u);
    EXPECT_EQ(player->input[0].what, u"down");
    EXPECT_NEAR(player->input[0].x, 10, 0.2); // 200 x 150 page units show 40 x 30 clip pixels
    EXPECT_NEAR(player->input[0].y, 6, 0.2);
    EXPECT_EQ(player->input[2].what, u"up");
    EXPECT_NEAR(player->input[2].x, 20, 0.2);
    EXPECT_NEAR(player->input[2].y, 12, 0.2);

    Press(350, 280); // elsewhere: the clip is left
    Release(350, 280);
    EXPECT_FALSE(player->focus);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewClips, ADoubleClickReachesTheClipsPlayerAndElsewhereIsASecondPress)
{
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    auto doubleClick = [&](float x, float y) {
        Press(x, y);
        Release(x, y);
        view->OnMouseDoubleClick(Page(), KWS_KEY_LEFT_BUTTON, x, y, ++time);
        Release(x, y);
    };
    doubleClick(100, 80);
    std::vector<std::u16string> seen;
    for (const auto& event : player->input) seen.push_back(event.what);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"down", u"up", u"double"}));
    ASSERT_EQ(player->input.size(), 3u);
    EXPECT_NEAR(player->input[2].x, 10, 0.2); // in the clip's own coordinates
    EXPECT_NEAR(player->input[2].y, 6, 0.2);
    EXPECT_TRUE(player->focus);

    // Away from the clip the double click is the second click's press: with the pen, a second dot.
    SetTool(KOM_TOOL_PEN);
    view->OnToolChanged();
    doubleClick(350, 280);
    EXPECT_EQ(Layer()->GetChildCount(), 3u);
    EXPECT_EQ(player->input.size(), 3u);
}

TEST_F(ViewClips, APenTapOnAClipIsASelectionClickOnIt)
{
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    SetTool(KOM_TOOL_PEN);
    Press(100, 80);
    Move(102, 81); // under 4 pixels
    Release(102, 81);

    EXPECT_EQ(Layer()->GetChildCount(), 1u) << "no dot";
    EXPECT_EQ(KOMEditorModule().editorTools->GetCurrentTool(nullptr), KOM_TOOL_SELECTION);
    std::vector<std::u16string> seen;
    for (const auto& event : player->input) seen.push_back(event.what);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"down", u"up"}));
    EXPECT_TRUE(player->focus);

    // A longer pen stroke over the clip is ink.
    SetTool(KOM_TOOL_PEN);
    view->OnToolChanged();
    Drag(100, 80, 140, 120);
    EXPECT_EQ(Layer()->GetChildCount(), 2u);
    EXPECT_EQ(KOMEditorModule().editorTools->GetCurrentTool(nullptr), KOM_TOOL_PEN);
}

TEST_F(ViewClips, APressOnAClipThatCannotPlayIsReported)
{
    player->opens = false;
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    KDKPtr<KMSMultimediaPlayer> none;
    EXPECT_FALSE(view->FindClipPlayer(clip.Get(), &none));
    Press(100, 80);
    Release(100, 80);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Insert clip"});
    EXPECT_TRUE(player->input.empty());
}

TEST_F(ViewClips, ASoundObjectPlaysPausesAndResumesOnClicks)
{
    KDKPtr<ClipsTestClip> sound;
    sound.Attach(new ClipsTestClip);
    sound->kind = 1;
    KDKPtr<KOMObject> object = AddRectangle(50, 50, 150, 100);
    object->SetMetaData(u"AUDIO", sound.Get(), 0);
    SetText(object.Get(), u"ONCLICK", u"AUDIO");
    std::vector<int32_t> states;
    for (int i = 0; i < 3; ++i) {
        Press(100, 75);
        Release(100, 75);
        states.push_back(player->state);
    }
    EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 1}));

    sound->kind = 2; // only sounds play
    player->state = 0;
    view->ForgetObjectSound(object.Get());
    object->SetMetaData(u"AUDIO", sound.Get(), 0);
    Press(100, 75);
    Release(100, 75);
    EXPECT_EQ(player->state, 0);
}

TEST_F(ViewClips, WhileAClipIsActiveKeysAndCharactersGoToItsPlayerUntilACommandLeavesIt)
{
    KDKPtr<KOMObject> other = AddRectangle(300, 220, 340, 260);
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    Press(100, 80);
    Release(100, 80);
    view->SelectOnly(other.Get());
    const float top = Bounds(other.Get()).top;

    view->OnKeyDown(Page(), 103);
    view->OnKeyUp(Page(), 103);
    view->OnChar(Page(), u'a');
    EXPECT_EQ(player->keys, (std::vector<std::u16string>{u"down 103", u"up 103", u"char a"}));
    EXPECT_NEAR(Bounds(other.Get()).top, top, 0.001) << "the selection stays where it is";

    EXPECT_FALSE(view->ExecuteCommand(KOM_COMMAND_PRINT, nullptr)); // not the view's, yet it leaves the clip
    EXPECT_FALSE(player->focus);
    EXPECT_FALSE(view->GetActiveMultimedia(nullptr, nullptr, true, nullptr));
    view->OnKeyDown(Page(), 103);
    view->OnChar(Page(), u'b');
    EXPECT_EQ(player->keys.size(), 3u);
    EXPECT_NEAR(Bounds(other.Get()).top, top + 1, 0.001);
}

TEST_F(ViewClips, APressWithAnotherToolOrAToolChangeLeavesTheActiveClip)
{
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    view->RefreshMultimediaObject(clip.Get());
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"pen press elsewhere",
         [&] {
             SetTool(KOM_TOOL_PEN); // the tools' change notice has not reached the view yet
             Press(350, 280);
             Release(350, 280);
         }},
        {"rectangle drag elsewhere",
         [&] {
             SetTool(KOM_TOOL_RECTANGLE);
             Drag(300, 220, 340, 260);
         }},
        {"tool change",
         [&] {
             SetTool(KOM_TOOL_PEN);
             view->OnToolChanged();
         }},
    };
    for (const Case& c : cases) {
        SetTool(KOM_TOOL_SELECTION);
        view->OnToolChanged();
        Press(100, 80);
        Release(100, 80);
        ASSERT_TRUE(player->focus) << c.how;
        ASSERT_FALSE(Page()->AreHotKeysEnabled()) << c.how;

        c.leave();
        EXPECT_FALSE(player->focus) << c.how;
        EXPECT_FALSE(view->GetActiveMultimedia(nullptr, nullptr, true, nullptr)) << c.how;
        EXPECT_TRUE(Page()->AreHotKeysEnabled()) << c.how;
        player->keys.clear();
        view->OnKeyDown(Page(), 103);
        EXPECT_TRUE(player->keys.empty()) << c.how;
    }

    // The selection tool keeps the clip through a tool notice.
    SetTool(KOM_TOOL_SELECTION);
    Press(100, 80);
    Release(100, 80);
    view->OnToolChanged();
    EXPECT_TRUE(player->focus);
}

TEST_F(ViewClips, ARightClickOnAnActivityClipPressesItAndShowsNoPageMenu)
{
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    // Set without notice: the region manager pops up the activity menu when a clip changes this.
    KDKPtr<KOSString> settings;
    ASSERT_TRUE(KOMMakeString(u"<SETTINGS/>", &settings));
    clip->SetMetaData(u"MM_ACTIVITY_SETTINGS", settings.Get(), 7);
    view->RefreshMultimediaObject(clip.Get());
    g_clipsMenus = 0;
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 20, ClipsEndMenu);
    view->OnContextMenu(Page(), 100, 80);
    const int activityMenus = g_clipsMenus;
    ASSERT_FALSE(player->input.empty());
    EXPECT_EQ(player->input.back().what, u"down");
    EXPECT_NEAR(player->input.back().x, 10, 0.2);
    EXPECT_NEAR(player->input.back().y, 6, 0.2);
    EXPECT_FALSE(player->focus) << "the clip is left again at once";
    EXPECT_FALSE(view->IsMultimediaActive());

    // An ordinary clip gets the page's menu.
    clip->SetMetaData(u"MM_ACTIVITY_SETTINGS", nullptr, 7);
    player->input.clear();
    view->OnContextMenu(Page(), 100, 80);
    kpl::KillTimer(nullptr, timer);
    EXPECT_EQ(activityMenus, 0);
    EXPECT_GE(g_clipsMenus, 1);
    ASSERT_FALSE(player->input.empty());
    EXPECT_EQ(player->input.back().what, u"up") << "only the settling click reached it";
}

TEST_F(ViewClips, TheEditModeButtonIsHitSwitchedAndDrawnOverTheLiveFrame)
{
    KDKPtr<KGSImage> image;
    ASSERT_TRUE(KDKGetImage(u"IMAGE_EDIT_MODE_ON", &image));
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
    SetText(clip.Get(), u"MM_EDIT_MODE", u"FALSE");
    view->RefreshMultimediaObject(clip.Get());
    const float bx = 240 - w / 2, by = 190 - h / 2; // 10 pixels in from the bottom-right corner
    const KOMEditorState& state = KOMEditorModule();
    EXPECT_EQ(Layer()->HitTest(bx, by, 0, KSASinglePageTestPeer::Transform(view.Get())) & 0xFF, state.namedIds[1]);
    EXPECT_EQ(Layer()->HitTest(100, 80, 0, KSASinglePageTestPeer::Transform(view.Get())) & 0xFF, state.namedIds[0]);

    Press(bx, by);
    Release(bx, by);
    EXPECT_EQ(Text(clip.Get(), u"MM_EDIT_MODE"), u"TRUE");
    EXPECT_NE(std::find(player->told.begin(), player->told.end(), u"MM_EDIT_MODE=TRUE"), player->told.end());
    EXPECT_TRUE(player->input.empty()) << "the button is not the clip's";

    auto draw = [&] {
        KDKPtr<KGSGraphics> g;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(300, 250, &g));
        g->FillRectangle(0, 0, 300, 250, 0xFFFFFFFF);
        view->OnDrawObject(clip.Get(), g.Get(), 0x8000, 3, 0);
        KGSImage* drawn = nullptr; // lent by the context
        EXPECT_TRUE(g->GetImage(&drawn));
        KDKPtr<KGSBitmapImage> bitmap = KOMQuery<KGSBitmapImage>(drawn, IID_KGSBitmapImage);
        std::vector<uint32_t> pixels(300 * 250);
        EXPECT_TRUE(bitmap.IsValid() && bitmap->GetPixels(pixels.data()));
        return pixels;
    };
    auto at = [](const std::vector<uint32_t>& pixels, float x, float y) {
        return pixels[static_cast<size_t>(y) * 300 + static_cast<size_t>(x)];
    };
    auto buttonDiffers = [&](const std::vector<uint32_t>& pixels, uint32_t from) {
        int differing = 0;
        for (float y = by - h / 2 + 1; y < by + h / 2 - 1; ++y)
            for (float x = bx - w / 2 + 1; x < bx + w / 2 - 1; ++x) differing += at(pixels, x, y) != from;
        return differing;
    };
    std::vector<uint32_t> pixels = draw();
    EXPECT_EQ(at(pixels, 150, 125), 0xFF0000FFu) << "the player's frame covers the object";
    EXPECT_EQ(at(pixels, 60, 60), 0xFF0000FFu);
    EXPECT_EQ(at(pixels, 45, 45), 0xFFFFFFFFu);
    EXPECT_GT(buttonDiffers(pixels, 0xFF0000FFu), 0) << "the button stands over the frame";

    player->size = {0, 0}; // a player without a size shows neither frame nor button
    pixels = draw();
    EXPECT_EQ(at(pixels, 150, 125), 0xFFFFFFFFu);
    EXPECT_EQ(buttonDiffers(pixels, 0xFFFFFFFFu), 0);
}

TEST_F(ViewClips, AClipWithOneFlaggedAttachmentIsOpenedByIt)
{
    char pattern[] = "/tmp/kom-clip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/movie.swf") << "x";
    const std::u16string wide(folder.begin(), folder.end());
    KDKPtr<KOMAttachmentObject> package, file;
    ASSERT_TRUE(factory->CreateAttachment(wide.c_str(), true, 0, &package));
    ASSERT_TRUE(factory->CreateAttachment((wide + u"/movie.swf").c_str(), false, 0, &file));
    KDKPtr<KOSString> packagePath;
    ASSERT_TRUE(package->GetPath(&packagePath));
    auto openWith = [&](std::initializer_list<KOMAttachmentObject*> attachments) {
        KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>");
        KDKPtr<KOSList> list;
        EXPECT_TRUE(KDKObjectFactory->CreateList(&list));
        for (KOMAttachmentObject* a : attachments) list->AddTail(a);
        clip->SetMetaData(u"ATTACHMENT", list.Get(), 0);
        view->RefreshMultimediaObject(clip.Get());
        return player->openedAs;
    };
    EXPECT_EQ(openWith({package.Get()}), KOMText(packagePath.Get()));
    EXPECT_EQ(openWith({file.Get()}), u"") << "a file attachment is not flagged";
    EXPECT_EQ(openWith({package.Get(), file.Get()}), u"") << "only a single attachment names the clip";
    EXPECT_EQ(openWith({}), u"");
    std::filesystem::remove_all(folder);
}

TEST_F(ViewClips, AFlashClipThatCannotPlayOffersTheInstallPageAtTheRelease)
{
    player->opens = false;
    KDKPtr<KOMObject> clip = AddClip(u"<PROPERTIES/>", u"swf");
    view->RefreshMultimediaObject(clip.Get());
    answer = 2;
    Press(100, 80);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Insert clip"}) << "the press reports it";
    Release(100, 80);
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[1], 3u) << "a question";
    EXPECT_TRUE(opened.empty()) << "declined";

    answer = 1;
    Press(100, 80);
    Release(100, 80);
    EXPECT_EQ(opened, std::vector<std::u16string>{KOMResourceString(u"STR_FLASH_INSTALL_WEBPAGE")});
    EXPECT_EQ(opened[0].rfind(u"https://", 0), 0u);
}

} // namespace
