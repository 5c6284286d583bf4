# korvane_add_resources(<target> TYPE <type> NAME <name> FILE <file> [TYPE ... NAME ... FILE ...])
#
# Embeds files into an executable as program resources, found at run time by type and name
# (names and types compare without regard to case) with kvplatform::FindResource or
# TResourceStream. The generated source is added to the executable itself so that the linker
# cannot drop the registration, and the executable is linked with Korvane::Core, which holds
# the resource table. Works in this tree and, installed with the package, in any project;
# kv_add_resources is the same function under its older name.
function(korvane_add_resources target)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KvEmbed.cmake")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR rem "${n} % 6")
  if(n EQUAL 0 OR NOT rem EQUAL 0)
    message(FATAL_ERROR "korvane_add_resources: expected TYPE <t> NAME <n> FILE <f> triples")
  endif()
  set(index 0)
  while(index LESS n)
    math(EXPR i1 "${index} + 1")
    math(EXPR i3 "${index} + 3")
    math(EXPR i5 "${index} + 5")
    list(GET args ${index} k0)
    math(EXPR i2 "${index} + 2")
    math(EXPR i4 "${index} + 4")
    list(GET args ${i2} k2)
    list(GET args ${i4} k4)
    if(NOT k0 STREQUAL "TYPE" OR NOT k2 STREQUAL "NAME" OR NOT k4 STREQUAL "FILE")
      message(FATAL_ERROR "korvane_add_resources: expected TYPE <t> NAME <n> FILE <f> triples")
    endif()
    list(GET args ${i1} type)
    list(GET args ${i3} name)
    list(GET args ${i5} file)
    get_filename_component(file "${file}" ABSOLUTE)
    string(MAKE_C_IDENTIFIER "${target}_${type}_${name}" id)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/kvres/${id}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DTYPE=${type} -DNAME=${name} -DID=${id}
              -P "${script}"
      DEPENDS "${file}" "${script}"
      COMMENT "Embedding ${type} resource ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    math(EXPR index "${index} + 6")
  endwhile()
  # Through the property rather than target_link_libraries, so that the caller may use either
  # form of target_link_libraries for its own links.
  set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES Korvane::Core)
endfunction()

macro(kv_add_resources)
  korvane_add_resources(${ARGV})
endmacro()
