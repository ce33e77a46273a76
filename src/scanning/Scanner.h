// The file scanner: walks every wanted drive (mount point), the drive of a folder, or one folder on a
// worker thread and reports each entry whose name and attributes pass its tests. Progress per folder
// and every entry found are handed to the main thread in batches, in walk order, without the worker
// waiting for them; the end of every started scan reaches OnProcessDone on the main thread exactly once,
// after its last report.
#pragma once

#include "platform/Drives.h"
#include "platform/Job.h"
#include "platform/Problem.h"
#include "scanning/Mask.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kw {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// A set of the members of a small enumeration; bit n stands for the member of ordinal n.
template <typename E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members) {
        for (E member : members)
            Include(member);
    }
    static constexpr TEnumSet FromBits(uint32_t bits) {
        TEnumSet set;
        set.Bits_ = bits;
        return set;
    }
    constexpr bool Contains(E member) const { return ((Bits_ >> Ordinal(member)) & 1u) != 0; }
    constexpr TEnumSet& Include(E member) {
        Bits_ |= 1u << Ordinal(member);
        return *this;
    }
    constexpr TEnumSet& Exclude(E member) {
        Bits_ &= ~(1u << Ordinal(member));
        return *this;
    }
    constexpr bool Empty() const { return Bits_ == 0; }
    constexpr uint32_t Bits() const { return Bits_; }
    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
    static constexpr unsigned Ordinal(E member) { return static_cast<unsigned>(member); }
    uint32_t Bits_ = 0;
};

// ssSpecifiedFile: the one entry of the folder Directory whose name is Files exactly, the name taken as
// it is written, not as a mask.
enum class TScanStrategy { ssGlobal, ssSpecifiedDisk, ssSpecifiedDir, ssSpecifiedFile };

enum class TScanDrive { sdHard, sdCDROM, sdRAM, sdNetwork, sdFloppy };
using TScanDrives = TEnumSet<TScanDrive>;

// Member n stands for the attribute bit 2^n.
enum class TFileAttribute { faReadOnly, faHidden, faSysFile, faVolumeID, faDirectory, faArchive };
using TFileAttributes = TEnumSet<TFileAttribute>;

// The bits of an attribute word. On Linux: read-only = the owner may not write; hidden = the name begins
// with "."; folder = a directory; archive = a regular file; system and volume label are never set.
constexpr int32_t faReadOnlyBit = 0x01;
constexpr int32_t faHiddenBit = 0x02;
constexpr int32_t faDirectoryBit = 0x10;
constexpr int32_t faArchiveBit = 0x20;

// An entry found: its name, the folder it is in (the folder walked, as the walk spells it), its
// attribute word, the low 32 bits of its size and its last-write time.
using TDoFileFound = std::function<void(const std::string& AName, const std::string& APath, int32_t AAttr,
                                        int32_t ASize, TDateTime ADateTime)>;
// A folder about to be listed, with the count and size of the entries reported so far.
using TDoProcess = std::function<void(uint32_t ACount, uint32_t ASize, const std::string& ACurrent,
                                      uint32_t ACurrentSize, uint32_t ACurrentPos)>;
// A folder of the walk that could not be listed, with the system's error code; its entries are not
// reported, and the walk goes on with the next folder.
using TDoFolderError = std::function<void(const std::string& AFolder, int AErrorCode)>;
// A folder the walk passed over on purpose, named for the report: one on a pseudo file system, or a
// symbolic link to a folder (IsScanNote problems).
using TDoFolderNote = std::function<void(const TProblem& ANote)>;
// The scan has ended (walked everything, stopped, or failed).
using TDoProcessDone = std::function<void(uint32_t ACount, uint32_t ASize)>;

// Joins a folder and a name with exactly one "/": a leading "/" of the name is dropped, and a folder that
// ends with "/" gets none added. A "\" is part of a name, never a separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// A last-write time (seconds since 1970, UTC) as local TDateTime. Where it fits a DOS date (1980 to
// 2107) it has the DOS date's two-second precision; outside it is the real time to the second.
TDateTime LastWriteDateTime(int64_t unixSeconds);
// The TDateTime of a date and time of day; before 1899-12-30 the time counts away from zero.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);

// The entry being reported.
struct TSearchRec {
    std::string Name;
    int32_t Attr = 0;
    uint64_t Size = 0;
    int64_t LastWriteTime = 0; // seconds since 1970, UTC
    mode_t Mode = 0;           // as the entry itself has it; a link is not followed
};
// Fills the attribute word, size, time and mode of an entry (its Name set) from its status.
void FillSearchRec(TSearchRec& entry, const struct stat& st);

class TBaseScanner;

// What a found entry needs done away from the main thread before it is reported (its file read, say);
// a worker keeps its own results in a derived type.
struct TScanWork {
    virtual ~TScanWork() = default;
};

// An open folder of the walk, shared with the work still to be done on its entries.
struct TFolderHandle;

// One report of the walk, waiting for its turn: a folder's OnProcess, an entry's OnFileFound, the
// OnFolderError of a folder that could not be opened or listed, or the OnFolderNote of one passed over.
struct TScanItem {
    enum class TKind { Process, Found, FolderError, Note };
    TKind Kind = TKind::Process;
    // A starting folder's report: no stop request is read before it.
    bool Root = false;
    // The first report of a listed entry: the stop request is read before it, and the entry's other
    // report (the walk into it) goes with it.
    bool Checked = false;
    // The entry's status comes with its work (the descriptor that reads it tells it).
    bool StatPending = false;
    // The entry's status could not be read: it is not reported.
    bool Dropped = false;
    std::shared_ptr<const std::string> Folder;
    // A FolderError's error code.
    int ErrorCode = 0;
    // A Note's problem.
    std::shared_ptr<const TProblem> Note;
    TSearchRec Entry;
    unsigned char Type = 0; // the listing's type of the entry (DT_*)
    std::shared_ptr<TFolderHandle> Dir;
    std::unique_ptr<TScanWork> Work;
    // Set once the work is done; the walk reads it only under the pool's lock.
    bool Ready = true;
    // Its work was handed to the pool.
    bool Pooled = false;
    // The memory its work holds until it is delivered.
    uint64_t WorkBytes = 0;
};

class TScanPipeline;
struct TWalkFolder;

// The worker of one scan. It holds copies of the scanner's settings taken when it was made, so that
// changing the scanner during a scan does not affect it.
class TScanThread : public TJob {
public:
    explicit TScanThread(const TBaseScanner& scanner);
    ~TScanThread() override;

    // 0, or −1 once the scan has failed: an error in the walk, or a handler that threw. Any thread.
    int32_t ErrorCode() const { return Failed_.load(std::memory_order_relaxed) ? -1 : 0; }
    // The entries reported so far and the sum of their sizes modulo 2^32. Written and read on the main
    // thread (as the reports are made, and once the worker has ended).
    uint32_t FileCount = 0;
    uint32_t TotalSize = 0;

protected:
    void Run() override;
    virtual void RunScan();
    // Main thread: OnProcess for CurrentPath.
    virtual void NotifyProcess();
    // Main thread: counts FoundEntry and raises OnFileFound.
    virtual void NotifyFileFound();
    // Main thread: OnFolderError for the folder.
    virtual void NotifyFolderError(const std::string& folder, int errorCode);
    // Main thread: OnFolderNote.
    virtual void NotifyFolderNote(const TProblem& note);

    // The work of found entries. The walk runs ahead of the reports: each entry that wants work gets
    // it (on Jobs() threads of a pool beside the worker, or on the worker when Jobs() is 1), and the
    // reports follow in walk order, handed to the main thread in batches with the work done. An
    // entry's work is delivered on the main thread right after its report, before any later report.
    virtual int Jobs() const { return 1; }
    // Whether a found entry wants work; deferStat: the work will read the status of a regular entry.
    virtual bool WantsWork(const TScanItem&, bool& /*deferStat*/) const { return false; }
    // Any thread of the pool, or the worker: fills item.Work from the entry, at dirFd's entry of that
    // name; with StatPending it fills the entry's status too, or sets Dropped.
    virtual void DoWork(TScanItem&, int /*dirFd*/) {}
    // The memory the entry's work holds until it is delivered; the pool works less far ahead of the
    // reports when the work holds much.
    virtual uint64_t WorkBytes(const TScanItem&) const { return 0; }
    // Main thread, once the entry's report has returned.
    virtual void DeliverWork(TScanItem&) {}
    // Whether a file the include masks do not take is reported all the same (an archive to look inside).
    virtual bool AlsoWanted(std::string_view /*name*/) const { return false; }
    // Whether the include masks take the name; a file named to the scan (ssSpecifiedFile) is always taken.
    bool MatchesFiles(std::string_view name) const;

    // The copies.
    TDoFileFound OnFileFound;
    TDoProcess OnProcess;
    TDoFolderError OnFolderError;
    TDoFolderNote OnFolderNote;
    std::string Directory;
    std::string Files;
    std::string ExcludeFiles;
    int32_t AttrMask = 0;
    // Carried but not tested: no entry is excluded by its attributes.
    int32_t ExcludeAttrMask = 0;
    bool ExcludeFolders = true;
    bool Recursive = true;
    TScanStrategy ScanStrategy = TScanStrategy::ssGlobal;
    TScanDrives ScanDrives;
    std::string MountTable;

    // The entry being reported, and the folder being listed, which is the folder of that entry.
    TSearchRec FoundEntry;
    std::string CurrentPath;

private:
    friend class TScanPipeline;
    void WalkDrives();
    void WalkDisk();
    // Lists folder and reports its entries, depth first, with a descriptor per folder, so that any depth
    // is walked. A folder walk enters the file systems mounted below it, each once, but for pseudo file
    // systems, which it names (OnFolderNote); a drive's walk (Scan All, the drive of a folder) stays on
    // its drive, the others being drives of their own. Links to folders are never followed, and named.
    void WalkFolder(const std::string& folder);
    // Reports the one entry name of folder, when it passes the attribute and exclude tests.
    void WalkFile(const std::string& folder, const std::string& name);
    bool IsExcluded(std::string_view name) const;
    bool IsWanted(std::string_view name, bool isFolder) const;
    // Main thread: the reports of a batch, in order, as the walk would have made them, each entry's work
    // delivered after its report. A handler that throws ends the scan: nothing more is reported.
    void ReportBatch(std::span<const std::unique_ptr<TScanItem>> items);
    // Queues the reports of the entry name of frame when it passes the tests; the path of the folder
    // to walk into when it is one. type is the listing's type of the entry; chosen: the name was
    // given, so no include mask is asked of it and no folder is entered.
    std::shared_ptr<const std::string> VisitEntry(const TWalkFolder& frame, const char* name,
                                                  unsigned char type, bool chosen);
    // Queues the OnFolderError of folder; root: reported even after a stop, as a starting folder's
    // report is; checked: the stop request is read before it, as before reading a listing on.
    void EmitFolderError(const std::shared_ptr<const std::string>& folder, int errorCode, bool root,
                         bool checked);
    // Queues the OnFolderNote of a folder of the folder listed passed over.
    void EmitNote(TProblem note, const std::shared_ptr<const std::string>& folder, bool checked);
    // Whether the walk enters the folder name of frame, whose status is st, mounted on another file
    // system than frame's; a pseudo file system is named. checked as for EmitFolderError.
    bool EntersMount(const TWalkFolder& frame, const char* name, const struct stat& st, bool checked);
    TMaskList Include_;
    TMaskList Exclude_;
    // The walk failed, or a handler threw: the walk stops and nothing more is reported.
    std::atomic<bool> Failed_{false};
    std::unique_ptr<TScanPipeline> Pipeline_;
    // Main thread, inside a batch: the stop request was read before the entry being reported.
    bool SkipEntry_ = false;
    // The walk: the folder VisitEntry last gave to walk into (its device and inode), which the folder
    // opened must be; the roots of the file systems entered from another, each entered once; the
    // mount table, read at the first mount met.
    dev_t NextDevice_ = 0;
    ino_t NextInode_ = 0;
    std::vector<std::pair<dev_t, ino_t>> MountsEntered_;
    std::vector<TMountPoint> Mounts_;
    bool MountsRead_ = false;
};

// The scanner component. Its settings are public fields with the defaults below; the events are
// std::function values, tested for being bound before each call.
class TBaseScanner {
public:
    explicit TBaseScanner(MainThread& main);
    // A scan still running is stopped and waited for; its remaining reports and its OnProcessDone
    // do not come.
    virtual ~TBaseScanner();
    TBaseScanner(const TBaseScanner&) = delete;
    TBaseScanner& operator=(const TBaseScanner&) = delete;

    std::string Directory = "/";
    std::string Files = "*";
    std::string ExcludeFiles;
    TFileAttributes Attributes{TFileAttribute::faArchive};
    TFileAttributes ExcludeAttributes;
    bool ExcludeFolders = true;
    TScanStrategy ScanStrategy = TScanStrategy::ssGlobal;
    TScanDrives ScanDrives{TScanDrive::sdHard, TScanDrive::sdCDROM, TScanDrive::sdRAM, TScanDrive::sdNetwork};
    bool Recursive = true;
    TThreadPriority Priority = TThreadPriority::tpTimeCritical;
    // Bound to HandleProcess at creation.
    TDoProcess OnProcess;
    TDoProcessDone OnProcessDone;
    // Bound to HandleFileFound at creation.
    TDoFileFound OnFileFound;
    TDoFolderError OnFolderError;
    TDoFolderNote OnFolderNote;
    // Where the drives come from.
    std::string MountTable = "/proc/self/mounts";

    // Do-nothing handlers that a subclass may override.
    virtual void HandleProcess(uint32_t ACount, uint32_t ASize, const std::string& ACurrent,
                               uint32_t ACurrentSize, uint32_t ACurrentPos);
    virtual void HandleFileFound(const std::string& AName, const std::string& APath, int32_t AAttr,
                                 int32_t ASize, TDateTime ADateTime);
    // A new, not yet started worker with copies of the settings.
    virtual std::unique_ptr<TScanThread> CreateScanThread();
    // Main thread: starts a scan unless one runs; returns at once.
    virtual void BeginScan();
    // Main thread: asks the running worker to stop; returns at once. Nothing when no scan runs.
    virtual void StopScan();
    // The attribute word of a set: its bits limited to the six low ones.
    virtual int32_t AttributesToMask(TFileAttributes attributes) const;

    // From BeginScan until OnProcessDone has returned.
    bool IsScanning() const { return ScanThread != nullptr; }
    MainThread& Main() const { return Main_; }

private:
    void ScanThreadDone();

    MainThread& Main_;
    std::unique_ptr<TScanThread> ScanThread;
};

} // namespace kw
