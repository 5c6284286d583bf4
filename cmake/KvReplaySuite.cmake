# Replays one public suite through a fuzz target: cmake -DPROGRAM=<target> -DOPTIONS=<options>
# -DSUITE=<bmp|midi|wave> -DCORPUS=<configured folder> -P KvReplaySuite.cmake. The suites'
# folder is the environment's KV_CORPUS_DIR when set, else the configured one; without the
# suite, it says so (CTest counts the test as skipped).
if(DEFINED ENV{KV_CORPUS_DIR} AND NOT "$ENV{KV_CORPUS_DIR}" STREQUAL "")
  set(CORPUS "$ENV{KV_CORPUS_DIR}")
endif()
if(NOT IS_DIRECTORY "${CORPUS}/${SUITE}")
  message("the public ${SUITE} suite is not in ${CORPUS} (KV_CORPUS_DIR names the folder of the suites)")
  return()
endif()
execute_process(COMMAND "${PROGRAM}" ${OPTIONS} "${CORPUS}/${SUITE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed on ${CORPUS}/${SUITE}: ${result}")
endif()
