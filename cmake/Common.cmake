# Settings shared by every target of the suite.
add_library(kx_common_cfg INTERFACE)
target_compile_features(kx_common_cfg INTERFACE cxx_std_20)
target_compile_options(kx_common_cfg INTERFACE -Wall -Wextra)
target_compile_definitions(kx_common_cfg INTERFACE
  QT_NO_CONTEXTLESS_CONNECT)
if(KX_SANITIZE)
  target_compile_options(kx_common_cfg INTERFACE -fsanitize=${KX_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(kx_common_cfg INTERFACE -fsanitize=${KX_SANITIZE})
endif()
set(CMAKE_AUTOMOC ON)

# kx_add_library(<target>): one static library per folder, built from every
# .cpp in it, so a unit is added by creating its files.
function(kx_add_library target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC kx_common_cfg)
endfunction()
