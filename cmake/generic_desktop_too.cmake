# The program for a desktop reached through Qt alone, built beside the one
# for this system's desktop from the same objects. Only app/ links a desktop
# backend, so every other library and test is the same program in both
# builds; app_generic is app's objects with the generic backend in place of
# the desktop's, and tests/app links the tests that reach the desktop
# against it as well.
get_target_property(_app_links app INTERFACE_LINK_LIBRARIES)
list(FIND _app_links "$<LINK_ONLY:platform_desktop>" _desktop_at)
if(_desktop_at EQUAL -1)
  message(FATAL_ERROR "app no longer links platform_desktop privately: "
    "cmake/generic_desktop_too.cmake cannot swap its desktop backend")
endif()
list(REMOVE_AT _app_links ${_desktop_at})

add_library(app_generic STATIC $<TARGET_OBJECTS:app>)
target_link_libraries(app_generic PUBLIC ${_app_links} PRIVATE platform_generic)
foreach(_property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(_value app ${_property})
  if(_value)
    set_property(TARGET app_generic PROPERTY ${_property} "${_value}")
  endif()
endforeach()

add_executable(veilo-rendavo-generic $<TARGET_OBJECTS:veilo-rendavo>)
target_link_libraries(veilo-rendavo-generic PRIVATE app_generic)
set_target_properties(app_generic veilo-rendavo-generic PROPERTIES AUTOMOC OFF AUTORCC OFF
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/app")
