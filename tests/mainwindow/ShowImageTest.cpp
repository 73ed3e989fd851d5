// One frame through the show entry: drawing at every stream size, snapshots,
// the manual recording, the rate figures and full screen.
#include "MainWindowFixture.h"
#include "support/HoldClock.h"
#include "support/RecordingWalk.h"

#include "core/MainDialogMessages.h"
#include "platform/DiskSpace.h"
#include "viewer/JpegPicture.h"
#include "viewer/LineDoubling.h"
#include "viewer/RecordFileWriter.h"

#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <optional>
#include <thread>

using namespace mwtest;

namespace
{

// Two colours far apart, so Near can tell which frame is on screen; orange marks an earlier frame
// that a later teal one must not replace.
const QColor kTeal(30, 160, 90);
const QColor kOrange(230, 120, 20);

// Each frame is handed straight to SQShowImage through ShowFrame, on the test's own thread unless
// a test moves it to a worker or a std::thread.
class ShowImageTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        k.f_LoginAnimation = 0; // the show thread clears it before the first frame
        // With the link cleared, the record and snapshot buttons refuse with 4085, as
        // RecordAndSnapshotNeedALink shows.
        k.f_LinkActive = 1;
    }

    // A zero timeout only polls: true once the show entry has signalled that this frame's job is
    // done, whether or not it drew anything.
    bool Finished() { return hx::WaitFor(k.h_FinishShowImageJobEvent, 0) == hx::WAIT_SIGNALLED; }

    // The window's look inside and just outside the video rectangle.
    void ExpectVideoColour(QColor colour)
    {
        // Look grabs the window as it stands; the four corners and the centre of the video
        // rectangle must all carry the colour.
        const QImage look = Look();
        const QRect v = dlg->FrameTargetRect();
        for (QPoint p : {v.topLeft(), v.topRight(), v.bottomLeft(), v.bottomRight(), v.center()})
            EXPECT_TRUE(Near(look.pixelColor(p), colour))
                << p.x() << "," << p.y() << " " << look.pixelColor(p).name().toStdString();
        // Three pixels left of the rectangle, 10 rows down, lies the frame around the video, which
        // must not take the picture's colour; in full screen the left edge is 0 and this check is
        // skipped.
        if (v.left() >= 3) {
            EXPECT_FALSE(Near(look.pixelColor(v.left() - 3, v.top() + 10), colour));
        }
    }

    std::vector<fs::path> FilesIn(const std::string& folder)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            files.push_back(e.path());
        // directory_iterator gives no order, so the list is sorted before being compared with an
        // expected vector.
        std::sort(files.begin(), files.end());
        return files;
    }

    // A frame of `width` x `height` whose header says what the compose thread found.
    void Frame(int width, int height, QColor colour = kTeal)
    {
        ShowFrame(UniformJpeg(width, height, colour));
    }
};

TEST_F(ShowImageTest, EveryStreamSizeFillsTheVideoRectangleOfItsLayout)
{
    struct Case {
        uint8_t standard;
        int resolution;
        int width, height;
    };
    // Each stream size paired with the standard and resolution whose layout draws it; the 640 and
    // 320 widths show that narrower pictures still reach every corner.
    const Case cases[] = {{.standard = 1, .resolution = 1, .width = 704, .height = 240},
                          {.standard = 1, .resolution = 1, .width = 640, .height = 240},
                          {.standard = 1, .resolution = 2, .width = 352, .height = 240},
                          {.standard = 1, .resolution = 2, .width = 320, .height = 240},
                          {.standard = 2, .resolution = 1, .width = 704, .height = 288},
                          {.standard = 2, .resolution = 2, .width = 352, .height = 288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        k.b_VideoStandard = c.standard;
        g_iImageResolution = c.resolution;
        // The window is opened anew for each case, so its layout follows that case's standard and
        // resolution, and reset at the end of the pass.
        Open();
        // Counted before the frame, so the +1 below proves exactly one draw.
        const uint32_t drawn = dlg->FramesDrawn();
        Frame(c.width, c.height);
        EXPECT_TRUE(Finished());
        EXPECT_EQ(dlg->FramesDrawn(), drawn + 1);
        ExpectVideoColour(kTeal);
        dlg.reset();
    }
}

TEST_F(ShowImageTest, BeforeTheFirstFrameTheVideoIsBlackInsideTheSunkenFrame)
{
    k.f_LoginAnimation = 1;
    Open();
    Frame(704, 240); // drawn into the back buffer, but the login animation still stands
    const QImage look = Look();
    // The full-size layout's video rectangle: 480 rows from a 240-row frame.
    const QRect v(8, 84, 704, 480);
    EXPECT_EQ(look.pixelColor(v.center()), QColor(0, 0, 0));
    // Left and top: two pixels out is black, one pixel out is the 0x33 line; right and bottom: the
    // first column or row past the rectangle is 0x66, the next is white.
    EXPECT_EQ(look.pixelColor(v.left() - 2, v.top() + 50), QColor(0, 0, 0));
    EXPECT_EQ(look.pixelColor(v.left() - 1, v.top() + 50), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(look.pixelColor(v.left() + 50, v.top() - 2), QColor(0, 0, 0));
    EXPECT_EQ(look.pixelColor(v.left() + 50, v.top() - 1), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(look.pixelColor(v.left() + v.width(), v.top() + 50), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(look.pixelColor(v.left() + v.width() + 1, v.top() + 50), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(look.pixelColor(v.left() + 50, v.top() + v.height()), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(look.pixelColor(v.left() + 50, v.top() + v.height() + 1), QColor(0xFF, 0xFF, 0xFF));

    // No new frame comes: clearing the flag alone makes the frame already in the back buffer show.
    k.f_LoginAnimation = 0;
    ExpectVideoColour(kTeal);
    // The frame stays around the picture.
    EXPECT_EQ(Look().pixelColor(v.left() + v.width() + 1, v.top() + 50), QColor(0xFF, 0xFF, 0xFF));
}

// The window counts the paints that reached the screen.
class PaintCountingDlg : public CMirvaneDlg
{
public:
    // Raised only after the base paint returns, so a count that rises means a whole paint has
    // finished.
    std::atomic<int> paints{0};

protected:
    void paintEvent(QPaintEvent* event) override
    {
        CMirvaneDlg::paintEvent(event);
        ++paints;
    }
};

// What the screen shows after the window's own paint (not a grab): every row of a
// half-height camera frame doubled as the plain doubler does, in the video rectangle.
TEST_F(ShowImageTest, TheScreenShowsTheDoubledFrameRowForRow)
{
    const struct {
        const char* file;
        uint8_t standard;
        int rows;
    } cases[] = {{.file = "frame704x288.jpg", .standard = 2, .rows = 288},
                 {.file = "frame704x240.jpg", .standard = 1, .rows = 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(fs::path(HX_SOURCE_DIR) / "tests/data/jpeg" / c.file, std::ios::binary);
        const Bytes jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(jpeg.empty());
        CJpegPicture picture;
        ASSERT_TRUE(picture.DecodeJpegBuffer(jpeg.data(), jpeg.size()));
        // 704 pixels by twice the rows at 3 bytes each; for 288 rows, 704 x 576 x 3 = 1,216,512
        // bytes.
        std::vector<uint8_t> doubled(size_t(704) * c.rows * 2 * 3);
        // The plain doubler, run on the decoded pixels, gives the reference picture the screen
        // must match pixel for pixel.
        ASSERT_TRUE(InterpolateFieldLines(picture.Pixels(), doubled.data(), 704, c.rows, 704, c.rows * 2));

        k.b_VideoStandard = c.standard;
        auto& d = Open<PaintCountingDlg>();
        const QRect v = d.FrameTargetRect();
        // The rectangle must be exactly the doubled size, so the screen and the buffer line up one
        // to one.
        ASSERT_EQ(v.size(), QSize(704, c.rows * 2));
        // Paints still queued from opening are served first, so only a paint after the frame
        // raises the count.
        DrainUi();
        const int before = d.paints;
        ShowFrame(jpeg);
        ASSERT_TRUE(ServeUntil([&] { return d.paints > before; }));
        // grabWindow reads what the screen holds, not a fresh render of the widget.
        const QImage shot = d.screen()->grabWindow(d.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shot.rect().contains(v));
        int wrong = 0;
        for (int y = 0; y < v.height(); ++y) {
            // The doubled buffer's bytes are read as blue, green, red, hence the reversed indices
            // in qRgb.
            const uint8_t* row = doubled.data() + size_t(y) * 704 * 3;
            for (int x = 0; x < v.width(); ++x)
                wrong +=
                    shot.pixel(v.left() + x, v.top() + y) != qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
        }
        EXPECT_EQ(wrong, 0);
        // The window's own copy of the frame is the same picture.
        EXPECT_EQ(d.FrameImage().convertToFormat(QImage::Format_RGB32), shot.copy(v));
        dlg.reset();
    }
}

TEST_F(ShowImageTest, PicturesThatDoNotFitAreSkippedAndTheFrameIsStillDone)
{
    Open();
    // An orange frame first, so each skipped frame below shows by leaving orange on screen.
    Frame(704, 240, kOrange);
    // Shapes no layout draws; a doubling would read past the rows they have.
    const std::pair<int, int> odd[] = {{704, 100}, {640, 100}, {1000, 60}, {704, 576}, {16, 16}};
    for (const auto& [w, h] : odd) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Frame(w, h, kTeal);
        // Each skipped shape still signals the job done, so the show thread is never left waiting
        // on it.
        EXPECT_TRUE(Finished());
        ExpectVideoColour(kOrange);
    }
    // Bytes that are no JPEG: nothing drawn, no status, but done.
    const std::string before = dlg->StatusText();
    // A JPEG start marker followed by bytes that are no image.
    ShowFrame(Bytes{0xFF, 0xD8, 0x00, 0x11, 0x22});
    EXPECT_TRUE(Finished());
    EXPECT_EQ(dlg->StatusText(), before);
    ExpectVideoColour(kOrange);
    // A length past the show buffer is cut to it.
    k.dw_JPEGImageBufferLength = 0xFFFFFFFFu;
    dlg->SQShowImage();
    EXPECT_TRUE(Finished());
}

TEST_F(ShowImageTest, SnapshotOfAHalfHeightFrameIsTheDoubledPicture)
{
    // The snapshot name comes from this time: 2006 becomes 06, then month 07 and day 03, then 14,
    // 05 and 09 give 060703T140509; the third field (1) does not appear in the name.
    const hx::LocalTime t{2006, 7, 1, 3, 14, 5, 9, 0};
    hx::Clock::SetLocalOverride(&t);
    struct Case {
        uint8_t standard;
        int width, height;
        QSize file;
    };
    const Case cases[] = {{.standard = 1, .width = 704, .height = 240, .file = {704, 480}},
                          {.standard = 1, .width = 640, .height = 240, .file = {640, 480}},
                          {.standard = 2, .width = 704, .height = 288, .file = {704, 576}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        k.b_VideoStandard = c.standard;
        k.b_ResolutionCode = 1; // a code that disagrees with the picture changes nothing
        const std::string folder = k.m_strSnapshotPath.Get(); // set without a separator
        Open();
        k.f_SnapshotRequest = 1;
        Frame(c.width, c.height);
        // Taking a snapshot clears the request, so one request gives one file.
        EXPECT_EQ(k.f_SnapshotRequest.load(), 0u);
        const fs::path file = fs::path(folder) / "060703T140509.jpg";
        ASSERT_TRUE(fs::exists(file));
        // A half-height frame is saved doubled: 240 rows become 480, 288 become 576, with the
        // width kept.
        EXPECT_EQ(JpegFileSize(file), c.file);
        const QImage shot(QString::fromStdString(file.string()));
        EXPECT_TRUE(Near(shot.pixelColor(shot.width() / 2, shot.height() / 2), kTeal));
        // Removed because the next case runs at the same fixed time and so writes the same name.
        fs::remove(file);
        ExpectVideoColour(kTeal);
        dlg.reset();
        // The show thread builds the path for itself; the GUI thread's settings write reads this text.
        EXPECT_EQ(k.m_strSnapshotPath.Get(), folder);
    }
    // No message box across all three cases.
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ShowImageTest, SnapshotOfAQvgaFrameIsTheReceivedBytes)
{
    Open();
    const Bytes jpeg = UniformJpeg(352, 288, kTeal);
    k.f_SnapshotRequest = 1;
    ShowFrame(jpeg);
    // Exactly one file, and its bytes equal the frame as received, not a re-encoded picture.
    const std::vector<fs::path> files = FilesIn(k.m_strSnapshotPath.Get());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".jpg");
    std::ifstream in(files[0], std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), jpeg);
}

TEST_F(ShowImageTest, FailedSnapshotShowsMessage4019AndTheFrameIsStillDrawnAndRecorded)
{
    // A QVGA and a half-height frame, which take the two snapshot paths shown above: the bytes as
    // received and the doubled picture.
    for (const auto& [w, h] : {std::pair{352, 240}, std::pair{704, 240}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        messages.Clear();
        k.f_Recording = 0;
        Open();
        dlg->OnSave();
        ASSERT_EQ(k.f_Recording.load(), 1u);
        // A folder that does not exist, so writing the snapshot fails.
        k.m_strSnapshotPath = (m_out / "no" / "such" / "folder").string();
        k.f_SnapshotRequest = 1;
        Frame(w, h);
        // Exactly one 4019; the recording and the drawing of the same frame go on regardless.
        EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4019});
        EXPECT_EQ(k.f_SnapshotRequest.load(), 0u);
        EXPECT_TRUE(Finished());
        ExpectVideoColour(kTeal);
        {
            // The writer pointer is read under the writer class's lock, as every read of it in
            // these tests is.
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            ASSERT_NE(dlg->m_pRecordWriter, nullptr);
            EXPECT_EQ(dlg->m_pRecordWriter->FramesWritten(), 1u);
        }
        dlg.reset();
    }
}

TEST_F(ShowImageTest, ManualRecordingGrowsFrameByFrame)
{
    Open();
    // The record button creates the file at once, before any frame, in the record folder.
    dlg->OnSave(); // the record button
    ASSERT_EQ(k.f_Recording.load(), 1u);
    EXPECT_EQ(dlg->Control(1047)->ImageIndex(), 1);
    EXPECT_EQ(dlg->Control(1047)->toolTip().toStdString(), "RECORDING");
    const fs::path file = k.m_strRecordFile.Get();
    ASSERT_TRUE(fs::exists(file));
    const std::string folder = k.m_strRecordPath.Get(); // set without a separator
    EXPECT_EQ(file.parent_path(), fs::path(folder));

    const Bytes jpeg = UniformJpeg(352, 240, kTeal);
    uintmax_t size = fs::file_size(file);
    for (int i = 1; i <= 5; ++i) {
        ShowFrame(jpeg);
        // Each frame grows the file by its JPEG size plus 2 * kRecFrameHeaderSize.
        EXPECT_EQ(fs::file_size(file), size + jpeg.size() + 2 * kRecFrameHeaderSize) << "frame " << i;
        size = fs::file_size(file);
        // The guard ends with each pass, so the lock is not held when the next ShowFrame runs.
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        EXPECT_EQ(dlg->m_pRecordWriter->FramesWritten(), uint32_t(i));
    }

    dlg->OnSave(); // stop
    EXPECT_EQ(k.f_Recording.load(), 0u);
    EXPECT_EQ(dlg->m_pRecordWriter, nullptr);
    EXPECT_EQ(dlg->Control(1047)->ImageIndex(), 0);
    EXPECT_EQ(dlg->Control(1047)->toolTip().toStdString(), "RECORD");
    // After the stop, a frame leaves the file's size as it was.
    ShowFrame(jpeg);
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(k.m_strRecordPath.Get(), folder); // read, never changed
}

// The 30 MB floor of the record button and of every append is the space this
// user may still fill, asked about the record folder; a volume that cannot be
// asked counts as having room.
TEST_F(ShowImageTest, TheThirtyMegabyteFloorCountsTheSpaceTheUserMayFill)
{
    // 30 << 20 = 31,457,280 bytes.
    constexpr uint64_t kFloor = uint64_t(30) << 20;
    struct Case {
        const char* what;
        std::optional<uint64_t> atStart, beforeAppend;
        bool starts, appends;
    } cases[] = {
        {.what = "room throughout",
         .atStart = kFloor,
         .beforeAppend = kFloor,
         .starts = true,
         .appends = true},
        {.what = "one byte short at the start",
         .atStart = kFloor - 1,
         .beforeAppend = kFloor,
         .starts = false,
         .appends = false},
        {.what = "one byte short before an append",
         .atStart = kFloor,
         .beforeAppend = kFloor - 1,
         .starts = true,
         .appends = false},
        {.what = "the volume cannot be asked",
         .atStart = std::nullopt,
         .beforeAppend = std::nullopt,
         .starts = true,
         .appends = true},
    };
    const Bytes jpeg = UniformJpeg(352, 240, kTeal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        k.f_Recording = 0;
        // The query returns free by reference, so setting it before the append changes what the
        // next question is answered.
        std::optional<uint64_t> free = c.atStart;
        std::vector<std::string> asked;
        std::mutex askedLock;
        hx::SetFreeSpaceQuery([&](const std::string& path) {
            std::lock_guard g(askedLock);
            asked.push_back(path);
            return free;
        });
        Open();
        dlg->OnSave();
        EXPECT_EQ(k.f_Recording.load(), c.starts ? 1u : 0u);
        // A refused start shows 4068 and leaves no recording.
        EXPECT_EQ(messages.Ids(), c.starts ? std::vector<uint32_t>{} : std::vector<uint32_t>{4068});
        if (c.starts) {
            free = c.beforeAppend;
            ShowFrame(jpeg);
            EXPECT_EQ(k.f_Recording.load(), c.appends ? 1u : 0u);
            // The walk counts the whole records in the file: one if the append passed its floor,
            // none if it did not.
            EXPECT_EQ(hxtest::WalkRecording(k.m_strRecordFile.Get()).records, c.appends ? 1u : 0u);
        }
        // Reset before the window goes, since the lambda refers to locals of this pass.
        hx::SetFreeSpaceQuery(nullptr);
        ASSERT_FALSE(asked.empty());
        for (const std::string& path : asked)
            EXPECT_EQ(fs::path(path) / "",
                      fs::path(k.m_strRecordPath.Get()) / ""); // with or without the separator
        dlg.reset();
    }
}

TEST_F(ShowImageTest, AFrameWithStrayBytesIsShownAndRecordedAndACutOneIsNeither)
{
    Open();
    dlg->OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path file = k.m_strRecordFile.Get();
    uintmax_t size = fs::file_size(file);

    // Two stray bytes before the end marker: the codec warns, the picture is whole.
    Bytes stray = UniformJpeg(352, 240, kTeal);
    // Two bytes slipped in before the last two, the JPEG end marker.
    stray.insert(stray.end() - 2, {0x12, 0x34});
    ShowFrame(stray);
    EXPECT_TRUE(Finished());
    ExpectVideoColour(kTeal);
    // The file grows by the whole frame, stray bytes included.
    EXPECT_EQ(fs::file_size(file), size + stray.size() + 2 * kRecFrameHeaderSize);
    size = fs::file_size(file);

    // Half a frame: nothing drawn, nothing recorded.
    const uint32_t drawn = dlg->FramesDrawn();
    Bytes cut = UniformJpeg(352, 240, kOrange);
    // The first half of an orange frame: if it were drawn, orange would show.
    cut.resize(cut.size() / 2);
    ShowFrame(cut);
    EXPECT_TRUE(Finished());
    EXPECT_EQ(dlg->FramesDrawn(), drawn);
    ExpectVideoColour(kTeal);
    EXPECT_EQ(fs::file_size(file), size);
    // Stops the recording before the fixture tears down.
    dlg->OnSave();
}

TEST_F(ShowImageTest, RecordAndSnapshotNeedALink)
{
    k.f_LinkActive = 0;
    Open();
    dlg->OnSave();
    dlg->OnSnapshoot();
    // One 4085 for each press, and neither flag is set nor any file created.
    EXPECT_EQ(messages.Ids(), (std::vector<uint32_t>{4085, 4085}));
    EXPECT_EQ(k.f_Recording.load(), 0u);
    EXPECT_EQ(k.f_SnapshotRequest.load(), 0u);
    EXPECT_TRUE(FilesIn(k.m_strRecordPath.Get()).empty());
}

TEST_F(ShowImageTest, The6001stFrameOpensANewFileFirst)
{
    Open();
    dlg->OnSave();
    const Bytes jpeg = UniformJpeg(352, 240, kTeal);
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        // Written straight through the writer to reach 6000 frames quickly; each write must return
        // 0.
        for (int i = 0; i < 6000; ++i)
            ASSERT_EQ(dlg->m_pRecordWriter->WriteLiveFrame(jpeg.data(), uint32_t(jpeg.size()), 3, 1), 0);
    }
    // The name of the full file, kept to compare with the name after the next frame.
    const std::string first = k.m_strRecordFile.Get();
    // The new file is named by the time like the first; the writer keeps names apart.
    ShowFrame(jpeg);
    EXPECT_NE(k.m_strRecordFile.Get(), first);
    EXPECT_EQ(FilesIn(k.m_strRecordPath.Get()).size(), 2u);
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        ASSERT_NE(dlg->m_pRecordWriter, nullptr);
        // The new file holds only the frame that opened it.
        EXPECT_EQ(dlg->m_pRecordWriter->FramesWritten(), 1u);
    }
    // The closed file holds exactly 6000 frames (its header's count).
    std::ifstream in(first, std::ios::binary);
    uint8_t header[4] = {};
    in.read(reinterpret_cast<char*>(header), 4);
    // The count is little-endian: 6000 is 0x1770, so the bytes read 70 17 00 00.
    EXPECT_EQ(uint32_t(header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24), 6000u);
    // The recording goes on in the new file.
    EXPECT_EQ(k.f_Recording.load(), 1u);
}

// A rollover that cannot open the next file ends the recording after a whole
// file of 6000 frames, and the record button comes back: too little room once
// the full file is closed (there was room for the append), or a record folder
// that is gone.
TEST_F(ShowImageTest, ARolloverThatCannotGoOnEndsTheRecordingAfterTheFullFile)
{
    constexpr uint64_t kFloor = uint64_t(30) << 20;
    struct Case {
        const char* what;
        bool lowDisk, folderGone;
        uint32_t message;
    } cases[] = {
        {.what = "too little room for the next file", .lowDisk = true, .folderGone = false, .message = 4068},
        {.what = "the record folder is gone", .lowDisk = false, .folderGone = true, .message = 4018},
    };
    const Bytes jpeg = UniformJpeg(352, 240, kTeal);
    const std::string folder = k.m_strRecordPath.Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        // Recreated on each pass, since the second case removes the folder.
        fs::create_directories(folder);
        Open();
        dlg->OnSave();
        ASSERT_EQ(k.f_Recording.load(), 1u);
        {
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            for (int i = 0; i < 6000; ++i)
                ASSERT_EQ(dlg->m_pRecordWriter->WriteLiveFrame(jpeg.data(), uint32_t(jpeg.size()), 3, 1), 0);
        }
        const std::string full = k.m_strRecordFile.Get();
        if (c.lowDisk)
            hx::SetFreeSpaceQuery([&](const std::string&) -> std::optional<uint64_t> {
                // Asked on this thread, under the writer's lock.
                return dlg->m_pRecordWriter ? kFloor : kFloor - 1;
            });
        // The full file goes with the folder, so the next file cannot be opened.
        if (c.folderGone) fs::remove_all(folder);

        ShowFrame(jpeg);
        DrainUi(); // the record-stop message
        hx::SetFreeSpaceQuery(nullptr);
        EXPECT_TRUE(Finished());
        // Exactly one message per case: 4068 for lack of room, 4018 for the missing folder.
        EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{c.message});
        EXPECT_EQ(k.f_Recording.load(), 0u);
        {
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            EXPECT_EQ(dlg->m_pRecordWriter, nullptr);
        }
        EXPECT_EQ(dlg->Control(1047)->ImageIndex(), 0);
        EXPECT_EQ(dlg->Control(1047)->toolTip().toStdString(), "RECORD");
        // No new name was taken: the record file still names the full file.
        EXPECT_EQ(k.m_strRecordFile.Get(), full);
        if (c.folderGone) {
            EXPECT_FALSE(fs::exists(folder));
        } else {
            // Only the full file remains, with no partial second file beside it.
            EXPECT_EQ(FilesIn(folder), std::vector<fs::path>{full});
            const hxtest::RecordingWalk walk = hxtest::WalkRecording(full);
            EXPECT_EQ(walk.headerCount, 6000u);
            EXPECT_EQ(walk.records, 6000u);
        }
        dlg.reset();
    }
}

TEST_F(ShowImageTest, StatusLineShowsFrameAndDataRatesEveryTwoSeconds)
{
    Open();
    const float before = g_fShownFrameRate;
    const Bytes jpeg = UniformJpeg(352, 240, kTeal);
    // The tick is held, so the ages set below are exact when the show entry reads them.
    hxtest::HoldClock();

    // 1999 ms: nothing yet; a start in the future (a wrapped difference) neither.
    for (uint32_t back : {1999u, uint32_t(-5000)}) {
        // uint32_t(-5000) puts the start 5000 ms ahead; now minus start wraps to 4,294,962,296,
        // which must count as no time passed, not as a very long one.
        k.dw_StreamStartTick = hx::GetTickCount() - back;
        k.dw_ShownFrames = 25;
        ShowFrame(jpeg);
        EXPECT_EQ(dlg->StatusText(), "Start to get image!!");
        // Until two seconds have passed the counters are left to grow.
        EXPECT_EQ(k.dw_ShownFrames.load(), 25u);
        EXPECT_EQ(float(g_fShownFrameRate), before);
    }

    k.dw_StreamStartTick = hx::GetTickCount() - 2000;
    k.dw_ShownFrames = 25;
    k.dw_ReceivedBytes = 1000000;
    std::memcpy(k.b_StreamText, "HALL A\0\0\0\0\0\0\0\0\0\0", 16);
    k.f_ShowAlarmInputs = 1;
    k.b_AlarmInputs = 5;
    ShowFrame(jpeg);
    // 25 frames in 2000 ms give 12.50 fps; 1,000,000 bytes x 8 / 2 s / 1024 = 3906.25, shown as
    // 3906.
    EXPECT_EQ(dlg->StatusText(), "FR:12.50 fps DR:3906 kbps ");
    EXPECT_FLOAT_EQ(g_fShownFrameRate, 12.5f);
    // The stream text is shown after HU:, up to its first zero byte.
    EXPECT_EQ(dlg->StreamText(), "HU:HALL A");
    EXPECT_EQ(dlg->m_wAlarmInputs.load(), 5);
    EXPECT_EQ(k.dw_ShownFrames.load(), 0u);
    EXPECT_EQ(k.dw_ReceivedBytes.load(), 0u);
    // After a report the counters restart and the start tick becomes now.
    EXPECT_EQ(k.dw_StreamStartTick.load(), hx::GetTickCount());

    // Sixteen text bytes without an end, and no alarm display.
    std::memcpy(k.b_StreamText, "ABCDEFGHIJKLMNOP", 16);
    k.f_ShowAlarmInputs = 0;
    k.dw_StreamStartTick = hx::GetTickCount() - 4000;
    k.dw_ShownFrames = 50;
    k.dw_ReceivedBytes = 4294967295u; // the product must not overflow
    ShowFrame(jpeg);
    // 50 frames in 4 s give 12.50; 4,294,967,295 x 8 / 4 / 1024 = 8,388,607.99, shown as 8388607,
    // and the product of 34,359,738,360 needs more than 32 bits.
    EXPECT_EQ(dlg->StatusText(), "FR:12.50 fps DR:8388607 kbps ");
    // All sixteen bytes are shown even with no end byte.
    EXPECT_EQ(dlg->StreamText(), "HU:ABCDEFGHIJKLMNOP");
    // With the alarm display off, the alarm inputs are stored as 0.
    EXPECT_EQ(dlg->m_wAlarmInputs.load(), 0);
}

TEST_F(ShowImageTest, FullScreenIsEnteredByTheShowThreadAndLeftByEsc)
{
    Open();
    const QRect workArea = dlg->m_rcWorkArea;
    ASSERT_FALSE(workArea.isEmpty());
    // The full-screen button only records the request; the window keeps its 722 x 608 size until a
    // frame arrives.
    dlg->Control(8201)->click();
    EXPECT_EQ(dlg->m_bFullScreen.load(), 1);
    EXPECT_EQ(dlg->m_bFullScreenPending.load(), 1);
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608)) << "nothing changes before the next frame";

    // OnWorker runs ShowFrame on another thread, so the entry acts as it does from the show
    // thread.
    auto showOnWorker = [&](QColor colour) {
        const Bytes jpeg = UniformJpeg(704, 240, colour);
        OnWorker([&] { ShowFrame(jpeg); });
    };
    showOnWorker(kTeal);
    EXPECT_EQ(dlg->m_bFullScreenPending.load(), 0);
    EXPECT_EQ(dlg->geometry(), workArea);
    // The mask covers the whole work area, with no rounded corners cut away.
    EXPECT_EQ(dlg->mask(), QRegion(QRect(QPoint(0, 0), workArea.size())));
    for (uint32_t id : {8200u, 8201u, 8202u, 1001u, 1122u, 1123u, 1124u, 1049u, 1047u, 1048u, 8311u, 8192u,
                        8193u, 8210u, 8211u})
        EXPECT_TRUE(dlg->Control(id)->isHidden()) << id;
    EXPECT_EQ(dlg->FrameTargetRect(), QRect(QPoint(0, 0), workArea.size()));
    ExpectVideoColour(kTeal);

    // Status texts are dropped, the figures are kept.
    dlg->ShowStatusText("dropped");
    // The status text set before full screen stays.
    EXPECT_EQ(dlg->StatusText(), "Start to get image!!");

    // A layout switch meanwhile loads the skin and moves the hidden controls only.
    OnWorker([&] {
        k.w_LayoutIndex = 1;
        dlg->ChangeLayoutNQVGA();
        dlg->RebuildPanel();
    });
    EXPECT_EQ(dlg->geometry(), workArea);
    // Control 1001 moves to where layout 1 puts it but stays hidden.
    EXPECT_EQ(dlg->Control(1001)->geometry(), QRect(180, 35, 26, 26));
    EXPECT_TRUE(dlg->Control(1001)->isHidden());
    EXPECT_TRUE(dlg->Control(8192)->isHidden());

    // Esc: the QVGA layout's size, centred on the work area, rounded, controls back.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->m_bFullScreen.load(), 0);
    // Centred with integer halves: a 1920 x 1080 work area gives (775, 357) for the 370 x 366
    // window.
    EXPECT_EQ(dlg->geometry(), QRect((workArea.width() - 370) / 2, (workArea.height() - 366) / 2, 370, 366));
    // The top-left corner is cut from the mask, the top middle is kept.
    EXPECT_FALSE(dlg->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg->mask().contains(QPoint(185, 0)));
    for (uint32_t id :
         {8200u, 8201u, 8202u, 1001u, 1122u, 1123u, 1124u, 1049u, 1047u, 1048u, 8192u, 8210u, 8211u})
        EXPECT_FALSE(dlg->Control(id)->isHidden()) << id;
    // 8193 and 8311 stay hidden in the normal layout.
    EXPECT_TRUE(dlg->Control(8193)->isHidden());
    EXPECT_TRUE(dlg->Control(8311)->isHidden());
    EXPECT_EQ(dlg->StatusText(), "Start to get image!!");
    showOnWorker(kOrange);
    // The QVGA layout's rectangle, so a frame after Esc is drawn at the normal size.
    EXPECT_EQ(dlg->FrameTargetRect(), QRect(8, 84, 352, 240));
    ExpectVideoColour(kOrange);
}

// The show thread asks for full screen and goes on; Esc is handled before the GUI
// thread reaches the request: the request no longer stands, the window stays as
// Esc left it, and full screen works again at the next press.
TEST_F(ShowImageTest, EscBetweenTheShowThreadsRequestAndItsEntryLeavesTheWindowNormal)
{
    Open();
    const QRect workArea = dlg->m_rcWorkArea;
    dlg->Control(8201)->click();
    std::atomic<bool> done{false};
    // The show thread runs the frame while the GUI thread only sleeps, so done can be set only if
    // the entry never waits on the GUI thread.
    std::thread show([&] {
        Frame(704, 240);
        done = true;
    });
    // The GUI thread serves nothing meanwhile (bounded against a hang).
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load()) << "the show thread waited for the GUI thread";
    // Esc comes while the full-screen request is still queued for the GUI thread.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(ServeUntil([&] { return done.load(); }));
    show.join();
    // The queued request is served here, and must now do nothing.
    DrainUi();

    EXPECT_EQ(dlg->m_bFullScreen.load(), 0);
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608));
    EXPECT_FALSE(dlg->mask().contains(QPoint(0, 0)));
    for (uint32_t id : {8200u, 8201u, 8202u, 1001u, 1047u, 1049u, 8192u, 8210u, 8211u})
        EXPECT_FALSE(dlg->Control(id)->isHidden()) << id;
    EXPECT_EQ(dlg->FrameTargetRect(), QRect(8, 84, 704, 480));

    // A second press with a frame from a worker enters full screen as before, and Esc leaves it
    // again.
    dlg->Control(8201)->click();
    OnWorker([&] { Frame(704, 240); });
    EXPECT_EQ(dlg->geometry(), workArea);
    EXPECT_TRUE(dlg->Control(1001)->isHidden());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608));
    EXPECT_FALSE(dlg->Control(1001)->isHidden());
}

TEST_F(ShowImageTest, EscBeforeTheFirstFullScreenFrameKeepsTheRequestPending)
{
    Open();
    dlg->OnFullScreen();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->m_bFullScreen.load(), 0);
    // Esc clears full screen but not the pending flag.
    EXPECT_EQ(dlg->m_bFullScreenPending.load(), 1);
    Frame(704, 240);
    // The frame that follows does not enlarge the window.
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608));
    EXPECT_FALSE(dlg->Control(1001)->isHidden());
}

TEST_F(ShowImageTest, EscWithTheBandOpenOnARecordWithoutKeyPadClosesIt)
{
    Open();
    // Opens the band, so Esc finds it open.
    dlg->Control(8192)->click();
    dlg->OnFullScreen();
    std::thread show([&] { Frame(704, 240); });
    // Waits until the GUI thread has taken the request, which clears the pending flag.
    ServeUntil([&] { return dlg->m_bFullScreenPending.load() == 0; });
    show.join();
    // Channel device 0 here is taken as a record without a key pad.
    k.b_ChannelDevice[0] = 0;
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    // Esc closes the band: the panel flag is cleared and both of its controls are hidden.
    EXPECT_EQ(dlg->m_bPanelOpen.load(), 0);
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608));
    EXPECT_TRUE(dlg->Control(8192)->isHidden());
    EXPECT_TRUE(dlg->Control(8193)->isHidden());
}

} // namespace
