/*
 * Feeds hand-written mount tables and a made-up sysfs tree to the drive functions, so the results
 * do not depend on the disks of the machine. ReadMountTable turns the text into mounts sorted by
 * path, DriveTypeOf sorts one mount into a kind by its file system type and device, and
 * MountPointOf picks the mount that holds a path. The kind tests pass their temporary folder as
 * the root of sysfs.
 */
#include "platform/Drives.h"

#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kw {
namespace {

using test::TempDir;

TEST(Drives, ReadsTheMountTableInPathOrder) {
    TempDir dir;
    // Seven lines give four mounts: the line with too few fields and the one with a relative path
    // are dropped, and the two on /tmp become one. The file holds a backslash and 040, the mount
    // table's octal escape for a blank.
    std::ofstream(dir / "mounts") << "/dev/vda1 / ext4 rw,relatime 0 0\n"
                                  << "proc /proc proc rw 0 0\n"
                                  << "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n"
                                  << "tmpfs /tmp tmpfs rw 0 0\n"
                                  << "/dev/vdb1 /tmp ext4 rw 0 0\n"
                                  << "broken line\n"
                                  << "none relative ext4 rw 0 0\n";
    const auto mounts = ReadMountTable(dir / "mounts");
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[0].Path, "/");
    EXPECT_EQ(mounts[1].Path, "/media/my stick");
    EXPECT_EQ(mounts[1].Source, "/dev/sdb1");
    EXPECT_EQ(mounts[2].Path, "/proc");
    EXPECT_EQ(mounts[3].Path, "/tmp");
    EXPECT_EQ(mounts[3].Type, "ext4") << "the last mount over a point is the visible one";
    EXPECT_TRUE(ReadMountTable(dir / "missing").empty());
}

TEST(Drives, KindsFollowTheFileSystemType) {
    const std::pair<const char*, TDriveType> cases[] = {
        {"ext4", TDriveType::dtFixed},        {"xfs", TDriveType::dtFixed},
        {"btrfs", TDriveType::dtFixed},       {"overlay", TDriveType::dtFixed},
        {"vfat", TDriveType::dtFixed},        {"iso9660", TDriveType::dtCDROM},
        {"udf", TDriveType::dtCDROM},         {"tmpfs", TDriveType::dtRAMDisk},
        {"ramfs", TDriveType::dtRAMDisk},     {"nfs", TDriveType::dtRemote},
        {"nfs4", TDriveType::dtRemote},       {"cifs", TDriveType::dtRemote},
        {"fuse.sshfs", TDriveType::dtRemote}, {"proc", TDriveType::dtUnknown},
        {"sysfs", TDriveType::dtUnknown},     {"cgroup2", TDriveType::dtUnknown},
        {"devtmpfs", TDriveType::dtUnknown},  {"devpts", TDriveType::dtUnknown},
        {"madeupfs", TDriveType::dtUnknown},
    };
    // The folder stays empty, so nothing is known of vdz9 and the type alone decides the kind.
    TempDir sys;
    for (const auto& [type, kind] : cases)
        EXPECT_EQ(DriveTypeOf({"/mnt", type, "/dev/vdz9"}, sys.Path().string()), kind) << type;
}

TEST(Drives, ABlockDeviceThatSaysRemovableIsRemovable) {
    // As sysfs lays it out: the partition's entry is a link into its disk's folder.
    TempDir sys;
    std::filesystem::create_directories(sys.Path() / "devices/sdz/sdz1");
    std::filesystem::create_directories(sys.Path() / "devices/vdz");
    std::filesystem::create_directories(sys.Path() / "class/block");
    std::ofstream(sys / "devices/sdz/removable") << "1\n";
    std::ofstream(sys / "devices/sdz/sdz1/partition") << "1\n";
    std::ofstream(sys / "devices/vdz/removable") << "0\n";
    // A relative link target counts from the folder of the link, here class/block, so two steps up
    // lead to the root.
    std::filesystem::create_directory_symlink("../../devices/sdz/sdz1", sys.Path() / "class/block/sdz1");
    std::filesystem::create_directory_symlink("../../devices/sdz", sys.Path() / "class/block/sdz");
    std::filesystem::create_directory_symlink("../../devices/vdz", sys.Path() / "class/block/vdz");
    const std::string root = sys.Path().string();
    // The partition has no removable file of its own; the answer comes from its disk's folder, one
    // above the link's target.
    EXPECT_EQ(DriveTypeOf({"/media/a", "vfat", "/dev/sdz1"}, root), TDriveType::dtRemovable);
    EXPECT_EQ(DriveTypeOf({"/media/a", "ext4", "/dev/sdz"}, root), TDriveType::dtRemovable);
    EXPECT_EQ(DriveTypeOf({"/", "ext4", "/dev/vdz"}, root), TDriveType::dtFixed);
    // The disk says removable here too, but an optical file system type goes before that flag.
    EXPECT_EQ(DriveTypeOf({"/media/cd", "iso9660", "/dev/sdz1"}, root), TDriveType::dtCDROM);
}

TEST(Drives, TheMountPointOfAPath) {
    // The longest mount that matches whole path components wins: /home/a/b/c belongs to /home/a/b,
    // while /homework merely starts with the same letters as /home and falls back to the root.
    const std::vector<TMountPoint> mounts = {
        {"/", "ext4", ""}, {"/home", "ext4", ""}, {"/home/a/b", "nfs", ""}};
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},           {"/usr/bin", "/"},          {"/home", "/home"},           {"/homework", "/"},
        {"/home/a", "/home"}, {"/home/a/b", "/home/a/b"}, {"/home/a/b/c", "/home/a/b"},
    };
    for (const auto& [path, mount] : cases)
        EXPECT_EQ(MountPointOf(mounts, path), mount) << path;
    // Without a root mount a path can lie under no mount at all, which gives an empty string.
    EXPECT_EQ(MountPointOf({{"/home", "ext4", ""}}, "/usr"), "");
}

} // namespace
} // namespace kw
