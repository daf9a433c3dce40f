# The engine: the DSP, the renderer and the shared utilities, with the
# sources generated at build time. It sees the platform layer and the plain
# types it shares with the interface, and nothing above it.
add_library(trx_types INTERFACE)
target_include_directories(trx_types INTERFACE "${PROJECT_SOURCE_DIR}/TRXAudio/Types")

file(GLOB TRX_ENGINE_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/TRXAudio/*.cpp"
    "${PROJECT_SOURCE_DIR}/Shared/*.cpp")
add_library(trx_engine STATIC ${TRX_ENGINE_SOURCES})
target_include_directories(trx_engine PUBLIC
    "${PROJECT_SOURCE_DIR}/TRXAudio"
    "${PROJECT_SOURCE_DIR}/Shared")
target_compile_options(trx_engine PRIVATE ${TRX_WARNINGS})
target_link_libraries(trx_engine PUBLIC trx_types trx_platform pffft Threads::Threads m)

include(cmake/engine/HRTFDataSets.cmake)
include(cmake/engine/PolyPhase.cmake)
include(cmake/engine/SphericalHarmonics.cmake)
