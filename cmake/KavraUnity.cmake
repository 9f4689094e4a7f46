# Unity builds of the big libraries and of the test programs: their sources compile in batches
# of eight, which saves parsing the same headers once per file (KAVRA_UNITY, on by default). A file whose file-local
# names or macros clash with another's in a batch stays on its own: files that read glib's
# headers (whose TRUE and FALSE macros clash with the window layer's constants) and those that
# give a file-local helper a name another file of the batch uses too.

# The batches are written here rather than by CMake's own unity builds: CMake names each source
# of a batch by its absolute path, so a batch compiled in one checkout differs from the same batch
# in another, and the compiler cache could never serve a second checkout (CI's fresh clone after a
# developer's build). A batch here includes its sources by their paths relative to the batch file.

# kavra_unity(<target> [source files compiled on their own...]): marks the target for batches; the
# batches are made by kavra_write_batches once every target and source property is set.
function(kavra_unity target)
  if(NOT KAVRA_UNITY OR NOT TARGET ${target})
    return()
  endif()
  set_property(TARGET ${target} PROPERTY KAVRA_UNITY_BATCHES 8)
  set_property(GLOBAL APPEND PROPERTY KAVRA_UNITY_TARGETS ${target})
  # In a batch every source is an included file, so GCC takes a class of a source file whose
  # fields use that file's anonymous namespace for a header's class.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  set(alone)
  foreach(file ${ARGN})
    list(APPEND alone ${dir}/${file})
  endforeach()
  if(alone)
    set_source_files_properties(${alone} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Replaces the C++ sources of every marked target by batches (of eight, sixteen for tests), in the order the target
# lists them. A source stays alone when it is marked so, or when it has compile settings of its
# own (options, definitions, flags or include folders), which a batch could not keep.
function(kavra_write_batches)
  get_property(targets GLOBAL PROPERTY KAVRA_UNITY_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(target ${targets})
    get_target_property(size ${target} KAVRA_UNITY_BATCHES)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    set(batch_dir ${binary_dir}/CMakeFiles/${target}.dir/Batches)
    set(kept)
    set(batch)
    set(count 0)
    set(index 0)
    foreach(source ${sources} "")
      set(take FALSE)
      if(source MATCHES "\\.(cpp|cxx|cc)$" AND NOT source MATCHES "^\\$<")
        set(take TRUE)
        # A relative name would be looked up in this folder, not the target's.
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS
            COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
          get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
          if(value AND NOT value STREQUAL "NOTFOUND")
            set(take FALSE)
          endif()
        endforeach()
      endif()
      if(take)
        file(RELATIVE_PATH relative ${batch_dir} ${path})
        string(APPEND batch "#include \"${relative}\"\n")
        math(EXPR count "${count} + 1")
      elseif(NOT source STREQUAL "")
        list(APPEND kept ${source})
      endif()
      if(count EQUAL size OR (source STREQUAL "" AND count GREATER 0))
        set(file ${batch_dir}/batch_${index}.cxx)
        # Written only when it changes, so that a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${file} CONTENT "${batch}" @ONLY)
        list(APPEND kept ${file})
        set(batch)
        set(count 0)
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  endforeach()
endfunction()

# The native controls (one file a control, each with its own file-local state and painting
# helpers of the same names) compile one by one.
file(GLOB kavra_control_sources RELATIVE ${PROJECT_SOURCE_DIR}/platform CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/ui/controls/*.cpp)
kavra_unity(kplatform ${kavra_control_sources}
  base/folders.cpp
  gfx/codec_jpeg.cpp gfx/dc.cpp gfx/gdiplus.cpp gfx/print.cpp
  ui/display.cpp ui/window_state.cpp ui/x11/backend.cpp)
# The static libraries too. A program that links one takes from it only the objects that define
# what the program uses, now whole batches. The core's object and the application run loop (the
# one file that reaches it) stay alone: the core's object calls the export file that only the
# core library and the bus peer programs link.
kavra_unity(kdklib src/KDKLocaleXMLDocument.cpp)
kavra_unity(appshell)
kavra_unity(kavrartf)
kavra_unity(docmodel_impl)
kavra_unity(kavracore_impl src/KOSCoreImpl.cpp src/KOSApplicationRun.cpp)
# In the modules' libraries a file that gives a file-local helper a name another file of the
# library uses too stays alone, and so does the graphics module's object, whose class name every
# module's object shares (a test program that links two libraries would get both).
kavra_unity(stylusmgr_impl)
kavra_unity(barwire_impl)
kavra_unity(framekit_impl controls/KWSFormattedEditWindowImpl.cpp dialogs/KWSModalDialogWindowImpl.cpp)
kavra_unity(paintkit_impl KGSModule.cpp context/KGSMetafileGraphicsImpl.cpp metafile/KGSMetafileHelpers.cpp)
kavra_unity(canvasedit_impl src/helpers/KOMPaste.cpp src/views/KSASinglePageInput.cpp)
kavra_unity(kavracore_system_impl src/KCESystemApplication.cpp)
kavra_unity(pointerbridge_impl)
kavra_unity(basewire_impl)
kavra_unity(basestation_impl)
kavra_unity(tools_impl)
kavra_unity(notebook_impl)
kavra_unity(meetshare_impl)
kavra_unity(streamfeed_impl)
kavra_unity(mediakit_impl src/KMSMultimediaFactoryImpl.cpp)
kavra_unity(slatelink_impl)

# Test programs: every file reads GoogleTest and the headers of the part under test, which takes
# most of an unoptimised compile, so their batches hold sixteen files (a batch of sixteen compiles
# in about the time of eight files one by one). Files that give a file-local helper or fixture a
# name another file of the program uses too compile alone.
kavra_unity(paintkit_tests tests/graphics_test.cpp tests/group_test.cpp tests/metafile_test.cpp
  tests/metafile_graphics_test.cpp tests/richtext_test.cpp)
kavra_unity(framekit_tests tests/control_edit_test.cpp tests/control_grid_test.cpp
  tests/control_image_test.cpp tests/control_text_test.cpp tests/control_toolbar_test.cpp
  tests/dialog_modeless_test.cpp tests/window_routing_test.cpp)
kavra_unity(kplatform_tests tests/registry_test.cpp)
kavra_unity(kplatform_ui_tests ui/tests/controls_listview_test.cpp ui/tests/controls_richedit_test.cpp
  ui/tests/controls_tab_test.cpp
  ui/tests/controls_toolbar_test.cpp ui/tests/controls_treeview_test.cpp ui/tests/dragdrop_test.cpp
  ui/tests/menu_popup_test.cpp)
kavra_unity(kplatform_x11_tests ui/x11tests/menu_x11_test.cpp ui/x11tests/tray_x11_test.cpp
  ui/x11tests/x11_test.cpp)
kavra_unity(framekit_x11_tests x11tests/tab_dialog_x11_test.cpp)
kavra_unity(capture_road_tests tests/e2e/core_restart_test.cpp)
kavra_unity(kavracore_tests tests/event_delivery_test.cpp tests/event_test.cpp tests/file_system_test.cpp
  tests/loader_test.cpp
  tests/system_object_test.cpp tests/xml_model_test.cpp tests/xml_parse_test.cpp)
kavra_unity(canvasedit_helpers_tests tests/helpers/file_types_test.cpp
  tests/helpers/print_page_test.cpp)
kavra_unity(plugincatalog_impl src/KCMAboutWindow.cpp src/KCMSplashWindow.cpp
  src/KCMComponentManagerUpdate.cpp)
kavra_unity(packstore_impl packstore/src/KICLocalRepositoryImpl.cpp)
kavra_unity(padregions_impl src/KCSLocatingState.cpp)
kavra_unity(quizcodec_impl src/KOMVoteQuestionBlock.cpp)
kavra_unity(gradebook_impl src/KSAGradebookTransfer.cpp src/KSAAddSessionDlg.cpp
  src/KSAGradebookCallbacks.cpp src/KSAGradebookEvents.cpp src/KSAGradebookViews.cpp
  src/KSAInformationPanel.cpp src/KSAGridInput.cpp)
kavra_unity(gallery_impl src/KSASearchWindow.cpp)
kavra_unity(slideaddin_impl src/KVMPowerPointPlugin.cpp)
kavra_unity(view_impl src/KSADocumentCameraWindow.cpp)
kavra_unity(pollengine_impl src/KVMQuestionImpl.cpp src/KVMSessionImpl.cpp
  src/serializers/KVMDatabaseSerializerImpl.cpp src/serializers/KVMReportSerializerImpl.cpp
  src/serializers/KVMStudentListSerializerImpl.cpp)
kavra_unity(pollscreen_impl src/KVMVoteViewManagerImpl.cpp src/KVMVoteViewResults.cpp
  src/KVMVoteViewSelfPacedPrint.cpp src/windows/KVMSelectClassDlg.cpp
  src/windows/KVMVoteViewResultDisplays.cpp src/windows/KVMVoteViewResultsWindow.cpp
  src/windows/KVMVoteViewSelfPacedWindow.cpp src/windows/KVMVoteViewTimerWindow.cpp
  src/windows/KVMVoteViewToolbarImpl.cpp src/windows/KVMVoteViewDisplays.cpp)
# Every other static library of more than two sources compiles in batches too. A file that clashes
# with another of its library is named above, in a call of its library's own; a library whose files
# mostly share file-local names (the activity wizard's log source of each file, the writing pad's
# helpers) is left out.
set(kavra_unbatched lessonbuilder_impl scribepad_impl)
function(kavra_unity_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(batched ${target} KAVRA_UNITY_BATCHES)
    if(batched OR target IN_LIST kavra_unbatched OR NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER 2)
      kavra_unity(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kavra_unity_libraries(${subdir})
  endforeach()
endfunction()
kavra_unity_libraries(${PROJECT_SOURCE_DIR})

get_property(kavra_test_targets GLOBAL PROPERTY KAVRA_TEST_TARGETS)
foreach(test_target ${kavra_test_targets})
  get_target_property(batched ${test_target} KAVRA_UNITY_BATCHES)
  if(NOT batched)
    kavra_unity(${test_target})
  endif()
  if(KAVRA_UNITY AND TARGET ${test_target})
    set_property(TARGET ${test_target} PROPERTY KAVRA_UNITY_BATCHES 16)
  endif()
endforeach()

# The folders a program's sources are told at compile time (the staged install, test fixtures,
# helper programs) are absolute paths of one checkout. In every source of the program they would
# make the compile differ from the same compile in another checkout, and the compiler cache could
# not serve it. So each such definition NAME="path" of a program becomes
# NAME=kavra_build_path("NAME"), a call answered by one small generated source of the program
# (the one compile that differs between checkouts); tests/support/BuildPath.h declares it and is
# read first by every source of such a program.
function(kavra_relocate_build_paths dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT definitions)
      continue()
    endif()
    set(kept)
    set(table)
    foreach(definition ${definitions})
      set(path FALSE)
      if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"((/|\\$<TARGET_FILE).*)\"$")
        set(path TRUE)
      endif()
      if(path)
        string(APPEND table "    if (std::strcmp(name, \"${CMAKE_MATCH_1}\") == 0) return \"${CMAKE_MATCH_2}\";\n")
        list(APPEND kept "${CMAKE_MATCH_1}=kavra_build_path(\"${CMAKE_MATCH_1}\")")
      else()
        list(APPEND kept "${definition}")
      endif()
    endforeach()
    if(NOT table)
      continue()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(source ${binary_dir}/CMakeFiles/${target}.dir/build_path.cpp)
    # The generated source differs in every checkout, so it skips the compiler cache (a library
    # of its own, without the launcher): it compiles in a tenth of a second.
    file(GENERATE OUTPUT ${source} CONTENT "// The folders and programs of this build that ${target} needs.
#include <cstring>

extern \"C\" const char* kavra_build_path(const char* name)
{
${table}    return \"\";
}
")
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS ${kept})
    add_library(${target}_build_path OBJECT ${source})
    set_target_properties(${target}_build_path PROPERTIES CXX_COMPILER_LAUNCHER "")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_build_path>)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/BuildPath.h>")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kavra_relocate_build_paths(${subdir})
  endforeach()
endfunction()
