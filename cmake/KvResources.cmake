# kv_add_resources(<target> TYPE <type> NAME <name> FILE <file> [TYPE ... NAME ... FILE ...])
#
# Embeds files into an executable as program resources, found at run time by type and name
# (names and types compare without regard to case). The generated source is added to the
# executable itself so that the linker cannot drop the registration.
set(KV_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KvEmbed.cmake")

function(kv_add_resources target)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR rem "${n} % 6")
  if(NOT rem EQUAL 0)
    message(FATAL_ERROR "kv_add_resources: expected TYPE <t> NAME <n> FILE <f> triples")
  endif()
  set(index 0)
  while(index LESS n)
    math(EXPR i1 "${index} + 1")
    math(EXPR i3 "${index} + 3")
    math(EXPR i5 "${index} + 5")
    list(GET args ${i1} type)
    list(GET args ${i3} name)
    list(GET args ${i5} file)
    get_filename_component(file "${file}" ABSOLUTE)
    string(MAKE_C_IDENTIFIER "${target}_${type}_${name}" id)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/kvres/${id}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DTYPE=${type} -DNAME=${name} -DID=${id}
              -P "${KV_EMBED_SCRIPT}"
      DEPENDS "${file}" "${KV_EMBED_SCRIPT}"
      COMMENT "Embedding ${type} resource ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    math(EXPR index "${index} + 6")
  endwhile()
  target_link_libraries(${target} PRIVATE kv_platform_core)
endfunction()
