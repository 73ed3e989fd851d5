/*
 * Checks the folder chooser dialog and its helpers: reading a mount table with its escapes,
 * splitting network mount sources into server and share, and taking path components. The
 * FolderChooser fixture builds a temporary tree of folders and a mount table pointing into it,
 * hands that table to the dialog and points HOME at the fake home. The places, folder expansion,
 * the network view and the OK and cancel results are then checked against known folders. TearDown
 * restores the table name and HOME and removes the tree.
 */
#include "widgets/DlgGetPath.h"

#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Lists the first-column text of each direct child in tree order, so a test sees the order the
// dialog sorted them in.
std::vector<std::string> ChildTexts(const QTreeWidgetItem* item)
{
    std::vector<std::string> out;
    for (int i = 0; i < item->childCount(); ++i)
        out.push_back(item->child(i)->text(0).toStdString());
    return out;
}

// Finds a direct child by its exact text. When none matches, it records a failure naming the text,
// returns null and lets the test go on.
QTreeWidgetItem* Child(const QTreeWidgetItem* item, const std::string& text)
{
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->text(0).toStdString() == text) return item->child(i);
    ADD_FAILURE() << "no child " << text;
    return nullptr;
}

TEST(MountTable, EntriesAreReadWithTheirEscapesDecoded)
{
    // mkstemp creates the file and fills in the Xs. The file is then written by name through an
    // ofstream, and it is removed once it has been read.
    char tmpl[] = "/tmp/hx-mounts-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    {
        std::ofstream out(tmpl);
        // The escapes are octal: \040 is a space and \134 a backslash. The last line has too few
        // fields and is dropped, which leaves three entries.
        out << "proc /proc proc rw,nosuid 0 0\n"
               "/dev/sdb1 /media/me/My\\040Stick vfat rw 0 0\n"
               "//nas/back\\134slash /mnt/odd cifs rw 0 0\n"
               "short line\n";
    }
    const std::vector<MountEntry> m = ReadMountTable(tmpl);
    ::close(fd);
    std::remove(tmpl);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].type, "proc");
    EXPECT_EQ(m[1].mountPoint, "/media/me/My Stick");
    EXPECT_EQ(m[2].source, "//nas/back\\slash");
    // A mount table that cannot be opened reads as no entries.
    EXPECT_TRUE(ReadMountTable("/nonexistent/mounts").empty());
}

TEST(MountTable, NetworkSourcesSplitIntoServerAndShare)
{
    struct Case {
        const char* source;
        // Empty when the source is not a network source, so the call must return false.
        std::optional<std::pair<std::string, std::string>> split;
    } cases[] = {
        {.source = "//nas/Public", .split = {{"nas", "Public"}}},
        {.source = "//nas/Public/sub", .split = {{"nas", "Public/sub"}}},
        {.source = "fileserver:/export/home", .split = {{"fileserver", "/export/home"}}},
        {.source = "me@host:/data", .split = {{"host", "/data"}}},
        {.source = "me@host:", .split = {{"host", ""}}},
        {.source = "[fd00::1]:/srv", .split = {{"[fd00::1]", "/srv"}}},
        {.source = "/dev/sda1", .split = std::nullopt},
        {.source = "//", .split = std::nullopt},
    };
    // The server is taken before the first slash after // or before the colon. A user@ prefix is
    // dropped, a bracketed IPv6 address keeps its brackets, and a local device or a bare // gives
    // false.
    for (const Case& c : cases) {
        std::string server, share;
        const bool ok = SplitNetworkSource(c.source, server, share);
        EXPECT_EQ(ok, c.split.has_value()) << c.source;
        if (ok && c.split) {
            EXPECT_EQ(std::make_pair(server, share), *c.split) << c.source;
        }
    }
    // File system types are matched by name: plain fuse and overlay are not network types, though
    // fuse.sshfs is.
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"})
        EXPECT_TRUE(IsNetworkFileSystem(t)) << t;
    for (const char* t : {"ext4", "tmpfs", "fuse", "overlay"})
        EXPECT_FALSE(IsNetworkFileSystem(t)) << t;
}

TEST(FolderChooserPath, ComponentsAreTheTextsBetweenSlashes)
{
    struct Case {
        const char* path;
        int n;
        std::optional<std::string> component;
    } cases[] = {
        {.path = "/home/me/", .n = 0, .component = ""},
        {.path = "/home/me/", .n = 1, .component = "home"},
        {.path = "/home/me/", .n = 2, .component = "me"},
        {.path = "/home/me/", .n = 3, .component = ""},
        {.path = "/home/me/", .n = 4, .component = std::nullopt},
        {.path = "rel", .n = 0, .component = "rel"},
        {.path = "rel", .n = 1, .component = std::nullopt},
    };
    // Component 0 is the text before the first slash, which is empty for an absolute path. In
    // /home/me/ the trailing slash makes component 3 an empty string, and only component 4 is past
    // the end.
    for (const Case& c : cases) {
        std::string out;
        const bool ok = GetPathComponent(c.path, c.n, out);
        EXPECT_EQ(ok, c.component.has_value()) << c.path << " " << c.n;
        if (ok && c.component) {
            EXPECT_EQ(out, *c.component) << c.path << " " << c.n;
        }
    }
}

class FolderChooser : public ::testing::Test
{
protected:
    // Temporary places: home holds the folders to be sorted, disk and cdrom are mounted places,
    // and the three under net are network mount points.
    fs::path root, home, disk, cdrom, publicShare, mediaShare, exportShare;
    // HOME as it was before SetUp, left empty when it was unset, so TearDown knows whether to
    // restore it or unset it.
    std::string savedHome;

    void SetUp() override
    {
        // The dialog's widgets need the one shared QApplication to exist first.
        hxtest::QtApp();
        char tmpl[] = "/tmp/hx-chooser-XXXXXX";
        // mkdtemp fills in the Xs and creates the folder, so each test gets its own root.
        root = mkdtemp(tmpl);
        home = root / "home";
        disk = root / "data disk";
        cdrom = root / "cdrom";
        publicShare = root / "net" / "public";
        mediaShare = root / "net" / "media";
        exportShare = root / "net" / "export";
        // Created out of order: the tree sorts them.
        for (const char* name : {"beta", "MyData", "Alpha", "gamma", "DATA"})
            fs::create_directories(home / name);
        fs::create_directories(home / "beta" / "inner");
        // A plain file beside the folders, which the tree must leave out.
        std::ofstream(home / "notes.txt") << "not a folder";
        for (const fs::path& p : {disk, cdrom, publicShare / "Music", mediaShare, exportShare})
            fs::create_directories(p);

        const fs::path mounts = root / "mounts";
        std::ofstream out(mounts);
        // root/tmp and root/gone are never created, and neither is the fuse.sshfs mount point
        // under net/ssh, yet host is still listed as a server.
        out << "overlay / overlay rw 0 0\n"
               "proc /proc proc rw 0 0\n"
               "tmpfs "
            << (root / "tmp").string() << " tmpfs rw 0 0\n"
            << "/dev/sdb1 " << root.string() << "/data\\040disk ext4 rw 0 0\n"
            << "/dev/sr0 " << cdrom.string() << " iso9660 ro 0 0\n"
            << "/dev/sdc1 " << (root / "gone").string() << " ext4 rw 0 0\n"
            << "//nas/Public " << publicShare.string() << " cifs rw 0 0\n"
            << "//nas/media " << mediaShare.string() << " smb3 rw 0 0\n"
            << "fileserver:/export " << exportShare.string() << " nfs4 rw 0 0\n"
            << "me@host:/data " << (root / "net" / "ssh").string() << " fuse.sshfs rw 0 0\n";
        out.close();
        // Points the dialog at this table; TearDown sets the name back to empty.
        CDlgGetPath::SetMountTableFile(mounts.string());

        if (const char* h = std::getenv("HOME")) savedHome = h;
        // The home place the dialog lists is the fake home from here on.
        setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override
    {
        CDlgGetPath::SetMountTableFile("");
        if (savedHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", savedHome.c_str(), 1);
        std::error_code ec;
        // The error_code form, so that a failed removal does not throw out of TearDown.
        fs::remove_all(root, ec);
    }

    // Top-level texts in tree order, which is the order the places are listed in.
    static std::vector<std::string> TopLevel(const CDlgGetPath& dlg)
    {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.Tree()->topLevelItemCount(); ++i)
            out.push_back(dlg.Tree()->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    static QTreeWidgetItem* Top(const CDlgGetPath& dlg, const std::string& text)
    {
        for (int i = 0; i < dlg.Tree()->topLevelItemCount(); ++i)
            if (dlg.Tree()->topLevelItem(i)->text(0).toStdString() == text)
                return dlg.Tree()->topLevelItem(i);
        ADD_FAILURE() << "no place " << text;
        return nullptr;
    }
    // The OK button is found by its object name "1".
    static QPushButton* Ok(const CDlgGetPath& dlg) { return dlg.findChild<QPushButton*>("1"); }
};

TEST_F(FolderChooser, PlacesAreTheRootHomeDisksAndTheNetwork)
{
    CDlgGetPath dlg;
    // OnInitDialog builds the tree, so the tests call it directly without running the dialog.
    dlg.OnInitDialog();
    ASSERT_NE(dlg.Tree(), nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Destination Path");
    // The system's own mounts, a missing mount point and the network mounts are no places.
    EXPECT_EQ(TopLevel(dlg), (std::vector<std::string>{"/", home.string(), cdrom.string(), disk.string(),
                                                       "Network Neighborhood"}));
    // The network root is the fifth and last place.
    EXPECT_EQ(dlg.NetworkRoot(), dlg.Tree()->topLevelItem(4));
    EXPECT_EQ(dlg.GetItemPath(Top(dlg, "/")), "/");
    // A folder's path ends with a slash, and the root's path is the slash alone.
    EXPECT_EQ(dlg.GetItemPath(Top(dlg, disk.string())), disk.string() + "/");
    // Every place shows an expand indicator before its folders have been read.
    for (int i = 0; i < dlg.Tree()->topLevelItemCount(); ++i)
        EXPECT_EQ(dlg.Tree()->topLevelItem(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST_F(FolderChooser, ExpandingListsSortedFoldersWithTheirTrueNames)
{
    CDlgGetPath dlg;
    dlg.OnInitDialog();
    dlg.show();
    QTreeWidgetItem* homeItem = Top(dlg, home.string());
    homeItem->setExpanded(true);
    // Sorted without regard to case, and notes.txt is left out because it is not a folder.
    EXPECT_EQ(ChildTexts(homeItem), (std::vector<std::string>{"Alpha", "beta", "DATA", "gamma", "MyData"}));
    EXPECT_EQ(dlg.Tree()->selectedItems().value(0), homeItem); // the expanded item is selected
    QTreeWidgetItem* data = Child(homeItem, "DATA");
    // A listed folder keeps its indicator until it is expanded itself.
    EXPECT_EQ(data->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(dlg.GetItemPath(data), home.string() + "/DATA/");

    // An empty folder loses its expand button once expanded.
    QTreeWidgetItem* alpha = Child(homeItem, "Alpha");
    alpha->setExpanded(true);
    EXPECT_EQ(alpha->childCount(), 0);
    EXPECT_EQ(alpha->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    QTreeWidgetItem* beta = Child(homeItem, "beta");
    beta->setExpanded(true);
    EXPECT_EQ(ChildTexts(beta), std::vector<std::string>{"inner"});
    dlg.Tree()->setCurrentItem(Child(beta, "inner"));
    // With inner current, accepting makes GetPath its full path with a trailing slash.
    dlg.accept();
    EXPECT_EQ(dlg.result(), CDlgGetPath::IDOK);
    EXPECT_EQ(dlg.GetPath(), home.string() + "/beta/inner/");
}

TEST_F(FolderChooser, NetworkShowsServersAndSharesAndOnlySharesCanBeChosen)
{
    CDlgGetPath dlg;
    dlg.OnInitDialog();
    dlg.show();
    QTreeWidgetItem* network = dlg.NetworkRoot();
    // Expanding the network root lists one entry per server from the network mounts, sorted.
    network->setExpanded(true);
    EXPECT_EQ(ChildTexts(network), (std::vector<std::string>{"fileserver", "host", "nas"}));
    EXPECT_FALSE(Ok(dlg)->isEnabled()); // the network root is selected now

    QTreeWidgetItem* nas = Child(network, "nas");
    dlg.Tree()->setCurrentItem(nas);
    EXPECT_FALSE(Ok(dlg)->isEnabled());
    // A server has no path of its own, so its path is empty and OK stays off.
    EXPECT_EQ(dlg.GetItemPath(nas), "");
    nas->setExpanded(true);
    // Shares are sorted without regard to case as well, so media comes before Public.
    EXPECT_EQ(ChildTexts(nas), (std::vector<std::string>{"media", "Public"}));

    QTreeWidgetItem* share = Child(nas, "Public");
    dlg.Tree()->setCurrentItem(share);
    EXPECT_TRUE(Ok(dlg)->isEnabled());
    EXPECT_EQ(dlg.GetItemPath(share), publicShare.string() + "/");
    // A share expands into the folders of its mount point.
    share->setExpanded(true);
    EXPECT_EQ(ChildTexts(share), std::vector<std::string>{"Music"});
    EXPECT_EQ(dlg.GetItemPath(Child(share, "Music")), publicShare.string() + "/Music/");

    QTreeWidgetItem* nfs = Child(network, "fileserver");
    nfs->setExpanded(true);
    // An NFS share is named by its export path, leading slash included.
    EXPECT_EQ(ChildTexts(nfs), std::vector<std::string>{"/export"});
    dlg.Tree()->setCurrentItem(Child(nfs, "/export"));
    // Clicking OK, rather than calling accept, checks that the button gives the same result.
    QTest::mouseClick(Ok(dlg), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CDlgGetPath::IDOK);
    EXPECT_EQ(dlg.GetPath(), exportShare.string() + "/");
}

TEST_F(FolderChooser, InitialPathIsOpenedAndSelectedWhenFoundWhole)
{
    CDlgGetPath dlg;
    // Set before OnInitDialog so that the tree opens along it. It is given without a trailing
    // slash.
    dlg.SetPath(home.string() + "/beta/inner");
    dlg.OnInitDialog();
    QTreeWidgetItem* homeItem = Top(dlg, home.string());
    // The home place is opened on the way down to inner, and inner alone is selected.
    EXPECT_TRUE(homeItem->isExpanded());
    ASSERT_EQ(dlg.Tree()->selectedItems().size(), 1);
    EXPECT_EQ(dlg.Tree()->selectedItems()[0]->text(0), "inner");
    dlg.accept();
    EXPECT_EQ(dlg.GetPath(), home.string() + "/beta/inner/");
}

TEST_F(FolderChooser, OkWithoutASelectionKeepsTheInitialPathAndCancelEnds)
{
    // No folder of this name exists, so the tree has nothing to select.
    const std::string missing = home.string() + "/beta/missing/";
    {
        CDlgGetPath dlg;
        dlg.SetPath(missing);
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.Tree()->selectedItems().isEmpty());
        // OK stays on although nothing is selected.
        EXPECT_TRUE(Ok(dlg)->isEnabled());
        dlg.accept();
        // GetPath gives back the initial path exactly as it was set.
        EXPECT_EQ(dlg.GetPath(), missing);
    }
    {
        CDlgGetPath dlg;
        dlg.OnInitDialog();
        dlg.show();
        // The cancel button is the child named "2".
        QTest::mouseClick(dlg.findChild<QPushButton*>("2"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), CDlgGetPath::IDCANCEL);
    }
}

} // namespace
