# The installed package, made from the units that kv_unit() registered (included last by the
# top CMakeLists.txt, when every unit is known): the exported CMake package, a pkg-config file
# per unit and korvane.pc for all of them, and the Debian packages (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(KV_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Korvane")
set(KV_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# pkg-config modules of the libraries' dependencies, by the prefix of their imported target.
set(KV_PC_MODULES SDL2=sdl2 FLUIDSYNTH=fluidsynth FREETYPE=freetype2 HARFBUZZ=harfbuzz
                  FONTCONFIG=fontconfig ALSA=alsa ZLIB=zlib AVFORMAT=libavformat AVCODEC=libavcodec
                  AVUTIL=libavutil SWSCALE=libswscale SWRESAMPLE=libswresample)

kv_share_internal_headers()
get_property(kv_units GLOBAL PROPERTY KV_UNITS)
set(KV_COMPONENTS "")
foreach(unit IN LISTS kv_units)
  get_target_property(component ${unit} KV_COMPONENT)
  list(APPEND KV_COMPONENTS ${component})
endforeach()

# What the packages hold, and nothing else: cmake --build <folder> --target kv_package.
get_property(kv_programs GLOBAL PROPERTY KV_PROGRAM_TARGETS)
add_custom_target(kv_package)
add_dependencies(kv_package ${kv_units} ${kv_programs})

if(KV_INSTALL)
  install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION "${KV_CMAKE_DIR}" COMPONENT dev)
  configure_package_config_file(cmake/KorvaneConfig.cmake.in
    "${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake" INSTALL_DESTINATION "${KV_CMAKE_DIR}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake"
                "${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake"
                cmake/KvResources.cmake cmake/KvEmbed.cmake
          DESTINATION "${KV_CMAKE_DIR}" COMPONENT dev)
endif()

# pkg-config: korvane-<component>.pc for each unit, korvane.pc for all.
file(RELATIVE_PATH KV_PC_TO_PREFIX "/root/${KV_PC_DIR}" "/root")
string(REGEX REPLACE "/$" "" KV_PC_TO_PREFIX "${KV_PC_TO_PREFIX}")
function(kv_pc_name dep out)
  set(name "")
  if(TARGET ${dep})
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    get_target_property(component ${dep} KV_COMPONENT)
    if(component)
      string(TOLOWER "korvane-${component}" name)
    endif()
  endif()
  if(dep MATCHES "^PkgConfig::(.*)$")
    set(prefix ${CMAKE_MATCH_1})
    foreach(module IN LISTS KV_PC_MODULES)
      if(module MATCHES "^${prefix}=(.*)$")
        set(name ${CMAKE_MATCH_1})
      endif()
    endforeach()
  elseif(dep STREQUAL "JPEG::JPEG")
    set(name libjpeg)
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(kv_all_pc "")
foreach(unit IN LISTS kv_units)
  get_target_property(component ${unit} KV_COMPONENT)
  get_target_property(output ${unit} OUTPUT_NAME)
  get_target_property(direct ${unit} LINK_LIBRARIES)
  get_target_property(interface ${unit} INTERFACE_LINK_LIBRARIES)
  set(requires "")
  set(requires_private "")
  set(libs "-L\${libdir} -l${output}")
  foreach(dep IN LISTS direct)
    if(dep MATCHES "^\\$<")
      continue()
    endif()
    if(dep STREQUAL "Threads::Threads")
      string(APPEND libs " -pthread")
      continue()
    endif()
    kv_pc_name(${dep} name)
    if(NOT name)
      message(FATAL_ERROR "kv_unit ${unit}: no pkg-config name for its dependency ${dep}")
    endif()
    if(dep IN_LIST interface)
      list(APPEND requires ${name})
    else()
      list(APPEND requires_private ${name})
    endif()
  endforeach()
  # A shared library brings its own private dependencies; a static one needs them all linked
  # into the program, with no --static needed.
  if(NOT BUILD_SHARED_LIBS)
    list(APPEND requires ${requires_private})
  endif()
  string(TOLOWER "korvane-${component}" KV_PC_NAME)
  set(KV_PC_DESCRIPTION "Korvane ${component} component")
  list(JOIN requires ", " KV_PC_REQUIRES)
  set(KV_PC_LIBS "${libs}")
  configure_file(cmake/korvane.pc.in "${PROJECT_BINARY_DIR}/package/${KV_PC_NAME}.pc" @ONLY)
  if(KV_INSTALL)
    install(FILES "${PROJECT_BINARY_DIR}/package/${KV_PC_NAME}.pc" DESTINATION "${KV_PC_DIR}"
            COMPONENT dev)
  endif()
  list(APPEND kv_all_pc ${KV_PC_NAME})
endforeach()
set(KV_PC_NAME korvane)
set(KV_PC_DESCRIPTION "Korvane multimedia components: all of them")
list(JOIN kv_all_pc ", " KV_PC_REQUIRES)
set(KV_PC_LIBS "")
configure_file(cmake/korvane.pc.in "${PROJECT_BINARY_DIR}/package/korvane.pc" @ONLY)
if(KV_INSTALL)
  install(FILES "${PROJECT_BINARY_DIR}/package/korvane.pc" DESTINATION "${KV_PC_DIR}" COMPONENT dev)
endif()

if(KV_INSTALL)
  # Debian packages: the run-time libraries, their development files, the programs. Each holds
  # its copyright and changelog; the programs' manual pages come from kv_man_page.
  set(kv_default_maintainer "Korvane developers <korvane-devel@korvane.org>")
  if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(kv_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    string(STRIP "${kv_default_maintainer}" kv_default_maintainer)
  endif()
  set(KV_DEB_MAINTAINER "${kv_default_maintainer}" CACHE STRING
      "Maintainer of the Debian packages, \"Name <address>\" (default from DEBFULLNAME and DEBEMAIL)")
  set(KV_LICENSE "other" CACHE STRING "Short licence name in the packages' copyright file")
  set(KV_LICENSE_TEXT "No licence has been published for this software yet; all rights are reserved by its authors." CACHE STRING
      "Licence text in the packages' copyright file")
  set(KV_RUNTIME_PACKAGE libkorvane${PROJECT_VERSION_MAJOR})
  string(TIMESTAMP KV_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(kv_deb "${PROJECT_BINARY_DIR}/package/debian")
  configure_file(cmake/debian/copyright.in "${kv_deb}/copyright" @ONLY)
  configure_file(cmake/debian/changelog.in "${kv_deb}/changelog" @ONLY)
  configure_file(cmake/debian/libkorvane.lintian-overrides.in "${kv_deb}/${KV_RUNTIME_PACKAGE}" @ONLY)
  file(ARCHIVE_CREATE OUTPUT "${kv_deb}/changelog.gz" PATHS "${kv_deb}/changelog" FORMAT raw COMPRESSION GZip
       COMPRESSION_LEVEL 9 MTIME 0)
  set(kv_doc_packages runtime=${KV_RUNTIME_PACKAGE} dev=libkorvane-dev programs=korvane)
  foreach(entry IN LISTS kv_doc_packages)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    install(FILES "${kv_deb}/copyright" "${kv_deb}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component})
  endforeach()
  if(BUILD_SHARED_LIBS)
    install(FILES "${kv_deb}/${KV_RUNTIME_PACKAGE}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
            COMPONENT runtime)
  endif()

  set(CPACK_PACKAGE_NAME korvane)
  set(CPACK_PACKAGE_VENDOR "Korvane")
  set(CPACK_PACKAGE_CONTACT "${KV_DEB_MAINTAINER}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev programs)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Stripped programs and libraries (the linker gives each a build id); shlibs and the ldconfig
  # trigger for the shared libraries; control files with the permissions dpkg expects.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KV_RUNTIME_PACKAGE})
  if(BUILD_SHARED_LIBS)
    # The shlibs file is written here rather than by CPack, whose own adds ldconfig calls to
    # the maintainer scripts where the trigger already runs it.
    set(kv_shlibs "")
    foreach(unit IN LISTS kv_units)
      get_target_property(output ${unit} OUTPUT_NAME)
      string(APPEND kv_shlibs "lib${output} ${PROJECT_VERSION_MAJOR} ${KV_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
    endforeach()
    file(WRITE "${kv_deb}/shlibs" "${kv_shlibs}")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${kv_deb}/shlibs" "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
  endif()
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkorvane-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME korvane)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
  # Each package's description: its synopsis (under 80 characters), then the long text.
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Korvane multimedia components (run-time libraries)
The shared libraries of the Korvane components: a MIDI sequencer, a sound
player, a 2D sprite renderer with blend effects, a 3D renderer with its model
format and visual controls, on a platform layer over SDL2, FluidSynth,
FreeType and ALSA.")
  set(CPACK_COMPONENT_DEV_DESCRIPTION "Korvane multimedia components (development files)
Headers, the CMake package Korvane and pkg-config files of the Korvane
components, for programs that use the MIDI sequencer, the sound player, the
2D and 3D renderers or the controls.")
  set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "New Year greeting card and command-line tools of the Korvane components
An animated New Year greeting card with its tune, and the tools of the
Korvane components: a MIDI player, a WAVE player, a 3D model converter and a
model viewer.")
  # The fonts the library's face names resolve to and the GM SoundFont of its soft synth are
  # part of what it needs at run time.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libsdl2-2.0-0, libfluidsynth3, libjpeg62-turbo, libfreetype6, libharfbuzz0b, libfontconfig1, libasound2, zlib1g, libavformat59, libavcodec59, libavutil57, libswscale6, libswresample4, libstdc++6, libgcc-s1, libc6, fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-liberation, fonts-urw-base35, timgm6mb-soundfont | fluid-soundfont-gm")
  set(kv_exact "(= ${PROJECT_VERSION})")
  if(BUILD_SHARED_LIBS)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkorvane${PROJECT_VERSION_MAJOR} ${kv_exact}")
  else()
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
      "pkg-config, libsdl2-dev, libfluidsynth-dev, libjpeg62-turbo-dev, libfreetype-dev, libharfbuzz-dev, libfontconfig-dev, libasound2-dev, zlib1g-dev, libavformat-dev, libavcodec-dev, libavutil-dev, libswscale-dev, libswresample-dev")
  endif()
  # The card player reads TOML; the model converter and viewer import and export through assimp
  # and decode textures with SDL_image.
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
    "libkorvane${PROJECT_VERSION_MAJOR} ${kv_exact}, libtomlplusplus3, libassimp5, libsdl2-image-2.0-0, libstdc++6, libgcc-s1, libc6")
  include(CPack)
endif()

# With the tests: each unit's public headers compile on their own, from the public folder alone
# (what an installed program sees), so a public header that needs a header left out of HEADERS
# breaks the build at once.
if(KV_BUILD_TESTS)
  add_custom_target(kv_public_headers ALL)
  foreach(unit IN LISTS kv_units)
    get_target_property(headers ${unit} KV_PUBLIC_HEADERS)
    set(text "// Generated: the public headers of ${unit}.\n")
    foreach(header IN LISTS headers)
      string(APPEND text "#include \"${header}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/package/headers_${unit}.cpp" CONTENT "${text}")
    add_library(kv_headers_${unit} OBJECT "${PROJECT_BINARY_DIR}/package/headers_${unit}.cpp")
    set_property(TARGET kv_headers_${unit} PROPERTY LINK_LIBRARIES ${unit})
    target_compile_options(kv_headers_${unit} PRIVATE -Wall -Wextra)
    add_dependencies(kv_public_headers kv_headers_${unit})
  endforeach()
endif()
