# The straight-line spherical-harmonic evaluators (orders 0 to 19) are generated
# at build time on the host by a Python script, so cross builds need no host
# compiler. The orders are spread over several files that compile in parallel.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TRX_SH_GENERATOR "${PROJECT_SOURCE_DIR}/tools/generate_spherical_harmonics.py")
set(TRX_SH_MAX_ORDER 19)
set(TRX_SH_PARTS 4)
set(TRX_SH_DIR "${PROJECT_BINARY_DIR}/generated/spherical_harmonics")

set(TRX_SH_SOURCES "")
math(EXPR last_part "${TRX_SH_PARTS} - 1")
foreach(part RANGE ${last_part})
    list(APPEND TRX_SH_SOURCES "${TRX_SH_DIR}/SphericalHarmonicsOrders${part}.cpp")
endforeach()

add_custom_command(
    OUTPUT ${TRX_SH_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TRX_SH_DIR}"
    COMMAND Python3::Interpreter "${TRX_SH_GENERATOR}" ${TRX_SH_MAX_ORDER} ${TRX_SH_SOURCES}
    DEPENDS "${TRX_SH_GENERATOR}"
    COMMENT "Generating spherical-harmonic evaluators up to order ${TRX_SH_MAX_ORDER}"
    VERBATIM)

target_sources(trx_engine PRIVATE ${TRX_SH_SOURCES})
