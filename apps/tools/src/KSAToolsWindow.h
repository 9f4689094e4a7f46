// KSAToolsWindow: the floating tools palette. It stacks a title picture, the tool bars of the
// package's window table (two buttons a row), the colour and line-width area and further tool
// bars in one column, sets the editor tools' current tool and its properties (or the
// selection's while the selection tool is current), starts other programs from its
// applications menu and switches interactive mode.
//
// One object per program, counted; it lives on the GUI thread. Events of the editor tools and
// of interactive mode reach it through its event manager; those of the window system, the
// colour picker and the markup program through its window listener.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KSAToolsLinks.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMEditorTools.h"
#include "kos/KOSApplication.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindow.h"

class KGSImage;

// An entry of the applications menu: what it starts, with which command line (both may be
// empty: a separator or the more-tools entry starts nothing).
struct KSA_APPLICATION {
    std::u16string Id;
    std::u16string Arguments;
};

struct KSA_APPLICATION_MENU_ITEM {
    KSA_APPLICATION Application;
    KDKPtr<KGSImage> Icon;
    std::u16string Name;
};

class KSAToolsWindow final : public KOSInterface, public KDKWindow<KWSWindow> {
public:
    // Builds and shows the palette. `tools` is kept; `interactive` (may be null) is borrowed
    // and must outlive the palette.
    KSAToolsWindow(KOMEditorTools* tools, KSAInteractiveMode* interactive, const KSA_TOOLS_LINKS& links);
    KSAToolsWindow(const KSAToolsWindow&) = delete;
    KSAToolsWindow& operator=(const KSAToolsWindow&) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Answers the KOSInterface id only.
    bool QueryInterface(const GUID* id, void** out) override;

    // Places the palette (its saved place, the interactive or primary monitor) and shows it.
    void ShowPalette(bool placeOnMonitor, bool restorePosition);
    // The monitor the window overlaps most; the default monitor when it overlaps none.
    static int32_t MonitorOfWindow(KWSWindow* window);

    // Values shown and, with apply, handed to the editor tools (or the selection).
    void SetLineWidth(float width, bool apply);
    void SetLineStyle(uint32_t style, bool apply);
    void SetTransparency(uint8_t opacity, bool apply);
    // Index 0 fill, 1 line, -1 the colour target.
    void SetColor(uint32_t colour, bool apply, int32_t index);
    void SelectColorTarget(uint32_t index);
    void OpenColorDialog(int32_t index);
    void ApplyPropertyMasks(uint32_t supported, uint32_t defined);
    void SyncFromCurrentTool();
    void SyncFromSelection();
    void UpdateInteractiveButtons();

    // The applications menu and the programs it starts.
    void BuildApplicationsMenu(KWSWindow* toolBar, uint16_t itemId);
    void LaunchApplication(uint16_t commandId);
    void LaunchGallery();
    void ShowMarkup();
    void ShowMouse();
    void UpdateMarkupButtons();

    // Every tool bar found depth-first under `container`.
    static void SetItemChecked(KWSWindow* container, uint16_t id, bool checked);
    static void SetItemEnabled(KWSWindow* container, uint16_t id, bool enabled);
    static bool IsItemChecked(KWSWindow* container, uint16_t id);

    // Window handlers.
    void OnEvent(KOSEvent* event) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnActivationChanged(KWSWindow* window) override;

    // What the palette holds, for its program and its tests.
    KWSWindow* Window() const { return m_window; }
    KWSWindow* ToolArea() const { return m_toolArea.Get(); }
    KWSRangeWindow* Slider() const { return m_slider.Get(); }
    uint32_t Color(uint32_t index) const { return m_colors[index & 1]; }
    uint32_t ColorTarget() const { return m_colorTarget; }
    uint32_t SupportedMask() const { return m_supported; }
    uint32_t DefinedMask() const { return m_defined; }
    uint16_t CurrentToolId() const { return m_currentToolId; }
    KOSRECT SwatchRect(uint32_t index) const { return m_swatches[index & 1]; }
    KOSRECT PresetRect(uint32_t index) const { return m_presets[index & 7]; }
    const std::map<uint16_t, KSA_APPLICATION>& MenuEntries() const { return m_menuEntries; }
    KWSWindow* ApplicationsBar() const { return m_applicationsBar.Get(); }
    // Window-table command id of an item name.
    static uint16_t ItemId(const char16_t* name);

private:
    ~KSAToolsWindow() override;

    KDKPtr<KWSWindow> BuildToolBarGroup(const char16_t* name, bool grouped, uint16_t marked);
    void Stack(KWSWindow* control, float gap, bool last, KOS_POINTF& at, float& width, float& height);
    void BuildTitle();
    void BuildToolArea(float y, float width);
    void FillToolMaps();
    void StartListening();
    void StopListening();
    void SetUpMarkupTracking();
    bool HasSupportedTarget() const;
    void Apply(uint32_t property, float width, uint32_t value);
    uint32_t ToolOfId(uint16_t id) const;
    uint16_t GroupButtonOf(uint32_t tool) const;
    void PaintToolArea(KGSGraphics* graphics);
    void ToggleTitleSize();
    void OnToolsEvent(uint32_t code);
    void OnInteractiveEvent(uint32_t group, uint32_t code);
    void OnPickerEvent(uint32_t code);
    bool IsPaletteWindow(KWSWindow* window) const;

    uint32_t m_refCount = 1;
    KDKPtr<KOMEditorTools> m_tools;
    KSAInteractiveMode* m_interactive; // borrowed
    KSA_TOOLS_LINKS m_links;
    std::unique_ptr<KSAColorPicker> m_picker;
    KDKPtr<KDKEventManager> m_eventManager;
    KDKPtr<KOSEventSource> m_toolsSource;
    KDKPtr<KOSEventSource> m_interactiveSource;
    KDKPtr<KOSEventCasterControl> m_systemCaster;

    std::vector<KDKPtr<KWSWindow>> m_controls;
    std::vector<KDKPtr<KWSWindow>> m_rowAreas; // a window lives while it is referenced
    KDKPtr<KWSWindow> m_title;
    KDKPtr<KWSWindow> m_selectionBar, m_editBar, m_colorBar, m_toolArea;
    KDKPtr<KWSWindow> m_propertiesBar, m_applicationsBar, m_interactiveBar, m_markupBar;
    KDKPtr<KWSRangeWindow> m_slider;

    std::map<uint16_t, uint32_t> m_toolMap;
    std::map<uint32_t, uint16_t> m_toolIds;
    std::map<uint32_t, uint32_t> m_groupDefaults;
    std::map<uint32_t, uint32_t> m_toolGroups;
    std::map<uint16_t, uint32_t> m_commandMap;
    uint16_t m_currentToolId = 0xFFFF;
    std::array<uint32_t, 2> m_colors{0xFFFFFFFF, 0xFF000000};
    uint32_t m_colorTarget = 1;
    std::array<KOSRECT, 2> m_swatches{};
    std::array<KOSRECT, 8> m_presets{};
    uint32_t m_supported = 0;
    uint32_t m_defined = 0;
    bool m_sliderUpdate = false;

    uint16_t m_galleryId = 0xFFFF, m_rightClickId = 0xFFFF, m_interactiveId = 0xFFFF, m_screenMouseId = 0xFFFF,
             m_screenMarkupId = 0xFFFF, m_lineStyleId = 0xFFFF, m_imageId = 0xFFFF, m_colorPickerId = 0xFFFF,
             m_transparencyId = 0xFFFF;
    std::array<uint16_t, 6> m_transparencyItems{};
    std::array<uint16_t, 3> m_lineStyleItems{};

    std::map<uint16_t, KSA_APPLICATION> m_menuEntries;
    KOS_POINTF m_fullSize{}, m_titleSize{};
    KDKPtr<KOSApplication> m_markup;
    uint16_t m_markupCommand = 0xFFFF;

    uint32_t m_toolsEventType = 0, m_interactiveEventType = 0, m_applicationEventType = 0, m_pickerEventType = 0,
             m_systemEventType = 0;
};

// Places a dialog of the palette when the dialog is initialised: mode 0 beside the owner, mode 1
// centred on the owner's monitor, any other mode where the dialog puts itself.
class KSADialogListener final : public KOSEventListenerCallback {
public:
    KSADialogListener(KWSWindow* owner, KWSWindow* dialog, uint32_t mode);
    ~KSADialogListener() override;
    KSADialogListener(const KSADialogListener&) = delete;
    KSADialogListener& operator=(const KSADialogListener&) = delete;
    void OnEvent(KOSEvent* event) override;

private:
    KWSWindow* m_owner;  // borrowed
    KWSWindow* m_dialog; // borrowed
    uint32_t m_mode;
    KDKPtr<KOSEventListener> m_listener;
    uint32_t m_windowEventType = 0;
};
