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

// copies copies of the fixtures' icon sources of the kinds named (sub-folders of extract/), 50 copies to
// a folder below root.
inline void CopyFixtures(const std::string& root, const std::vector<const char*>& kinds, int copies) {
    std::vector<fs::path> sources;
    for (const char* kind : kinds)
        for (const auto& e : fs::directory_iterator(std::string(KESTROW_FIXTURES) + "/extract/" + kind))
            if (Wanted(e.path()))
                sources.push_back(e.path());
    for (int i = 0; i < copies; ++i) {
        const fs::path folder = fs::path(root) / ("d" + std::to_string(i / 50));
        fs::create_directories(folder);
        for (const fs::path& source : sources)
            fs::copy_file(source, folder / ("c" + std::to_string(i) + "-" + source.filename().string()));
    }
}

// The programs and icon files of the fixtures, 200 copies of each in folders of 50 copies.
inline const std::string& IconDenseTree() {
    static TTempTree tree;
    static bool made = false;
    if (!made) {
        CopyFixtures(tree.Root, {"pe", "ico"}, 200);
        made = true;
    }
    return tree.Root;
}

} // namespace kw::bench
