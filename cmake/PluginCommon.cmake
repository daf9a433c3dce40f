# The common plug-in layer (global state, pools, plug-in layer functions and
# utilities) lives in the engine library, so the shared library exports it.
file(GLOB TRX_PLUGIN_COMMON_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Plugins/Common/*.cpp")
target_sources(trx_engine PRIVATE ${TRX_PLUGIN_COMMON_SOURCES})
target_include_directories(trx_engine PUBLIC "${PROJECT_SOURCE_DIR}/Plugins/Common")
