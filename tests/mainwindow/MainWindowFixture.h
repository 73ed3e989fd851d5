#pragma once
// What the main-window tests share: a scratch program folder holding a copy of
// the built skin (the window opens "BMP\..." relative to the current directory),
// a kernel object as the start-up and a login leave it, uniform JPEG frames, and
// waits that keep the GUI thread serving.
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/Clock.h"
#include "platform/Jpeg.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "platform/UiBridge.h"
#include "support/PipelineKernel.h"
#include "support/QtApp.h"
#include "viewer/MirvaneDlg.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mwtest
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A scratch folder with the built skin copied in, made once per test program
// and removed at its end.
inline const fs::path& SkinFolder()
{
    struct Folder {
        fs::path path;
        Folder()
        {
            char tmpl[] = "/tmp/hx-mainwindow-XXXXXX";
            path = mkdtemp(tmpl);
            fs::copy(fs::path(HX_BIN_DIR) / "BMP", path / "BMP", fs::copy_options::recursive);
        }
        ~Folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The offscreen platform has no window masks nor stacking and says so at every
// use; the masks themselves are kept and tested. Other messages go on as before.
inline void QuietMaskWarnings()
{
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains(QLatin1String("does not support setting window masks")) ||
                message.contains(QLatin1String("does not support raise()")))
                return;
            if (previous) previous(type, context, message);
        });
}

// A key pad of a few keys, shaped like those of the device-type table, so that
// the key-pad steps of the window have keys to place; and a log of every skin
// load, by control id.
struct SkinLoad {
    uint32_t id;
    std::vector<std::string> paths;
    uint16_t style;
    bool operator==(const SkinLoad&) const = default;
};

class KeyPadDialog : public CMirvaneDlg
{
public:
    std::vector<SkinLoad> loads;
    std::mutex loadsLock;

    // Workers are cut off before the members they reach through the overrides go.
    ~KeyPadDialog() override { CloseWorkerLink(); }

    std::vector<SkinLoad> LoadsOf(uint32_t id)
    {
        std::lock_guard g(loadsLock);
        std::vector<SkinLoad> out;
        for (const SkinLoad& l : loads)
            if (l.id == id) out.push_back(l);
        return out;
    }
    void ClearLoads()
    {
        std::lock_guard g(loadsLock);
        loads.clear();
    }

protected:
    PanelKey PanelKeyOf(uint8_t record, int keyIndex) const override
    {
        // Only these keys: every other key is absent, whatever the real table holds.
        PanelKey key;
        key.w_ControlId = PanelKeyControlId(keyIndex);
        key.w_TipId = key.w_ControlId;
        if (record == 0) return key;
        auto rects = [&](int l, int t, int r, int b, int ql, int qt, int qr, int qb) {
            key.rcLayout[0] = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
            key.rcLayout[1] = QRect(QPoint(ql, qt), QPoint(qr - 1, qb - 1));
            key.rcLayout[2] = key.rcLayout[0].translated(0, 96);
            key.rcLayout[3] = key.rcLayout[1].translated(0, 48);
        };
        auto push3 = [&](const char* a, const char* b, const char* c, const char* qa, const char* qb,
                         const char* qc) {
            const char* v[12] = {a, b, c, qa, qb, qc, a, b, c, qa, qb, qc};
            std::copy(std::begin(v), std::end(v), key.lp_Bitmaps);
            key.w_Style = CKdrButton::STYLE_PUSH;
        };
        switch (keyIndex) {
        case 0: // CH 1
            key.w_Flags = 0x03;
            rects(8, 568, 26, 586, 9, 328, 27, 346);
            push3("BMP\\ch1.bmp", "BMP\\ch1_a.bmp", "BMP\\ch1.bmp", "BMP\\ch1.bmp", "BMP\\ch1_a.bmp",
                  "BMP\\ch1.bmp");
            break;
        case 30: // ZOOM Tele
            key.w_Flags = 0x07;
            rects(200, 570, 230, 590, 60, 330, 90, 350);
            push3("BMP\\2Col_zoom_in.bmp", "BMP\\2Col_zoom_in_a.bmp", "BMP\\2Col_zoom_in.bmp",
                  "BMP\\2Col_zoom_in.bmp", "BMP\\2Col_zoom_in_a.bmp", "BMP\\2Col_zoom_in.bmp");
            break;
        case 36: // present, not enabled
            key.w_Flags = 0x02;
            rects(240, 570, 270, 590, 100, 330, 130, 350);
            break;
        case 44: // LOCK: priority 30 and up
            key.w_Flags = 0x47;
            rects(400, 602, 430, 625, 45, 371, 75, 393);
            push3("BMP\\VGA_lock.bmp", "BMP\\VGA_lock_over.bmp", "BMP\\lock_n_vga.bmp", "BMP\\lock.bmp",
                  "BMP\\lock_a.bmp", "BMP\\lock_n_qvga.bmp");
            break;
        case 54: // LEFT
            key.w_Flags = 0x07;
            rects(580, 600, 601, 623, 262, 379, 283, 402);
            push3("BMP\\N_VGA_LEFT.bmp", "BMP\\N_VGA_LEFT_OVER.bmp", "BMP\\N_VGA_LEFT.bmp",
                  "BMP\\N_QVGA_LEFT.bmp", "BMP\\N_QVGA_LEFT_OVER.bmp", "BMP\\N_QVGA_LEFT.bmp");
            key.lp_Bitmaps[6] = "BMP\\P_VGA_LEFT.bmp";
            key.lp_Bitmaps[7] = "BMP\\P_VGA_LEFT_OVER.bmp";
            key.lp_Bitmaps[9] = "BMP\\P_QVGA_LEFT.bmp";
            key.lp_Bitmaps[10] = "BMP\\P_QVGA_LEFT_OVER.bmp";
            break;
        case 61: { // ALARM: supervisor only, two states
            key.w_Flags = 0x23;
            rects(657, 659, 692, 673, 313, 441, 348, 455);
            const char* v[12] = {"BMP\\alarm_enable_close.bmp",
                                 "BMP\\alarm_enable_close_over.bmp",
                                 "BMP\\alarm_enable.bmp",
                                 "BMP\\alarm_enable_over.bmp",
                                 nullptr,
                                 nullptr,
                                 "BMP\\alarm_enable_close.bmp",
                                 "BMP\\alarm_enable_close_over.bmp",
                                 "BMP\\alarm_enable.bmp",
                                 "BMP\\alarm_enable_over.bmp",
                                 nullptr,
                                 nullptr};
            std::copy(std::begin(v), std::end(v), key.lp_Bitmaps);
            key.w_Style = CKdrButton::STYLE_MULTI;
            break;
        }
        default:
            break;
        }
        return key;
    }

    int LoadButtonImages(CKdrButton& button, const char* flat, const char* focus, const char* selected,
                         uint16_t style) override
    {
        Log(button, {flat, focus, selected}, style);
        return CMirvaneDlg::LoadButtonImages(button, flat, focus, selected, style);
    }
    int LoadButtonStates(CKdrButton& button, uint16_t count, const char* const* paths,
                         uint16_t style) override
    {
        std::vector<const char*> all(paths, paths + 2 * count);
        Log(button, all, style);
        return CMirvaneDlg::LoadButtonStates(button, count, paths, style);
    }

private:
    void Log(CKdrButton& button, std::vector<const char*> paths, uint16_t style)
    {
        SkinLoad l{button.objectName().toUInt(), {}, style};
        for (const char* p : paths)
            l.paths.push_back(p ? p : "(none)");
        std::lock_guard g(loadsLock);
        loads.push_back(std::move(l));
    }
};

// The GUI thread keeps serving bridge calls, paints and timers until `done`
// (bounded: the bound guards against hanging, it measures nothing).
inline bool ServeUntil(const std::function<bool()>& done, int boundMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Serves the GUI thread until every call posted to it so far has run.
inline void DrainUi()
{
    std::atomic<bool> ran{false};
    hx::PostToUi([&ran] { ran = true; });
    EXPECT_TRUE(ServeUntil([&] { return ran.load(); }));
}

// Runs `fn` on a thread of its own, as a worker calls the window, then serves
// the GUI thread until what it posted has run.
inline void OnWorker(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    EXPECT_TRUE(ServeUntil([&] { return done.load(); }));
    worker.join();
    DrainUi();
}

inline void Serve(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ServeUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

// A JPEG of one colour, encoded by the programs' own library.
inline Bytes UniformJpeg(int width, int height, QColor colour)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = uint8_t(colour.blue());
        pixels[i + 1] = uint8_t(colour.green());
        pixels[i + 2] = uint8_t(colour.red());
    }
    const fs::path file = fs::temp_directory_path() / ("hx-uniform-" + std::to_string(getpid()) + ".jpg");
    hx::JpegProperties p;
    hx::JpegInit(&p);
    p.jpegFile = file.string();
    p.jpegWidth = width;
    p.jpegHeight = height;
    p.jpegChannels = 3;
    p.pixels = pixels.data();
    p.pixelsCapacity = pixels.size();
    p.pixelsWidth = width;
    p.pixelsHeight = height;
    p.pixelsChannels = 3;
    p.pixelsColor = hx::JpegColor::Bgr;
    const bool ok = hx::JpegWrite(&p, hx::JpegMode::WriteImageFile) == hx::JPEG_OK;
    hx::JpegFree(&p);
    if (!ok) return {};
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return bytes;
}

// The picture size a JPEG file says it has.
inline QSize JpegFileSize(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hx::JpegProperties p;
    hx::JpegInit(&p);
    p.jpegBytes = bytes.data();
    p.jpegSize = bytes.size();
    const bool ok = hx::JpegRead(&p, hx::JpegMode::ReadHeader) == hx::JPEG_OK;
    const QSize size = ok ? QSize(p.jpegWidth, p.jpegHeight) : QSize();
    hx::JpegFree(&p);
    return size;
}

inline bool Near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A kernel object after a supervisor's login to an NTSC video server, with the
// buffers, events and semaphores of the start-up; the scratch program folder is
// the program folder and the current directory while the fixture lives.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hxtest::QtApp();
        QuietMaskWarnings();
        m_oldCwd = fs::current_path();
        fs::current_path(SkinFolder());
        hx::SetProgramFolderOverride(SkinFolder().string());
        m_out = SkinFolder() / ("out-" + std::to_string(++s_serial));
        fs::create_directories(m_out);

        g_lpAppKernelObject = &k;
        hxtest::SetUpPipelineKernel(k);

        k.w_LoginLevel = 0;
        k.b_DeviceType = 50;
        k.b_VideoStandard = 1;
        k.b_SelectedChannel = 1;
        k.b_ChannelDevice[0] = 2;
        k.b_ChannelDevice[1] = 8;
        k.b_ImageQuality = 1;
        k.m_strRecordPath = (m_out / "rec").string();
        k.m_strSnapshotPath = (m_out / "snap").string();
        fs::create_directories(k.m_strRecordPath.Get());
        fs::create_directories(k.m_strSnapshotPath.Get());
        g_iImageResolution = 1;
        g_strServerName = "Lobby";
        g_strServerIP = "127.0.0.20";
    }

    void TearDown() override
    {
        dlg.reset();
        for (hx::ThreadHandle* slot : {&k.h_GetJpegImageThread, &k.h_ComposeImageDataThread,
                                       &k.h_ShowImageDataThread, &k.h_AlarmRecordThread})
            hx::StopThread(*slot, 0);
        g_lpAppKernelObject = nullptr;
        hx::Clock::Reset();
        hx::SetProgramFolderOverride("");
        fs::current_path(m_oldCwd);
        std::error_code ignored;
        fs::remove_all(m_out, ignored);
    }

    // The window as the start-up makes it, shown.
    template <class Dialog = CMirvaneDlg> Dialog& Open()
    {
        auto* d = new Dialog;
        dlg.reset(d);
        EXPECT_TRUE(d->Create());
        return *d;
    }

    // One frame through the show entry on this thread, as the show thread hands it over.
    void ShowFrame(const Bytes& jpeg)
    {
        std::copy(jpeg.begin(), jpeg.end(), k.lpb_ShowImageBuffer);
        k.dw_JPEGImageBufferLength = uint32_t(jpeg.size());
        dlg->SQShowImage();
    }

    // The window's look: what its painter draws, without the screen.
    QImage Look() { return dlg->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    CAppKernelObject k;
    std::unique_ptr<CMirvaneDlg> dlg;
    hx::MessageRecorder messages;
    fs::path m_out;

private:
    fs::path m_oldCwd;
    static inline int s_serial = 0;
};

} // namespace mwtest
