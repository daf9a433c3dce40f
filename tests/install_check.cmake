# Installs the build into a fresh prefix and checks that the library and the
# public headers arrived, and nothing of the tests or tools.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
include(GNUInstallDirs)
set(expected
    "${CMAKE_INSTALL_INCLUDEDIR}/TRX_Audio.h"
    "${CMAKE_INSTALL_INCLUDEDIR}/TRX_AudioTypes.h"
    "${CMAKE_INSTALL_LIBDIR}/${LIBRARY}")
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "Installed ${installed}, expected ${expected}")
endif()
