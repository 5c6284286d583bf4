# kv_tsan_test(<test executable>): the executable's tests also run in the ThreadSanitizer build
# (scripts/test.sh builds only these there and runs the tests labelled "tsan"). Register its
# tests with gtest_discover_tests(<target> PROPERTIES LABELS tsan).
add_custom_target(kv_tsan_tests)
function(kv_tsan_test target)
  add_dependencies(kv_tsan_tests ${target})
endfunction()
