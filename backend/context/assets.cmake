# Embeds the built front end (frontend/dist) into orvane_base, beside the asset table.
#
# tools/embed_assets.cpp turns every file under frontend/dist into a Brotli stream in a generated
# source, with the digests of each page's inline scripts. The source is rebuilt whenever a file
# under frontend/dist changes, appears or disappears (the glob is checked at every build).
#
# The Makefile builds the front end before CMake runs. When frontend/dist is missing (a C++-only
# build), the generator embeds a one-page fallback index.html instead, so the C++ build and its
# tests still work; that page says the front end was not built.
#
# Included from the top-level CMakeLists.txt after orvane_base is defined.

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

option(QUILLMERE_DEV_SERVER "Windows load the front end from the development server (development policy)" OFF)
# Files the desktop host puts into every page as inline scripts; their digests join each page's
# script-src. User scripts and evaluated scripts of the web view are not subject to the policy and
# need no entry.
set(QUILLMERE_INJECTED_SCRIPTS "" CACHE STRING "Scripts injected into every page as inline script elements")

add_executable(quillmere-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(quillmere-embed-assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

set(QUILLMERE_FRONTEND_DIST ${CMAKE_SOURCE_DIR}/frontend/dist)
file(GLOB_RECURSE QUILLMERE_FRONTEND_FILES CONFIGURE_DEPENDS ${QUILLMERE_FRONTEND_DIST}/*)
set(QUILLMERE_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(quillmere_global_script_args "")
foreach(script IN LISTS QUILLMERE_INJECTED_SCRIPTS)
  list(APPEND quillmere_global_script_args --global-script ${script})
endforeach()

add_custom_command(
  OUTPUT ${QUILLMERE_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND quillmere-embed-assets --dist ${QUILLMERE_FRONTEND_DIST} --output ${QUILLMERE_ASSETS_SOURCE}
          ${quillmere_global_script_args}
  DEPENDS quillmere-embed-assets ${QUILLMERE_FRONTEND_FILES} ${QUILLMERE_INJECTED_SCRIPTS}
  COMMENT "Embedding the front end from frontend/dist"
  VERBATIM)
target_sources(orvane_base PRIVATE ${QUILLMERE_ASSETS_SOURCE})
target_link_libraries(orvane_base PRIVATE PkgConfig::BROTLIDEC)
if(QUILLMERE_DEV_SERVER)
  target_compile_definitions(orvane_base PRIVATE QUILLMERE_DEV_SERVER)
endif()

# The tool tests run the generator on fixture folders; test_tools only exists once
# tests/CMakeLists.txt has been read, hence the deferred call.
function(quillmere_tool_tests_use_generator)
  if(TARGET test_tools)
    target_compile_definitions(test_tools PRIVATE
      QUILLMERE_EMBED_ASSETS_PATH="$<TARGET_FILE:quillmere-embed-assets>")
    add_dependencies(test_tools quillmere-embed-assets)
  endif()
endfunction()
cmake_language(DEFER CALL quillmere_tool_tests_use_generator)
