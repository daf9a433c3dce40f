# The exported plain-function interface and the network profiler, the only
# layer that links ENet. Its callers see the interface's headers only: the
# engine is linked privately.
file(GLOB TRX_INTERFACE_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/TRXAudio/Interface/*.cpp")
add_library(trx_interface STATIC ${TRX_INTERFACE_SOURCES})
target_include_directories(trx_interface PUBLIC "${PROJECT_SOURCE_DIR}/TRXAudio/Interface")
target_compile_options(trx_interface PRIVATE ${TRX_WARNINGS})
target_link_libraries(trx_interface PUBLIC trx_types trx_platform PRIVATE trx_engine)

include(cmake/Enet.cmake)
target_link_libraries(trx_interface PRIVATE trx_enet)
