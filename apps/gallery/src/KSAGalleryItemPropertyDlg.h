// KSAGalleryItemPropertyDlg: the modal dialog in which the teacher names a gallery folder or item,
// edits its keywords (one a line) and, for a page background, chooses how its picture is laid out
// and may pick another picture. The dialog changes only the properties it is given; the manager
// fills them before and applies them after.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KSAGalleryItem.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

class KSAGalleryManager;

// What the dialog shows and, after OK, what was entered.
struct KSA_ITEM_PROPERTIES {
    std::u16string parentPath;              // the folder holding an edited folder (duplicate test)
    KSA_ITEM_KIND kind = KSA_ITEM_FOLDER;    // of the edited item
    bool several = false;                   // several items: the name is not edited
    bool browseAllowed = false;             // a background's picture may be replaced
    std::u16string name, previousName, keywordsText;
    KDKPtr<KOMObject> content;              // shown in the preview; a document for backgrounds
    bool contentChanged = false;            // the background's picture or mode was changed
};

// The longest name the dialog takes, in UTF-16 units.
inline constexpr size_t KSA_ITEM_NAME_LIMIT = 128;

class KSAGalleryItemPropertyDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    // `manager` (borrowed) answers the duplicate test of folder names.
    KSAGalleryItemPropertyDlg(KSAGalleryManager* manager, KSA_ITEM_PROPERTIES& properties);
    KSAGalleryItemPropertyDlg(const KSAGalleryItemPropertyDlg&) = delete;
    KSAGalleryItemPropertyDlg& operator=(const KSAGalleryItemPropertyDlg&) = delete;

    // Runs the dialog over `parent`: 1 after OK, 2 when cancelled or when its layout is missing.
    uint32_t DoModal(KWSWindow* parent);

    // What a typed name becomes: a folder's loses every '\'; cut to KSA_ITEM_NAME_LIMIT units,
    // never inside a surrogate pair.
    static std::u16string CleanName(std::u16string_view text, bool folder);
    // The drop-down entry of a background mode (any other mode: the centred entry), and back
    // (0 for an unknown entry name).
    static const char16_t* ModeEntry(uint32_t mode);
    static uint32_t ModeOfEntry(std::u16string_view entry);
    // The first page of the content (a document), or null.
    static KDKPtr<KOMPageObject> FirstPage(KOMObject* content);
    // Makes the picture of `path` the background of the content's first page, keeping its mode;
    // a file that is not a readable picture shows STR_INVALID_IMAGE_MESSAGE and changes nothing.
    bool SetBackgroundPicture(std::u16string_view path);

    void OnInitDialog(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void Browse();
    void Ok();
    void ReleaseControls();
    uint32_t Message(const char16_t* textName, uint32_t style);

    KSAGalleryManager* m_manager; // borrowed
    KSA_ITEM_PROPERTIES& m_properties;
    bool m_isFolder;
    uint16_t m_browseCommand = 0xFFFF;
    KDKPtr<KWSWindow> m_preview, m_browse, m_ok;
    KDKPtr<KWSEditWindow> m_name;
    KDKPtr<KWSTextWindow> m_keywords;
    KDKPtr<KWSListWindow> m_mode;
};
