# Embeds the default window icon (backend/context/window-icon.png) into orvane_base as RGBA pixels.
#
# tools/embed_icon.cpp decodes the PNG at build time and writes a source defining
# embedded_window_icon(); the source is rebuilt whenever the PNG changes.
#
# Included from the top-level CMakeLists.txt after orvane_base is defined.

find_package(PNG REQUIRED)

add_executable(quillmere-embed-icon ${CMAKE_SOURCE_DIR}/tools/embed_icon.cpp)
target_link_libraries(quillmere-embed-icon PRIVATE PNG::PNG)

set(QUILLMERE_WINDOW_ICON_PNG ${CMAKE_SOURCE_DIR}/backend/context/window-icon.png)
set(QUILLMERE_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${QUILLMERE_WINDOW_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND quillmere-embed-icon --png ${QUILLMERE_WINDOW_ICON_PNG} --output ${QUILLMERE_WINDOW_ICON_SOURCE}
  DEPENDS quillmere-embed-icon ${QUILLMERE_WINDOW_ICON_PNG}
  COMMENT "Embedding the window icon from backend/context/window-icon.png"
  VERBATIM)
target_sources(orvane_base PRIVATE ${QUILLMERE_WINDOW_ICON_SOURCE})
