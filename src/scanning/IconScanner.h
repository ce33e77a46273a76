// The icon scanner: a scanner whose worker extracts every icon of each file it reports and hands each
// icon, with a caption (the file's base name and the icon's index), the file's path and the index, to
// OnIconFound on the worker thread itself.
#pragma once

#include "extraction/IconExtract.h"
#include "scanning/ScanProblem.h"
#include "scanning/Scanner.h"

#include <functional>
#include <string>

namespace kw {

// An icon found, with its index in the file. The icon passes to the handler. Runs on the worker thread.
using TDoIconFound =
    std::function<void(TIcon AIcon, const std::string& ACaption, const std::string& AOwner, int AIndex)>;
// A file that could not be read whole for its icons, and why (FileScanProblem). Runs on the main thread.
using TDoFileProblem = std::function<void(const std::string& APath, const std::string& AReason)>;
// Every icon of one file at a size, from one parse.
using TExtractAllIconsFunc = std::function<TFileIcons(const std::string& path, int width, int height)>;
// A regular file that was read for icons, with what came of it, and the error that kept it from being
// opened (0 when it was). Runs on the worker thread.
using TDoFileRead = std::function<void(const std::string& path, const TFileIcons& icons, int openError)>;

// The masks the icon scanner looks for unless told otherwise.
inline constexpr const char* DefaultIconMasks = "*.exe;*.dll;*.ico;*.icl;*.bmp";

class TIconScanner : public TBaseScanner {
public:
    explicit TIconScanner(MainThread& main);

    // Bound to IgnoreIcon at creation.
    TDoIconFound OnIconFound;
    // After a file's OnFileFound and before its first icon; none at creation.
    TDoFileRead OnFileRead;
    // After a file's icons, when the file could not be read whole; none unless set.
    TDoFileProblem OnFileProblem;
    // The size icons are extracted at; the main window sets the list's size before each scan.
    int IconWidth = StandardIconSize;
    int IconHeight = StandardIconSize;
    // The extraction: the platform's one-parse call unless a test puts another in. With the platform's
    // call a file is read through the descriptor the walk opens it with, at any depth, and ahead of the
    // reports; another is called once per reported file after its OnFileFound (ahead, on the pool,
    // when Jobs is more than 1).
    TExtractAllIconsFunc ExtractAll;
    // Threads that read files while the walk goes on; with 1 the worker reads them itself. The events
    // and their order are the same for every number.
    int Jobs = 1;

    std::unique_ptr<TScanThread> CreateScanThread() override;

    // Drops the icon it receives.
    static void IgnoreIcon(TIcon AIcon, const std::string& ACaption, const std::string& AOwner, int AIndex);
};

// The icons of the file at path as a scan hands them on: only a regular file (or a link to one) is
// extracted, and every valid icon goes to found in index order, captioned with the file's base name and
// its index, while dropped() does not hold. A failing extraction skips the file. What kept the file
// from giving all its icons (FileScanProblem) goes to problem.
using TFileProblemReport = std::function<void(const std::string& path, const std::string& reason)>;
void ReportFileIcons(const std::string& path, int width, int height, const TExtractAllIconsFunc& extract,
                     const TDoIconFound& found, const std::function<bool()>& dropped = {},
                     const TFileProblemReport& problem = {});

// The base name a caption begins with: the name without the folder, cut before the first occurrence of
// its extension (the last "." and what follows); empty when the name has no ".".
std::string IconBaseName(const std::string& fileName);

// The threads a scan reads files with unless told otherwise: the processors, at most eight. Past eight
// the walk, the list and the hand-offs, not the parsing, set the pace, and more threads only compete
// with them for the processors.
int DefaultScanJobs();

class TIconScanThread : public TScanThread {
public:
    explicit TIconScanThread(const TIconScanner& scanner);

protected:
    int Jobs() const override { return Jobs_; }
    // Regular files, links and entries of unknown kind; never a folder, FIFO, socket or device.
    bool WantsWork(const TScanItem& item, bool& deferStat) const override;
    // The platform's extraction runs ahead; a stand-in is called after its file's OnFileFound.
    bool WorksAhead() const override { return ReadsFiles_; }
    // Extracts the file's icons; only regular files (or links to them) are opened.
    void DoWork(TScanItem& item, int dirFd) override;
    bool EndsBatch(const TScanItem& item) const override;
    uint64_t WorkBytes(const TScanItem& item) const override;
    // Raises OnFileRead, then OnIconFound for every icon of the file, in index order, without looking
    // at the stop request, then OnFileProblem on the main thread when the file could not be read whole.
    void DeliverWork(TScanItem& item) override;

private:
    // Worker thread: hands OnFileProblem for the file to the main thread and waits; nothing for no reason.
    void ReportProblem(const std::string& path, const std::string& reason);

    TDoIconFound OnIconFound;
    TDoFileRead OnFileRead;
    TDoFileProblem OnFileProblem;
    int IconWidth = StandardIconSize;
    int IconHeight = StandardIconSize;
    TExtractAllIconsFunc ExtractAll;
    // ExtractAll is the platform's call: files are read through the walk's descriptors.
    bool ReadsFiles_ = false;
    int Jobs_ = 1;
};

} // namespace kw
