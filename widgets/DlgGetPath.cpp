/*
 * Builds a folder chooser as a tree and reads its contents from the mount table and the file
 * system. The top-level places are the root folder, the home folder and the local mounts, followed
 * by a network root whose servers and shares come from the network entries of the same table. Each
 * item keeps up to three values: a base folder that ends the upward path walk, a server for
 * network containers, and its name's bytes. GetItemPath joins these into a path. Children are read
 * only on first expansion. OnInitDialog must run once before exec, and done() stores the selected
 * item's path.
 */
#include "widgets/DlgGetPath.h"

#include "platform/DialogTemplate.h"
#include "platform/Text.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// Item data: the folder a place or share stands for (it ends the path walk),
// the network container's server, and the folder's name as its bytes.
constexpr int kBaseRole = Qt::UserRole;
constexpr int kDatumRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

// Empty means the default table, /proc/self/mounts.
std::string g_mountTableFile;

std::string MountTableFile()
{
    return g_mountTableFile.empty() ? "/proc/self/mounts" : g_mountTableFile;
}

// An empty path becomes "/", and "/mnt" becomes "/mnt/"; a path already ending in '/' is returned
// unchanged.
std::string EnsureSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Matches whole components only: "/media/usb" is under "/media" but "/mediax" is not.
bool IsUnder(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Names in the order a person looks for them: letter case aside first.
bool NameLess(const std::string& a, const std::string& b)
{
    // Ties in the case-insensitive order fall back to byte order, so "Docs" and "docs" still get a
    // fixed order and the sort sees a strict ordering.
    const int c = QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

std::string DecodeMountField(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0-3 so the value fits a byte,
        // is decoded: "\134" gives 1*64+3*8+4 = 92, a backslash. Any other backslash is copied as
        // is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The image of a mount shown among the places, or -1 for one that is no place
// to keep files in (the system's own file systems, network mounts, images).
int LocalPlaceImage(const MountEntry& m)
{
    static const char* const systemAreas[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/snap"};
    // The root folder is added as a place of its own, so "/" and relative mount points are skipped
    // here.
    if (m.mountPoint.empty() || m.mountPoint[0] != '/' || m.mountPoint == "/") return -1;
    if (IsNetworkFileSystem(m.type)) return -1;
    // /run/media lies under /run, so user media must be recognised before the system areas are
    // ruled out.
    const bool userMedia = IsUnder(m.mountPoint, "/media") || IsUnder(m.mountPoint, "/run/media");
    if (!userMedia)
        for (const char* area : systemAreas)
            if (IsUnder(m.mountPoint, area)) return -1;
    // Optical file systems count as CD-ROM whatever their source is.
    if (m.type == "iso9660" || m.type == "udf") return CDlgGetPath::IMAGE_CDROM;
    // Sources outside /dev/ (such as tmpfs or overlay) and squashfs images are not places.
    if (m.source.rfind("/dev/", 0) != 0 || m.type == "squashfs") return -1;
    return userMedia ? CDlgGetPath::IMAGE_REMOVABLE : CDlgGetPath::IMAGE_FIXED;
}

std::string LastComponent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

struct NetworkMount {
    std::string server;
    std::string share;
    std::string mountPoint;
};

std::vector<NetworkMount> NetworkMounts()
{
    std::vector<NetworkMount> out;
    for (const MountEntry& m : ReadMountTable(MountTableFile())) {
        NetworkMount n;
        if (!IsNetworkFileSystem(m.type) || !SplitNetworkSource(m.source, n.server, n.share)) continue;
        // A lone "/" share is kept. An empty share, as from "host:" or "//server", takes the mount
        // point's last name instead.
        while (n.share.size() > 1 && n.share.back() == '/')
            n.share.pop_back();
        if (n.share.empty()) n.share = LastComponent(m.mountPoint);
        n.mountPoint = m.mountPoint;
        out.push_back(std::move(n));
    }
    return out;
}

} // namespace

std::vector<MountEntry> ReadMountTable(const std::string& file)
{
    std::vector<MountEntry> entries;
    // A file that can not be opened leaves the stream failed, so the loop never runs.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MountEntry e;
        // Fields are split on blanks first and decoded afterwards, because the table writes blanks
        // inside a field as escapes.
        if (!(fields >> e.source >> e.mountPoint >> e.type)) continue;
        e.source = DecodeMountField(e.source);
        e.mountPoint = DecodeMountField(e.mountPoint);
        e.type = DecodeMountField(e.type);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool IsNetworkFileSystem(const std::string& type)
{
    static const std::set<std::string> types = {"nfs",   "nfs4",  "cifs",      "smb3",
                                                "smbfs", "sshfs", "fuse.sshfs"};
    return types.count(type) != 0;
}

bool SplitNetworkSource(const std::string& source, std::string& server, std::string& share)
{
    server.clear();
    share.clear();
    // "//nas/music/rock" gives the server "nas" and the share "music/rock".
    if (source.rfind("//", 0) == 0) {
        const std::string rest = source.substr(2);
        const size_t slash = rest.find('/');
        server = rest.substr(0, slash);
        if (slash != std::string::npos) share = rest.substr(slash + 1);
        return !server.empty();
    }
    size_t colon;
    // "[fe80::1]:/export" gives the server "[fe80::1]" with its brackets and the share "/export";
    // the colons inside the brackets are not taken as the separator.
    if (!source.empty() && source[0] == '[') {
        const size_t close = source.find(']');
        if (close == std::string::npos || close + 1 >= source.size() || source[close + 1] != ':')
            return false;
        colon = close + 1;
    } else {
        colon = source.find(':');
        if (colon == std::string::npos) return false;
    }
    server = source.substr(0, colon);
    share = source.substr(colon + 1);
    // Only the server part is searched for '@', so "me@host:dir" gives "host".
    const size_t at = server.rfind('@');
    if (at != std::string::npos) server = server.substr(at + 1);
    return !server.empty();
}

bool GetPathComponent(const std::string& path, int n, std::string& out)
{
    size_t pos = 0;
    // Skips n slashes: for "a/b", n = 1 gives "b" and n = 2 returns false.
    for (int i = 0; i < n; ++i) {
        const size_t slash = path.find('/', pos);
        if (slash == std::string::npos) return false;
        pos = slash + 1;
    }
    const size_t end = path.find('/', pos);
    out = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    return true;
}

void CDlgGetPath::SetMountTableFile(const std::string& file)
{
    g_mountTableFile = file;
}

CDlgGetPath::CDlgGetPath(QWidget* parent, int templateNumber, int treeId) : QDialog(parent)
{
    m_pTemplate = hx::LoadDialogTemplate(templateNumber, this);
    // Without a template the tree stays null, and OnInitDialog then adds nothing.
    if (!m_pTemplate) return;
    m_pTemplate->move(0, 0);
    setWindowTitle(m_pTemplate->windowTitle());
    setFixedSize(m_pTemplate->size());
    m_pTree = hx::DialogControl<QTreeWidget>(m_pTemplate, treeId);
    m_pOk = hx::DialogControl<QPushButton>(m_pTemplate, 1);
    if (auto* cancel = hx::DialogControl<QPushButton>(m_pTemplate, 2))
        connect(cancel, &QPushButton::clicked, this, &CDlgGetPath::reject);
    if (m_pOk) {
        m_pOk->setDefault(true);
        connect(m_pOk, &QPushButton::clicked, this, &CDlgGetPath::accept);
    }
    if (!m_pTree) return;
    m_pTree->setColumnCount(1);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setItemsExpandable(true);
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTree->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setIconSize(QSize(16, 16));
    // Expansion is what reads a folder's children.
    connect(m_pTree, &QTreeWidget::itemExpanded, this, &CDlgGetPath::OnItemexpandingTree);
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CDlgGetPath::OnSelchangingTree);
}

CDlgGetPath::~CDlgGetPath() = default;

void CDlgGetPath::SetPath(const std::string& path)
{
    m_strPath = path;
}

std::string CDlgGetPath::GetPath() const
{
    return m_strPath;
}

int CDlgGetPath::DoModal()
{
    // The places are added before exec, so the tree is filled when the dialog first shows.
    OnInitDialog();
    return exec();
}

void CDlgGetPath::OnInitDialog()
{
    // The flag keeps a second DoModal from adding the places again.
    if (!m_pTree || m_bStarted) return;
    m_bStarted = true;
    AddPlaces();
    OpenToInitialPath();
}

void CDlgGetPath::AddPlaces()
{
    // Each place stores its own folder, slash-ended, as base; the path walk stops there.
    auto addPlace = [this](const std::string& path, int image) {
        QTreeWidgetItem* item = InsertItem(nullptr, QVariant(), hx::ToQString(path), image);
        item->setData(0, kBaseRole, QByteArray::fromStdString(EnsureSlash(path)));
    };
    // Keeps a folder from being shown twice, for example a home of "/" or a mount on the home
    // folder.
    std::set<std::string> shown = {"/"};
    addPlace("/", IMAGE_FIXED);

    std::string home = QDir::homePath().toStdString();
    // Trailing slashes are trimmed so "/home/me/" matches the set's spelling.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::error_code ec;
    if (!home.empty() && home[0] == '/' && !shown.count(home) && fs::is_directory(home, ec)) {
        addPlace(home, IMAGE_HOME);
        shown.insert(home);
    }

    std::vector<std::pair<std::string, int>> mounts;
    for (const MountEntry& m : ReadMountTable(MountTableFile())) {
        const int image = LocalPlaceImage(m);
        if (image < 0 || shown.count(m.mountPoint) || !fs::is_directory(m.mountPoint, ec)) continue;
        shown.insert(m.mountPoint);
        mounts.emplace_back(m.mountPoint, image);
    }
    // Only the mounts are sorted; the root and the home folder stay first.
    std::sort(mounts.begin(), mounts.end(),
              [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
    for (const auto& [path, image] : mounts)
        addPlace(path, image);

    // The network root has neither base nor datum and is recognised by this pointer alone.
    m_hNetworkRoot = InsertItem(nullptr, QVariant(), QStringLiteral("Network Neighborhood"), IMAGE_NETWORK);
}

QTreeWidgetItem* CDlgGetPath::InsertItem(QTreeWidgetItem* parent, const QVariant& datum, const QString& text,
                                         int image, int selectedImage)
{
    // Names are shown as they are spelt: here letter case tells folders apart.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
    item->setText(0, text);
    item->setIcon(0, Icon(image, selectedImage < 0 ? image : selectedImage));
    // The display text's UTF-8 is the name by default; InsertFolder overwrites it with the raw
    // bytes.
    item->setData(0, kNameRole, text.toUtf8());
    if (datum.isValid()) item->setData(0, kDatumRole, datum);
    // The expand button shows before any children are known; PopulateTree removes it when none are
    // found.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

QTreeWidgetItem* CDlgGetPath::InsertFolder(QTreeWidgetItem* parent, const std::string& name,
                                           const std::string& base)
{
    QTreeWidgetItem* item =
        InsertItem(parent, QVariant(), hx::ToQString(name), IMAGE_FOLDER, IMAGE_FOLDER_OPEN);
    // The bytes, for a name that is not valid UTF-8.
    item->setData(0, kNameRole, QByteArray::fromStdString(name));
    // Only shares get a base, their mount point; plain folders take their path from their parents.
    if (!base.empty()) item->setData(0, kBaseRole, QByteArray::fromStdString(EnsureSlash(base)));
    return item;
}

bool CDlgGetPath::PopulateTree(const std::string& path, QTreeWidgetItem* item)
{
    if (!item) return false;
    bool inserted = false;
    // Shares carry a base but no datum, so they are listed as folders of their mount point.
    if (item == m_hNetworkRoot || item->data(0, kDatumRole).isValid()) {
        inserted = EnumNetwork(item);
    } else if (!path.empty()) {
        std::vector<std::string> names;
        std::error_code ec;
        // Permission-denied entries are skipped, and any other error ends the listing quietly with
        // what was read so far.
        for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // directory_entry::is_directory follows symbolic links, so links to folders are listed
            // too.
            if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end(), NameLess);
        for (const std::string& name : names)
            InsertFolder(item, name, std::string());
        inserted = !names.empty();
    }
    // An item with nothing inside loses its expand button and shows as a leaf.
    if (!inserted) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    return inserted;
}

bool CDlgGetPath::EnumNetwork(QTreeWidgetItem* item)
{
    if (!item) return false;
    // The mount table is read again on each expansion of the network root or a server.
    const std::vector<NetworkMount> mounts = NetworkMounts();
    bool inserted = false;
    if (item == m_hNetworkRoot) {
        std::vector<std::string> servers;
        for (const NetworkMount& n : mounts)
            if (std::find(servers.begin(), servers.end(), n.server) == servers.end())
                servers.push_back(n.server);
        std::sort(servers.begin(), servers.end(), NameLess);
        for (const std::string& server : servers)
            InsertItem(item, QVariant(hx::ToQString(server)), hx::ToQString(server), IMAGE_SERVER);
        inserted = !servers.empty();
    } else if (item->data(0, kDatumRole).isValid()) {
        const std::string server = item->data(0, kDatumRole).toString().toStdString();
        std::vector<NetworkMount> shares;
        for (const NetworkMount& n : mounts)
            if (n.server == server) shares.push_back(n);
        std::sort(shares.begin(), shares.end(), [](const NetworkMount& a, const NetworkMount& b) {
            // Two mounts of the same share name are ordered by their mount points.
            return a.share != b.share ? NameLess(a.share, b.share) : a.mountPoint < b.mountPoint;
        });
        // A share is the folder it is mounted on.
        for (const NetworkMount& n : shares)
            InsertFolder(item, n.share, n.mountPoint);
        inserted = !shares.empty();
    }
    return inserted;
}

std::string CDlgGetPath::GetItemPath(const QTreeWidgetItem* item) const
{
    std::string path;
    // For "me" under "home" under the place "/", the path grows "me/", then "home/me/", and then
    // the base "/" gives "/home/me/".
    for (const QTreeWidgetItem* it = item; it; it = it->parent()) {
        const QVariant base = it->data(0, kBaseRole);
        if (base.isValid()) return base.toByteArray().toStdString() + path;
        // Reaching the network root or a server before any base means the item is no folder.
        if (it == m_hNetworkRoot || it->data(0, kDatumRole).isValid()) return std::string();
        path = it->data(0, kNameRole).toByteArray().toStdString() + "/" + path;
    }
    return path;
}

void CDlgGetPath::OnItemexpandingTree(QTreeWidgetItem* item)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Only the first expansion reads the folder. Folders made later are not shown until the dialog
    // is opened again.
    if (item->childCount() == 0) {
        PopulateTree(GetItemPath(item), item);
        if (SelectedItem() != item) m_pTree->setCurrentItem(item);
    }
    QGuiApplication::restoreOverrideCursor();
}

void CDlgGetPath::OnSelchangingTree()
{
    // Only a folder can be chosen: not the network root nor a server.
    const QTreeWidgetItem* item = SelectedItem();
    // With nothing selected the button stays enabled.
    const bool container = item && (item == m_hNetworkRoot || item->data(0, kDatumRole).isValid());
    if (m_pOk) m_pOk->setEnabled(!container);
}

void CDlgGetPath::OpenToInitialPath()
{
    if (m_strPath.empty() || m_strPath[0] != '/') return;
    // Normalised textually: "/home/me/../you" becomes "/home/you/".
    const std::string wanted = EnsureSlash(fs::path(m_strPath).lexically_normal().string());

    // The place holding the path deepest, then its folders one by one.
    QTreeWidgetItem* item = nullptr;
    size_t used = 0;
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_pTree->topLevelItem(i);
        const std::string base = top->data(0, kBaseRole).toByteArray().toStdString();
        // The longest matching base wins, so "/media/usb/photos/" starts at "/media/usb/" rather
        // than "/".
        if (!base.empty() && wanted.compare(0, base.size(), base) == 0 && base.size() > used) {
            item = top;
            used = base.size();
        }
    }
    if (!item) return;
    const std::string rest = wanted.substr(used);
    std::string component;
    // The trailing '/' yields an empty last component, which ends the walk.
    for (int n = 0; GetPathComponent(rest, n, component) && !component.empty(); ++n) {
        if (item->childCount() == 0) PopulateTree(GetItemPath(item), item);
        QTreeWidgetItem* next = nullptr;
        for (int c = 0; c < item->childCount() && !next; ++c)
            if (item->child(c)->data(0, kNameRole).toByteArray().toStdString() == component)
                next = item->child(c);
        // Only a path found whole is selected, so OK otherwise keeps it as given.
        if (!next) return;
        // The children are already read, so if the expansion handler runs, it reads nothing again.
        item->setExpanded(true);
        item = next;
    }
    // Selecting it also runs the selection handler, which sets the OK button.
    m_pTree->setCurrentItem(item);
    m_pTree->scrollToItem(item);
}

QTreeWidgetItem* CDlgGetPath::SelectedItem() const
{
    if (!m_pTree) return nullptr;
    const QList<QTreeWidgetItem*> items = m_pTree->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void CDlgGetPath::done(int result)
{
    // The path is taken on OK and on cancel alike. A server or the network root gives an empty
    // path, and with nothing selected the initial path stays.
    if (const QTreeWidgetItem* item = SelectedItem()) m_strPath = GetItemPath(item);
    QDialog::done(result);
}

void CDlgGetPath::reject()
{
    // Passes IDCANCEL (2) rather than QDialog's Rejected (0), so Escape and the close box return
    // the same value as the Cancel button.
    done(IDCANCEL);
}

QIcon CDlgGetPath::Icon(int image, int selectedImage) const
{
    // Icons are cached per (image, selected image) pair; m_icons is mutable so this const method
    // can fill it.
    auto found = m_icons.find({image, selectedImage});
    if (found != m_icons.end()) return found->second;
    auto pixmap = [this](int index) {
        QStyle::StandardPixmap sp = QStyle::SP_DirClosedIcon;
        switch (index) {
        case IMAGE_FOLDER_OPEN:
            sp = QStyle::SP_DirOpenIcon;
            break;
        case IMAGE_FOLDER:
            sp = QStyle::SP_DirClosedIcon;
            break;
        case IMAGE_REMOVABLE:
            sp = QStyle::SP_DriveFDIcon;
            break;
        case IMAGE_FIXED:
        case IMAGE_RAMDISK:
            sp = QStyle::SP_DriveHDIcon;
            break;
        case IMAGE_REMOTE:
        case IMAGE_NETWORK:
        case IMAGE_DOMAIN:
            sp = QStyle::SP_DriveNetIcon;
            break;
        case IMAGE_CDROM:
            sp = QStyle::SP_DriveCDIcon;
            break;
        case IMAGE_SERVER:
            sp = QStyle::SP_ComputerIcon;
            break;
        case IMAGE_HOME:
            sp = QStyle::SP_DirHomeIcon;
            break;
        // Unknown indices fall back to the closed folder.
        default:
            break;
        }
        return style()->standardIcon(sp).pixmap(16, 16);
    };
    QIcon icon;
    icon.addPixmap(pixmap(image), QIcon::Normal);
    icon.addPixmap(pixmap(selectedImage), QIcon::Selected);
    m_icons.emplace(std::make_pair(image, selectedImage), icon);
    return icon;
}
