# The Wwise mixer plug-in (registration, mixer effect, parameter objects) lives
# in the engine library, so that the shared library exports it. The host's
# plug-in interface is stood in for by our own small headers; the generation
# of that interface picks the library's name and a few calls.
set(TRX_WWISE_GENERATION "2017" CACHE STRING "Host plug-in interface generation: 2017 (2017.1) or 2016 (2016.1)")
set_property(CACHE TRX_WWISE_GENERATION PROPERTY STRINGS 2016 2017)
if(NOT TRX_WWISE_GENERATION MATCHES "^(2016|2017)$")
    message(FATAL_ERROR "TRX_WWISE_GENERATION must be 2016 or 2017, not '${TRX_WWISE_GENERATION}'")
endif()

set(_wwise_plugin_dir "${PROJECT_SOURCE_DIR}/Plugins/Wwise/TrevixSpatializer/SoundEnginePlugin")
file(GLOB _wwise_plugin_sources CONFIGURE_DEPENDS "${_wwise_plugin_dir}/*.cpp")
if(TRX_WWISE_GENERATION STREQUAL "2017")
    # The settings exports belong to the 2016.1 builds only.
    list(FILTER _wwise_plugin_sources EXCLUDE REGEX "/TrevixWwiseSpatializerSettings\\.cpp$")
    set(_wwise_library_name TrevixSpatializerWwise2017)
else()
    set(_wwise_library_name TrevixSpatializerWwise)
endif()

target_sources(trx_engine PRIVATE ${_wwise_plugin_sources})
target_include_directories(trx_engine PUBLIC
    "${PROJECT_SOURCE_DIR}/Plugins/Wwise/StandIns"
    "${_wwise_plugin_dir}")
target_compile_definitions(trx_engine PUBLIC TRX_WWISE_GENERATION=${TRX_WWISE_GENERATION})

# The shared library is defined after this file is read.
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL
    set_target_properties TrevixSpatializerWwise PROPERTIES OUTPUT_NAME "${_wwise_library_name}")
