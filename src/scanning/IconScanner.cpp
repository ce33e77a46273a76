#include "scanning/IconScanner.h"

#include <exception>
#include <sys/stat.h>

namespace kw {

TIconScanner::TIconScanner(MainThread& main) : TBaseScanner(main) {
    Files = DefaultIconMasks;
    OnIconFound = &TIconScanner::IgnoreIcon;
    ExtractAll = [](const std::string& path, int width, int height) {
        return ExtractAllIcons(path, width, height);
    };
}

std::unique_ptr<TScanThread> TIconScanner::CreateScanThread() {
    return std::make_unique<TIconScanThread>(*this);
}

void TIconScanner::IgnoreIcon(TIcon, const std::string&, const std::string&, int) {}

std::string IconBaseName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(0, name.find(name.substr(dot)));
}

TIconScanThread::TIconScanThread(const TIconScanner& scanner)
    : TScanThread(scanner), OnIconFound(scanner.OnIconFound), OnFileProblem(scanner.OnFileProblem),
      IconWidth(scanner.IconWidth), IconHeight(scanner.IconHeight), ExtractAll(scanner.ExtractAll) {}

void TIconScanThread::FileFound() {
    TScanThread::FileFound();
    ExtractIcons(CurrentPath, FoundEntry.Name);
}

void ReportFileIcons(const std::string& path, int width, int height, const TExtractAllIconsFunc& extract,
                     const TDoIconFound& found, const std::function<bool()>& dropped,
                     const TFileProblemReport& problem) {
    auto report = [&](const std::string& reason) {
        if (problem && !reason.empty())
            problem(path, reason);
    };
    // A FIFO, socket or device is never opened: it could block the scan or change the device.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    TFileIcons icons;
    try {
        icons = extract(path, width, height);
    } catch (const std::exception& error) {
        // A file that cannot be read for icons is skipped, not the scan.
        report(error.what());
        return;
    }
    const std::string problemText = FileScanProblem(path, icons);
    if (icons.Count < 1) {
        report(problemText);
        return;
    }
    const std::string base = IconBaseName(path);
    const size_t count = std::min(static_cast<size_t>(icons.Count), icons.Icons.size());
    for (size_t index = 0; index < count; ++index) {
        if (!icons.Icons[index].Valid() || (dropped && dropped()))
            continue;
        found(std::move(icons.Icons[index]), base + std::to_string(index), path, static_cast<int>(index));
    }
    report(problemText);
}

void TIconScanThread::ReportProblem(const std::string& path, const std::string& reason) {
    if (reason.empty() || !OnFileProblem || ReportsDropped())
        return;
    Synchronize([&] {
        if (!ReportsDropped())
            OnFileProblem(path, reason);
    });
}

void TIconScanThread::ExtractIcons(const std::string& folder, const std::string& fileName) {
    if (!OnIconFound || !ExtractAll)
        return;
    ReportFileIcons(
        JoinPath(folder, fileName), IconWidth, IconHeight, ExtractAll, OnIconFound,
        [this] { return ReportsDropped(); },
        [this](const std::string& path, const std::string& reason) { ReportProblem(path, reason); });
}

} // namespace kw
