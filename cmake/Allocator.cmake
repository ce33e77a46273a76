# The programs that read files on many threads (kw, kwscan) allocate with jemalloc: each decoded icon is
# made on a reading thread and kept or dropped on the main thread, a pattern under which glibc's malloc
# makes the threads wait for each other's arenas (eight threads scanned no faster than two). Sanitized
# builds keep the sanitizers' own allocator.
include_guard(GLOBAL)
if(KESTROW_SANITIZE OR KESTROW_TSAN OR KESTROW_LIBFUZZER)
  set(KESTROW_JEMALLOC_DEFAULT OFF)
else()
  set(KESTROW_JEMALLOC_DEFAULT ON)
endif()
option(KESTROW_JEMALLOC "Link kw and kwscan with jemalloc" ${KESTROW_JEMALLOC_DEFAULT})
if(KESTROW_JEMALLOC)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
endif()

# kestrow_allocator(TARGET): the program allocates as described above.
function(kestrow_allocator target)
  if(KESTROW_JEMALLOC)
    target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
  endif()
endfunction()
