# The desktop program: the Qt layers, bottom to top (gui/ the services every window uses, then controls/,
# dialogs/, capture/ and app/ with the main window) as the library kwgui, so that the Qt tests and the
# benchmarks link the same code, and the executable kw.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Core Test)

set(KWGUI_SOURCES)
foreach(dir gui controls dialogs capture app)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND KWGUI_SOURCES ${dir_sources})
endforeach()
# main.cpp is the executable's own.
list(FILTER KWGUI_SOURCES EXCLUDE REGEX ".*/app/main\\.cpp$")

add_library(kwgui STATIC ${KWGUI_SOURCES})
set_target_properties(kwgui PROPERTIES AUTOMOC ON)
# With Ninja, moc reruns only when a file it already knows changes; a header added later (a pull that
# brings a new Q_OBJECT class) would be left out of an incremental build. When the list of sources
# differs from the last configure, the stamp of moc's run goes, so that it runs again.
set(KWGUI_SOURCE_LIST ${CMAKE_CURRENT_BINARY_DIR}/kwgui-sources.txt)
string(JOIN "\n" KWGUI_SOURCES_NOW ${KWGUI_SOURCES})
if(EXISTS ${KWGUI_SOURCE_LIST})
  file(READ ${KWGUI_SOURCE_LIST} KWGUI_SOURCES_BEFORE)
  if(NOT KWGUI_SOURCES_BEFORE STREQUAL KWGUI_SOURCES_NOW)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/kwgui_autogen/timestamp)
  endif()
endif()
file(WRITE ${KWGUI_SOURCE_LIST} "${KWGUI_SOURCES_NOW}")
target_link_libraries(kwgui PUBLIC kwcore Qt6::Widgets Qt6::Gui Qt6::Core)
kestrow_warnings(kwgui)

add_executable(kw app/main.cpp)
target_link_libraries(kw PRIVATE kwgui)
kestrow_warnings(kw)
kestrow_allocator(kw)

# The language files lie in the executable's folder, where the program looks for them first.
file(GLOB KESTROW_LANGUAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*.mlg)
add_custom_command(TARGET kw POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROW_LANGUAGE_FILES} $<TARGET_FILE_DIR:kw>
  COMMENT "Copying the language files next to kw")

install(TARGETS kw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# An installed kw looks for its language files in <prefix>/share/kestrow/lang.
install(FILES ${KESTROW_LANGUAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrow/lang)
