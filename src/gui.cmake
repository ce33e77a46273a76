# The desktop program: the Qt sources of app/, dialogs/, controls/ and capture/ as the library kwgui
# (so that the Qt tests and the benchmarks link the same code), and the executable kw.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Core Test)

set(KWGUI_SOURCES)
foreach(dir app dialogs controls capture)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND KWGUI_SOURCES ${dir_sources})
endforeach()
# The GUI-free files of app/ are in kwcore; main.cpp is the executable's own.
list(FILTER KWGUI_SOURCES EXCLUDE REGEX ".*/app/(Settings|VersionInfo)\\.(cpp|h)$")
list(FILTER KWGUI_SOURCES EXCLUDE REGEX ".*/app/main\\.cpp$")

add_library(kwgui STATIC ${KWGUI_SOURCES})
set_target_properties(kwgui PROPERTIES AUTOMOC ON)
# With Ninja, moc reruns only when a file it already knows changes; a header added later (a pull that
# brings a new Q_OBJECT class) must also count, or an incremental build links without its moc.
set_property(TARGET kwgui APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${KWGUI_SOURCES})
target_link_libraries(kwgui PUBLIC kwcore Qt6::Widgets Qt6::Gui Qt6::Core)
kestrow_warnings(kwgui)

add_executable(kw app/main.cpp)
target_link_libraries(kw PRIVATE kwgui)
kestrow_warnings(kw)

# The language files lie in the executable's folder, where the program looks for them first.
file(GLOB KESTROW_LANGUAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*.mlg)
add_custom_command(TARGET kw POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROW_LANGUAGE_FILES} $<TARGET_FILE_DIR:kw>
  COMMENT "Copying the language files next to kw")
