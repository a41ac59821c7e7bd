# SPDX-License-Identifier: GPL-3.0-or-later
# The receive window is a module of its own, loaded on first use, so that Qt
# Multimedia and the decoder cost nothing at start-up. It sits beside the
# program, where ReceiverMenu looks for it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
add_library(orvanedec_receiver SHARED
  ${CMAKE_CURRENT_LIST_DIR}/ReceiveWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceiverFrameDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceiverLiveSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceiverWaterfall.cpp
)
set_target_properties(orvanedec_receiver PROPERTIES AUTOMOC ON
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
target_link_libraries(orvanedec_receiver PUBLIC orvanedec::cw Qt6::Widgets Qt6::Multimedia)
target_sources(orvanedec_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ReceiverMenu.cpp)
# Installed, the module lives in the library directory; the program finds it
# there relative to its own directory, wherever the prefix is.
include(GNUInstallDirs)
set(ORVANEDEC_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/orvanedec CACHE INTERNAL "")
file(RELATIVE_PATH module_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ORVANEDEC_MODULE_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ReceiverMenu.cpp PROPERTIES
  COMPILE_DEFINITIONS ORVANEDEC_INSTALLED_MODULE_DIR="${module_from_bin}")
add_dependencies(orvanedec_ui orvanedec_receiver)
