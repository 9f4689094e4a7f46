// KSAShortcut: one tile of the launch pad: an application's icon (or none), its label (the name
// without the product name), its program path, system name and LAUNCH manifest value, and
// where the icon and the label are drawn. Reference counted; used on the GUI thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSGeometry.h"

// The two commands of a LAUNCH value: with a colon at i > 0, the text before it starts the
// program and the text after it is handed to running instances; without a colon both are the
// whole value; a value that begins with a colon gives two empty commands.
struct KSALaunchCommands {
    std::u16string start;
    std::u16string activate;
};
KSALaunchCommands KSASplitLaunchValue(std::u16string_view value);

// A label of n words (n = spaces + 1) as its drawn lines: one line for one word, else two, cut at
// the space that ends word n / 2 (rounded down).
struct KSALabelLines {
    std::u16string first;
    std::u16string second; // empty for a one-word label
    bool split = false;
};
KSALabelLines KSASplitLabel(std::u16string_view label);

class KSAShortcut final : public KOSInterface {
public:
    static constexpr float kIconSize = 64;
    static constexpr float kHeight = 104;

    KSAShortcut() = default;

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // The icon rectangle: (x, y, x + width, y + 64), narrowed to the middle 64 pixels when the
    // cell is wider; the label rectangle: (x, y + 64, x + width, y + 104).
    void SetLayout(float width, float height, float x, float y);
    void SetIcon(KGSImage* icon) { m_icon = icon; }
    // The name without the product's name.
    void SetLabel(const char16_t* name);
    void SetProgramPath(std::u16string path) { m_programPath = std::move(path); }
    void SetSystemName(std::u16string name) { m_systemName = std::move(name); }
    void SetLaunchValue(std::u16string value) { m_launchValue = std::move(value); }

    KGSImage* Icon() const { return m_icon.Get(); }
    const std::u16string& Label() const { return m_label; }
    const std::u16string& ProgramPath() const { return m_programPath; }
    const std::u16string& SystemName() const { return m_systemName; }
    const std::u16string& LaunchValue() const { return m_launchValue; }
    KOSRECT IconRect() const { return m_iconRect; }
    KOSRECT LabelRect() const { return m_labelRect; }
    // The union of the icon and label rectangles.
    KOSRECT HitRect() const;

private:
    ~KSAShortcut() override = default;

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KGSImage> m_icon;
    KOSRECT m_iconRect{};
    std::u16string m_label;
    KOSRECT m_labelRect{};
    std::u16string m_programPath;
    std::u16string m_systemName;
    std::u16string m_launchValue;
};
