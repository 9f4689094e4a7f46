# Makes the add-in's package of an installed copy of the stage name that copy as its install
# folder: system/slideaddin.oxt gets a new install-folder entry and system/slideaddin.install-folder
# the same line, so that neither names the build folder.
#   cmake -DINSTALLED=<the copy's folder as it is written now> [-DINSTALL_FOLDER=<its folder once
#         installed>] -P RewritePackage.cmake
# INSTALL_FOLDER defaults to INSTALLED (a copy used where it lies).
if(NOT INSTALLED)
  message(FATAL_ERROR "INSTALLED names no folder")
endif()
if(NOT INSTALL_FOLDER)
  set(INSTALL_FOLDER "${INSTALLED}")
endif()
set(package "${INSTALLED}/system/slideaddin.oxt")
if(NOT EXISTS "${package}")
  return()
endif()
string(RANDOM LENGTH 12 suffix)
set(work "${INSTALLED}/system/.slideaddin-${suffix}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${work}")
file(WRITE "${work}/install-folder" "${INSTALL_FOLDER}\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}.new" --format=zip . WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  file(REMOVE_RECURSE "${work}" "${package}.new")
  message(FATAL_ERROR "the package could not be packed again")
endif()
file(RENAME "${package}.new" "${package}")
file(REMOVE_RECURSE "${work}")
file(WRITE "${INSTALLED}/system/slideaddin.install-folder" "${INSTALL_FOLDER}\n")
