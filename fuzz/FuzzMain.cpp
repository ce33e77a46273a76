// Runs a fuzz target as a plain program: every file named, and every file inside every folder named,
// is fed to LLVMFuzzerTestOneInput once. A crash or hang fails the test run that calls it.
//
// A folder holding an EXPECT file (tests/crashers/<target>/) is also checked: each line names an input
// of the folder and what the target's readers make of it, as FuzzOutcome words it ("<file> <outcome>";
// blank lines and lines starting with # are skipped). An input whose outcome differs, an input the
// file does not list and a line naming no input each fail the run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// What the target's readers make of the input, in a line; each fuzz_<target>.cpp defines it.
std::string FuzzOutcome(const uint8_t* data, size_t size);

namespace {

constexpr const char* ExpectName = "EXPECT";

std::optional<std::vector<uint8_t>> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The outcomes an EXPECT file lists, by input name; none when a line cannot be read.
std::optional<std::map<std::string, std::string>> ReadExpected(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> expected;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const size_t nameEnd = line.find_first_of(" \t", start);
        const size_t outcome =
            nameEnd == std::string::npos ? nameEnd : line.find_first_not_of(" \t", nameEnd);
        const std::string name = line.substr(start, nameEnd - start);
        if (outcome == std::string::npos || !expected.emplace(name, line.substr(outcome)).second) {
            std::fprintf(stderr, "%s:%d: not \"<file> <outcome>\", or a file listed twice\n", path.c_str(),
                         number);
            return std::nullopt;
        }
    }
    return expected;
}

// Replays one input; false when it cannot be read. With outcome given, also words what came of it.
bool RunFile(const std::filesystem::path& path, std::string* outcome = nullptr) {
    const auto bytes = ReadBytes(path);
    if (!bytes)
        return false;
    LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
    if (outcome)
        *outcome = FuzzOutcome(bytes->data(), bytes->size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int failures = 0;
    size_t inputs = 0;
    size_t checked = 0;
    // The empty input is always worth one run.
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (!std::filesystem::is_directory(arg)) {
            failures += RunFile(arg) ? 0 : 1;
            ++inputs;
            continue;
        }
        std::optional<std::map<std::string, std::string>> expected;
        if (std::filesystem::exists(arg / ExpectName)) {
            expected = ReadExpected(arg / ExpectName);
            if (!expected) {
                ++failures;
                continue;
            }
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().lexically_relative(arg).generic_string();
            if (name == ExpectName)
                continue;
            ++inputs;
            if (!expected) {
                failures += RunFile(entry.path()) ? 0 : 1;
                continue;
            }
            std::string outcome;
            if (!RunFile(entry.path(), &outcome)) {
                ++failures;
                continue;
            }
            ++checked;
            const auto it = expected->find(name);
            if (it == expected->end()) {
                std::fprintf(stderr, "%s: not in EXPECT; add the line\n%s %s\n", entry.path().c_str(),
                             name.c_str(), outcome.c_str());
                ++failures;
                continue;
            }
            if (outcome != it->second) {
                std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", entry.path().c_str(),
                             it->second.c_str(), outcome.c_str());
                ++failures;
            }
            expected->erase(it);
        }
        if (expected) {
            for (const auto& listed : *expected) {
                std::fprintf(stderr, "%s: EXPECT lists %s, which is not there\n", arg.c_str(),
                             listed.first.c_str());
                ++failures;
            }
        }
    }
    std::printf("replayed %zu inputs, %zu of them against EXPECT\n", inputs, checked);
    return failures == 0 ? 0 : 1;
}
