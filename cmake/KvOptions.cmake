# kv_build_options: what every target of this tree is compiled with, and nothing outside it
# (a program that adds the tree with add_subdirectory, or uses the installed package, gets none
# of it): warnings, warnings as errors, the debug information's level, the sanitizers, fuzzing
# instrumentation, and the repository root as include folder, so that the tree's own code and
# tests reach internal headers, which the libraries' users never see (after the generated
# headers that export what the tree's libraries share, see KvUnit.cmake).
add_library(kv_build_options INTERFACE)
target_include_directories(kv_build_options INTERFACE "${KV_SHARED_INCLUDE}" "${PROJECT_SOURCE_DIR}")
target_compile_options(kv_build_options INTERFACE -Wall -Wextra $<$<BOOL:${KV_WERROR}>:-Werror>)
if(KV_DEBUG_INFO STREQUAL "lines")
  target_compile_options(kv_build_options INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
elseif(NOT KV_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "KV_DEBUG_INFO is full or lines, not ${KV_DEBUG_INFO}")
endif()

set(kv_sanitizers "")
if(KV_SANITIZE)
  set(kv_sanitizers address,undefined)
  target_compile_options(kv_build_options INTERFACE -fno-sanitize-recover=undefined)
endif()
if(KV_TSAN)
  set(kv_sanitizers thread)
endif()
if(KV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for libFuzzer in every library; the fuzz targets add the fuzzer's main.
  set(kv_sanitizers fuzzer-no-link,address,undefined)
endif()
if(kv_sanitizers)
  target_compile_options(kv_build_options INTERFACE -fsanitize=${kv_sanitizers} -fno-omit-frame-pointer)
  target_link_options(kv_build_options INTERFACE -fsanitize=${kv_sanitizers})
endif()

# Every target made from here on (in this folder and below) links it; build-only, so it never
# appears in the exported package.
link_libraries($<BUILD_INTERFACE:kv_build_options>)
