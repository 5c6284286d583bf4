# kv_unit(<target> COMPONENT <Name> HEADERS <public headers>...)
#
# Makes a library of the tree a component of the Korvane package, called after its
# add_library and target_link_libraries:
#   - Korvane::<Name> names it inside the build as in the installed package;
#   - its users compile as C++20 and see only the public headers (HEADERS, relative to the
#     unit's folder), from include/korvane/ once installed, from the build folder's include/
#     inside the build; the unit's own sources and the tree's tests see the whole tree;
#   - it is installed and exported, with a pkg-config file korvane-<name>.pc;
#   - built shared (BUILD_SHARED_LIBS), it has a SONAME of the major version, and without the
#     tests (which reach internal functions) it exports only what the public headers declare,
#     and what headers shared with the tree's other libraries and programs declare.
# A public header includes only public headers: every unit's headers are compiled against the
# public folder alone when the tests are built, so a header missing from HEADERS is found at once.
#
# How the export works: inside the build, a public header is reached through a generated header
# of the same name in the build folder's include/, which includes it between
# `#pragma GCC visibility push(default)` and `pop`; the libraries are compiled with hidden
# visibility. A header of one library that another library or a program of the tree includes
# gets such a generated header too, in include-shared/ (found by kv_build_options before the
# tree itself; kv_share_internal_headers() finds them, at the end of the configuration).
#
# kv_program(<target>...): installs programs for users (the card, the players) in the
# programs' package.
set(KV_PUBLIC_INCLUDE "${PROJECT_BINARY_DIR}/include")
set(KV_SHARED_INCLUDE "${PROJECT_BINARY_DIR}/include-shared")
set(KV_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/korvane")
set_property(GLOBAL PROPERTY KV_UNITS "")
set_property(GLOBAL PROPERTY KV_GENERATED_HEADERS "")
if(BUILD_SHARED_LIBS AND NOT KV_BUILD_TESTS)
  set(KV_HIDDEN_SYMBOLS ON)
else()
  set(KV_HIDDEN_SYMBOLS OFF)
endif()

# Writes <folder>/<rel>, a header that includes the tree's <rel> with default visibility.
# Rewritten only when its text changes, so a new configuration rebuilds nothing.
function(kv_visible_header folder rel)
  if(IS_SYMLINK "${folder}/${rel}")
    file(REMOVE "${folder}/${rel}")  # left by an older configuration; never write through it
  endif()
  file(CONFIGURE OUTPUT "${folder}/${rel}" CONTENT
"// Generated from ${rel}: its declarations are exported from the shared libraries.
#pragma GCC visibility push(default)
#include \"${PROJECT_SOURCE_DIR}/${rel}\"
#pragma GCC visibility pop
" @ONLY)
  set_property(GLOBAL APPEND PROPERTY KV_GENERATED_HEADERS "${folder}/${rel}")
endfunction()

function(kv_unit target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "HEADERS")
  if(NOT arg_COMPONENT OR NOT arg_HEADERS)
    message(FATAL_ERROR "kv_unit(${target}): COMPONENT and HEADERS are required")
  endif()
  string(TOLOWER "${arg_COMPONENT}" lower)
  add_library(Korvane::${arg_COMPONENT} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${arg_COMPONENT}
    OUTPUT_NAME korvane-${lower}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    POSITION_INDEPENDENT_CODE ${BUILD_SHARED_LIBS}
    INSTALL_RPATH "$<$<BOOL:${BUILD_SHARED_LIBS}>:$ORIGIN>"
    KV_COMPONENT ${arg_COMPONENT})
  if(KV_HIDDEN_SYMBOLS)
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${KV_PUBLIC_INCLUDE}>" "$<INSTALL_INTERFACE:${KV_INSTALL_INCLUDEDIR}>")

  set(public "")
  foreach(header IN LISTS arg_HEADERS)
    cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "kv_unit(${target}): no header ${header}")
    endif()
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE rel)
    cmake_path(GET rel PARENT_PATH dir)
    kv_visible_header("${KV_PUBLIC_INCLUDE}" "${rel}")
    if(KV_INSTALL)
      install(FILES "${header}" DESTINATION "${KV_INSTALL_INCLUDEDIR}/${dir}" COMPONENT dev)
    endif()
    list(APPEND public "${rel}")
  endforeach()
  set_property(TARGET ${target} PROPERTY KV_PUBLIC_HEADERS "${public}")
  set_property(GLOBAL APPEND PROPERTY KV_PUBLIC_HEADER_LIST ${public})

  if(KV_INSTALL)
    install(TARGETS ${target} EXPORT KorvaneTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_UNITS ${target})
endfunction()

function(kv_program)
  if(KV_INSTALL)
    install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_PROGRAM_TARGETS ${ARGN})
  foreach(target IN LISTS ARGN)
    kv_man_page(${target})
  endforeach()
endfunction()

# The manual page of an installed program (<name>.1.gz), made at build time from its --help and
# --version (cmake/KvManPage.cmake, help2man), so the options have one source. Not in the
# instrumented builds, whose programs serve the tests.
function(kv_man_page target)
  if(NOT KV_INSTALL OR NOT KV_HELP2MAN OR KV_SANITIZE OR KV_TSAN OR KV_FUZZ)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${name}.1.gz")
  add_custom_command(OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DHELP2MAN=${KV_HELP2MAN}"
            "-DOUTPUT=${page}" -P "${PROJECT_SOURCE_DIR}/cmake/KvManPage.cmake"
    DEPENDS ${target} "${PROJECT_SOURCE_DIR}/cmake/KvManPage.cmake"
    COMMENT "Writing the manual page of ${name}" VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS "${page}")
  install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
  set_property(GLOBAL APPEND PROPERTY KV_PROGRAM_TARGETS ${target}_man)
endfunction()

# The tree's headers that a file includes, directly ("..." includes from the repository root).
function(kv_direct_includes file out)
  get_property(known GLOBAL PROPERTY "KV_INCLUDES_${file}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "KV_INCLUDES_${file}")
  else()
    set(result "")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^\"]+)\"")
        set(rel "${CMAKE_MATCH_1}")
        if(EXISTS "${PROJECT_SOURCE_DIR}/${rel}")
          list(APPEND result "${rel}")
        endif()
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY "KV_INCLUDES_${file}" "${result}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The tree's headers that a target's sources include, at any depth.
function(kv_target_headers target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(work "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE)
    if(EXISTS "${source}")
      list(APPEND work "${source}")
    endif()
  endforeach()
  set(seen "")
  while(work)
    list(POP_FRONT work file)
    kv_direct_includes("${file}" includes)
    foreach(rel IN LISTS includes)
      if(NOT rel IN_LIST seen)
        list(APPEND seen "${rel}")
        list(APPEND work "${PROJECT_SOURCE_DIR}/${rel}")
      endif()
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The targets made in a folder and below.
function(kv_targets_below dir out)
  get_property(result DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    kv_targets_below("${child}" more)
    list(APPEND result ${more})
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Every internal header that the sources of two or more of the libraries and programs (card/,
# tools/) include gets its generated header in include-shared/; generated headers nothing asks
# for any more are removed.
function(kv_share_internal_headers)
  get_property(units GLOBAL PROPERTY KV_UNITS)
  set(programs "")
  foreach(dir IN ITEMS card tools)
    if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt" AND (KV_BUILD_PROGRAMS OR KV_BUILD_TESTS))
      kv_targets_below("${PROJECT_SOURCE_DIR}/${dir}" targets)
      foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
          list(APPEND programs ${target})
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(public GLOBAL PROPERTY KV_PUBLIC_HEADER_LIST)
  set(all "")
  set(shared "")
  foreach(target IN LISTS units programs)
    kv_target_headers(${target} headers)
    foreach(rel IN LISTS headers)
      if(rel IN_LIST public)
        continue()
      endif()
      if(rel IN_LIST all)
        list(APPEND shared "${rel}")
      else()
        list(APPEND all "${rel}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES shared)
  foreach(rel IN LISTS shared)
    kv_visible_header("${KV_SHARED_INCLUDE}" "${rel}")
  endforeach()
  get_property(wanted GLOBAL PROPERTY KV_GENERATED_HEADERS)
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${KV_PUBLIC_INCLUDE}/*" "${KV_SHARED_INCLUDE}/*")
  foreach(file IN LISTS present)
    if(NOT file IN_LIST wanted)
      file(REMOVE "${file}")
    endif()
  endforeach()
endfunction()
