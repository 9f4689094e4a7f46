// Read first by every source of a program told about folders of the build (see
// kavra_relocate_build_paths): the one function that answers them.
#pragma once

#ifdef __cplusplus
extern "C" const char* kavra_build_path(const char* name);
#endif
