/*
 * Builds small folder trees and turns a scan into a list of text events that tests can compare.
 * Record binds the scanner's handlers to a TScanRecord, ScanToEnd starts the scan and pumps the
 * main thread until it is over, and RunScan does both in that order. Found and Processed give
 * sorted views of the events, while NestsDepthFirst reads them in their original order.
 */
#include "scanning/ScanTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kw::test {

void MakeTree(const std::string& root, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::filesystem::path full = std::filesystem::path(root) / path;
        if (!path.empty() && path.back() == '/') {
            std::filesystem::create_directories(full);
        } else {
            std::filesystem::create_directories(full.parent_path());
            // Each file gets one byte, so the size total is predictable: a scan that reports a
            // single file ends with "D 1 1".
            std::ofstream(full.string()).put('x');
        }
    }
}

std::vector<std::string> TScanRecord::Found() const {
    std::vector<std::string> found;
    for (const std::string& e : Events) {
        if (e.rfind("F ", 0) == 0)
            found.push_back(e.substr(2));
    }
    // Sorted because the order in which a file system lists entries is not fixed.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> TScanRecord::Processed() const {
    std::vector<std::string> folders;
    for (const std::string& e : Events) {
        if (e.rfind("P ", 0) == 0)
            folders.push_back(e.substr(2));
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The lambdas keep a reference to record, and any handlers set before are replaced. A test with
// its own OnFileFound must therefore set it after this call.
void Record(TBaseScanner& scanner, TScanRecord& record) {
    scanner.OnProcess = [&record](uint32_t, uint32_t, const std::string& current, uint32_t, uint32_t) {
        record.Events.push_back("P " + current);
    };
    scanner.OnFileFound = [&record](const std::string& name, const std::string& path, int32_t, int32_t,
                                    TDateTime) { record.Events.push_back("F " + path + "|" + name); };
    scanner.OnProcessDone = [&record](uint32_t count, uint32_t size) {
        ++record.DoneCalls;
        record.DoneCount = count;
        record.DoneSize = size;
        record.Events.push_back("D " + std::to_string(count) + " " + std::to_string(size));
    };
}

void ScanToEnd(TBaseScanner& scanner, PumpedMainThread& main) {
    scanner.BeginScan();
    // The handlers run on the pumped thread, so waiting without pumping would not let the scan
    // finish.
    main.PumpUntil([&] { return !scanner.IsScanning(); });
}

void RunScan(TBaseScanner& scanner, PumpedMainThread& main, TScanRecord& record) {
    Record(scanner, record);
    ScanToEnd(scanner, main);
}

namespace {

// A recursive reader of the event list: Next is the first event not yet consumed, and Error is set
// where a folder's announcement was expected but not found.
struct Parser {
    const std::vector<std::string>& Events;
    size_t Next = 0;
    std::string Error;

    bool Folder(const std::string& folder) {
        if (Next >= Events.size() || Events[Next] != "P " + folder) {
            Error = "expected P " + folder + " at event " + std::to_string(Next);
            return false;
        }
        ++Next;
        const std::string prefix = "F " + folder + "|";
        while (Next < Events.size() && Events[Next].rfind(prefix, 0) == 0) {
            const std::string name = Events[Next].substr(prefix.size());
            ++Next;
            const std::string child = JoinPath(folder, name);
            // An entry followed by its own "P" line was entered, so its whole walk is consumed
            // before the next sibling. Without that line it is a file or a folder that was not
            // entered.
            if (Next < Events.size() && Events[Next] == "P " + child && !Folder(child))
                return false;
        }
        return true;
    }
};

} // namespace

::testing::AssertionResult NestsDepthFirst(const std::vector<std::string>& events, const std::string& root) {
    Parser parser{events};
    if (!parser.Folder(root))
        return ::testing::AssertionFailure() << parser.Error;
    // Closing "D" lines are optional here; their number is checked through DoneCalls.
    while (parser.Next < events.size() && events[parser.Next].rfind("D ", 0) == 0)
        ++parser.Next;
    // Whatever is left did not fit the nesting, for example a folder announced without its entry
    // just before it.
    if (parser.Next != events.size())
        return ::testing::AssertionFailure() << "event out of order: " << events[parser.Next];
    return ::testing::AssertionSuccess();
}

} // namespace kw::test
