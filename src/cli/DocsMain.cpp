// kwscan-docs: remakes, from kwscan's options table, the files that list the options, or checks that
// they are as it would make them. The made files are committed, so that a reader without a build
// has them.
//
//   kwscan-docs check SOURCE_DIR   exit 1, naming each file that differs, when one does
//   kwscan-docs write SOURCE_DIR   rewrite the files that differ (the build's target update-kwscan-docs)
#include "cli/KwscanOptions.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TMadeFile {
    fs::path Path;
    std::string Now;  // as it is
    std::string Made; // as the table makes it; empty when it cannot be made
    std::string Problem;
};

std::string ReadText(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with the lines between the line begin and the line end replaced by made.
TMadeFile Between(const fs::path& path, std::string_view begin, std::string_view end,
                  const std::string& made) {
    TMadeFile file{path, {}, {}, {}};
    bool ok = false;
    file.Now = ReadText(path, ok);
    if (!ok) {
        file.Problem = "cannot be read";
        return file;
    }
    const std::string beginLine = std::string(begin) + "\n";
    const std::string endLine = std::string(end) + "\n";
    const size_t from = file.Now.find(beginLine);
    const size_t to = from == std::string::npos ? from : file.Now.find(endLine, from);
    if (to == std::string::npos) {
        file.Problem = "has no lines \"" + std::string(begin) + "\" and \"" + std::string(end) + "\"";
        return file;
    }
    file.Made = file.Now.substr(0, from + beginLine.size()) + made + file.Now.substr(to);
    return file;
}

TMadeFile Whole(const fs::path& path, const std::string& made) {
    bool ok = false;
    return {path, ReadText(path, ok), made, {}};
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "check" && mode != "write") {
        std::cerr << "usage: kwscan-docs check|write SOURCE_DIR\n";
        return 2;
    }
    const fs::path source = argv[2];
    const TMadeFile files[] = {
        Between(source / "data/man/kwscan.1", kw::KwscanManBegin, kw::KwscanManEnd, kw::KwscanManOptions()),
        Whole(source / "data/kwscan.bash", kw::KwscanBashCompletion()),
        Between(source / "README.md", kw::KwscanReadmeBegin, kw::KwscanReadmeEnd, kw::KwscanReadmeOptions()),
    };
    int status = 0;
    for (const TMadeFile& file : files) {
        if (!file.Problem.empty()) {
            std::cerr << "kwscan-docs: " << file.Path.string() << " " << file.Problem << "\n";
            status = 1;
            continue;
        }
        if (file.Now == file.Made)
            continue;
        if (mode == "check") {
            std::cerr << "kwscan-docs: " << file.Path.string()
                      << " is not what the options table makes; run the build's target update-kwscan-docs\n";
            std::istringstream now(file.Now), made(file.Made);
            std::string a, b;
            for (int line = 1;; ++line) {
                const bool moreNow = static_cast<bool>(std::getline(now, a));
                const bool moreMade = static_cast<bool>(std::getline(made, b));
                if (!moreNow && !moreMade)
                    break;
                if (moreNow != moreMade || a != b) {
                    std::cerr << "  line " << line << " is:     " << (moreNow ? a : "(the end)") << "\n"
                              << "  line " << line << " is made: " << (moreMade ? b : "(the end)") << "\n";
                    break;
                }
            }
            status = 1;
            continue;
        }
        std::ofstream out(file.Path, std::ios::binary | std::ios::trunc);
        out << file.Made;
        out.close();
        if (!out) {
            std::cerr << "kwscan-docs: cannot write " << file.Path.string() << "\n";
            status = 1;
        } else {
            std::cout << "kwscan-docs: wrote " << file.Path.string() << "\n";
        }
    }
    return status;
}
