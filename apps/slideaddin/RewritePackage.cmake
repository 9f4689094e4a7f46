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
# The entries are written again in their order with one fixed time and no other attributes, so
# that two packages made of one build hold the same bytes.
find_program(PYTHON3 python3 REQUIRED)
execute_process(COMMAND "${PYTHON3}" -c "
import sys, zipfile
package, folder = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(package) as old:
    entries = [(info, old.read(info)) for info in old.infolist() if info.filename != 'install-folder']
with zipfile.ZipFile(package + '.new', 'w', zipfile.ZIP_DEFLATED) as new:
    for info, data in entries + [(zipfile.ZipInfo('install-folder'), (folder + '\\n').encode())]:
        entry = zipfile.ZipInfo(info.filename, (2000, 1, 1, 0, 0, 0))
        entry.external_attr = (0o40755 << 16) | 0x10 if info.is_dir() else 0o644 << 16
        new.writestr(entry, data, zipfile.ZIP_DEFLATED)
" "${package}" "${INSTALL_FOLDER}" RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  file(REMOVE "${package}.new")
  message(FATAL_ERROR "the package could not be packed again")
endif()
file(RENAME "${package}.new" "${package}")
file(WRITE "${INSTALLED}/system/slideaddin.install-folder" "${INSTALL_FOLDER}\n")
