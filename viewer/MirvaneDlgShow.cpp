// Showing one live frame on the show thread: decode, snapshot, draw into the
// back buffer, append to the manual recording, the rate figures; and the record
// and snapshot buttons that start those.
#include "core/MessageIds.h"
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/MainDialogMessages.h"
#include "core/Utility.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/Files.h"
#include "platform/Jpeg.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "viewer/JpegPicture.h"
#include "viewer/LineDoubling.h"
#include "viewer/RecordFileWriter.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>

std::atomic<float> g_fShownFrameRate{15.0f};

namespace
{

constexpr uint32_t kMinFreeMegabytes = 30;
constexpr uint32_t kFramesPerRecordFile = 6000;
constexpr uint32_t kRateIntervalMs = 2000;

// The folder with its separator at the end, built locally: the kernel's text
// is read here, never changed (the settings write reads it on the GUI thread).
std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

// "yymmddThhmmss" of the local time, with `extension`.
std::string TimeStampName(const char* extension)
{
    const hx::LocalTime t = hx::GetLocalTime();
    return FormatTwoDigits(t.wYear % 100) + FormatTwoDigits(t.wMonth) + FormatTwoDigits(t.wDay) + "T" +
           FormatTwoDigits(t.wHour) + FormatTwoDigits(t.wMinute) + FormatTwoDigits(t.wSecond) + extension;
}

// Free megabytes of the volume that holds `folder`, as far as this user may
// fill it. A folder that cannot be asked about counts as having room: the
// file's own open or write then reports the trouble.
uint64_t FreeMegabytes(const std::string& folder)
{
    const std::optional<uint64_t> bytes = hx::FreeBytesForUser(folder);
    return bytes ? *bytes >> 20 : std::numeric_limits<uint64_t>::max();
}

// The JPEG bytes as received; a file that cannot be created or written whole is removed.
bool WriteBytes(const std::string& path, const uint8_t* data, uint32_t length)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = hx::WriteAll(fd, data, length);
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

// The height a half-height picture is shown at, as the drawing doubles it; 0
// for a picture that is shown as decoded or not at all.
uint32_t DoubledHeight(uint32_t width, uint32_t height)
{
    if (width == 640 && height >= 240) return 480;
    if (width == 704 && (height == 240 || height == 288)) return height * 2;
    return 0;
}

} // namespace

void CMirvaneDlg::SQShowImage()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // The show thread waits for this on every path, also when the window is going.
    struct FrameDone {
        hx::EventHandle event;
        ~FrameDone()
        {
            if (event) event->Set();
        }
    } done{k ? k->h_FinishShowImageJobEvent : nullptr};

    GateGuard in(m_gate);
    if (!in || !k || !k->lpb_ShowImageBuffer) return;
    const uint8_t* jpeg = k->lpb_ShowImageBuffer;
    const uint32_t length = std::min(k->dw_JPEGImageBufferLength, CAppKernelObject::kShowImageBufferSize);

    if (!g_LivePicture.DecodeJpegBuffer(jpeg, length)) return;
    if (k->f_SnapshotRequest) TakeSnapshot(*k, jpeg, length);
    DrawFrame(*k);
    if (!AppendToRecording(*k, jpeg, length)) return;
    UpdateRates(*k);
}

void CMirvaneDlg::TakeSnapshot(CAppKernelObject& k, const uint8_t* jpeg, uint32_t length)
{
    bool failed = false;
    {
        std::lock_guard lock(m_csDraw);
        const std::string path = WithSeparator(k.m_strSnapshotPath) + TimeStampName(".jpg");
        // Every size is the decoded picture's own, never the stream's resolution code.
        CJpegPicture picture;
        if (picture.DecodeJpegBuffer(jpeg, length)) {
            const uint32_t width = picture.Width();
            const uint32_t height = DoubledHeight(width, picture.Height());
            auto doubler = k.f_MMXSupported ? InterpolateFieldLinesMMX : InterpolateFieldLines;
            uint8_t* resize = k.lpb_ResizeImageBuffer;
            if (height && resize &&
                uint64_t(width) * height * 3 <= CAppKernelObject::kResizeImageBufferSize &&
                doubler(picture.Pixels(), resize, width, picture.Height(), width, height)) {
                hx::JpegProperties props;
                hx::JpegInit(&props);
                props.jpegFile = path;
                props.jpegWidth = int(width);
                props.jpegHeight = int(height);
                props.jpegChannels = 3;
                props.jpegColor = hx::JpegColor::YCbCr;
                props.pixels = resize;
                props.pixelsCapacity = CAppKernelObject::kResizeImageBufferSize;
                props.pixelsWidth = int(width);
                props.pixelsHeight = int(height);
                props.pixelsPadding = 0; // the doubler packs its rows
                props.pixelsChannels = 3;
                props.pixelsColor = hx::JpegColor::Bgr;
                failed = hx::JpegWrite(&props, hx::JpegMode::WriteImageFile) != hx::JPEG_OK;
                hx::JpegFree(&props);
            } else if (width == 320 || width == 352 || width == 640 || width == 704) {
                // Shown as decoded, or already whole: the frame as it came.
                failed = !WriteBytes(path, jpeg, length);
            }
        }
    }
    // The frame is still drawn and recorded after a failed snapshot.
    if (failed) hx::ShowMessage(Msg::SnapshotFailed);
    k.f_SnapshotRequest = 0;
}

void CMirvaneDlg::DrawFrame(CAppKernelObject& k)
{
    const bool full = m_bFullScreen != 0;
    // The GUI thread enters full screen if the request still stands when it gets
    // there; the flags are its own. One request waits in its queue at a time.
    if (full && m_bFullScreenPending && !m_bFullScreenEntryQueued.exchange(true))
        RunOnUi([this] { EnterFullScreenOnUi(); });
    const QSize size = full ? m_rcWorkArea.size() : CurrentLayout().rcVideo.ToQRect().size();
    if (size.isEmpty()) return;
    {
        std::lock_guard lock(m_csDraw);
        // One pass: the picture (or its doubled form) goes straight into the back
        // buffer in the window's pixel format, so that a paint only copies.
        if (m_imgFrame.size() != size) {
            m_imgFrame = QImage(size, QImage::Format_RGB32);
            m_imgFrame.fill(Qt::black);
            m_field.pending = false; // a field of the old size
        }
        const CJpegPicture& picture = g_LivePicture;
        const bool marker = k.b_HotPointMode == 2 && k.w_MarkerFrames != 0;
        if (!full && !marker && picture.Doubles() && k.lpb_ResizeImageBuffer &&
            size == QSize(int(picture.Width()), int(picture.DrawnHeight()))) {
            // The field is kept, and the paint doubles it into the window.
            const size_t bytes = size_t(picture.Width()) * picture.Height() * 3;
            m_field.rows.resize(bytes);
            std::memcpy(m_field.rows.data(), picture.Pixels(), bytes);
            m_field.width = picture.Width();
            m_field.srcRows = picture.Height();
            m_field.outRows = picture.DrawnHeight();
            m_field.simd = k.f_MMXSupported != 0;
            m_field.pending = true;
        } else {
            // A picture that is not drawn leaves the last frame shown.
            ResolveField();
            QPainter painter(&m_imgFrame);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            g_LivePicture.DrawPicture(&painter, 0, 0, size.width(), size.height(), nullptr);
        }
        m_dwFramesDrawn.fetch_add(1);
    }
    RequestFrameRepaint();
}

void CMirvaneDlg::RequestFrameRepaint()
{
    // One repaint waits in the GUI thread's queue at a time, however fast frames come.
    if (m_bFrameRepaintQueued.exchange(true)) return;
    PostOnUi([this] {
        m_bFrameRepaintQueued = false;
        update(FrameTargetRect());
    });
}

bool CMirvaneDlg::AppendToRecording(CAppKernelObject& k, const uint8_t* jpeg, uint32_t length)
{
    if (!k.f_Recording) return true;
    std::unique_lock lock(CRecordFileWriterBase::Lock());
    if (!m_pRecordWriter) return true;

    const std::string folder = WithSeparator(k.m_strRecordPath);
    if (FreeMegabytes(folder) < kMinFreeMegabytes) {
        k.f_Recording = 0;
        lock.unlock();
        PostMessage(Record_Stop_Message, kRecordStopLowDisk, kRecordStopManual);
        return true;
    }

    if (m_pRecordWriter->FramesWritten() >= kFramesPerRecordFile) {
        // A full file is closed and the next one opened before this frame.
        delete m_pRecordWriter;
        m_pRecordWriter = nullptr;
        const std::string path = folder + TimeStampName(".hxr");
        if (FreeMegabytes(folder) < kMinFreeMegabytes) {
            k.f_Recording = 0;
            lock.unlock();
            PostMessage(Record_Stop_Message, kRecordStopLowDisk, kRecordStopManual);
            return false;
        }
        m_pRecordWriter = new CRecordFileWriter(path, CRecordFileWriter::MODE_NEW);
        if (m_pRecordWriter->Open() != 0) {
            k.f_Recording = 0;
            lock.unlock();
            PostMessage(Record_Stop_Message, kRecordStopOpenFailed, kRecordStopManual);
            return false;
        }
        k.m_strRecordFile = m_pRecordWriter->Path();
    }

    if (m_pRecordWriter->WriteLiveFrame(jpeg, length, k.b_ResolutionCode.load(),
                                        k.b_SelectedChannel.load()) != 0) {
        // The writer kept what it had; a file that no longer takes frames ends the recording.
        k.f_Recording = 0;
        lock.unlock();
        PostMessage(Record_Stop_Message, kRecordStopWriteFailed, kRecordStopManual);
    }
    return true;
}

void CMirvaneDlg::UpdateRates(CAppKernelObject& k)
{
    const uint32_t now = hx::GetTickCount();
    const int32_t elapsed = int32_t(now - k.dw_StreamStartTick.load());
    if (elapsed < int32_t(kRateIntervalMs)) return;

    // The counters are taken by the exchanges that restart them, so no frame or byte
    // added meanwhile is lost.
    hx::InterlockedExchange(k.dw_StreamStartTick, now);
    const uint32_t received = hx::InterlockedExchange(k.dw_ReceivedBytes, 0);
    const uint32_t shown = hx::InterlockedExchange(k.dw_ShownFrames, 0);

    const float frameRate = float(shown) * 1000.0f / float(elapsed);
    g_fShownFrameRate = frameRate;
    const uint64_t bytesPerSecond = uint64_t(received) * 1000u / uint64_t(elapsed);
    char text[96];
    std::snprintf(text, sizeof text, "FR:%.2f fps DR:%lu kbps ", double(frameRate),
                  static_cast<unsigned long>(bytesPerSecond * 8 / 1024));

    m_wAlarmInputs = k.f_ShowAlarmInputs ? uint16_t(k.b_AlarmInputs.load()) : uint16_t(0);
    char streamText[sizeof k.b_StreamText];
    {
        std::lock_guard text(k.m_csStreamText);
        std::memcpy(streamText, k.b_StreamText, sizeof streamText);
    }
    const std::string stream(streamText, strnlen(streamText, sizeof streamText));
    SetStreamText(stream.empty() ? std::string() : "HU:" + stream);
    ShowStatusText(text);
}

// ---- the record and snapshot buttons ----

void CMirvaneDlg::OnSave()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const std::string tip = hx::LoadString(MainControl::Record);

    if (k->f_AlarmRecording) {
        // The alarm recording ends both recordings itself.
        k->b_AlarmRecordState = 3;
        if (!k->f_LinkActive || k->f_ShowGatewayState) {
            hx::ShowMessage(Msg::ConnectFirst);
            m_btnRecord.SetState(0);
        }
        return;
    }
    if (!k->f_LinkActive) {
        hx::ShowMessage(Msg::ConnectFirst);
        m_btnRecord.SetState(0);
        return;
    }

    bool writerOpen = false;
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        writerOpen = m_pRecordWriter != nullptr;
    }
    // A recording waiting for its file after a lost link has no writer: a press
    // then starts a new file, and the relogin leaves it be.
    if (k->f_Recording && !writerOpen) {
        k->f_Recording = 0;
        k->f_ResumeRecording = 0;
    }
    if (k->f_Recording) {
        {
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            delete m_pRecordWriter;
            m_pRecordWriter = nullptr;
            k->f_Recording = 0;
            // Stopped during an outage: nothing is left for the relogin to go on with.
            k->f_ResumeRecording = 0;
        }
        m_btnRecord.setToolTip(QString::fromStdString(TipWord(tip, 0)));
        m_btnRecord.SetState(0);
        return;
    }

    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        delete m_pRecordWriter;
        m_pRecordWriter = nullptr;
    }
    const std::string folder = WithSeparator(k->m_strRecordPath);
    const std::string path = folder + TimeStampName(".hxr");
    if (FreeMegabytes(folder) < kMinFreeMegabytes) {
        hx::ShowMessage(Msg::DiskFull);
        m_btnRecord.SetState(0);
        return;
    }
    auto* writer = new CRecordFileWriter(path, CRecordFileWriter::MODE_NEW);
    if (writer->Open() != 0) {
        delete writer;
        m_btnRecord.SetState(0);
        hx::ShowMessage(Msg::CreateRecordFileFailed);
        return;
    }
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        m_pRecordWriter = writer;
        k->m_strRecordFile = writer->Path();
        k->f_Recording = 1;
    }
    m_btnRecord.setToolTip(QString::fromStdString(TipWord(tip, 1)));
    m_btnRecord.SetState(1);
}

void CMirvaneDlg::OnSnapshoot()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    if (!k->f_LinkActive)
        hx::ShowMessage(Msg::ConnectFirst);
    else
        k->f_SnapshotRequest = 1;
}
