# Coefficients of the 48 kHz to 44.1 kHz resampler, written at build time by a
# host-side script so that the cross build needs no target program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TRX_POLYPHASE_TABLE "${PROJECT_BINARY_DIR}/generated/TRXAudio_PolyPhaseTable.cpp")
add_custom_command(
    OUTPUT "${TRX_POLYPHASE_TABLE}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_polyphase_table.py" "${TRX_POLYPHASE_TABLE}"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_polyphase_table.py"
    COMMENT "Generating the polyphase resampler coefficients"
    VERBATIM)
target_sources(trx_engine PRIVATE "${TRX_POLYPHASE_TABLE}")
