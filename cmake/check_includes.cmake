# Fails when a source includes a header from a folder its library does not link: a folder may use
# only itself and the folders below it. Run by the build for each library whose sources changed.
#   -DLIBRARY=name -DSOURCE_ROOT=<src> -DFOLDERS=a;b;... -DSOURCES=f1;f2;... -DSTAMP=<file>
set(failed FALSE)
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${source}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    get_filename_component(folder "${header}" DIRECTORY)
    if(folder STREQUAL "")
      continue()
    endif()
    list(FIND FOLDERS "${folder}" found)
    if(found EQUAL -1)
      message(SEND_ERROR "${shown} includes \"${header}\", but ${LIBRARY} does not build on ${folder}/ "
                         "(a folder uses only the folders below it; reach up through the hooks the upper "
                         "module sets at start-up)")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(NOT failed)
  get_filename_component(stamp_folder "${STAMP}" DIRECTORY)
  file(MAKE_DIRECTORY "${stamp_folder}")
  file(TOUCH "${STAMP}")
endif()
