// The icon scanner: a scanner whose worker extracts every icon of each file it reports and hands each
// icon, with a caption (the file's base name and the icon's index), the file's path, the index and its
// fingerprint, to OnIconFound on the main thread, right after the file's OnFileFound.
#pragma once

#include "archive/ArchiveReader.h"
#include "extraction/IconExtract.h"
#include "platform/ByteSource.h"
#include "scanning/ScanProblem.h"
#include "scanning/Scanner.h"

#include <functional>
#include <string>

namespace kw {

// An icon found. The icon passes to the handler.
struct TFoundIcon {
    TIcon Icon;
    // The file's base name followed by the icon's index.
    std::string Caption;
    // The full path of the file that holds it.
    std::string Owner;
    // Its index in the file, as the extraction counts them.
    int Index = 0;
    // BitmapFingerprint of its colour plane, taken on the worker as the icon list would take it.
    uint32_t Fingerprint = 0;
    // The size of the image in the file it was made from.
    TIconSize Stored;
    // The file's size and last-write time as it was read, so that the icon can be made again from it
    // while it is unchanged.
    TFileStamp Stamp;
    // For an icon of an archive's member, Owner being the archive: the member's path inside it
    // (platform/MemberPath.h); empty for a file's own icon.
    std::string Member;
};
using TDoIconFound = std::function<void(TFoundIcon& AIcon)>;
// A file that could not be read whole for its icons, and why. Runs on the main thread.
using TDoFileProblem = std::function<void(const TProblem& AProblem)>;
// Every icon of one file at a size, from one parse of the bytes the file's source gives; path names the
// file the source reads.
using TExtractAllIconsFunc =
    std::function<TFileIcons(TByteSource& file, const std::string& path, int width, int height)>;
// Every icon of the file at path at a size.
using TExtractFileFunc = std::function<TFileIcons(const std::string& path, int width, int height)>;

// The masks the icon scanner looks for unless told otherwise.
inline constexpr const char* DefaultIconMasks = "*.exe;*.dll;*.ico;*.icl;*.bmp";
// The archives looked inside when they are looked inside at all, unless told otherwise.
inline constexpr const char* DefaultArchiveMasks =
    "*.zip;*.7z;*.cab;*.iso;*.tar;*.tar.gz;*.tgz;*.tar.xz;*.tar.bz2;*.tar.zst;*.rar";

class TIconScanner : public TBaseScanner {
public:
    explicit TIconScanner(MainThread& main);

    // Bound to IgnoreIcon at creation.
    TDoIconFound OnIconFound;
    // After a file's icons, when the file could not be read whole; none unless set.
    TDoFileProblem OnFileProblem;
    // The size icons are extracted at; the main window sets the list's size before each scan.
    int IconWidth = StandardIconSize;
    int IconHeight = StandardIconSize;
    // The extraction over a file the scan has opened (through the descriptor the walk opens it with, at
    // any depth): the platform's one-parse call unless a test puts another in.
    TExtractAllIconsFunc ExtractAll;
    // Threads that read files while the walk goes on; with 1 the worker reads them itself. The events
    // and their order are the same for every number.
    int Jobs = 1;
    // The archives looked inside, by a mask list (empty: none). An archive is reported as a file is, and
    // the icons of its members follow its OnFileFound, each carrying its member.
    std::string ArchiveFiles;
    // The masks that choose the members read; empty: Files (which a scan of one file does not have: it
    // names the file).
    std::string MemberFiles;
    TArchiveLimits ArchiveLimits;
    // What the archives of one scan may unpack to together.
    uint64_t ScanArchiveBytes = DefaultScanArchiveBytes;

    std::unique_ptr<TScanThread> CreateScanThread() override;

    // Drops the icon it receives.
    static void IgnoreIcon(TFoundIcon& AIcon);
};

// The icons of the file at path as a scan hands them on: only a regular file (or a link to one) is
// extracted, and every valid icon goes to found in index order, captioned with the file's base name and
// its index. A failing extraction skips the file. What kept the file from giving all its icons
// (FileScanProblem) goes to problem.
using TFileProblemReport = std::function<void(const TProblem& problem)>;
void ReportFileIcons(const std::string& path, int width, int height, const TExtractFileFunc& extract,
                     const TDoIconFound& found, const TFileProblemReport& problem = {});

// The base name a caption begins with: the name without the folder, cut before the first occurrence of
// its extension (the last "." and what follows); empty when the name has no ".".
std::string IconBaseName(const std::string& fileName);

// The threads a scan reads files with unless told otherwise: the processors, at most eight. Past eight
// the walk and the list, not the parsing, set the pace, and more threads only compete with them for the
// processors.
int DefaultScanJobs();

class TArchiveScan;

class TIconScanThread : public TScanThread {
public:
    explicit TIconScanThread(const TIconScanner& scanner);
    ~TIconScanThread() override;

protected:
    // Parses the archive masks first: an invalid one ends the scan as an invalid file mask does.
    void RunScan() override;
    bool AlsoWanted(std::string_view name) const override;
    int Jobs() const override { return Jobs_; }
    // Regular files, links and entries of unknown kind; never a folder, FIFO, socket or device.
    bool WantsWork(const TScanItem& item, bool& deferStat) const override;
    // Extracts the file's icons and fingerprints them; only regular files (or links to them) are opened.
    void DoWork(TScanItem& item, int dirFd) override;
    uint64_t WorkBytes(const TScanItem& item) const override;
    // Raises OnIconFound for every icon of the file, in index order, without looking at the stop
    // request, then OnFileProblem when the file could not be read whole.
    void DeliverWork(TScanItem& item) override;

private:
    TDoIconFound OnIconFound;
    TDoFileProblem OnFileProblem;
    int IconWidth = StandardIconSize;
    int IconHeight = StandardIconSize;
    TExtractAllIconsFunc ExtractAll;
    int Jobs_ = 1;
    std::string ArchiveFiles;
    std::string MemberFiles;
    TArchiveLimits ArchiveLimits;
    uint64_t ScanArchiveBytes = DefaultScanArchiveBytes;
    std::unique_ptr<TArchiveScan> Archives_;
};

} // namespace kw
