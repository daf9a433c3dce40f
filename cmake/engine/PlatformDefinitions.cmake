# Engine sources that differ between the platform builds test
# TRX_PLATFORM_ANDROID or TRX_PLATFORM_MACOS; the system headers they call
# (the Android log, the Mach clock) come from the stand-ins here.
string(TOUPPER "${TRX_PLATFORM}" TRX_PLATFORM_UPPER)
target_compile_definitions(trx_engine PUBLIC TRX_PLATFORM_${TRX_PLATFORM_UPPER}=1)
target_include_directories(trx_engine PRIVATE "${TRX_STANDINS_DIR}")
