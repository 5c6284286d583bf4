# kv_unit(<target> COMPONENT <Name> HEADERS <public headers>...)
#
# Makes a library of the tree a component of the Korvane package, called after its
# add_library and target_link_libraries:
#   - Korvane::<Name> names it inside the build as in the installed package;
#   - its users compile as C++20 and see only the public headers (HEADERS, relative to the
#     unit's folder), from include/korvane/ once installed, from the build folder's include/
#     inside the build; the unit's own sources and the tree's tests see the whole tree;
#   - it is installed and exported, with a pkg-config file korvane-<name>.pc;
#   - built shared (BUILD_SHARED_LIBS), it has a SONAME of the major version, and inline
#     functions stay inside each library.
# A public header includes only public headers: every unit's headers are compiled against the
# public folder alone when the tests are built, so a header missing from HEADERS is found at once.
#
# kv_program(<target>...): installs programs for users (the card, the players) in the
# programs' package.
set(KV_PUBLIC_INCLUDE "${PROJECT_BINARY_DIR}/include")
set(KV_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/korvane")
file(REMOVE_RECURSE "${KV_PUBLIC_INCLUDE}")
set_property(GLOBAL PROPERTY KV_UNITS "")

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
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$<$<BOOL:${BUILD_SHARED_LIBS}>:$ORIGIN>"
    KV_COMPONENT ${arg_COMPONENT})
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
    # A link, so that an edit of the header is seen at once.
    file(MAKE_DIRECTORY "${KV_PUBLIC_INCLUDE}/${dir}")
    file(CREATE_LINK "${header}" "${KV_PUBLIC_INCLUDE}/${rel}" SYMBOLIC)
    install(FILES "${header}" DESTINATION "${KV_INSTALL_INCLUDEDIR}/${dir}" COMPONENT dev)
    list(APPEND public "${rel}")
  endforeach()
  set_property(TARGET ${target} PROPERTY KV_PUBLIC_HEADERS "${public}")

  install(TARGETS ${target} EXPORT KorvaneTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY KV_UNITS ${target})
endfunction()

function(kv_program)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endfunction()
