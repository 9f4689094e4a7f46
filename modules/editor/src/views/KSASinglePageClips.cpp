// KSASinglePageWindow: multimedia clips that play in place on the page. Every clip object of the
// current page has a player; at most one clip is active and takes the pointer and the keys. Clip
// settings travel between the object's metadata and the player through the property description
// the player publishes as "MM_PROPERTIES".
#include <algorithm>
#include <cmath>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"

namespace {

constexpr float kClipButtonMargin = 10.0f;

bool ClipText(KOSString* text, std::u16string& out)
{
    if (text == nullptr) return false;
    out = KOMText(text);
    return true;
}

std::u16string ClipAttribute(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    return element->GetAttribute(name, &value) ? KOMText(value.Get()) : std::u16string();
}

void ClipSetFlagItem(KOMObject* object, const std::u16string& name, bool on)
{
    const uint8_t byte = on ? 1 : 0;
    KDKPtr<KOSData> data;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&byte, 1, false, &data))
        object->SetMetaData(name.c_str(), data.Get(), 7);
}

void ClipSetTextItem(KOMObject* object, const char16_t* name, const std::u16string& text, uint32_t flags)
{
    KDKPtr<KOSString> value;
    if (KOMMakeString(text, &value)) object->SetMetaData(name, value.Get(), flags);
}

// The name a clip is opened by: where its one flagged (folder) attachment lies, else empty.
std::u16string ClipName(KOMObject* object)
{
    KDKPtr<KOSObject> held;
    if (!object->GetMetaData(u"ATTACHMENT", &held) || !held.IsValid()) return {};
    KDKPtr<KOSList> list = KOMQuery<KOSList>(held.Get(), IID_KOSList);
    if (!list.IsValid() || list->GetCount() != 1) return {};
    std::u16string name;
    KOMForEach(list.Get(), [&name](KOSInterface* item) {
        KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(item, IID_KOMAttachmentObject);
        KDKPtr<KOSString> path;
        if (attachment.IsValid() && attachment->GetFlag() && attachment->GetPath(&path)) name = KOMText(path.Get());
    });
    return name;
}

} // namespace

// ---- Players ------------------------------------------------------------------------------------

bool KSASinglePageWindow::IsOnCurrentPage(KOMObject* object)
{
    for (KDKPtr<KOMObject> current = object; current.IsValid();) {
        if (current.Get() == static_cast<KOMObject*>(m_page.Get())) return true;
        KDKPtr<KOMObject> parent;
        if (!current->GetParent(&parent)) return false;
        current = parent;
    }
    return false;
}

void KSASinglePageWindow::OpenClipPlayer(KOMObject* object)
{
    if (!IsOnCurrentPage(object)) return;
    KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
    KMSMultimediaClip* clip = nullptr; // lent by the object
    if (!media.IsValid() || !media->GetClip(&clip) || clip == nullptr) return;
    KDKPtr<KMSMultimediaFactory> factory = KOMRootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
    KDKPtr<KMSMultimediaPlayer> player;
    if (!factory.IsValid() || !factory->CreatePlayer(&player) || !player.IsValid()) return;
    if (player->Open(clip, ClipName(object).c_str()) != 0) return;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    object->GetRect(&a, &b, &rotation);
    player->SetSize(KMS_SIZE{std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    ForgetClipPlayer(object);
    m_clipPlayers.emplace_back(object, player);
    m_forwardClipChanges = false;
    ApplyClipProperties(object, player.Get());
    m_forwardClipChanges = true;
}

void KSASinglePageWindow::RefreshMultimediaObjects(KOMObject* container)
{
    if (container == nullptr) return;
    if (container->GetType() == KOM_TYPE_PAGE) {
        DeactivateClip();
        m_clipPlayers.clear();
    }
    if (container->GetType() == KOM_TYPE_MULTIMEDIA) {
        OpenClipPlayer(container);
        return;
    }
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(container, IID_KOMGroupObject);
    if (!group.IsValid()) return;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child) && child.IsValid()) RefreshMultimediaObjects(child.Get());
    }
}

void KSASinglePageWindow::ForgetClipPlayer(KOMObject* object)
{
    if (object == nullptr) return;
    if (object == m_activeClip.Get()) DeactivateClip();
    std::erase_if(m_clipPlayers, [object](const auto& e) { return e.first.Get() == object; });
}

void KSASinglePageWindow::ForgetClipPlayers(KOMObject* container)
{
    if (container == nullptr) return;
    if (container->GetType() == KOM_TYPE_PAGE) {
        DeactivateClip();
        m_clipPlayers.clear();
        return;
    }
    if (container->GetType() == KOM_TYPE_MULTIMEDIA) {
        ForgetClipPlayer(container);
        return;
    }
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(container, IID_KOMGroupObject);
    if (!group.IsValid()) return;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child) && child.IsValid()) ForgetClipPlayers(child.Get());
    }
}

bool KSASinglePageWindow::FindClipPlayer(KOMObject* object, KMSMultimediaPlayer** out)
{
    if (out != nullptr) *out = nullptr;
    const auto it = std::find_if(m_clipPlayers.begin(), m_clipPlayers.end(),
                                 [object](const auto& e) { return e.first.Get() == object; });
    if (object == nullptr || it == m_clipPlayers.end()) return false;
    if (out != nullptr) {
        *out = it->second.Get();
        (*out)->AddRef();
    }
    return true;
}

bool KSASinglePageWindow::FindClipAt(float x, float y, KOMObject** object, KMSMultimediaPlayer** player,
                                     KOS_POINTF* clipPoint)
{
    if (object != nullptr) *object = nullptr;
    if (player != nullptr) *player = nullptr;
    KDKPtr<KOMObject> found;
    if (!m_layer.IsValid() || !m_layer->HitTestChildren(x, y, 0, m_viewTransform.Get(), &found) || !found.IsValid() ||
        found->GetType() != KOM_TYPE_MULTIMEDIA)
        return false;
    KDKPtr<KMSMultimediaPlayer> held;
    FindClipPlayer(found.Get(), &held);
    if (clipPoint != nullptr) {
        *clipPoint = {x, y};
        KDKPtr<KOSShape> frame;
        const KMS_SIZE size = held.IsValid() ? held->GetSize() : KMS_SIZE{0, 0};
        if (GetObjectFrameShape(found.Get(), size.width, size.height, true, &frame) && frame.IsValid()) {
            KDKPtr<KOSTransform> t;
            if (frame->GetTransform(&t) && t.IsValid()) t->InverseTransformPoint(clipPoint);
        }
    }
    if (object != nullptr) {
        *object = found.Get();
        (*object)->AddRef();
    }
    if (player != nullptr && held.IsValid()) {
        *player = held.Get();
        (*player)->AddRef();
    }
    return true;
}

// ---- The active clip ----------------------------------------------------------------------------

void KSASinglePageWindow::SetMultimediaActive(bool on) { m_clipActive = on && m_activeClip.IsValid() && m_activePlayer.IsValid(); }

bool KSASinglePageWindow::GetActiveMultimedia(KOMObject** object, KMSMultimediaPlayer** player, bool pagePoint,
                                              KOS_POINTF* point)
{
    if (object != nullptr) *object = nullptr;
    if (player != nullptr) *player = nullptr;
    if (!m_activeClip.IsValid() || !m_activePlayer.IsValid()) return false;
    if (point != nullptr) {
        if (!pagePoint) *point = ToPage(point->x, point->y);
        if (m_activeClipTransform.IsValid()) m_activeClipTransform->InverseTransformPoint(point);
    }
    if (object != nullptr) {
        *object = m_activeClip.Get();
        (*object)->AddRef();
    }
    if (player != nullptr) {
        *player = m_activePlayer.Get();
        (*player)->AddRef();
    }
    return true;
}

void KSASinglePageWindow::ActivateClip(KOMObject* object, KMSMultimediaPlayer* player)
{
    if (object == m_activeClip.Get() && player == m_activePlayer.Get()) return;
    if (m_activeClip.IsValid() && m_activePlayer.IsValid()) {
        KDKPtr<KOMObject> oldClip = m_activeClip;
        KDKPtr<KMSMultimediaPlayer> oldPlayer = m_activePlayer;
        oldPlayer->OnFocusChanged(false);
        LeaveClipEditMode(oldClip.Get(), oldPlayer.Get());
        StoreClipProperties(oldClip.Get(), oldPlayer.Get());
        if (m_scrollWindow.IsValid()) m_scrollWindow->SetHotKeysEnabled(true);
        if (m_pageWindow.IsValid()) m_pageWindow->SetHotKeysEnabled(true);
    }
    if (object != nullptr && player != nullptr) {
        player->OnFocusChanged(true);
        if (m_scrollWindow.IsValid()) m_scrollWindow->SetHotKeysEnabled(false);
        if (m_pageWindow.IsValid()) m_pageWindow->SetHotKeysEnabled(false);
    }
    m_clipActive = false;
    m_activeClip = object;
    m_activePlayer = player;
    m_activeClipTransform.Release();
    if (object == nullptr || player == nullptr) return;
    const KMS_SIZE size = player->GetSize();
    KDKPtr<KOSShape> frame;
    if (GetObjectFrameShape(object, size.width, size.height, true, &frame) && frame.IsValid())
        frame->GetTransform(&m_activeClipTransform);
}

// ---- Properties ---------------------------------------------------------------------------------

void KSASinglePageWindow::ApplyClipProperties(KOMObject* object, KMSMultimediaPlayer* player)
{
    if (object == nullptr || player == nullptr) return;
    KDKPtr<KOSString> description;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    KDKPtr<KOSList> properties;
    if (!player->GetProperty(u"MM_PROPERTIES", &description) || !description.IsValid() ||
        !KDKXMLFromString(KOMText(description.Get()).c_str(), &document) || !document->GetDocumentElement(&root) ||
        !root.IsValid())
        return;
    KDKPtr<KOSString> tag;
    if (!root->GetTagName(&tag) || KOMText(tag.Get()) != u"PROPERTIES") return;
    if (!KDKXMLGetChildElements(root.Get(), u"PROPERTY", &properties)) return;
    KOMForEach(properties.Get(), [&](KOSInterface* item) {
        auto* element = static_cast<KOSXMLElement*>(item);
        const std::u16string name = ClipAttribute(element, u"NAME");
        if (name.empty()) return;
        std::u16string type = ClipAttribute(element, u"TYPE");
        if (type.empty()) type = u"STRING";
        const bool readOnly = ClipAttribute(element, u"READ_ONLY") != u"FALSE";
        const bool serialize = ClipAttribute(element, u"SERIALIZE") == u"TRUE";
        bool taken = false;
        KDKPtr<KOSObject> held;
        if (!readOnly && object->GetMetaData(name.c_str(), &held)) {
            KDKPtr<KOSString> text;
            ReadPropertyValue(type.c_str(), held.Get(), &text);
            std::u16string value;
            if (ClipText(text.Get(), value)) player->SetProperty(name.c_str(), value.c_str());
            taken = true;
        }
        StoreClipPropertyDescriptor(object, name, readOnly, serialize, type);
        if (taken) return;
        KDKPtr<KOSString> text;
        KDKPtr<KOSObject> value;
        if (!player->GetProperty(name.c_str(), &text) || !text.IsValid() ||
            !WritePropertyValue(type.c_str(), text.Get(), &value) || !value.IsValid())
            return;
        // Showing a page must not change the document: only a value that differs is written,
        // and never as an undoable change (no before-change notice); a serialized one stays saved.
        KDKPtr<KOSObject> current;
        if (object->GetMetaData(name.c_str(), &current) && current.IsValid() && current->Compare(value.Get()) == 0)
            return;
        object->SetMetaData(name.c_str(), value.Get(), serialize ? uint32_t{KOM_METADATA_NO_NOTIFY_BEFORE} : uint32_t{7});
    });
}

void KSASinglePageWindow::StoreClipPropertyDescriptor(KOMObject* object, const std::u16string& name, bool readOnly,
                                                      bool serialize, const std::u16string& type)
{
    if (object == nullptr) return;
    ClipSetFlagItem(object, u"_READ_ONLY_" + name, readOnly);
    ClipSetFlagItem(object, u"_SERIALIZE_" + name, serialize);
    ClipSetTextItem(object, (u"_TYPE_" + name).c_str(), type, 7);
}

bool KSASinglePageWindow::StoreClipProperties(KOMObject* object, KMSMultimediaPlayer* player)
{
    if (object == nullptr || player == nullptr) return false;
    KDKPtr<KOSList> names;
    if (!object->GetMetaDataList(0, 4, &names) || !names.IsValid()) return false;
    bool changed = false;
    if (m_document.IsValid()) m_document->BeginUndoGroup();
    KOMForEach(names.Get(), [&](KOSInterface* item) {
        const std::u16string name = KOMText(static_cast<KOSString*>(item));
        if (name.find(u"MM_") != std::u16string::npos && StoreClipProperty(object, player, name)) changed = true;
    });
    if (m_document.IsValid()) m_document->EndUndoGroup(0);
    return changed;
}

bool KSASinglePageWindow::StoreClipProperty(KOMObject* object, KMSMultimediaPlayer* player, const std::u16string& name)
{
    if (object == nullptr || player == nullptr || !IsPropertySerialized(object, name.c_str())) return false;
    player->SetProperty(u"KMS_PREVIEW_IMAGE", u"TRUE");
    bool changed = false;
    KDKPtr<KOSString> text;
    KDKPtr<KOSObject> value;
    KDKPtr<KOSString> type;
    type.Attach(GetPropertyType(object, name.c_str()));
    if (player->GetProperty(name.c_str(), &text) && text.IsValid() &&
        WritePropertyValue(type.IsValid() ? KOMText(type.Get()).c_str() : u"STRING", text.Get(), &value) &&
        value.IsValid()) {
        KDKPtr<KOSObject> current;
        if (!object->GetMetaData(name.c_str(), &current) || !current.IsValid() || current->Compare(value.Get()) != 0) {
            if (m_document.IsValid()) m_document->BeginUndoGroup();
            const bool forward = m_forwardClipChanges;
            m_forwardClipChanges = false; // the player already holds the value
            object->SetMetaData(name.c_str(), value.Get(), 0);
            m_forwardClipChanges = forward;
            KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
            const KMS_SIZE size = player->GetSize();
            KDKPtr<KGSGraphics> graphics;
            if (media.IsValid() && KDKGraphicsFactory.IsValid() && size.width >= 1 && size.height >= 1 &&
                KDKGraphicsFactory->CreateBitmapGraphics(static_cast<uint32_t>(size.width),
                                                         static_cast<uint32_t>(size.height), &graphics)) {
                player->Draw(graphics.Get());
                KGSImage* image = nullptr; // lent by the graphics
                KDKPtr<KOSObject> copy;
                if (graphics->GetImage(&image) && image != nullptr && image->Clone(&copy) && copy.IsValid())
                    media->SetPreviewImage(KOMQuery<KGSImage>(copy.Get(), IID_KGSImage).Get());
            }
            if (m_document.IsValid()) m_document->EndUndoGroup(0);
            changed = true;
        }
    }
    player->SetProperty(u"KMS_PREVIEW_IMAGE", u"FALSE");
    return changed;
}

void KSASinglePageWindow::ForwardClipPropertyChange(KOMObject* object, const char16_t* name)
{
    if (!m_forwardClipChanges || object == nullptr || name == nullptr || object->GetType() != KOM_TYPE_MULTIMEDIA ||
        std::u16string_view(name).find(u"MM_") == std::u16string_view::npos)
        return;
    KDKPtr<KMSMultimediaPlayer> player;
    if (!FindClipPlayer(object, &player)) return;
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(name, &value)) return;
    KDKPtr<KOSString> type, text;
    type.Attach(GetPropertyType(object, name));
    ReadPropertyValue(type.IsValid() ? KOMText(type.Get()).c_str() : u"STRING", value.Get(), &text);
    if (text.IsValid()) player->SetProperty(name, KOMText(text.Get()).c_str());
}

// ---- Edit mode ----------------------------------------------------------------------------------

void KSASinglePageWindow::LeaveClipEditMode(KOMObject* object, KMSMultimediaPlayer* player)
{
    std::u16string mode;
    if (object == nullptr || !KOMGetMetaDataText(object, u"MM_EDIT_MODE", mode) || mode != u"TRUE") return;
    const bool forward = m_forwardClipChanges;
    m_forwardClipChanges = false;
    ClipSetTextItem(object, u"MM_EDIT_MODE", u"FALSE", 6);
    m_forwardClipChanges = forward;
    if (player != nullptr) player->SetProperty(u"MM_EDIT_MODE", u"FALSE");
}

bool KSASinglePageWindow::GetEditModeButton(KOMObject* object, bool* on, KOSShape** out)
{
    if (out != nullptr) *out = nullptr;
    std::u16string mode, enabled;
    if (object == nullptr || out == nullptr || !KOMGetMetaDataText(object, u"MM_EDIT_MODE", mode)) return false;
    if (KOMGetMetaDataText(object, u"MM_EDIT_MODE_ENABLED", enabled) && enabled == u"FALSE") return false;
    if (on != nullptr) *on = mode == u"TRUE";
    float w = m_editModeOnImage.IsValid() ? static_cast<float>(m_editModeOnImage->GetWidth()) : 0.0f;
    float h = m_editModeOnImage.IsValid() ? static_cast<float>(m_editModeOnImage->GetHeight()) : 0.0f;
    float mx = kClipButtonMargin, my = kClipButtonMargin;
    KDKPtr<KOSTransform> inverse;
    if (m_viewTransform.IsValid() && KDKGeometryFactory.IsValid() &&
        KDKGeometryFactory->CreateInverse(m_viewTransform.Get(), &inverse) && inverse.IsValid()) {
        const auto sx = static_cast<float>(std::fabs(inverse->GetScaleX()));
        const auto sy = static_cast<float>(std::fabs(inverse->GetScaleY()));
        w *= sx;
        mx *= sx;
        h *= sy;
        my *= sy;
    }
    KOS_POINTF a{}, b{};
    float rotation = 0;
    object->GetRect(&a, &b, &rotation);
    KOSRECT button{};
    if (w + mx < std::fabs(b.x - a.x) && h + my < std::fabs(b.y - a.y)) {
        const float x1 = b.x > a.x ? b.x - mx - w : b.x + mx;
        const float y1 = b.y > a.y ? b.y - my - h : b.y + my;
        button = {x1, y1, x1 + w, y1 + h};
    }
    KOSRECT bounds{};
    KDKNormalizeRect(&bounds, a.x, a.y, b.x, b.y);
    KDKPtr<KOSTransform> rotate;
    rotate.Attach(CreateRotationTransform(&bounds, rotation));
    return KDKGeometryFactory.IsValid() &&
           KDKGeometryFactory->CreateRectShape(button.left, button.top, button.right, button.bottom, rotate.Get(), out) &&
           *out != nullptr;
}

// ---- Pointer input for clips --------------------------------------------------------------------

void KSASinglePageWindow::PressActionObject(uint8_t key, float x, float y)
{
    KDKPtr<KOMObject> object;
    FindActionObjectAt(nullptr, x, y, &object, nullptr);
    if (!object.IsValid() || object->GetType() != KOM_TYPE_MULTIMEDIA) {
        DeactivateClip();
        m_gesture = KSA_GESTURE_ACTION;
        return;
    }
    KDKPtr<KOMObject> clip;
    KDKPtr<KMSMultimediaPlayer> player;
    KOS_POINTF point{};
    FindClipAt(x, y, &clip, &player, &point);
    if (player.IsValid()) {
        KOSRECT bounds{};
        clip->GetBoundingRect(&bounds);
        const KOS_POINTF a = ToWindow(bounds.left, bounds.top), b = ToWindow(bounds.right, bounds.bottom);
        m_activityMenuPoint = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        ActivateClip(clip.Get(), player.Get());
        SetMultimediaActive(true);
        player->OnMouseDown(key, point.x, point.y);
    } else {
        DeactivateClip();
        // A clip without a player cannot play: say so, naming its file type.
        KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object.Get(), IID_KOMMultimediaObject);
        KMSMultimediaClip* lent = nullptr;
        KDKPtr<KOSString> extension;
        if (media.IsValid() && media->GetClip(&lent) && lent != nullptr) lent->GetExtension(&extension);
        ShowWarning(u"STR_INVALID_CLIP_TITLE", u"STR_UNPLAYABLE_MULTIMEDIA_CLIP_MESSAGE", KOMText(extension.Get()));
        m_activeClip = object;
    }
    m_gesture = KSA_GESTURE_CLIP;
}

void KSASinglePageWindow::ForwardClipMove(uint8_t key, float x, float y)
{
    KDKPtr<KMSMultimediaPlayer> player;
    KOS_POINTF point{x, y};
    if (m_clipActive && GetActiveMultimedia(nullptr, &player, true, &point)) {
        player->OnMouseMove(key, point.x, point.y);
        return;
    }
    KDKPtr<KOMObject> clip;
    if (FindClipAt(x, y, &clip, &player, &point) && player.IsValid()) player->OnMouseMove(key, point.x, point.y);
}

void KSASinglePageWindow::ToggleClipEditMode(float x, float y)
{
    KDKPtr<KOMObject> object;
    std::u16string mode;
    if (!m_layer.IsValid() || !m_layer->HitTestChildren(x, y, 0, m_viewTransform.Get(), &object) ||
        !object.IsValid() || !KOMGetMetaDataText(object.Get(), u"MM_EDIT_MODE", mode))
        return;
    ClipSetTextItem(object.Get(), u"MM_EDIT_MODE", mode == u"TRUE" ? u"FALSE" : u"TRUE", 6);
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
}

void KSASinglePageWindow::ReleaseOnClip(uint8_t key, float x, float y)
{
    KDKPtr<KMSMultimediaPlayer> player;
    KOS_POINTF point{x, y};
    if (GetActiveMultimedia(nullptr, &player, true, &point)) {
        SetMultimediaActive(false);
        player->OnMouseUp(key, point.x, point.y);
    } else if (m_activeClip.IsValid() && !m_activePlayer.IsValid()) {
        KDKPtr<KOMObject> unplayable = m_activeClip; // kept by the press for this release
        m_activeClip.Release();
        OfferFlashInstall(unplayable.Get());
    }
}

// A Flash clip that cannot play: the user may open the page where a player can be installed.
void KSASinglePageWindow::OfferFlashInstall(KOMObject* object)
{
    KDKPtr<KOMMultimediaObject> media = KOMQuery<KOMMultimediaObject>(object, IID_KOMMultimediaObject);
    KMSMultimediaClip* clip = nullptr; // lent by the object
    KDKPtr<KOSString> type;
    if (!media.IsValid() || !media->GetClip(&clip) || clip == nullptr || !clip->GetExtension(&type) ||
        KOMText(type.Get()) != u"swf")
        return;
    KDKPtr<KOSString> name;
    if (m_manager != nullptr) m_manager->GetName(&name);
    const std::u16string caption = KOMText(name.Get());
    const std::u16string question = KOMResourceString(u"STR_INSTALL_FLASH");
    uint32_t answer = 0;
    if (m_services.messageBox) {
        answer = m_services.messageBox(caption, question, 3);
    } else {
        KDKPtr<KWSWindow> host;
        if (m_manager != nullptr) m_manager->GetHostWindow(&host);
        answer = KDKMessageBox(host.Get(), caption.c_str(), question.c_str(), 3);
    }
    if (answer == 1) OpenDocumentSafely(KOMResourceString(u"STR_FLASH_INSTALL_WEBPAGE"));
}
