# cmake -DSOURCES="a;b" -DDESTINATION=dir -P CopyMissing.cmake
# Copies each source file into the folder unless a file of that name is there already, so a
# template edited in the program folder is never written over by a build.
file(MAKE_DIRECTORY "${DESTINATION}")
foreach(source IN LISTS SOURCES)
    get_filename_component(name "${source}" NAME)
    if(NOT EXISTS "${DESTINATION}/${name}")
        file(COPY "${source}" DESTINATION "${DESTINATION}")
    endif()
endforeach()
