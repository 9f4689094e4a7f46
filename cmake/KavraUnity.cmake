# Unity builds of the big libraries: their sources compile in batches of eight, which saves
# parsing the same headers once per file (KAVRA_UNITY, on by default). A file whose file-local
# names or macros clash with another's in a batch stays on its own: files that read glib's
# headers (whose TRUE and FALSE macros clash with the window layer's constants) and those that
# give a file-local helper a name another file of the batch uses too.

# kavra_unity(<target> [source files compiled on their own...])
function(kavra_unity target)
  if(NOT KAVRA_UNITY OR NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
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

# The native controls (one file a control, each with its own file-local state and painting
# helpers of the same names) compile one by one.
file(GLOB kavra_control_sources RELATIVE ${PROJECT_SOURCE_DIR}/platform CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/ui/controls/*.cpp)
kavra_unity(kplatform ${kavra_control_sources}
  base/folders.cpp
  gfx/codec_jpeg.cpp gfx/dc.cpp gfx/gdiplus.cpp gfx/print.cpp
  ui/display.cpp ui/window_state.cpp ui/x11/backend.cpp)
# Not the core's or the graphics module's libraries: programs that use some of their classes
# (tools, tests, benchmarks, fuzz targets) take only the files they need, and batches would pull
# in module and core objects that clash with the program's own or call the export file that only
# the core library links.
kavra_unity(kdklib src/KDKLocaleXMLDocument.cpp)
kavra_unity(appshell)
kavra_unity(kavrartf)
kavra_unity(docmodel_impl)
