// Student tiles: a picture with the handset number on it and the student's name under it, in a
// scrolling grid inside a modal dialog. One dialog serves attendance (a click toggles the
// student), the students who have not answered yet and the raised hands (a click lowers the
// hand); the owner learns of clicks through KVMVoteViewStudentCallback.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSScrollWindow.h"

// One tile. The rectangle is the tile's place in the grid's virtual area, set by the layout.
struct KVM_STUDENT_DATA {
    uint32_t studentId = 0;
    int32_t handset = 0;
    std::u16string name;
    bool present = true;
    float left = 0, top = 0, right = 0, bottom = 0;
    // Hidden (anonymous) students are appended where they are added, not sorted.
    bool hidden = false;
};

class KVMVoteViewStudentCallback {
public:
    virtual ~KVMVoteViewStudentCallback() = default;
    virtual void OnStudentClicked(KWSWindow* dialog, uint32_t studentId) = 0;
    // Every student's attendance was reset (the attendance window only).
    virtual void OnAllStudentsReset(KWSWindow* dialog) = 0;
};

// The columns and rows of `count` tiles of `tileWidth` x `tileHeight` in a client area of
// `clientWidth` x `clientHeight` with 5 pixels between tiles and around them; one row when not
// even one full row fits above a horizontal scroll bar of `scrollBarHeight`. At least one column,
// however narrow the client area.
struct KVMTileGrid {
    uint32_t columns = 0, rows = 0;
    float virtualWidth = 0, virtualHeight = 0;
};
KVMTileGrid KVMLayoutTiles(size_t count, float tileWidth, float tileHeight, float clientWidth, float clientHeight,
                           float scrollBarHeight);

class KVMVoteViewStudentScrollWindow final : public KDKWindow<KWSVirtualScrollWindow> {
public:
    // The grid "STUDENT_SCROLL_WINDOW" in `parent`, sized for eight tiles across and 600 pixels;
    // without an absent picture a grey copy of `picture` stands for it. `callback` is not counted.
    KVMVoteViewStudentScrollWindow(KWSWindow* parent, KGSImage* picture, KGSImage* absent,
                                   KVMVoteViewStudentCallback* callback);
    ~KVMVoteViewStudentScrollWindow() override;

    KWSVirtualScrollWindow* GetWindow() const { return m_window; }
    // A new tile at its place in the display order, or new data for a shown one (its place kept).
    void AddOrUpdateStudent(const KVM_STUDENT_DATA& data);
    void RemoveStudent(uint32_t studentId);
    void SetStudentPresent(uint32_t studentId, bool present);
    size_t GetCount() const { return m_order.size(); }
    // The tiles in display order.
    const std::vector<KVM_STUDENT_DATA>& GetTiles() const { return m_order; }
    float GetTileWidth() const { return m_tileWidth; }
    float GetTileHeight() const { return m_tileHeight; }
    // Places the tiles for the current client size and sets the virtual size.
    void Layout();
    void Paint(KGSGraphics* graphics, const KOSRECT& update);

    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnClientSizeChanged(KWSWindow* window) override;

private:
    KDKPtr<KGSImage> m_picture, m_absent;
    KVMVoteViewStudentCallback* m_callback;
    float m_tileWidth = 0, m_tileHeight = 0, m_textHeight = 0;
    std::vector<KVM_STUDENT_DATA> m_order;
};

class KVMVoteViewStudentWindow final : public KDKWindow<KWSModalDialogWindow>, public KVMVoteViewStudentCallback {
public:
    // An 800 x 600 modal dialog titled `title`; `owner` (not counted) hears the clicks.
    KVMVoteViewStudentWindow(KGSImage* picture, const char16_t* title, KGSImage* absent,
                             KVMVoteViewStudentCallback* owner);
    ~KVMVoteViewStudentWindow() override;

    KWSModalDialogWindow* GetWindow() const { return m_window; }
    // Shown at once when the grid exists, else when the dialog opens.
    void AddStudent(const char16_t* name, bool present, int32_t handset, uint32_t studentId, bool hidden);
    // Runs the dialog over `owner`; its end result (2 when there is no dialog).
    uint32_t RunModal(KWSWindow* owner);
    // The grid while the dialog runs; null otherwise.
    KVMVoteViewStudentScrollWindow* GetGrid() const { return m_grid; }
    // Ends the running dialog with `result`.
    void End(uint32_t result);
    // The tiles, shown (in display order) or waiting (in the order added).
    const std::vector<KVM_STUDENT_DATA>& GetTiles() const { return m_grid != nullptr ? m_grid->GetTiles() : m_pending; }

    void OnEvent(KOSEvent* event) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnStudentClicked(KWSWindow* dialog, uint32_t studentId) override;
    void OnAllStudentsReset(KWSWindow*) override {}

private:
    void ReleaseGrid();

    KDKPtr<KGSImage> m_picture, m_absent;
    KVMVoteViewStudentCallback* m_owner;
    KVMVoteViewStudentScrollWindow* m_grid = nullptr;
    std::vector<KVM_STUDENT_DATA> m_pending;
};
