// The windows a document manager runs over its host window besides message boxes: the file-open
// and file-save windows, the notebook password window and the page selection window of page-wise
// exports. The full-screen clipping window is KSAScreenCaptureWindow.
//
// A file window is the window toolkit's, unless a script answers it (tests). The three editor
// windows are stand-ins answered by a script: without one they answer as if cancelled. Each
// script runs on the thread that runs the window, in place of its modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KOMEditorCounted.h"
#include "KSAScreenCaptureWindow.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kos/KOSCollections.h"
#include "kws/KWSWindow.h"

// What a file window shows: its kind, start folder, file name, file types and selected type.
struct KOM_FILE_WINDOW_REQUEST {
    bool save = false;
    std::u16string folder;
    std::u16string fileName;
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> types; // description, extensions
    int32_t typeIndex = -1;
};
// Answers true with the chosen folder (with its final separator) and file name, or false.
using KOMFileWindowScript =
    std::function<bool(const KOM_FILE_WINDOW_REQUEST& request, std::u16string& folder, std::u16string& name)>;
void KOMSetFileWindowScript(KOMFileWindowScript script);

// A file-open or file-save window with the calls the editor's filter helpers use.
class KOMFileWindow {
public:
    KOMFileWindow(bool save, const char16_t* folder) { m_request.save = save, m_request.folder = folder ? folder : u""; }
    int32_t AddFileType(const char16_t* first, const char16_t* description);
    void AddFileTypeExtension(int32_t index, const char16_t* extension);
    void SetFileTypeIndex(int32_t index) { m_request.typeIndex = index; }
    void SetFileName(const char16_t* name) { m_request.fileName = name ? name : u""; }
    // Runs the window over `owner`: 1 confirmed, 0 cancelled. The chosen folder is remembered
    // as the editor's last folder after a confirmed choice.
    uint32_t Run(KWSWindow* owner);
    // The chosen folder followed by the chosen file name; empty before a confirmed run.
    std::u16string ChosenPath() const { return m_folder + m_name; }
    const KOM_FILE_WINDOW_REQUEST& Request() const { return m_request; }

private:
    KOM_FILE_WINDOW_REQUEST m_request;
    std::u16string m_folder;
    std::u16string m_name;
};

// The notebook password window (layout "LAYOUT_NOTEBOOK_PASSWORD").
class KSAPasswordWindow final : public KOMEditorCounted<KOSInterface> {
public:
    // Answers 1 with the typed password, or anything else for a cancelled window.
    using Script = std::function<uint32_t(std::u16string& password)>;
    static void SetScript(Script script);

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    // 1 confirmed, 2 otherwise.
    uint32_t DoModal(KWSWindow* owner);
    // A new string with the typed text.
    KOSString* GetPassword();

private:
    std::u16string m_password;
};

// The page selection window of page-wise exports (layout "LAYOUT_PAGE_SELECTION").
struct KOM_PAGE_SELECTION_REQUEST {
    KOMDocumentObject* document; // borrowed
    bool choosePages;
    bool chooseSize;
};
struct KOM_PAGE_SELECTION_ANSWER {
    uint32_t result = 2;          // 1 confirmed
    std::vector<uint32_t> pages;  // with choosePages: the chosen page indices; empty: the current page
    float width = 640, height = 480;
};
class KSAPageSelectionWindow final : public KOMEditorCounted<KOSInterface> {
public:
    using Script = std::function<KOM_PAGE_SELECTION_ANSWER(const KOM_PAGE_SELECTION_REQUEST& request)>;
    static void SetScript(Script script);

    KSAPageSelectionWindow(KOMDocumentObject* document, bool choosePages, bool chooseSize)
        : m_document(document), m_choosePages(choosePages), m_chooseSize(chooseSize)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    // 1 confirmed, 2 otherwise.
    uint32_t DoModal(KWSWindow* owner);
    // After confirmation: a new list of what to write (the document when pages are not chosen,
    // else the chosen pages or the current page).
    bool GetObjects(KOSList** out);
    void GetSize(float* width, float* height) const
    {
        *width = m_width;
        *height = m_height;
    }

private:
    KDKPtr<KOMDocumentObject> m_document;
    bool m_choosePages;
    bool m_chooseSize;
    KDKPtr<KOSList> m_objects;
    float m_width = 640;
    float m_height = 480;
};
