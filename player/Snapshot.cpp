/*
 * Names and writes snapshot JPEGs. WriteSnapshot checks the picture and, for a field, doubles it
 * to full height. It picks a free name by trying numbered suffixes and encodes into a ".part"
 * file. It then hard-links that file to the chosen name, trying suffixes again if the name was
 * taken meanwhile. Once encoding has begun, every return path removes the temporary file.
 */
#include "player/Snapshot.h"

#include "platform/Jpeg.h"
#include "player/DoubleFieldLines.h"
#include "player/PlayKernel.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string TwoDigits(int value)
{
    char text[8];
    // value % 100 keeps two digits: a year of 2006 becomes "06" and 345 ms becomes "45".
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

bool Exists(const std::string& path)
{
    struct stat st {
    };
    // lstat also succeeds on a dangling symlink, so such a name counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string SnapshotFileName(const hx::LocalTime& t)
{
    return TwoDigits(t.wYear) + TwoDigits(t.wMonth) + TwoDigits(t.wDay) + "T" + TwoDigits(t.wHour) +
           TwoDigits(t.wMinute) + TwoDigits(t.wSecond) + TwoDigits(t.wMilliseconds) + ".jpg";
}

SnapshotResult WriteSnapshot(std::string& folder, const hx::LocalTime& t, const uint8_t* pixels,
                             uint16_t width, uint16_t height, bool field, uint8_t* doubled,
                             std::string* writtenPath)
{
    if (!pixels || height == 0) return SnapshotResult::NothingToWrite;
    if (width != 320 && width != 352 && width != 640 && width != 704) return SnapshotResult::NothingToWrite;
    // The separator is appended to the caller's string, so the caller sees it too.
    if (!folder.empty() && folder.back() != '/') folder += '/';

    const uint8_t* picture = pixels;
    uint32_t rows = height;
    if (field) {
        // The copy and the doubled picture have the same size limit.
        if (!doubled || uint64_t(width) * height * 2 * 3 > kPlayImageBufferSize)
            return SnapshotResult::Failed;
        DoubleFieldLines(pixels, doubled, width, height, width, uint32_t(height) * 2);
        picture = doubled;
        rows = uint32_t(height) * 2;
    }

    const std::string name = SnapshotFileName(t);
    // The stem drops the 4-character ".jpg", so taken names become stem_1.jpg, stem_2.jpg and so
    // on.
    const std::string stem = folder + name.substr(0, name.size() - 4);
    std::string path = folder + name;
    for (int n = 1; Exists(path); ++n)
        path = stem + "_" + std::to_string(n) + ".jpg";
    // Encoded under a temporary name and moved into place, so that no one
    // sees half a file under the final name.
    const std::string temporary = path + ".part";

    hx::JpegProperties props;
    int result = hx::JpegInit(&props);
    props.pixels = const_cast<uint8_t*>(picture);
    // Pixels are packed 3 bytes each with no row padding, so the buffer holds exactly width*rows*3
    // bytes.
    props.pixelsCapacity = size_t(width) * rows * 3;
    props.pixelsWidth = width;
    props.pixelsHeight = int(rows);
    props.pixelsPadding = 0;
    props.pixelsChannels = 3;
    props.pixelsColor = hx::JpegColor::Bgr;
    props.jpegFile = temporary;
    props.jpegWidth = width;
    props.jpegHeight = int(rows);
    props.jpegChannels = 3;
    props.jpegColor = hx::JpegColor::YCbCr;
    if (result == hx::JPEG_OK) result = hx::JpegWrite(&props, hx::JpegMode::WriteImageFile);
    hx::JpegFree(&props);
    if (result != hx::JPEG_OK) {
        ::unlink(temporary.c_str());
        return SnapshotResult::Failed;
    }
    // link() refuses a name taken meanwhile, where rename() would replace it.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        bool placed = false;
        // The retries start again from _1 because the name found earlier may have been taken
        // since; after 999 refused links the write fails.
        for (int n = 1; n < 1000 && !placed; ++n) {
            path = stem + "_" + std::to_string(n) + ".jpg";
            placed = ::link(temporary.c_str(), path.c_str()) == 0;
        }
        if (!placed) {
            ::unlink(temporary.c_str());
            return SnapshotResult::Failed;
        }
    }
    ::unlink(temporary.c_str());
    if (writtenPath) *writtenPath = path;
    return SnapshotResult::Written;
}
