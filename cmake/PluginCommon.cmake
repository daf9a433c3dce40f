# The common plug-in layer (global state, pools, plug-in layer functions and
# utilities), built on the interface alone.
file(GLOB TRX_PLUGIN_COMMON_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Plugins/Common/*.cpp")
add_library(trx_plugin_common STATIC ${TRX_PLUGIN_COMMON_SOURCES})
target_include_directories(trx_plugin_common PUBLIC "${PROJECT_SOURCE_DIR}/Plugins/Common")
target_compile_options(trx_plugin_common PRIVATE ${TRX_WARNINGS})
target_link_libraries(trx_plugin_common PUBLIC trx_interface trx_platform)
