# Run by the install step (and so by cpack) after the staged tree is copied: the staged programs
# and libraries carry the build's run path (the stage folder of this build, after $ORIGIN), which
# means nothing on another machine and would let whoever can create that folder there plant the
# libraries that the suite's programs load, as root during the package's configure step. Each ELF
# file keeps only the run-path entries that lie outside the build folder, $ORIGIN ones above all.
# Shared libraries and modules lose the executable bit (nothing runs them; they are loaded).
# Set by the caller: KAVRA_READELF (readelf), KAVRA_BUILD_FOLDER (the build folder) and
# KAVRA_PACKAGE_FOLDER (the suite's folder).
set(installed "$ENV{DESTDIR}${KAVRA_PACKAGE_FOLDER}")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${installed}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  if(file MATCHES "\\.so(\\.[0-9]+)*$")
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND "${KAVRA_READELF}" -d "${file}" OUTPUT_VARIABLE dynamic ERROR_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${KAVRA_READELF} could not read ${file}")
  endif()
  if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]")
    continue()
  endif()
  set(old "${CMAKE_MATCH_2}")
  string(REPLACE ":" ";" entries "${old}")
  set(kept "")
  foreach(entry IN LISTS entries)
    # Empty entries (the current folder) go as well.
    string(FIND "${entry}/" "${KAVRA_BUILD_FOLDER}/" at)
    if(entry STREQUAL "" OR at EQUAL 0)
      continue()
    endif()
    list(APPEND kept "${entry}")
  endforeach()
  string(REPLACE ";" ":" new "${kept}")
  if(new STREQUAL old)
    continue()
  elseif(new STREQUAL "")
    file(RPATH_REMOVE FILE "${file}")
  else()
    file(RPATH_CHANGE FILE "${file}" OLD_RPATH "${old}" NEW_RPATH "${new}")
  endif()
endforeach()
