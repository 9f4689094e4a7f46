// Activity pages: the activity wizard builds a new activity page, or rebuilds the activity of the
// current page (edit) or draws new choices for it (refresh), in one undo step each.
#include "KOMDocumentManagerImpl.h"
#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMPageQueries.h"
#include "KOMPaste.h"
#include "kdk/KDKWindowFunctions.h"
#include "kic/KICActivityWizard.h"
#include "kos/KOSXML.h"

namespace {

// What an activity page takes from the wizard's page: everything but the transition.
constexpr uint32_t kActivityProperties = KOM_PAGE_COPY_FILL | KOM_PAGE_COPY_BACKGROUND | KOM_PAGE_COPY_BACKGROUND_MODE |
                                         KOM_PAGE_COPY_OBJECTS | KOM_PAGE_COPY_REGIONS | KOM_PAGE_COPY_METADATA;
static_assert(kActivityProperties == 0x6F);

KDKPtr<KICActivityWizardWindow> NewWizard()
{
    KDKPtr<KICActivityWizardWindow> wizard;
    KICActivityWizardFactory* factory = KOMEditorModule().activityWizardFactory.Get();
    KDKPtr<KICActivityWizardFactory> rooted;
    if (factory == nullptr) {
        rooted.Attach(KICRootActivityWizardFactory(KDKRoot.Get()));
        factory = rooted.Get();
    }
    if (factory != nullptr) factory->CreateWizardWindow(&wizard);
    return wizard;
}

// The pages of the wizard's container, in order.
std::vector<KDKPtr<KOMPageObject>> WizardPages(KICActivityWizardWindow* wizard)
{
    std::vector<KDKPtr<KOMPageObject>> pages;
    KDKPtr<KOMDocumentObject> container;
    if (!wizard->GetActivityPage(&container) || !container.IsValid()) return pages;
    for (uint32_t i = 0, n = container->GetChildCount(); i < n; ++i) {
        KDKPtr<KOMObject> child;
        if (!container->GetChild(i, &child) || !child.IsValid()) continue;
        const GUID* type = child->GetTypeId();
        if (type == nullptr || *type != IID_KOMPageObject) continue;
        if (auto page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject); page.IsValid()) pages.push_back(page);
    }
    return pages;
}

} // namespace

bool KOMDocumentManagerImpl::NewActivityPage()
{
    KDKPtr<KICActivityWizardWindow> wizard = NewWizard();
    if (!wizard.IsValid()) return true;
    if (wizard->Run(m_hostWindow.Get(), KIC_WIZARD_NEW, nullptr) == KIC_WIZARD_FINISHED && m_document.IsValid()) {
        m_document->BeginUndoGroup();
        for (const auto& page : WizardPages(wizard.Get())) {
            KDKPtr<KOMPageObject> current;
            if (m_document->GetCurrentPage(&current) && current.IsValid() && IsPageBlank(current.Get())) {
                if (m_activeView.IsValid()) m_activeView->ClearSelection();
                SetPageSize(current.Get(), 1024, 768);
                CopyPageProperties(current.Get(), page.Get(), kActivityProperties);
            } else if (m_activeView.IsValid()) {
                m_activeView->InsertObject(page.Get(), 0);
            }
        }
        m_document->EndUndoGroup(0);
    }
    wizard->ResetSteps();
    return true;
}

bool KOMDocumentManagerImpl::EditActivity(uint32_t mode)
{
    KDKPtr<KOMPageObject> current;
    KDKPtr<KOSObject> saved;
    if (!m_document.IsValid() || !m_document->GetCurrentPage(&current) || !current.IsValid() ||
        !current->GetMetaData(u"SAVED_ACTIVITY_DATA", &saved) || !saved.IsValid())
        return false;
    KDKPtr<KICActivityWizardWindow> wizard = NewWizard();
    if (!wizard.IsValid()) return true;
    const std::u16string caption = KOMResourceString(mode == KIC_WIZARD_REFRESH ? u"STR_UPDATE_CHOICES" : u"STR_EDIT_ACTIVITY");
    KDKPtr<KOSXMLElement> activity = KOMQuery<KOSXMLElement>(saved.Get(), IID_KOSXMLElement);
    const uint32_t result = wizard->Run(m_hostWindow.Get(), mode, activity.Get());
    if (result == KIC_WIZARD_FINISHED) {
        m_document->BeginUndoGroup();
        for (const auto& page : WizardPages(wizard.Get())) {
            if (m_activeView.IsValid()) m_activeView->ClearSelection();
            ClearPageProperties(current.Get(), kActivityProperties);
            CopyPageProperties(current.Get(), page.Get(), kActivityProperties);
        }
        m_document->EndUndoGroup(0);
    } else if (result >= KIC_WIZARD_FAILED_0 && result <= KIC_WIZARD_FAILED_2) {
        static constexpr const char16_t* kTexts[] = {u"STR_ERROR_ACTIVITY_WIZARD_LOAD_GENERAL",
                                                     u"STR_ERROR_ACTIVITY_WIZARD_EDIT_GENERAL",
                                                     u"STR_ERROR_ACTIVITY_WIZARD_REFRESH_GENERAL"};
        const std::u16string text = KOMResourceString(kTexts[result - KIC_WIZARD_FAILED_0]);
        KDKMessageBox(m_hostWindow.Get(), caption.c_str(), text.c_str(), 0x80001);
    }
    wizard->ResetSteps();
    return true;
}
