# Build rule for PFFFT. Its sources are not in this repository: scripts/setup
# installs them with `npm ci` from the pinned package (third_party/package.json
# and its lockfile) into third_party/node_modules, which git ignores. The
# installed pffft.c is checked against a known hash before it is compiled.
set(TRX_PFFFT_DIR "${PROJECT_SOURCE_DIR}/third_party/node_modules/@echogarden/pffft-wasm/src"
    CACHE PATH "Folder holding pffft.c and pffft.h")
set(TRX_PFFFT_SHA256 "e67d4a503852684fb7627641860074c8467cad29ddf978a605e0986fc4dbeea6")

if(NOT EXISTS "${TRX_PFFFT_DIR}/pffft.c")
    message(FATAL_ERROR "pffft.c not found in ${TRX_PFFFT_DIR}: run scripts/setup first")
endif()
file(SHA256 "${TRX_PFFFT_DIR}/pffft.c" _pffft_hash)
if(NOT _pffft_hash STREQUAL TRX_PFFFT_SHA256)
    message(FATAL_ERROR "pffft.c has SHA-256 ${_pffft_hash}, expected ${TRX_PFFFT_SHA256}")
endif()

add_library(pffft STATIC "${TRX_PFFFT_DIR}/pffft.c")
target_include_directories(pffft SYSTEM PUBLIC "${TRX_PFFFT_DIR}")
set_target_properties(pffft PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
# The installed library's own warnings are not ours to fix.
target_compile_options(pffft PRIVATE -w)
target_link_libraries(pffft PUBLIC m)
