// File systems mounted below a scanned folder, in a mount namespace of a child process of their own, so
// that nothing is mounted where anybody else looks: a tmpfs is entered and its icons found, the kernel's
// proc is named and not entered, a link to a folder is named and not followed, and Scan All walks a file
// system mounted at two places once. Where mounting is not allowed the tests are skipped and say so.
#include "ScanTestSupport.h"
#include "platform/Drives.h"
#include "scanning/IconScanner.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Runs body in a child process with a mount namespace of its own (and, for a user other than root, a
// user namespace in which it is root); "skip: why" when there is none to be had.
std::string InMountNamespace(const std::function<std::string()>& body) {
    return test::RunInChild([&]() -> std::string {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (uid == 0) {
            if (unshare(CLONE_NEWNS) != 0)
                return "skip: no mount namespace (" + std::string(std::strerror(errno)) + ")";
        } else {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return "skip: no user namespace (" + std::string(std::strerror(errno)) + ")";
            if (!WriteText("/proc/self/setgroups", "deny") ||
                !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return "skip: no identity in the user namespace";
        }
        // Nothing mounted here reaches the parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip: the mounts cannot be made private (" + std::string(std::strerror(errno)) + ")";
        return body();
    });
}

// What a scan of the icon scanner reported: the owners of its icons, its notes and folder errors, one a
// line, sorted.
struct TScanned {
    std::vector<std::string> Owners;
    std::vector<std::string> Notes;
    std::vector<std::string> Errors;
    std::string Text() const {
        std::string text;
        for (const auto* lines : {&Owners, &Notes, &Errors})
            for (const std::string& line : *lines)
                text += line + "\n";
        return text;
    }
};

TScanned Scan(TIconScanner& scanner, PumpedMainThread& main) {
    TScanned scanned;
    scanner.Attributes = {};
    scanner.OnIconFound = [&](TFoundIcon& icon) { scanned.Owners.push_back("icon " + icon.Owner); };
    scanner.OnFolderNote = [&](const TProblem& note) {
        scanned.Notes.push_back("note " + note.File + ": " + ProblemReason(note));
    };
    scanner.OnFolderError = [&](const std::string& folder, int code) {
        scanned.Errors.push_back("error " + folder + " " + std::to_string(code));
    };
    test::ScanToEnd(scanner, main);
    for (auto* lines : {&scanned.Owners, &scanned.Notes, &scanned.Errors})
        std::sort(lines->begin(), lines->end());
    return scanned;
}

std::string Expect(const std::string& got, const std::string& want) {
    return got == want ? std::string("ok") : "got:\n" + got + "wanted:\n" + want;
}

const std::string IconFile = test::FixturePath("extract/ico/depth4.ico");

TEST(Mounts, AFolderScanEntersATmpfsBelowItAndNamesProcAndLinkedFolders) {
    test::TempDir dir;
    const std::string root = dir / "scanned";
    test::MakeTree(root, {"mnt/", "proc/", "real/"});
    fs::copy_file(IconFile, root + "/real/a.ico");
    fs::create_directory_symlink(root + "/real", root + "/link");
    const std::string result = InMountNamespace([&]() -> std::string {
        if (mount("kestrow-test", (root + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip: tmpfs cannot be mounted (" + std::string(std::strerror(errno)) + ")";
        fs::copy_file(IconFile, root + "/mnt/b.ico");
        // The system's own proc, seen at a second place.
        const bool proc = mount("/proc", (root + "/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        std::string want = "icon " + root + "/mnt/b.ico\nicon " + root + "/real/a.ico\n" + "note " + root +
                           "/link: a linked folder, not followed\n";
        if (proc)
            want += "note " + root + "/proc: a pseudo file system (proc), not entered\n";
        std::string out;
        for (const int jobs : {1, 4}) {
            PumpedMainThread main;
            TIconScanner scanner(main);
            scanner.Directory = root;
            scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
            scanner.Jobs = jobs;
            out += Expect(Scan(scanner, main).Text(), want) + "\n";
        }
        // Not recursive: no folder is entered, so none is named.
        PumpedMainThread main;
        TIconScanner flat(main);
        flat.Directory = root;
        flat.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        flat.Recursive = false;
        out += Expect(Scan(flat, main).Text(), "");
        return out;
    });
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "ok\nok\nok");
}

TEST(Mounts, ScanAllWalksAFileSystemMountedAtTwoPlacesOnceAndEntersNoMountFromAnother) {
    test::TempDir dir;
    const std::string a = dir / "a";
    const std::string b = dir / "b";
    test::MakeTree(dir.Path().string(), {"a/", "b/"});
    const std::string result = InMountNamespace([&]() -> std::string {
        if (mount("kestrow-a", a.c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip: tmpfs cannot be mounted (" + std::string(std::strerror(errno)) + ")";
        fs::copy_file(IconFile, a + "/one.ico");
        fs::create_directory(a + "/inner");
        if (mount(a.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount("kestrow-inner", (a + "/inner").c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip: a bind mount cannot be made (" + std::string(std::strerror(errno)) + ")";
        fs::copy_file(IconFile, a + "/inner/two.ico");
        // The drives Scan All is shown: the two places, and the file system mounted inside the first.
        const std::string table = dir / "mounts";
        WriteText(table, "kestrow-a " + a + " tmpfs rw 0 0\nkestrow-a " + b +
                             " tmpfs rw 0 0\nkestrow-inner " + a + "/inner tmpfs rw 0 0\n");
        PumpedMainThread main;
        TIconScanner scanner(main);
        scanner.ScanStrategy = TScanStrategy::ssGlobal;
        scanner.ScanDrives = {TScanDrive::sdRAM};
        scanner.MountTable = table;
        std::string out =
            Expect(Scan(scanner, main).Text(), "icon " + a + "/inner/two.ico\nicon " + a + "/one.ico\n");
        // Without the inner drive among those wanted, the walk of the outer one does not enter it.
        WriteText(table, "kestrow-a " + a + " tmpfs rw 0 0\nkestrow-inner " + a + "/inner proc rw 0 0\n");
        TIconScanner outer(main);
        outer.ScanStrategy = TScanStrategy::ssGlobal;
        outer.ScanDrives = {TScanDrive::sdRAM};
        outer.MountTable = table;
        out += "\n" + Expect(Scan(outer, main).Text(), "icon " + a + "/one.ico\n");
        return out;
    });
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "ok\nok");
}

TEST(Mounts, PseudoFileSystemsByTheirType) {
    for (const char* type :
         {"proc", "sysfs", "devtmpfs", "cgroup", "cgroup2", "devpts", "debugfs", "tracefs"})
        EXPECT_TRUE(IsPseudoFileSystem(type)) << type;
    for (const char* type : {"ext4", "tmpfs", "ramfs", "nfs4", "overlay", "vfat", "fuseblk", ""})
        EXPECT_FALSE(IsPseudoFileSystem(type)) << type;
    // /proc is proc by what it is, whatever the table says.
    const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PseudoFileSystemOf(fd, "/proc", {}), "proc");
    close(fd);
    // A tmpfs is told from devtmpfs by its mount.
    const int tmp = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tmp, 0);
    EXPECT_EQ(PseudoFileSystemOf(tmp, "/tmp", {{"/tmp", "devtmpfs", "udev"}}), "devtmpfs");
    EXPECT_EQ(PseudoFileSystemOf(tmp, "/tmp", {{"/tmp", "tmpfs", "tmpfs"}}), "");
    close(tmp);
}

} // namespace
} // namespace kw
