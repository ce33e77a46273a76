// The trees the whole-run benchmarks scan: the program tree (Wine's programs when installed, else the
// fixtures; KESTROW_BENCH_PROGRAMS names another) and an icon-dense tree made from the fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

namespace kw::bench {

namespace fs = std::filesystem;

inline bool Wanted(const fs::path& p) {
    const std::string ext = p.extension().string();
    for (const char* w : {".exe", ".dll", ".ico", ".icl", ".bmp"})
        if (strcasecmp(ext.c_str(), w) == 0)
            return true;
    return false;
}

inline std::string ProgramTree() {
    if (const char* dir = std::getenv("KESTROW_BENCH_PROGRAMS"))
        return dir;
    const std::string wine = "/usr/lib/x86_64-linux-gnu/wine";
    return fs::is_directory(wine) ? wine : std::string(KESTROW_FIXTURES) + "/extract";
}

class TTempTree {
public:
    TTempTree() {
        std::string pattern = (fs::temp_directory_path() / "kestrow-scale-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        Root = pattern;
    }
    ~TTempTree() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;
    std::string Root;
};

// The programs and icon files of the fixtures, 200 copies of each in folders of 50 copies.
inline const std::string& IconDenseTree() {
    static TTempTree tree;
    static bool made = false;
    if (!made) {
        std::vector<fs::path> sources;
        for (const char* sub : {"pe", "ico"})
            for (const auto& e : fs::directory_iterator(std::string(KESTROW_FIXTURES) + "/extract/" + sub))
                if (Wanted(e.path()))
                    sources.push_back(e.path());
        for (int i = 0; i < 200; ++i) {
            const fs::path folder = fs::path(tree.Root) / ("d" + std::to_string(i / 50));
            fs::create_directories(folder);
            for (const fs::path& source : sources)
                fs::copy_file(source, folder / ("c" + std::to_string(i) + "-" + source.filename().string()));
        }
        made = true;
    }
    return tree.Root;
}

} // namespace kw::bench
