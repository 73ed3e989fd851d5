// The intercom program's stand-in takes a hand-off file only whole and private.
#include "intercom/HandoffBytes.h"

#include "devlink/IntercomFormat.h"
#include "ombrafon/HandoffFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace intercom;
using Bytes = std::vector<uint8_t>;

Bytes GoodFile(uint8_t role)
{
    // With role 2 the reader takes the second port set as its own side: below, its own listen port
    // comes out as 50006 and the peer's seen sender as 50003.
    return hxtest::HandoffBytes(role, {50001, 50002, 50003, 50004}, {50005, 50006, 50007, 50008});
}

TEST(OmbrafonHandoff, TakesOnlyAWholePrivateFile)
{
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the new directory's
    // path.
    char pattern[] = "/tmp/hx-ombrafon-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        // Owner read and write is the default; the content cases pass owner read only, so each is
        // refused for its bytes and not for its permissions.
        fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
        bool link = false;
        // Matched as a prefix of the reason the reader gives, so the reader may add detail after
        // it.
        const char* why; // "" when taken
    };
    const Case cases[] = {
        {.what = "good",
         .change = nullptr,
         .mode = fs::perms::owner_read | fs::perms::owner_write,
         .link = false,
         .why = ""},
        {.what = "readable by others",
         .change = nullptr,
         .mode = fs::perms::owner_read | fs::perms::others_read,
         .link = false,
         .why = "others may read it"},
        // Halvex writes the file itself: a link, even to a good file, is someone else's.
        {.what = "through a link",
         .change = nullptr,
         .mode = fs::perms::owner_read | fs::perms::owner_write,
         .link = true,
         .why = "a symbolic link, not a plain file"},
        {.what = "one byte short",
         .change = [](Bytes& f) { f.pop_back(); },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "not 120 bytes"},
        {.what = "one byte long",
         .change = [](Bytes& f) { f.push_back(0); },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "not 120 bytes"},
        {.what = "no mark",
         .change = [](Bytes& f) { f[0] = 0; },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "no hand-off mark"},
        {.what = "role 3",
         .change = [](Bytes& f) { f[kHandoffRole] = 3; },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "unknown role"},
        {.what = "broadcast seen address",
         .change =
             [](Bytes& f) { Put32(f.data() + kHandoffRecord + kCalledSide + kSeenAddress, 0xFFFFFFFF); },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "an address or port that cannot be used"},
        {.what = "zero port",
         .change = [](Bytes& f) { Put16(f.data() + kHandoffRecord + kCallingSide + kListenPort, 0); },
         .mode = fs::perms::owner_read,
         .link = false,
         .why = "an address or port that cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh good role-2 file, so each change is the only fault in it.
        Bytes f = GoodFile(2);
        if (c.change) c.change(f);
        const fs::path file = dir / "file";
        hxtest::WriteHandoffFile(file, f, c.mode);
        fs::path given = file;
        if (c.link) {
            given = dir / "link";
            // create_symlink throws when the path already exists, so any earlier link is removed
            // first; remove is harmless when nothing is there.
            fs::remove(given);
            fs::create_symlink(file, given);
        }
        ombrafon::Handoff h;
        std::string why;
        const bool taken = ombrafon::ReadHandoff(given.string(), h, why);
        // A file counts as taken exactly when the expected reason is empty, e.g. only the "good"
        // case here.
        EXPECT_EQ(taken, *c.why == '\0');
        // Only the first strlen(c.why) characters are compared, so for "good" this checks an empty
        // prefix and passes whatever why holds.
        EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why);
        if (taken) {
            // The role and both addresses must come through unchanged from the bytes GoodFile(2)
            // wrote.
            EXPECT_EQ(h.role, 2);
            EXPECT_EQ(ombrafon::Format(h.Own().listen), "127.0.0.1:50006");
            EXPECT_EQ(ombrafon::Format(h.Peer().seenSender), "127.0.0.1:50003");
        }
    }
    fs::remove_all(dir);
}

} // namespace
