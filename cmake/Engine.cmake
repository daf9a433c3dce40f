# The engine is one static library; the shared library (the deliverable)
# takes all of it so that its exported functions survive the link.
file(GLOB TRX_ENGINE_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/TRXAudio/*.cpp"
    "${PROJECT_SOURCE_DIR}/Shared/*.cpp")

add_library(trx_engine STATIC ${TRX_ENGINE_SOURCES} $<TARGET_OBJECTS:trx_platform_${TRX_PLATFORM}>)
target_include_directories(trx_engine PUBLIC
    "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/TRXAudio"
    "${PROJECT_SOURCE_DIR}/Shared")
target_compile_options(trx_engine PRIVATE ${TRX_WARNINGS})
target_include_directories(trx_engine PUBLIC "${PROJECT_SOURCE_DIR}/TRXAudio/Platforms")
target_link_libraries(trx_engine PUBLIC pffft Threads::Threads m)

# Generated sources and extra engine dependencies, one file per subject.
file(GLOB TRX_ENGINE_PARTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/engine/*.cmake")
list(SORT TRX_ENGINE_PARTS)
foreach(part ${TRX_ENGINE_PARTS})
    include(${part})
endforeach()

# A shared library needs one source of its own; everything it holds comes from the engine.
file(WRITE "${PROJECT_BINARY_DIR}/trx_library.cpp" "// The deliverable is the engine library as a whole.\n")
add_library(TrevixSpatializerWwise SHARED "${PROJECT_BINARY_DIR}/trx_library.cpp")
target_link_libraries(TrevixSpatializerWwise PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,trx_engine>")
target_link_options(TrevixSpatializerWwise PRIVATE -Wl,--no-undefined)
