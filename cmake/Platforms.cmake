# Both platform layers are always compiled, so that each one is tested on every
# build; TRX_PLATFORM picks the one linked into the engine. The system
# services they call are stood in for by our own small implementations.
set(TRX_STANDINS_DIR "${PROJECT_SOURCE_DIR}/TRXAudio/Platforms/StandIns")

add_library(trx_platform_android OBJECT
    TRXAudio/Platforms/TRXAudio_Android.cpp
    ${TRX_STANDINS_DIR}/android/log.cpp)
add_library(trx_platform_macos OBJECT
    TRXAudio/Platforms/TRXAudio_MacOS.cpp
    ${TRX_STANDINS_DIR}/mach/mach_time.cpp)

foreach(platform android macos)
    target_include_directories(trx_platform_${platform}
        PUBLIC "${PROJECT_SOURCE_DIR}/TRXAudio/Platforms"
        PRIVATE "${TRX_STANDINS_DIR}")
    target_compile_options(trx_platform_${platform} PRIVATE ${TRX_WARNINGS})
endforeach()
