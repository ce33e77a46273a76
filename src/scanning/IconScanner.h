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

// The masks the icon scanner looks for unless told otherwise.
inline constexpr const char* DefaultIconMasks = "*.exe;*.dll;*.ico;*.icl;*.bmp";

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
    // The extraction: the platform's one-parse call unless a test puts another in.
    TExtractAllIconsFunc ExtractAll;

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

class TIconScanThread : public TScanThread {
public:
    explicit TIconScanThread(const TIconScanner& scanner);

protected:
    // The base step (OnFileFound on the main thread), then the icons of the entry.
    void FileFound() override;
    // Worker thread: raises OnIconFound for every icon of the file, in index order, without looking at
    // the stop request. Only regular files (or links to them) are opened.
    virtual void ExtractIcons(const std::string& folder, const std::string& fileName);

private:
    void ReportProblem(const std::string& path, const std::string& reason);

    TDoIconFound OnIconFound;
    TDoFileProblem OnFileProblem;
    int IconWidth = StandardIconSize;
    int IconHeight = StandardIconSize;
    TExtractAllIconsFunc ExtractAll;
};

} // namespace kw
