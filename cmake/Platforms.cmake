# Both platform layers are always built, so that each one is tested on every
# build; TRX_PLATFORM picks the one the library links (trx_platform). The
# system services they call, the Android log and the Mach clock, are stood in
# for by small targets of our own, linked only where the system lacks them.
set(TRX_STANDINS_DIR "${PROJECT_SOURCE_DIR}/TRXAudio/Platforms/StandIns")

add_library(trx_standin_android_log STATIC "${TRX_STANDINS_DIR}/android/log.cpp")
add_library(trx_standin_mach_clock STATIC "${TRX_STANDINS_DIR}/mach/mach_time.cpp")
foreach(standin android_log mach_clock)
    target_include_directories(trx_standin_${standin} PUBLIC "${TRX_STANDINS_DIR}")
    target_compile_options(trx_standin_${standin} PRIVATE ${TRX_WARNINGS})
endforeach()

add_library(trx_platform_android STATIC TRXAudio/Platforms/TRXAudio_Android.cpp)
add_library(trx_platform_macos STATIC TRXAudio/Platforms/TRXAudio_MacOS.cpp)
foreach(platform android macos)
    string(TOUPPER "${platform}" _platform_upper)
    target_include_directories(trx_platform_${platform} PUBLIC "${PROJECT_SOURCE_DIR}/TRXAudio/Platforms")
    # Sources above the platform layer that differ between the platforms test these.
    target_compile_definitions(trx_platform_${platform} PUBLIC TRX_PLATFORM_${_platform_upper}=1)
    target_compile_options(trx_platform_${platform} PRIVATE ${TRX_WARNINGS})
endforeach()

if(ANDROID)
    target_link_libraries(trx_platform_android PUBLIC log)
else()
    target_link_libraries(trx_platform_android PUBLIC trx_standin_android_log)
endif()
if(NOT APPLE)
    target_link_libraries(trx_platform_macos PUBLIC trx_standin_mach_clock)
endif()

add_library(trx_platform ALIAS trx_platform_${TRX_PLATFORM})
