#include "KSAPageTransitionDlg.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMPaste.h"
#include "KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kos/KOSXML.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr float kStepTolerance = 0.0001f;
constexpr uint32_t kTransitionSet = 1;

bool TransitionFloatsMatch(float a, float b) { return std::fabs(a - b) < kStepTolerance; }

KDKPtr<KOMAnimation> TransitionAnimationOf(KOSInterface* object)
{
    KDKPtr<KOMAnimation> animation;
    if (object != nullptr) object->QueryInterface(&IID_KOMAnimation, reinterpret_cast<void**>(&animation));
    return animation;
}

// The children of a group object (a document, a selection), in order; none for other objects.
std::vector<KDKPtr<KOMObject>> TransitionChildren(KOSInterface* object)
{
    std::vector<KDKPtr<KOMObject>> children;
    KDKPtr<KOMGroupObject> group;
    if (object == nullptr || !object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)) ||
        !group.IsValid())
        return children;
    const uint32_t count = group->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (group->GetChild(i, &child) && child.IsValid()) children.push_back(child);
    }
    return children;
}

uint16_t TransitionItemId(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : KWS_NO_COMMAND_ID;
}

} // namespace

KSAPageTransitionDlg::KSAPageTransitionDlg(KOMDocumentObject* document, KOMObject* selection,
                                           KOMPageObject* pageTemplate, bool useCurrentPage)
    : m_document(document), m_selection(selection), m_pageTemplate(pageTemplate)
{
    if (useCurrentPage && m_document != nullptr) m_document->GetCurrentPage(&m_currentPage);
}

KSAPageTransitionDlg::~KSAPageTransitionDlg()
{
    StopPreview();
    m_events.Release();
    ReleaseSamples();
    ReleaseControls();
}

bool KSAPageTransitionDlg::IsSameTransitionStep(const KOM_TRANSITION& a, const KOM_TRANSITION& b)
{
    if (a.set != b.set || a.kind != b.kind || a.flags != b.flags) return false;
    if (!TransitionFloatsMatch(a.start, b.start) || !TransitionFloatsMatch(a.duration, b.duration)) return false;
    switch (a.kind) {
    case KOM_ANIMATION_POSITION:
    case KOM_ANIMATION_SCALE:
        return TransitionFloatsMatch(a.value1.f, b.value1.f) && TransitionFloatsMatch(a.value2.f, b.value2.f);
    case KOM_ANIMATION_ROTATION:
    case KOM_ANIMATION_LINE_WIDTH: return TransitionFloatsMatch(a.value1.f, b.value1.f);
    case KOM_ANIMATION_LINE_COLOR:
    case KOM_ANIMATION_FILL_COLOR: return a.value1.u == b.value1.u;
    case KOM_ANIMATION_TRANSPARENCY: return (a.value1.u & 0xFF) == (b.value1.u & 0xFF);
    default: return true;
    }
}

bool KSAPageTransitionDlg::IsSameTransition(KOMObject* a, KOMObject* b)
{
    const KDKPtr<KOMAnimation> first = TransitionAnimationOf(a);
    const KDKPtr<KOMAnimation> second = TransitionAnimationOf(b);
    if (!first.IsValid() || !second.IsValid()) return false;
    const uint32_t count = first->GetAnimationStepCount(kTransitionSet);
    if (count != second->GetAnimationStepCount(kTransitionSet)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        KOM_TRANSITION x{}, y{};
        if (!first->GetAnimationStep(kTransitionSet, i, &x) || !second->GetAnimationStep(kTransitionSet, i, &y) ||
            !IsSameTransitionStep(x, y))
            return false;
    }
    return true;
}

std::u16string KSAPageTransitionDlg::SampleName(KOMObject* page)
{
    KDKPtr<KOSObject> value;
    if (page == nullptr || !page->GetMetaData(u"TRANSITION", &value) || !value.IsValid()) return u"";
    KDKPtr<KOSXMLNode> node;
    if (!value->QueryInterface(&IID_KOSXMLNode, reinterpret_cast<void**>(&node)) || !node.IsValid()) return u"";
    KDKPtr<KOSXMLElement> name;
    if (!KDKXMLFindElement(node.Get(), u"STRING", &name) || !name.IsValid()) return u"";
    KDKPtr<KOSString> text;
    if (!KDKXMLGetText(name.Get(), &text) || !text.IsValid()) return u"";
    return KOMText(text.Get());
}

void KSAPageTransitionDlg::ReleaseSamples() { m_samples.Release(); }

void KSAPageTransitionDlg::ReleaseControls()
{
    m_list.Release();
    m_preview.Release();
    m_newPagesBox.Release();
    m_scope.Release();
}

bool KSAPageTransitionDlg::LoadSamples()
{
    ReleaseSamples();
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid()) return false;
    if (!files->ChangeDirectory(KOS_FOLDER_BASE) || !files->ChangeDirectoryPath(u"transitions")) return false;
    KDKPtr<KOSList> names;
    if (!files->GetFiles(nullptr, &names, 1) || !names.IsValid()) return false;
    std::vector<std::u16string> paths;
    KDKPtr<KOSEnumeration> items;
    if (names->GetEnumeration(&items)) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            KDKPtr<KOSString> name;
            if (item == nullptr || !item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) ||
                !name.IsValid() || name->Find(u"page", 0) == KOS_NPOS)
                continue;
            KDKPtr<KOSString> path;
            if (files->GetFullPath(name->GetBuffer(), &path) && path.IsValid()) paths.push_back(KOMText(path.Get()));
        }
    }
    if (paths.empty()) return false;
    KDKPtr<KOMObjectFactory> factory = KOMEditorModule().objectFactory;
    if (!factory.IsValid()) factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (!factory.IsValid() || !factory->CreateDocument(nullptr, &m_samples) || !m_samples.IsValid()) return false;
    for (const std::u16string& path : paths) LoadSampleFile(path.c_str());
    const auto pages = TransitionChildren(m_samples.Get());
    if (pages.empty()) {
        ReleaseSamples();
        return false;
    }
    // The entry without steps (no transition) comes first.
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const KDKPtr<KOMAnimation> animation = TransitionAnimationOf(pages[i].Get());
        if (!animation.IsValid() || animation->GetAnimationStepCount(kTransitionSet) != 0) continue;
        KDKPtr<KOMPageObject> page;
        pages[i]->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
        if (i != 0 && page.IsValid()) {
            m_samples->RemovePageAt(i);
            m_samples->InsertPage(0, page.Get());
        }
        break;
    }
    m_samples->ClearUndo();
    m_samples->ClearRedo();
    return true;
}

void KSAPageTransitionDlg::LoadSampleFile(const char16_t* path)
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> extension;
    if (!KDKSystem->GetFileSystem(&files) || !files->GetExtension(path, &extension) || !extension.IsValid()) return;
    KDKPtr<KOMSerializerManager> serializers = KOMEditorModule().serializerManager;
    if (!serializers.IsValid()) serializers = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    KDKPtr<KOMSerializer> serializer;
    if (!serializers.IsValid() || !serializers->GetSerializer(extension->GetBuffer(), &serializer) ||
        !serializer.IsValid())
        return;
    KDKPtr<KOSList> loaded;
    if (!KDKObjectFactory->CreateList(&loaded) || serializer->Load(loaded.Get(), path, nullptr, nullptr, 1) != 0) return;
    KOSInterface* head = nullptr; // borrowed
    if (!loaded->GetHead(&head) || head == nullptr) return;
    for (const auto& page : TransitionChildren(head)) {
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMPageObject> copied;
        if (page->Clone(&copy) && copy.IsValid() &&
            copy->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&copied)) && copied.IsValid())
            m_samples->AddPage(copied.Get());
    }
}

bool KSAPageTransitionDlg::GetSelectedSample(KOMPageObject** out)
{
    *out = nullptr;
    if (!m_list.IsValid() || !m_samples.IsValid()) return false;
    const uint16_t item = m_list->GetSelectedItem();
    if (item == KWS_NO_COMMAND_ID || item < kFirstSampleItem) return false;
    KDKPtr<KOMObject> page;
    if (!m_samples->GetChild(item - kFirstSampleItem, &page) || !page.IsValid()) return false;
    return page->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(out)) && *out != nullptr;
}

uint32_t KSAPageTransitionDlg::DoModal(KWSWindow* parent)
{
    if (!LoadSamples()) return 2;
    const uint32_t result =
        KSARunModalLayout(u"LAYOUT_PAGE_TRANSITION", KSA_DIALOG_STYLE, m_window, m_listener.Get(), parent);
    StopPreview();
    m_events.Release();
    ReleaseSamples();
    ReleaseControls();
    return result;
}

void KSAPageTransitionDlg::OnInitDialog(KWSWindow* window)
{
    if (!KSAIsWindow(window, m_window)) return;
    m_list = KSAFindElement<KWSListWindow>(m_window, u"LIST_TRANSITIONS", IID_KWSListWindow);
    m_preview = KSAFindElement<KWSWindow>(m_window, u"WINDOW_PREVIEW", IID_KWSWindow);
    m_newPagesBox = KSAFindElement<KWSButtonWindow>(m_window, u"CHECK_BOX_SET_NEW_PAGE_SIZE", IID_KWSButtonWindow);
    m_scope = KSAFindElement<KWSListWindow>(m_window, u"DROP_DOWN_APPLY_TO", IID_KWSListWindow);

    // The page whose transition is preselected: the current page, or the selected pages when
    // they all carry the same one.
    KDKPtr<KOMObject> reference;
    if (m_currentPage.IsValid()) {
        reference = m_currentPage.Get();
    } else {
        const auto selected = TransitionChildren(m_selection);
        for (size_t i = 0; i < selected.size(); ++i) {
            if (i != 0 && !IsSameTransition(selected[i - 1].Get(), selected[i].Get())) {
                reference.Release();
                break;
            }
            reference = selected[i];
        }
    }
    uint16_t chosen = KWS_NO_COMMAND_ID;
    const auto samples = TransitionChildren(m_samples.Get());
    for (size_t i = 0; i < samples.size() && m_list.IsValid(); ++i) {
        const auto item = static_cast<uint16_t>(kFirstSampleItem + i);
        m_list->AddItem(item, SampleName(samples[i].Get()).c_str(), nullptr);
        if (chosen == KWS_NO_COMMAND_ID && reference.IsValid() && IsSameTransition(samples[i].Get(), reference.Get()))
            chosen = item;
    }
    if (chosen != KWS_NO_COMMAND_ID) m_list->SetSelectedItem(chosen);

    if (m_scope.IsValid()) {
        const uint16_t page = TransitionItemId(u"ITEM_APPLY_TO_PAGE");
        const uint16_t selectedPages = TransitionItemId(u"ITEM_APPLY_TO_SELECTED_PAGES");
        m_scope->RemoveItem(m_currentPage.IsValid() ? selectedPages : page);
        m_scope->SetSelectedItem(m_currentPage.IsValid() ? page : selectedPages);
    }
    if (m_newPagesBox.IsValid()) m_newPagesBox->SetChecked(false);
    KDKPtr<KWSWindow> ok = KSAFindElement<KWSWindow>(m_window, u"BUTTON_OK", IID_KWSWindow);
    const bool anySelected = m_list.IsValid() && m_list->GetSelectedItem() != KWS_NO_COMMAND_ID;
    if (ok.IsValid() && ok->IsEnabled() != anySelected) ok->SetEnabled(anySelected);
    m_window->SetDefaultButton(1);
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
}

void KSAPageTransitionDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window)) return;
    switch (command) {
    case 1: OnOK(); break;
    case 2: m_window->EndModal(2); break;
    case 4: KDKShowHelp(u"CSH/Adding Page Transitions.htm"); break;
    default: break;
    }
}

void KSAPageTransitionDlg::OnOK()
{
    KDKPtr<KOMPageObject> sample;
    if (GetSelectedSample(&sample) && m_document != nullptr) {
        std::vector<KOM_TRANSITION> steps;
        if (const KDKPtr<KOMAnimation> animation = TransitionAnimationOf(sample.Get()); animation.IsValid()) {
            const uint32_t count = animation->GetAnimationStepCount(kTransitionSet);
            for (uint32_t i = 0; i < count; ++i) {
                KOM_TRANSITION step{};
                if (animation->GetAnimationStep(kTransitionSet, i, &step)) steps.push_back(step);
            }
        }
        std::vector<KDKPtr<KOMObject>> targets;
        const uint16_t scope = m_scope.IsValid() ? m_scope->GetSelectedItem() : KWS_NO_COMMAND_ID;
        if (scope == KWS_NO_COMMAND_ID) {
            // nothing chosen: no target
        } else if (scope == TransitionItemId(u"ITEM_APPLY_TO_PAGE")) {
            if (m_currentPage.IsValid()) targets.emplace_back(m_currentPage.Get());
        } else if (scope == TransitionItemId(u"ITEM_APPLY_TO_SELECTED_PAGES")) {
            targets = TransitionChildren(m_selection);
        } else if (scope == TransitionItemId(u"ITEM_APPLY_TO_DOCUMENT")) {
            targets = TransitionChildren(m_document);
        }
        const bool grouped = !targets.empty();
        if (grouped) m_document->BeginUndoGroup();
        for (const auto& target : targets) {
            const KDKPtr<KOMAnimation> animation = TransitionAnimationOf(target.Get());
            if (!animation.IsValid()) continue;
            animation->RemoveAnimationSet(kTransitionSet);
            for (const KOM_TRANSITION& step : steps) animation->AddAnimationStep(&step);
        }
        if (m_newPagesBox.IsValid() && m_newPagesBox->IsChecked() && m_pageTemplate != nullptr) {
            CopyPageProperties(m_pageTemplate, sample.Get(), KOM_PAGE_COPY_TRANSITION);
            m_document->SetMetaData(u"PAGE_TEMPLATE_OBJECT", m_pageTemplate, 0);
        }
        if (grouped) m_document->EndUndoGroup(0);
    }
    m_window->EndModal(1);
}
