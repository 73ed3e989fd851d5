// Painting the player window and taking snapshots.
#include "player/PlayerDlg.h"

#include "platform/MessageBox.h"
#include "player/Snapshot.h"
#include "widgets/SkinRect.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <mutex>

namespace
{

// The body inside the frame; the frame pieces' inner edges are drawn in it.
constexpr QRgb kBodyColour = 0xDDDDDD;

// Skin slots in load order.
enum Skin {
    TitleLeft,
    TitleRight,
    TitleBar,
    LeftSide,
    RightSide,
    BottomLeft,
    BottomRight,
    Bottom,
    Logo,
    ProgressRight,
    ProgressLeft,
    ProgressMiddle,
    Tick
};

QFont TitleFont()
{
    QFont title("Liberation Sans");
    title.setPixelSize(16);
    title.setStyleStrategy(QFont::PreferQuality);
    return title;
}

} // namespace

QRect CPlayerDlg::TitleArea() const
{
    const uint16_t* t = Layout();
    // The whole band the title may reach in this font, old text and new.
    return QRect(t[50], t[51], std::max(240, width() - t[50]),
                 std::max(15, QFontMetrics(TitleFont()).height()));
}

void CPlayerDlg::paintEvent(QPaintEvent*)
{
    PlayKernel& k = *m_pPlayKernel;
    QPainter p(this);
    // By what the window is, not by a request still waiting for the next frame.
    if (k.f_FullScreenShown.load()) {
        // The picture covers the whole window.
        p.fillRect(rect(), Qt::black);
        std::lock_guard lock(m_csBackBuffer);
        if (!m_rcBackBuffer.isNull()) p.drawImage(m_rcBackBuffer, m_BackBuffer);
        return;
    }
    const uint16_t* t = Layout();
    auto piece = [&](int slot, int l, int tp, int r, int b) {
        const QImage& image = m_Skin[size_t(slot)];
        if (!image.isNull()) p.drawImage(hx::EdgeRect(l, tp, r, b), image);
    };
    piece(TitleLeft, t[8], t[9], t[10], t[11]);
    piece(TitleRight, t[12], t[13], t[14], t[15]);
    piece(BottomLeft, t[16], t[17], t[18], t[19]);
    piece(BottomRight, t[20], t[21], t[22], t[23]);
    piece(TitleBar, t[10], t[9], t[12], t[11]);
    piece(LeftSide, t[8], t[11], t[10], t[17]);
    piece(RightSide, t[12], t[15], t[14], t[21]);
    piece(Bottom, t[18], t[17], t[20], t[19]);
    piece(Logo, t[34], t[35], t[36], t[37]);

    p.setPen(QColor(kBodyColour));
    p.setBrush(QColor(kBodyColour));
    p.drawPolygon(
        QPolygon({QPoint(t[10], t[11]), QPoint(t[12], t[15]), QPoint(t[20], t[21]), QPoint(t[18], t[17])}));
    // The polygon's outline stops one pixel short on the right and bottom.
    p.fillRect(hx::EdgeRect(t[10], t[11], t[20], t[17]), QColor(kBodyColour));

    p.setFont(TitleFont());
    p.setPen(Qt::white);
    p.drawText(t[50], t[51] + p.fontMetrics().ascent(), QString::fromStdString(m_strTitle));

    p.drawImage(QPoint(t[38], t[39]), m_Skin[ProgressLeft], QRect(0, 0, t[40] - t[38], t[41] - t[39]));
    p.drawImage(QPoint(t[42], t[43]), m_Skin[ProgressRight], QRect(0, 0, t[44] - t[42], t[45] - t[43]));
    if (!m_Skin[ProgressMiddle].isNull())
        p.drawImage(hx::EdgeRect(t[40], t[39], t[42], t[41]), m_Skin[ProgressMiddle],
                    QRect(0, 0, 1, t[45] - t[43]));
    const int tick = t[46] + w_BarWidth * w_PlayPercent.load() / 100;
    p.drawImage(QPoint(tick, t[47]), m_Skin[Tick], QRect(0, 0, t[48], t[49]));

    // Sunken frame around the video.
    const int l = t[4], tp = t[5], r = t[6], b = t[7];
    p.setPen(Qt::black);
    p.drawLine(l - 2, tp - 2, r + 2, tp - 2);
    p.drawLine(l - 2, tp - 2, l - 2, b + 2);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawLine(l - 1, tp - 1, r + 1, tp - 1);
    p.drawLine(l - 1, tp - 1, l - 1, b + 1);
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawLine(r, b, r, tp - 1);
    p.drawLine(r, b, l - 1, b);
    p.setPen(Qt::white);
    p.drawLine(r + 1, b + 1, r + 1, tp - 2);
    p.drawLine(r + 1, b + 1, l - 2, b + 1);

    const QRect video = hx::EdgeRect(l, tp, r, b);
    {
        // The picture as last drawn, texts and all, while it still fits the layout.
        std::lock_guard lock(m_csBackBuffer);
        if (!m_rcBackBuffer.isNull() && m_rcBackBuffer == video) {
            p.drawImage(m_rcBackBuffer, m_BackBuffer);
            return;
        }
    }
    if (k.f_Paused.load() && !k.f_Playing.load()) {
        std::lock_guard lock(m_csFrame);
        const uint16_t w = k.w_FrameWidth;
        if ((w == 320 || w == 352 || w == 640 || w == 704) && k.lpb_LastImage) {
            const QImage last(k.lpb_LastImage.get(), w, k.w_FrameHeight, w * 3, QImage::Format_BGR888);
            p.drawImage(video, last);
        }
    }
}

std::string CPlayerDlg::SaveSnapshot()
{
    PlayKernel& k = *m_pPlayKernel;
    std::string written;
    SnapshotResult result;
    {
        std::lock_guard lock(m_csFrame);
        // An empty folder setting means the desktop.
        std::string folder = m_strSnapshotFolder.empty() ? k.sz_DesktopPath : m_strSnapshotFolder;
        result = WriteSnapshot(folder, k.st_ShownFrameTime, k.lpb_LastImage.get(), k.w_FrameWidth,
                               k.w_FrameHeight, k.f_FrameIsField, k.lpb_DoubledImage.get(), &written);
        if (!m_strSnapshotFolder.empty()) m_strSnapshotFolder = folder;
    }
    if (result == SnapshotResult::Failed) hx::ShowMessageText("Save the snapshot is failed");
    return written;
}
