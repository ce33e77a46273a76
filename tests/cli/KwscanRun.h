// kwscan run in the test's own process, and what the tests read of its output.
#pragma once

#include "cli/Kwscan.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kw::test {

struct TKwscanRun {
    int Code;
    std::string Out;
    std::string Err;
};

inline TKwscanRun Kwscan(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunKwscan(args, out, err, false);
    return {code, out.str(), err.str()};
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The tab-separated fields of a --list line.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

inline std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace kw::test
