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
add_dependencies(orvanedec_ui orvanedec_receiver)
