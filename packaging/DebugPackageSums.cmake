# Run by cpack after it made the packages: the debug symbols package (.ddeb) comes with a control
# member whose md5sums name each file by its path in cpack's staging folder; dpkg wants it
# relative to the root. The control member is written again with those paths, in the order, modes
# and time stamps cpack gives it, and the package then depends on the exact version of the package
# whose files it describes and comes from its source. Its documentation folder is a link to that
# package's (its copyright and changelog), added to the data member.
find_program(KAVRA_AR NAMES ar REQUIRED)
find_program(KAVRA_TAR NAMES tar REQUIRED)
find_program(KAVRA_GZIP NAMES gzip REQUIRED)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set for the debug symbols package")
endif()

function(kavra_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${status} ${error}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(name "${package}" NAME)
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/sums-${name}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/control")
  kavra_run(${KAVRA_AR} x "${package}" WORKING_DIRECTORY "${work}")
  foreach(member debian-binary control.tar.gz data.tar.gz)
    if(NOT EXISTS "${work}/${member}")
      message(FATAL_ERROR "${name} has no ${member}")
    endif()
  endforeach()
  kavra_run(${KAVRA_TAR} -xzf "${work}/control.tar.gz" -C "${work}/control")
  execute_process(COMMAND ${KAVRA_TAR} -tzf "${work}/control.tar.gz" OUTPUT_VARIABLE members
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list the control member of ${name}")
  endif()
  string(REPLACE "\n" ";" members "${members}")
  file(READ "${work}/control/md5sums" sums)
  string(REGEX REPLACE "([0-9a-f]+  )/[^\n]*/_CPack_Packages/[^/\n]+/[^/\n]+/[^/\n]+/" "\\1" fixed "${sums}")
  if(fixed STREQUAL sums)
    file(REMOVE_RECURSE "${work}")
    continue()
  endif()
  file(WRITE "${work}/control/md5sums" "${fixed}")
  # The package it describes: this one's name without "-dbgsym", at this one's version.
  file(READ "${work}/control/control" control)
  string(REGEX MATCH "\nVersion: ([^\n]+)" found "\n${control}")
  set(version "${CMAKE_MATCH_1}")
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)-dbgsym\n" found "${control}")
  set(main "${CMAKE_MATCH_2}")
  if(version STREQUAL "" OR main STREQUAL "")
    message(FATAL_ERROR "${name}: no Package or Version in its control file")
  endif()
  string(REGEX REPLACE "\nDepends: [^\n]*" "" control "${control}")
  string(REGEX REPLACE "(^|\n)(Package: [^\n]+\n)" "\\1\\2Source: ${main}\n" control "${control}")
  string(REGEX REPLACE "\nVersion: ([^\n]+)\n" "\nVersion: \\1\nDepends: ${main} (= ${version})\n" control "${control}")
  file(WRITE "${work}/control/control" "${control}")
  # The data member again with the documentation link, its members sorted by name.
  file(MAKE_DIRECTORY "${work}/data")
  kavra_run(${KAVRA_TAR} -xzf "${work}/data.tar.gz" -C "${work}/data")
  file(MAKE_DIRECTORY "${work}/data/usr/share/doc")
  file(CREATE_LINK "${main}" "${work}/data/usr/share/doc/${main}-dbgsym" SYMBOLIC)
  execute_process(
    COMMAND ${KAVRA_TAR} -cf - --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
      --mode=go-w -C "${work}/data" ./usr
    COMMAND ${KAVRA_GZIP} -9n
    OUTPUT_FILE "${work}/data.tar.gz" RESULTS_VARIABLE status)
  if(NOT status STREQUAL "0;0")
    message(FATAL_ERROR "cannot write the data member of ${name}: ${status}")
  endif()
  # Members in cpack's order, owned by root, with the package's time stamp; gzip without a name
  # or a time of its own.
  execute_process(
    COMMAND ${KAVRA_TAR} -cf - --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner
      --mtime=@${epoch} --mode=u=rw,go=r -C "${work}/control" ${members}
    COMMAND ${KAVRA_GZIP} -9n
    OUTPUT_FILE "${work}/control.tar.gz.new" RESULTS_VARIABLE status)
  if(NOT status STREQUAL "0;0")
    message(FATAL_ERROR "cannot write the control member of ${name}: ${status}")
  endif()
  file(RENAME "${work}/control.tar.gz.new" "${work}/control.tar.gz")
  file(REMOVE "${package}")
  kavra_run(${KAVRA_AR} rcD "${package}" debian-binary control.tar.gz data.tar.gz WORKING_DIRECTORY "${work}")
  file(REMOVE_RECURSE "${work}")
endforeach()
