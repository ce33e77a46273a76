#include "cli/Kwscan.h"
#include "platform/TimeZone.h"

#include <clocale>
#include <csignal>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // A write past the file size limit then fails with EFBIG, reported like any write error.
    std::signal(SIGXFSZ, SIG_IGN);
    // The reading threads free what they decode at once; two heap arenas between them keep less memory
    // idle than one each, at no cost in speed.
    mallopt(M_ARENA_MAX, 2);
    // Captions sort by the user's collation, as in the desktop program.
    std::setlocale(LC_ALL, "");
    kw::NameLocalTimeZone();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = kw::RunKwscan(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    std::cout.flush();
    return code;
}
