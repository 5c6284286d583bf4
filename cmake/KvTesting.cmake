# kv_tsan_test(<test executable>): the executable's tests also run in the ThreadSanitizer build
# (scripts/test.sh builds only these there and runs the tests labelled "tsan"). Register its
# tests with gtest_discover_tests(<target> PROPERTIES LABELS tsan).
add_custom_target(kv_tsan_tests)
function(kv_tsan_test target)
  add_dependencies(kv_tsan_tests ${target})
endfunction()

# kv_real_display_test(<test name> [ENV...]): a test that opens real windows on an X server.
# The X and desktop libraries that SDL loads at run time and unloads at exit keep small
# allocations for the life of the process, which the leak checker cannot attribute; such tests
# keep every other sanitizer check but not the leak report.
function(kv_real_display_test name)
  set(env ${ARGN})
  if(KV_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
