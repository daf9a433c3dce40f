# The built-in HRTF data sets are generated at build time from the MIT KEMAR
# measurements that Debian's libmysofa1 ships. The generator always runs on
# the build host: in a cross build it is configured and built separately with
# the host's compiler.
list(TRANSFORM CMAKE_SYSTEM_PREFIX_PATH APPEND "/share/libmysofa" OUTPUT_VARIABLE _sofa_hints)
find_file(TRX_HRTF_MEASUREMENTS MIT_KEMAR_normal_pinna.sofa
    HINTS ${_sofa_hints} NO_CMAKE_FIND_ROOT_PATH
    DOC "SOFA file the built-in HRTF data sets are made from")
if(NOT TRX_HRTF_MEASUREMENTS)
    message(FATAL_ERROR "MIT_KEMAR_normal_pinna.sofa not found: run scripts/setup first")
endif()

set(_hrtf_generator_source "${PROJECT_SOURCE_DIR}/tools/hrtf_dataset_generator")
if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(_hrtf_generator_dir "${PROJECT_BINARY_DIR}/hrtf_dataset_generator_host")
    set(_hrtf_generator "${_hrtf_generator_dir}/hrtf_dataset_generator")
    ExternalProject_Add(hrtf_dataset_generator_host
        SOURCE_DIR "${_hrtf_generator_source}"
        BINARY_DIR "${_hrtf_generator_dir}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DTRX_PFFFT_DIR=${TRX_PFFFT_DIR}"
                   "-DTRX_ENGINE_DIR=${PROJECT_SOURCE_DIR}/TRXAudio"
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS "${_hrtf_generator}")
    set(_hrtf_generator_depends hrtf_dataset_generator_host "${_hrtf_generator}")
else()
    add_subdirectory("${_hrtf_generator_source}" "${PROJECT_BINARY_DIR}/hrtf_dataset_generator")
    set(_hrtf_generator "$<TARGET_FILE:hrtf_dataset_generator>")
    set(_hrtf_generator_depends hrtf_dataset_generator)
endif()

set(_hrtf_output "${PROJECT_BINARY_DIR}/generated/hrtf")
file(MAKE_DIRECTORY "${_hrtf_output}")
foreach(rate 48000 16000)
    set(_outputs
        "${_hrtf_output}/HRTFData${rate}_Responses.cpp"
        "${_hrtf_output}/HRTFData${rate}_SHFilters.cpp"
        "${_hrtf_output}/HRTFData${rate}_SHMagnitudes.cpp")
    add_custom_command(OUTPUT ${_outputs}
        COMMAND "${_hrtf_generator}" "${TRX_HRTF_MEASUREMENTS}" ${rate} "${_hrtf_output}"
        DEPENDS ${_hrtf_generator_depends} "${TRX_HRTF_MEASUREMENTS}"
        COMMENT "Generating the built-in ${rate} Hz HRTF data set"
        VERBATIM)
    target_sources(trx_engine PRIVATE ${_outputs})
endforeach()
