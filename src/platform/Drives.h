// Drives on Linux: every mount point of the mount table is a drive, classed by its file-system type.
#pragma once

#include <string>
#include <vector>

namespace kw {

// The kinds a drive can be, numbered as the drive-type query numbers them.
enum class TDriveType {
    dtUnknown = 0, // the kind cannot be told (pseudo file systems among them)
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCDROM = 5,
    dtRAMDisk = 6,
};

struct TMountPoint {
    std::string Path;   // where it is mounted
    std::string Type;   // the file-system type
    std::string Source; // the device or remote name
};

// The mount table of the file (by default this process's), one entry per mount point, in path order.
// A point mounted over keeps its last mount, which is the one visible. An unreadable file gives none.
std::vector<TMountPoint> ReadMountTable(const std::string& file = "/proc/self/mounts");

// The kind of a mount: disk file systems and overlay are fixed, or removable when the block device says
// so under sysRoot; iso9660 and udf CD-ROM; tmpfs and ramfs RAM; network file systems remote; proc,
// sysfs and the other pseudo or unknown file systems unknown.
TDriveType DriveTypeOf(const TMountPoint& mount, const std::string& sysRoot = "/sys");

// Whether a file-system type is one of the kernel's pseudo file systems (proc, sysfs, devtmpfs, cgroup,
// ...): views of the system's state, not files that anybody stored.
bool IsPseudoFileSystem(const std::string& type);

// The type of the pseudo file system the open folder fd lies on, told by the file system itself or, for
// one that looks like a disk or RAM file system (devtmpfs is a tmpfs), by the mount of realPath among
// mounts; empty when it is no pseudo file system.
std::string PseudoFileSystemOf(int fd, const std::string& realPath, const std::vector<TMountPoint>& mounts);

// The mount point among mounts that holds path (an absolute path without "." or ".." parts), or an
// empty text when none does.
std::string MountPointOf(const std::vector<TMountPoint>& mounts, const std::string& path);

} // namespace kw
