// Trees in temporary folders and a recorder of scanner events, for the scanner tests.
#pragma once

#include "scanning/Scanner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kw::test {

// Makes the entries under root: a path ending in "/" is a folder, any other an empty file. Parents are
// made as needed.
void MakeTree(const std::string& root, const std::vector<std::string>& paths);

// One line per event: "P <folder>", "F <folder>|<name>", "I <caption>|<owner>", "D <count> <size>".
struct TScanRecord {
    std::vector<std::string> Events;
    int DoneCalls = 0;
    uint32_t DoneCount = 0;
    uint32_t DoneSize = 0;
    // The found entries as "<folder>|<name>", sorted.
    std::vector<std::string> Found() const;
    // The folders announced by OnProcess, sorted.
    std::vector<std::string> Processed() const;
};

// Binds OnProcess, OnFileFound and OnProcessDone of the scanner to record (keeping the record alive is
// the caller's business), starts the scan and pumps the main thread until OnProcessDone has returned.
void RunScan(TBaseScanner& scanner, PumpedMainThread& main, TScanRecord& record);

// Binds the events to record without starting a scan.
void Record(TBaseScanner& scanner, TScanRecord& record);
// Starts the scan and pumps until it is over.
void ScanToEnd(TBaseScanner& scanner, PumpedMainThread& main);

// Checks that the events nest depth first: every folder's OnProcess comes before its entries, and the
// walk of a sub-folder follows right after the sub-folder's own report when it is reported. root is the
// folder the walk starts at, spelt as given.
::testing::AssertionResult NestsDepthFirst(const std::vector<std::string>& events, const std::string& root);

} // namespace kw::test
