# The replay page (sim/report/replay_page/): its script bundled with Three.js
# by esbuild (npm, locked; scripts/setup installs them) and put inline into
# its HTML template, then compiled into the board library byte for byte
# (sim/report/replay_page_template.S), so that the tools write pages without
# reading any file of the build tree.
set(REPLAY_PAGE_DIR ${CMAKE_SOURCE_DIR}/sim/report/replay_page)
set(REPLAY_PAGE_FILE ${CMAKE_BINARY_DIR}/replay_page/replay_page.html)
file(GLOB REPLAY_PAGE_SCRIPTS CONFIGURE_DEPENDS ${REPLAY_PAGE_DIR}/src/*.js)
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  set(REPLAY_PAGE_COMMAND ${NODE_EXECUTABLE} ${REPLAY_PAGE_DIR}/build.mjs ${REPLAY_PAGE_FILE})
else()
  set(REPLAY_PAGE_COMMAND ${CMAKE_COMMAND} -E echo "replay page: node not found: run scripts/setup" COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(
  OUTPUT ${REPLAY_PAGE_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/replay_page
  COMMAND ${REPLAY_PAGE_COMMAND}
  DEPENDS ${REPLAY_PAGE_DIR}/build.mjs ${REPLAY_PAGE_DIR}/page.html ${REPLAY_PAGE_DIR}/package-lock.json ${REPLAY_PAGE_SCRIPTS}
  COMMENT "Bundling the replay page"
  VERBATIM)
set(REPLAY_PAGE_TEMPLATE_SOURCE ${CMAKE_SOURCE_DIR}/sim/report/replay_page_template.S)
set_source_files_properties(${REPLAY_PAGE_TEMPLATE_SOURCE} PROPERTIES
  COMPILE_DEFINITIONS REPLAY_PAGE_FILE="${REPLAY_PAGE_FILE}"
  OBJECT_DEPENDS ${REPLAY_PAGE_FILE})
