// The window system and the window factory as test doubles, for the SDK functions that reach
// them through KDKWindowSystem and KDKWindowFactory: the window system answers one work area for
// the default monitor; the factory makes message boxes that record how they were made and run,
// and answer a set result. Everything else answers its failure value.
#pragma once

#include <cstdint>
#include <string>

#include "FakeWindow.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

class FakeWindowSystem final : public KOSRefCounted<KWSWindowSystem, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSWindowSystem, IID_KOSInterface);
    }
    // The work area of the default monitor; every other area and monitor is empty.
    KOSRECT GetMonitorRect(uint32_t area, int32_t monitor) override
    {
        return area == KWS_MONITOR_AREA_WORK && monitor == KWS_MONITOR_DEFAULT ? workArea : KOSRECT{};
    }

    KOSRECT workArea{};

    uint32_t GetMonitorCount() override { return {}; }
    uint32_t GetPrimaryMonitor() override { return {}; }
    uint32_t GetSystemColor(uint32_t index) override { return {}; }
    KOSPOINT GetSystemSize(uint32_t kind) override { return {}; }
    bool GetFontFamilies(KOSList** out, uint32_t unused) override { return {}; }
    bool GetForegroundWindow(KWSWindow** out) override { return {}; }
    bool GetSystemWindow(KWSSystemWindow** out) override { return {}; }
    bool GetClipboard(KWSClipboard** out) override { return {}; }
    uint16_t AllocateCommandID() override { return {}; }
    void FreeCommandID(uint16_t id) override {}
    bool PostCommand(KWSWindow* window, uint16_t id) override { return {}; }
    void SendMouseDown(uint8_t key, float x, float y) override {}
    void SendMouseMove(uint8_t key, float x, float y) override {}
    void SendMouseUp(uint8_t key, float x, float y) override {}
    void SendKeyDown(uint8_t key) override {}
    void SendKeyUp(uint8_t key) override {}
    KOSPOINT GetCursorPosition() override { return {}; }
    uint32_t GetKeyState(uint8_t key) override { return {}; }
    uint32_t GetDoubleClickTime() override { return {}; }
    bool SetDoubleClickTime(uint32_t milliseconds) override { return {}; }
    KOSPOINT GetDoubleClickSize() override { return {}; }
    void SetDoubleClickSize(float width, float height) override {}
    bool CaptureScreenBehindWindows(float left, float top, float right, float bottom, KGSImage** out) override { return {}; }
    bool CaptureMonitorBehindWindows(int32_t monitor, KGSImage** out) override { return {}; }
    bool CaptureScreen(float left, float top, float right, float bottom, KGSImage** out) override { return {}; }
    bool CaptureMonitor(int32_t monitor, KGSImage** out) override { return {}; }
    bool IsMailAvailable() override { return {}; }
    bool SendMail(KOSCollection* recipients, const char16_t* subject, const char16_t* body, KOSCollection* attachments, uint8_t noDialog) override { return {}; }
    bool OpenDocument(const char16_t* path) override { return {}; }
    bool OpenDocumentEx(const char16_t* path) override { return {}; }
    bool ShowCursor(uint8_t show) override { return {}; }
    uint8_t IsCursorShown() override { return {}; }
    int32_t GetDefaultMonitor() override { return {}; }
    bool SetDefaultMonitor(int32_t monitor) override { return {}; }
    bool SendCommand(KWSWindow* window, uint16_t id, uint32_t flags) override { return {}; }
    bool GetSystemTrayWindow(KWSSystemTrayWindow** out) override { return {}; }
    uint32_t GetAsyncKeyState(uint8_t key) override { return {}; }
    KOSPOINT ClientToScreen(KWSWindow* window, float x, float y) override { return {}; }
    bool GetWindowFont(KWSWindow* window, KOSString** face, float* pointSize) override { return {}; }
    bool GetFileIcon(const char16_t* path, KGSImage** out) override { return {}; }
    bool GetEventCaster(KOSEventCasterControl** out) override { return {}; }
};

// A message box that answers `answer` when run and records the window it was run over.
class FakeMessageBox final : public FakeWindowOf<KWSMessageWindow> {
public:
    FakeMessageBox(uint32_t answer) : FakeWindowOf(0), m_answer(answer) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSMessageWindow, IID_KWSModalWindow, IID_KWSWindow,
                              IID_KOSEventCaster, IID_KOSInterface);
    }
    uint32_t DoModal(KWSWindow* owner) override
    {
        Record("DoModal(" + (owner != nullptr ? std::to_string(owner->GetID()) : std::string("null")) + ")");
        return m_answer;
    }
    bool GetMessageText(KOSString** out) override { *out = nullptr; return false; }
    void SetMessageText(const char16_t*) override {}
    uint32_t GetFlags() override { return 0; }
    void SetFlags(uint32_t) override {}

private:
    const uint32_t m_answer;
};

class FakeWindowFactory final : public KOSRefCounted<KWSWindowFactory, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSWindowFactory, IID_KOSInterface);
    }
    // A box answering `answer`; the factory keeps it (lastBox) and what it was made with.
    bool CreateMessageWindow(const char16_t* title, const char16_t* text, uint32_t flags, KWSMessageWindow** out) override
    {
        lastTitle = title != nullptr ? title : u"(null)";
        lastText = text != nullptr ? text : u"(null)";
        lastFlags = flags;
        lastBox.Attach(new FakeMessageBox(answer));
        *out = lastBox.Get();
        (*out)->AddRef();
        return true;
    }

    uint32_t answer = 0;
    std::u16string lastTitle, lastText;
    uint32_t lastFlags = 0;
    KDKPtr<FakeMessageBox> lastBox;

    bool CreateWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSWindow** out) override { return {}; }
    bool CreateOpenGLWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, uint32_t a, uint32_t b, uint32_t c, uint32_t d, KWSWindow** out) override { return {}; }
    bool CreateLayoutWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSLayoutWindow** out) override { return {}; }
    bool CreateDialogWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSDialogWindow** out) override { return {}; }
    bool CreateModalDialogWindow(const char16_t* title, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSModalDialogWindow** out) override { return {}; }
    bool CreateScrollWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSScrollWindow** out) override { return {}; }
    bool CreateTextWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KWSWindow** out) override { return {}; }
    bool CreateEditWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KWSWindow** out) override { return {}; }
    bool CreatePasswordEditWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, uint16_t passwordChar, KWSWindow** out) override { return {}; }
    bool CreateFormattedEditWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KOSTransform* further, KWSWindow** out) override { return {}; }
    bool CreateFormattedEditWindowDefault(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KWSWindow** out) override { return {}; }
    bool CreateButtonWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command, const char16_t* toolTip, KWSWindow** out) override { return {}; }
    bool CreateCheckBoxWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command, const char16_t* toolTip, KWSWindow** out) override { return {}; }
    bool CreateRadioButtonWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command, const char16_t* toolTip, KWSWindow** out) override { return {}; }
    bool CreateToggleButtonWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command, const char16_t* toolTip, KGSImage* normal, KGSImage* pressed, KGSImage* checked, KGSImage* highlighted, KWSWindow** out) override { return {}; }
    bool CreateImageWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KGSImage* image, KWSWindow** out) override { return {}; }
    bool CreateGroupBoxWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* toolTip, KWSWindow** out) override { return {}; }
    bool CreateProgressWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position, KWSRangeWindow** out) override { return {}; }
    bool CreateScrollBarWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position, KWSRangeWindow** out) override { return {}; }
    bool CreateSliderWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, int32_t minimum, int32_t maximum, int32_t position, KWSRangeWindow** out) override { return {}; }
    bool CreateListWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSListWindow** out) override { return {}; }
    bool CreateDropDownWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSListWindow** out) override { return {}; }
    bool CreateComboBoxWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KWSComboBoxWindow** out) override { return {}; }
    bool CreateGridWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, float defaultColumnWidth, KWSGridWindow** out) override { return {}; }
    bool CreateTreeWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSTreeWindow** out) override { return {}; }
    bool CreateMenuWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSMenuWindow** out) override { return {}; }
    bool CreateToolBarWindow(const char16_t* name, uint32_t style, float x, float y, uint32_t placement, KWSWindow* parent, uint32_t further, KWSToolBarWindow** out) override { return {}; }
    bool CreateStatusBarWindow(const char16_t* name, uint32_t style, KWSWindow* parent, KWSStatusBarWindow** out) override { return {}; }
    bool CreateTabWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KWSTabWindow** out) override { return {}; }
    bool CreateColorWindow(uint32_t colour, KWSColorWindow** out) override { return {}; }
    bool CreateFontWindow(const char16_t* face, float pointSize, uint32_t colour, uint32_t style, uint32_t styleMask, KWSFontWindow** out) override { return {}; }
    bool CreateFileOpenWindow(const char16_t* folder, uint32_t flags, KWSFileWindow** out) override { return {}; }
    bool CreateFileSaveWindow(const char16_t* folder, const char16_t* fileName, KWSFileWindow** out) override { return {}; }
    bool CreatePrintWindow(uint32_t firstPage, uint32_t lastPage, uint32_t flags, KWSPrintWindow** out) override { return {}; }
    bool CreateVirtualScrollWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, float virtualWidth, float virtualHeight, KWSVirtualScrollWindow** out) override { return {}; }
    bool CreateMultimediaWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, KOSInterface* clip, const char16_t* clipName, KWSWindow** out) override { return {}; }
    bool CreateMultiLineEditWindow(const char16_t* name, float x, float y, float width, float height, uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text, KWSWindow** out) override { return {}; }
    bool CreateDockWindow(const char16_t* name, uint32_t style, float x, float y, float width, float height, uint32_t side, uint32_t allowedSides, KWSWindow* parent, KWSWindow** out) override { return {}; }
    bool CreateDragClipboard(KWSClipboard** out) override { return {}; }
    uint32_t RegisterClipboardFormat(const GUID* format) override { return {}; }
};
