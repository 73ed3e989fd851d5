#pragma once
// The folder chooser of both programs: a tree of the places a folder may be
// chosen in - the root folder, the home folder, the mounted disks, and under
// "Network Neighborhood" the mounted network file systems by server and share.
// An item's folders are read when it is first expanded. The chosen path always
// ends in '/' and keeps the names' true spelling.
#include <QDialog>
#include <QIcon>
#include <QVariant>

#include <map>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// One line of a mount table such as /proc/self/mounts, its octal escapes
// ("\040" for a blank) decoded.
struct MountEntry {
    std::string source;
    std::string mountPoint;
    std::string type;
};

// The entries of the mount table `file`; empty when it can not be read. Lines
// with fewer than three fields are skipped.
std::vector<MountEntry> ReadMountTable(const std::string& file);
// nfs, nfs4, cifs, smb3, smbfs and sshfs (also as fuse.sshfs).
bool IsNetworkFileSystem(const std::string& type);
// The server and the share of a network mount's source: "//server/share/dir",
// "server:/export", "[v6 address]:/export", "user@host:dir". False when the
// source names no server.
bool SplitNetworkSource(const std::string& source, std::string& server, std::string& share);

// Component `n` of `path`: the text after the n-th '/' up to the next one or the
// end; false when the path has fewer than n of them. "/home/me/" has the
// components "", "home", "me" and "".
bool GetPathComponent(const std::string& path, int n, std::string& out);

class CDlgGetPath : public QDialog
{
    Q_OBJECT

public:
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    // Image indices of the tree; drives keep the image of their kind.
    enum Image {
        IMAGE_FOLDER_OPEN = 0,
        IMAGE_FOLDER = 1,
        IMAGE_REMOVABLE = 2,
        IMAGE_FIXED = 3,
        IMAGE_REMOTE = 4,
        IMAGE_CDROM = 5,
        IMAGE_RAMDISK = 6,
        IMAGE_NETWORK = 7,
        IMAGE_DOMAIN = 8,
        IMAGE_SERVER = 9,
        IMAGE_HOME = 16
    };

    // The main program's chooser is template 280 with the tree 1315; the
    // player's build passes its own template and tree.
    explicit CDlgGetPath(QWidget* parent = nullptr, int templateNumber = 280, int treeId = 1315);
    ~CDlgGetPath() override;

    // The initial path, set before the dialog runs.
    void SetPath(const std::string& path);
    // The path of the item selected when the dialog ended; meaningful after OK.
    std::string GetPath() const;

    // Starts the dialog and runs it modally: IDOK or IDCANCEL.
    int DoModal();
    // The start of a modal run (DoModal calls it): the places, the network root,
    // and the tree opened down to the initial path when all of it is found.
    void OnInitDialog();

    // Tests: a mount table other than /proc/self/mounts; empty goes back.
    static void SetMountTableFile(const std::string& file);

    // A new last child of `parent` (top level for none) with an expand button
    // until it is expanded. `datum` marks a network container (its server);
    // -1 as `selectedImage` takes `image`.
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const QVariant& datum, const QString& text,
                                int image, int selectedImage = -1);
    // Fills `item` with its folders (`path` is its GetItemPath) or, for the
    // network root and containers, with what they hold, sorted by name. False,
    // and the expand button removed, when nothing was inserted.
    bool PopulateTree(const std::string& path, QTreeWidgetItem* item);
    bool EnumNetwork(QTreeWidgetItem* item);
    // The folder an item stands for, ending in '/'; empty for the network root
    // and the servers, which are no folders.
    std::string GetItemPath(const QTreeWidgetItem* item) const;

    QTreeWidget* Tree() const { return m_pTree; }
    QTreeWidgetItem* NetworkRoot() const { return m_hNetworkRoot; }

    std::string m_strPath;

protected:
    void done(int result) override;
    void reject() override;

private:
    void OnItemexpandingTree(QTreeWidgetItem* item);
    void OnSelchangingTree();
    void AddPlaces();
    QTreeWidgetItem* InsertFolder(QTreeWidgetItem* parent, const std::string& name, const std::string& base);
    void OpenToInitialPath();
    QTreeWidgetItem* SelectedItem() const;
    QIcon Icon(int image, int selectedImage) const;

    QWidget* m_pTemplate = nullptr;
    QTreeWidget* m_pTree = nullptr;
    QPushButton* m_pOk = nullptr;
    QTreeWidgetItem* m_hNetworkRoot = nullptr;
    bool m_bStarted = false;
    mutable std::map<std::pair<int, int>, QIcon> m_icons;
};
