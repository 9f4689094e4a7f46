// KSASinglePageWindow: the actions an object runs when it is clicked or dragged with the selection
// tool (hyperlinks, clones, sounds, animations) and the page's animation clock.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMHyperlinks.h"
#include "KOMObjectMetadata.h"
#include "KOMPaste.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindowFunctions.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kActTimerMs = 50;

// A set number is the set's mask (set 1 is bit 0, set 4 bit 2), as objects store their sets and
// as "ANIMATION" lists them; -1 is every set.
uint32_t ActSetMask(int32_t set) { return set < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(set); }

bool ActReadU32(KOSInterface* value, uint32_t* out)
{
    KDKPtr<KOSData> data = KOMQuery<KOSData>(value, IID_KOSData);
    if (!data.IsValid() || data->GetSize() < 4 || data->GetBuffer() == nullptr) return false;
    std::memcpy(out, data->GetBuffer(), 4);
    return true;
}

bool ActFirstByteSet(KOMObject* object, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(name, &value)) return false;
    KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
    return data.IsValid() && data->GetSize() >= 1 && data->GetBuffer() != nullptr &&
           *static_cast<const uint8_t*>(data->GetBuffer()) != 0;
}

// Removes the item when it holds `text` (any text when null).
void ActRemoveItemIf(KOMObject* object, const char16_t* name, const char16_t* text)
{
    std::u16string value;
    if (!KOMGetMetaDataText(object, name, value) && text != nullptr) return;
    if (text == nullptr ? HasMetaDataItem(object, name) : value == text) object->SetMetaData(name, nullptr, 0);
}

bool ActStartsWithNoCase(const std::u16string& text, std::u16string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Only web and mail addresses leave a notebook as plain text.
bool ActIsWebOrMail(const std::u16string& text)
{
    return ActStartsWithNoCase(text, u"http://") || ActStartsWithNoCase(text, u"https://") ||
           ActStartsWithNoCase(text, u"mailto:");
}

// Every object answers for its own animation sets; a page or group speaks for everything on it.
template <class F>
void ActForEachAnimation(KOSInterface* root, F&& f)
{
    if (KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(root, IID_KOMAnimation); animation.IsValid())
        f(animation.Get());
    KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(root, IID_KOMGroupObject);
    if (!group.IsValid()) return;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child) && child.IsValid()) ActForEachAnimation(child.Get(), f);
    }
}

bool ActIsPlaying(KOSInterface* root, uint32_t mask)
{
    bool playing = false;
    ActForEachAnimation(root, [&](KOMAnimation* a) { playing = playing || a->IsAnimationPlaying(mask); });
    return playing;
}

bool ActPlay(KOSInterface* root, uint32_t mask, float time)
{
    bool started = false;
    ActForEachAnimation(root, [&](KOMAnimation* a) { started = a->PlayAnimation(mask, time) || started; });
    return started;
}

// Whether anything still plays; `changed` receives the union of what the step changed.
bool ActUpdate(KOSInterface* root, uint32_t mask, float time, KOSRECT* changed)
{
    bool running = false, any = false;
    ActForEachAnimation(root, [&](KOMAnimation* a) {
        KOSRECT r{};
        running = a->UpdateAnimation(mask, time, &r) || running;
        if (changed == nullptr || (r.right <= r.left && r.bottom <= r.top)) return;
        if (any) KDKUnionRect(changed, *changed, r);
        else *changed = r;
        any = true;
    });
    return running;
}

void ActStop(KOSInterface* root, uint32_t mask, bool restore)
{
    ActForEachAnimation(root, [&](KOMAnimation* a) { a->StopAnimation(mask, restore); });
}

template <class T>
void ActGive(KDKPtr<T>& held, T** out)
{
    if (out == nullptr) return;
    *out = held.Get();
    if (*out != nullptr) (*out)->AddRef();
}

} // namespace

// A file the opener would run rather than show: executable by mode, an ELF image, a script with
// "#!" or a desktop entry.
bool KSAIsExecutableFile(const std::u16string& path)
{
    const std::string name = kpl::ToUtf8(path);
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    // The opener matches file name patterns without regard to case.
    if (name.size() >= 8 && strncasecmp(name.c_str() + name.size() - 8, ".desktop", 8) == 0) return true;
    std::ifstream in(name, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    const std::streamsize got = in.gcount();
    if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
    return got == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0;
}

uint32_t KSASinglePageWindow::ShowWarning(const char16_t* title, const char16_t* format, const std::u16string& text)
{
    KDKString message;
    message.Format(KOMResourceString(format).c_str(), text.c_str());
    const std::u16string caption = KOMResourceString(title);
    const std::u16string body = message.GetBuffer() != nullptr ? message.GetBuffer() : u"";
    if (m_services.messageBox) return m_services.messageBox(caption, body, 0x40001);
    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr) m_manager->GetHostWindow(&host);
    return KDKMessageBox(host.Get(), caption.c_str(), body.c_str(), 0x40001);
}

uint32_t KSASinglePageWindow::TickCount()
{
    return m_services.tickCount ? m_services.tickCount() : static_cast<uint32_t>(kpl::GetTickCount64());
}

void KSASinglePageWindow::OpenDocumentSafely(const std::u16string& path)
{
    if (path.empty() || KSAIsExecutableFile(path)) return;
    if (m_services.openDocument)
        m_services.openDocument(path.c_str());
    else if (KDKWindowSystem.IsValid())
        KDKWindowSystem->OpenDocument(path.c_str());
}

// ---- Finding action objects ---------------------------------------------------------------------

bool KSASinglePageWindow::FindActionObjectAt(const char16_t* event, float x, float y, KOMObject** object,
                                             std::u16string* feature)
{
    if (object != nullptr) *object = nullptr;
    if (feature != nullptr) feature->clear();
    if (!m_layer.IsValid()) return false;
    const uint32_t code = KOMEditorModule().namedIds[0];
    const uint32_t hit = HitTest(m_layer.Get(), x, y);
    if (code == 0 || (hit & 0xFF) != code) return false;
    KDKPtr<KOMObject> found;
    if (!GetHitLeafObject(m_layer.Get(), hit >> 16, x, y, 0, &found) || !found.IsValid() ||
        found.Get() == static_cast<KOMObject*>(m_layer.Get()))
        return false;
    std::u16string name;
    if (found->GetType() != KOM_TYPE_MULTIMEDIA) {
        if (event == nullptr || !KOMGetMetaDataText(found.Get(), event, name)) return false;
    }
    if (feature != nullptr) *feature = name;
    ActGive(found, object);
    return true;
}

bool KSASinglePageWindow::IsSameActionObject(const char16_t* event, float x1, float y1, float x2, float y2,
                                             KOMObject** object, std::u16string* feature)
{
    KDKPtr<KOMObject> first, second;
    std::u16string name;
    const bool both = FindActionObjectAt(event, x1, y1, &first, &name) && FindActionObjectAt(event, x2, y2, &second, nullptr);
    const bool same = both && first->GetId() == second->GetId();
    ActGive(first, object);
    if (feature != nullptr) *feature = name;
    return same;
}

// ---- Running actions ----------------------------------------------------------------------------

bool KSASinglePageWindow::RunObjectAction(const char16_t* event, uint32_t phase, float x, float y)
{
    KDKPtr<KOMObject> object;
    std::u16string feature;
    if (!FindActionObjectAt(event, x, y, &object, &feature)) return false;
    const bool dragging = event != nullptr && std::u16string_view(event) == u"ONDRAG";
    if (dragging && phase != 2 && feature != u"CLONE") return false;
    if (feature.empty()) return false;
    if (feature == u"HYPERLINK") {
        std::u16string target;
        return KOMGetMetaDataText(object.Get(), u"HYPERLINK", target) && FollowHyperlink(target.c_str());
    }
    if (feature == u"CLONE") return ActFirstByteSet(object.Get(), u"CLONE") && CloneObject(object.Get(), dragging);
    if (feature == u"AUDIO") {
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(u"AUDIO", &value)) return false;
        KDKPtr<KMSMultimediaClip> clip = KOMQuery<KMSMultimediaClip>(value.Get(), IID_KMSMultimediaClip);
        return clip.IsValid() && clip->GetKind() == 1 && ToggleObjectSound(object.Get(), clip.Get());
    }
    if (feature == u"ANIMATION") {
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(u"ANIMATION", &value)) return false;
        KDKPtr<KOSArray> sets = KOMQuery<KOSArray>(value.Get(), IID_KOSArray);
        return sets.IsValid() && PlayNextAnimation(object.Get(), sets.Get());
    }
    return false;
}

bool KSASinglePageWindow::CloneObject(KOMObject* object, bool dragging)
{
    if (object == nullptr || !m_layer.IsValid()) return false;
    KDKPtr<KOSObject> cloned;
    if (!object->Clone(&cloned) || !cloned.IsValid()) return false;
    KDKPtr<KOMObject> copy = KOMQuery<KOMObject>(cloned.Get(), IID_KOMObject);
    if (!copy.IsValid()) return false;
    if (!dragging) {
        KDKPtr<KOSList> one;
        if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&one);
        KOS_POINTF a{}, b{};
        float rotation = 0;
        if (m_page.IsValid()) m_page->GetRect(&a, &b, &rotation);
        if (one.IsValid()) {
            one->AddTail(copy.Get());
            const KOS_POINTF offset =
                GetPasteOffset(m_layer.Get(), false, one.Get(), b.x - a.x, b.y - a.y, m_viewTransform.Get());
            copy->Move(offset.x, offset.y, 0, 0.0f);
        }
    } else {
        m_dragCloneOpen = true;
        if (m_document.IsValid()) m_document->BeginUndoGroup();
    }
    ActRemoveItemIf(copy.Get(), u"CLONE", nullptr);
    ActRemoveItemIf(copy.Get(), u"ONDRAG", u"CLONE");
    ActRemoveItemIf(copy.Get(), u"ONCLICK", u"CLONE");
    ActRemoveItemIf(copy.Get(), u"LOCKED", nullptr);

    // The copy goes directly above the source's top-level ancestor; a source outside the current
    // layer puts it on top.
    uint32_t index = m_layer->GetChildCount();
    const uint32_t layerId = m_layer->GetId();
    for (KDKPtr<KOMObject> current = object; current.IsValid();) {
        KDKPtr<KOMObject> parent;
        if (!current->GetParent(&parent) || !parent.IsValid()) break;
        if (parent->GetId() == layerId) {
            const int32_t at = m_layer->GetChildIndex(current.Get());
            if (at >= 0) index = static_cast<uint32_t>(at) + 1;
            break;
        }
        current = parent;
    }
    m_layer->InsertObject(index, copy.Get());
    return true;
}

void KSASinglePageWindow::CloseDragCloneGroup()
{
    if (!m_dragCloneOpen) return;
    m_dragCloneOpen = false;
    if (m_document.IsValid()) m_document->EndUndoGroup(0);
}

bool KSASinglePageWindow::FollowHyperlink(const char16_t* target)
{
    const std::u16string text = KOMText(target);
    bool failed = false;
    const uint32_t kind = GetHyperlinkKind(text.c_str());
    switch (kind >> 16) {
    case 0:
        // Plain text opens only as a web or mail address: anything else could be a program.
        if (kind != KOM_LINK_OTHER)
            break;
        else if (!ActIsWebOrMail(text))
            failed = true;
        else if (m_services.openDocument)
            failed = !m_services.openDocument(text.c_str());
        else
            failed = !KDKWindowSystem.IsValid() || !KDKWindowSystem->OpenDocument(text.c_str());
        break;
    case 1: {
        if (kind == KOM_LINK_PAGE_EMPTY || !m_document.IsValid()) {
            failed = true;
            break;
        }
        const int32_t index = ResolvePageLink(text.c_str(), m_document.Get(), true);
        if (index == -1)
            failed = true;
        else
            m_document->SetCurrentPageAt(static_cast<uint32_t>(index));
        break;
    }
    case 2: {
        if (kind == KOM_LINK_FILE_EMPTY) {
            failed = true;
            break;
        }
        if (kind != KOM_LINK_FILE_ABSOLUTE && kind != KOM_LINK_FILE_RELATIVE) break;
        KDKPtr<KOSString> folder, path;
        if (m_manager != nullptr) m_manager->GetFileFolder(&folder);
        ResolveFileLink(text.c_str(), folder.IsValid() ? KOMText(folder.Get()).c_str() : u"", &path);
        OpenDocumentSafely(KOMText(path.Get()));
        break;
    }
    case 3: {
        KDKPtr<KOSString> path;
        if (m_document.IsValid() && ResolveAttachmentLink(text.c_str(), m_document.Get(), &path) != -1)
            OpenDocumentSafely(KOMText(path.Get()));
        break;
    }
    default: break;
    }
    if (!failed) return true;
    KDKPtr<KOSString> shown;
    if (GetHyperlinkDisplayText(text.c_str(), m_document.Get(), &shown) && shown.IsValid())
        ShowWarning(u"STR_HYPERLINK_ERROR", u"STR_HYPERLINK_ERROR_MSG", KOMText(shown.Get()));
    return false;
}

bool KSASinglePageWindow::ToggleObjectSound(KOMObject* object, KMSMultimediaClip* clip)
{
    if (object == nullptr || clip == nullptr) return false;
    const uint32_t id = object->GetId();
    auto it = std::find_if(m_soundPlayers.begin(), m_soundPlayers.end(), [id](const auto& e) { return e.first == id; });
    KDKPtr<KMSMultimediaPlayer> player;
    if (it != m_soundPlayers.end()) {
        player = it->second;
    } else {
        KDKPtr<KMSMultimediaFactory> media = KOMRootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
        if (media.IsValid() && media->CreatePlayer(&player) && player.IsValid()) {
            if (player->Open(clip, u"") == 0)
                m_soundPlayers.emplace_back(id, player);
            else
                player.Release();
        }
    }
    if (!player.IsValid()) return false;
    switch (player->GetState()) {
    case 0:
    case 2: player->Play(); break;
    case 1: player->Pause(); break;
    default: break;
    }
    return true;
}

void KSASinglePageWindow::ForgetObjectSound(KOMObject* object)
{
    if (object == nullptr) return;
    const uint32_t id = object->GetId();
    std::erase_if(m_soundPlayers, [id](const auto& e) { return e.first == id; });
}

// ---- Animations ---------------------------------------------------------------------------------

bool KSASinglePageWindow::PlayNextAnimation(KOMObject* object, KOSArray* sets)
{
    if (object == nullptr || sets == nullptr) return true;
    const uint32_t count = sets->GetCount();
    auto setAt = [sets, count](uint32_t i) -> int64_t {
        KOSInterface* item = nullptr;
        uint32_t set = 0;
        if (i >= count || !sets->GetAt(i, &item) || !ActReadU32(item, &set)) return -1;
        return set;
    };
    uint32_t index = 0;
    KDKPtr<KOSObject> stored;
    if (object->GetMetaData(u"ANIMAITION_INDEX", &stored) && ActReadU32(stored.Get(), &index)) {
        const int64_t current = setAt(index);
        if (current >= 0 && ActIsPlaying(object, ActSetMask(static_cast<int32_t>(current)))) return true;
        ++index;
        if (index >= count) index = 0;
    }
    KDKPtr<KOSData> data;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(&index, 4, false, &data))
        object->SetMetaData(u"ANIMAITION_INDEX", data.Get(), 7);
    const int64_t set = setAt(index);
    if (set > 0) PlayAnimationSet(object, static_cast<int32_t>(set));
    return true;
}

void KSASinglePageWindow::PlayAnimationSet(KOSInterface* target, int32_t set)
{
    if (target == nullptr || ActIsPlaying(target, ActSetMask(set))) return;
    const uint32_t now = TickCount();
    const float time = static_cast<float>(now / 1000.0);
    bool started = false;
    if (set == 1) {
        started = ActPlay(target, ActSetMask(1), time);
        if (started) {
            m_animationFollowUp = true;
            // Set 2 waits in its starting state until set 1 ends.
            ActPlay(target, ActSetMask(2), 0.0f);
            ActUpdate(target, ActSetMask(2), 0.0f, nullptr);
            ActStop(target, ActSetMask(2), false);
        } else {
            set = 2;
            started = ActPlay(target, ActSetMask(2), time);
        }
    } else {
        started = ActPlay(target, ActSetMask(set), time);
    }
    if (!started) return;
    KOSRECT changed{};
    ActUpdate(target, ActSetMask(set), time, &changed);
    if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(target, IID_KOMObject); object.IsValid()) RemoveFromSelection(object.Get());
    InvalidatePageRect(changed);
    MarkCacheDirty(true, &m_pendingRedraw);
    FlushRedraw(false);

    if (m_animationTimer.IsValid() || !KDKEventFactory.IsValid()) return;
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    m_animationEventCode = ((KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) << 16) | 0x0201;
    record.code = m_animationEventCode;
    KDKPtr<KOSEvent> tick;
    if (!KDKEventFactory->CreateEvent(&record, &tick) ||
        !KDKEventFactory->CreateTimerEventSource(nullptr, kActTimerMs, true, tick.Get(), &m_animationTimer))
        return;
    if (!m_eventManager.IsValid() && m_listener.IsValid()) {
        KWSWindow* owner = m_scrollWindow.IsValid() ? m_scrollWindow.Get() : m_pageWindow.Get();
        if (owner != nullptr) m_eventManager.Attach(new (std::nothrow) KDKEventManager(owner, m_listener.Get()));
    }
    if (m_eventManager.IsValid()) m_eventManager->Attach(m_animationTimer.Get());
    m_lastAnimationStep = now;
    if (!m_animationSuspended) m_animationTimer->Start();
}

void KSASinglePageWindow::StopAnimationSet(int32_t set, bool restore)
{
    if ((set & 1) != 0) m_animationFollowUp = false;
    if (!m_page.IsValid()) return;
    // Stopping also ends a set that has run to its end: such a set is not playing, but its objects
    // keep the state they had before it, which the hit tests read.
    ActStop(m_page.Get(), ActSetMask(set), restore);
    if (ActIsPlaying(m_page.Get(), ActSetMask(-1)) || !m_animationTimer.IsValid()) return;
    m_animationTimer->Stop();
    if (m_eventManager.IsValid()) m_eventManager->Detach(m_animationTimer.Get());
    m_animationTimer.Release();
}

void KSASinglePageWindow::OnAnimationTimer(bool quiet)
{
    if (!m_page.IsValid() || !ActIsPlaying(m_page.Get(), ActSetMask(-1))) return;
    const uint32_t now = TickCount();
    if (now - m_lastAnimationStep < kActTimerMs) return;
    m_lastAnimationStep = now;
    KOSRECT changed{};
    const bool running = ActUpdate(m_page.Get(), ActSetMask(-1), static_cast<float>(now / 1000.0), &changed);
    InvalidatePageRect(changed);
    MarkCacheDirty(true, &m_pendingRedraw);
    if (!quiet) FlushRedraw(false);
    if (running) return;
    if (m_animationFollowUp) {
        m_animationFollowUp = false;
        StopAnimationSet(1, true);
        PlayAnimationSet(m_page.Get(), 2);
    } else {
        StopAnimationSet(-1, false);
    }
}

void KSASinglePageWindow::ReleaseActionsAndClips()
{
    if (m_animationTimer.IsValid()) {
        m_animationTimer->Stop();
        if (m_eventManager.IsValid()) m_eventManager->Detach(m_animationTimer.Get());
        m_animationTimer.Release();
    }
    m_eventManager.Release();
    m_soundPlayers.clear();
    m_activeClip.Release();
    m_activePlayer.Release();
    m_activeClipTransform.Release();
    m_clipPlayers.clear();
}

void KSASinglePageWindow::SuspendAnimationTimer()
{
    if (m_animationSuspended) return;
    m_animationSuspended = true;
    if (m_animationTimer.IsValid()) m_animationTimer->Stop();
}

void KSASinglePageWindow::ResumeAnimationTimer()
{
    if (!m_animationSuspended) return;
    m_animationSuspended = false;
    if (m_animationTimer.IsValid()) m_animationTimer->Start();
}

void KSASinglePageWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_eventManager.IsValid() && KDKEventManager::HandleWindowEvent(event, m_eventManager.Get())) return;
    if (m_animationEventCode != 0 && event->GetType() == m_animationEventCode) {
        OnAnimationTimer(false);
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

bool KSASinglePageWindow::GroupObjectsWithoutAnimations(KOMLayerObject* layer, KOSList* objects, KOMGroupObject** out)
{
    if (out != nullptr) *out = nullptr;
    if (layer == nullptr || objects == nullptr || objects->GetCount() == 0) return false;
    if (m_document.IsValid()) m_document->BeginUndoGroup();
    KOMForEach(objects, [](KOSInterface* item) {
        auto* object = static_cast<KOMObject*>(item);
        ActRemoveItemIf(object, u"ONCLICK", u"ANIMATION");
        ActRemoveItemIf(object, u"ONDRAG", u"ANIMATION");
        ActRemoveItemIf(object, u"ANIMATION", nullptr);
    });
    KDKPtr<KOMGroupObject> group;
    const bool grouped = layer->GroupObjects(objects, &group, 1);
    if (m_document.IsValid()) m_document->EndUndoGroup(0);
    ActGive(group, out);
    return grouped;
}
