# Run as a test (cmake -P): configures, without building, the configuration scripts/run ships in a
# scratch folder and checks that the tested build compiles the same way: the same compilers, build
# type and compiler flags in both CMakeCache.txt.
#   -DSOURCE=<source folder> -DBUILD=<the tested build folder> -DSCRATCH=<a folder to configure in>
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KAVRA_CONFIGURE_ONLY=1 KAVRA_BUILD_DIR=${SCRATCH}
    ${SOURCE}/scripts/build --release
  RESULT_VARIABLE configured
  ERROR_VARIABLE errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "scripts/build --release could not configure ${SCRATCH}: ${errors}")
endif()

set(keys CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS
  CMAKE_C_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELEASE CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
  CMAKE_INTERPROCEDURAL_OPTIMIZATION KAVRA_SANITIZE KAVRA_UNITY KAVRA_LLD)
set(differences "")
foreach(key ${keys})
  foreach(side tested shipped)
    if(side STREQUAL tested)
      load_cache("${BUILD}" READ_WITH_PREFIX tested_ ${key})
    else()
      load_cache("${SCRATCH}" READ_WITH_PREFIX shipped_ ${key})
    endif()
  endforeach()
  if(NOT "${tested_${key}}" STREQUAL "${shipped_${key}}")
    string(APPEND differences "\n  ${key}: tested \"${tested_${key}}\", shipped \"${shipped_${key}}\"")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(differences)
  message(FATAL_ERROR "The tested build is not built as scripts/run ships:${differences}")
endif()
load_cache("${BUILD}" READ_WITH_PREFIX tested_ CMAKE_BUILD_TYPE)
message(STATUS "The tested build compiles as scripts/run ships (${tested_CMAKE_BUILD_TYPE})")
