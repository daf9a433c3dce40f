# The deliverable: one shared library holding every object of every layer, so
# that the exported functions of each survive the link; linking the top layer
# as well brings what the layers need from outside (PFFFT, ENet, the stand-ins)
# and adds nothing twice.
set(_layers trx_plugin trx_plugin_common trx_interface trx_engine trx_platform_${TRX_PLATFORM})
list(TRANSFORM _layers REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>" OUTPUT_VARIABLE _layer_objects)
add_library(TrevixSpatializerWwise SHARED ${_layer_objects})
set_target_properties(TrevixSpatializerWwise PROPERTIES OUTPUT_NAME "${TRX_LIBRARY_NAME}" LINKER_LANGUAGE CXX)
target_link_libraries(TrevixSpatializerWwise PRIVATE trx_plugin)
target_link_options(TrevixSpatializerWwise PRIVATE -Wl,--no-undefined)

include(GNUInstallDirs)
install(TARGETS TrevixSpatializerWwise LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES
    "${PROJECT_SOURCE_DIR}/TRXAudio/Interface/TRX_Audio.h"
    "${PROJECT_SOURCE_DIR}/TRXAudio/Types/TRX_AudioTypes.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
