# ENet, the reliable-UDP transport of the network profiler, from Debian's
# libenet-dev. The cross build takes Debian's armhf packages, which
# scripts/setup unpacks into third_party (installing them would bring an
# armhf C library that replaces the cross toolchain's under qemu).
if(CMAKE_CROSSCOMPILING)
    set(_enet_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
    if(NOT _enet_multiarch)
        get_filename_component(_enet_multiarch "${CMAKE_FIND_ROOT_PATH}" NAME)
    endif()
    set(_enet_root "${PROJECT_SOURCE_DIR}/third_party/enet-armhf/usr")
    find_library(TRX_ENET_LIBRARY enet PATHS "${_enet_root}/lib/${_enet_multiarch}"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_path(TRX_ENET_INCLUDE_DIR enet/enet.h PATHS "${_enet_root}/include"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
    find_library(TRX_ENET_LIBRARY enet)
    find_path(TRX_ENET_INCLUDE_DIR enet/enet.h)
endif()
if(NOT TRX_ENET_LIBRARY OR NOT TRX_ENET_INCLUDE_DIR)
    message(FATAL_ERROR "ENet not found: run scripts/setup first")
endif()

add_library(trx_enet UNKNOWN IMPORTED)
set_target_properties(trx_enet PROPERTIES
    IMPORTED_LOCATION "${TRX_ENET_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TRX_ENET_INCLUDE_DIR}")
if(CMAKE_CROSSCOMPILING)
    # qemu-arm's loader searches only the toolchain's root; the programs name
    # the directory of the unpacked library themselves (qemu falls back to the
    # host path for it).
    get_filename_component(_enet_dir "${TRX_ENET_LIBRARY}" DIRECTORY)
    target_link_options(trx_enet INTERFACE "-Wl,-rpath,${_enet_dir}")
endif()
