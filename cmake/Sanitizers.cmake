# Sanitized builds: KESTROW_SANITIZE (address and undefined behaviour, the asan preset) or KESTROW_TSAN
# (threads, the tsan preset). Their tests read the options and suppressions from the test environment,
# so ctest alone runs them as test.sh does.
if(KESTROW_SANITIZE AND KESTROW_TSAN)
  message(FATAL_ERROR "KESTROW_SANITIZE and KESTROW_TSAN cannot be combined")
endif()

set(KESTROW_SANITIZER_ENVIRONMENT)
if(KESTROW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The slow unwinder gives full stacks through Qt's libraries, which are built without frame pointers;
  # the suppressions match on those frames.
  set(KESTROW_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1")
elseif(KESTROW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(KESTROW_SANITIZER_ENVIRONMENT
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
endif()

# kestrow_sanitizer_environment(TEST...): gives the tests the sanitizers' options, in a sanitized build.
function(kestrow_sanitizer_environment)
  if(KESTROW_SANITIZER_ENVIRONMENT)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${KESTROW_SANITIZER_ENVIRONMENT})
  endif()
endfunction()
