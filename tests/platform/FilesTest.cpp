/*
 * Tests the file helpers inside a fresh temporary folder for each test. At teardown the fixture
 * adds owner rights back before removing the folder, because some tests make it read-only. A table
 * of things that may sit at a file's path drives the checks of ReadRegularFile, OpenRegularFile,
 * IsWritableFile and NameIsFree. Other tests cover the read size bound, whole writes and reads at
 * an offset, replacement that keeps the mode and survives failure, and FolderOf.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class Files : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-files-XXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl in place; the resulting name is copied into dir
        // before tmpl goes out of scope.
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        std::error_code ec;
        // A test may leave the folder at 0555. Owner rights are added first so remove_all can
        // delete its entries, and errors go to ec instead of throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    void Write(const fs::path& p, const std::string& text) const
    {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when Write returns.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const fs::path& p) const
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t Entries() const
    {
        // Counts the folder's entries. The replace test uses this to see that no temporary file
        // was left beside the target.
        return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

// What may take the place of one of the program's own files.
struct Place {
    const char* what;
    // Creates the thing at path p; the folder argument gives links a place for their target.
    std::function<void(const fs::path&, const fs::path& dir)> make;
    bool readable; // ReadRegularFile, OpenRegularFile
    bool writable; // IsWritableFile
};

// Writes a small two-line file and sets its mode; this content is what a successful read must
// return.
void File(const fs::path& p, mode_t mode)
{
    std::ofstream(p) << "[S]\na=1\n";
    ::chmod(p.c_str(), mode);
}

// Only a regular file, reached directly or through a link, counts as readable. Dangling links,
// folders, FIFOs and device links are refused, and the mode decides writability.
const Place kPlaces[] = {
    {.what = "a regular file",
     .make = [](const fs::path& p, const fs::path&) { File(p, 0644); },
     .readable = true,
     .writable = true},
    {.what = "a read-only file (refused for root too)",
     .make = [](const fs::path& p, const fs::path&) { File(p, 0444); },
     .readable = true,
     .writable = false},
    {.what = "a link to a regular file",
     .make =
         [](const fs::path& p, const fs::path& d) {
             File(d / "real", 0644);
             // A relative target resolves against the link's own folder, so the link points at
             // d/real.
             fs::create_symlink("real", p);
         },
     .readable = true,
     .writable = true},
    {.what = "a dangling link",
     .make = [](const fs::path& p, const fs::path& d) { fs::create_symlink(d / "nowhere", p); },
     .readable = false,
     .writable = false},
    {.what = "missing",
     .make = [](const fs::path&, const fs::path&) {},
     .readable = false,
     .writable = false},
    {.what = "a folder",
     .make = [](const fs::path& p, const fs::path&) { fs::create_directory(p); },
     .readable = false,
     .writable = false},
    {.what = "a FIFO",
     .make = [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0666); },
     .readable = false,
     .writable = false},
    {.what = "a link to an endless device",
     .make = [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); },
     .readable = false,
     .writable = false},
    {.what = "a link to the null device",
     .make = [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/null", p); },
     .readable = false,
     .writable = false},
};

} // namespace

TEST_F(Files, OnlyARegularFileReadsAndOnlyAWritableOneCountsAsWritable)
{
    // Each case starts from an empty folder, because the folder is removed and created again after
    // every case.
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.what);
        const fs::path p = dir / "own.ini";
        place.make(p, dir);
        std::string data = "left";
        EXPECT_EQ(hx::ReadRegularFile(p.string(), data), place.readable);
        // A refused read must leave the output string as it was.
        EXPECT_EQ(data, place.readable ? "[S]\na=1\n" : "left");
        const int fd = hx::OpenRegularFile(p.string());
        EXPECT_EQ(fd >= 0, place.readable);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(hx::IsWritableFile(p.string()), place.writable);
        // Only a path with nothing at all at it counts as free; a dangling link still occupies the
        // name.
        EXPECT_EQ(hx::NameIsFree(p.string()), std::string(place.what) == "missing");
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directory(dir);
    }
}

TEST_F(Files, AFileOverTheBoundIsNotRead)
{
    const std::string p = Path("big");
    Write(p, std::string(101, 'x'));
    std::string data;
    // The file is 101 bytes, so a bound of 100 refuses it and leaves data empty, while a bound of
    // 101 reads it: the bound is inclusive.
    EXPECT_FALSE(hx::ReadRegularFile(p, data, 100));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(hx::ReadRegularFile(p, data, 101));
    EXPECT_EQ(data.size(), 101u);
}

// Mode 0555 makes the folder unwritable, and a regular file is never a writable folder.
TEST_F(Files, WritableFolderFollowsTheSameRule)
{
    EXPECT_TRUE(hx::IsWritableFolder(dir.string()));
    ::chmod(dir.c_str(), 0555);
    EXPECT_FALSE(hx::IsWritableFolder(dir.string())); // root too
    ::chmod(dir.c_str(), 0755);
    Write(dir / "f", "x");
    EXPECT_FALSE(hx::IsWritableFolder(Path("f")));
}

TEST_F(Files, PiecesAreWrittenAndReadWholeAtTheirOffset)
{
    const std::string p = Path("pieces");
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(hx::WriteAll(fd, "0123456789", 10));
    char a[] = "abc", b[] = "defgh";
    iovec iov[2] = {{a, 3}, {b, 5}};
    // Writes 3 + 5 bytes starting at offset 4 over "456789", covering bytes 4 to 11. The 10-byte
    // file therefore grows to 12 bytes.
    ASSERT_TRUE(hx::WriteAllAt(fd, iov, 2, 4));
    char back[12] = {};
    EXPECT_TRUE(hx::ReadAllAt(fd, back, 12, 0));
    EXPECT_EQ(std::string(back, 12), "0123abcdefgh");
    EXPECT_FALSE(hx::ReadAllAt(fd, back, 2, 11)); // runs past the end
    ::close(fd);
    // An invalid descriptor gives false.
    EXPECT_FALSE(hx::WriteAll(-1, "x", 1));
}

TEST_F(Files, ReplaceKeepsTheModeAndAFailureLeavesTheOldFileWhole)
{
    const std::string p = Path("book");
    Write(p, "old");
    ::chmod(p.c_str(), 0640);
    struct stat st = {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The old file's stat is handed in, so the new file gets mode 0640 back.
    ASSERT_TRUE(hx::ReplaceFile(p, "new", 3, &st));
    EXPECT_EQ(Read(p), "new");
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), 1u);

    ::chmod(dir.c_str(), 0555); // refused for root too
    // In a read-only folder the replacement fails; the old content must stay, and the entry count
    // must stay at 1.
    EXPECT_FALSE(hx::ReplaceFile(p, "newer", 5, &st));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(Read(p), "new");
    EXPECT_EQ(Entries(), 1u); // no temporary left behind

    // Without a stat a new file is created, and zero bytes make an empty file.
    EXPECT_TRUE(hx::ReplaceFile(Path("fresh"), "", 0));
    EXPECT_EQ(Read(Path("fresh")), "");
}

// A name with no separator yields "." and a name just under the root yields "/".
TEST(FolderOf, TakesThePartBeforeTheLastSeparator)
{
    EXPECT_EQ(hx::FolderOf("/a/b/c"), "/a/b");
    EXPECT_EQ(hx::FolderOf("/c"), "/");
    EXPECT_EQ(hx::FolderOf("c"), ".");
}
