#include "platform/Drives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace kw {

namespace {

// The mount table writes blanks, tabs, newlines and backslashes in names as three octal digits.
std::string Unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // "\040" gives 0 | 4 << 3 | 0 = 32, a blank. The first digit stops at 3 because
                // \377 is 255, the most a byte holds.
                out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool IsOneOf(const std::string& type, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return type == name; });
}

bool ReadsOne(const std::string& file) {
    std::ifstream in(file);
    char c = 0;
    // A file that is missing or empty fails the get and counts as no.
    return in.get(c) && c == '1';
}

// Whether the block device behind source says it is removable; a partition asks its disk.
bool IsRemovableDevice(const std::string& source, const std::string& sysRoot) {
    if (source.rfind("/dev/", 0) != 0)
        return false;
    std::string device = source;
    // Links under /dev are followed to the kernel's device name, which sysfs uses; if that fails,
    // the name is taken as written.
    if (char* resolved = realpath(source.c_str(), nullptr)) {
        device = resolved;
        std::free(resolved);
    }
    const std::string name = device.substr(device.find_last_of('/') + 1);
    if (name.empty())
        return false;
    const std::string entry = sysRoot + "/class/block/" + name;
    struct stat st {};
    // The class entry is a link to the device's own folder, and a partition's folder lies inside
    // its disk's, so ".." from sda1 reaches sda.
    if (stat((entry + "/partition").c_str(), &st) == 0)
        return ReadsOne(entry + "/../removable");
    return ReadsOne(entry + "/removable");
}

} // namespace

std::vector<TMountPoint> ReadMountTable(const std::string& file) {
    std::vector<TMountPoint> mounts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TMountPoint mount;
        if (!(fields >> mount.Source >> mount.Path >> mount.Type))
            continue;
        // Unescaped only after the split, or a blank inside a name would break the fields apart.
        mount.Source = Unescape(mount.Source);
        mount.Path = Unescape(mount.Path);
        if (mount.Path.empty() || mount.Path[0] != '/')
            continue;
        auto same = std::find_if(mounts.begin(), mounts.end(),
                                 [&](const TMountPoint& m) { return m.Path == mount.Path; });
        if (same != mounts.end())
            *same = std::move(mount);
        else
            mounts.push_back(std::move(mount));
    }
    std::sort(mounts.begin(), mounts.end(),
              [](const TMountPoint& a, const TMountPoint& b) { return a.Path < b.Path; });
    return mounts;
}

TDriveType DriveTypeOf(const TMountPoint& mount, const std::string& sysRoot) {
    const std::string& type = mount.Type;
    if (IsOneOf(type, {"iso9660", "udf"}))
        return TDriveType::dtCDROM;
    if (IsOneOf(type, {"tmpfs", "ramfs"}))
        return TDriveType::dtRAMDisk;
    if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs",
                       "fuse.glusterfs", "9p", "sshfs", "fuse.sshfs", "fuse.rclone", "davfs", "fuse.davfs2",
                       "fuse.s3fs", "lustre", "beegfs"}))
        return TDriveType::dtRemote;
    if (IsOneOf(type, {"ext2",    "ext3",     "ext4",   "xfs",      "btrfs", "jfs",   "reiserfs", "f2fs",
                       "zfs",     "vfat",     "msdos",  "exfat",    "ntfs",  "ntfs3", "fuseblk",  "hfs",
                       "hfsplus", "bcachefs", "nilfs2", "squashfs", "erofs", "ufs",   "minix",    "overlay"}))
        return IsRemovableDevice(mount.Source, sysRoot) ? TDriveType::dtRemovable : TDriveType::dtFixed;
    return TDriveType::dtUnknown;
}

bool IsPseudoFileSystem(const std::string& type) {
    return IsOneOf(type, {"proc",       "sysfs",    "devtmpfs", "devpts",      "cgroup",   "cgroup2",
                          "securityfs", "debugfs",  "tracefs",  "pstore",      "bpf",      "mqueue",
                          "hugetlbfs",  "configfs", "fusectl",  "binfmt_misc", "efivarfs", "autofs",
                          "selinuxfs",  "smackfs",  "nsfs",     "rpc_pipefs",  "nfsd",     "rootfs"});
}

std::string PseudoFileSystemOf(int fd, const std::string& realPath, const std::vector<TMountPoint>& mounts) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0) {
        // The magic numbers of linux/magic.h.
        static const struct {
            unsigned long Magic;
            const char* Type;
        } Known[] = {
            {0x9fa0, "proc"},         {0x62656572, "sysfs"},   {0x27e0eb, "cgroup"},
            {0x63677270, "cgroup2"},  {0x1cd1, "devpts"},      {0x73636673, "securityfs"},
            {0x64626720, "debugfs"},  {0x74726163, "tracefs"}, {0x6165676c, "pstore"},
            {0xcafe4a11, "bpf"},      {0x19800202, "mqueue"},  {0x958458f6, "hugetlbfs"},
            {0x62656570, "configfs"}, {0x65735543, "fusectl"}, {0x42494e4d, "binfmt_misc"},
            {0xde5e81e4, "efivarfs"}, {0x0187, "autofs"},      {0xf97cff8c, "selinuxfs"},
            {0x43415d53, "smackfs"},  {0x6e736673, "nsfs"},    {0x67596969, "rpc_pipefs"},
        };
        const auto magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
        for (const auto& known : Known)
            if (known.Magic == magic)
                return known.Type;
    }
    for (const TMountPoint& mount : mounts)
        if (mount.Path == realPath && IsPseudoFileSystem(mount.Type))
            return mount.Type;
    return {};
}

std::string MountPointOf(const std::vector<TMountPoint>& mounts, const std::string& path) {
    std::string best;
    for (const TMountPoint& mount : mounts) {
        const std::string& m = mount.Path;
        // The slash test keeps "/mnt/usb" from holding "/mnt/usb2", where the character at index 8
        // is '2'. The root needs its own case, as its slash is already part of it.
        const bool holds = m == "/" || path == m ||
                           (path.rfind(m, 0) == 0 && path.size() > m.size() && path[m.size()] == '/');
        // The longest match wins: with "/" and "/home" mounted, "/home/a" belongs to "/home".
        if (holds && m.size() >= best.size())
            best = m;
    }
    return best;
}

} // namespace kw
