# The Wwise mixer plug-in (registration, mixer effect, parameter objects), on
# the plug-in layer. The host's plug-in interface is stood in for by our own
# small headers, a target of their own; the generation of that interface picks
# the library's name and a few calls.
set(TRX_WWISE_GENERATION "2017" CACHE STRING "Host plug-in interface generation: 2017 (2017.1) or 2016 (2016.1)")
set_property(CACHE TRX_WWISE_GENERATION PROPERTY STRINGS 2016 2017)
if(NOT TRX_WWISE_GENERATION MATCHES "^(2016|2017)$")
    message(FATAL_ERROR "TRX_WWISE_GENERATION must be 2016 or 2017, not '${TRX_WWISE_GENERATION}'")
endif()

add_library(trx_standin_host INTERFACE)
target_include_directories(trx_standin_host INTERFACE "${PROJECT_SOURCE_DIR}/Plugins/Wwise/StandIns")
target_compile_definitions(trx_standin_host INTERFACE TRX_WWISE_GENERATION=${TRX_WWISE_GENERATION})

set(_wwise_plugin_dir "${PROJECT_SOURCE_DIR}/Plugins/Wwise/TrevixSpatializer/SoundEnginePlugin")
file(GLOB _wwise_plugin_sources CONFIGURE_DEPENDS "${_wwise_plugin_dir}/*.cpp")
if(TRX_WWISE_GENERATION STREQUAL "2017")
    # The settings exports belong to the 2016.1 builds only.
    list(FILTER _wwise_plugin_sources EXCLUDE REGEX "/TrevixWwiseSpatializerSettings\\.cpp$")
    set(TRX_LIBRARY_NAME TrevixSpatializerWwise2017)
else()
    set(TRX_LIBRARY_NAME TrevixSpatializerWwise)
endif()

add_library(trx_plugin STATIC ${_wwise_plugin_sources})
target_include_directories(trx_plugin PUBLIC "${_wwise_plugin_dir}")
target_compile_options(trx_plugin PRIVATE ${TRX_WARNINGS})
target_link_libraries(trx_plugin PUBLIC trx_plugin_common trx_standin_host trx_platform)
