#include "KVMVoteViewStudentWindow.h"

#include <algorithm>
#include <cmath>

#include "KVMWindowHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/format.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kGap = 5;
constexpr uint8_t kKeyEscape = 71;
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

float ScrollBarHeight()
{
    return KDKWindowSystem.IsValid() ? static_cast<float>(KDKWindowSystem->GetSystemSize(2).y) : 0.0f;
}

float ScrollBarWidth()
{
    return KDKWindowSystem.IsValid() ? static_cast<float>(KDKWindowSystem->GetSystemSize(3).x) : 0.0f;
}

} // namespace

KVMTileGrid KVMLayoutTiles(size_t count, float tileWidth, float tileHeight, float clientWidth, float clientHeight,
                           float scrollBarHeight)
{
    KVMTileGrid grid;
    if (count == 0) {
        grid.virtualWidth = clientWidth;
        grid.virtualHeight = clientHeight;
        return grid;
    }
    const auto n = static_cast<uint32_t>(count);
    if (tileHeight + kGap + scrollBarHeight < clientHeight) {
        // A client narrower than one tile still shows one column (and scrolls sideways).
        const float fit = std::floor((clientWidth - kGap) / (tileWidth + kGap));
        grid.columns = fit >= 1 ? static_cast<uint32_t>(fit) : 1;
        grid.rows = (n + grid.columns - 1) / grid.columns;
    } else {
        grid.columns = n;
        grid.rows = 1;
    }
    const auto c = static_cast<float>(grid.columns), r = static_cast<float>(grid.rows);
    grid.virtualWidth = c * tileWidth + (c - 1) * kGap + 10;
    grid.virtualHeight = r * tileHeight + (r - 1) * kGap + 10;
    return grid;
}

// ---- The tile grid ------------------------------------------------------------------------------

KVMVoteViewStudentScrollWindow::KVMVoteViewStudentScrollWindow(KWSWindow* parent, KGSImage* picture,
                                                               KGSImage* absent, KVMVoteViewStudentCallback* callback)
    : m_picture(picture), m_absent(absent), m_callback(callback)
{
    if (!m_absent.IsValid() && m_picture.IsValid()) KDKCreateGrayImage(m_picture.Get(), &m_absent);
    float textWidth = 0;
    if (KDKGraphicsFactory.IsValid()) {
        KDKPtr<KGSGraphics> measure;
        if (KDKGraphicsFactory->CreateBitmapGraphics(1, 1, &measure) && measure.IsValid()) {
            const KOSSIZE size = measure->MeasureText(u"XXXXXXXXXX\nXXXXXXXXXX", KDKGetDefaultFontName().GetBuffer(), 12,
                                                      KGS_FONT_BOLD, KGS_TEXT_ELLIPSIS, KGS_ALIGN_TOP | KGS_ALIGN_HCENTER);
            textWidth = std::ceil(size.width);
            m_textHeight = std::ceil(size.height);
        }
    }
    const float pictureWidth = m_picture.IsValid() ? static_cast<float>(m_picture->GetWidth()) : 0;
    const float pictureHeight = m_picture.IsValid() ? static_cast<float>(m_picture->GetHeight()) : 0;
    m_tileWidth = std::max(pictureWidth, textWidth);
    m_tileHeight = pictureHeight + m_textHeight + kGap;
    if (!KDKWindowFactory.IsValid() || !m_listener.IsValid()) return;
    const float width = (m_tileWidth + kGap) * 8 + 10 + ScrollBarWidth();
    const float height = 600 + 10 + ScrollBarHeight();
    if (!KDKWindowFactory->CreateVirtualScrollWindow(u"STUDENT_SCROLL_WINDOW", 0, 0, width, height, 0x5000, 0, parent,
                                                     m_tileWidth, m_tileHeight, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
}

KVMVoteViewStudentScrollWindow::~KVMVoteViewStudentScrollWindow()
{
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    m_window->Close();
    m_window->Release();
    m_window = nullptr;
}

void KVMVoteViewStudentScrollWindow::AddOrUpdateStudent(const KVM_STUDENT_DATA& data)
{
    auto shown = std::find_if(m_order.begin(), m_order.end(),
                              [&](const KVM_STUDENT_DATA& tile) { return tile.studentId == data.studentId; });
    if (shown != m_order.end()) {
        const KVM_STUDENT_DATA place = *shown;
        *shown = data;
        shown->left = place.left, shown->top = place.top, shown->right = place.right, shown->bottom = place.bottom;
    } else if (data.hidden) {
        m_order.push_back(data);
    } else {
        const std::u16string name = KVMLowered(data.name);
        auto at = std::find_if(m_order.begin(), m_order.end(),
                               [&](const KVM_STUDENT_DATA& tile) { return KVMLowered(tile.name) >= name; });
        m_order.insert(at, data);
    }
    Layout();
}

void KVMVoteViewStudentScrollWindow::RemoveStudent(uint32_t studentId)
{
    std::erase_if(m_order, [&](const KVM_STUDENT_DATA& tile) { return tile.studentId == studentId; });
    Layout();
}

void KVMVoteViewStudentScrollWindow::SetStudentPresent(uint32_t studentId, bool present)
{
    for (KVM_STUDENT_DATA& tile : m_order)
        if (tile.studentId == studentId) tile.present = present;
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KVMVoteViewStudentScrollWindow::Layout()
{
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    const KVMTileGrid grid = KVMLayoutTiles(m_order.size(), m_tileWidth, m_tileHeight, width, height, ScrollBarHeight());
    for (size_t k = 0; k < m_order.size(); ++k) {
        const auto i = static_cast<float>(k % std::max<uint32_t>(grid.columns, 1));
        const auto j = static_cast<float>(k / std::max<uint32_t>(grid.columns, 1));
        KVM_STUDENT_DATA& tile = m_order[k];
        tile.left = (m_tileWidth + kGap) * i + kGap;
        tile.top = (m_tileHeight + kGap) * j + kGap;
        tile.right = tile.left + m_tileWidth;
        tile.bottom = tile.top + m_tileHeight;
    }
    if (m_window == nullptr) return;
    m_window->SetVirtualSize(grid.virtualWidth, grid.virtualHeight);
    m_window->Redraw(0, nullptr);
}

void KVMVoteViewStudentScrollWindow::Paint(KGSGraphics* graphics, const KOSRECT& update)
{
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, kWhite);
    const KDKString font = KDKGetDefaultFontName();
    for (const KVM_STUDENT_DATA& tile : m_order) {
        KGSImage* picture = tile.present ? m_picture.Get() : m_absent.Get();
        float pictureHeight = 0;
        if (picture != nullptr) {
            const auto w = static_cast<float>(picture->GetWidth());
            pictureHeight = static_cast<float>(picture->GetHeight());
            graphics->DrawImageAt(picture, tile.left + (m_tileWidth - w) * 0.5f, tile.top);
            const std::u16string number = kpl::Format(u"%d", tile.handset + 1);
            graphics->DrawText(number.c_str(), tile.left, tile.top + pictureHeight * 0.5f, tile.right,
                               tile.top + pictureHeight, font.GetBuffer(), 16, KGS_FONT_BOLD, KGS_TEXT_ELLIPSIS,
                               KGS_ALIGN_VCENTER | KGS_ALIGN_HCENTER, kBlack);
        }
        graphics->DrawText(tile.name.c_str(), tile.left, tile.top + pictureHeight + kGap, tile.right, tile.bottom,
                           font.GetBuffer(), 12, KGS_FONT_BOLD, KGS_TEXT_ELLIPSIS, KGS_ALIGN_TOP | KGS_ALIGN_HCENTER,
                           kBlack);
    }
}

void KVMVoteViewStudentScrollWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics != nullptr && KVMSameWindow(window, m_window)) Paint(graphics, update);
}

void KVMVoteViewStudentScrollWindow::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!KVMSameWindow(window, m_window) || m_callback == nullptr) return;
    for (const KVM_STUDENT_DATA& tile : m_order) {
        if (x >= tile.left && x < tile.right && y >= tile.top && y < tile.bottom) {
            KDKPtr<KWSWindow> dialog;
            m_window->GetParent(&dialog);
            m_callback->OnStudentClicked(dialog.Get(), tile.studentId);
            return;
        }
    }
}

void KVMVoteViewStudentScrollWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (KVMSameWindow(window, m_window)) Layout();
}

// ---- The dialog -----------------------------------------------------------------------------------

KVMVoteViewStudentWindow::KVMVoteViewStudentWindow(KGSImage* picture, const char16_t* title, KGSImage* absent,
                                                   KVMVoteViewStudentCallback* owner)
    : m_picture(picture), m_absent(absent), m_owner(owner)
{
    if (!KDKWindowFactory.IsValid() || !m_listener.IsValid()) return;
    if (!KDKWindowFactory->CreateModalDialogWindow(title != nullptr ? title : u"", 0, 0, 800, 600, 0x42A4, 0x22,
                                                   &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->SetMinimumSize(800.0f / 3.0f, 200);
    m_window->AddListener(m_listener.Get());
}

KVMVoteViewStudentWindow::~KVMVoteViewStudentWindow()
{
    ReleaseGrid();
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
}

void KVMVoteViewStudentWindow::ReleaseGrid()
{
    if (m_grid == nullptr) return;
    if (m_grid->GetWindow() != nullptr) m_grid->GetWindow()->RemoveListener(m_listener.Get());
    delete m_grid;
    m_grid = nullptr;
}

void KVMVoteViewStudentWindow::AddStudent(const char16_t* name, bool present, int32_t handset, uint32_t studentId,
                                          bool hidden)
{
    KVM_STUDENT_DATA data;
    data.studentId = studentId;
    data.handset = handset;
    data.name = name != nullptr ? name : u"";
    data.present = present;
    data.hidden = hidden;
    if (m_grid != nullptr) m_grid->AddOrUpdateStudent(data);
    else m_pending.push_back(data);
}

uint32_t KVMVoteViewStudentWindow::RunModal(KWSWindow* owner)
{
    if (m_window == nullptr) return 2;
    const uint32_t result = m_window->DoModal(owner);
    m_window->RemoveListener(m_listener.Get());
    ReleaseGrid();
    return result;
}

void KVMVoteViewStudentWindow::End(uint32_t result)
{
    if (m_window != nullptr) m_window->EndModal(result);
}

void KVMVoteViewStudentWindow::OnEvent(KOSEvent* event)
{
    // The grid's events reach its own listener; key presses in it come here as well.
    KDKWindow<KWSModalDialogWindow>::OnEvent(event);
}

void KVMVoteViewStudentWindow::OnInitDialog(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window) || m_grid != nullptr) return;
    m_grid = new KVMVoteViewStudentScrollWindow(m_window, m_picture.Get(), m_absent.Get(), this);
    if (m_grid->GetWindow() == nullptr) {
        delete m_grid;
        m_grid = nullptr;
        return;
    }
    m_grid->GetWindow()->AddListener(m_listener.Get());
    for (const KVM_STUDENT_DATA& data : m_pending) m_grid->AddOrUpdateStudent(data);
    m_pending.clear();
    // The dialog as wide as the grid's client area and no higher than its tiles need.
    float gridWidth = 0, gridHeight = 0, virtualWidth = 0, virtualHeight = 0;
    m_grid->GetWindow()->GetClientSize(&gridWidth, &gridHeight);
    m_grid->GetWindow()->GetVirtualSize(&virtualWidth, &virtualHeight);
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    const float newWidth = gridWidth + (width - clientWidth);
    const float newHeight = std::min(virtualHeight, gridHeight) + (height - clientHeight);
    m_window->SetSize(newWidth, newHeight);
    if (KDKWindowSystem.IsValid()) {
        const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KDKWindowSystem->GetDefaultMonitor());
        m_window->SetPosition(work.left + (work.right - work.left - newWidth) * 0.5f,
                              work.top + (work.bottom - work.top - newHeight) * 0.5f);
    }
}

void KVMVoteViewStudentWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window) || m_grid == nullptr || m_grid->GetWindow() == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    m_grid->GetWindow()->SetSize(width, height);
}

void KVMVoteViewStudentWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || !KVMSameWindow(window, m_window)) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, kWhite);
}

void KVMVoteViewStudentWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (key != kKeyEscape || window == nullptr) return;
    if (KVMSameWindow(window, m_window) || (m_grid != nullptr && KVMSameWindow(window, m_grid->GetWindow()))) End(2);
}

void KVMVoteViewStudentWindow::OnStudentClicked(KWSWindow*, uint32_t studentId)
{
    if (m_grid != nullptr && m_owner != nullptr) m_owner->OnStudentClicked(m_window, studentId);
}
